#pragma once
// The private state of a Window element.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "render/windows/MsWindow.h"

class Item;
class WndGraph;

struct WindowState {
    std::unique_ptr<MsWindow> native;
    std::uint8_t updateEnabled = 1;
    HWND parentHwnd = nullptr;
    std::string pendingShow;
    std::string title;
    std::string frameStyle;
    std::string cursorName;
    std::string appliedCursor;
    // The element whose caret hook runs each frame and after it paints (setConnectCursorItem).
    Item* caretItem = nullptr;
    int mouseX = 0;
    int mouseY = 0;
    int fullScreen = 0;
    std::uint8_t closing = 0;
    std::uint8_t posChanged = 0;
    int fps = 60;
    std::int64_t lastUpdateEnd = 0;
    std::uint8_t centrePending = 0;
    std::int64_t frameStart = 0;
    int measuredFps = 0;
    int frameMs = 0;
    std::int64_t lastTidy = 0;
    int regionPaints = 5;
    int useSystemPaint = 1;
    int appliedAlpha = 0;
    int repaintRequest = 0;
    int minW = 1;
    int minH = 1;
    int maxW = INT_MAX;
    int maxH = INT_MAX;
    // A width and height inside the limits. A script may set a minimum above the maximum: the minimum
    // wins then, as it does for sizes the user drags.
    int limitWidth(int width) const { return std::max(minW, std::min(width, maxW)); }
    int limitHeight(int height) const { return std::max(minH, std::min(height, maxH)); }
    int showState = 5;
    std::uint8_t independent = 0;  // the native window has no owner window
    std::uint8_t mouseEnabled = 1;
    std::uint8_t keepInScreen = 0;
    // When clear, a display change takes the window out of the top-most band.
    std::uint8_t keepTopmostMark = 0;
    // Minimising hides the window (no task-bar button).
    int hideWhenMinimised = 0;
    // The window keeps the focus and takes all mouse input ("alwaysactive").
    int alwaysActive = 0;
    // Tried in order before the window procedure; the first non-zero answer is the message's answer.
    std::vector<std::function<int(HWND, UINT, WPARAM, LPARAM)>> hooks;
    Item* acceptWndMsgItem = nullptr;  // registered by __willAcceptWndMsg
    Item* d3dItem = nullptr;           // registered by regD3D: paints the frame instead of the tree
    float scaleX = 1.0f;               // physical size divided by logical size
    float scaleY = 1.0f;
    int logicalW = 0;  // 0: no logical size
    int logicalH = 0;
    // The scale of a window of that size. Without a logical size, or for an empty window (which a
    // minimum area of 0 allows), it is 1.0, so that converting back never divides by 0.
    void rescale(int width, int height) {
        const bool scaled = logicalW > 0 && logicalH > 0 && width > 0 && height > 0;
        scaleX = scaled ? static_cast<float>(width) / static_cast<float>(logicalW) : 1.0f;
        scaleY = scaled ? static_cast<float>(height) / static_cast<float>(logicalH) : 1.0f;
    }
    // Rectangles (left, top, right, bottom) that presents leave alone in the frame excludeFrame.
    std::vector<int> excludeRects;
    int excludeSum = 0;
    std::uint32_t excludeFrame = 0;
    COLORREF background = 0x00FFFFFF;  // the window's own background (white)
    // The surface the window paints into until the element tree paints through a Graphics of its own.
    WndGraph* surface = nullptr;
};
