#include "render/pictures/BitmapReaders.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

namespace pictures {

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::size_t kInfoHeaderSize = 40;

// One channel of a bit-field pixel scaled to 8 bits.
unsigned maskedChannel(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const std::uint32_t field = mask >> shift;
    const int bits = std::min(std::countr_one(field), 16);
    const std::uint64_t top = (1ull << bits) - 1;
    return static_cast<unsigned>(((value >> shift) & top) * 255u / top);
}

// Palette entries are blue, green, red, reserved; the lowest green bit stays 0.
std::uint16_t paletteTo565(const std::uint8_t* entry) {
    const unsigned blue = entry[0] * 31u / 255u, green = entry[1] * 31u / 255u, red = entry[2] * 31u / 255u;
    return static_cast<std::uint16_t>((red << 11) | (green << 6) | blue);
}

// A stored 5-5-5 value widened to 5-6-5 (the green field's top bit repeated below it).
std::uint16_t from555(std::uint16_t v) {
    const unsigned red = (v >> 10) & 31u, green = (v >> 5) & 31u, blue = v & 31u;
    return static_cast<std::uint16_t>((red << 11) | (((green << 1) | (green >> 4)) << 5) | blue);
}

}  // namespace

Decoded readDib(const std::uint8_t* dib, std::size_t available, int heightDivisor, DibLayout layout) {
    if (!dib || available < kInfoHeaderSize) return Decoded::fail("bitmap header cut short");
    const std::uint32_t headerSize = readU32(dib);
    if (headerSize < kInfoHeaderSize || headerSize > available) return Decoded::fail("bitmap header size unusable");
    const std::int64_t width = readI32(dib + 4);
    const std::int64_t storedHeight = readI32(dib + 8);
    const int bitCount = readU16(dib + 14);
    const std::uint32_t compression = readU32(dib + 16);
    if (storedHeight <= 0) return Decoded::fail("bitmap rows top-down or height zero");
    const std::int64_t height = storedHeight / std::max(heightDivisor, 1);
    if (!sizeAllowed(width, height)) return Decoded::fail("bitmap size out of range");

    std::array<std::uint32_t, 3> masks{};  // red, green, blue
    std::size_t paletteStart = headerSize;
    if (compression == kBiBitfields && (bitCount == 16 || bitCount == 32)) {
        // The masks follow a 40-byte header and are part of the longer ones.
        if (headerSize == kInfoHeaderSize && layout.pixelOffset >= 0 && layout.pixelOffset < static_cast<std::int64_t>(kInfoHeaderSize + 12)) {
            // Some writers mark bit fields and store no masks: the usual 5-5-5 or 8-8-8 ones.
            masks = bitCount == 16 ? std::array<std::uint32_t, 3>{0x7C00, 0x03E0, 0x001F}
                                   : std::array<std::uint32_t, 3>{0xFF0000, 0xFF00, 0xFF};
        } else {
            if (!fits(kInfoHeaderSize, 12, available)) return Decoded::fail("bitmap masks cut short");
            for (int i = 0; i < 3; ++i) masks[static_cast<std::size_t>(i)] = readU32(dib + kInfoHeaderSize + 4 * i);
            if (headerSize == kInfoHeaderSize) paletteStart += 12;
        }
    } else if (compression != kBiRgb) {
        return Decoded::fail("bitmap compression not supported");
    }
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
        return Decoded::fail("bitmap bit count not supported");
    }

    const std::uint64_t stride = ((static_cast<std::uint64_t>(bitCount) * static_cast<std::uint64_t>(width) + 31u) / 32u) * 4u;
    std::uint64_t paletteEntries = bitCount <= 8 ? (1u << bitCount) : 0u;
    std::uint64_t pixelOffset = paletteStart + paletteEntries * 4u;
    if (layout.pixelOffset >= 0) {
        if (static_cast<std::uint64_t>(layout.pixelOffset) < paletteStart) return Decoded::fail("bitmap pixel offset inside the header");
        pixelOffset = static_cast<std::uint64_t>(layout.pixelOffset);
        // A short palette: only the entries stored before the pixels are read; the rest stay black.
        paletteEntries = std::min(paletteEntries, (pixelOffset - paletteStart) / 4u);
    }
    if (!fits(paletteStart, paletteEntries * 4u, available)) return Decoded::fail("bitmap palette cut short");
    if (!fits(pixelOffset, stride * static_cast<std::uint64_t>(height), available)) return Decoded::fail("bitmap pixels cut short");

    std::array<std::uint16_t, 256> palette{};
    for (std::uint64_t i = 0; i < paletteEntries; ++i) palette[i] = paletteTo565(dib + paletteStart + 4 * i);

    PixelBuffer pixels = allocatePixels(width, height);
    if (!pixels) return Decoded::fail("no memory for the bitmap");
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    for (std::size_t row = 0; row < h; ++row) {
        const std::uint8_t* in = dib + pixelOffset + (h - 1 - row) * stride;
        std::uint16_t* out = pixels.get() + row * w;
        for (std::size_t x = 0; x < w; ++x) {
            switch (bitCount) {
            case 1: out[x] = palette[(in[x >> 3] >> (7 - (x & 7))) & 1u]; break;
            case 4: out[x] = palette[(in[x >> 1] >> ((x & 1) ? 0 : 4)) & 15u]; break;
            case 8: out[x] = palette[in[x]]; break;
            case 16: {
                const std::uint16_t v = readU16(in + 2 * x);
                out[x] = compression == kBiBitfields
                             ? pack565(maskedChannel(v, masks[0]), maskedChannel(v, masks[1]), maskedChannel(v, masks[2]))
                             : from555(v);
                break;
            }
            case 24: out[x] = pack565(in[3 * x + 2], in[3 * x + 1], in[3 * x]); break;
            default: {
                if (compression == kBiBitfields) {
                    const std::uint32_t v = readU32(in + 4 * x);
                    out[x] = pack565(maskedChannel(v, masks[0]), maskedChannel(v, masks[1]), maskedChannel(v, masks[2]));
                } else {
                    out[x] = pack565(in[4 * x + 2], in[4 * x + 1], in[4 * x]);
                }
                break;
            }
            }
        }
    }
    Decoded result;
    result.pixels = std::move(pixels);
    result.width = static_cast<int>(width);
    result.height = static_cast<int>(height);
    return result;
}

