#include "render/surfaces/MemGraph.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "render/surfaces/Rgb565.h"
#include "render/surfaces/RunTable.h"

namespace {

// Cuts a rectangle to the surface's own bounds (not its clip): a part left of or above the surface
// is dropped. False when nothing of it is on the surface. Worked in 64 bits so no edge overflows.
bool clipToSurface(int& x, int& y, int& w, int& h, int surfaceWidth, int surfaceHeight) {
    long long left = x, top = y, width = w, height = h;
    if (left < 0) {
        width += left;
        left = 0;
    }
    if (top < 0) {
        height += top;
        top = 0;
    }
    width = std::min<long long>(width, surfaceWidth - left);
    height = std::min<long long>(height, surfaceHeight - top);
    if (width < 1 || height < 1) return false;
    x = static_cast<int>(left);
    y = static_cast<int>(top);
    w = static_cast<int>(width);
    h = static_cast<int>(height);
    return true;
}

// Every surface alive, so that a value given as a texture is used only when it is one.
struct LiveSurfaces {
    std::mutex mutex;
    std::unordered_set<const IGraph*> surfaces;
};

LiveSurfaces& liveSurfaces() {
    static LiveSurfaces* live = new LiveSurfaces();  // surfaces may be freed while the process ends
    return *live;
}

}  // namespace

MemGraph* MemGraph::liveSurface(std::intptr_t value) {
    auto* candidate = reinterpret_cast<IGraph*>(value);
    LiveSurfaces& live = liveSurfaces();
    std::lock_guard lock(live.mutex);
    // Only surfaces enter the set, so a value found there is one.
    return live.surfaces.count(candidate) ? static_cast<MemGraph*>(candidate) : nullptr;
}

MemGraph::MemGraph() {
    reset();
    LiveSurfaces& live = liveSurfaces();
    std::lock_guard lock(live.mutex);
    live.surfaces.insert(static_cast<const IGraph*>(this));
}

MemGraph::~MemGraph() {
    {
        LiveSurfaces& live = liveSurfaces();
        std::lock_guard lock(live.mutex);
        live.surfaces.erase(static_cast<const IGraph*>(this));
    }
    releaseGlyphFont();
    freePixels();
}

MemGraph* createMemGraph(int width, int height) {
    auto* surface = new MemGraph();
    if (!surface->create(width, height)) {
        surface->release();
        return nullptr;
    }
    return surface;
}

void MemGraph::release() { delete this; }

void* MemGraph::getParam(int* width, int* height, int* bytesPerPixel, int* frames) {
    if (width) *width = width_;
    if (height) *height = height_;
    if (bytesPerPixel) *bytesPerPixel = bytesPerPixel_;
    if (frames) *frames = getFramesCount();
    return pixels_;
}

void MemGraph::setClip(int x, int y, int w, int h) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    w = std::max(0, std::min(w, width_ - x));
    h = std::max(0, std::min(h, height_ - y));
    clipX_ = x;
    clipY_ = y;
    clipW_ = w;
    clipH_ = h;
}

void MemGraph::clipRectangle(int out[4]) const {
    out[0] = clipX_;
    out[1] = clipY_;
    out[2] = clipW_;
    out[3] = clipH_;
}

void MemGraph::setOffset(int x, int y) {
    offsetX_ = std::max(x, 0);
    offsetY_ = std::max(y, 0);
}

int MemGraph::getFramesCount() { return 1; }

void MemGraph::setKeyColor(int mode, int colour) {
    if (colour < 0) {
        setKeyColor565(-1);
        return;
    }
    switch (mode) {
    case 1:
        if (pixels_) setKeyColor565(pixels_[0]);
        break;
    case 2:
        setKeyColor565(rgb565::fromColorRef(static_cast<COLORREF>(colour)));
        break;
    case 3:
        setKeyColor565(colour);
        break;
    default:
        break;
    }
}

void MemGraph::setKeyColor565(int value) { keyColor_ = value; }

namespace {

std::atomic<std::size_t> totalBytes{0};

}  // namespace

std::size_t MemGraph::surfacesTotalBytes() { return totalBytes.load(); }

int MemGraph::create(int w, int h) {
    if (w < 1 || h < 1) return 0;
    freePixels();
    const std::size_t bytes = static_cast<std::size_t>(w) * 2u * static_cast<std::size_t>(h);
    if (bytes > SURFACE_BYTES_LIMIT) return 0;
    if (totalBytes.fetch_add(bytes) + bytes > SURFACES_TOTAL_LIMIT) {
        totalBytes.fetch_sub(bytes);
        return 0;
    }
    pixels_ = static_cast<std::uint16_t*>(std::calloc(bytes, 1));
    if (!pixels_) {
        totalBytes.fetch_sub(bytes);
        return 0;
    }
    countedBytes_ = bytes;
    width_ = w;
    height_ = h;
    pitch_ = w * 2;
    bufferSize_ = static_cast<int>(bytes);
    onCreated();
    return 1;
}

