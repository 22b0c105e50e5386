#pragma once
// The row loop of glyph compositing. A glyph pixel g is drawn onto d by the first of: text coverage
// (blue field b) blends the text colour at weight (b x share) >> 5; an outline mark (red field) blends
// the outline colour at weight share; shadow or tint coverage (the green field's lower five bits) blends
// the effect colour at that coverage x share >> 5. A weight w means (colour x w + d x (64 - w)) >> 6 per
// field, so weight 0 (an empty pixel) leaves d as it is. share is 0..64.
#include <cstddef>
#include <cstdint>

#include "core/Qel2Export.h"

namespace glyphrows {

struct Colours {
    std::uint16_t text = 0;
    std::uint16_t outline = 0;
    std::uint16_t effect = 0;
    std::uint16_t share = 64;
};

// Pixels a vector step covers: a row of at least this many pixels is drawn in vector steps only, the
// last one overlapping the one before when n is not a multiple (glyph rows are short).
constexpr int kStep = 8;

// A row's stretch of non-empty glyph pixels, columns [from, end).
struct Span {
    std::uint16_t row = 0;
    std::uint16_t from = 0;
    std::uint16_t end = 0;
};

// Where a glyph cell lands: the target's pixels and row length, the cell's top-left corner on the
// target, and the visible part of the cell in cell columns and rows (already clipped to the target).
struct Placement {
    std::uint16_t* pixels = nullptr;
    long long stride = 0;
    long long x = 0, y = 0;
    int firstColumn = 0, endColumn = 0;
    int firstRow = 0, endRow = 0;
};

// Composites the visible part of the spans (in row order) of a glyph whose cell is glyphWidth wide. A
// visible stretch shorter than a vector step is widened inside the visible part of the cell: the empty
// glyph pixels it takes in leave the target as it is.
QEL2_API void compositeSpans(const Placement& at, const std::uint16_t* glyph, int glyphWidth, const Span* spans,
                             std::size_t count, const Colours& colours, bool textOnly);

// n pixels; textOnly when no pixel of the row carries an outline mark or effect coverage without text.
QEL2_API void compositeRow(std::uint16_t* destination, const std::uint16_t* glyph, int n, const Colours& colours,
                           bool textOnly);

// The per-pixel rule, the reference of compositeRow.
QEL2_API void compositeRowPlain(std::uint16_t* destination, const std::uint16_t* glyph, int n,
                                const Colours& colours);

}  // namespace glyphrows
