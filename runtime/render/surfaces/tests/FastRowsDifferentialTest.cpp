// The keyed row and the fill, baseline and (where the processor has it) the wide copy, against the
// per-pixel rules: random pixels, every length 0..1100 and some long ones, every start alignment of
// source and destination within 32 bytes, keys in runs that start and end anywhere; guard pixels around
// the row must stay. The solid fill of a surface is checked against a pixel-by-pixel fill for random
// rectangles over every clip edge.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "SurfaceTestHelpers.h"
#include "render/surfaces/BlitRows.h"
#include "render/surfaces/Rgb565.h"

namespace {

constexpr std::uint16_t kKey = 0xF81F;
constexpr std::uint16_t kGuard = 0x1357;
constexpr int kPad = 16;  // guard pixels before and after the row

std::vector<bool> paths() {
    std::vector<bool> wide{false};
    if (blitrows::detail::wideAvailable()) wide.push_back(true);
    return wide;
}

std::vector<int> lengths() {
    std::vector<int> all;
    for (int n = 0; n <= 1100; ++n) all.push_back(n);
    for (int n : {3071, 3072, 6143, 6144}) all.push_back(n);
    return all;
}

// Source pixels with key runs of random lengths (0..40), so runs begin and end at every lane.
std::vector<std::uint16_t> keyedSource(int n, std::mt19937& random) {
    std::vector<std::uint16_t> pixels(static_cast<std::size_t>(n));
    int i = 0;
    bool key = random() & 1;
    while (i < n) {
        const int run = static_cast<int>(random() % 41);
        for (int j = 0; j < run && i < n; ++j, ++i) {
            std::uint16_t value = static_cast<std::uint16_t>(random());
            if (value == kKey) value = 0;
            pixels[static_cast<std::size_t>(i)] = key ? kKey : value;
        }
        key = !key;
    }
    return pixels;
}

TEST(FastRows, KeyedRowAgreesWithThePixelRule) {
    std::mt19937 random(21);
    blitrows::RowParameters keyed;
    keyed.mode = blitrows::Mode::Keyed;
    keyed.key = kKey;
    for (bool wide : paths()) {
        for (int n : lengths()) {
            const int sourceAlign = n % 16, destinationAlign = (n / 16) % 16;
            const auto source = keyedSource(n, random);
            std::vector<std::uint16_t> sourceBuffer(static_cast<std::size_t>(n + 2 * kPad), kGuard);
            std::copy(source.begin(), source.end(), sourceBuffer.begin() + kPad + sourceAlign);
            std::vector<std::uint16_t> destination(static_cast<std::size_t>(n + 2 * kPad + 16));
            for (auto& p : destination) p = static_cast<std::uint16_t>(random());
            std::vector<std::uint16_t> expected(destination);
            std::uint16_t* row = destination.data() + kPad + destinationAlign;
            blitrows::detail::keyedRow(row, sourceBuffer.data() + kPad + sourceAlign, n, kKey, wide);
            for (int i = 0; i < n; ++i) {
                std::uint16_t result = 0;
                auto& into = expected[static_cast<std::size_t>(kPad + destinationAlign + i)];
                if (blitrows::referencePixel(keyed, source[static_cast<std::size_t>(i)], 0, into, result)) into = result;
            }
            ASSERT_EQ(destination, expected) << "wide " << wide << " n " << n << " align " << sourceAlign << "/"
                                             << destinationAlign;
        }
    }
}

// Every pixel mode at every level a blit can ask for (transparency 1..98, the additive and multiply
// percentages, the map with each extra share), with and without a key colour, baseline and wide,
// against the per-pixel rules: lengths over every lane position and some long rows, every alignment,
// key runs and black pixels anywhere, map values 0..64.
TEST(FastRows, EveryModeAndLevelAgreesWithThePixelRule) {
    std::mt19937 random(24);
    std::vector<int> rowLengths;
    for (int n = 0; n <= 34; ++n) rowLengths.push_back(n);
    for (int n : {47, 63, 64, 65, 127, 801}) rowLengths.push_back(n);
    int checked = 0;
    for (bool wide : paths()) {
        for (int alpha = -200; alpha <= 99; ++alpha) {
            for (int variant = 0; variant < 4; ++variant) {
                const bool hasMap = variant & 1;
                const int sourceKey = variant & 2 ? kKey : -1;
                const blitrows::RowParameters parameters = blitrows::chooseMode(0, alpha, hasMap, sourceKey);
                for (int n : rowLengths) {
                    const int sourceAlign = static_cast<int>(random() % 16);
                    const int destinationAlign = static_cast<int>(random() % 16);
                    auto source = keyedSource(n, random);
                    for (auto& p : source)
                        if (random() % 9 == 0) p = 0;  // black, which the additive mode leaves out
                    std::vector<std::uint16_t> sourceBuffer(static_cast<std::size_t>(n + 2 * kPad), kGuard);
                    std::copy(source.begin(), source.end(), sourceBuffer.begin() + kPad + sourceAlign);
                    std::vector<std::uint8_t> map(static_cast<std::size_t>(n + kPad));
                    for (auto& v : map) v = static_cast<std::uint8_t>(random() % 65);
                    std::vector<std::uint16_t> destination(static_cast<std::size_t>(n + 2 * kPad + 16));
                    for (auto& p : destination) p = static_cast<std::uint16_t>(random());
                    std::vector<std::uint16_t> expected(destination);
                    const int mapAlign = sourceAlign % 8;
                    blitrows::detail::applyRow(parameters, destination.data() + kPad + destinationAlign,
                                               sourceBuffer.data() + kPad + sourceAlign,
                                               hasMap ? map.data() + mapAlign : nullptr, n, wide);
                    for (int i = 0; i < n; ++i) {
                        std::uint16_t result = 0;
                        auto& into = expected[static_cast<std::size_t>(kPad + destinationAlign + i)];
                        const std::uint8_t mapValue = hasMap ? map[static_cast<std::size_t>(mapAlign + i)] : 0;
                        if (blitrows::referencePixel(parameters, source[static_cast<std::size_t>(i)], mapValue, into,
                                                     result))
                            into = result;
                    }
                    ASSERT_EQ(destination, expected)
                        << "wide " << wide << " alpha " << alpha << " map " << hasMap << " key " << sourceKey
                        << " mode " << static_cast<int>(parameters.mode) << " n " << n;
                    ++checked;
                }
            }
        }
    }
    EXPECT_GE(checked, 300 * 4 * 41);
}

TEST(FastRows, FillAgreesWithThePlainLoopAtEveryAlignment) {
    std::mt19937 random(22);
    for (bool wide : paths()) {
        for (int align = 0; align < 16; ++align) {
            for (int n : lengths()) {
                if (n > 200 && (n + align) % 7 != 0) continue;  // every short length, a seventh of the long ones
                const auto value = static_cast<std::uint16_t>(random());
                std::vector<std::uint16_t> buffer(static_cast<std::size_t>(n + 2 * kPad + 16), kGuard);
                std::vector<std::uint16_t> expected(buffer);
                for (int i = 0; i < n; ++i) expected[static_cast<std::size_t>(kPad + align + i)] = value;
                blitrows::detail::fillPixels(buffer.data() + kPad + align, static_cast<std::size_t>(n), value, wide);
                ASSERT_EQ(buffer, expected) << "wide " << wide << " n " << n << " align " << align;
            }
        }
    }
}

TEST(FastRows, SolidFillOfRectanglesAgreesWithAPixelByPixelFill) {
    std::mt19937 random(23);
    for (int round = 0; round < 400; ++round) {
        const int width = 1 + static_cast<int>(random() % 97), height = 1 + static_cast<int>(random() % 23);
        auto surface = makeSurface(width, height, [&](int, int) { return static_cast<std::uint16_t>(random()); });
        auto expected = pixelsOf(*surface);
        const int clipX = static_cast<int>(random() % static_cast<unsigned>(width));
        const int clipY = static_cast<int>(random() % static_cast<unsigned>(height));
        const bool clipped = round % 3 == 0;
        if (clipped) surface->setClip(clipX, clipY, width - clipX, height - clipY);
        // Rectangles inside, across every edge, whole rows (one run) and the whole surface (w, h -1).
        int x = static_cast<int>(random() % static_cast<unsigned>(width + 8)) - 4;
        int y = static_cast<int>(random() % static_cast<unsigned>(height + 8)) - 4;
        int w = static_cast<int>(random() % static_cast<unsigned>(width + 8));
        int h = static_cast<int>(random() % static_cast<unsigned>(height + 8));
        if (round % 4 == 1) x = 0, w = width;
        if (round % 8 == 2) w = -1, h = -1;
        // Black goes through the whole-row clear; the others through the fill.
        const COLORREF colour = round % 5 == 0 ? RGB(0, 0, 0)
                                               : RGB(random() & 0xFF, random() & 0xFF, random() & 0xFF);
        const std::uint16_t value = rgb565::fromColorRef(colour);
        // A negative size stands for the clip area's; the clip area runs to the surface's far edges.
        const int areaX = clipped ? clipX : 0, areaY = clipped ? clipY : 0;
        const int right = std::min(x + (w < 0 ? width - areaX : w), width);
        const int bottom = std::min(y + (h < 0 ? height - areaY : h), height);
        for (int py = std::max(y, areaY); py < bottom; ++py)
            for (int px = std::max(x, areaX); px < right; ++px) expected[static_cast<std::size_t>(py * width + px)] = value;
        surface->fillRect(x, y, w, h, static_cast<int>(colour), 0);
        ASSERT_EQ(pixelsOf(*surface), expected) << "round " << round << " rect " << x << "," << y << " " << w << "x" << h;
    }
}

}  // namespace
