#pragma once
// The lines System::Print wrote since the last call, without their running numbers, for tests of the
// runtime's diagnostics. The first call switches printing on for the process.
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "core/system/DebugConsole.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"

namespace testsupport {

inline std::vector<std::string> takePrintedLines() {
    PrintChannel& channel = processPrintChannel();
    static bool started = false;
    if (!started) {
        channel.setSwitch(true);
        // The first line that passes the switch is never shown.
        channel.print("start");
        started = true;
    }
    // Lines wait in the queue while the console is hidden and reach the console while it is shown
    // (headless, it is shown from the start): take the new ones from both.
    std::vector<std::string> lines = channel.queuedLines();
    channel.clearQueue();
    static std::size_t consoleLinesSeen = 0;
    const std::vector<std::string> consoleLines = DebugConsole::lines();
    if (consoleLinesSeen > consoleLines.size()) {
        consoleLinesSeen = 0;  // the console dropped its oldest lines
    }
    lines.insert(lines.end(), consoleLines.begin() + static_cast<std::ptrdiff_t>(consoleLinesSeen), consoleLines.end());
    consoleLinesSeen = consoleLines.size();
    for (std::string& line : lines) {
        // Each line starts with its running number padded to 8 characters.
        line = line.size() > 8 ? line.substr(8) : std::string();
    }
    return lines;
}

inline bool printedLineContains(const std::vector<std::string>& lines, const std::string& piece) {
    return std::any_of(lines.begin(), lines.end(),
                       [&piece](const std::string& line) { return line.find(piece) != std::string::npos; });
}

// How many lines printed so far hold piece, queued or kept by the console (which is shown from the
// start without a display). Nothing is taken.
inline int printedCount(const std::string& piece) {
    int count = 0;
    for (const std::string& line : processPrintChannel().queuedLines()) count += line.find(piece) != std::string::npos;
    for (const std::string& line : DebugConsole::lines()) count += line.find(piece) != std::string::npos;
    return count;
}

// For tests that read the queue itself: clearPrinted hides the console (without a display it starts
// shown and writes each line straight to standard error), so that later lines queue, switches
// printing on and empties the queue; printed gives the queued lines since then, numbers included, one
// text with a line feed after each.
inline void clearPrinted() {
    DebugConsole::hide();
    processPrintChannel().setSwitch(true);
    System::Print("--\n");  // the first line that passes the switch is never shown: spent here
    processPrintChannel().clearQueue();
}
inline std::string printed() {
    std::string all;
    for (const std::string& line : processPrintChannel().queuedLines()) all += line + "\n";
    return all;
}

}  // namespace testsupport