void MemGraph::adoptPixels(std::uint16_t* pixels, int width, int height) {
    freePixels();
    // The same bound as create: the buffer's byte size must fit the int that reports it.
    if (!pixels || width < 1 || height < 1 ||
        static_cast<std::size_t>(width) * 2u * static_cast<std::size_t>(height) > 0x7FFFFFFFu) {
        std::free(pixels);
        return;
    }
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    pitch_ = width * 2;
    bufferSize_ = pitch_ * height;
}

IGraph* MemGraph::getFrame(int) { return this; }

int MemGraph::flipToScreen() { return 0; }

void MemGraph::reserved21(int, int, int, int, int, int, int, int, int, int, int, int) {}

MemGraph* MemGraph::getSubGraph(int w, int h, int x, int y) {
    // Every edge is clipped: a rectangle starting left of or above the surface keeps only its inside.
    if (!pixels_) return nullptr;
    if (!clipToSurface(x, y, w, h, width_, height_)) return nullptr;
    auto* sub = new MemGraph();
    if (!sub->create(w, h)) {
        sub->release();
        return nullptr;
    }
    sub->drawEnabled_ = 0;
    sub->keyColor_ = keyColor_;
    if (packed_ == 1) {
        // Cut from a plain copy of the packed pixels.
        std::uint16_t* plain = static_cast<std::uint16_t*>(std::malloc(static_cast<std::size_t>(width_) * 2u * static_cast<std::size_t>(height_)));
        if (!plain || !unpackTo(plain, nullptr)) {
            std::free(plain);
            sub->release();
            return nullptr;
        }
        sub->copyPixels(plain, x, y, width_, h);
        std::free(plain);
    } else {
        sub->copyPixels(pixels_, x, y, width_, h);
    }
    return sub;
}

int MemGraph::reserved28(int, int, int) { return 0; }

int MemGraph::copyPixels(const std::uint16_t* source, int x, int y, int rowLength, int rows) {
    if (!pixels_ || !source) return 0;
    rows = std::min(rows, height_);
    for (int row = 0; row < rows; ++row) {
        const std::uint16_t* from = source + static_cast<std::ptrdiff_t>(y + row) * rowLength + x;
        std::memcpy(pixels_ + static_cast<std::ptrdiff_t>(row) * width_, from,
                    static_cast<std::size_t>(width_) * 2u);
    }
    return 0;
}

bool MemGraph::samplePixel(int x, int y, std::uint16_t& value, int& transparency) const {
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return false;
    if (packed_ == 1) {
        if (!runs_) return false;
        const std::uint32_t first = runs_->rowFirst[static_cast<std::size_t>(y)];
        const std::uint32_t count = runs_->rowCount[static_cast<std::size_t>(y)];
        for (std::uint32_t i = first; i < first + count; ++i) {
            const SurfaceRun& run = runs_->runs[i];
            if (x < run.start || x >= run.end) continue;
            const auto* base = reinterpret_cast<const std::uint8_t*>(pixels_) + run.offset;
            std::uint16_t pixel;
            std::memcpy(&pixel, base + 2 * (x - run.start), 2);
            value = pixel;
            transparency = run.hasAlpha ? base[2 * run.length() + (x - run.start)] : 0;
            return true;
        }
        return false;
    }
    const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    value = pixels_[index];
    transparency = alphaMap_ ? alphaMap_[index] : 0;
    return true;
}

int MemGraph::getPixel(int, int x, int y, int* red5, int* green5, int* blue5, int, int* alpha) {
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
    applyPendingBorder();
    std::uint16_t value = 0;
    int transparency = 0;
    if (!samplePixel(x, y, value, transparency)) {
        if (alpha) *alpha = -1;
        return -1;
    }
    if (alpha) *alpha = transparency;
    if (keyColor_ >= 0 && value == keyColor_) {
        if (alpha) *alpha = 0;
        return -1;
    }
    if (red5) *red5 = static_cast<int>(rgb565::red5(value));
    if (green5) *green5 = static_cast<int>(rgb565::green5(value));
    if (blue5) *blue5 = static_cast<int>(rgb565::blue5(value));
    return value;
}

void MemGraph::onCreated() {}
void MemGraph::onReset() {}
void MemGraph::reserved34() {}

void MemGraph::reset() {
    packed_ = 0;
    frameKind_ = 0;
    code_ = 0;
    width_ = height_ = pitch_ = bufferSize_ = 0;
    bytesPerPixel_ = 2;
    pixels_ = nullptr;
    alphaMap_ = nullptr;
    keyColor_ = -1;
    bordered_ = 0;
    releaseGlyphFont();
    name_ = nullptr;
    offsetX_ = offsetY_ = 0;
    onReset();
    clipX_ = clipY_ = clipW_ = clipH_ = 0;
    frameData1_ = nullptr;
    pendingBorder_ = -1;
    frameData2_ = nullptr;
    runs_ = nullptr;
    delay_ = 0;
}

void MemGraph::reserved36(int, int, int, int) {}

