#pragma once
// Baseline (sequential, Huffman-coded, 8-bit) JPEG straight to RGB565: greyscale, 4:2:0 and 4:4:4 with
// one interleaved scan. Progressive, 4:2:2 and the other layouts are refused.
#include <cstddef>
#include <cstdint>

#include "render/pictures/PictureFormats.h"

namespace pictures {

// Decodes a whole JPEG file held in memory. The data is neither changed nor kept.
Decoded decodeJpeg(const std::uint8_t* data, std::size_t size);

}  // namespace pictures
