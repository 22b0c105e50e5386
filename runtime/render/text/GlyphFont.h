#pragma once
// The text state of a surface: the font its glyphs are drawn with, the effect on them, and the key under
// which they are cached. Made on a surface's first text call with the 8 x 16 default face.
#include <cstdint>
#include <string>

struct GlyphFont {
    std::int16_t height = 16;
    std::int16_t width = 8;
    std::int16_t weight = -1;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::string faceName = "宋体";
    int outlineColour = -1;  // 565, or -1 for none
    int colour2 = 0xFFFFFF;
    int colour2Rgb565 = 0xFFFF;
    std::uint8_t smooth = 0;
    // The number scripts and plug-ins see as the font's identity; the glyph cache keys on the whole
    // record (this number included), so two fonts never share glyphs.
    int fontKey = 0;
    std::uint16_t effectColour = 0;
    std::uint8_t effectLevel = 0;
    std::int8_t effectKind = -1;  // -1 none, 1 cell tint, 2 soft shadow
    std::int8_t effectDx = 0;
    std::int8_t effectDy = 0;
    std::int8_t effectSpread = 0;
    std::uint8_t effectStrength = 0;

    bool operator==(const GlyphFont&) const = default;
};
