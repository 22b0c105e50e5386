// A stand-in for the runtime library in the launcher's tests: it writes the arguments it was called
// with to the file named by STARTGATE_TEST_LOG and answers 2, as a runtime that ended normally.
#include <cstdio>
#include <cstdlib>

#ifdef WITH_ENTRY
extern "C" __attribute__((visibility("default"))) int QEL_MAIN(void* parent, int mode, int, void*,
                                                              const char* command, int show) {
    if (const char* log = std::getenv("STARTGATE_TEST_LOG")) {
        if (std::FILE* file = std::fopen(log, "wb")) {
            std::fprintf(file, "%p|%d|%s|%d", parent, mode, command ? command : "(null)", show);
            std::fclose(file);
        }
    }
    return 2;
}
#else
extern "C" __attribute__((visibility("default"))) int SOMETHING_ELSE() { return 0; }
#endif
