#include "render/graphics/Graphics.h"

#include <algorithm>
#include <vector>
#include <climits>
#include <cstring>

#include "core/system/System.h"
#include "render/graphics/RepaintGrid.h"
#include "render/surfaces/Rgb565.h"
#include "render/surfaces/MemGraph.h"
#include "render/surfaces/WndGraph.h"

namespace {

constexpr int kMaximumFrameDelays = 256;
// Scripts give frame counts and indexes directly ("clipani", "addaniframe"): a frame table beyond
// this many entries would take gigabytes for no picture anyone draws, so such a request is refused.
constexpr int kMaximumFrames = 65536;

// A frame's position from script numbers, kept inside int (a frame that far out is never drawn).
int framePosition(int index, int size) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(index) * size, INT_MIN, INT_MAX));
}

}  // namespace

Graphics::Graphics(HWND window) {
    creationTime_ = static_cast<std::uint32_t>(System::currentTimeMillis());
    if (!window) {
        System::Print("Graphics::Graphics wnd=null");
    } else {
        surface_ = new WndGraph(window);
    }
    getParam(nullptr);
}

Graphics::Graphics(HDC dc, RECT rect) {
    creationTime_ = static_cast<std::uint32_t>(System::currentTimeMillis());
    auto* surface = new MemGraph();
    captureDeviceContext(dc, rect.left, rect.top, rect.right, rect.bottom, *surface);
    surface_ = surface;
    getParam(nullptr);
}

Graphics::Graphics(int, int width, int height) {
    creationTime_ = static_cast<std::uint32_t>(System::currentTimeMillis());
    auto* surface = new MemGraph();
    surface->create(width, height);
    surface_ = surface;
    getParam(nullptr);
}

Graphics::~Graphics() {
    if (fileName_) forgetCachedPicture(this);
    if (surface_) surface_->release();
}

void Graphics::makeAnimator(int w, int h, int perRow, int count) {
    if (!frames_.empty() || count < 1 || count > kMaximumFrames || perRow < 1) return;
    frames_.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        frames_[static_cast<std::size_t>(i)] = {framePosition(i % perRow, w), framePosition(i / perRow, h), w, h};
    frameWidth_ = w;
    frameHeight_ = h;
    framesPerRow_ = perRow;
    frameCount_ = count;
}

void Graphics::addframe(int index, int x, int y, int w, int h) {
    if (index < 0 || index >= kMaximumFrames) return;
    if (static_cast<std::size_t>(index) + 1 > frames_.size())
        frames_.resize(static_cast<std::size_t>(index) + (frames_.empty() ? 3 : 4));
    frames_[static_cast<std::size_t>(index)] = {x, y, w, h};
    frameWidth_ = std::max(frameWidth_, w);
    frameHeight_ = std::max(frameHeight_, h);
    frameCount_ = std::max(frameCount_, index + 1);
}

bool Graphics::isImages() { return fileName_ != nullptr; }

template <typename Draw>
bool Graphics::drawClipped(const int* drawn, Draw&& draw) {
    if (!repaintTracking_) {
        setClipToGraph();
        draw();
        return true;
    }
    const std::vector<int>* boxes = getRepaintBox(0);
    if (!boxes) return false;
    // An empty clip (the marker width 1, height 0) leaves nothing to draw in.
    if (clip_[2] == 1 && clip_[3] == 0) return true;
    const int limitLeft = clip_[0];
    const int limitTop = clip_[1];
    const int limitRight = clip_[0] + (clip_[2] < 1 ? width_ : clip_[2]);
    const int limitBottom = clip_[1] + (clip_[3] < 1 ? height_ : clip_[3]);
    for (std::size_t i = 0; i + 3 < boxes->size(); i += 4) {
        const int left = std::max((*boxes)[i], limitLeft);
        const int top = std::max((*boxes)[i + 1], limitTop);
        const int right = std::min((*boxes)[i] + (*boxes)[i + 2], limitRight);
        const int bottom = std::min((*boxes)[i + 1] + (*boxes)[i + 3], limitBottom);
        // A zero-sized piece would reach the surface as "no clip" and draw everywhere.
        if (right <= left || bottom <= top) continue;
        if (drawn && !(drawn[0] < right && drawn[1] < bottom && drawn[0] + drawn[2] > left &&
                       drawn[1] + drawn[3] > top))
            continue;
        surface_->setClip(left, top, right - left, bottom - top);
        draw();
    }
    return true;
}

