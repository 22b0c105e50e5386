// The trace log: time-stamped lines in a file beside the program, flushed line by line so the lines
// written just before a crash survive it, and deleted when the process ends normally.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "core/system/System.h"
#include "platform/paths.h"

namespace {

struct TraceFile {
    std::mutex mutex;
    std::filesystem::path path;
    std::FILE* file = nullptr;
    std::time_t lastStampTime = -1;
    char lastStamp[40] = "";
};

std::filesystem::path traceFilePath() {
    std::filesystem::path path = platform::programPath();
    path += ".record";
    return path;
}

void endTrace();

TraceFile& traceFile() {
    // Never destroyed (other libraries may trace from their static destructors); the end of the process
    // closes and deletes the file through endTrace.
    static TraceFile* instance = [] {
        auto* trace = new TraceFile;
        trace->path = traceFilePath();
        trace->file = std::fopen(trace->path.c_str(), "w");
        std::atexit(endTrace);
        return trace;
    }();
    return *instance;
}

void endTrace() {
    TraceFile& trace = traceFile();
    std::lock_guard lock(trace.mutex);
    if (trace.file != nullptr) {
        std::fclose(trace.file);
        trace.file = nullptr;
    }
    std::error_code ignored;
    std::filesystem::remove(trace.path, ignored);
}

}  // namespace

void System::vtrace(const char* format, va_list args) {
    TraceFile& trace = traceFile();
    std::lock_guard lock(trace.mutex);
    if (trace.file == nullptr) {
        return;
    }
    const std::time_t now = std::time(nullptr);
    if (now != trace.lastStampTime) {
        trace.lastStampTime = now;
        std::tm local{};
        localtime_r(&now, &local);
        std::snprintf(trace.lastStamp, sizeof trace.lastStamp, "[%.4d-%.2d-%.2d %.2d:%.2d:%.2d]",
                      local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                      local.tm_sec);
    }
    std::fputs(trace.lastStamp, trace.file);
    std::vfprintf(trace.file, format, args);
    std::fputs("\r\n", trace.file);
    std::fflush(trace.file);
}

void System::trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vtrace(format, args);
    va_end(args);
}

void System::close_trace() {
    TraceFile& trace = traceFile();
    std::lock_guard lock(trace.mutex);
    if (trace.file != nullptr) {
        std::fclose(trace.file);
        trace.file = nullptr;
    }
}

std::string System::get_trace_file() { return platform::toGbkName(traceFilePath()); }

void System::trace_collocate() {
    trace("--配置信息--");
    trace("  暂时没有  ");
    trace("--配置信息--");
}
