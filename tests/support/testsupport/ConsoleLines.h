#pragma once
// The lines System::Print showed since the last call, for tests that reach the runtime only through
// its shared library (the print channel itself is not exported; its switch and the console are).
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/system/DebugConsole.h"
#include "core/system/System.h"

namespace testsupport {

inline std::vector<std::string> takeConsoleLines() {
    static std::size_t seen = [] {
        while (toggleDebugPrint() != 1) {
        }
        System::Print("start\n");  // the first line that passes the switch is never shown
        return DebugConsole::lines().size();
    }();
    const std::vector<std::string> lines = DebugConsole::lines();
    if (seen > lines.size()) seen = 0;  // the console dropped its oldest lines
    std::vector<std::string> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen), lines.end());
    seen = lines.size();
    return fresh;
}

inline bool linesContain(const std::vector<std::string>& lines, const std::string& piece) {
    return std::any_of(lines.begin(), lines.end(),
                       [&piece](const std::string& line) { return line.find(piece) != std::string::npos; });
}

}  // namespace testsupport
