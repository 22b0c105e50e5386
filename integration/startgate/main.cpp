// Startgate: the launcher program. Its folder is the installation.
#include <cstdio>

#include "Launcher.h"
#include "platform/paths.h"

int main() {
    // Output goes to a log file when a test or a desktop session starts us: line by line, so that the
    // log shows how far the program got even when it is stopped or hangs.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::filesystem::path folder = platform::programFolder();
    const startgate::LaunchResult result = startgate::launch(folder, 1);
    if (result.runtimeCalled) {
        std::fprintf(stderr, "Startgate: the runtime ended with state %d\n", result.runtimeResult);
    }
    return result.exitCode;
}
