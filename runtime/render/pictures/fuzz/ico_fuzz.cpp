// Arbitrary bytes as an icon file, read with each form of entry choice.
#include <cstdint>

#include "DecodedChecks.h"
#include "render/pictures/BitmapReaders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const char* spec : {static_cast<const char*>(nullptr), "1", "32x32x8", "16x16x4"}) {
        const pictures::Decoded picture = pictures::decodeIconFile(data, size, spec);
        if (picture.ok()) picturefuzz::touchLastPixel(picture);
    }
    return 0;
}
