/*
 * Checks blits from one surface to another: clipping and status codes, moves within one surface,
 * and what the transparency and colour key settings do to pixels. Sources are mostly filled from a
 * position-dependent pattern, drawn with drawTo2 and read back pixel by pixel, so a shifted or
 * missing row shows up. The randomised test compares the real row loops with
 * blitrows::referencePixel under the rule that blitrows::chooseMode returns. It therefore relies
 * on the last test, which checks chooseMode itself against a table.
 */
#include <gtest/gtest.h>

#include <random>

#include "render/surfaces/BlitRows.h"
#include "render/surfaces/Rgb565.h"
#include "SurfaceTestHelpers.h"

namespace {

// The cast keeps the low 16 bits, and positions within these small sources give different values.
// In the 6x4 source no pixel equals 0x0001, so the clipping test can use that value to mean "not
// written".
std::uint16_t blitPattern(int x, int y) { return static_cast<std::uint16_t>((x * 37 + y * 101) * 257 + 3); }

}  // namespace

// The codes are not symmetric: a start past the right or bottom clip edge gives -1, while a source
// that ends before the left edge gives -4, the same as an empty rectangle. Rectangles hold left,
// top, right and bottom, with right and bottom exclusive, so {2, 1, 2, 3} has no columns.
TEST(BlitClipping, StatusCodesAndClippedArea) {
    struct Case {
        const char* name;
        int x, y;
        bool useRect;
        int rect[4];
        int clip[4];  // clip w 0: none
        int expected;
    };
    const Case cases[] = {
        {"inside", 2, 3, false, {}, {0, 0, 0, 0}, 0},
        {"right of the clip", 10, 0, false, {}, {2, 2, 8, 8}, -1},
        {"below the clip", 0, 10, false, {}, {2, 2, 8, 8}, -1},
        {"rect starts beyond source width", 0, 0, true, {6, 0, 9, 2}, {0, 0, 0, 0}, -2},
        {"rect starts beyond source height", 0, 0, true, {0, 4, 2, 9}, {0, 0, 0, 0}, -3},
        {"empty rect", 0, 0, true, {2, 1, 2, 3}, {0, 0, 0, 0}, -4},
        {"entirely left of the clip", -10, 0, false, {}, {0, 0, 0, 0}, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfacePtr source = makeSurface(6, 4, blitPattern);
        SurfacePtr target(createMemGraph(20, 20));
        // The clip is x, y, width and height: {2, 2, 8, 8} covers columns 2 to 9, so x = 10 is the
        // first column beyond it.
        if (c.clip[2] > 0) target->setClip(c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
        // The table entry is const, so the call gets a writable copy.
        int rect[4] = {c.rect[0], c.rect[1], c.rect[2], c.rect[3]};
        EXPECT_EQ(source->drawTo(0, c.x, c.y, target.get(), c.useRect ? rect : nullptr, 1, 0, nullptr), c.expected);
    }
}

// An empty source has its own code, -7, while for an empty target only a negative status is
// required. A target with drawing switched off answers -11 through both drawTo2 and drawToChecked.
TEST(BlitClipping, EmptySurfacesAndDisabledTargets) {
    SurfacePtr source = makeSurface(4, 4, blitPattern);
    SurfacePtr empty(new MemGraph());
    SurfacePtr target(createMemGraph(8, 8));
    EXPECT_EQ(empty->drawTo2(0, 0, target.get(), nullptr, 0, 0, nullptr), -7);
    EXPECT_LT(source->drawTo2(0, 0, empty.get(), nullptr, 0, 0, nullptr), 0);
    target->setDrawEnabled(false);
    EXPECT_EQ(source->drawTo2(0, 0, target.get(), nullptr, 0, 0, nullptr), -11);
    EXPECT_EQ(source->drawToChecked(0, 0, target.get(), nullptr, 0, 0, nullptr), -11);
}

TEST(BlitClipping, SourcesHalfOutsideTheTargetDrawOnlyTheirInside) {
    struct Case { int x, y; };
    // One case for each corner. At (5, 6) only columns 5 to 7 and rows 6 to 7 of the target are
    // hit, which is source columns 0 to 2 and rows 0 to 1.
    const Case cases[] = {{-3, -2}, {5, 6}, {-3, 6}, {5, -2}};
    for (const Case& c : cases) {
        // Packs the position into one number for the failure message: (-3, 6) shows as -294.
        SCOPED_TRACE(c.x * 100 + c.y);
        SurfacePtr source = makeSurface(6, 4, blitPattern);
        SurfacePtr target = makeFilled(8, 8, 0x0001);
        ASSERT_EQ(source->drawTo2(c.x, c.y, target.get(), nullptr, 1, 0, nullptr), 0);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Maps the target pixel back to the source. For x = -3, target column 0 must show
                // source column 3, so clipping has to advance the source start as well as shorten
                // the row.
                const int sx = x - c.x, sy = y - c.y;
                const bool inside = sx >= 0 && sx < 6 && sy >= 0 && sy < 4;
                ASSERT_EQ(pixelAt(*target, x, y), inside ? blitPattern(sx, sy) : 0x0001) << x << "," << y;
            }
        }
    }
}

