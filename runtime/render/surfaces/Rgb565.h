#pragma once
// The pixel model of every software surface: 16-bit RGB565 (red in bits 11-15, green 5-10, blue 0-4),
// and the per-pixel rules of blending, adding and multiplying. These inline functions are the reference
// that the row loops of the blitter and the fills must agree with, pixel for pixel.
#include <algorithm>
#include <cstdint>

#include "platform/wintypes.h"

namespace rgb565 {

// The key colour a surface without one uses in the keyed blit modes (magenta).
constexpr std::uint16_t kDefaultKey = 0xF81F;

constexpr std::uint16_t fromColorRef(COLORREF colour) {
    return static_cast<std::uint16_t>(((colour & 0xF8u) << 8) | (((colour >> 8) & 0xFCu) << 3) |
                                      ((colour >> 16) & 0xFFu) >> 3);
}

constexpr unsigned red5(std::uint16_t p) { return p >> 11; }
// The upper five of the six green bits.
constexpr unsigned green5(std::uint16_t p) { return (p >> 6) & 31u; }
constexpr unsigned blue5(std::uint16_t p) { return p & 31u; }

// 0x00BBGGRR with each channel's five upper bits (the lowest green bit is dropped).
constexpr std::uint32_t toBgr32(std::uint16_t p) {
    return (red5(p) << 3) | (green5(p) << 11) | (blue5(p) << 19);
}
// 0x00RRGGBB built the same way.
constexpr std::uint32_t toRgb32(std::uint16_t p) {
    return (red5(p) << 19) | (green5(p) << 11) | (blue5(p) << 3);
}

// Weighted blend: t (0..64) is the destination's share, 64 - t the source's; each field truncates.
constexpr std::uint16_t blend(std::uint16_t source, std::uint16_t destination, unsigned t) {
    const unsigned s = 64u - t;
    const unsigned r = ((source & 0xF800u) * s + (destination & 0xF800u) * t) >> 6;
    const unsigned g = ((source & 0x07E0u) * s + (destination & 0x07E0u) * t) >> 6;
    const unsigned b = ((source & 0x001Fu) * s + (destination & 0x001Fu) * t) >> 6;
    return static_cast<std::uint16_t>((r & 0xF800u) | (g & 0x07E0u) | (b & 0x001Fu));
}

// Each field (source + destination) >> 1.
constexpr std::uint16_t half(std::uint16_t source, std::uint16_t destination) {
    const unsigned r = ((source & 0xF800u) + (destination & 0xF800u)) >> 1;
    const unsigned g = ((source & 0x07E0u) + (destination & 0x07E0u)) >> 1;
    const unsigned b = ((source & 0x001Fu) + (destination & 0x001Fu)) >> 1;
    return static_cast<std::uint16_t>((r & 0xF800u) | (g & 0x07E0u) | (b & 0x001Fu));
}

// Additive: red, blue and the upper five green bits become min(d + (p * k >> 6), 31); the lowest green
// bit is cleared. k is 64 + alpha * 64 / 100 for alpha -1..-100.
constexpr std::uint16_t add(std::uint16_t source, std::uint16_t destination, unsigned k) {
    const unsigned r = std::min(red5(destination) + ((red5(source) * k) >> 6), 31u);
    const unsigned g = std::min(green5(destination) + ((green5(source) * k) >> 6), 31u);
    const unsigned b = std::min(blue5(destination) + ((blue5(source) * k) >> 6), 31u);
    return static_cast<std::uint16_t>((r << 11) | (g << 6) | b);
}

// Multiply: each five-bit field becomes min(((p * k) >> 6) * d / 31, 31), k from 64 to 127.
constexpr std::uint16_t multiply(std::uint16_t source, std::uint16_t destination, unsigned k) {
    const unsigned r = std::min(((red5(source) * k) >> 6) * red5(destination) / 31u, 31u);
    const unsigned g = std::min(((green5(source) * k) >> 6) * green5(destination) / 31u, 31u);
    const unsigned b = std::min(((blue5(source) * k) >> 6) * blue5(destination) / 31u, 31u);
    return static_cast<std::uint16_t>((r << 11) | (g << 6) | b);
}

// Grey level of a pixel as the grey fills use it: (sum >> 1) - (sum >> 3) of the five-bit fields.
constexpr unsigned greyLevel(std::uint16_t p) {
    const unsigned sum = red5(p) + green5(p) + blue5(p);
    return std::min((sum >> 1) - (sum >> 3), 31u);
}

// Transparency percentage to the destination's share t (alpha * 64 / 100, truncating toward zero).
constexpr int shareOfPercent(int alpha) { return alpha * 64 / 100; }

// Reads "#RRGGBB" into a COLORREF: the pairs after '#' are red (low byte), green, blue; a character
// that is not a hexadecimal digit counts as 10, the end of the text as 0 (reading stops there).
COLORREF parseColorText(const char* text);

}  // namespace rgb565
