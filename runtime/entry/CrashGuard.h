#pragma once
// The developer's crash guard: with the marker file "<program>.debug" beside the program, a fault while
// the runtime runs leaves a report "<program>.err" (the fault, the registers, the stack walk) and a
// message box that names it. Without the marker the runtime runs unguarded.
#include <cstddef>
#include <functional>
#include <string>

#include "core/Qel2Export.h"
#include "platform/crash.h"

namespace entry {

// The program path cut after the last '.' of its file name; empty (the current folder) when the file
// name has none.
QEL2_API std::string crashFileStem(const std::string& programPath);
QEL2_API std::string crashMarkerPath(const std::string& programPath);
QEL2_API std::string crashReportPath(const std::string& programPath);

// Writes the report into out (at most capacity - 1 bytes and a NUL, never more than 16383 bytes) without
// the heap, so that the fault handler may call it; the report's length.
QEL2_API std::size_t writeCrashReport(const platform::CrashInfo& info, const char* programPath, char* out,
                                      std::size_t capacity);
// The report text, at most 16383 bytes: the fault line, "Contex:" with the registers, "Stack walk:".
// Only inside the fault handler (the walk reads the faulting thread's stack).
QEL2_API std::string buildCrashReport(const platform::CrashInfo& info, const std::string& programPath);

// Runs body, guarded when the marker exists for the running program.
QEL2_API int runGuarded(const std::function<int()>& body);

}  // namespace entry
