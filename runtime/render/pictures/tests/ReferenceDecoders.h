#pragma once
// Debian's libjpeg-turbo and giflib as references for the differential tests: both decode a file in
// memory to RGB565 by the same top-bits reduction the readers use.
#include <cstdint>
#include <string>
#include <vector>

namespace reference {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> pixels;
};

// ISLOW inverse DCT and plain (replicating) chroma upsampling, the upsampling of our decoder.
bool decodeJpeg(const std::string& file, Picture& out);

// One image of a GIF: its rectangle and each index mapped through its colour table to RGB565; -1 for
// the transparent index.
struct GifImage {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<int> pixels;
};
bool decodeGif(const std::string& file, std::vector<GifImage>& images, int& screenWidth, int& screenHeight);

}  // namespace reference
