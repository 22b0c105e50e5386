#include <gtest/gtest.h>

#include "render/surfaces/Rgb565.h"
#include "SurfaceTestHelpers.h"

namespace {

std::uint16_t pattern(int x, int y) { return static_cast<std::uint16_t>(0x0100 + x * 16 + y); }

BITADJUST adjustment(int angle, float scaleX, float scaleY) {
    BITADJUST adjust;
    adjust.bits = 0x3;  // the flag bits are not read
    adjust.setAngle(angle);
    adjust.scaleX = scaleX;
    adjust.scaleY = scaleY;
    return adjust;
}

}  // namespace

TEST(AdjustedBlit, AngleFieldRoundTrips) {
    for (int angle : {0, 90, 359, 361, 362, 363, -45}) {
        BITADJUST adjust = adjustment(angle, 1, 1);
        EXPECT_EQ(adjust.angle(), angle);
        EXPECT_EQ(adjust.bits & 3u, 3u);
    }
}

TEST(AdjustedBlit, MirrorsKeepTheSize) {
    struct Case { int angle; bool flipX, flipY; };
    const Case cases[] = {{361, true, false}, {362, false, true}, {363, true, true}, {0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        SurfacePtr source = makeSurface(5, 3, pattern);
        SurfacePtr target = makeFilled(9, 7, 0x0001);
        BITADJUST adjust = adjustment(c.angle, 1.0f, 1.0f);
        ASSERT_EQ(source->drawTo2(2, 2, target.get(), nullptr, 0, 0, &adjust), 0);
        for (int y = 0; y < 7; ++y) {
            for (int x = 0; x < 9; ++x) {
                const int sx = x - 2, sy = y - 2;
                if (sx < 0 || sy < 0 || sx >= 5 || sy >= 3) {
                    ASSERT_EQ(pixelAt(*target, x, y), 0x0001) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(pixelAt(*target, x, y), pattern(c.flipX ? 4 - sx : sx, c.flipY ? 2 - sy : sy)) << x << "," << y;
            }
        }
    }
}

TEST(AdjustedBlit, ScalesByNearestPixel) {
    SurfacePtr source = makeSurface(3, 2, pattern);
    SurfacePtr target = makeFilled(8, 8, 0x0001);
    BITADJUST adjust = adjustment(0, 2.0f, 1.5f);
    ASSERT_EQ(source->drawTo2(1, 1, target.get(), nullptr, 0, 0, &adjust), 0);
    // 6 x 3 pixels: column c comes from c / 2, row r from r * 100 / 150.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(pixelAt(*target, 1 + x, 1 + y), pattern(x / 2, y * 100 / 150));
    EXPECT_EQ(pixelAt(*target, 7, 1), 0x0001);
    EXPECT_EQ(pixelAt(*target, 1, 4), 0x0001);
    BITADJUST tooSmall = adjustment(0, 0.001f, 1.0f);
    EXPECT_EQ(source->drawTo2(0, 0, target.get(), nullptr, 0, 0, &tooSmall), -1);
}

TEST(AdjustedBlit, QuarterTurnMovesTheCorners) {
    // A single bright pixel in the source's top-right corner; turned by 90 degrees about the
    // destination position it must land above that position, not to its right.
    SurfacePtr source = makeSurface(9, 9, [](int x, int y) { return static_cast<std::uint16_t>(x == 8 && y == 0 ? 0xFFFF : 0x0000); });
    source->setKeyColor565(0x0000);
    SurfacePtr target = makeFilled(40, 40, 0x0001);
    BITADJUST adjust = adjustment(90, 1.0f, 1.0f);
    ASSERT_EQ(source->drawTo2(20, 20, target.get(), nullptr, 0, 0, &adjust), 0);
    int brightX = -1, brightY = -1;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            if (pixelAt(*target, x, y) != 0x0001 && pixelAt(*target, x, y) != 0x0000) {
                brightX = x;
                brightY = y;
            }
    ASSERT_GE(brightX, 0);
    EXPECT_NEAR(brightX, 20, 1);
    EXPECT_NEAR(brightY, 12, 1);
    // Nothing is drawn right of the position: the picture turned upwards.
    for (int y = 0; y < 40; ++y)
        for (int x = 30; x < 40; ++x) ASSERT_EQ(pixelAt(*target, x, y), 0x0001);
}

TEST(AdjustedBlit, TransparencyAndClip) {
    SurfacePtr source = makeFilled(4, 4, 0xF800);
    SurfacePtr target = makeFilled(6, 6, 0x001F);
    target->setClip(0, 0, 3, 6);
    BITADJUST adjust = adjustment(361, 1.0f, 1.0f);
    ASSERT_EQ(source->drawTo2(1, 1, target.get(), nullptr, 0, 98, &adjust), 0);
    EXPECT_EQ(pixelAt(*target, 2, 2), 0x001E);
    EXPECT_EQ(pixelAt(*target, 3, 2), 0x001F);  // outside the clip
    EXPECT_EQ(source->drawTo2(1, 1, target.get(), nullptr, 0, 99, &adjust), 0);
}

TEST(AdjustedBlit, SmoothedRotationKeepsInsideAndBlendsTheRim) {
    SurfacePtr source = makeFilled(20, 20, 0xF800);
    SurfacePtr target = makeFilled(60, 60, 0x0000);
    BITADJUST adjust = adjustment(45, 1.0f, 1.0f);
    ASSERT_EQ(source->drawTo2(30, 30, target.get(), nullptr, 0, 0, &adjust), 0);
    // Turned by 45 degrees about (30, 30) (counter-clockwise on the screen) the square's corners land
    // near (44, 16), (59, 30) and (45, 44): its centre near (44, 30).
    EXPECT_EQ(pixelAt(*target, 44, 30), 0xF800);
    EXPECT_EQ(pixelAt(*target, 44, 18), 0xF800);
    EXPECT_EQ(pixelAt(*target, 30, 44), 0x0000);
    EXPECT_EQ(pixelAt(*target, 5, 5), 0x0000);
    EXPECT_EQ(pixelAt(*target, 55, 55), 0x0000);
    int blended = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 60; ++x) {
            const std::uint16_t value = pixelAt(*target, x, y);
            if (value != 0 && value != 0xF800) {
                ++blended;
                EXPECT_EQ(value & 0x07FF, 0) << x << "," << y;  // only red, weaker
            }
        }
    }
    EXPECT_GT(blended, 10);
}

