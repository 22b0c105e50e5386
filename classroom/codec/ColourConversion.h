#pragma once
// Picture conversions of the codec: RGB24 (red, green, blue, rows from the top) to the coder's planes
// (one 32-bit integer a sample: Y, then Cb and Cr at half width and height) and the decoder's 4:2:0
// planes back to RGB24, ITU-R BT.601 in fixed point.
#include <cstdint>

namespace pellvid {

inline constexpr int kLargestWidth = 1408;  // 16CIF
inline constexpr int kLargestHeight = 1152;

// Positive and even sizes up to 16CIF.
bool pictureSizeAllowed(int width, int height);

// Y = (65.481 R + 128.553 G + 24.966 B) / 256 + 16; Cb = (112 B - 74.203 G - 37.797 R) / 256 + 128 and
// Cr = (112 R - 93.786 G - 18.214 B) / 256 + 128, each output sample the mean of its 2 x 2 block; all
// rounded, not clamped. False for a size pictureSizeAllowed refuses.
bool rgbToYuv(int width, int height, const std::uint8_t* rgb, std::int32_t* planes);

// R = y + 1.596 (Cr - 128), G = y - 0.813 (Cr - 128) - 0.392 (Cb - 128), B = y + 2.017 (Cb - 128) with
// y = 1.164 (Y - 16), in 16.16 fixed point, clamped; one chroma pair for each 2 x 2 block.
void yuvToRgb(int width, int height, const std::uint8_t* y, int yStride, const std::uint8_t* cb, int cbStride,
              const std::uint8_t* cr, int crStride, std::uint8_t* rgb);

}  // namespace pellvid
