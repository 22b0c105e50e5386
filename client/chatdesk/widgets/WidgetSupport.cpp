/*
 * Builds skin picture paths, looks up descendants by name, turns element positions into screen
 * coordinates and splits bar-separated text. The functions keep no state; screenPosition adds the
 * result of windowOrigin to an element's place in its window. Null elements and windows are
 * accepted, and their positions come out as 0,0.
 */
#include "chatdesk/widgets/WidgetSupport.h"

#include "chatdesk/Module.h"
#include "platform/window.h"
#include "render/windows/Window.h"

namespace chatdesk::widgets {

std::string skinPicture(const char* folder, const char* file) {
    std::string path = GetImFolder();
    path += "\\Skins\\Default\\Img\\";
    path += folder;
    path += '\\';
    path += file;
    return path;
}

Item* findDeep(Item* root, const char* name) {
    if (root == nullptr || name == nullptr || *name == '\0') return nullptr;
    return root->find(name, true);
}

// The window's own item coordinates serve when it has no native window or the conversion fails.
void windowOrigin(Window* window, int& x, int& y) {
    x = 0;
    y = 0;
    if (window == nullptr) return;
    if (HWND native = window->getHWnd()) {
        POINT origin{0, 0};
        if (platform::clientToScreen(native, &origin)) {
            x = origin.x;
            y = origin.y;
            return;
        }
    }
    x = windowAsItem(window)->getX();
    y = windowAsItem(window)->getY();
}

void screenPosition(Item* element, int& x, int& y) {
    x = 0;
    y = 0;
    if (element == nullptr) return;
    int inX = 0, inY = 0;
    element->getPosOfWindow(inX, inY);
    Window* window = element->getWindow();
    int originX = 0, originY = 0;
    // An element that is itself the window gets no origin added.
    if (window != nullptr && windowAsItem(window) != element) windowOrigin(window, originX, originY);
    // Summed in 64 bits before clamping, so the addition cannot overflow int.
    x = Item2D::clampCoordinate(static_cast<long long>(inX) + originX);
    y = Item2D::clampCoordinate(static_cast<long long>(inY) + originY);
}

void bringWindowToTop(Item* element) {
    if (element == nullptr) return;
    Window* window = element->getWindow();
    if (window == nullptr) return;
    if (HWND native = window->getHWnd()) {
        platform::setWindowPos(native, platform::HWND_TOP, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
    }
}

int countBarParts(const std::string& text) {
    int parts = 1;
    for (char c : text) parts += c == '|' ? 1 : 0;
    return parts;
}

std::string barPart(const std::string& text, int index) {
    std::size_t start = 0;
    // Skips index bars: for "a|b|c" and index 1, start becomes 2, the next bar is at 3 and the
    // result is "b".
    for (int i = 0; i < index; ++i) {
        const std::size_t bar = text.find('|', start);
        if (bar == std::string::npos) return std::string();
        start = bar + 1;
    }
    const std::size_t end = text.find('|', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace chatdesk::widgets
