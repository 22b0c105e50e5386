// Lines, outlines, fills, the radial effect, the chroma-key conversion and window shaping.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/surfaces/MemGraph.h"
#include "render/surfaces/BlitRows.h"
#include "render/surfaces/Rgb565.h"
#include "render/surfaces/WindowPresenter.h"

namespace {

constexpr int kMaximumShapeRectangles = 5000;
constexpr int kEffectRadialFade = 88;  // 'X'

}  // namespace

void MemGraph::line(int x1, int y1, int x2, int y2, std::intptr_t colour, int style) {
    if (!drawEnabled_ || !pixels_ || packed_ == 1 || colour < 0 || clipH_ < 1) return;
    if (x1 == x2 && y1 == y2) return;
    const int kind = style >> 16;
    if (kind == 1 || kind == 2) {
        // The colour carries the texture: the address of a surface's IGraph.
        if (MemGraph* texture = liveSurface(colour)) {
            texturedLine(x1, y1, x2, y2, *texture, kind, style & 0xFFFF);
        }
        return;
    }
    if (kind != 0 || static_cast<int>(colour) < 0) return;
    const int minX = clipW_ > 0 ? clipX_ : 0;
    const int maxX = clipW_ > 0 ? std::min(clipX_ + clipW_, width_ - 1) : width_ - 1;
    const int minY = clipY_;
    const int maxY = std::min(clipY_ + clipH_, height_ - 1);
    const std::uint16_t value = rgb565::fromColorRef(static_cast<COLORREF>(colour));
    auto at = [&](int x, int y) -> std::uint16_t& {
        return pixels_[static_cast<std::ptrdiff_t>(y) * width_ + x];
    };
    if (y1 == y2) {
        if (y1 < minY || y1 > maxY) return;
        const int from = std::clamp(std::min(x1, x2), minX, maxX);
        const int to = std::clamp(std::max(x1, x2), minX, maxX);
        if (from >= to) return;
        // One past the larger end is drawn too, but never past the end of the row.
        const int last = std::min(to + 1, width_ - 1);
        for (int x = from; x <= last; ++x) at(x, y1) = value;
        return;
    }
    if (x1 == x2) {
        if (x1 < minX || x1 > maxX) return;
        const int from = std::clamp(std::min(y1, y2), minY, maxY);
        const int to = std::clamp(std::max(y1, y2), minY, maxY);
        for (int y = from; y < to; ++y) at(x1, y) = value;
        return;
    }
    const long long dx = static_cast<long long>(x2) - x1;
    const long long dy = static_cast<long long>(y2) - y1;
    const long long steps = std::max(std::llabs(dx), std::llabs(dy));
    auto coordinate = [steps](long long i, long long start, long long delta) {
        return start + static_cast<long long>(static_cast<__int128>(i) * delta / steps);
    };
    // Each coordinate moves monotonically with i, so the steps inside the bounds form one range; only
    // that range is walked, however far the ends lie outside.
    auto insideRange = [&](long long start, long long delta, long long low, long long high, long long& first,
                           long long& last) {
        auto firstWhere = [&](auto&& holds) {
            long long lo = 0, hi = steps + 1;
            while (lo < hi) {
                const long long middle = lo + (hi - lo) / 2;
                if (holds(coordinate(middle, start, delta))) hi = middle;
                else lo = middle + 1;
            }
            return lo;
        };
        if (delta >= 0) {
            first = firstWhere([&](long long v) { return v >= low; });
            last = firstWhere([&](long long v) { return v > high; }) - 1;
        } else {
            first = firstWhere([&](long long v) { return v <= high; });
            last = firstWhere([&](long long v) { return v < low; }) - 1;
        }
    };
    long long firstX, lastX, firstY, lastY;
    insideRange(x1, dx, minX, maxX, firstX, lastX);
    insideRange(y1, dy, minY, maxY, firstY, lastY);
    for (long long i = std::max(firstX, firstY); i <= std::min(lastX, lastY); ++i) {
        const long long x = coordinate(i, x1, dx);
        const long long y = coordinate(i, y1, dy);
        if (x < minX || x > maxX || y < minY || y > maxY) continue;
        at(static_cast<int>(x), static_cast<int>(y)) = value;
    }
}

