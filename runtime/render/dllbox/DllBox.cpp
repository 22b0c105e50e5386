/*
 * Turns the element's rectangle into a clip exclusion on its window at each update, and passes
 * "media" commands to one handler shared by all boxes.
 */
#include "render/dllbox/DllBox.h"

#include <atomic>

#include "core/system/System.h"
#include "render/windows/Window.h"

namespace {
std::atomic<DllBox::MediaHandler> mediaHandler{nullptr};
}

DllBox::DllBox() = default;
DllBox::DllBox(const DllBox& other) : Item(other) {}
DllBox& DllBox::operator=(const DllBox& other) {
    Item::operator=(other);
    return *this;
}

const char* DllBox::GetStaticRecordName() { return "dllbox"; }
const char* DllBox::GetRecordName() { return GetStaticRecordName(); }
const char* DllBox::getClassName() { return "DllBox"; }
// Gives a fresh default box; nothing of this one is copied.
Item* DllBox::clone() { return new DllBox(); }

int DllBox::ISTHISCLASS(int code) {
    return code == System::hascord("DllBox") ? 1 : Item::ISTHISCLASS(code);
}

void DllBox::setMediaHandler(MediaHandler handler) { mediaHandler.store(handler); }

void DllBox::update() {
    Item::update();
    if (!isVisible()) return;
    Window* window = getWindow();
    if (!window) return;
    int x = 0, y = 0;
    getPosOfWindow(x, y);
    // Right and bottom are position plus size: a 40 by 20 box at (30, 35) ends at (70, 55).
    window->__excludeClipRect(x, y, x + getWidth(), y + getHeight());
}

std::intptr_t DllBox::fun(int code, const char* args, Item* caller) {
    if (code != System::hascord("media")) return Item::fun(code, args, caller);
    // Loaded once, so the null check and the call use the same pointer.
    if (MediaHandler handler = mediaHandler.load()) handler(args, this);
    return 1;
}