int MemGraph::getNearColor(int x, int y) {
    if (!pixels_ || x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
    const int end = std::min(x + 3, width_ - 1);
    for (int column = std::max(x - 3, 0); column < end; ++column) {
        std::uint16_t value = 0;
        int transparency = 0;
        if (!samplePixel(column, y, value, transparency)) continue;
        if (keyColor_ < 0 || value != keyColor_) return value;
    }
    return -1;
}

void MemGraph::unlock() {}
int MemGraph::lock() { return 1; }

void MemGraph::setName(const char* name) {
    if (!name) return;
    const std::size_t length = std::strlen(name);
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) return;
    std::memcpy(copy, name, length + 1);
    std::free(name_);
    name_ = copy;
}

int MemGraph::getPixels32(std::uint32_t* out, int x, int y) {
    if (!drawEnabled_ || !pixels_ || !out || packed_ == 1) return 0;
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
    lock();
    // Consecutive pixels from (x, y): with x = 0 the rest of the picture row by row.
    const std::uint16_t* from = pixels_ + static_cast<std::ptrdiff_t>(y) * width_ + x;
    const std::size_t count = static_cast<std::size_t>(height_ - y) * static_cast<std::size_t>(width_ - x);
    for (std::size_t i = 0; i < count; ++i) out[i] = rgb565::toBgr32(from[i]);
    unlock();
    return 1;
}

int MemGraph::getLowBytes(std::uint8_t* out) {
    if (!drawEnabled_ || !pixels_ || !out || packed_ == 1) return 0;
    lock();
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(pixels_[i] & 0xFF);
    unlock();
    return 1;
}

int MemGraph::getSize() { return (width_ << 16) | height_; }

int MemGraph::getBufferSize() { return bufferSize_; }

void MemGraph::onPixelsSet() {}

void MemGraph::freeRuns() {
    delete runs_;
    runs_ = nullptr;
}

void MemGraph::freePixels() {
    std::free(pixels_);
    pixels_ = nullptr;
    totalBytes.fetch_sub(countedBytes_);
    countedBytes_ = 0;
    std::free(alphaMap_);
    alphaMap_ = nullptr;
    freeRuns();
    packed_ = 0;
    std::free(frameData1_);
    frameData1_ = nullptr;
    std::free(frameData2_);
    frameData2_ = nullptr;
    std::free(name_);
    name_ = nullptr;
    width_ = height_ = pitch_ = bufferSize_ = 0;
    clipX_ = clipY_ = clipW_ = clipH_ = 0;
    delay_ = 0;
    bordered_ = 0;
    pendingBorder_ = -1;
}

int MemGraph::findDifferent(int x, int y, int w, int h, int colour, int* out) {
    if (!pixels_ || packed_ == 1) return -1;
    if (!clipToSurface(x, y, w, h, width_, height_)) return -1;
    const std::uint16_t wanted = rgb565::fromColorRef(static_cast<COLORREF>(colour));
    for (int row = y; row < y + h; ++row) {
        const std::uint16_t* line = pixels_ + static_cast<std::ptrdiff_t>(row) * width_;
        for (int column = x; column < x + w; ++column) {
            if (line[column] == wanted) continue;
            if (out) {
                out[0] = column;
                out[1] = row;
            }
            return (row << 16) | column;
        }
    }
    return -1;
}

int MemGraph::isWindow(int, int, int, int, int) { return 0; }

int MemGraph::getDelay(int*) { return delay_; }

bool MemGraph::ensureAlphaMap() {
    if (alphaMap_) return true;
    if (!pixels_) return false;
    alphaMap_ = static_cast<std::uint8_t*>(std::calloc(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 1));
    return alphaMap_ != nullptr;
}

bool MemGraph::unpackTo(std::uint16_t* pixels, std::uint8_t* map) const {
    if (!pixels_) return false;
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    for (std::size_t i = 0; i < count; ++i) pixels[i] = static_cast<std::uint16_t>(effectiveKey());
    if (map) std::memset(map, 0, count);
    for (int row = 0; row < height_; ++row) {
        for (int column = 0; column < width_; ++column) {
            std::uint16_t value = 0;
            int transparency = 0;
            if (!samplePixel(column, row, value, transparency)) continue;
            const std::size_t index = static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(column);
            pixels[index] = value;
            if (map) map[index] = static_cast<std::uint8_t>(transparency);
        }
    }
    return true;
}

COLORREF rgb565::parseColorText(const char* text) {
    if (!text) return 0;
    if (*text == '#') ++text;
    int values[3] = {0, 0, 0};
    bool ended = false;
    for (int pair = 0; pair < 3; ++pair) {
        for (int digit = 0; digit < 2; ++digit) {
            int nibble = 0;
            if (!ended) {
                const char c = *text;
                if (c == '\0') {
                    ended = true;
                } else {
                    ++text;
                    if (c >= '0' && c <= '9') nibble = c - '0';
                    else if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
                    else if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
                    else nibble = 10;
                }
            }
            values[pair] = values[pair] * 16 + nibble;
        }
    }
    return RGB(static_cast<BYTE>(values[0]), static_cast<BYTE>(values[1]), static_cast<BYTE>(values[2]));
}
