// Text on the software surfaces: glyphs rasterised once and composited from the cache, the pen rules of
// strings (two-byte characters, colour tags, password masking), transparency, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/surfaces/MemGraph.h"
#include "render/surfaces/Rgb565.h"
#include "render/text/GlyphCache.h"
#include "render/text/GlyphFont.h"

namespace {

class GlyphDrawing : public ::testing::Test {
protected:
    void SetUp() override {
        installTextDrawing();
        GlyphCache::instance().setCapacity(GlyphCache::kCapacity);
        GlyphCache::instance().releaseAll();
        GlyphCache::instance().resetStats();
    }

    static SurfacePtr surface(int w = 96, int h = 32) {
        SurfacePtr s(createMemGraph(w, h));
        s->font(8, 16, -1, 0, 0, "宋体", -1, -1, 0);
        return s;
    }
    static std::vector<std::uint16_t> pixelsOf(MemGraph& s) {
        return std::vector<std::uint16_t>(s.pixels(), s.pixels() + s.width() * s.height());
    }
    // The pixels of columns [x0, x1) that are not background.
    static std::vector<std::uint16_t> inkIn(MemGraph& s, int x0, int x1) {
        std::vector<std::uint16_t> ink;
        for (int y = 0; y < s.height(); ++y)
            for (int x = x0; x < x1; ++x)
                if (s.pixels()[y * s.width() + x] != 0) ink.push_back(s.pixels()[y * s.width() + x]);
        return ink;
    }
};

TEST_F(GlyphDrawing, TwoLettersDrawnTwiceRenderTwiceAndCompositeFourTimes) {
    SurfacePtr s = surface();
    s->drawString("ab", -1, 0xFFFFFF, 0, 0, 0, 8, 16, 0, 0, false, 0, 0, 0);
    s->drawString("ab", -1, 0xFFFFFF, 0, 0, 0, 8, 16, 0, 0, false, 0, 0, 0);
    const auto stats = GlyphCache::instance().stats();
    EXPECT_EQ(stats.rendered, 2u);
    EXPECT_EQ(stats.composited, 4u);
    EXPECT_EQ(stats.entries, 2u);
}

TEST_F(GlyphDrawing, TwoByteCharacterIsOneEntryAndAdvancesTwoWidths) {
    SurfacePtr together = surface();
    together->drawString("中a", -1, 0xFFFFFF, 0, 0, 0, 8, 16, 0, 0, false, 0, 0, 0);
    EXPECT_EQ(GlyphCache::instance().stats().entries, 2u);
    SurfacePtr apart = surface();
    apart->drawWord("中", 0, 0, 0xFFFF, 0);
    apart->drawWord("a", 16, 0, 0xFFFF, 0);
    EXPECT_EQ(pixelsOf(*together), pixelsOf(*apart));
    EXPECT_FALSE(inkIn(*together, 16, 24).empty());
}

TEST_F(GlyphDrawing, ColourTagOfElevenBytesColoursTheRest) {
    SurfacePtr s = surface();
    s->drawString("a<C=#FF0000>b", -1, 0xFF0000 /* blue as COLORREF */, 0, 0, 0, 8, 16, 0, 0, false, 0, 0, 0);
    const auto a = inkIn(*s, 0, 8);
    const auto b = inkIn(*s, 8, 16);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    for (auto p : a) EXPECT_EQ(p & ~0x001Fu, 0u) << std::hex << p;  // only blue
    for (auto p : b) EXPECT_EQ(p & ~0xF800u, 0u) << std::hex << p;  // only red
    EXPECT_TRUE(inkIn(*s, 16, 96).empty());  // the tag itself draws nothing
}

TEST_F(GlyphDrawing, PasswordDrawsOneAsteriskPerCharacter) {
    SurfacePtr masked = surface();
    masked->drawString("abc", -1, 0xFFFFFF, 0, 0, 0, 8, 16, 0, 0, true, 0, 0, 0);
    SurfacePtr stars = surface();
    stars->drawString("***", -1, 0xFFFFFF, 0, 0, 0, 8, 16, 0, 0, false, 0, 0, 0);
    EXPECT_EQ(pixelsOf(*masked), pixelsOf(*stars));
    EXPECT_FALSE(inkIn(*masked, 16, 24).empty());
}

TEST_F(GlyphDrawing, TransparencyScalesTheBlendWeight) {
    struct Case {
        int transparency;
        std::uint16_t strongest;
    };
    // Full coverage blends at (31 * A) >> 5 of 64 with A = (100 - p) * 64 / 100.
    const Case cases[] = {{0, rgb565::blend(0xFFFF, 0, 64 - 62)},
                          {50, rgb565::blend(0xFFFF, 0, 64 - 31)},
                          {100, 0},
                          {250, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transparency);
        SurfacePtr s = surface();
        s->drawWord("H", 0, 0, 0xFFFF, c.transparency);
        std::uint16_t strongest = 0;
        for (auto p : pixelsOf(*s)) strongest = std::max(strongest, p);
        EXPECT_EQ(strongest, c.strongest);
    }
}

TEST_F(GlyphDrawing, FontKeyAndCacheKey) {
    SurfacePtr s = surface();
    s->font(8, 16, -1, 0, 0, "宋体", -1, -1, 0);
    s->setFontGray(1, 0x808080, 40, 1, 1, 3, 50);
    const int once = s->glyphFont()->fontKey;
    s->font(8, 16, -1, 0, 0, "宋体", -1, -1, 0);
    s->setFontGray(1, 0x808080, 40, 1, 1, 3, 50);
    s->setFontGray(1, 0x808080, 40, 1, 1, 3, 50);
    EXPECT_NE(s->glyphFont()->fontKey, once);

    // 8 wide with weight 1 and 10 wide with weight 0 have the same number; their glyphs stay apart.
    SurfacePtr narrow = surface();
    narrow->font(8, 16, 1, 0, 0, "宋体", -1, -1, 0);
    SurfacePtr wide = surface();
    wide->font(10, 16, 0, 0, 0, "宋体", -1, -1, 0);
    ASSERT_EQ(narrow->glyphFont()->fontKey, wide->glyphFont()->fontKey);
    GlyphCache::instance().resetStats();
    narrow->drawWord("W", 0, 0, 0xFFFF, 0);
    wide->drawWord("W", 0, 0, 0xFFFF, 0);
    EXPECT_EQ(GlyphCache::instance().stats().rendered, 2u);
}

TEST_F(GlyphDrawing, FullCacheEvictsTheLeastRecentlyUsed) {
    GlyphCache::instance().setCapacity(2);
    SurfacePtr s = surface();
    s->drawString("abc", -1, 0xFFFFFF, 0, 0, 0, 8, 16, 0, 0, false, 0, 0, 0);
    auto stats = GlyphCache::instance().stats();
    EXPECT_EQ(stats.entries, 2u);
    EXPECT_EQ(stats.evicted, 1u);
    // 'a' went first; drawing it again renders it again and still draws.
    SurfacePtr again = surface();
    again->drawWord("a", 0, 0, 0xFFFF, 0);
    EXPECT_EQ(GlyphCache::instance().stats().rendered, 4u);
    EXPECT_FALSE(inkIn(*again, 0, 8).empty());
}

// Characters of the font last drawn are found without the table; such a hit must still make the glyph
// the most recently used, and a font change or an eviction must not leave a stale glyph found.
TEST_F(GlyphDrawing, QuickHitsKeepTheEvictionOrderAndTheFonts) {
    GlyphCache::instance().setCapacity(2);
    SurfacePtr s = surface();
    s->drawString("ab", -1, 0xFFFFFF, 0, 0, 0, 8, 16, 0, 0, false, 0, 0, 0);
    s->drawWord("a", 0, 0, 0xFFFF, 0);  // 'a' is now the most recent
    s->drawWord("c", 0, 0, 0xFFFF, 0);  // so 'b' goes
    GlyphCache::instance().resetStats();
    s->drawWord("a", 0, 0, 0xFFFF, 0);
    EXPECT_EQ(GlyphCache::instance().stats().rendered, 0u);
    s->drawWord("b", 0, 0, 0xFFFF, 0);
    EXPECT_EQ(GlyphCache::instance().stats().rendered, 1u);

    // The same character in two fonts, one after the other and back: each draws its own glyph.
    GlyphCache::instance().setCapacity(GlyphCache::kCapacity);
    SurfacePtr small = surface(), large = surface();
    large->font(12, 24, -1, 0, 0, "宋体", -1, -1, 0);
    small->drawWord("W", 0, 0, 0xFFFF, 0);
    large->drawWord("W", 0, 0, 0xFFFF, 0);
    SurfacePtr smallAgain = surface();
    smallAgain->drawWord("W", 0, 0, 0xFFFF, 0);
    EXPECT_EQ(pixelsOf(*smallAgain), pixelsOf(*small));
    EXPECT_NE(pixelsOf(*large), pixelsOf(*small));
}

TEST_F(GlyphDrawing, OutlineAndShadowMarkTheirFields) {
    GlyphFont outlined;
    outlined.outlineColour = 0xF800;
    const Glyph withOutline = renderGlyph(outlined, 'H');
    GlyphFont shadowed;
    shadowed.effectKind = 2;
    shadowed.effectLevel = 100;
    shadowed.effectStrength = 100;
    shadowed.effectSpread = 4;
    shadowed.effectDx = 1;
    shadowed.effectDy = 1;
    const Glyph withShadow = renderGlyph(shadowed, 'H');
    int outlinePixels = 0;
    for (auto p : withOutline.pixels) outlinePixels += ((p & 31u) == 0 && (p >> 11) == 1) ? 1 : 0;
    int shadowPixels = 0;
    for (auto p : withShadow.pixels) shadowPixels += ((p & 31u) == 0 && ((p >> 5) & 31u) != 0) ? 1 : 0;
    EXPECT_GT(outlinePixels, 10);
    EXPECT_GT(shadowPixels, 10);
    EXPECT_EQ(withOutline.width, 8 + 4);
    EXPECT_EQ(withShadow.width, 8 + 4 + 2);
}

TEST_F(GlyphDrawing, DownsampleAveragesBlocksWithoutTheKey) {
    struct Case {
        int covered;  // full-blue pixels in the 3 x 3 block
        int keyed;    // key pixels in the block (left out)
        std::uint16_t expected;
    };
    const Case cases[] = {{9, 0, 31}, {7, 0, 31}, {6, 0, 26}, {2, 0, 8}, {0, 0, 0}, {5, 4, 22}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.covered);
        std::uint16_t block[9];
        for (int i = 0; i < 9; ++i) block[i] = i < c.covered ? 31 : (i < c.covered + c.keyed ? 0xFFFF : 0);
        std::uint16_t out = 77;
        downsampleCoverage(block, 3, &out, 1, 1, 1, -3, 0xFFFF);
        EXPECT_EQ(out, c.expected);
    }
    std::uint16_t untouched = 77;
    std::uint16_t block[9] = {31, 31, 31, 31, 31, 31, 31, 31, 31};
    downsampleCoverage(block, 3, &untouched, 1, 1, 1, 3, -1);
    EXPECT_EQ(untouched, 77);
}

