// Arbitrary bytes as a BMP file: a picture that comes back has every pixel of its size.
#include <cstdint>

#include "DecodedChecks.h"
#include "render/pictures/BitmapReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    picturefuzz::checkDecoded(pictures::decodeBmp(data, size));
    return 0;
}
