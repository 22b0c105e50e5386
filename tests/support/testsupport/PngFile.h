/*
 * Turns a Picture into a minimal PNG and back without a compression library. Writing expands the
 * pixels to filtered-row form, wraps them in stored deflate blocks and frames the result in
 * checksummed chunks; reading undoes these steps in reverse and answers with an error text at the
 * first thing it does not support. The two sides share the chunk checksum and the signature, so a
 * change to the layout on one side needs its match on the other. The colour conversion is exact
 * over a round trip, which a pixel-by-pixel comparison depends on.
 */
#pragma once
// A small PNG reader and writer for the golden pictures of the paint tests: 8-bit RGB, no interlace,
// zlib streams of stored (uncompressed) blocks and rows without filters, which is what the writer
// produces. Pixels are RGB565 in memory and RGB888 in the file.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport::pngfile {

// The writer expects pixels to hold width * height entries and indexes it without a check. After a
// failed read the size may already be set while pixels is not filled to match.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels;  // RGB565, rows top to bottom
};

namespace detail {

inline constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Table-driven CRC-32, one table step per byte. The value is inverted on entry and on return, so
// an earlier result can be passed as crc to continue over further data.
inline std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// Two running sums modulo 65521, the second adding up the first. A single byte 97 gives a = 98 and
// b = 98, hence 0x00620062.
inline std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

inline void putBig32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline std::uint32_t big32(const std::uint8_t* p) {
    // Widened to 32 bits before shifting, since a top byte of 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The length field counts the data alone, while the checksum covers type and data but not the
// length. type must have at least four characters.
inline void putChunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBig32(out, crc32(body.data(), body.size()));
}

}  // namespace detail

// Writes the picture; false when the file cannot be written.
inline bool write(const std::string& path, const Picture& picture) {
    using namespace detail;
    std::vector<std::uint8_t> raw;
    for (int y = 0; y < picture.height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < picture.width; ++x) {
            const std::uint16_t p = picture.pixels[static_cast<std::size_t>(y) * picture.width + x];
            const unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
            // Repeating the top bits in the low ones spreads the range fully: 31 becomes 255 and
            // 16 becomes 132. The reader drops those low bits again and gets 16 back.
            raw.push_back(static_cast<std::uint8_t>((r << 3) | (r >> 2)));
            raw.push_back(static_cast<std::uint8_t>((g << 2) | (g >> 4)));
            raw.push_back(static_cast<std::uint8_t>((b << 3) | (b >> 2)));
        }
    }
    std::vector<std::uint8_t> zlib = {0x78, 0x01};
    std::size_t at = 0;
    // A stored block holds at most 65535 bytes, as its length has 16 bits. 70000 raw bytes become
    // blocks of 65535 and 4465; the second has length bytes 71 11 and their complement 8E EE.
    // Testing at the end gives even an empty picture the one final block the stream needs.
    do {
        const std::size_t size = std::min<std::size_t>(raw.size() - at, 65535);
        const bool last = at + size == raw.size();
        zlib.push_back(last ? 1 : 0);
        zlib.push_back(static_cast<std::uint8_t>(size));
        zlib.push_back(static_cast<std::uint8_t>(size >> 8));
        zlib.push_back(static_cast<std::uint8_t>(~size));
        zlib.push_back(static_cast<std::uint8_t>(~size >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + size));
        at += size;
    } while (at < raw.size());
    putBig32(zlib, adler32(raw));
    std::vector<std::uint8_t> header;
    putBig32(header, static_cast<std::uint32_t>(picture.width));
    putBig32(header, static_cast<std::uint32_t>(picture.height));
    // Bit depth 8, colour type 2 (RGB), then compression, filter method and interlace, all 0.
    header.insert(header.end(), {8, 2, 0, 0, 0});
    std::vector<std::uint8_t> file(std::begin(kSignature), std::end(kSignature));
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", zlib);
    putChunk(file, "IEND", {});
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

// Reads a picture the writer made; an empty error text on success.
inline std::string read(const std::string& path, Picture& picture) {
    using namespace detail;
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot open " + path;
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return "not a PNG file";
    std::vector<std::uint8_t> zlib;
    std::size_t at = 8;
    // 12 bytes is the smallest chunk: length, type and checksum around no data.
    while (at + 12 <= file.size()) {
        const std::uint32_t size = big32(&file[at]);
        // The loop condition keeps this subtraction from wrapping, and comparing this way avoids
        // adding an untested size to at.
        if (size > file.size() - at - 12) return "chunk cut short";
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const std::uint8_t* data = &file[at + 8];
        if (crc32(&file[at + 4], size + 4) != big32(data + size)) return "bad chunk check in " + type;
        if (type == "IHDR") {
            // The size is tested first, so the fields after it are known to be inside the chunk.
            if (size != 13 || data[8] != 8 || data[9] != 2 || data[12] != 0) return "not 8-bit RGB";
            picture.width = static_cast<int>(big32(data));
            picture.height = static_cast<int>(big32(data + 4));
        } else if (type == "IDAT") {
            // Image data may be split over several chunks; they form one stream and are joined
            // before any block is parsed.
            zlib.insert(zlib.end(), data, data + size);
        }
        at += 12 + size;
    }
    // Also catches a file without a header chunk when the caller passed a fresh Picture, whose
    // size is 0. The upper limit bounds the arithmetic below.
    if (picture.width < 1 || picture.height < 1 || picture.width > 4096 || picture.height > 4096) return "bad size";
    std::vector<std::uint8_t> raw;
    // Skips the two-byte zlib header.
    std::size_t pos = 2;
    bool last = false;
    while (!last) {
        if (pos + 5 > zlib.size()) return "deflate stream cut short";
        // Bits 1 and 2 hold the block type, 0 for stored; bit 0 marks the last block. The loop
        // ends there, so the checksum behind it is not taken for pixels.
        if ((zlib[pos] & 6) != 0) return "only stored blocks are read";
        last = (zlib[pos] & 1) != 0;
        const std::size_t size = zlib[pos + 1] | (zlib[pos + 2] << 8);
        pos += 5;
        if (pos + size > zlib.size()) return "stored block cut short";
        raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(pos),
                   zlib.begin() + static_cast<std::ptrdiff_t>(pos + size));
        pos += size;
    }
    // Three bytes a pixel plus the filter byte: a picture 2 wide and 3 high needs 7 * 3 = 21
    // bytes. The exact match keeps the row pointers below in bounds.
    const std::size_t rowBytes = static_cast<std::size_t>(picture.width) * 3 + 1;
    if (raw.size() != rowBytes * static_cast<std::size_t>(picture.height)) return "wrong amount of pixel data";
    picture.pixels.clear();
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* row = &raw[static_cast<std::size_t>(y) * rowBytes];
        if (row[0] != 0) return "filtered rows are not read";
        for (int x = 0; x < picture.width; ++x) {
            const std::uint8_t* p = row + 1 + x * 3;
            // Keeps the top 5, 6 and 5 bits: 255, 0, 0 becomes 0xF800.
            picture.pixels.push_back(static_cast<std::uint16_t>(((p[0] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[2] >> 3)));
        }
    }
    return "";
}


}  // namespace testsupport::pngfile
