// The input method of a window element, through the platform's text input of its native window.
#include "platform/textinput.h"
#include "render/windows/Window.h"

void Window::IME_Enable(int on) {
    if (HWND window = getHWnd()) platform::enableTextInput(window, on != 0);
}

void Window::IME_SetPos(int x, int y) {
    if (HWND window = getHWnd()) platform::setTextInputPosition(window, x, y);
}

void Window::IME_SetFont(int width, int height, int weight, const char* face) {
    if (HWND window = getHWnd()) platform::setTextInputFont(window, width, height, weight, face ? face : "");
}
