#pragma once
// What every picture decoder shares: the size limits, the RGB565 pixel buffer the readers hand to a
// surface (malloc'd, freed by the surface with free()), and the result of a decode with its reason.
// The decoders read only the bytes they are given and never touch files, the console or surfaces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace pictures {

// Pictures larger than this on either side are refused, whatever the file claims.
constexpr int kMaxSide = 16384;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using PixelBuffer = std::unique_ptr<std::uint16_t, FreeDeleter>;

// True when both sides are 1..kMaxSide (checked in 64 bits, whatever the caller's types).
constexpr bool sizeAllowed(long long width, long long height) {
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide;
}

// A zeroed buffer of width x height RGB565 pixels and 8 spare bytes, as the surfaces take them; null
// for a size outside the limits or when memory is short.
inline PixelBuffer allocatePixels(long long width, long long height) {
    if (!sizeAllowed(width, height)) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2u + 8u;
    return PixelBuffer(static_cast<std::uint16_t*>(std::calloc(bytes, 1)));
}

// One decoded picture, or the reason it was refused (pixels null, error set).
struct Decoded {
    PixelBuffer pixels;
    int width = 0;
    int height = 0;
    std::string error;
    // Why there are no pixels: the file was refused, it decodes to a picture without pixels (a side
    // of 0), or the memory for the pixels could not be had. The readers print each differently.
    enum class Failure { Refused, NoPixels, NoMemory };
    Failure failure = Failure::Refused;

    bool ok() const { return pixels != nullptr; }
    static Decoded fail(std::string reason, Failure why = Failure::Refused) {
        Decoded d;
        d.error = std::move(reason);
        d.failure = why;
        return d;
    }
};

// 8-bit channels to RGB565 by their top bits, the conversion of the true-colour readers.
constexpr std::uint16_t pack565(unsigned red, unsigned green, unsigned blue) {
    return static_cast<std::uint16_t>(((red & 0xF8u) << 8) | ((green & 0xFCu) << 3) | ((blue & 0xFFu) >> 3));
}

inline std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::int32_t readI32(const std::uint8_t* p) { return static_cast<std::int32_t>(readU32(p)); }

// True when [offset, offset + length) lies inside a content of size bytes (64-bit, no wrap).
constexpr bool fits(std::uint64_t offset, std::uint64_t length, std::uint64_t size) {
    return offset <= size && length <= size - offset;
}

}  // namespace pictures
