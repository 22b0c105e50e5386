// The input method and the caret item of a window element.
#include "platform/textinput.h"
#include "render/windows/Window.h"
#include "render/windows/WindowState.h"

void Window::IME_Enable(int on) {
    if (HWND window = getHWnd()) platform::enableTextInput(window, on != 0);
}

void Window::IME_SetPos(int x, int y) {
    if (HWND window = getHWnd()) platform::setTextInputPosition(window, x, y);
}

void Window::IME_SetFont(int width, int height, int weight, const char* face) {
    if (HWND window = getHWnd()) platform::setTextInputFont(window, width, height, weight, face ? face : "");
}

void Window::setConnectCursorItem(Item* item) {
    WindowState& s = *state_;
    if (item == s.caretItem) return;
    if (s.caretItem != nullptr) s.caretItem->repaint();
    s.caretItem = item;
    if (item != nullptr) item->repaint();
}

Item* Window::getConnectCursorItem() { return state_->caretItem; }
