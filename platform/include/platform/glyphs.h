#pragma once
// The glyph rasteriser: draws one character of a face into a coverage buffer the way the system's text
// output draws it at a point (the top of the character cell at y, the pen at x). Faces are found by the
// names skins use ("宋体", "SimSun", "Arial" ...) through one table and the font configuration; every
// name falls back to the packaged CJK face, so text always shows. Works the same with or without a
// display.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/export.h"

namespace platform {

struct GlyphStyle {
    std::string_view face;  // GBK face name
    int height = 16;        // the em height in pixels
    int width = 0;          // the average character width in pixels; 0 takes the face's own
    int weight = -1;        // 600 and above draws bold
    bool italic = false;
    bool underline = false;
    // When above 0, a character whose advance is wider is narrowed to it: the system's faces give every
    // Latin letter the same half width, so texts measured in character widths fit their cells.
    int fitAdvance = 0;
};

// A target of 8-bit coverage (0 or 255: the glyphs are drawn without smoothing, as the system's text
// output draws small text) of width x height bytes with the given stride.
struct CoverageTarget {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

// Draws the character (one GBK byte, or a lead and a trail byte) at (x, y) of the target, clipped to
// it; covered pixels become 255, the others keep their value. Returns the pen advance in pixels, or -1
// when the style is unusable (height below 1 or above 1024) or no face loads.
PLATFORM_API int drawGlyph(const GlyphStyle& style, std::string_view character, const CoverageTarget& target,
                           int x, int y);

// The font file that stands for a face name (the packaged CJK face for names the table and the font
// configuration do not know; empty when not even that is installed).
PLATFORM_API std::string fontFileForFace(std::string_view gbkFace);

// Adds a font file for this process (its family names join the lookup); false when it is not a font.
PLATFORM_API bool addFontFile(const std::string& path);

}  // namespace platform