TEST(BlitClipping, SourceRectangleLeftOfTheSourceIsCut) {
    // A rectangle reaching left of and above the source must not read before its buffer.
    SurfacePtr source = makeSurface(4, 4, blitPattern);
    SurfacePtr target = makeFilled(8, 8, 0x0001);
    // Cutting two columns and one row off the front also moves the destination: source (0, 0)
    // lands at (1 + 2, 1 + 1) = (3, 2), not at (1, 1). The exclusive right edge 3 ends the row
    // after target column 5.
    int rect[4] = {-2, -1, 3, 2};
    ASSERT_EQ(source->drawTo2(1, 1, target.get(), rect, 1, 0, nullptr), 0);
    EXPECT_EQ(pixelAt(*target, 2, 1), 0x0001);
    EXPECT_EQ(pixelAt(*target, 3, 2), blitPattern(0, 0));
    EXPECT_EQ(pixelAt(*target, 5, 3), blitPattern(2, 1));
    EXPECT_EQ(pixelAt(*target, 6, 3), 0x0001);
    EXPECT_EQ(pixelAt(*target, 3, 4), 0x0001);
}

// Source and destination rows overlap here. Moving down needs the rows copied from the bottom up,
// and moving up needs the opposite order; otherwise a row would be overwritten before it is read.
TEST(BlitSelf, MovesOneRowDownAndUpWithoutSmearing) {
    for (int direction : {1, -1}) {
        SCOPED_TRACE(direction);
        SurfacePtr surface = makeSurface(7, 6, blitPattern);
        // The expected values must come from this snapshot, since the blit overwrites part of its
        // own source.
        const std::vector<std::uint16_t> before = pixelsOf(*surface);
        int rect[4] = {0, 1, 7, 5};
        ASSERT_EQ(surface->drawTo2(0, 1 + direction, surface.get(), rect, 0, 0, nullptr), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(pixelAt(*surface, x, 1 + direction + y), before[(1 + y) * 7 + x]);
    }
    SurfacePtr surface = makeSurface(5, 5, blitPattern);
    // Drawing a surface onto itself at its own position is refused with -1.
    EXPECT_EQ(surface->drawTo2(0, 0, surface.get(), nullptr, 0, 0, nullptr), -1);
}

TEST(BlitModes, TransparencyEdgeValues) {
    SurfacePtr source = makeFilled(5, 1, 0xF800);
    SurfacePtr target = makeFilled(5, 1, 0x001F);
    EXPECT_EQ(source->drawTo2(0, 0, target.get(), nullptr, 0, 99, nullptr), 0);
    EXPECT_EQ(pixelAt(*target, 0, 0), 0x001F);  // above 98: nothing
    // 98 is the last level that still draws. 98 * 64 / 100 is 62 after truncation, so the target
    // keeps 62/64: blue 31 becomes 30, and the 2/64 of red truncates to 0.
    ASSERT_EQ(source->drawTo2(0, 0, target.get(), nullptr, 0, 98, nullptr), 0);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixelAt(*target, x, 0), 0x001E);  // t = 62
    // From -200 downwards nothing is drawn, so the pixel keeps the value of the previous blit.
    source->drawTo2(0, 0, target.get(), nullptr, 0, -200, nullptr);
    EXPECT_EQ(pixelAt(*target, 0, 0), 0x001E);
}

