#include "render/surfaces/BlitRows.h"

#include <algorithm>
#include <cstring>

#include "render/surfaces/Rgb565.h"

namespace blitrows {

RowParameters chooseMode(int blitMode, int alpha, bool sourceHasMap, int sourceKey) {
    RowParameters parameters;
    parameters.key = static_cast<std::uint16_t>(sourceKey >= 0 ? sourceKey : rgb565::kDefaultKey);
    if (alpha > 98 || alpha <= -200) {
        parameters.mode = Mode::None;
        return parameters;
    }
    if (alpha == 0 && !sourceHasMap && (blitMode == 1 || (blitMode == 0 && sourceKey < 0))) {
        parameters.mode = Mode::Opaque;
        return parameters;
    }
    if (alpha == 0) {
        parameters.mode = sourceHasMap ? Mode::AlphaMap : Mode::Keyed;
        return parameters;
    }
    if (alpha > 0) {
        const int t = rgb565::shareOfPercent(alpha);
        if (sourceHasMap) {
            parameters.mode = Mode::AlphaMap;
            parameters.share = t;
        } else if (t == 32) {
            parameters.mode = Mode::Half;
        } else {
            parameters.mode = sourceKey >= 0 ? Mode::KeyedBlend : Mode::Blend;
            parameters.share = t;
        }
        return parameters;
    }
    // Negative percentages select the effects; a source map does not change them (a negative share
    // added to the map would leave the 0..64 range).
    if (alpha >= -100) {
        parameters.mode = Mode::Additive;
        parameters.share = 64 + rgb565::shareOfPercent(alpha);
    } else {
        parameters.mode = Mode::Multiply;
        parameters.share = 64 - rgb565::shareOfPercent(alpha + 100);
    }
    return parameters;
}

bool referencePixel(const RowParameters& parameters, std::uint16_t source, std::uint8_t mapValue,
                    std::uint16_t destination, std::uint16_t& result) {
    const bool isKey = source == parameters.key;
    switch (parameters.mode) {
    case Mode::Opaque:
        result = source;
        return true;
    case Mode::Keyed:
        if (isKey) return false;
        result = source;
        return true;
    case Mode::AlphaMap:
        if (isKey) return false;
        result = rgb565::blend(source, destination,
                               static_cast<unsigned>(std::min(mapValue + parameters.share, 64)));
        return true;
    case Mode::Half:
        if (isKey) return false;
        result = rgb565::half(source, destination);
        return true;
    case Mode::KeyedBlend:
        if (isKey) return false;
        result = rgb565::blend(source, destination, static_cast<unsigned>(parameters.share));
        return true;
    case Mode::Blend:
        result = rgb565::blend(source, destination, static_cast<unsigned>(parameters.share));
        return true;
    case Mode::Additive:
        if (isKey || source == 0) return false;
        result = rgb565::add(source, destination, static_cast<unsigned>(parameters.share));
        return true;
    case Mode::Multiply:
        if (isKey) return false;
        result = rgb565::multiply(source, destination, static_cast<unsigned>(parameters.share));
        return true;
    case Mode::None:
        return false;
    }
    return false;
}

namespace {

// The row loops do their arithmetic on 16-bit lanes: every intermediate fits (at most 63 x 127), and
// 16-bit multiplies vectorise on every x86-64 machine. They equal the per-pixel rules exactly.
using u16 = std::uint16_t;

inline u16 blendLanes(u16 p, u16 q, u16 s, u16 t) {
    const u16 r = static_cast<u16>(static_cast<u16>(static_cast<u16>(p >> 11) * s + static_cast<u16>(q >> 11) * t) >> 6);
    const u16 g = static_cast<u16>(static_cast<u16>(static_cast<u16>((p >> 5) & 63) * s + static_cast<u16>((q >> 5) & 63) * t) >> 6);
    const u16 b = static_cast<u16>(static_cast<u16>(static_cast<u16>(p & 31) * s + static_cast<u16>(q & 31) * t) >> 6);
    return static_cast<u16>((r << 11) | (g << 5) | b);
}

inline u16 halfLanes(u16 p, u16 q) {
    // Per field (a + b) >> 1 = (a & b) + ((a ^ b) >> 1); the fields' low bits are masked off before the
    // shift so that none moves into the field below. Five operations, no carry between fields.
    return static_cast<u16>((p & q) + (((p ^ q) & 0xF7DEu) >> 1));
}

// Compared as signed 16-bit values (all values here are small): SSE2 has a signed 16-bit minimum only.
inline u16 minLane(u16 a, u16 b) {
    return static_cast<std::int16_t>(a) < static_cast<std::int16_t>(b) ? a : b;
}

inline u16 addLanes(u16 p, u16 q, u16 k) {
    const u16 r = minLane(static_cast<u16>((q >> 11) + (static_cast<u16>(static_cast<u16>(p >> 11) * k) >> 6)), 31);
    const u16 g = minLane(static_cast<u16>(((q >> 6) & 31) + (static_cast<u16>(static_cast<u16>((p >> 6) & 31) * k) >> 6)), 31);
    const u16 b = minLane(static_cast<u16>((q & 31) + (static_cast<u16>(static_cast<u16>(p & 31) * k) >> 6)), 31);
    return static_cast<u16>((r << 11) | (g << 6) | b);
}

inline u16 multiplyLanes(u16 p, u16 q, u16 k) {
    const u16 r = minLane(static_cast<u16>(static_cast<u16>(static_cast<u16>(static_cast<u16>(p >> 11) * k) >> 6) * static_cast<u16>(q >> 11) / 31), 31);
    const u16 g = minLane(static_cast<u16>(static_cast<u16>(static_cast<u16>(static_cast<u16>((p >> 6) & 31) * k) >> 6) * static_cast<u16>((q >> 6) & 31) / 31), 31);
    const u16 b = minLane(static_cast<u16>(static_cast<u16>(static_cast<u16>(static_cast<u16>(p & 31) * k) >> 6) * static_cast<u16>(q & 31) / 31), 31);
    return static_cast<u16>((r << 11) | (g << 6) | b);
}

[[gnu::always_inline]] inline void keyedLoop(u16* __restrict d, const u16* __restrict s, int n, u16 key) {
    for (int i = 0; i < n; ++i) {
        const u16 p = s[i];
        d[i] = p == key ? d[i] : p;
    }
}

[[gnu::always_inline]] inline void fillLoop(u16* __restrict d, std::size_t n, u16 value) {
    for (std::size_t i = 0; i < n; ++i) d[i] = value;
}

[[gnu::always_inline]] inline void alphaMapRow(u16* __restrict d, const u16* __restrict s, const std::uint8_t* __restrict map, int n, u16 key,
                 int extra) {
    for (int i = 0; i < n; ++i) {
        const u16 p = s[i];
        const u16 q = d[i];
        const u16 t = minLane(static_cast<u16>(map[i] + extra), 64);
        const u16 r = blendLanes(p, q, static_cast<u16>(64 - t), t);
        d[i] = p == key ? q : r;
    }
}

[[gnu::always_inline]] inline void halfRow(u16* __restrict d, const u16* __restrict s, int n, u16 key) {
    for (int i = 0; i < n; ++i) {
        const u16 p = s[i];
        const u16 q = d[i];
        const u16 r = halfLanes(p, q);
        d[i] = p == key ? q : r;
    }
}

[[gnu::always_inline]] inline void keyedBlendRow(u16* __restrict d, const u16* __restrict s, int n, u16 key, u16 t) {
    const u16 share = static_cast<u16>(64 - t);
    for (int i = 0; i < n; ++i) {
        const u16 p = s[i];
        const u16 q = d[i];
        const u16 r = blendLanes(p, q, share, t);
        d[i] = p == key ? q : r;
    }
}

[[gnu::always_inline]] inline void blendRow(u16* __restrict d, const u16* __restrict s, int n, u16 t) {
    const u16 share = static_cast<u16>(64 - t);
    for (int i = 0; i < n; ++i) d[i] = blendLanes(s[i], d[i], share, t);
}

[[gnu::always_inline]] inline void additiveRow(u16* __restrict d, const u16* __restrict s, int n, u16 key, u16 k) {
    for (int i = 0; i < n; ++i) {
        const u16 p = s[i];
        const u16 q = d[i];
        const u16 r = addLanes(p, q, k);
        d[i] = (p == key || p == 0) ? q : r;
    }
}

[[gnu::always_inline]] inline void multiplyRow(u16* __restrict d, const u16* __restrict s, int n, u16 key, u16 k) {
    for (int i = 0; i < n; ++i) {
        const u16 p = s[i];
        const u16 q = d[i];
        const u16 r = multiplyLanes(p, q, k);
        d[i] = p == key ? q : r;
    }
}

// One row in the chosen mode. Every loop is inlined here, so that each copy of this function below is
// compiled for its own instruction set.
[[gnu::always_inline]] inline void rowLoops(const RowParameters& parameters, u16* __restrict destination,
                                            const u16* __restrict source, const std::uint8_t* __restrict map, int n) {
    const auto share = static_cast<u16>(parameters.share);
    switch (parameters.mode) {
    case Mode::Opaque:
        std::memmove(destination, source, static_cast<std::size_t>(n) * 2u);
        break;
    case Mode::Keyed:
        keyedLoop(destination, source, n, parameters.key);
        break;
    case Mode::AlphaMap:
        alphaMapRow(destination, source, map, n, parameters.key, parameters.share);
        break;
    case Mode::Half:
        halfRow(destination, source, n, parameters.key);
        break;
    case Mode::KeyedBlend:
        keyedBlendRow(destination, source, n, parameters.key, share);
        break;
    case Mode::Blend:
        blendRow(destination, source, n, share);
        break;
    case Mode::Additive:
        additiveRow(destination, source, n, parameters.key, share);
        break;
    case Mode::Multiply:
        multiplyRow(destination, source, n, parameters.key, share);
        break;
    case Mode::None:
        break;
    }
}

void rowsBaseline(const RowParameters& parameters, u16* destination, const u16* source, const std::uint8_t* map,
                  int n) {
    rowLoops(parameters, destination, source, map, n);
}

// The row loops and the fill are what a skin repaint spends most in; on processors with AVX2 they run
// in a copy of twice the vector width, chosen once. The baseline build stays SSE2.
#if defined(__x86_64__) && defined(__GNUC__)
#define QEL_WIDE_ROWS 1
__attribute__((target("avx2"))) void rowsWide(const RowParameters& parameters, u16* destination, const u16* source,
                                              const std::uint8_t* map, int n) {
    rowLoops(parameters, destination, source, map, n);
}
__attribute__((target("avx2"))) void keyedWide(u16* __restrict d, const u16* __restrict s, int n, u16 key) {
    keyedLoop(d, s, n, key);
}
__attribute__((target("avx2"))) void fillWide(u16* __restrict d, std::size_t n, u16 value) { fillLoop(d, n, value); }
#endif

}  // namespace

namespace detail {

bool wideAvailable() {
#if QEL_WIDE_ROWS
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

void keyedRow(std::uint16_t* destination, const std::uint16_t* source, int n, std::uint16_t key, bool wide) {
#if QEL_WIDE_ROWS
    if (wide) return keyedWide(destination, source, n, key);
#else
    (void)wide;
#endif
    keyedLoop(destination, source, n, key);
}

void fillPixels(std::uint16_t* destination, std::size_t n, std::uint16_t value, bool wide) {
#if QEL_WIDE_ROWS
    if (wide) return fillWide(destination, n, value);
#else
    (void)wide;
#endif
    fillLoop(destination, n, value);
}

void applyRow(const RowParameters& parameters, std::uint16_t* destination, const std::uint16_t* source,
              const std::uint8_t* map, int n, bool wide) {
    if (n <= 0) return;
#if QEL_WIDE_ROWS
    if (wide) return rowsWide(parameters, destination, source, map, n);
#else
    (void)wide;
#endif
    rowsBaseline(parameters, destination, source, map, n);
}

}  // namespace detail

void fillPixels(std::uint16_t* destination, std::size_t n, std::uint16_t value) {
    detail::fillPixels(destination, n, value, detail::wideAvailable());
}

void applyRow(const RowParameters& parameters, std::uint16_t* destination, const std::uint16_t* source,
              const std::uint8_t* map, int n) {
    detail::applyRow(parameters, destination, source, map, n, detail::wideAvailable());
}

}  // namespace blitrows
