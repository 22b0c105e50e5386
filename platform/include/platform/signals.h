#pragma once
// Termination requests from the desktop session or the terminal (SIGTERM, SIGINT, SIGHUP), turned into
// a flag that a program's loop watches, so the program ends through its own close path.
#include "platform/export.h"

namespace platform {

// From now on the first termination request is only recorded; a second one, while the program is
// still ending after the first, ends the process at once by the signal's default action. A hang-up
// that the process was started ignoring (nohup) stays ignored.
PLATFORM_API void watchStopSignals();
// The signal number of the recorded request, 0 when none came.
PLATFORM_API int stopSignal();
// Readable (POLLIN) from the first request on, for a loop that sleeps in poll; made by
// watchStopSignals (-1 before). Never read or close it.
PLATFORM_API int stopSignalDescriptor();

}  // namespace platform
