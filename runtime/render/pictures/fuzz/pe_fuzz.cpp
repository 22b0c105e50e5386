// Arbitrary bytes as a program file whose icon groups are read by the first group, by name and
// number, and by entry size.
#include <cstdint>

#include "DecodedChecks.h"
#include "render/pictures/PeResources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const char* groupAndSpec : {static_cast<const char*>(nullptr), ",1", "101", "MAINICON,32x32x8"}) {
        const pictures::Decoded picture = pictures::decodeResourceIcon(data, size, groupAndSpec);
        if (picture.ok()) picturefuzz::touchLastPixel(picture);
    }
    return 0;
}
