// Arbitrary bytes as a JPEG file: a picture that comes back has every pixel of its size.
#include <cstdint>

#include "DecodedChecks.h"
#include "render/pictures/JpegDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    picturefuzz::checkDecoded(pictures::decodeJpeg(data, size));
    return 0;
}
