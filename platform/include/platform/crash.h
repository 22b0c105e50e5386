#pragma once
// Faults of the process (SIGSEGV, SIGBUS, SIGFPE, SIGILL) caught on an alternate stack and described:
// the signal, the faulting instruction and its object, the registers, and a walk of the faulting
// thread's stack with the functions, files and lines the debug information gives.
#include <cstdint>

#include "platform/export.h"

namespace platform {

struct CrashRegister {
    const char* name;
    std::uint64_t value;
};

struct CrashInfo {
    int signal = 0;
    int code = 0;                    // the signal's si_code
    std::uint64_t instruction = 0;   // where the fault happened
    std::uint64_t faultAddress = 0;  // the address the instruction touched, for memory faults
    std::uint64_t segment = 0;       // the code segment selector
    const char* module = "";         // the file of the object that holds the instruction
    CrashRegister registers[18] = {};
    int registerCount = 0;
    std::uint64_t arguments[4] = {};  // the faulting function's first four argument registers
};

struct CrashFrame {
    std::uint64_t address = 0;
    const char* file = nullptr;      // null when the debug information does not know
    int line = 0;
    const char* function = nullptr;  // demangled where possible; null when unknown
    std::uint64_t displacement = 0;  // from the function's start, when the symbol table knows it
};

// Called on the faulting thread, inside the signal handler. When it returns, the handler is removed
// and the signal's default action ends the process: going on after a fault is not safe.
using CrashHandler = void (*)(const CrashInfo& info);
PLATFORM_API bool installCrashHandler(CrashHandler handler);
PLATFORM_API void removeCrashHandler();

// Only inside the handler: visits the faulting thread's frames from the faulting instruction
// outwards until visit returns false or the stack ends.
using CrashFrameVisitor = bool (*)(const CrashFrame& frame, void* data);
PLATFORM_API void walkCrashStack(const CrashInfo& info, CrashFrameVisitor visit, void* data);

}  // namespace platform
