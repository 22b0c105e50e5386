#include "entry/CrashGuard.h"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/system/String.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

namespace entry {
namespace {

constexpr std::size_t kReportSize = 16384;

// The names the report gives a fault, by signal and its cause.
const char* faultName(int signal, int code) {
    switch (signal) {
        case SIGSEGV:
            return "EXCEPTION_ACCESS_VIOLATION";
        case SIGBUS:
            return code == BUS_ADRALN ? "EXCEPTION_DATATYPE_MISALIGNMENT" : "EXCEPTION_IN_PAGE_ERROR";
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV: return "EXCEPTION_INT_DIVIDE_BY_ZERO";
                case FPE_INTOVF: return "EXCEPTION_INT_OVERFLOW";
                case FPE_FLTDIV: return "EXCEPTION_FLT_DIVIDE_BY_ZERO";
                case FPE_FLTOVF: return "EXCEPTION_FLT_OVERFLOW";
                case FPE_FLTUND: return "EXCEPTION_FLT_UNDERFLOW";
                case FPE_FLTRES: return "EXCEPTION_FLT_INEXACT_RESULT";
                case FPE_FLTSUB: return "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
                default: return "EXCEPTION_FLT_INVALID_OPERATION";
            }
        case SIGILL:
            return code == ILL_PRVOPC || code == ILL_PRVREG ? "EXCEPTION_PRIV_INSTRUCTION"
                                                             : "EXCEPTION_ILLEGAL_INSTRUCTION";
        default:
            return strsignal(signal);
    }
}

// Appends to the report while it has room; the report is cut at its size.
struct Report {
    std::string text;
    void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (text.size() + 1 >= kReportSize) return;
        char line[1024];
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        if (n <= 0) return;
        text.append(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
        if (text.size() + 1 > kReportSize) text.resize(kReportSize - 1);
    }
};

struct WalkState {
    Report* report;
    const platform::CrashInfo* info;
    bool first = true;
};

bool addFrame(const platform::CrashFrame& frame, void* data) {
    auto* state = static_cast<WalkState*>(data);
    const std::uint64_t* a = state->info->arguments;
    const std::uint64_t none[4] = {0, 0, 0, 0};
    // Only the faulting frame's argument registers are known; callers' were overwritten.
    const std::uint64_t* args = state->first ? a : none;
    state->first = false;
    state->report->add("%s(%u) : +%u byte(s) at\r\n\t\t0x%.4X:0x%.8" PRIX64 " %s(0x%.8" PRIX64 " 0x%.8" PRIX64
                       " 0x%.8" PRIX64 " 0x%.8" PRIX64 ")\r\n",
                       frame.file ? frame.file : "?", static_cast<unsigned>(frame.line),
                       static_cast<unsigned>(frame.displacement), static_cast<unsigned>(state->info->segment),
                       frame.address, frame.function ? frame.function : "?", args[0], args[1], args[2], args[3]);
    return state->report->text.size() + 1 < kReportSize;
}

std::string guardedProgram;

void onCrash(const platform::CrashInfo& info) {
    const std::string report = buildCrashReport(info, guardedProgram);
    const std::string file = crashReportPath(guardedProgram);
    StringMethod::save(file.c_str(), report.c_str(), static_cast<int>(report.size()));
    platform::messageBox(nullptr, file, "qel2 err,err save to", 0);
}

}  // namespace

std::string crashFileStem(const std::string& programPath) {
    const std::size_t slash = programPath.rfind('/');
    const std::size_t dot = programPath.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return programPath.substr(0, dot + 1);
}

std::string crashMarkerPath(const std::string& programPath) { return crashFileStem(programPath) + "debug"; }
std::string crashReportPath(const std::string& programPath) { return crashFileStem(programPath) + "err"; }

std::string buildCrashReport(const platform::CrashInfo& info, const std::string& programPath) {
    Report report;
    const std::size_t slash = programPath.rfind('/');
    const std::string base = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    report.add("%s caused an %s in module\r\n%s at 0x%.8" PRIX64 "\r\n", base.c_str(),
               faultName(info.signal, info.code), info.module ? info.module : "", info.instruction);
    report.add("\r\nContex:\r\n");
    for (int i = 0; i < info.registerCount; ++i) {
        report.add("%s = 0x%16.16" PRIx64 "\r\n", info.registers[i].name, info.registers[i].value);
    }
    report.add("\r\nStack walk:\r\n");
    WalkState state{&report, &info};
    platform::walkCrashStack(info, addFrame, &state);
    return report.text;
}

int runGuarded(const std::function<int()>& body) {
    const std::string program = platform::programPath().string();
    struct stat marker {};
    if (::stat(crashMarkerPath(program).c_str(), &marker) != 0) return body();
    guardedProgram = program;
    platform::installCrashHandler(onCrash);
    const int result = body();
    platform::removeCrashHandler();
    return result;
}

}  // namespace entry
