#include "render/surfaces/WndGraph.h"

#include <algorithm>
#include <mutex>

#include "platform/msgbox.h"
#include "render/surfaces/RectangleSet.h"
#include "render/surfaces/WindowPresenter.h"

namespace {

// Serialises the resize check, the flip and the present of every window surface.
std::mutex& presentLock() {
    static std::mutex lock;
    return lock;
}

// The repaint-box overlay colours change from box to box over the whole run.
int repaintBoxCounter = 0;

}  // namespace

WndGraph::WndGraph(HWND window) : window_(window) {
    int width = 0, height = 0;
    if (!windowPresenter().clientSize(window, width, height)) width = height = 0;
    create(std::max(width, 16), std::max(height, 1));
}

WndGraph::~WndGraph() = default;

int WndGraph::create(int w, int h) {
    hasFlipRegion_ = false;
    flipBoxes_.clear();
    if (w < 1 || h < 1) return 0;
    if (!MemGraph::create(surfaceWidthFor(w), h)) {
        platform::messageBox(window_, "alloc memory for image failed!", "system error", MB_ICONERROR);
        return 0;
    }
    return 1;
}

HDC WndGraph::GetDC(unsigned char refresh) {
    if (refresh) {
        hasFlipRegion_ = false;
        flipBoxes_.clear();
    }
    return nullptr;
}

int WndGraph::isWindow(int, int, int, int, int) { return 1; }

void WndGraph::noop63(int, int, int, int) {}

int WndGraph::flipToScreen() {
    WindowPresenter& presenter = windowPresenter();
    if (presenter.isMinimised(window_)) return 1;
    if (!presenter.isVisible(window_)) return 2;
    {
        std::lock_guard lock(presentLock());
        int clientWidth = 0, clientHeight = 0;
        if (!presenter.clientSize(window_, clientWidth, clientHeight)) return 0;
        if (clientWidth < 2 || clientHeight < 2) return 0;
        if (clientWidth / 16 != width_ / 16 - 1 || clientHeight != height_) {
            create(clientWidth, clientHeight);
            return 3;
        }
        ++flipCount_;
    }
    present(0);
    return 0;
}

int WndGraph::present(int onlyIfNew) {
    WindowPresenter& presenter = windowPresenter();
    if (presenter.isMinimised(window_) || !presenter.isVisible(window_)) {
        presentedCount_ = flipCount_;
        return 1;
    }
    if (flipCount_ <= presentedCount_ && onlyIfNew) return 1;
    std::lock_guard lock(presentLock());
    presentedCount_ = flipCount_;
    if (!pixels_) return 1;
    int clientWidth = 0, clientHeight = 0;
    if (!presenter.clientSize(window_, clientWidth, clientHeight)) return 1;
    const int w = std::min(width_, clientWidth);
    const int h = std::min(height_, clientHeight);
    if (w < 2 || h < 2) return 1;
    // The present clip of this frame: the dirty region (or everything) without the exclusions.
    RectangleSet region;
    if (hasFlipRegion_) {
        for (const RECT& box : flipBoxes_)
            region.add({box.left - 1, box.top - 1, box.right + 2, box.bottom + 2});
    } else {
        region.add({0, 0, w, h});
    }
    region.intersect({0, 0, w, h});
    for (const RECT& excluded : exclusions_) region.subtract(excluded);
    const PresentFrame frame{pixels_, width_, height_, pitch_};
    presenter.present(window_, frame, region.rectangles());
    return 1;
}

void WndGraph::setFlipRegion(const int* boxes, int count) {
    hasFlipRegion_ = true;
    flipBoxes_.clear();
    if (!boxes) count = 0;
    for (int i = 0; i + 3 < count; i += 4)
        flipBoxes_.push_back({boxes[i], boxes[i + 1], boxes[i] + boxes[i + 2], boxes[i + 1] + boxes[i + 3]});
    if (!showRepaintBoxes_ || !pixels_) return;
    int savedClip[4];
    clipRectangle(savedClip);
    setClip(0, 0, width_, height_);
    for (int i = 0; i + 3 < count; i += 4) {
        ++repaintBoxCounter;
        const int x = boxes[i], y = boxes[i + 1], w = boxes[i + 2], h = boxes[i + 3];
        box(x + 1, y + 1, w / 2, h / 2, repaintBoxCounter * 20, 0);
        alphaFill(x + 1, y + 1, w, h, repaintBoxCounter * 10, 50);
    }
    setClip(savedClip[0], savedClip[1], savedClip[2], savedClip[3]);
}

void WndGraph::setExclusions(std::span<const RECT> rectangles) {
    exclusions_.assign(rectangles.begin(), rectangles.end());
}
