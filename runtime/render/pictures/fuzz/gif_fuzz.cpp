// Arbitrary bytes as a GIF file: every frame that comes back must be complete.
#include <cstdint>
#include <cstdlib>

#include "render/pictures/GifDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pictures::DecodedGif gif = pictures::decodeGif(data, size);
    for (const auto& frame : gif.frames) {
        if (!frame.pixels || gif.width < 1 || gif.height < 1) std::abort();
        // Touch the last pixel: the sanitizer catches a buffer shorter than the picture.
        volatile std::uint16_t last = frame.pixels.get()[static_cast<std::size_t>(gif.width) * static_cast<std::size_t>(gif.height) - 1];
        (void)last;
    }
    return 0;
}