int Graphics::drawWord(const char* text, int x, int y, int colour565, int transparency) {
    if (!surface_) return -1;
    x += originX_;
    y += originY_;
    int result = -1;
    const int drawn[4] = {x, y, charWidth_ > 0 ? charWidth_ : charHeight_ / 2, charHeight_};
    const bool drew = drawClipped(drawn, [&] { result = surface_->drawWord(text, x, y, colour565, transparency); });
    if (!repaintTracking_) return result;
    return drew ? 0 : -1;
}

void Graphics::drawString(const char* text, int x, int y, int charWidth, int lineHeight, int colour) {
    drawString(text, colour, 0, x, y, charWidth, lineHeight, 0, 0, false, 0, 0, 0);
}

void Graphics::drawString(const char* text, int colour, int transparency, int x, int y, int charWidth,
                          int lineHeight, int letterSpacing, int lineSpacing, bool password, int maxWidth,
                          int dx, int dy) {
    if (!surface_) return;
    setClipToGraph();
    surface_->drawString(text, -1, colour, transparency, x + originX_, y + originY_, charWidth, lineHeight,
                         letterSpacing, lineSpacing, password, maxWidth, dx, dy);
}

void Graphics::drawSubstring(const char*, int, int, int, int, int) {}

void Graphics::moveSelf(int, int) { setClipToGraph(); }

void Graphics::setColor(int colour) { colour_ = colour; }

void Graphics::setColor(int r, int g, int b) { colour_ = (r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16); }

void Graphics::setKeyColor(int, int colour) {
    if (surface_) surface_->setKeyColor(2, colour);
}

void Graphics::line(int x1, int y1, int x2, int y2, std::intptr_t colour, int style) {
    if (!surface_) return;
    x1 += originX_;
    y1 += originY_;
    // A texture band's x2 is a length and its y2 carries the texture column: neither is a point.
    if ((style >> 16) != 1) {
        x2 += originX_;
        y2 += originY_;
    }
    drawClipped(nullptr, [&] { surface_->line(x1, y1, x2, y2, colour, style); });
}

void Graphics::box(int x, int y, int w, int h, std::intptr_t colour, int style) {
    if (!surface_) return;
    x += originX_;
    y += originY_;
    const int drawn[4] = {x, y, w + 1, h + 1};
    drawClipped(drawn, [&] { surface_->box(x, y, w, h, colour, style); });
}

void Graphics::drawLine(int x1, int y1, int x2, int y2) { line(x1, y1, x2, y2, colour_, 0); }

void Graphics::drawRect(int x, int y, int w, int h) { box(x, y, w, h, colour_, 0); }

void Graphics::fillRect(int x, int y, int w, int h, int colour, int alpha) {
    if (!surface_) return;
    x += originX_;
    y += originY_;
    const int drawn[4] = {x, y, w < 0 ? width_ : w, h < 0 ? height_ : h};
    drawClipped(drawn, [&] { surface_->fillRect(x, y, w, h, colour, alpha); });
}

void Graphics::fillRect(int x, int y, int w, int h) { fillRect(x, y, w, h, colour_, 0); }

void Graphics::font(int width, int height, int weight, int italic, int underline, const char* face,
                    int outlineColour, int colour2, int smooth) {
    if (!surface_) return;
    charWidth_ = static_cast<std::int16_t>(width);
    charHeight_ = static_cast<std::int16_t>(height);
    surface_->font(width, height, weight, italic, underline, face, outlineColour, colour2, smooth);
}

void Graphics::setFontGray(int effect, int effectColour, int effectLevel, int dx, int dy, int spread,
                           int strength) {
    if (surface_) surface_->setFontGray(effect, effectColour, effectLevel, dx, dy, spread, strength);
}

int Graphics::setRgnWindow(HWND window, int a, int b, int c) {
    if (!surface_) return 0;
    surface_->setRgnWindow(window, a, b, c);
    return 1;
}

void Graphics::repaint(int x, int y, int w, int h, std::int32_t stamp) {
    if (!repaintTracking_ || width_ == 0 || height_ == 0) return;
    if (!repaintGrid_ || repaintGrid_->width() != width_ || repaintGrid_->height() != height_) {
        repaintGrid_ = std::make_unique<RepaintGrid>();
        repaintGrid_->setSize(width_, height_, stamp);
        currentBoxes_ = nullptr;
    }
    repaintGrid_->addBox(x, y, w, h, stamp);
}

