#pragma once
// The row loops of the blitter and the fills. Each is a plain loop over one row that the compiler can
// vectorise; the per-pixel rules of Rgb565.h are the reference they must equal for every pixel.
#include <cstddef>
#include <cstdint>

namespace blitrows {

// The pixel mode a blit applies to every pixel of its clipped rectangle.
enum class Mode {
    Opaque,      // copy
    Keyed,       // copy unless the pixel is the key
    AlphaMap,    // blend with t = min(map + extra, 64); key skipped
    Half,        // (p + d) >> 1 per field; key skipped
    KeyedBlend,  // blend with t; key skipped
    Blend,       // blend with t on every pixel
    Additive,    // add p * k >> 6; key and black skipped
    Multiply,    // multiply by p * k >> 6; key skipped
    None,
};

struct RowParameters {
    Mode mode = Mode::Opaque;
    std::uint16_t key = 0xF81F;
    int share = 0;  // t for the blends, the extra share for AlphaMap, k for Additive and Multiply
};

// Chooses the mode of a blit (alpha 0..98 or negative) for a source with or without a map and key.
RowParameters chooseMode(int blitMode, int alpha, bool sourceHasMap, int sourceKey);

// Applies the mode to n pixels; map is the source's transparency row (AlphaMap only).
void applyRow(const RowParameters& parameters, std::uint16_t* destination, const std::uint16_t* source,
              const std::uint8_t* map, int n);

// The per-pixel reference of applyRow: false when the destination pixel stays.
bool referencePixel(const RowParameters& parameters, std::uint16_t source, std::uint8_t mapValue,
                    std::uint16_t destination, std::uint16_t& result);

// Sets n pixels to value.
void fillPixels(std::uint16_t* destination, std::size_t n, std::uint16_t value);

namespace detail {
// The keyed row and the fill by the baseline loop or (wide) the AVX2 copy, honoured only where
// wideAvailable(); for the tests, which check both against the per-pixel rules.
bool wideAvailable();
void keyedRow(std::uint16_t* destination, const std::uint16_t* source, int n, std::uint16_t key, bool wide);
void fillPixels(std::uint16_t* destination, std::size_t n, std::uint16_t value, bool wide);
// applyRow by the baseline loops or (wide) their AVX2 copy, honoured only where wideAvailable().
void applyRow(const RowParameters& parameters, std::uint16_t* destination, const std::uint16_t* source,
              const std::uint8_t* map, int n, bool wide);
}  // namespace detail

}  // namespace blitrows
