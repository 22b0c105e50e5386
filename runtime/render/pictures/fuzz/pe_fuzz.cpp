// Arbitrary bytes as a program file whose icon groups are read by the first group, by name and
// number, and by entry size.
#include <cstdint>
#include <cstdlib>

#include "render/pictures/PeResources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (const char* groupAndSpec : {static_cast<const char*>(nullptr), ",1", "101", "MAINICON,32x32x8"}) {
        const pictures::Decoded picture = pictures::decodeResourceIcon(data, size, groupAndSpec);
        if (picture.ok()) {
            volatile std::uint16_t last = picture.pixels.get()[static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) - 1];
            (void)last;
        }
    }
    return 0;
}