char* Graphics::getParam(int* out) {
    if (!surface_) return nullptr;
    int width = 0, height = 0, bytesPerPixel = 0, frames = 0;
    void* pixels = surface_->getParam(&width, &height, &bytesPerPixel, &frames);
    width_ = width;
    height_ = height;
    if (frames_.empty()) frameCount_ = frames;
    if (out) {
        out[0] = frameCount_;
        out[1] = width_;
        out[2] = height_;
    }
    return static_cast<char*>(pixels);
}

void Graphics::create(int w, int h) {
    if (w < 1 || h < 1) return;
    width_ = w;
    height_ = h;
    getParam(nullptr);
}

int Graphics::getSize(int frame, int& w, int& h) {
    if (!frames_.empty() && frame >= 0 && frame < frameCount_ && static_cast<std::size_t>(frame) < frames_.size()) {
        w = frames_[static_cast<std::size_t>(frame)].w;
        h = frames_[static_cast<std::size_t>(frame)].h;
    } else {
        w = width_;
        h = height_;
    }
    return 0;
}

int Graphics::getGifAniDelay(int* delays) {
    if (!surface_ || surface_->getFramesCount() < 2) return -1;
    auto* surface = dynamic_cast<MemGraph*>(surface_);
    if (!surface) return -1;
    // The surface writes one delay per frame, however many frames an animation has.
    std::vector<int> values(static_cast<std::size_t>(std::max(surface_->getFramesCount(), kMaximumFrameDelays)), 0);
    surface->getDelay(values.data());
    const int count = std::min(surface_->getFramesCount(), kMaximumFrameDelays);
    long long sum = 0;
    for (int i = 0; i < count; ++i) sum += values[i];
    if (delays) std::memcpy(delays, values.data(), static_cast<std::size_t>(count) * sizeof(int));
    return static_cast<int>(sum / count);
}

void Graphics::translate(int dx, int dy) {
    originX_ += dx;
    originY_ += dy;
}

void Graphics::reset() {
    originX_ = originY_ = 0;
    std::fill(std::begin(clip_), std::end(clip_), 0);
}

namespace {

bool setIfChanged(int (&clip)[4], int x, int y, int w, int h) {
    if (clip[0] == x && clip[1] == y && clip[2] == w && clip[3] == h) return false;
    clip[0] = x;
    clip[1] = y;
    clip[2] = w;
    clip[3] = h;
    return true;
}

}  // namespace

void Graphics::clip(int x, int y, int w, int h) {
    if (setIfChanged(clip_, x + originX_, y + originY_, w, h)) clipPending_ = true;
}

void Graphics::addClip(int x, int y, int w, int h) {
    x += originX_;
    y += originY_;
    const int left = std::max(x, clip_[0]);
    const int top = std::max(y, clip_[1]);
    int right = x + w;
    int bottom = y + h;
    if (clip_[2] > 0) right = std::min(right, clip_[0] + clip_[2]);
    if (clip_[3] > 0) bottom = std::min(bottom, clip_[1] + clip_[3]);
    int newWidth = right - left;
    int newHeight = bottom - top;
    if (newWidth < 1 || newHeight < 1) {
        newWidth = 1;
        newHeight = 0;
    }
    if (setIfChanged(clip_, left, top, newWidth, newHeight)) clipPending_ = true;
}

void Graphics::restorClip(int x, int y, int w, int h) {
    if (setIfChanged(clip_, x, y, w, h)) clipPending_ = true;
}

void Graphics::getClip(int out[4]) const { std::copy(std::begin(clip_), std::end(clip_), out); }

void Graphics::restroyClip(const int in[4]) {
    if (setIfChanged(clip_, in[0], in[1], in[2], in[3])) clipPending_ = true;
}

void Graphics::setClipToGraph() {
    if (!clipPending_ || !surface_) return;
    surface_->setClip(clip_[0], clip_[1], clip_[2], clip_[3]);
    clipPending_ = false;
}

