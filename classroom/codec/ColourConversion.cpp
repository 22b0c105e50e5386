#include "ColourConversion.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace pellvid {

namespace {

// value x 256 x coefficient for every component value: a sum of three shifted right by 16 is the
// coefficient-weighted sum divided by 256.
using Table = std::array<std::int32_t, 256>;

Table tableOf(double coefficient) {
    Table table{};
    for (int v = 0; v < 256; ++v) table[static_cast<std::size_t>(v)] = static_cast<std::int32_t>(std::lround(v * 256.0 * coefficient));
    return table;
}

struct RgbTables {
    Table yR = tableOf(65.481), yG = tableOf(128.553), yB = tableOf(24.966);
    Table cbR = tableOf(-37.797), cbG = tableOf(-74.203), cbB = tableOf(112.0);
    Table crR = tableOf(112.0), crG = tableOf(-93.786), crB = tableOf(-18.214);
};

const RgbTables& rgbTables() {
    static const RgbTables tables;
    return tables;
}

constexpr std::int32_t kHalf = 1 << 15;

constexpr std::int32_t fixed(double value) { return static_cast<std::int32_t>(value * 65536.0 + 0.5); }

std::uint8_t clampByte(std::int32_t value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

bool pictureSizeAllowed(int width, int height) {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= kLargestWidth &&
           height <= kLargestHeight;
}

bool rgbToYuv(int width, int height, const std::uint8_t* rgb, std::int32_t* planes) {
    if (rgb == nullptr || planes == nullptr || !pictureSizeAllowed(width, height)) return false;
    const RgbTables& t = rgbTables();
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    std::int32_t* yPlane = planes;
    std::int32_t* cbPlane = planes + w * h;
    std::int32_t* crPlane = cbPlane + (w / 2) * (h / 2);
    for (std::size_t row = 0; row < h; row += 2) {
        for (std::size_t col = 0; col < w; col += 2) {
            // The block's chroma is summed at full precision and divided once, rounded: cutting each
            // pixel's value and then the mean again could be off by almost two.
            std::int32_t cbSum = 0, crSum = 0;
            for (std::size_t dy = 0; dy < 2; ++dy) {
                for (std::size_t dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p = rgb + ((row + dy) * w + col + dx) * 3;
                    const std::uint8_t r = p[0], g = p[1], b = p[2];
                    yPlane[(row + dy) * w + col + dx] = ((t.yR[r] + t.yG[g] + t.yB[b] + kHalf) >> 16) + 16;
                    cbSum += t.cbR[r] + t.cbG[g] + t.cbB[b];
                    crSum += t.crR[r] + t.crG[g] + t.crB[b];
                }
            }
            cbPlane[(row / 2) * (w / 2) + col / 2] = ((cbSum + 2 * kHalf) >> 18) + 128;
            crPlane[(row / 2) * (w / 2) + col / 2] = ((crSum + 2 * kHalf) >> 18) + 128;
        }
    }
    return true;
}

void yuvToRgb(int width, int height, const std::uint8_t* y, int yStride, const std::uint8_t* cb, int cbStride,
              const std::uint8_t* cr, int crStride, std::uint8_t* rgb) {
    constexpr std::int32_t kY = fixed(1.164), kRCr = fixed(1.596), kGCr = fixed(0.813), kGCb = fixed(0.392),
                           kBCb = fixed(2.017);
    // Each chroma pair serves two pixels of two rows: its three terms are worked out once.
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* yRow = y + static_cast<std::ptrdiff_t>(row) * yStride;
        const std::uint8_t* cbRow = cb + static_cast<std::ptrdiff_t>(row / 2) * cbStride;
        const std::uint8_t* crRow = cr + static_cast<std::ptrdiff_t>(row / 2) * crStride;
        std::uint8_t* out = rgb + static_cast<std::size_t>(row) * static_cast<std::size_t>(width) * 3;
        for (int col = 0; col < width; col += 2) {
            const std::int32_t u = cbRow[col / 2] - 128;
            const std::int32_t v = crRow[col / 2] - 128;
            const std::int32_t red = kRCr * v + kHalf;
            const std::int32_t green = kHalf - kGCr * v - kGCb * u;
            const std::int32_t blue = kBCb * u + kHalf;
            for (int k = 0; k < 2 && col + k < width; ++k) {
                const std::int32_t luma = kY * (yRow[col + k] - 16);
                out[0] = clampByte((luma + red) >> 16);
                out[1] = clampByte((luma + green) >> 16);
                out[2] = clampByte((luma + blue) >> 16);
                out += 3;
            }
        }
    }
}

}  // namespace pellvid
