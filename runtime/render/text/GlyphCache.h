#pragma once
// The process-wide glyph cache: each character of each font is rasterised once into a small 565 cell
// whose fields encode coverage (blue: text 0..31, red: outline mark, green: shadow or tint 0..31), and
// composited from there in any colour and transparency. Keyed by the whole font record and the
// character, never by a number alone; when full, the least recently used glyphs make room.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/Qel2Export.h"
#include "render/text/GlyphFont.h"
#include "render/text/GlyphRows.h"

class MemGraph;

struct Glyph {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels;  // width * height; 0 is empty
    // Filled when the cache takes the glyph: the stretch of non-empty pixels of each row that has one,
    // and whether every drawn pixel is text coverage. A glyph without them is composited over its
    // whole cell.
    std::vector<glyphrows::Span> spans;
    bool described = false;
    bool textOnly = false;
};

class QEL2_API GlyphCache {
public:
    static constexpr std::size_t kCapacity = 5000;

    // The cache of the process.
    static GlyphCache& instance();

    // The glyph of a character code (one byte, or lead + 256 * trail) in a font, rasterised on a miss.
    // Null when the font cannot be drawn (no face, unusable size). The glyph stays valid until the next
    // call that may evict: threads draw with draw(), which holds the cache while it composites.
    const Glyph* find(const GlyphFont& font, int code);

    // find and composite in one step: -1 drawn (or nothing to draw), else composite's answer.
    int draw(const GlyphFont& font, int code, MemGraph& target, int x, int y, int colour, int transparency);

    // Composites a glyph at (x, y) of the target in colour c (565) at transparency p (0 opaque, 100
    // invisible) with the font's outline and effect colours: -1 drawn, -11 drawing disabled, -7 an
    // empty glyph, -3 no pixels, other negatives clipped away.
    int composite(const Glyph& glyph, const GlyphFont& font, MemGraph& target, int x, int y, int colour,
                  int transparency);

    // Deletes every cached glyph.
    void releaseAll();

    struct Stats {
        std::uint64_t rendered = 0;    // glyphs rasterised
        std::uint64_t composited = 0;  // glyphs drawn onto a surface
        std::uint64_t evicted = 0;
        std::size_t entries = 0;
    };
    Stats stats() const;
    void resetStats();
    // For tests: a smaller capacity shows eviction without 5000 characters.
    void setCapacity(std::size_t capacity);

    GlyphCache();
    ~GlyphCache();
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

private:
    struct Impl;
    const Glyph* findLocked(const GlyphFont& font, int code);
    int compositeLocked(const Glyph& glyph, const GlyphFont& font, MemGraph& target, int x, int y, int colour,
                        int transparency);
    std::unique_ptr<Impl> impl_;
};

// Fills the glyph's spans and its textOnly flag from its pixels (the cache does so when it takes one).
QEL2_API void describeRows(Glyph& glyph);

// Rasterises one character into a glyph cell the way the cache does (exposed for the tests).
QEL2_API Glyph renderGlyph(const GlyphFont& font, int code);

// Averages n x n blocks of blue coverage (pixels equal to key left out) into whole destination pixels:
// the sum divided by n * n - 2, at most 31. Strides are in pixels; nothing for a non-negative minusN.
QEL2_API void downsampleCoverage(const std::uint16_t* source, int sourceStride, std::uint16_t* destination,
                                 int destinationStride, int w, int h, int minusN, int key);

// Installs the text drawing of the surfaces (idempotent).
QEL2_API void installTextDrawing();
