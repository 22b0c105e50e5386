#pragma once
// How window surfaces reach the screen. A window surface hands finished frames of RGB565 pixels and the
// rectangles that changed to the presenter of the process: by default the platform's native window
// layer; tests may install the in-memory headless screen (HeadlessScreen.h) or one of their own.
#include <cstdint>
#include <span>

#include "core/Qel2Export.h"
#include "platform/wintypes.h"

// One frame of a window surface: rows top to bottom, `pitch` bytes apart.
struct PresentFrame {
    const std::uint16_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

class QEL2_API WindowPresenter {
public:
    virtual ~WindowPresenter() = default;
    // The size of the window's client area; false for a window the presenter does not know.
    virtual bool clientSize(HWND window, int& width, int& height) = 0;
    virtual bool isMinimised(HWND window) = 0;
    virtual bool isVisible(HWND window) = 0;
    // Copies the given rectangles of the frame, unscaled, to the same place of the window's client
    // area. The rectangles do not overlap and lie inside both the frame and the client area.
    virtual void present(HWND window, const PresentFrame& frame, std::span<const RECT> rectangles) = 0;
    // Shapes the window as the width x height area without the given rectangles; true when the shape
    // was set.
    virtual bool setWindowShape(HWND window, int width, int height, std::span<const RECT> removed) = 0;
};

// Installs the presenter of the process (null: the platform's window layer again). The caller keeps
// ownership and uninstalls it before destroying it.
QEL2_API void setWindowPresenter(WindowPresenter* presenter);
QEL2_API WindowPresenter& windowPresenter();
// The presenter that draws through the platform's native windows.
QEL2_API WindowPresenter& platformWindowPresenter();