TEST(BlitModes, HalfBlendLeavesMagentaOutToTheLastPixel) {
    // Widths that are not multiples of four: the tail pixels follow the same rule.
    for (int width : {5, 6, 7, 9, 13}) {
        SCOPED_TRACE(width);
        SurfacePtr source = makeSurface(width, 1, [](int x, int) {
            return static_cast<std::uint16_t>(x % 2 == 0 ? 0xF81F : 0xFFFF);
        });
        // With no key colour set, leaving magenta out must come from the half blend itself.
        source->setKeyColor565(-1);
        SurfacePtr target = makeFilled(width, 1, 0x0000);
        ASSERT_EQ(source->drawTo2(0, 0, target.get(), nullptr, 0, 50, nullptr), 0);
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(pixelAt(*target, x, 0), x % 2 == 0 ? 0x0000 : rgb565::half(0xFFFF, 0)) << x;
    }
}

TEST(BlitModes, AdditiveSkipsBlackAndKey) {
    SurfacePtr source = makeSurface(6, 1, [](int x, int) {
        const std::uint16_t values[] = {0x0000, 0xF81F, 0xFFFF, 0x0000, 0x0841, 0x0000};
        return values[x];
    });
    SurfacePtr target = makeFilled(6, 1, 0x18E3);  // 3, 7 (green 6-bit), 3
    ASSERT_EQ(source->drawTo2(0, 0, target.get(), nullptr, 0, -50, nullptr), 0);
    EXPECT_EQ(pixelAt(*target, 0, 0), 0x18E3);
    EXPECT_EQ(pixelAt(*target, 1, 0), 0x18E3);
    // Level -50 adds the source with a share of 32 out of 64.
    EXPECT_EQ(pixelAt(*target, 2, 0), rgb565::add(0xFFFF, 0x18E3, 32));
    EXPECT_EQ(pixelAt(*target, 3, 0), 0x18E3);
}

