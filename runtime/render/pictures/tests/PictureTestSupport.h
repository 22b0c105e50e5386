#pragma once
// Helpers of the picture tests: fixture bytes, and GIF and TGA files built byte by byte so that each
// test states exactly the structure it checks.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/FileContents.h"

namespace picturetest {

inline std::filesystem::path dataFolder() {
    const char* folder = std::getenv("QEL_TEST_DATA");
    return folder ? std::filesystem::path(folder) : std::filesystem::path("data");
}

inline std::string fixture(const std::string& name) { return testsupport::readFile(dataFolder() / name); }

inline const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

inline void putU16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

using Rgb = std::array<std::uint8_t, 3>;

// LZW codes packed least significant bit first, with the code width growing as a decoder's does.
inline std::string packCodes(const std::vector<int>& codes, int minimum) {
    const int clear = 1 << minimum;
    std::string out;
    std::uint32_t bits = 0;
    int count = 0, width = minimum + 1, next = clear + 2;
    bool first = true;
    for (int code : codes) {
        bits |= static_cast<std::uint32_t>(code) << count;
        count += width;
        while (count >= 8) {
            out += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
        if (code == clear) {
            width = minimum + 1;
            next = clear + 2;
            first = true;
            continue;
        }
        if (!first && next < 4096) {
            ++next;
            if (next == (1 << width) && width < 12) ++width;
        }
        first = false;
    }
    if (count > 0) out += static_cast<char>(bits & 0xFF);
    return out;
}

// Indices as root codes only, with a clear code often enough that the code width never grows.
inline std::vector<int> rawCodes(const std::vector<std::uint8_t>& indices, int minimum) {
    const int clear = 1 << minimum;
    std::vector<int> codes{clear};
    int run = 0;
    for (std::uint8_t index : indices) {
        if (run == clear - 2) {
            codes.push_back(clear);
            run = 0;
        }
        codes.push_back(index);
        ++run;
    }
    codes.push_back(clear + 1);
    return codes;
}

inline std::string subBlocks(const std::string& data) {
    std::string out;
    for (std::size_t at = 0; at < data.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, data.size() - at);
        out += static_cast<char>(n);
        out += data.substr(at, n);
    }
    out += '\0';
    return out;
}

struct GifImage {
    int left = 0, top = 0, width = 1, height = 1;
    std::vector<std::uint8_t> indices;  // in stored order
    bool interlaced = false;
    std::vector<Rgb> localTable;        // empty: the global table
    bool control = false;
    int disposal = 0;
    bool transparent = false;
    int transparentIndex = 0;
    int delay = 0;
    std::vector<int> codes;             // set: these LZW codes in place of the indices
};

inline std::string colourTable(std::vector<Rgb> table, int& sizeBits) {
    sizeBits = 0;
    while ((2u << sizeBits) < table.size()) ++sizeBits;
    table.resize(2u << sizeBits, Rgb{0, 0, 0});
    std::string out;
    for (const Rgb& c : table) out.append(reinterpret_cast<const char*>(c.data()), 3);
    return out;
}

// A GIF file: header of version ("87a", "89a" ...), screen, global table, extraBlocks before the first
// image, the images, the trailer.
inline std::string buildGif(const std::string& version, int width, int height, const std::vector<Rgb>& global,
                            const std::vector<GifImage>& images, const std::string& extraBlocks = "") {
    std::string out = "GIF" + version;
    putU16(out, static_cast<unsigned>(width));
    putU16(out, static_cast<unsigned>(height));
    int bits = 0;
    const std::string table = global.empty() ? std::string() : colourTable(global, bits);
    out += static_cast<char>(global.empty() ? 0 : (0x80 | 0x70 | bits));
    out += '\0';
    out += '\0';
    out += table;
    out += extraBlocks;
    for (const GifImage& image : images) {
        if (image.control) {
            out += "\x21\xF9\x04";
            out += static_cast<char>((image.disposal << 2) | (image.transparent ? 1 : 0));
            putU16(out, static_cast<unsigned>(image.delay));
            out += static_cast<char>(image.transparentIndex);
            out += '\0';
        }
        out += '\x2C';
        putU16(out, static_cast<unsigned>(image.left));
        putU16(out, static_cast<unsigned>(image.top));
        putU16(out, static_cast<unsigned>(image.width));
        putU16(out, static_cast<unsigned>(image.height));
        int localBits = 0;
        const std::string local = image.localTable.empty() ? std::string() : colourTable(image.localTable, localBits);
        out += static_cast<char>((local.empty() ? 0 : 0x80 | localBits) | (image.interlaced ? 0x40 : 0));
        out += local;
        const int minimum = 4;
        out += static_cast<char>(minimum);
        out += subBlocks(packCodes(image.codes.empty() ? rawCodes(image.indices, minimum) : image.codes, minimum));
    }
    out += '\x3B';
    return out;
}

// A TGA file: image type, depth, descriptor, then the stored pixel bytes as given.
inline std::string buildTga(int imageType, int width, int height, int depth, int descriptor, const std::string& pixels,
                            int colourMapType = 0, const std::string& id = "") {
    std::string out;
    out += static_cast<char>(id.size());
    out += static_cast<char>(colourMapType);
    out += static_cast<char>(imageType);
    out.append(5, '\0');
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, static_cast<unsigned>(width));
    putU16(out, static_cast<unsigned>(height));
    out += static_cast<char>(depth);
    out += static_cast<char>(descriptor);
    return out + id + pixels;
}

}  // namespace picturetest
