// Glyph compositing in vector steps against the per-pixel rule: single rows of every length, start
// alignment and transparency level with every kind of glyph pixel (text coverage, outline marks,
// shadow or tint coverage, empty), and whole glyphs with their row stretches, placed across every edge
// of the target and of its clip rectangle; guard pixels around each row must stay.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "render/surfaces/MemGraph.h"
#include "render/text/GlyphCache.h"
#include "render/text/GlyphRows.h"

namespace {

// A glyph pixel of a random kind: empty, text coverage (alone or over marks), an outline mark, effect
// coverage, or a green value only in the field's sixth bit (drawn by none of the rules).
std::uint16_t glyphPixel(std::mt19937& random, bool textOnly) {
    const unsigned kind = random() % (textOnly ? 2 : 6);
    const auto any = static_cast<std::uint16_t>(random());
    switch (kind) {
    case 0: return 0;
    case 1: return static_cast<std::uint16_t>((any & 0xFFE0u) | (1 + random() % 31));
    case 2: return static_cast<std::uint16_t>(any & 0xFFE0u & ~0x001Fu) | 0x0800u;
    case 3: return static_cast<std::uint16_t>(((1 + random() % 31) << 5) | ((random() % 2) << 10));
    case 4: return 0x0400;
    default: return any;
    }
}

glyphrows::Colours randomColours(std::mt19937& random, int transparency) {
    glyphrows::Colours colours;
    colours.text = static_cast<std::uint16_t>(random());
    colours.outline = static_cast<std::uint16_t>(random());
    colours.effect = static_cast<std::uint16_t>(random());
    colours.share = static_cast<std::uint16_t>((100 - transparency) * 64 / 100);
    return colours;
}

TEST(GlyphRows, RowsAgreeWithThePixelRuleAtEveryLengthAndLevel) {
    std::mt19937 random(31);
    constexpr int kPad = 9;
    constexpr std::uint16_t kGuard = 0x5A5A;
    std::vector<int> lengths;
    for (int n = 0; n <= 40; ++n) lengths.push_back(n);
    for (int n : {63, 64, 65, 200}) lengths.push_back(n);
    for (int transparency = 0; transparency <= 100; ++transparency) {
        for (bool textOnly : {false, true}) {
            for (int n : lengths) {
                const int align = static_cast<int>(random() % 8);
                const glyphrows::Colours colours = randomColours(random, transparency);
                std::vector<std::uint16_t> glyph(static_cast<std::size_t>(n + 8));
                for (auto& g : glyph) g = glyphPixel(random, textOnly);
                std::vector<std::uint16_t> target(static_cast<std::size_t>(n + 2 * kPad + 8), kGuard);
                for (int i = 0; i < n; ++i) target[static_cast<std::size_t>(kPad + align + i)] = static_cast<std::uint16_t>(random());
                std::vector<std::uint16_t> expected(target);
                glyphrows::compositeRowPlain(expected.data() + kPad + align, glyph.data() + align % 3, n, colours);
                glyphrows::compositeRow(target.data() + kPad + align, glyph.data() + align % 3, n, colours, textOnly);
                ASSERT_EQ(target, expected) << "transparency " << transparency << " textOnly " << textOnly << " n " << n;
            }
        }
    }
}

// The reference of a whole glyph: the per-pixel rule over the part of the cell inside the target and
// its clip.
void referenceComposite(std::vector<std::uint16_t>& pixels, int width, int height, const int clip[4], const Glyph& glyph,
                        int x, int y, const glyphrows::Colours& colours) {
    const int left = std::max({x, clip[0], 0}), right = std::min({x + glyph.width, clip[0] + clip[2], width});
    const int top = std::max({y, clip[1], 0}), bottom = std::min({y + glyph.height, clip[1] + clip[3], height});
    for (int row = top; row < bottom; ++row) {
        for (int col = left; col < right; ++col) {
            glyphrows::compositeRowPlain(&pixels[static_cast<std::size_t>(row * width + col)],
                                         &glyph.pixels[static_cast<std::size_t>((row - y) * glyph.width + col - x)], 1,
                                         colours);
        }
    }
}

TEST(GlyphRows, WholeGlyphsAgreeWithThePixelRuleAcrossEveryEdge) {
    std::mt19937 random(32);
    int drawn = 0;
    for (int round = 0; round < 3000; ++round) {
        const bool textOnly = round % 2 == 0;
        Glyph glyph;
        glyph.width = 1 + static_cast<int>(random() % 40);
        glyph.height = 1 + static_cast<int>(random() % 24);
        glyph.pixels.resize(static_cast<std::size_t>(glyph.width * glyph.height));
        // Strokes: short stretches of ink in otherwise empty rows, as in a character.
        for (int row = 0; row < glyph.height; ++row) {
            if (random() % 4 == 0) continue;
            const int from = static_cast<int>(random() % static_cast<unsigned>(glyph.width));
            const int length = 1 + static_cast<int>(random() % static_cast<unsigned>(glyph.width - from));
            for (int i = from; i < from + length; ++i)
                glyph.pixels[static_cast<std::size_t>(row * glyph.width + i)] = glyphPixel(random, textOnly);
        }
        // Described as the cache does (spans and textOnly from the pixels), or not at all.
        if (round % 5 != 4) describeRows(glyph);

        const int width = 1 + static_cast<int>(random() % 60), height = 1 + static_cast<int>(random() % 30);
        SurfacePtr target(createMemGraph(width, height));
        for (int i = 0; i < width * height; ++i) target->pixels()[i] = static_cast<std::uint16_t>(random());
        int clip[4] = {0, 0, width, height};
        if (round % 3 == 0) {
            clip[0] = static_cast<int>(random() % static_cast<unsigned>(width));
            clip[1] = static_cast<int>(random() % static_cast<unsigned>(height));
            clip[2] = 1 + static_cast<int>(random() % static_cast<unsigned>(width - clip[0]));
            clip[3] = 1 + static_cast<int>(random() % static_cast<unsigned>(height - clip[1]));
            target->setClip(clip[0], clip[1], clip[2], clip[3]);
        }
        const int x = static_cast<int>(random() % static_cast<unsigned>(width + glyph.width)) - glyph.width;
        const int y = static_cast<int>(random() % static_cast<unsigned>(height + glyph.height)) - glyph.height;
        const int transparency = static_cast<int>(random() % 101);
        GlyphFont font;
        const glyphrows::Colours colours = randomColours(random, transparency);
        font.outlineColour = colours.outline;
        font.effectColour = colours.effect;

        std::vector<std::uint16_t> expected(target->pixels(), target->pixels() + width * height);
        referenceComposite(expected, width, height, clip, glyph, x, y, colours);
        const int answer = GlyphCache::instance().composite(glyph, font, *target, x, y, colours.text, transparency);
        drawn += answer == -1;
        ASSERT_EQ(std::vector<std::uint16_t>(target->pixels(), target->pixels() + width * height), expected)
            << "round " << round << " glyph " << glyph.width << "x" << glyph.height << " at " << x << "," << y
            << " target " << width << "x" << height << " clip " << clip[0] << "," << clip[1] << " " << clip[2] << "x"
            << clip[3];
    }
    EXPECT_GT(drawn, 1000);  // most placements overlap the target
}

}  // namespace
