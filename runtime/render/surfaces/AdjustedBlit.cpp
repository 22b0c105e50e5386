// Scaled, mirrored and rotated drawing: the destination quadrilateral is scan-converted and every
// covered pixel is mapped back into the source in hundredths of a pixel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/surfaces/MemGraph.h"
#include "render/surfaces/Rgb565.h"

namespace {

struct Rotation {
    int sine = 0;    // sine x 256, truncated
    int cosine = 0;  // cosine x 256, truncated
};

// One entry per tenth of a degree from 0 to 360.
const std::array<Rotation, 3601>& rotationTable() {
    static const std::array<Rotation, 3601> table = [] {
        std::array<Rotation, 3601> entries{};
        for (int i = 0; i <= 3600; ++i) {
            const float radians = static_cast<float>(i) / 10.0f * 3.1415925f / 180.0f;
            entries[static_cast<std::size_t>(i)] = {static_cast<int>(std::sin(radians) * 256.0f),
                                                    static_cast<int>(std::cos(radians) * 256.0f)};
        }
        return entries;
    }();
    return table;
}

constexpr int kMirrorHorizontal = 361;
constexpr int kMirrorVertical = 362;
constexpr int kMirrorBoth = 363;

long long floorDivide(long long value, long long divisor) {
    long long quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0))) --quotient;
    return quotient;
}

// Turns a scale (1.0 = 100 %) into whole percent; 0 for what cannot be drawn.
int scalePercent(float scale) {
    const float percent = scale * 100.0f;
    if (!(percent >= 1.0f) || percent > 100000.0f) return 0;
    return static_cast<int>(percent);
}

struct Writer {
    MemGraph& target;
    int alpha;

    // Writes a sample whose own transparency is `own` (0..64) and whose coverage is `coverage` (0..64).
    void write(int x, int y, std::uint16_t sample, int own, int coverage) const {
        const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(y) * target.width() + x;
        std::uint16_t& pixel = target.pixels()[index];
        if (alpha < 0) {
            if (alpha >= -100) {
                if (sample != 0) pixel = rgb565::add(sample, pixel, static_cast<unsigned>(64 + rgb565::shareOfPercent(alpha)));
            } else {
                pixel = rgb565::multiply(sample, pixel, static_cast<unsigned>(64 - rgb565::shareOfPercent(alpha + 100)));
            }
            return;
        }
        if (own > 0 && alpha == 0 && coverage == 64 && target.alphaMap()) {
            pixel = sample;
            target.alphaMap()[index] = static_cast<std::uint8_t>(own);
            return;
        }
        int t = std::min(own + rgb565::shareOfPercent(alpha), 64);
        t = 64 - (64 - t) * coverage / 64;
        pixel = t == 0 ? sample : rgb565::blend(sample, pixel, static_cast<unsigned>(t));
    }
};

}  // namespace

