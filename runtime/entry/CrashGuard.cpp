#include "entry/CrashGuard.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/headless.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

namespace entry {
namespace {

constexpr std::size_t kReportSize = 16384;
// How long a real box may stay open in a process that has faulted before the process ends anyway.
constexpr unsigned kBoxSeconds = 300;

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
        default: {
            // Only the four signals above are caught; this answer is the safe one in a handler.
            const char* description = sigdescr_np(signal);
            return description ? description : "EXCEPTION_UNKNOWN";
        }
    }
}

// The report is written inside the fault handler, where only async-signal-safe work may be done: the
// faulting thread may hold the heap's or the standard streams' locks. It is formatted by hand into a
// fixed buffer, never on the heap, and cut at its size.
struct Report {
    char* text;
    std::size_t capacity;  // including the final NUL
    std::size_t length = 0;

    void add(const char* piece) {
        while (piece && *piece && length + 1 < capacity) text[length++] = *piece++;
        text[length] = '\0';
    }
    // value in hexadecimal, at least digits digits.
    void hex(std::uint64_t value, int digits, bool upper) {
        const char* letters = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        char reversed[17];
        int n = 0;
        do {
            reversed[n++] = letters[value & 0xF];
            value >>= 4;
        } while (value != 0 && n < 16);
        while (n < digits && n < 16) reversed[n++] = '0';
        char forward[17];
        for (int i = 0; i < n; ++i) forward[i] = reversed[n - 1 - i];
        forward[n] = '\0';
        add(forward);
    }
    void decimal(unsigned value) {
        char reversed[11];
        int n = 0;
        do {
            reversed[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        char forward[11];
        for (int i = 0; i < n; ++i) forward[i] = reversed[n - 1 - i];
        forward[n] = '\0';
        add(forward);
    }
    bool full() const { return length + 1 >= capacity; }
};

struct WalkState {
    Report* report;
    const platform::CrashInfo* info;
    bool first = true;
};

bool addFrame(const platform::CrashFrame& frame, void* data) {
    auto* state = static_cast<WalkState*>(data);
    Report& r = *state->report;
    const std::uint64_t* a = state->info->arguments;
    const std::uint64_t none[4] = {0, 0, 0, 0};
    // Only the faulting frame's argument registers are known; callers' were overwritten.
    const std::uint64_t* args = state->first ? a : none;
    state->first = false;
    r.add(frame.file ? frame.file : "?");
    r.add("(");
    r.decimal(static_cast<unsigned>(frame.line));
    r.add(") : +");
    r.decimal(static_cast<unsigned>(frame.displacement));
    r.add(" byte(s) at\r\n\t\t0x");
    r.hex(state->info->segment & 0xFFFF, 4, true);
    r.add(":0x");
    r.hex(frame.address, 8, true);
    r.add(" ");
    r.add(frame.function ? frame.function : "?");
    r.add("(");
    for (int i = 0; i < 4; ++i) {
        r.add(i == 0 ? "0x" : " 0x");
        r.hex(args[i], 8, true);
    }
    r.add(")\r\n");
    return !r.full();
}

// Set up before the handler is installed, so the handler itself neither allocates nor formats paths.
std::string guardedProgram;
std::string guardedReportPath;
char crashText[kReportSize];

void writeAll(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(descriptor, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void onCrash(const platform::CrashInfo& info) {
    const std::size_t length = writeCrashReport(info, guardedProgram.c_str(), crashText, sizeof crashText);
    const int descriptor = ::open(guardedReportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (descriptor >= 0) {
        writeAll(descriptor, crashText, length);
        ::close(descriptor);
    }
    // The report is on disk; only then the box that names it. Without a display it is a line on the
    // standard error (and the box log), written without the heap. A real box needs the window system
    // and the heap, which the fault may have left locked: it is shown last, and an alarm ends the
    // process should it never come back.
    if (platform::isHeadless()) {
        platform::noteCrashBox(guardedReportPath.c_str(), "qel2 err,err save to");
        return;
    }
    ::alarm(kBoxSeconds);
    platform::messageBox(nullptr, guardedReportPath, "qel2 err,err save to", 0);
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

std::size_t writeCrashReport(const platform::CrashInfo& info, const char* programPath, char* out,
                             std::size_t capacity) {
    if (capacity == 0) return 0;
    Report report{out, std::min(capacity, kReportSize)};
    report.add("");
    const char* slash = std::strrchr(programPath, '/');
    report.add(slash ? slash + 1 : programPath);
    report.add(" caused an ");
    report.add(faultName(info.signal, info.code));
    report.add(" in module\r\n");
    report.add(info.module ? info.module : "");
    report.add(" at 0x");
    report.hex(info.instruction, 8, true);
    report.add("\r\n\r\nContex:\r\n");
    for (int i = 0; i < info.registerCount; ++i) {
        report.add(info.registers[i].name);
        report.add(" = 0x");
        report.hex(info.registers[i].value, 16, false);
        report.add("\r\n");
    }
    report.add("\r\nStack walk:\r\n");
    WalkState state{&report, &info};
    platform::walkCrashStack(info, addFrame, &state);
    return report.length;
}

std::string buildCrashReport(const platform::CrashInfo& info, const std::string& programPath) {
    std::string text(kReportSize, '\0');
    text.resize(writeCrashReport(info, programPath.c_str(), text.data(), text.size()));
    return text;
}

int runGuarded(const std::function<int()>& body) {
    const std::string program = platform::programPath().string();
    struct stat marker {};
    if (::stat(crashMarkerPath(program).c_str(), &marker) != 0) return body();
    guardedProgram = program;
    guardedReportPath = crashReportPath(program);
    platform::installCrashHandler(onCrash);
    const int result = body();
    platform::removeCrashHandler();
    return result;
}

}  // namespace entry