Decoded decodeBmp(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kFileHeaderSize = 14;
    if (!data || size < 2 || data[0] != 'B' || data[1] != 'M') return Decoded::fail("not a BMP file");
    if (size < kFileHeaderSize) return Decoded::fail("BMP file header cut short");
    const std::uint32_t pixelOffset = readU32(data + 10);
    DibLayout layout;
    // Files that put 0 here (seen from old writers) mean the classic layout.
    if (pixelOffset >= kFileHeaderSize) layout.pixelOffset = static_cast<std::int64_t>(pixelOffset) - static_cast<std::int64_t>(kFileHeaderSize);
    return readDib(data + kFileHeaderSize, size - kFileHeaderSize, 1, layout);
}

int chooseIconEntry(const char* spec, int count, IconEntryInfo (*entryAt)(const void*, int), const void* context) {
    if (!spec || !*spec) return 0;
    int w = 0, h = 0, bits = 0;
    char tail = 0;
    if (std::sscanf(spec, "%dx%dx%d%c", &w, &h, &bits, &tail) >= 3) {
        const unsigned colours = bits >= 0 && bits < 32 ? static_cast<std::uint8_t>(1u << bits) : 0u;
        for (int i = 0; i < count; ++i) {
            const IconEntryInfo e = entryAt(context, i);
            if (e.width == w && e.height == h && (static_cast<unsigned>(e.colourCount) == colours || e.bitCount == bits)) return i;
        }
        return 0;
    }
    const long index = std::strtol(spec, nullptr, 10);
    return index < 0 || index > 0xFFFF ? -1 : static_cast<int>(index);
}