void MemGraph::box(int x, int y, int w, int h, std::intptr_t colour, int style) {
    const long long right = static_cast<long long>(x) + w;
    const long long bottom = static_cast<long long>(y) + h;
    if (right < 0 || bottom < 0 || x > width_ || y > height_ || clipH_ < 1) return;
    // Far ends are pulled in to just outside the surface: the lines are clipped there anyway.
    auto near = [](long long value, int size) { return static_cast<int>(std::clamp<long long>(value, -1, size + 1)); };
    const int r = near(right, width_), b = near(bottom, height_), l = near(x, width_), t = near(y, height_);
    line(l, t, near(right - 1, width_), t, colour, style);
    line(l, b, near(right - 1, width_), b, colour, style);
    line(l, t, l, b, colour, style);
    line(r, t, r, b, colour, style);
}

bool MemGraph::clipRect(int* x, int* y, int* w, int* h) {
    long long areaX = 0, areaY = 0, areaW = width_, areaH = height_;
    if (clipW_ > 0) {
        areaX = clipX_;
        areaY = clipY_;
        areaW = clipW_;
        areaH = clipH_;
    }
    long long left = *x, top = *y, width = *w, height = *h;
    if (width < 0) width = areaW;
    if (height < 0) height = areaH;
    if (left < areaX) {
        width -= areaX - left;
        left = areaX;
    }
    if (top < areaY) {
        height -= areaY - top;
        top = areaY;
    }
    if (left >= areaX + areaW || top >= areaY + areaH) return false;
    width = std::min(width, areaX + areaW - left);
    height = std::min(height, areaY + areaH - top);
    if (width <= 0 || height <= 0) return false;
    *x = static_cast<int>(left);
    *y = static_cast<int>(top);
    *w = static_cast<int>(width);
    *h = static_cast<int>(height);
    return true;
}

void MemGraph::fillRect(int x, int y, int w, int h, int colour, int alpha) {
    if (alpha != 0) {
        alphaFill(x, y, w, h, colour, alpha);
        return;
    }
    if (!pixels_ || packed_ == 1 || !clipRect(&x, &y, &w, &h)) return;
    const std::uint16_t value = rgb565::fromColorRef(static_cast<COLORREF>(colour));
    if (w == width_ && value == 0) {
        std::memset(pixels_ + static_cast<std::ptrdiff_t>(y) * width_, 0, static_cast<std::size_t>(w) * 2u * static_cast<std::size_t>(h));
        return;
    }
    // A rectangle as wide as the surface is one run of pixels; otherwise row by row.
    std::uint16_t* first = pixels_ + static_cast<std::ptrdiff_t>(y) * width_ + x;
    if (w == width_) {
        blitrows::fillPixels(first, static_cast<std::size_t>(w) * static_cast<std::size_t>(h), value);
        return;
    }
    for (int row = 0; row < h; ++row) blitrows::fillPixels(first + static_cast<std::ptrdiff_t>(row) * width_, static_cast<std::size_t>(w), value);
}

