#pragma once
// Startgate, the client's launcher: records a fresh installation, runs the setup tool once, picks the
// current skin and hands its start script to the runtime's QEL_MAIN.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace startgate {

// The runtime entry the launcher calls: (parent window, mode, unused, unused, start script, show).
using QelMainFunction = int (*)(void*, int, int, void*, const char*, int);

// The skin name from the first line of "CurSkin.dat": blanks and control characters in front are
// skipped, carriage returns and line feeds at the end removed; empty when what is left is not 1 to 32
// characters, could name a folder outside "Skins", or holds ';', '"' or a NUL byte (they would cut the
// runtime's argument text).
std::optional<std::string> skinNameFromLine(std::string_view content);

struct LaunchResult {
    int exitCode = 0;
    bool runtimeCalled = false;
    int runtimeResult = 0;
};

// The whole launch from the given program folder. Failures show their message box and end the launch.
LaunchResult launch(const std::filesystem::path& folder, int show);

}  // namespace startgate
