/*
 * Connects window surfaces to the platform layer: one presenter object, registered through
 * setWindowPresenter, answers size and visibility queries and hands a frame's RGB565 pixels and
 * its rectangles to the platform's present call.
 */
#include "render/windows/NativePresenter.h"

#include "platform/window.h"
#include "render/surfaces/WindowPresenter.h"

namespace {

class NativePresenter final : public WindowPresenter {
public:
    bool clientSize(HWND window, int& width, int& height) override {
        RECT client{};
        if (!platform::getClientRect(window, &client)) return false;
        // A client rectangle starts at (0, 0), so right and bottom are the width and height. On
        // failure both outputs keep the caller's values.
        width = client.right;
        height = client.bottom;
        return true;
    }
    bool isMinimised(HWND window) override { return platform::isIconic(window); }
    bool isVisible(HWND window) override { return platform::isWindowVisible(window); }
    void present(HWND window, const PresentFrame& frame, std::span<const RECT> rectangles) override {
        platform::presentRgb565Rectangles(window, frame.pixels, frame.width, frame.height, frame.pitch,
                                          rectangles.data(), rectangles.size());
    }
    // The platform's windows are rectangles: a shaped window shows whole.
    bool setWindowShape(HWND, int, int, std::span<const RECT>) override { return false; }
};

}  // namespace

void installNativePresenter() {
    // The initialiser of a function-local static runs once, even when threads race to the first
    // call.
    static NativePresenter* presenter = [] {
        auto* made = new NativePresenter();  // lives as long as the process: surfaces may flip at exit
        setWindowPresenter(made);
        return made;
    }();
    (void)presenter;
}