void MemGraph::drawScaledPlain(int x, int y, MemGraph& target, int left, int top, int partWidth, int partHeight,
                               int scaleX, int scaleY, int angle, int alpha, const int clip[4]) {
    // Without rotation every row maps to one source row and every column to one source column, so the
    // column map is made once and each row is a gather.
    const long long drawnWidth = static_cast<long long>(partWidth) * scaleX / 100;
    const long long drawnHeight = static_cast<long long>(partHeight) * scaleY / 100;
    const long long firstColumn = std::max<long long>(x, clip[0]);
    const long long endColumn = std::min<long long>(x + drawnWidth, static_cast<long long>(clip[0]) + clip[2]);
    const long long firstRow = std::max<long long>(y, clip[1]);
    const long long endRow = std::min<long long>(y + drawnHeight, static_cast<long long>(clip[1]) + clip[3]);
    if (firstColumn >= endColumn || firstRow >= endRow) return;
    const bool mirrorX = angle == kMirrorHorizontal || angle == kMirrorBoth;
    const bool mirrorY = angle == kMirrorVertical || angle == kMirrorBoth;
    std::vector<int> columnOf(static_cast<std::size_t>(endColumn - firstColumn));
    for (long long column = firstColumn; column < endColumn; ++column) {
        long long u = (column - x) * 10000 / scaleX;
        if (mirrorX) u = partWidth * 100LL - 1 - u;
        columnOf[static_cast<std::size_t>(column - firstColumn)] =
            left + static_cast<int>(std::clamp<long long>(u / 100, 0, partWidth - 1));
    }
    const Writer writer{target, alpha};
    const bool plainCopy = alpha == 0 && alphaMap_ == nullptr;
    const int key = keyColor_;
    const int count = static_cast<int>(endColumn - firstColumn);
    for (long long row = firstRow; row < endRow; ++row) {
        long long v = (row - y) * 10000 / scaleY;
        if (mirrorY) v = partHeight * 100LL - 1 - v;
        const int sourceRow = top + static_cast<int>(std::clamp<long long>(v / 100, 0, partHeight - 1));
        const std::uint16_t* from = pixels_ + static_cast<std::ptrdiff_t>(sourceRow) * width_;
        const std::uint8_t* map = alphaMap_ ? alphaMap_ + static_cast<std::ptrdiff_t>(sourceRow) * width_ : nullptr;
        std::uint16_t* out = target.pixels() + static_cast<std::ptrdiff_t>(row) * target.width() + firstColumn;
        if (plainCopy) {
            for (int i = 0; i < count; ++i) {
                const std::uint16_t p = from[columnOf[static_cast<std::size_t>(i)]];
                out[i] = static_cast<int>(p) == key ? out[i] : p;
            }
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const int column = columnOf[static_cast<std::size_t>(i)];
            const std::uint16_t p = from[column];
            if (static_cast<int>(p) == key) continue;
            writer.write(static_cast<int>(firstColumn) + i, static_cast<int>(row), p, map ? map[column] : 0, 64);
        }
    }
}

int MemGraph::drawAdjusted(int, int x, int y, IGraph* destination, int* sourceRect, int, int alpha,
                           BITADJUST* adjust) {
    auto* target = dynamic_cast<MemGraph*>(destination);
    if (!target) return -3;
    return drawAdjustedWith(x, y, *target, sourceRect, alpha, adjust, true);
}

