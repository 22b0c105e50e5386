// Startgate: the launcher program. Its folder is the installation.
#include <cstdio>

#include "Launcher.h"
#include "platform/paths.h"

int main() {
    const std::filesystem::path folder = platform::programFolder();
    const startgate::LaunchResult result = startgate::launch(folder, 1);
    if (result.runtimeCalled) {
        std::fprintf(stderr, "Startgate: the runtime ended with state %d\n", result.runtimeResult);
    }
    return result.exitCode;
}
