#include "render/pictures/AniGraph.h"

#include <cstdlib>
#include <cstring>

#include "render/surfaces/WndGraph.h"

AniGraph::AniGraph() = default;

AniGraph::~AniGraph() { freeFrames(); }

MemGraph* AniGraph::frameAt(int index) const {
    if (!frames_ || index < 0 || index >= frameCount_) return nullptr;
    return frames_[index];
}

void AniGraph::freeFrames() {
    if (frames_) {
        for (int i = 0; i < frameCount_; ++i) {
            if (frames_[i]) frames_[i]->release();
        }
        std::free(frames_);
    }
    frames_ = nullptr;
    frameCount_ = 0;
}

void AniGraph::freePixels() {
    freeFrames();
    MemGraph::freePixels();
}

void AniGraph::blueBorder(char channel) {
    if (!frames_) {
        MemGraph::blueBorder(channel);
        return;
    }
    // Once per surface: every frame applies it before its pixels are next read.
    if (bordered_) return;
    bordered_ = 1;
    for (int i = 0; i < frameCount_; ++i) {
        if (frames_[i]) frames_[i]->setPendingBorder(channel);
    }
}

int AniGraph::getFramesCount() { return frames_ ? frameCount_ : 1; }

void AniGraph::setKeyColor(int mode, int colour) {
    if (!frames_) {
        MemGraph::setKeyColor(mode, colour);
        return;
    }
    for (int i = 0; i < frameCount_; ++i) {
        if (frames_[i]) frames_[i]->setKeyColor(mode, colour);
    }
}

void AniGraph::setKeyColor565(int value) {
    MemGraph::setKeyColor565(value);
    for (int i = 0; frames_ && i < frameCount_; ++i) {
        if (frames_[i]) frames_[i]->setKeyColor565(value);
    }
}

IGraph* AniGraph::getFrame(int index) { return frameAt(index); }

int AniGraph::setRgnWindow(HWND window, int frame, int a, int b) {
    MemGraph* f = frameAt(frame);
    return f ? f->setRgnWindow(window, 0, a, b) : 0;
}

int AniGraph::reserved28(int frame, int a, int b) {
    if (frames_) {
        MemGraph* f = frameAt(frame);
        return f ? f->reserved28(0, a, b) : -1;
    }
    if (frame < 0) return -1;
    return bytesPerPixel_ == 2 ? 0 : -1;
}

int AniGraph::getPixel(int frame, int x, int y, int* red5, int* green5, int* blue5, int ignored, int* alpha) {
    if (frames_) {
        MemGraph* f = frameAt(frame);
        return f ? f->getPixel(0, x, y, red5, green5, blue5, ignored, alpha) : -1;
    }
    return MemGraph::getPixel(0, x, y, red5, green5, blue5, ignored, alpha);
}

void AniGraph::reserved36(int a, int b, int c, int d) {
    if (!frames_) {
        MemGraph::reserved36(a, b, c, d);
        return;
    }
    for (int i = 0; i < frameCount_; ++i) {
        if (frames_[i]) frames_[i]->reserved36(a, b, c, d);
    }
}

MemGraph* AniGraph::scaledCopy(int percent) {
    if (!frames_) return MemGraph::scaledCopy(percent);
    const long long w = static_cast<long long>(width_) * percent / 100;
    const long long h = static_cast<long long>(height_) * percent / 100;
    if (percent < 1 || w < 1 || h < 1) return nullptr;
    auto* copy = new AniGraph();
    if (!copy->initFrames(static_cast<int>(w), static_cast<int>(h), frameCount_)) {
        copy->release();
        return nullptr;
    }
    for (int i = 0; i < frameCount_; ++i) {
        if (frames_[i]) copy->frames_[i] = frames_[i]->scaledCopy(percent);
    }
    copy->MemGraph::setKeyColor565(keyColor_);
    return copy;
}

int AniGraph::blit(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                   BITADJUST* adjust) {
    if (frames_) {
        MemGraph* f = frameAt(frame);
        return f ? f->blit(0, x, y, destination, sourceRect, mode, alpha, adjust) : 0;
    }
    return bytesPerPixel_ == 2 ? MemGraph::blit(0, x, y, destination, sourceRect, mode, alpha, adjust) : 0;
}

int AniGraph::drawAdjusted(int frame, int x, int y, IGraph* destination, int* sourceRect, int mode, int alpha,
                           BITADJUST* adjust) {
    if (frames_) {
        MemGraph* f = frameAt(frame);
        return f ? f->drawAdjusted(0, x, y, destination, sourceRect, mode, alpha, adjust) : 0;
    }
    return bytesPerPixel_ == 2 ? MemGraph::drawAdjusted(0, x, y, destination, sourceRect, mode, alpha, adjust) : 0;
}