TEST(BlitModes, OpaqueCopyAndKeyedCopy) {
    SurfacePtr source = makeSurface(4, 1, [](int x, int) { return static_cast<std::uint16_t>(x == 1 ? 0x0007 : 0x1000 + x); });
    source->setKeyColor565(0x0007);
    SurfacePtr target = makeFilled(4, 1, 0x5555);
    // Mode 0 with a key colour skips it; mode 1 copies everything.
    ASSERT_EQ(source->drawTo2(0, 0, target.get(), nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(pixelAt(*target, 1, 0), 0x5555);
    EXPECT_EQ(pixelAt(*target, 2, 0), 0x1002);
    // The same source still has its key colour, but mode 1 ignores it and overwrites pixel 1 as
    // well.
    ASSERT_EQ(source->drawTo2(0, 0, target.get(), nullptr, 1, 0, nullptr), 0);
    EXPECT_EQ(pixelAt(*target, 1, 0), 0x0007);
    // Without a key colour of its own, mode 2 skips magenta.
    SurfacePtr magenta = makeFilled(2, 1, 0xF81F);
    magenta->drawTo2(0, 0, target.get(), nullptr, 2, 0, nullptr);
    // 0x1000 was left here by the mode 1 copy above, so the magenta pixel was skipped.
    EXPECT_EQ(pixelAt(*target, 0, 0), 0x1000);
}

// The row loops against the per-pixel rules, over every mode, odd offsets and odd widths.
TEST(BlitModes, RandomisedBlitsAgreeWithThePerPixelRules) {
    // The fixed seed repeats the same rounds on every run, so the round number in a failure
    // message can be reproduced.
    std::mt19937 random(7);
    // Zero is listed twice, so plain copies come up more often. The other values sit on and around
    // the limits between modes, such as 50 and 51 or -100 and -101.
    const int alphas[] = {0, 0, 1, 17, 30, 50, 51, 77, 98, -1, -50, -100, -101, -150, -199, -250};
    const int keys[] = {-1, 0x0000, 0x1234, 0xF81F};
    for (int round = 0; round < 400; ++round) {
        const int width = 1 + static_cast<int>(random() % 23);
        const int height = 1 + static_cast<int>(random() % 5);
        const int alpha = alphas[random() % std::size(alphas)];
        const int key = keys[random() % std::size(keys)];
        const int mode = static_cast<int>(random() % 3);
        const bool withMap = random() % 3 == 0;
        const int x = static_cast<int>(random() % 9) - 3;
        const int y = static_cast<int>(random() % 5) - 2;
        SCOPED_TRACE(testing::Message() << "round " << round << " w " << width << " alpha " << alpha << " key "
                                        << key << " mode " << mode << " map " << withMap << " at " << x << "," << y);
        // About one pixel in eight is the key colour, or magenta if there is none, and about one
        // in eight is black. Purely random pixels would seldom hit these special cases.
        SurfacePtr source = makeSurface(width, height, [&](int, int) {
            const unsigned pick = random() % 8;
            if (pick == 0) return static_cast<std::uint16_t>(key >= 0 ? key : 0xF81F);
            if (pick == 1) return std::uint16_t{0};
            return static_cast<std::uint16_t>(random());
        });
        source->setKeyColor565(key);
        if (withMap) {
            ASSERT_TRUE(source->ensureAlphaMap());
            for (int i = 0; i < width * height; ++i) source->alphaMap()[i] = static_cast<std::uint8_t>(random() % 65);
        }
        SurfacePtr target = makeSurface(17, 7, [&](int, int) { return static_cast<std::uint16_t>(random()); });
        const std::vector<std::uint16_t> before = pixelsOf(*target);
        const int status = source->drawTo2(x, y, target.get(), nullptr, mode, alpha, nullptr);
        // Clipping results down to -4 are accepted, because a source of width 1 at x = -3 misses
        // the target completely. The comparison below still runs and then requires an unchanged
        // target.
        ASSERT_GE(status, -4);
        const blitrows::RowParameters rule = blitrows::chooseMode(mode, alpha, withMap, key);
        for (int ty = 0; ty < 7; ++ty) {
            for (int tx = 0; tx < 17; ++tx) {
                const int sx = tx - x, sy = ty - y;
                std::uint16_t expected = before[ty * 17 + tx];
                if (sx >= 0 && sy >= 0 && sx < width && sy < height) {
                    const std::uint8_t mapValue = withMap ? source->alphaMap()[sy * width + sx] : 0;
                    std::uint16_t result = 0;
                    // A false return means the rule leaves the pixel out, so the value from before
                    // the blit stays expected.
                    if (blitrows::referencePixel(rule, pixelAt(*source, sx, sy), mapValue, expected, result))
                        expected = result;
                }
                ASSERT_EQ(pixelAt(*target, tx, ty), expected) << tx << "," << ty;
            }
        }
    }
}

// A positive level becomes a share of 64, truncated: 30 gives 19 and 40 gives 25. The additive
// share reaches 0 at -100, and multiply then runs from 64 at -101 to 127 at -199. An alpha map
// takes over at levels 0 and 40, but at -50 additive wins over it.
TEST(BlitModes, ModeChoiceFollowsTheTransparencyTable) {
    using blitrows::Mode;
    struct Case { int mode, alpha; bool map; int key; Mode expected; int share; };
    const Case cases[] = {
        {0, 0, false, -1, Mode::Opaque, 0},      {1, 0, false, 5, Mode::Opaque, 0},
        {0, 0, false, 5, Mode::Keyed, 0},        {2, 0, false, -1, Mode::Keyed, 0},
        {0, 0, true, -1, Mode::AlphaMap, 0},     {0, 40, true, -1, Mode::AlphaMap, 25},
        {0, 50, false, -1, Mode::Half, 0},       {0, 51, false, 5, Mode::Half, 0},
        {0, 30, false, 5, Mode::KeyedBlend, 19}, {0, 30, false, -1, Mode::Blend, 19},
        {0, -50, false, -1, Mode::Additive, 32}, {0, -100, false, -1, Mode::Additive, 0},
        {0, -101, false, -1, Mode::Multiply, 64}, {0, -199, false, -1, Mode::Multiply, 127},
        {0, -200, false, -1, Mode::None, 0},     {0, 99, false, -1, Mode::None, 0},
        {0, -50, true, -1, Mode::Additive, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.alpha << " " << c.map << " " << c.key);
        const blitrows::RowParameters chosen = blitrows::chooseMode(c.mode, c.alpha, c.map, c.key);
        EXPECT_EQ(chosen.mode, c.expected);
        // The share is compared just for the modes where the table gives it a meaning; the zeros
        // in the other rows are fillers.
        if (c.expected != Mode::Opaque && c.expected != Mode::Keyed && c.expected != Mode::Half &&
            c.expected != Mode::None) {
            EXPECT_EQ(chosen.share, c.share);
        }
    }
}
