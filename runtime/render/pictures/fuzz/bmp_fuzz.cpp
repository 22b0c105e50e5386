// Arbitrary bytes as a BMP file: a picture that comes back has every pixel of its size.
#include <cstdint>
#include <cstdlib>

#include "render/pictures/BitmapReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pictures::Decoded picture = pictures::decodeBmp(data, size);
    if (picture.ok()) {
        if (picture.width < 1 || picture.height < 1) std::abort();
        volatile std::uint16_t last = picture.pixels.get()[static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) - 1];
        (void)last;
    } else if (picture.error.empty()) {
        std::abort();
    }
    return 0;
}
