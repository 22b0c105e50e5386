// The debug console. On this platform it is the terminal: shown lines go to standard error in UTF-8,
// and the console keeps its two lists in memory for "save" and for the tests.
#include "core/system/DebugConsole.h"

#include <cstdio>
#include <mutex>

#include "core/system/ConsoleModel.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"
#include "platform/gbk.h"
#include "platform/headless.h"

namespace {

constexpr std::size_t maxConsoleLines = 1000;
constexpr std::size_t trimmedConsoleLines = 100;

// Guards the function returned by treeTextSource(), which hands out a bare reference, so callers
// take this lock before using it.
std::mutex treeSourceMutex;
std::function<std::string()>& treeTextSource() {
    static auto* source = new std::function<std::string()>;
    return *source;
}

void showInTextViewer(const std::string& text) {
    System::openNotepad(text.data(), static_cast<int>(text.size()));
}

}  // namespace

void ConsoleModel::toggle() {
    std::lock_guard lock(mutex_);
    exists_ = true;
    visible_ = !visible_;
}

// exists_ stays set, so a hidden console still counts as created and keeps its lines.
void ConsoleModel::hide() {
    std::lock_guard lock(mutex_);
    visible_ = false;
}

bool ConsoleModel::exists() const {
    std::lock_guard lock(mutex_);
    return exists_;
}

bool ConsoleModel::isVisible() const {
    std::lock_guard lock(mutex_);
    return visible_;
}

// The terminal gets each line whatever visible_ says, and no line end is added to it. Only that
// copy is converted; the lists keep the text as it came. The lock is held across the write, so
// lines from several threads have the same order on the terminal and in the lists.
void ConsoleModel::addLine(const std::string& text, bool scroll) {
    std::lock_guard lock(mutex_);
    if (terminal_ != nullptr) {
        const std::string shown = platform::gbkToUtf8(text);
        std::fwrite(shown.data(), 1, shown.size(), terminal_);
        std::fflush(terminal_);
    }
    const std::size_t close = text.find(']');
    if (!text.empty() && text[0] == '[' && close != std::string::npos) {
        // The tag keeps its opening bracket but not the closing one: "[fps] 60" gives "[fps", and
        // a later "[fps] 58" overwrites the same entry.
        std::string tag = text.substr(0, close);
        auto it = statusTags_.find(tag);
        if (it != statusTags_.end()) {
            statusLines_[it->second] = text;
        } else {
            // The size before push_back is the index the new line will get. Status lines are
            // replaced but not removed, so stored indexes stay valid.
            statusTags_.emplace(std::move(tag), statusLines_.size());
            statusLines_.push_back(text);
        }
        // Status lines end here and do not count towards the limit of the line list.
        return;
    }
    lines_.push_back(text);
    if (scroll && lines_.size() > maxConsoleLines) {
        lines_.erase(lines_.begin(), lines_.begin() + trimmedConsoleLines);
    }
}

std::vector<std::string> ConsoleModel::lines() const {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while other threads add lines.
    return {lines_.begin(), lines_.end()};
}

std::vector<std::string> ConsoleModel::statusLines() const {
    std::lock_guard lock(mutex_);
    return statusLines_;
}

std::string ConsoleModel::savedText() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const std::string& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

ConsoleModel& processConsole() {
    // Never destroyed: libraries print from their static destructors too. Without a display there is
    // no console window to open, so the terminal is the console and it is shown from the start.
    static auto* console = [] {
        auto* made = new ConsoleModel(stderr);
        if (platform::isHeadless()) {
            made->toggle();
        }
        return made;
    }();
    return *console;
}

void DebugConsole::toggle(HWND) { processConsole().toggle(); }

void DebugConsole::hide() { processConsole().hide(); }

bool DebugConsole::exists() { return processConsole().exists(); }

bool DebugConsole::isVisible() { return processConsole().isVisible(); }

void DebugConsole::addLine(const std::string& text, bool scroll) { processConsole().addLine(text, scroll); }

std::vector<std::string> DebugConsole::lines() { return processConsole().lines(); }

std::vector<std::string> DebugConsole::statusLines() { return processConsole().statusLines(); }

void DebugConsole::command(int id) {
    switch (id) {
        case 32794: {  // the element tree as text
            std::function<std::string()> source;
            {
                // The function is copied under the lock and called after its release, so a slow
                // source, or one that sets a new source, does not block on this mutex.
                std::lock_guard lock(treeSourceMutex);
                source = treeTextSource();
            }
            if (source) {
                showInTextViewer(source());
            }
            break;
        }
        case 32800: {  // save the lines
            const std::string text = processConsole().savedText();
            // Each saved line brings its own CR LF, so even one empty line gives two characters. A
            // shorter text means an empty list, and no viewer opens.
            if (text.size() > 1) {
                showInTextViewer(text);
            }
            break;
        }
        case 32801:
            processConsole().hide();
            break;
        default:
            break;
    }
}

// Replaces the earlier source. Passing an empty function makes the tree command do nothing.
void DebugConsole::setTreeTextSource(std::function<std::string()> source) {
    std::lock_guard lock(treeSourceMutex);
    treeTextSource() = std::move(source);
}

void toggleDebugConsole(HWND owner) { DebugConsole::toggle(owner); }

int toggleDebugPrint() { return processPrintChannel().toggleSwitch() ? 1 : 0; }