int AniGraph::getBufferSize() {
    if (!frames_) return MemGraph::getBufferSize();
    long long sum = 0;
    for (int i = 0; i < frameCount_; ++i) {
        if (frames_[i]) sum += frames_[i]->getBufferSize();
    }
    return static_cast<int>(std::min<long long>(sum, 0x7FFFFFFF));
}

void AniGraph::onPixelsSet() {}

int AniGraph::getDelay(int* delays) {
    if (!frames_) return delay_;
    for (int i = 0; delays && i < frameCount_; ++i) delays[i] = frames_[i] ? frames_[i]->getDelay(nullptr) : 0;
    return frameCount_;
}

int AniGraph::reserved63(int) { return 0; }

int AniGraph::setFrame(int index, IGraph* frame) {
    if (!frames_ || index < 0 || index >= frameCount_) return 0;
    MemGraph* replacement = dynamic_cast<MemGraph*>(frame);
    // The list owns its frames: the one replaced goes, unless it is put back in its own place.
    if (frames_[index] && frames_[index] != replacement) frames_[index]->release();
    frames_[index] = replacement;
    return 1;
}

MemGraph* AniGraph::newFrame(int index) {
    if (!frames_ || index < 0 || index >= frameCount_) return nullptr;
    if (frames_[index]) frames_[index]->release();
    frames_[index] = createMemGraph(width_, height_);
    if (frames_[index]) frames_[index]->setKeyColor565(keyColor_);
    return frames_[index];
}

int AniGraph::applyMaskFrames() {
    if (!frames_) return -1;
    const int half = frameCount_ / 2;
    for (int i = 0; i < half; ++i) {
        MemGraph* mask = frames_[half + i];
        if (frames_[i] && mask) frames_[i]->setMaskFrom(mask);
        if (mask) mask->release();
        frames_[half + i] = nullptr;
    }
    for (int i = 2 * half; i < frameCount_; ++i) {
        if (frames_[i]) frames_[i]->release();
        frames_[i] = nullptr;
    }
    frameCount_ = half;
    return 0;
}

int AniGraph::getPixelValue(int frame, int x, int y) {
    return getPixel(frame, x, y, nullptr, nullptr, nullptr, 0, nullptr);
}

int AniGraph::splitFrames(int frameWidth, int frameHeight, int columns, int rows, int count) {
    if (frameWidth < 1 || frameHeight < 1 || !pixels_) return 0;
    freeFrames();
    const int maxColumns = width_ / frameWidth, maxRows = height_ / frameHeight;
    if (columns < 0 || columns > maxColumns) columns = maxColumns;
    if (rows < 1 || rows > maxRows) rows = maxRows;
    const long long cells = static_cast<long long>(columns) * rows;
    if (count < 0 || count > cells) count = static_cast<int>(cells);
    // No cell, or a count of 0: nothing to show frames of.
    if (count < 1) return 0;
    if (count < 2) return 1;
    auto** slots = static_cast<MemGraph**>(std::calloc(static_cast<std::size_t>(count), sizeof(MemGraph*)));
    if (!slots) return 0;
    int made = 0;
    for (int row = 0; row < rows && made < count; ++row) {
        for (int column = 0; column < columns && made < count; ++column) {
            slots[made++] = getSubGraph(frameWidth, frameHeight, column * frameWidth, row * frameHeight);
        }
    }
    const int key = keyColor_;
    MemGraph::freePixels();
    frames_ = slots;
    frameCount_ = count;
    width_ = frameWidth;
    height_ = frameHeight;
    keyColor_ = key;
    return count;
}

int AniGraph::captureDC(HDC dc, int left, int top, int right, int bottom) {
    freePixels();
    if (!dc || right <= left || bottom <= top) return 0;
    // The device contexts this runtime hands out are its window surfaces: the rectangle is copied from
    // the window's pixels (black where it reaches past them).
    return captureDeviceContext(dc, left, top, right, bottom, *this);
}

bool AniGraph::initFrames(int width, int height, int count) {
    freePixels();
    if (width < 1 || height < 1 || count < 1) return false;
    frames_ = static_cast<MemGraph**>(std::calloc(static_cast<std::size_t>(count), sizeof(MemGraph*)));
    if (!frames_) return false;
    frameCount_ = count;
    width_ = width;
    height_ = height;
    return true;
}

bool AniGraph::setFramePixels(int index, int width, int height, int key, std::uint16_t* pixels) {
    if (!frames_ || index < 0 || index >= frameCount_) {
        std::free(pixels);
        return false;
    }
    auto* frame = new MemGraph();
    frame->adoptPixels(pixels, width, height);
    frame->setKeyColor565(key);
    frame->onPixelsSet();
    if (frames_[index]) frames_[index]->release();
    frames_[index] = frame;
    return true;
}

void AniGraph::takePixels(std::uint16_t* pixels, int width, int height) {
    // adoptPixels would release the frames and the source name first; keep the name.
    char* keptName = name_;
    name_ = nullptr;
    adoptPixels(pixels, width, height);
    name_ = keptName;
}
