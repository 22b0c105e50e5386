// Arbitrary bytes as a TGA file: a picture that comes back has every pixel of its size.
#include <cstdint>
#include <cstdlib>

#include "render/pictures/BitmapReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pictures::DecodedTga picture = pictures::decodeTga(data, size);
    if (picture.ok() && picture.rgba.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height)) {
        std::abort();
    }
    return 0;
}
