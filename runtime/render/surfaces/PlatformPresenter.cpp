// The presenter of the process unless another is installed: the native window layer of the platform,
// which shows frames in SDL windows with a display and keeps them readable without one.
#include <vector>

#include "platform/window.h"
#include "render/surfaces/WindowPresenter.h"

namespace {

class PlatformWindowPresenter final : public WindowPresenter {
public:
    bool clientSize(HWND window, int& width, int& height) override {
        RECT client{};
        if (!platform::getClientRect(window, &client)) return false;
        width = client.right - client.left;
        height = client.bottom - client.top;
        return true;
    }
    bool isMinimised(HWND window) override { return platform::isIconic(window); }
    bool isVisible(HWND window) override { return platform::isWindowVisible(window); }
    void present(HWND window, const PresentFrame& frame, std::span<const RECT> rectangles) override {
        if (rectangles.empty()) return;
        platform::presentRgb565Rectangles(window, frame.pixels, frame.width, frame.height, frame.pitch,
                                          rectangles.data(), rectangles.size());
    }
    // The window layer has no window shapes yet: the window keeps its rectangle.
    bool setWindowShape(HWND, int, int, std::span<const RECT>) override { return false; }
};

}  // namespace

WindowPresenter& platformWindowPresenter() {
    static PlatformWindowPresenter presenter;
    return presenter;
}
