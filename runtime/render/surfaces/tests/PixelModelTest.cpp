/*
 * Checks the 16-bit pixel model in two layers. The first tests feed known values to the rgb565
 * conversions and blend rules; the others exercise MemGraph, covering size, clip, key colour,
 * cut-outs, buffer ownership and read-outs. Expected values are written out as numbers, so a
 * change in rounding or channel order fails here directly. Surfaces are held in SurfacePtr,
 * including those returned by createMemGraph and getSubGraph.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "render/surfaces/Rgb565.h"
#include "SurfaceTestHelpers.h"

// Red and blue lose three low bits and green two. RGB(0x12, 0x34, 0x56) gives 2, 13 and 10, which
// pack to 0x1000 + 0x01A0 + 0x000A = 0x11AA.
TEST(PixelModel, ColorRefBecomes565) {
    struct Case { COLORREF colour; std::uint16_t expected; };
    const Case cases[] = {
        {RGB(255, 0, 0), 0xF800}, {RGB(0, 255, 0), 0x07E0}, {RGB(0, 0, 255), 0x001F},
        {RGB(255, 255, 255), 0xFFFF}, {RGB(0x07, 0x03, 0x07), 0x0000},  // low bits are dropped
        {RGB(0x12, 0x34, 0x56), 0x11AA}, {RGB(255, 0, 255), 0xF81F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(rgb565::fromColorRef(c.colour), c.expected);
    }
}

// toBgr32 puts red in the lowest byte, as COLORREF does, and toRgb32 puts blue there. Full
// channels come back as 0xF8 rather than 0xFF, because the low three bits are left at zero.
TEST(PixelModel, ConversionsBackKeepFiveBitsPerChannel) {
    // 0x07E0 is full green: only its upper five bits survive, shifted left 3.
    EXPECT_EQ(rgb565::toBgr32(0x07E0), 0x0000F800u);
    EXPECT_EQ(rgb565::toBgr32(0xF800), 0x000000F8u);
    EXPECT_EQ(rgb565::toBgr32(0x001F), 0x00F80000u);
    EXPECT_EQ(rgb565::toBgr32(0x0020), 0x0u);  // the lowest green bit is dropped
    EXPECT_EQ(rgb565::toRgb32(0xF800), 0x00F80000u);
    EXPECT_EQ(rgb565::toRgb32(0x001F), 0x000000F8u);
    EXPECT_EQ(rgb565::toRgb32(0x07E0), 0x0000F800u);
}

// Bad text never fails: each missing or invalid digit still gets a value. "#zz0000" reads red as
// 10 * 16 + 10 = 0xAA, and "#1" reads it as 1 * 16 + 0 = 0x10.
TEST(PixelModel, ColourTextReadsRedFirst) {
    struct Case { const char* text; COLORREF expected; };
    const Case cases[] = {
        {"#FF0000", RGB(255, 0, 0)}, {"#00ff80", RGB(0, 255, 128)}, {"#123456", RGB(0x12, 0x34, 0x56)},
        {"#zz0000", RGB(0xAA, 0, 0)},  // not a hex digit: 10
        {"#12", RGB(0x12, 0, 0)},      // the end of the text counts as 0
        {"#1", RGB(0x10, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(rgb565::parseColorText(c.text), c.expected);
    }
}

// The third argument of blend is the destination's share out of 64, so 0 returns the source and 64
// the destination. Add and multiply work with five bits of green, which is why white comes back as
// 0xFFDF.
TEST(PixelModel, BlendRulesOnKnownValues) {
    // Red over blue with t = 62 (alpha 98): red keeps 2/64 (truncated to 0), blue 62/64 of 31 = 30.
    EXPECT_EQ(rgb565::blend(0xF800, 0x001F, 62), 0x001E);
    EXPECT_EQ(rgb565::blend(0xF800, 0x001F, 0), 0xF800);
    EXPECT_EQ(rgb565::blend(0xF800, 0x001F, 64), 0x001F);
    // Each channel is halved on its own and truncated: 31 / 2 = 15 in red and in blue.
    EXPECT_EQ(rgb565::half(0xF800, 0x001F), 0x780F);
    // White added at half strength to black: 15 in each field, the lowest green bit clear.
    EXPECT_EQ(rgb565::add(0xFFFF, 0x0000, 32), 0x7BCF);
    // The sum stops at the channel maximum instead of carrying into the next field.
    EXPECT_EQ(rgb565::add(0xFFFF, 0xFFFF, 64), 0xFFDF);
    EXPECT_EQ(rgb565::multiply(0xFFFF, 0xFFFF, 64), 0xFFDF);
    EXPECT_EQ(rgb565::multiply(0xFFFF, 0x0000, 127), 0x0000);
    // k = 127 doubles a source of 8 into 15, times a destination of 31 / 31.
    EXPECT_EQ(rgb565::multiply(static_cast<std::uint16_t>(8 << 11), static_cast<std::uint16_t>(31 << 11), 127),
              static_cast<std::uint16_t>(15 << 11));
}

// A refused size returns 0 and must leave the old pixels and dimensions in place, so callers can
// go on using the surface. Success returns 1 and replaces the contents.
TEST(MemGraphBasics, CreateRejectsEmptySizesAndKeepsTheSurface) {
    SurfacePtr surface = makeFilled(4, 3, 0x1234);
    EXPECT_EQ(surface->create(0, 5), 0);
    EXPECT_EQ(surface->create(5, -1), 0);
    EXPECT_EQ(surface->width(), 4);
    EXPECT_EQ(pixelAt(*surface, 3, 2), 0x1234);
    ASSERT_EQ(surface->create(7, 2), 1);
    EXPECT_EQ(surface->width(), 7);
    // The pitch is in bytes: 7 pixels of 2 bytes give 14, and two rows give a buffer of 28.
    EXPECT_EQ(surface->pitch(), 14);
    EXPECT_EQ(surface->getBufferSize(), 28);
    EXPECT_EQ(pixelAt(*surface, 6, 1), 0);  // new pixels are black
}

TEST(MemGraphBasics, SetClipStaysInsideTheSurface) {
    SurfacePtr surface(createMemGraph(100, 50));
    surface->setClip(-5, -5, 1000, 1000);
    int clip[4];
    surface->clipRectangle(clip);
    EXPECT_EQ(clip[0], 0);
    EXPECT_EQ(clip[1], 0);
    EXPECT_EQ(clip[2], 100);
    EXPECT_EQ(clip[3], 50);
    // The clip is stored as position and size, so the size shrinks to what is left: 100 - 90 = 10
    // columns and 50 - 40 = 10 rows.
    surface->setClip(90, 40, 30, 30);
    surface->clipRectangle(clip);
    EXPECT_EQ(clip[2], 10);
    EXPECT_EQ(clip[3], 10);
}

TEST(MemGraphBasics, RecreatingSmallerDropsTheOldClip) {
    // A clip kept from a larger size would let blits write past the new buffer.
    SurfacePtr target(createMemGraph(100, 100));
    target->setClip(0, 0, 100, 100);
    ASSERT_EQ(target->create(10, 10), 1);
    SurfacePtr source = makeFilled(100, 100, 0xFFFF);
    EXPECT_EQ(source->drawTo2(0, 0, target.get(), nullptr, 0, 0, nullptr), 0);
    // The last pixel of the new size must be drawn, which shows that the clip covers the whole
    // smaller surface.
    EXPECT_EQ(pixelAt(*target, 9, 9), 0xFFFF);
}

// Mode 2 converts a COLORREF, so 255 (red) becomes 0xF800, and -1 means no key. Mode 3 takes the
// 565 value as it is, and mode 1 picks the colour up from the surface's own pixels.
TEST(MemGraphBasics, KeyColourModes) {
    SurfacePtr surface = makeFilled(2, 2, 0x0123);
    struct Case { int mode; int colour; int expected; };
    const Case cases[] = {{2, 255, 0xF800}, {3, 0x1F, 0x001F}, {2, -1, -1}, {1, 0, 0x0123}, {7, 5, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Clears the key so that a result cannot be left over from the previous case.
        surface->setKeyColor565(-1);
        surface->setKeyColor(c.mode, c.colour);
        EXPECT_EQ(surface->keyColor(), c.expected);
    }
}

TEST(MemGraphBasics, SubGraphClipsEveryEdge) {
    // With fewer than 16 columns, y * 16 + x is different for every pixel, so a cut-out taken from
    // the wrong place is noticed.
    SurfacePtr surface = makeSurface(10, 6, [](int x, int y) { return static_cast<std::uint16_t>(y * 16 + x); });
    surface->setKeyColor565(0x0005);
    struct Case { int w, h, x, y; int expectedW, expectedH; int firstX, firstY; };
    // The size comes before the position, as in getSubGraph. {4, 4, -2, -1} loses two columns and
    // one row in front, leaving 2 x 3 pixels that start at (0, 0).
    const Case cases[] = {
        {8, 3, 5, 1, 5, 3, 5, 1},    // past the right edge: narrower
        {4, 4, -2, -1, 2, 3, 0, 0},  // left of and above the surface: only the inside
        {3, 10, 0, 4, 3, 2, 0, 4},   // past the bottom
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        SurfacePtr sub(surface->getSubGraph(c.w, c.h, c.x, c.y));
        ASSERT_TRUE(sub);
        EXPECT_EQ(sub->width(), c.expectedW);
        EXPECT_EQ(sub->height(), c.expectedH);
        EXPECT_EQ(sub->keyColor(), 0x0005);
        EXPECT_FALSE(sub->drawEnabled());
        for (int y = 0; y < c.expectedH; ++y)
            for (int x = 0; x < c.expectedW; ++x)
                ASSERT_EQ(pixelAt(*sub, x, y), pixelAt(*surface, c.firstX + x, c.firstY + y));
    }
    // No overlap gives a null pointer, not an empty surface: column 10 is just past the right
    // edge, and two columns from -3 end before column 0.
    EXPECT_EQ(surface->getSubGraph(5, 5, 10, 0), nullptr);
    EXPECT_EQ(surface->getSubGraph(2, 2, -3, 0), nullptr);
    // Nothing may be blitted onto a cut-out.
    SurfacePtr sub(surface->getSubGraph(2, 2, 0, 0));
    EXPECT_EQ(surface->drawTo2(0, 0, sub.get(), nullptr, 0, 0, nullptr), -11);
}

TEST(MemGraphBasics, FindDifferentSearchesOnlyTheSurfacePartOfTheArea) {
    // White everywhere but two pixels; rows are searched top to bottom, each from the left.
    SurfacePtr surface = makeFilled(6, 4, 0xFFFF);
    // Rows are 6 pixels long, so the two odd pixels are at (4, 2) and (1, 3). The first one found
    // is (4, 2), because the row counts before the column.
    surface->pixels()[2 * 6 + 4] = 0x001F;
    surface->pixels()[3 * 6 + 1] = 0x07E0;
    struct Case { const char* what; int x, y, w, h; int foundX, foundY; };
    const Case cases[] = {
        {"the whole surface", 0, 0, 6, 4, 4, 2},
        {"left of and above the surface", -3, -2, 9, 9, 4, 2},
        {"past the right and bottom edges", 2, 3, 100, 100, -1, -1},
        {"the lower left corner", 0, 3, 3, 1, 1, 3},
        {"the columns left of both", 0, 0, 1, 4, -1, -1},
        {"right of the surface", 6, 0, 4, 4, -1, -1},
        {"no width", 4, 2, 0, 1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Values that no search can return, so an untouched array is recognisable.
        int found[2] = {-7, -7};
        const int answer = surface->findDifferent(c.x, c.y, c.w, c.h, RGB(255, 255, 255), found);
        if (c.foundX < 0) {
            EXPECT_EQ(answer, -1);
            EXPECT_EQ(found[0], -7) << "nothing written when nothing differs";
        } else {
            // The position is packed with the row in the upper 16 bits: (4, 2) gives 0x20004.
            EXPECT_EQ(answer, (c.foundY << 16) | c.foundX);
            EXPECT_EQ(found[0], c.foundX);
            EXPECT_EQ(found[1], c.foundY);
        }
    }
}

TEST(MemGraphBasics, AdoptedBuffersAreTakenOnlyWithUsableSizes) {
    SurfacePtr surface(createMemGraph(2, 2));
    // The buffer comes from malloc and is not freed here, because adoptPixels takes it over.
    auto* pixels = static_cast<std::uint16_t*>(std::malloc(3 * 2 * sizeof(std::uint16_t)));
    ASSERT_NE(pixels, nullptr);
    for (int i = 0; i < 6; ++i) pixels[i] = static_cast<std::uint16_t>(0x100 + i);
    surface->adoptPixels(pixels, 3, 2);
    EXPECT_EQ(surface->width(), 3);
    EXPECT_EQ(surface->height(), 2);
    EXPECT_EQ(surface->getBufferSize(), 12);
    EXPECT_EQ(pixelAt(*surface, 2, 1), 0x105);
    // A size whose byte count does not fit an int: the buffer is freed and the surface left empty.
    surface->adoptPixels(static_cast<std::uint16_t*>(std::malloc(16)), 70000, 70000);
    EXPECT_EQ(surface->pixels(), nullptr);
    EXPECT_EQ(surface->getBufferSize(), 0);
    surface->adoptPixels(static_cast<std::uint16_t*>(std::malloc(16)), 0, 4);
    EXPECT_EQ(surface->pixels(), nullptr);
}

TEST(MemGraphBasics, GetPixelReadsFieldsAndKey) {
    SurfacePtr surface = makeSurface(3, 1, [](int x, int) {
        const std::uint16_t values[] = {0xF81F, 0xABCD, 0x07E0};
        return values[x];
    });
    surface->setKeyColor565(0xF81F);
    int r = -5, g = -5, b = -5, alpha = -5;
    // A key pixel answers -1 and sets alpha to 0. Positions outside the surface also answer -1, so
    // the return value alone does not tell the two apart.
    EXPECT_EQ(surface->getPixel(0, 0, 0, &r, &g, &b, 0, &alpha), -1);
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(surface->getPixel(0, 1, 0, &r, &g, &b, 0, &alpha), 0xABCD);
    EXPECT_EQ(r, 0xABCD >> 11);
    // Green is shifted by 6 instead of 5 to drop its lowest bit, giving five bits like the other
    // channels: 0xABCD reads as 21, 15 and 13.
    EXPECT_EQ(g, (0xABCD >> 6) & 31);
    EXPECT_EQ(b, 0xABCD & 31);
    EXPECT_EQ(surface->getPixel(0, 3, 0, nullptr, nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(surface->getPixel(0, -1, 0, nullptr, nullptr, nullptr, 0, nullptr), -1);
    // Pixel (0, 0) has the key colour, so the answer comes from its neighbour at (1, 0).
    EXPECT_EQ(surface->getNearColor(0, 0), 0xABCD);
}

TEST(MemGraphBasics, SizeAndReadOuts) {
    SurfacePtr big(createMemGraph(640, 480));
    // The width is in the upper 16 bits and the height in the lower.
    EXPECT_EQ(big->getSize(), (640 << 16) | 480);
    SurfacePtr surface = makeSurface(3, 2, [](int x, int y) { return static_cast<std::uint16_t>(x == 2 && y == 1 ? 0xF800 : 0x001F); });
    std::uint32_t words[6] = {};
    ASSERT_EQ(surface->getPixels32(words, 0, 0), 1);
    // Blue ends up in the third byte, the channel order of toBgr32.
    EXPECT_EQ(words[0], 0x00F80000u);
    EXPECT_EQ(words[5], 0x000000F8u);
    std::uint8_t low[6] = {};
    ASSERT_EQ(surface->getLowBytes(low), 1);
    EXPECT_EQ(low[0], 0x1F);
    EXPECT_EQ(low[5], 0x00);
    int at[2] = {};
    EXPECT_EQ(surface->findDifferent(0, 0, 3, 2, RGB(0, 0, 255), at), (1 << 16) | 2);
    EXPECT_EQ(at[0], 2);
    EXPECT_EQ(at[1], 1);
    // Only columns 0 and 1 of this area lie on the surface, and both are blue, so nothing differs.
    EXPECT_EQ(surface->findDifferent(-4, 0, 6, 1, RGB(0, 0, 255), nullptr), -1);
    EXPECT_EQ(surface->findDifferent(5, 0, 2, 2, RGB(0, 0, 255), nullptr), -1);
}
