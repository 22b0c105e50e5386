// The step debugger: before each new source line it shows the line and waits for F7.

#include "core/script/KeyState.h"
#include "core/script/RunnerParts.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace script {
namespace {

// The platform's input service: the key state as the window layer last saw it.
bool platformKeyDown(int virtualKey) { return (platform::getAsyncKeyState(virtualKey) & 0x8000) != 0; }

KeyStateSource g_keyStateSource = platformKeyDown;
constexpr int kF7 = 0x76;  // VK_F7

}  // namespace

void setKeyStateSource(KeyStateSource source) { g_keyStateSource = source; }
KeyStateSource keyStateSource() { return g_keyStateSource; }

// Waits until F7 has been seen pressed and released again, polling every 5 ms.
void waitForStepKey() {
    KeyStateSource source = g_keyStateSource;
    if (!source) return;
    bool seenDown = false;
    for (;;) {
        bool down = source(kF7);
        if (down) seenDown = true;
        if (seenDown && !down) return;
        if (System::ISEXIT()) return;
        platform::sleepMs(5);
    }
}

void StepDebugger::beforeWord(const WordList& words, int index, const LineTable* lines, const std::string* file) {
    if (!file || !lines || static_cast<size_t>(index) >= lines->size()) {
        System::Print("   ...%s\n", words[static_cast<size_t>(index)].c_str());
        waitForStepKey();
        return;
    }
    if (lastShownLine_ < 0) {
        lastShownLine_ = 0;
        System::Print("单步[F7]执行脚本:%s\n", file->c_str());
        int size = 0;
        char* text = StringMethod::load(file->c_str(), size);
        if (!text) {
            System::Alert("can not open file[%s]", file->c_str());
        } else {
            std::string current;
            for (int i = 0; i < size; ++i) {
                char c = text[i];
                if (c == '\n') {
                    sourceLines_.push_back(current);
                    current.clear();
                } else {
                    current.push_back(c == '\r' ? ' ' : c);
                }
            }
            sourceLines_.push_back(current);
            System::deletebuf(text);
        }
    }
    int line = (*lines)[static_cast<size_t>(index)];
    if (line + 1 == lastShownLine_) return;
    const char* shown = (line >= 0 && static_cast<size_t>(line) < sourceLines_.size())
                            ? sourceLines_[static_cast<size_t>(line)].c_str() : "";
    System::Print("%3d %s\n", line + 1, shown);
    lastShownLine_ = line + 1;
    waitForStepKey();
}

}  // namespace script
