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

namespace {

// Calls work(at, kRun) over 0..count in runs of kRun, which the compiler vectorises whole (a loop's
// part tail runs one element at a time); a last part run is moved back to end at count, overlapping
// the run before it, so work must write the same values again; a count under kRun is one shorter run.
template <int kRun, typename Work>
[[gnu::always_inline]] inline void inRuns(int count, const Work& work) {
    int at = 0;
    for (; at + kRun <= count; at += kRun) work(at, kRun);
    if (at < count) {
        if (count >= kRun) {
            work(count - kRun, kRun);
        } else {
            work(at, count - at);
        }
    }
}

}  // namespace

// Worked a piece of two rows at a time in passes the compiler turns into vector code: the chroma
// terms, each pair's spread over its two pixels and kept for both rows; per row the three sums per
// pixel, clamped to bytes, then the bytes interleaved as RGB24. GCC on x86-64 builds it for AVX-512
// (x86-64-v4), AVX2 and any x86-64, and the loader picks the first the processor runs (clang 14 gives
// such a function no name other sources can call). The arithmetic is the formulas' above.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("arch=x86-64-v4", "avx2", "default")))
#endif
void yuvToRgb(int width, int height, const std::uint8_t* y, int yStride, const std::uint8_t* cb, int cbStride,
              const std::uint8_t* cr, int crStride, std::uint8_t* rgb) {
    constexpr std::int32_t kY = fixed(1.164), kRCr = fixed(1.596), kGCr = fixed(0.813), kGCb = fixed(0.392),
                           kBCb = fixed(2.017);
    constexpr int kPiece = 256;  // pixels; even, so a piece starts on a chroma pair
    alignas(64) std::int32_t red[kPiece], green[kPiece], blue[kPiece];
    alignas(64) std::uint8_t redBytes[kPiece], greenBytes[kPiece], blueBytes[kPiece];
    for (int row = 0; row < height; row += 2) {
        const std::uint8_t* cbRow = cb + static_cast<std::ptrdiff_t>(row / 2) * cbStride;
        const std::uint8_t* crRow = cr + static_cast<std::ptrdiff_t>(row / 2) * crStride;
        const int rows = std::min(2, height - row);
        for (int first = 0; first < width; first += kPiece) {
            const int count = std::min(kPiece, width - first);
            const std::uint8_t* cbPiece = cbRow + first / 2;
            const std::uint8_t* crPiece = crRow + first / 2;
            inRuns<32>((count + 1) / 2, [&](int at, int length) {
                for (int j = at; j < at + length; ++j) {
                    const std::int32_t u = cbPiece[j] - 128, v = crPiece[j] - 128;
                    red[2 * j] = red[2 * j + 1] = kRCr * v + kHalf;
                    green[2 * j] = green[2 * j + 1] = kHalf - kGCr * v - kGCb * u;
                    blue[2 * j] = blue[2 * j + 1] = kBCb * u + kHalf;
                }
            });
            for (int r = row; r < row + rows; ++r) {
                const std::uint8_t* yPiece = y + static_cast<std::ptrdiff_t>(r) * yStride + first;
                inRuns<64>(count, [&](int at, int length) {
                    for (int i = at; i < at + length; ++i) {
                        const std::int32_t luma = kY * (yPiece[i] - 16);
                        redBytes[i] = clampByte((luma + red[i]) >> 16);
                        greenBytes[i] = clampByte((luma + green[i]) >> 16);
                        blueBytes[i] = clampByte((luma + blue[i]) >> 16);
                    }
                });
                std::uint8_t* to = rgb + (static_cast<std::size_t>(r) * static_cast<std::size_t>(width) + first) * 3;
                inRuns<64>(count, [&](int at, int length) {
                    for (int i = at; i < at + length; ++i) {
                        to[3 * i] = redBytes[i];
                        to[3 * i + 1] = greenBytes[i];
                        to[3 * i + 2] = blueBytes[i];
                    }
                });
            }
        }
    }
}

}  // namespace pellvid
