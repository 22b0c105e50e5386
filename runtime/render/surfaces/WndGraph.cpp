#include "render/surfaces/WndGraph.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <set>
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

// The window surfaces alive now: a device context names one of them, and a handle that names none
// (stale or made up) must not be read through.
struct LiveSurfaces {
    std::mutex mutex;
    std::set<const WndGraph*> surfaces;
};
LiveSurfaces& liveSurfaces() {
    static auto* live = new LiveSurfaces();
    return *live;
}

}  // namespace

namespace {
std::atomic<bool> repaintBoxesEverywhere{false};
}  // namespace

void WndGraph::setShowRepaintBoxesEverywhere(bool show) { repaintBoxesEverywhere.store(show); }

WndGraph::WndGraph(HWND window) : window_(window) {
    int width = 0, height = 0;
    if (!windowPresenter().clientSize(window, width, height)) width = height = 0;
    create(std::max(width, 16), std::max(height, 1));
    std::lock_guard lock(liveSurfaces().mutex);
    liveSurfaces().surfaces.insert(this);
}

WndGraph::~WndGraph() {
    std::lock_guard lock(liveSurfaces().mutex);
    liveSurfaces().surfaces.erase(this);
}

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
    return reinterpret_cast<HDC>(this);
}

int captureDeviceContext(HDC dc, int left, int top, int right, int bottom, MemGraph& target) {
    const long long width = static_cast<long long>(right) - left;
    const long long height = static_cast<long long>(bottom) - top;
    if (width < 1 || height < 1 || width > INT_MAX || height > INT_MAX) return 0;
    std::lock_guard live(liveSurfaces().mutex);
    const auto found = liveSurfaces().surfaces.find(reinterpret_cast<const WndGraph*>(dc));
    if (found == liveSurfaces().surfaces.end()) return 0;
    // Not while a flip re-creates the window surface at a new size.
    std::lock_guard present(presentLock());
    const WndGraph& source = **found;
    if (!target.create(static_cast<int>(width), static_cast<int>(height))) return 0;
    std::uint16_t* out = target.pixels();
    const int outStride = target.pitch() / 2;
    const std::uint16_t* in = source.pixels();
    const int inStride = source.pitch() / 2;
    for (long long y = 0; y < height; ++y) {
        std::uint16_t* row = out + y * outStride;
        std::fill(row, row + width, std::uint16_t{0});
        const long long sourceY = top + y;
        if (!in || sourceY < 0 || sourceY >= source.height()) continue;
        const long long first = std::max<long long>(left, 0);
        const long long last = std::min<long long>(static_cast<long long>(left) + width, source.width());
        if (first < last)
            std::copy(in + sourceY * inStride + first, in + sourceY * inStride + last, row + (first - left));
    }
    return 1;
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
    if ((!showRepaintBoxes_ && !repaintBoxesEverywhere.load()) || !pixels_) return;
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