void MemGraph::alphaFill(int x, int y, int w, int h, int colour, int alpha) {
    if (!pixels_ || packed_ == 1 || alpha == 0 || alpha <= -200) return;
    if (!clipRect(&x, &y, &w, &h)) return;
    const std::uint16_t value = rgb565::fromColorRef(static_cast<COLORREF>(colour));
    auto forEachRow = [&](auto&& rowFunction) {
        for (int row = y; row < y + h; ++row)
            rowFunction(pixels_ + static_cast<std::ptrdiff_t>(row) * width_ + x);
    };
    if (alpha >= 1 && alpha <= 99) {
        const unsigned t = static_cast<unsigned>(rgb565::shareOfPercent(alpha));
        forEachRow([&](std::uint16_t* p) {
            for (int i = 0; i < w; ++i) p[i] = rgb565::blend(value, p[i], t);
        });
    } else if (alpha >= -99) {
        // -99..-1 and 100 or more brighten by the colour scaled by (alpha + 100) / 100.
        const unsigned k = static_cast<unsigned>(alpha + 100);
        const unsigned addRed = rgb565::red5(value) * k / 100u;
        const unsigned addGreen = (((value & 0x07E0u) * k) >> 6) / 100u;
        const unsigned addBlue = rgb565::blue5(value) * k / 100u;
        forEachRow([&](std::uint16_t* p) {
            for (int i = 0; i < w; ++i) {
                const unsigned r = std::min(rgb565::red5(p[i]) + addRed, 31u);
                const unsigned g = std::min(rgb565::green5(p[i]) + addGreen, 31u);
                const unsigned b = std::min(rgb565::blue5(p[i]) + addBlue, 31u);
                p[i] = static_cast<std::uint16_t>((r << 11) | (g << 6) | b);
            }
        });
    } else if (alpha >= -109) {
        forEachRow([&](std::uint16_t* p) {
            for (int i = 0; i < w; ++i) {
                const unsigned g = rgb565::greyLevel(p[i]);
                p[i] = static_cast<std::uint16_t>((g << 11) | ((2u * g) << 5) | g);
            }
        });
    } else {
        const unsigned s = static_cast<unsigned>((alpha + 200) * 64 / 100);
        forEachRow([&](std::uint16_t* p) {
            for (int i = 0; i < w; ++i) {
                const unsigned g = rgb565::greyLevel(p[i]);
                const unsigned r = (rgb565::red5(p[i]) * (64u - s) + g * s) >> 6;
                const unsigned gr = (rgb565::green5(p[i]) * (64u - s) + g * s) >> 6;
                const unsigned b = (rgb565::blue5(p[i]) * (64u - s) + g * s) >> 6;
                p[i] = static_cast<std::uint16_t>((r << 11) | (gr << 6) | b);
            }
        });
    }
}

void MemGraph::effect(int kind, int x, int y, int w, int h, int colour) {
    if (kind != kEffectRadialFade || !drawEnabled_ || !pixels_ || packed_ == 1) return;
    if (x < 0 || y < 0 || w < 2 || h < 1 || static_cast<long long>(x) + w >= width_ ||
        static_cast<long long>(y) + h >= height_)
        return;
    const int radius = w / 2;
    const int red = (colour >> 16) & 0xFF;
    const int green = (colour >> 8) & 0xFF;
    const int blue = colour & 0xFF;
    for (int row = 0; row < h; ++row) {
        for (int column = 0; column < w; ++column) {
            const int dx = column - w / 2;
            const int dy = row - h / 2;
            const int d = static_cast<int>(std::sqrt(static_cast<float>(dx * dx + dy * dy)));
            if (d > radius) continue;
            const int r = red - d * red / radius;
            const int g = green - d * green / radius;
            const int b = blue - d * blue / radius;
            pixels_[static_cast<std::ptrdiff_t>(y + row) * width_ + x + column] = rgb565::fromColorRef(
                RGB(static_cast<BYTE>(r), static_cast<BYTE>(g), static_cast<BYTE>(b)));
        }
    }
}

void MemGraph::applyPendingBorder() {
    if (pendingBorder_ != -1) blueBorder(static_cast<char>(pendingBorder_));
}

void MemGraph::blueBorder(char channel) {
    pendingBorder_ = -1;
    if (!pixels_ || packed_ == 1 || bordered_ == 1) return;
    std::free(alphaMap_);
    alphaMap_ = nullptr;
    if (!ensureAlphaMap()) return;
    bordered_ = 1;
    if (keyColor_ < 0) keyColor_ = 0x001F;
    const std::size_t count = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint16_t p = pixels_[i];
        if (p == keyColor_) continue;
        const unsigned r = rgb565::red5(p), g = rgb565::green5(p), b = rgb565::blue5(p);
        unsigned channelValue = 0;
        std::uint16_t converted = p;
        unsigned transparency = 0;
        if (channel == 'b' && r + g < b * 8 / 7) {
            channelValue = b;
            converted = static_cast<std::uint16_t>(p & 0xFFC0u);
            transparency = b * 2;
        } else if (channel == 'g' && r + b < g * 8 / 7) {
            channelValue = g;
            converted = static_cast<std::uint16_t>((r << 11) | b);
            transparency = g * 64 / 31;
        } else if (channel == 'r' && g + b < r * 8 / 7) {
            channelValue = r;
            converted = static_cast<std::uint16_t>((g << 6) | b);
            transparency = r * 64 / 31;
        } else {
            continue;
        }
        if (channelValue == 31) {
            pixels_[i] = static_cast<std::uint16_t>(keyColor_);
            continue;
        }
        pixels_[i] = converted;
        alphaMap_[i] = static_cast<std::uint8_t>(transparency);
    }
}