TEST_F(GlyphDrawing, BadInputIsDrawnOrRefused) {
    SurfacePtr s = surface(64, 1000);
    // Lone lead bytes: pairs where a trail follows, the last one alone; the terminator is never read past.
    s->drawString("\x81\x81\x81", -1, 0xFFFFFF, 0, 0, 0, 8, 16, 0, 0, false, 0, 0, 0);
    s->drawWord("\xFE", 0, 20, 0xFFFF, 0);
    // A line of a megabyte, drawn across a narrow surface with wrapping and without.
    const std::string line(1 << 20, 'a');
    s->drawString(line.c_str(), -1, 0xFFFFFF, 0, 0, 0, 8, 16, 0, 0, false, 0, 0, 0);
    s->drawString(line.c_str(), 5000, 0xFFFFFF, 0, 0, 40, 8, 16, 0, 0, false, 64, 0, 0);
    // An unknown face draws with the packaged one; sizes of zero or below keep the font it had.
    SurfacePtr unknown = surface();
    unknown->font(8, 16, -1, 0, 0, "No Such Face", -1, -1, 0);
    unknown->drawWord("a", 0, 0, 0xFFFF, 0);
    EXPECT_FALSE(inkIn(*unknown, 0, 8).empty());
    for (int size : {0, -4, 100000}) {
        SCOPED_TRACE(size);
        unknown->font(size, size, -1, 0, 0, "宋体", -1, -1, 0);
        EXPECT_EQ(unknown->glyphFont()->height, 16);
        unknown->drawWord("b", 10, 0, 0xFFFF, 0);
    }
    // A disabled surface draws nothing and says so.
    s->setDrawEnabled(false);
    EXPECT_EQ(s->drawWord("a", 0, 0, 0xFFFF, 0), -11);
}

}  // namespace