int MemGraph::drawAdjustedWith(int x, int y, MemGraph& target, const int* sourceRect, int alpha,
                               const BITADJUST* adjust, bool smooth) {
    if (!target.drawEnabled()) return -11;
    if (alpha > 98 || alpha <= -200) return 0;
    if (!pixels_) return -7;
    applyPendingBorder();
    if (!target.pixels()) return -3;
    if (&target == this) return -1;
    target.applyPendingBorder();

    int scaleX = 100, scaleY = 100, angle = 0;
    if (adjust) {
        scaleX = scalePercent(adjust->scaleX);
        scaleY = scalePercent(adjust->scaleY);
        angle = adjust->angle();
    }
    if (scaleX < 1 || scaleY < 1) return -1;

    long long left = 0, top = 0, right = width_, bottom = height_;
    if (sourceRect) {
        left = std::max(sourceRect[0], 0);
        top = std::max(sourceRect[1], 0);
        right = std::min(sourceRect[2], width_);
        bottom = std::min(sourceRect[3], height_);
    }
    if (right - left <= 0 || bottom - top <= 0) return -4;
    const int partWidth = static_cast<int>(right - left);
    const int partHeight = static_cast<int>(bottom - top);

    const long long drawnWidth = static_cast<long long>(partWidth) * scaleX / 100;
    const long long drawnHeight = static_cast<long long>(partHeight) * scaleY / 100;
    const bool rotated = angle >= 1 && angle <= 359;
    long long cornerX[4] = {x, x + drawnWidth, x + drawnWidth, x};
    long long cornerY[4] = {y, y, y + drawnHeight, y + drawnHeight};
    Rotation turn;
    if (rotated) {
        const Rotation forward = rotationTable()[static_cast<std::size_t>((360 - angle) * 10)];
        for (int i = 1; i < 4; ++i) {
            const long long dx = cornerX[i] - x;
            const long long dy = cornerY[i] - y;
            cornerX[i] = ((forward.cosine * dx) >> 8) - ((forward.sine * dy) >> 8) + x;
            cornerY[i] = ((forward.cosine * dy) >> 8) + ((forward.sine * dx) >> 8) + y;
        }
        turn = rotationTable()[static_cast<std::size_t>(angle * 10)];
    }

    int clip[4];
    target.clipRectangle(clip);
    if (clip[2] <= 0) {
        clip[0] = 0;
        clip[1] = 0;
        clip[2] = target.width();
        clip[3] = target.height();
    }
    const long long clipRight = clip[0] + clip[2];
    const long long clipBottom = clip[1] + clip[3];
    const long long firstRow = std::max<long long>(*std::min_element(cornerY, cornerY + 4), clip[1]);
    const long long lastRow = std::min<long long>(*std::max_element(cornerY, cornerY + 4), clipBottom);

    const Writer writer{target, alpha};
    const bool bilinear = rotated && smooth;
    auto sample = [&](long long column, long long row, std::uint16_t& value, int& transparency) {
        if (column < 0 || row < 0 || column >= partWidth || row >= partHeight) return false;
        if (!samplePixel(static_cast<int>(left + column), static_cast<int>(top + row), value, transparency))
            return false;
        return keyColor_ < 0 || value != keyColor_;
    };

    if (!rotated && packed_ != 1) {
        drawScaledPlain(x, y, target, static_cast<int>(left), static_cast<int>(top), partWidth, partHeight, scaleX, scaleY, angle, alpha, clip);
        return 0;
    }

    for (long long row = firstRow; row < lastRow; ++row) {
        long long spanLeft = 0, spanRight = 0;
        int crossings = 0;
        for (int edge = 0; edge < 4; ++edge) {
            const long long ax = cornerX[edge], ay = cornerY[edge];
            const long long bx = cornerX[(edge + 1) % 4], by = cornerY[(edge + 1) % 4];
            if (ay == by || row < std::min(ay, by) || row >= std::max(ay, by)) continue;
            const long long crossing = ax + (row - ay) * (bx - ax) / (by - ay);
            spanLeft = crossings == 0 ? crossing : std::min(spanLeft, crossing);
            spanRight = crossings == 0 ? crossing : std::max(spanRight, crossing);
            ++crossings;
        }
        if (crossings < 2) continue;
        spanLeft = std::max<long long>(spanLeft, clip[0]);
        spanRight = std::min(spanRight, clipRight);
        for (long long column = spanLeft; column < spanRight; ++column) {
            long long u = (column - x) * 10000 / scaleX;
            long long v = (row - y) * 10000 / scaleY;
            if (rotated) {
                const long long turnedU = ((turn.cosine * u) >> 8) - ((turn.sine * v) >> 8);
                const long long turnedV = ((turn.cosine * v) >> 8) + ((turn.sine * u) >> 8);
                u = turnedU;
                v = turnedV;
            } else {
                // Mirrors map the first column onto the last, so the picture keeps its size.
                if (angle == kMirrorHorizontal || angle == kMirrorBoth) u = partWidth * 100LL - 1 - u;
                if (angle == kMirrorVertical || angle == kMirrorBoth) v = partHeight * 100LL - 1 - v;
            }
            const long long sourceColumn = floorDivide(u, 100);
            const long long sourceRow = floorDivide(v, 100);
            const int outX = static_cast<int>(column);
            const int outY = static_cast<int>(row);
            if (!bilinear) {
                std::uint16_t value = 0;
                int transparency = 0;
                if (sample(sourceColumn, sourceRow, value, transparency))
                    writer.write(outX, outY, value, transparency, 64);
                continue;
            }
            const long long fx = u - sourceColumn * 100;
            const long long fy = v - sourceRow * 100;
            const long long weights[4] = {(100 - fx) * (100 - fy), fx * (100 - fy), (100 - fx) * fy, fx * fy};
            long long total = 0, red = 0, green = 0, blue = 0;
            for (int n = 0; n < 4; ++n) {
                std::uint16_t value = 0;
                int transparency = 0;
                if (weights[n] == 0 || !sample(sourceColumn + (n & 1), sourceRow + (n >> 1), value, transparency))
                    continue;
                const long long weight = weights[n] * (64 - transparency) / 64;
                total += weight;
                red += weight * rgb565::red5(value);
                green += weight * ((value >> 5) & 63);
                blue += weight * rgb565::blue5(value);
            }
            if (total <= 999) continue;
            const auto averaged = static_cast<std::uint16_t>(((red / total) << 11) | ((green / total) << 5) | (blue / total));
            const int coverage = total < 9001 ? static_cast<int>(total * 64 / 10000) : 64;
            writer.write(outX, outY, averaged, 0, coverage);
        }
    }
    return 0;
}
