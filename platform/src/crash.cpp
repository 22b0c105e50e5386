#include "platform/crash.h"

#include <backtrace.h>
#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>

#include <climits>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr std::size_t kAlternateStack = 256 * 1024;  // the walk and the report need room

std::atomic<CrashHandler> installed{nullptr};
backtrace_state* debugInfo = nullptr;
struct sigaction previous[4];
void* alternateStack = nullptr;

void ignoreError(void*, const char*, int) {}

void fillRegisters(CrashInfo& info, const ucontext_t* context) {
    const greg_t* r = context->uc_mcontext.gregs;
    const struct {
        const char* name;
        int index;
    } order[] = {{"RAX", REG_RAX}, {"RBX", REG_RBX}, {"RCX", REG_RCX}, {"RDX", REG_RDX}, {"RSI", REG_RSI},
                 {"RDI", REG_RDI}, {"RSP", REG_RSP}, {"RBP", REG_RBP}, {"R8", REG_R8},   {"R9", REG_R9},
                 {"R10", REG_R10}, {"R11", REG_R11}, {"R12", REG_R12}, {"R13", REG_R13}, {"R14", REG_R14},
                 {"R15", REG_R15}, {"RIP", REG_RIP}, {"EFL", REG_EFL}};
    for (const auto& entry : order) {
        info.registers[info.registerCount++] = {entry.name, static_cast<std::uint64_t>(r[entry.index])};
    }
    info.instruction = static_cast<std::uint64_t>(r[REG_RIP]);
    info.segment = static_cast<std::uint64_t>(r[REG_CSGSFS]) & 0xFFFF;
    info.arguments[0] = static_cast<std::uint64_t>(r[REG_RDI]);
    info.arguments[1] = static_cast<std::uint64_t>(r[REG_RSI]);
    info.arguments[2] = static_cast<std::uint64_t>(r[REG_RDX]);
    info.arguments[3] = static_cast<std::uint64_t>(r[REG_RCX]);
}

void onFault(int signal, siginfo_t* detail, void* raw) {
    CrashInfo info;
    info.signal = signal;
    info.code = detail ? detail->si_code : 0;
    info.faultAddress = detail ? reinterpret_cast<std::uint64_t>(detail->si_addr) : 0;
    if (raw) fillRegisters(info, static_cast<const ucontext_t*>(raw));
    Dl_info object{};
    if (dladdr(reinterpret_cast<void*>(info.instruction), &object) && object.dli_fname) {
        // The main program's name in the link map is the one it was started by, maybe relative.
        static char whole[PATH_MAX];
        info.module = realpath(object.dli_fname, whole) ? whole : object.dli_fname;
    }
    CrashHandler handler = installed.exchange(nullptr);
    removeCrashHandler();
    if (handler) handler(info);
    // The default action ends the process with the signal, as an unguarded fault would.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// The return addresses the unwinder found, innermost first.
struct Walk {
    std::uint64_t pcs[128];
    int count = 0;
};

int collect(void* data, std::uintptr_t pc) {
    auto* walk = static_cast<Walk*>(data);
    if (walk->count >= 128 || pc == static_cast<std::uintptr_t>(-1)) return 1;  // full, or the stack's end
    walk->pcs[walk->count++] = pc;
    return 0;
}

// Names stay as the symbol table has them: demangling takes the heap, which a handler may not.
struct Resolved {
    CrashFrame frame;
    bool found = false;
};

int onLine(void* data, std::uintptr_t, const char* file, int line, const char* function) {
    auto* r = static_cast<Resolved*>(data);
    if (r->found) return 0;  // the innermost of inlined functions comes first
    r->found = true;
    r->frame.file = file;
    r->frame.line = line;
    if (function) r->frame.function = function;
    return 0;
}

void onSymbol(void* data, std::uintptr_t pc, const char* symbol, std::uintptr_t start, std::uintptr_t) {
    auto* r = static_cast<Resolved*>(data);
    if (start) r->frame.displacement = pc - start;
    if (!r->frame.function && symbol) r->frame.function = symbol;
}

}  // namespace

bool installCrashHandler(CrashHandler handler) {
    if (!debugInfo) debugInfo = backtrace_create_state(nullptr, 1, ignoreError, nullptr);
    if (!alternateStack) {
        alternateStack = std::malloc(kAlternateStack);
        stack_t stack{};
        stack.ss_sp = alternateStack;
        stack.ss_size = kAlternateStack;
        if (!alternateStack || sigaltstack(&stack, nullptr) != 0) return false;
    }
    installed.store(handler);
    struct sigaction action{};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < 4; ++i) {
        if (sigaction(kSignals[i], &action, &previous[i]) != 0) return false;
    }
    return true;
}

void removeCrashHandler() {
    installed.store(nullptr);
    for (std::size_t i = 0; i < 4; ++i) {
        struct sigaction current{};
        sigaction(kSignals[i], nullptr, &current);
        if (current.sa_sigaction == onFault) sigaction(kSignals[i], &previous[i], nullptr);
    }
}

void walkCrashStack(const CrashInfo& info, CrashFrameVisitor visit, void* data) {
    Walk walk;
    if (debugInfo) backtrace_simple(debugInfo, 0, collect, ignoreError, &walk);
    // The walk starts in the handler: the faulting frame is the one whose address is the instruction
    // itself (the unwinder takes a signal frame's address as it is, and callers' as return address - 1).
    int first = -1;
    for (int i = 0; i < walk.count; ++i) {
        if (walk.pcs[i] == info.instruction) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        walk.pcs[0] = info.instruction;
        walk.count = 1;
        first = 0;
    }
    for (int i = first; i < walk.count; ++i) {
        Resolved r;
        r.frame.address = walk.pcs[i];
        if (debugInfo) {
            backtrace_pcinfo(debugInfo, walk.pcs[i], onLine, ignoreError, &r);
            backtrace_syminfo(debugInfo, walk.pcs[i], onSymbol, ignoreError, &r);
        }
        if (!visit(r.frame, data)) break;
    }
}

}  // namespace platform