void Graphics::drawGraphics(Graphics* source, int x, int y, int frame, int sx, int sy, int sw, int sh, int alpha,
                            std::int32_t, BITADJUST* adjust) {
    if (!surface_ || !source || !source->surface_) return;
    // Positions and frames come from scripts: sums saturate instead of wrapping.
    auto saturate = [](long long value) {
        return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    };
    if (!source->frames_.empty() && frame >= 0) {
        if (frame >= source->frameCount_ || static_cast<std::size_t>(frame) >= source->frames_.size()) return;
        const Frame& cut = source->frames_[static_cast<std::size_t>(frame)];
        sx = saturate(static_cast<long long>(sx) + cut.x);
        sy = saturate(static_cast<long long>(sy) + cut.y);
        if (sw < 0) sw = cut.w;
        if (sh < 0) sh = cut.h;
        frame = 0;
    } else if (frame >= source->surface_->getFramesCount()) {
        return;
    }
    if (sw < 0) sw = source->width_;
    if (sh < 0) sh = source->height_;
    int rect[4] = {sx, sy, saturate(static_cast<long long>(sx) + sw), saturate(static_cast<long long>(sy) + sh)};
    x += originX_;
    y += originY_;
    drawClipped(nullptr, [&] {
        int copy[4] = {rect[0], rect[1], rect[2], rect[3]};
        source->surface_->drawTo(frame, x, y, surface_, copy, 0, alpha, adjust);
    });
}

void Graphics::texturedLine(int x1, int y1, int x2, int y2, Graphics& texture, int kind, int transparency) {
    auto* target = dynamic_cast<MemGraph*>(surface_);
    auto* pattern = dynamic_cast<MemGraph*>(texture.surface_);
    if (!target || !pattern) return;
    x1 += originX_;
    y1 += originY_;
    if (kind == 2) {
        x2 += originX_;
        y2 += originY_;
    }
    drawClipped(nullptr, [&] { target->texturedLine(x1, y1, x2, y2, *pattern, kind, transparency); });
}

const std::vector<int>* Graphics::getRepaintBox(std::int32_t) {
    if (!repaintTracking_ || !repaintGrid_) return nullptr;
    currentBoxes_ = repaintGrid_->getBoxes(flipCount_);
    return currentBoxes_;
}

int Graphics::flipToScreen(std::int32_t) {
    if (!surface_) return -1;
    if (!repaintTracking_) {
        const int result = surface_->flipToScreen();
        getParam(nullptr);
        return result;
    }
    const std::vector<int>* boxes = getRepaintBox(0);
    if (boxes) {
        if (auto* window = dynamic_cast<WndGraph*>(surface_))
            window->setFlipRegion(boxes->data(), static_cast<int>(boxes->size()));
    }
    const int result = surface_->flipToScreen();
    getParam(nullptr);
    currentBoxes_ = nullptr;
    ++flipCount_;
    return result;
}

void Graphics::blueBorder(char channel) {
    if (surface_) surface_->blueBorder(channel);
}

int Graphics::getPix_565(int x, int y, int* out) {
    auto* surface = dynamic_cast<MemGraph*>(surface_);
    if (!surface) return -1;
    const int value = surface->getPixel(0, x, y, nullptr, nullptr, nullptr, 0, nullptr);
    if (out) *out = value;
    return value;
}

int Graphics::getPix_32(int x, int y, int* out) {
    auto* surface = dynamic_cast<MemGraph*>(surface_);
    if (!surface) return -1;
    const int value = surface->getPixel(0, x, y, nullptr, nullptr, nullptr, 0, nullptr);
    const int colour = value < 0 ? -1 : static_cast<int>(rgb565::toRgb32(static_cast<std::uint16_t>(value)));
    if (out) *out = colour;
    return colour;
}

int Graphics::SaveJPEG(const char* path) { return surface_ ? surface_->SaveJPEG(path) : 0; }

std::int32_t Graphics::addRef() { return references_.fetch_add(1) + 1; }

void Graphics::release() {
    if (references_.fetch_sub(1) - 1 == 0 && !isImages()) delete this;
}

int Graphics::getTransform(int a, int b, int scaleX, int scaleY, int angle) {
    return getTransform(a, b, scaleX, scaleY, angle, false, false);
}

int Graphics::getTransform(int, int, int scaleX, int scaleY, int angle, bool flipX, bool flipY) {
    if (scaleX == 100 && scaleY == 100 && angle == 0 && !flipX && !flipY) return 0;
    scaleX = std::max(scaleX, 1);
    scaleY = std::max(scaleY, 1);
    angle = angle < 0 ? 0 : angle % 360;
    if (flipX && flipY) angle = 363;
    else if (flipX) angle = 361;
    else if (flipY) angle = 362;
    const std::uint32_t word = 0x80000000u | ((static_cast<std::uint32_t>(angle) & 0x7FFFu) << 16) |
                               (static_cast<std::uint32_t>(scaleX) << 8) | static_cast<std::uint32_t>(scaleY);
    return static_cast<int>(word);
}
