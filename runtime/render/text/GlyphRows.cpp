#include "render/text/GlyphRows.h"

#include <cstring>

#include "render/surfaces/Rgb565.h"

namespace glyphrows {

void compositeRowPlain(std::uint16_t* destination, const std::uint16_t* glyph, int n, const Colours& colours) {
    const unsigned share = colours.share;
    for (int i = 0; i < n; ++i) {
        const std::uint16_t g = glyph[i];
        if (g == 0) continue;
        std::uint16_t& d = destination[i];
        if (const unsigned b = g & 31u) {
            d = rgb565::blend(colours.text, d, 64u - ((b * share) >> 5));
        } else if (g >> 11) {
            d = share == 64 ? colours.outline : rgb565::blend(colours.outline, d, 64u - share);
        } else if (const unsigned green = (g >> 5) & 31u) {
            d = rgb565::blend(colours.effect, d, 64u - ((green * share) >> 5));
        }
    }
}

namespace {

// Eight 16-bit lanes (SSE2 on x86-64; GCC lowers the same code on other processors). Every product fits:
// a field times a weight is at most 63 x 64.
using v8 = std::uint16_t __attribute__((vector_size(16)));

inline v8 load(const std::uint16_t* p) {
    v8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(std::uint16_t* p, v8 v) { std::memcpy(p, &v, sizeof v); }

inline v8 splat(std::uint16_t value) { return v8{} + value; }

struct Lanes {
    v8 text, outline, effect, share;
};

// Each lane picks its colour and weight without branches; an empty lane blends at weight 0, which gives
// the destination back unchanged.
template <bool textOnly>
inline v8 compose(v8 g, v8 d, const Lanes& k) {
    const v8 b = g & 31;
    v8 w = (b * k.share) >> 5;
    v8 colour = k.text;
    if constexpr (!textOnly) {
        const v8 green = (g >> 5) & 31;
        const v8 hasText = reinterpret_cast<v8>(b != 0);
        const v8 hasMark = reinterpret_cast<v8>((g >> 11) != 0);
        const v8 markWeight = (hasMark & k.share) | (~hasMark & ((green * k.share) >> 5));
        const v8 markColour = (hasMark & k.outline) | (~hasMark & k.effect);
        w = (hasText & w) | (~hasText & markWeight);
        colour = (hasText & colour) | (~hasText & markColour);
    }
    // Per field (c x w + d x (64 - w)) >> 6 = (d x 64 + (c - d) x w) >> 6: one product per field. The
    // sum is taken modulo 2^16, and its true value lies in 0..4032, so the wrapped value is exact.
    const v8 dr = d >> 11, dg = (d >> 5) & 63, db = d & 31;
    const v8 r = ((dr << 6) + ((colour >> 11) - dr) * w) >> 6;
    const v8 gg = ((dg << 6) + (((colour >> 5) & 63) - dg) * w) >> 6;
    const v8 bb = ((db << 6) + ((colour & 31) - db) * w) >> 6;
    return (r << 11) | (gg << 5) | bb;
}

template <bool textOnly>
inline void rowSteps(std::uint16_t* destination, const std::uint16_t* glyph, int n, const Lanes& k) {
    // The last step is computed from the untouched destination before the others are stored: where it
    // overlaps them it stores the very values they stored.
    const int lastAt = n - kStep;
    const v8 last = compose<textOnly>(load(glyph + lastAt), load(destination + lastAt), k);
    for (int i = 0; i < lastAt; i += kStep)
        store(destination + i, compose<textOnly>(load(glyph + i), load(destination + i), k));
    store(destination + lastAt, last);
}

Lanes lanesOf(const Colours& colours) {
    return Lanes{splat(colours.text), splat(colours.outline), splat(colours.effect), splat(colours.share)};
}

template <bool textOnly>
void spanLoop(const Placement& at, const std::uint16_t* glyph, int glyphWidth, const Span* spans, std::size_t count,
              const Colours& colours) {
    const Lanes k = lanesOf(colours);
    for (std::size_t i = 0; i < count; ++i) {
        const Span& span = spans[i];
        if (span.row < at.firstRow) continue;
        if (span.row >= at.endRow) break;
        int from = span.from > at.firstColumn ? span.from : at.firstColumn;
        int to = span.end < at.endColumn ? span.end : at.endColumn;
        if (from >= to) continue;
        if (to - from < kStep) {
            to = from + kStep < at.endColumn ? from + kStep : at.endColumn;
            from = to - kStep > at.firstColumn ? to - kStep : at.firstColumn;
        }
        std::uint16_t* out = at.pixels + (at.y + span.row) * at.stride + at.x + from;
        const std::uint16_t* source = glyph + static_cast<std::ptrdiff_t>(span.row) * glyphWidth + from;
        if (to - from < kStep) {
            compositeRowPlain(out, source, to - from, colours);
        } else {
            rowSteps<textOnly>(out, source, to - from, k);
        }
    }
}

}  // namespace

void compositeSpans(const Placement& at, const std::uint16_t* glyph, int glyphWidth, const Span* spans,
                    std::size_t count, const Colours& colours, bool textOnly) {
    if (textOnly) {
        spanLoop<true>(at, glyph, glyphWidth, spans, count, colours);
    } else {
        spanLoop<false>(at, glyph, glyphWidth, spans, count, colours);
    }
}

void compositeRow(std::uint16_t* destination, const std::uint16_t* glyph, int n, const Colours& colours,
                  bool textOnly) {
    if (n < kStep) {
        compositeRowPlain(destination, glyph, n, colours);
    } else if (textOnly) {
        rowSteps<true>(destination, glyph, n, lanesOf(colours));
    } else {
        rowSteps<false>(destination, glyph, n, lanesOf(colours));
    }
}

}  // namespace glyphrows
