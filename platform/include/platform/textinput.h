#pragma once
// The input method of a window: whether it composes characters for the window, where its composition
// window stands (client coordinates) and the font it composes in. Characters always arrive as WM_CHAR
// bytes; with the method off only what the keyboard gives directly is typed.
#include <string>
#include <string_view>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform {

struct TextInputState {
    bool enabled = false;
    int x = 0;
    int y = 0;
    int fontWidth = 0;
    int fontHeight = 0;
    int fontWeight = 0;
    std::string fontFace;
};

PLATFORM_API void enableTextInput(HWND window, bool on);
PLATFORM_API void setTextInputPosition(HWND window, int x, int y);
PLATFORM_API void setTextInputFont(HWND window, int width, int height, int weight, std::string_view gbkFace);
PLATFORM_API TextInputState textInputState(HWND window);

}  // namespace platform
