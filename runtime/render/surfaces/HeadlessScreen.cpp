#include "render/surfaces/HeadlessScreen.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

std::atomic<WindowPresenter*> installedPresenter{nullptr};

}  // namespace

void setWindowPresenter(WindowPresenter* presenter) { installedPresenter.store(presenter); }

WindowPresenter& windowPresenter() {
    WindowPresenter* presenter = installedPresenter.load();
    return presenter ? *presenter : platformWindowPresenter();
}

HeadlessScreen& headlessScreen() {
    static HeadlessScreen screen;
    return screen;
}

void HeadlessScreen::addWindow(HWND window, int width, int height) {
    std::lock_guard lock(mutex_);
    Window& state = windows_[window];
    state = Window{};
    state.width = std::max(width, 0);
    state.height = std::max(height, 0);
    state.image.assign(static_cast<std::size_t>(state.width) * static_cast<std::size_t>(state.height), 0);
}

void HeadlessScreen::removeWindow(HWND window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
}

void HeadlessScreen::setClientSize(HWND window, int width, int height) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return;
    Window& state = found->second;
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<std::uint16_t> image(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
    for (int row = 0; row < std::min(height, state.height); ++row)
        std::memcpy(image.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width),
                    state.image.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(state.width),
                    static_cast<std::size_t>(std::min(width, state.width)) * 2u);
    state.image.swap(image);
    state.width = width;
    state.height = height;
}

void HeadlessScreen::setMinimised(HWND window, bool minimised) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    if (found != windows_.end()) found->second.minimised = minimised;
}

void HeadlessScreen::setVisible(HWND window, bool visible) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    if (found != windows_.end()) found->second.visible = visible;
}

std::vector<std::uint16_t> HeadlessScreen::image(HWND window) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    return found == windows_.end() ? std::vector<std::uint16_t>{} : found->second.image;
}

std::vector<RECT> HeadlessScreen::lastPresented(HWND window) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    return found == windows_.end() ? std::vector<RECT>{} : found->second.lastPresented;
}

int HeadlessScreen::presentCount(HWND window) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    return found == windows_.end() ? 0 : found->second.presents;
}

std::vector<RECT> HeadlessScreen::shapeRemoved(HWND window) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    return found == windows_.end() ? std::vector<RECT>{} : found->second.removed;
}

bool HeadlessScreen::hasShape(HWND window) const {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    return found != windows_.end() && found->second.shaped;
}

bool HeadlessScreen::clientSize(HWND window, int& width, int& height) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return false;
    width = found->second.width;
    height = found->second.height;
    return true;
}

bool HeadlessScreen::isMinimised(HWND window) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    return found != windows_.end() && found->second.minimised;
}

bool HeadlessScreen::isVisible(HWND window) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    return found != windows_.end() && found->second.visible;
}

void HeadlessScreen::present(HWND window, const PresentFrame& frame, std::span<const RECT> rectangles) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end() || !frame.pixels) return;
    Window& state = found->second;
    state.lastPresented.assign(rectangles.begin(), rectangles.end());
    ++state.presents;
    for (const RECT& r : rectangles) {
        // Only what lies inside both the frame and the client area reaches the image.
        const int left = std::max<int>(r.left, 0);
        const int top = std::max<int>(r.top, 0);
        const int right = std::min({static_cast<int>(r.right), frame.width, state.width});
        const int bottom = std::min({static_cast<int>(r.bottom), frame.height, state.height});
        for (int row = top; row < bottom && left < right; ++row) {
            const auto* from = reinterpret_cast<const std::uint8_t*>(frame.pixels) +
                               static_cast<std::ptrdiff_t>(row) * frame.pitch;
            std::memcpy(state.image.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(state.width) + left,
                        from + static_cast<std::ptrdiff_t>(left) * 2, static_cast<std::size_t>(right - left) * 2u);
        }
    }
}

bool HeadlessScreen::setWindowShape(HWND window, int, int, std::span<const RECT> removed) {
    std::lock_guard lock(mutex_);
    auto found = windows_.find(window);
    if (found == windows_.end()) return false;
    found->second.shaped = true;
    found->second.removed.assign(removed.begin(), removed.end());
    return true;
}
