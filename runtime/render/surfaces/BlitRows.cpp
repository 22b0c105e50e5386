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

void keyedRow(std::uint16_t* __restrict d, const std::uint16_t* __restrict s, int n, std::uint16_t key) {
    for (int i = 0; i < n; ++i) {
        const std::uint16_t p = s[i];
        d[i] = p == key ? d[i] : p;
    }
}

void alphaMapRow(std::uint16_t* __restrict d, const std::uint16_t* __restrict s,
                 const std::uint8_t* __restrict map, int n, std::uint16_t key, int extra) {
    for (int i = 0; i < n; ++i) {
        const std::uint16_t p = s[i];
        const std::uint16_t q = d[i];
        const unsigned t = static_cast<unsigned>(std::min(map[i] + extra, 64));
        const std::uint16_t r = rgb565::blend(p, q, t);
        d[i] = p == key ? q : r;
    }
}

void halfRow(std::uint16_t* __restrict d, const std::uint16_t* __restrict s, int n, std::uint16_t key) {
    for (int i = 0; i < n; ++i) {
        const std::uint16_t p = s[i];
        const std::uint16_t q = d[i];
        const std::uint16_t r = rgb565::half(p, q);
        d[i] = p == key ? q : r;
    }
}

void keyedBlendRow(std::uint16_t* __restrict d, const std::uint16_t* __restrict s, int n,
                   std::uint16_t key, unsigned t) {
    for (int i = 0; i < n; ++i) {
        const std::uint16_t p = s[i];
        const std::uint16_t q = d[i];
        const std::uint16_t r = rgb565::blend(p, q, t);
        d[i] = p == key ? q : r;
    }
}

void blendRow(std::uint16_t* __restrict d, const std::uint16_t* __restrict s, int n, unsigned t) {
    for (int i = 0; i < n; ++i) d[i] = rgb565::blend(s[i], d[i], t);
}

void additiveRow(std::uint16_t* __restrict d, const std::uint16_t* __restrict s, int n, std::uint16_t key,
                 unsigned k) {
    for (int i = 0; i < n; ++i) {
        const std::uint16_t p = s[i];
        const std::uint16_t q = d[i];
        const std::uint16_t r = rgb565::add(p, q, k);
        d[i] = (p == key || p == 0) ? q : r;
    }
}

void multiplyRow(std::uint16_t* __restrict d, const std::uint16_t* __restrict s, int n, std::uint16_t key,
                 unsigned k) {
    for (int i = 0; i < n; ++i) {
        const std::uint16_t p = s[i];
        const std::uint16_t q = d[i];
        const std::uint16_t r = rgb565::multiply(p, q, k);
        d[i] = p == key ? q : r;
    }
}

}  // namespace

void applyRow(const RowParameters& parameters, std::uint16_t* destination, const std::uint16_t* source,
              const std::uint8_t* map, int n) {
    if (n <= 0) return;
    const unsigned share = static_cast<unsigned>(parameters.share);
    switch (parameters.mode) {
    case Mode::Opaque:
        std::memmove(destination, source, static_cast<std::size_t>(n) * 2u);
        break;
    case Mode::Keyed:
        keyedRow(destination, source, n, parameters.key);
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

}  // namespace blitrows
