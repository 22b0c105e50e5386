#include <gtest/gtest.h>

#include <climits>

#include "SurfaceTestHelpers.h"

namespace {

std::uint16_t scalingPattern(int x, int y) { return static_cast<std::uint16_t>(x * 64 + y + 1); }

}  // namespace

TEST(ScaledCopies, NearestPixelAtEveryPercentage) {
    for (int percent : {25, 50, 75, 100, 150, 200}) {
        SCOPED_TRACE(percent);
        SurfacePtr source = makeSurface(8, 6, scalingPattern);
        source->setKeyColor565(0x0042);
        source->setName("pictures/a.gif");
        SurfacePtr copy(source->scaledCopy(percent));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->width(), 8 * percent / 100);
        EXPECT_EQ(copy->height(), 6 * percent / 100);
        EXPECT_EQ(copy->keyColor(), 0x0042);
        EXPECT_STREQ(copy->name(), "pictures/a.gif");
        for (int y = 0; y < copy->height(); ++y)
            for (int x = 0; x < copy->width(); ++x)
                ASSERT_EQ(pixelAt(*copy, x, y), scalingPattern(x * 100 / percent, y * 100 / percent)) << x << "," << y;
    }
    SurfacePtr source = makeSurface(8, 6, scalingPattern);
    EXPECT_EQ(source->scaledCopy(0), nullptr);
    EXPECT_EQ(source->scaledCopy(5), nullptr);  // 0 x 0
}

TEST(ScaledCopies, FullSizeCarriesTheMap) {
    SurfacePtr source = makeSurface(3, 3, scalingPattern);
    ASSERT_TRUE(source->ensureAlphaMap());
    source->alphaMap()[4] = 40;
    SurfacePtr copy(source->scaledCopy(100));
    ASSERT_TRUE(copy && copy->alphaMap());
    EXPECT_EQ(copy->alphaMap()[4], 40);
}

TEST(ScaleSelf, RescalesOrLeavesAlone) {
    struct Case { int factor; int width, height; };
    const Case cases[] = {{2, 10, 6}, {-2, 2, 1}, {0, 5, 3}, {-9, 5, 3}, {INT_MIN, 5, 3}, {INT_MAX, 5, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        SurfacePtr surface = makeSurface(5, 3, scalingPattern);
        surface->scaleSelf(c.factor);
        ASSERT_EQ(surface->width(), c.width);
        ASSERT_EQ(surface->height(), c.height);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                int sx = x, sy = y;
                if (c.factor > 0) {
                    sx = x / c.factor;
                    sy = y / c.factor;
                } else if (c.factor < 0 && c.width != 5) {
                    sx = x * -c.factor;
                    sy = y * -c.factor;
                }
                if (c.width == 5) {
                    sx = x;
                    sy = y;
                }
                ASSERT_EQ(pixelAt(*surface, x, y), scalingPattern(sx, sy));
            }
        }
        // The result is a usable picture: it blits.
        SurfacePtr target(createMemGraph(12, 8));
        EXPECT_EQ(surface->drawTo2(0, 0, target.get(), nullptr, 1, 0, nullptr), 0);
        EXPECT_EQ(pixelAt(*target, 0, 0), scalingPattern(0, 0));
    }
    SurfacePtr frame = makeSurface(5, 3, scalingPattern);
    frame->setFrameKind(2);
    frame->scaleSelf(2);
    EXPECT_EQ(frame->width(), 5);
}

TEST(Reductions, ShrinkTakesTheNearestSourcePixel) {
    SurfacePtr surface(createMemGraph(1, 1));
    const std::uint16_t source[4 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::uint16_t out[4] = {};
    surface->shrink16(source, 4, out, 2, 4, 4, 50);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 3);
    EXPECT_EQ(out[2], 9);
    EXPECT_EQ(out[3], 11);
    std::uint16_t untouched[4] = {7, 7, 7, 7};
    surface->shrink16(source, 4, untouched, 2, 4, 4, 100);
    EXPECT_EQ(untouched[0], 7);
    const std::uint8_t bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::uint8_t outBytes[4] = {};
    surface->shrink8(bytes, 3, outBytes, 2, 3, 3, 70);  // 2 x 2: columns 0 and 1 (100 / 70)
    EXPECT_EQ(outBytes[0], 1);
    EXPECT_EQ(outBytes[1], 2);
    EXPECT_EQ(outBytes[2], 4);
    EXPECT_EQ(outBytes[3], 5);
}