TEST(AdjustedBlit, OwnTransparencyGoesIntoTheTargetMap) {
    SurfacePtr source = makeFilled(2, 1, 0xFFFF);
    ASSERT_TRUE(source->ensureAlphaMap());
    source->alphaMap()[0] = 16;
    BITADJUST adjust = adjustment(361, 1.0f, 1.0f);
    SurfacePtr plain = makeFilled(2, 1, 0x0000);
    ASSERT_EQ(source->drawTo2(0, 0, plain.get(), nullptr, 0, 0, &adjust), 0);
    EXPECT_EQ(pixelAt(*plain, 0, 0), 0xFFFF);  // mirrored: the opaque pixel comes first
    EXPECT_EQ(pixelAt(*plain, 1, 0), rgb565::blend(0xFFFF, 0x0000, 16));
    SurfacePtr mapped = makeFilled(2, 1, 0x0000);
    ASSERT_TRUE(mapped->ensureAlphaMap());
    ASSERT_EQ(source->drawTo2(0, 0, mapped.get(), nullptr, 0, 0, &adjust), 0);
    EXPECT_EQ(pixelAt(*mapped, 1, 0), 0xFFFF);
    EXPECT_EQ(mapped->alphaMap()[1], 16);
    EXPECT_EQ(mapped->alphaMap()[0], 0);
}
