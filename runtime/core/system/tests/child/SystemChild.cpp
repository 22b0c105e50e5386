// A program that the system services' tests start as a child process, for behaviours that belong to a
// whole process: the first print, the trace file at the end of the process, the language table's
// write-back at exit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/system/DebugConsole.h"
#include "core/system/System.h"

namespace {

int printLines() {
    System::Print("first\n");
    System::currentTimeMillis();  // the clock's first call prints its start line
    System::Print("second\n");
    System::Print("third %s\n", "中文");
    return 0;
}

int traceLines(const char* end) {
    std::printf("%s\n", System::get_trace_file().c_str());
    std::fflush(stdout);
    System::trace("line %d", 1);
    System::trace("line %d", 2);
    if (std::strcmp(end, "abort") == 0) {
        std::abort();
    }
    if (std::strcmp(end, "closed") == 0) {
        System::close_trace();
        System::trace("after close");
    }
    return 0;
}

int addLanguageText(const char* source, const char* target, const char* text) {
    System::loadLanguageFile(source);
    System::setSaveLanguageFile(target);
    std::printf("%s\n", System::getLanguageStr(text));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "print") {
        return printLines();
    }
    if (mode == "trace" && argc > 2) {
        return traceLines(argv[2]);
    }
    if (mode == "language" && argc > 4) {
        return addLanguageText(argv[2], argv[3], argv[4]);
    }
    std::fprintf(stderr, "usage: %s print | trace normal|abort|closed | language source target text\n", argv[0]);
    return 2;
}