int MemGraph::setRgnWindow(HWND window, int, int, int) {
    if (!pixels_ || keyColor_ < 0) return 0;
    std::vector<RECT> removed;
    auto isKey = [&](int column, int row) {
        std::uint16_t value = 0;
        int transparency = 0;
        return !samplePixel(column, row, value, transparency) || value == keyColor_;
    };
    for (int row = 0; row < height_ && static_cast<int>(removed.size()) < kMaximumShapeRectangles; ++row) {
        if (!isKey(0, row)) continue;
        int column = 0;
        while (column < width_ && static_cast<int>(removed.size()) < kMaximumShapeRectangles) {
            if (!isKey(column, row)) {
                ++column;
                continue;
            }
            const int start = column;
            while (column < width_ && isKey(column, row)) ++column;
            // Exactly the key-coloured pixels leave the window, the last column included.
            removed.push_back({start, row, column, row + 1});
        }
    }
    if (removed.empty()) return 0;
    return windowPresenter().setWindowShape(window, width_, height_, removed) ? 1 : 0;
}

void MemGraph::texturedLine(int x1, int y1, int x2, int y2, MemGraph& texture, int kind, int transparency) {
    if (!drawEnabled_ || !pixels_ || clipH_ < 1 || texture.pixels() == nullptr || &texture == this) return;
    const int textureWidth = texture.width();
    const int textureHeight = texture.height();
    if (kind == 1) {
        // A band: one texture row repeated along x2 pixels from (x1, y1).
        const int textureRow = ((y1 % textureHeight) + textureHeight) % textureHeight;
        long long column = (((y2 >> 16) % textureWidth) + textureWidth) % textureWidth;
        long long x = x1;
        long long remaining = x2;
        // Only the part of the band inside the clip is drawn piece by piece, however long it is.
        const long long firstVisible = clipW_ > 0 ? clipX_ : 0;
        const long long endVisible = clipW_ > 0 ? static_cast<long long>(clipX_) + clipW_ : width_;
        if (x < firstVisible && remaining > 0) {
            const long long skip = std::min(firstVisible - x, remaining);
            column = (column + skip) % textureWidth;
            remaining -= skip;
            x += skip;
        }
        while (remaining > 0 && x < endVisible) {
            const long long piece = std::min<long long>(remaining, textureWidth - column);
            int rect[4] = {static_cast<int>(column), textureRow, static_cast<int>(column + piece), textureRow + 1};
            texture.blit(0, static_cast<int>(x), y1, this, rect, 0, transparency, nullptr);
            x += piece;
            remaining -= piece;
            column = 0;
        }
        return;
    }
    if (kind != 2) return;
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    const double exactLength = std::sqrt(dx * dx + dy * dy);
    // The strip is a real surface: a line longer than any surface side could be is not drawn.
    if (exactLength < 1.0 || exactLength > 65535.0) return;
    const int length = static_cast<int>(exactLength);
    double angle = 360.0 - std::atan2(dy, dx) * 180.0 / 3.1415925;
    while (angle >= 360.0) angle -= 360.0;
    while (angle < 0.0) angle += 360.0;
    SurfacePtr strip(createMemGraph(length, textureHeight));
    if (!strip) return;
    // The texture is tiled opaque: its key colour is off while it is copied.
    const int savedKey = texture.keyColor();
    texture.setKeyColor565(-1);
    for (int x = 0; x < length; x += textureWidth) texture.blit(0, x, 0, strip.get(), nullptr, 1, 0, nullptr);
    texture.setKeyColor565(savedKey);
    BITADJUST adjust;
    // Rounded: the constant above is a little below pi, so truncating would turn a straight line
    // by a degree.
    adjust.setAngle(static_cast<int>(std::lround(angle)) % 360);
    strip->drawAdjustedWith(x1, y1, *this, nullptr, transparency, &adjust, false);
}