Decoded decodeIconFile(const std::uint8_t* data, std::size_t size, const char* spec) {
    constexpr std::size_t kDirSize = 6, kEntrySize = 16;
    if (!data || size < kDirSize) return Decoded::fail("icon directory cut short");
    if (readU16(data + 2) != 1) return Decoded::fail("not an icon file");
    const int count = readU16(data + 4);
    if (!fits(kDirSize, static_cast<std::uint64_t>(count) * kEntrySize, size)) return Decoded::fail("icon entries cut short");
    const int index = chooseIconEntry(spec, count, [](const void* context, int i) {
        const auto* e = static_cast<const std::uint8_t*>(context) + kDirSize + kEntrySize * static_cast<std::size_t>(i);
        return IconEntryInfo{e[0], e[1], e[2], readU16(e + 6)};
    }, data);
    if (index < 0 || index >= count) return Decoded::fail("icon entry not present");
    const std::uint8_t* entry = data + kDirSize + kEntrySize * static_cast<std::size_t>(index);
    const std::uint32_t offset = readU32(entry + 12);
    if (offset >= size) return Decoded::fail("icon image outside the file");
    return readDib(data + offset, size - offset, 2);
}

DecodedTga decodeTga(const std::uint8_t* data, std::size_t size) {
    DecodedTga result;
    std::size_t position = 0;
    // Bytes past the end read as 0, so a short file ends in zero pixels.
    auto byte = [&]() -> std::uint8_t { return position < size ? data[position++] : (position++, 0); };
    std::uint8_t header[18];
    for (auto& b : header) b = byte();
    const int idLength = header[0], colourMapType = header[1], imageType = header[2];
    if (colourMapType != 0 || (imageType != 2 && imageType != 10)) {
        result.refusedType = imageType;
        result.error = "TGA colour-map or image type not supported";
        return result;
    }
    const int width = readU16(header + 12), height = readU16(header + 14);
    const int depth = header[16];
    const bool topFirst = (header[17] & 0x20) != 0;
    if (!sizeAllowed(width, height)) {
        result.error = "TGA size out of range";
        return result;
    }
    // A file far too short for its size would only expand zeros: refused before allocating.
    const std::uint64_t count = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (count > static_cast<std::uint64_t>(size) * 128u + 65536u) {
        result.error = "TGA file far shorter than its size";
        return result;
    }
    position += static_cast<std::size_t>(idLength);
    const int bytesPerPixel = depth == 32 ? 4 : (depth == 16 || depth == 15) ? 2 : 3;
    auto readPixel = [&]() -> std::uint32_t {
        if (bytesPerPixel == 2) {
            const unsigned lo = byte(), hi = byte();
            const unsigned v = lo | (hi << 8);
            const unsigned r = (v >> 10) & 31u, g = (v >> 5) & 31u, b = v & 31u;
            return (((r << 3) | (r >> 2)) << 24) | (((g << 3) | (g >> 2)) << 16) | (((b << 3) | (b >> 2)) << 8) | 0xFFu;
        }
        const std::uint32_t b = byte(), g = byte(), r = byte();
        const std::uint32_t a = bytesPerPixel == 4 ? byte() : 0xFFu;
        return (r << 24) | (g << 16) | (b << 8) | a;
    };
    try {
        result.rgba.assign(count, 0);
    } catch (const std::bad_alloc&) {
        result.error = "no memory for the TGA picture";
        return result;
    }
    std::uint64_t done = 0;
    auto put = [&](std::uint32_t value) {
        const std::uint64_t storedRow = done / static_cast<std::uint64_t>(width);
        const std::uint64_t column = done % static_cast<std::uint64_t>(width);
        const std::uint64_t row = topFirst ? storedRow : static_cast<std::uint64_t>(height) - 1 - storedRow;
        result.rgba[row * static_cast<std::uint64_t>(width) + column] = value;
        ++done;
    };
    while (done < count) {
        if (imageType == 2) {
            put(readPixel());
            continue;
        }
        const unsigned packet = byte();
        const std::uint64_t run = std::min<std::uint64_t>((packet & 0x7Fu) + 1u, count - done);
        if (packet & 0x80u) {
            const std::uint32_t value = readPixel();
            for (std::uint64_t i = 0; i < run; ++i) put(value);
        } else {
            for (std::uint64_t i = 0; i < run; ++i) put(readPixel());
        }
    }
    result.width = width;
    result.height = height;
    return result;
}

}  // namespace pictures
