#pragma once
// A small PNG reader and writer for the golden pictures of the paint tests: 8-bit RGB, no interlace,
// zlib streams of stored (uncompressed) blocks and rows without filters, which is what the writer
// produces. Pixels are RGB565 in memory and RGB888 in the file.
#include <cstdint>
#include <string>
#include <vector>

namespace pngfile {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels;  // RGB565, rows top to bottom
};

// Writes the picture; false when the file cannot be written.
bool write(const std::string& path, const Picture& picture);
// Reads a picture the writer made; an empty error text on success.
std::string read(const std::string& path, Picture& picture);

}  // namespace pngfile
