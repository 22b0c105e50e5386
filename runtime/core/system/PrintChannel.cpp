// System::Print: numbered lines for the debug console, switched on by a marker file and queued while
// the console is hidden.
#include "core/system/PrintChannel.h"

#include <cstdio>
#include <vector>

#include "core/system/ConsoleModel.h"
#include "core/system/System.h"
#include "platform/paths.h"

// Numbers each printed line and sends it to the console when that is visible, or else to a bounded
// queue. The queue is emptied by the first print that finds the console shown, not by the showing
// itself. The marker file is looked for once, by the first print or switch change, and its absence
// leaves printing off. This function expects mutex_ to be held, as its callers do.
void PrintChannel::decideSwitchOnce() {
    if (started_) {
        return;
    }
    started_ = true;
    if (std::FILE* marker = platform::openFile(markerName_, "rb")) {
        std::fclose(marker);
        switchOn_ = true;
    }
}

void PrintChannel::vprint(const char* format, va_list args) {
    // Tested before the lock is taken, so once exit is flagged a print neither waits nor touches
    // the console.
    if (System::SYSTEMWILLEXIT.load(std::memory_order_relaxed) != 0) {
        return;
    }
    std::lock_guard lock(mutex_);
    decideSwitchOnce();
    if (!switchOn_) {
        return;
    }
    // Read once, so that the flush and the new line follow the same answer. The console is called
    // with mutex_ held and the mutex is not recursive, so console code must not print through this
    // channel.
    const bool consoleShown = console_.isVisible();
    if (consoleShown && (!queue_.empty() || droppedCount_ > 0)) {
        std::deque<std::string> waiting;
        waiting.swap(queue_);
        // The lines a full queue dropped were its oldest: the count stands where they stood.
        if (droppedCount_ > 0) {
            char note[96];
            std::snprintf(note, sizeof note, droppedNoteFormat, droppedCount_);
            droppedCount_ = 0;
            console_.addLine(note, false);
        }
        for (const std::string& line : waiting) {
            console_.addLine(line, false);
        }
    }
    std::vector<char> buffer(formatBufferSize);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (written < 0) {
        buffer[0] = '\0';
    }
    // Only lines that pass the switch are counted. The first takes number 1 and is discarded, so
    // visible numbering starts at 2.
    ++lineCounter_;
    if (lineCounter_ < 2) {
        return;  // the first line that passes the switch is never shown
    }
    char number[16];
    std::snprintf(number, sizeof number, "%-8d", lineCounter_);
    std::string line = number;
    line += buffer.data();
    if (consoleShown) {
        console_.addLine(line, true);
        return;
    }
    queue_.push_back(std::move(line));
    // The 1001st line pushes out the oldest 100 and leaves 901.
    if (queue_.size() > maxQueuedLines) {
        queue_.erase(queue_.begin(), queue_.begin() + droppedLines);
        droppedCount_ += droppedLines;
    }
}

void PrintChannel::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vprint(format, args);
    va_end(args);
}

// Does not look for the marker, so it returns false until a print or a switch change has done so.
bool PrintChannel::switchOn() {
    std::lock_guard lock(mutex_);
    return switchOn_;
}

void PrintChannel::setSwitch(bool on) {
    std::lock_guard lock(mutex_);
    // Has to come before the assignment; otherwise the first print could still find the marker and
    // switch printing back on.
    decideSwitchOnce();
    switchOn_ = on;
}

bool PrintChannel::toggleSwitch() {
    std::lock_guard lock(mutex_);
    decideSwitchOnce();
    switchOn_ = !switchOn_;
    return switchOn_;
}

int PrintChannel::lineCount() {
    std::lock_guard lock(mutex_);
    return lineCounter_;
}

std::vector<std::string> PrintChannel::queuedLines() {
    std::lock_guard lock(mutex_);
    return {queue_.begin(), queue_.end()};
}

void PrintChannel::clearQueue() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    // Cleared lines must not be announced as dropped. The line number runs on.
    droppedCount_ = 0;
}

PrintChannel& processPrintChannel() {
    static auto* channel = new PrintChannel(processConsole(), "c:/printf.txt");
    return *channel;
}

void System::Print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    processPrintChannel().vprint(format, args);
    va_end(args);
}
