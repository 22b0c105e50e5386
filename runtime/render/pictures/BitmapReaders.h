#pragma once
// The small readers: device-independent bitmaps (BMP files and the images inside icons), icon
// directories, and TGA files.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/pictures/PictureFormats.h"

namespace pictures {

// Where a DIB's palette and pixel rows lie. Inside icons they follow the header directly and the
// palette always has 1 << bitCount entries; a BMP file names its pixel offset, which wins.
struct DibLayout {
    // Offset of the first pixel row from the start of the DIB header; negative: right after the
    // header and the palette.
    std::int64_t pixelOffset = -1;
};

// A DIB (BITMAPINFOHEADER and later forms, uncompressed or with bit fields) to RGB565. heightDivisor
// is 2 for icons, whose stored height counts the AND mask too.
Decoded readDib(const std::uint8_t* dib, std::size_t available, int heightDivisor, DibLayout layout = {});

// A whole BMP file ("BM", file header, DIB).
Decoded decodeBmp(const std::uint8_t* data, std::size_t size);

// The entry an icon name picks among count entries: spec null or "" gives 0; "WxHxB" the first entry
// of that width, height and colour count 1 << B (as a byte) or bit count B, else 0; other text its
// decimal value. entryAt(i, width, height, colourCount, bitCount) describes entry i.
struct IconEntryInfo {
    int width, height, colourCount, bitCount;
};
int chooseIconEntry(const char* spec, int count, IconEntryInfo (*entryAt)(const void* context, int index),
                    const void* context);

// An icon file: the entry chosen by spec (see chooseIconEntry), its DIB read with the height halved.
Decoded decodeIconFile(const std::uint8_t* data, std::size_t size, const char* spec);

// A TGA file as 0xRRGGBBAA values, rows top to bottom. refusedType is set to the image type when the
// file is refused for its colour-map or image type (the loader names it in its alert).
struct DecodedTga {
    std::vector<std::uint32_t> rgba;
    int width = 0;
    int height = 0;
    int refusedType = -1;
    std::string error;
    bool ok() const { return error.empty(); }
};
DecodedTga decodeTga(const std::uint8_t* data, std::size_t size);

}  // namespace pictures
