#pragma once
// What every picture a decoder gives back must hold, for the fuzz targets: a picture has at least one
// pixel and a buffer of every pixel of its size; a refusal says why.
#include <cstdint>
#include <cstdlib>

#include "render/pictures/PictureFormats.h"

namespace picturefuzz {

// Reads the last pixel: the sanitizer catches a buffer shorter than the picture.
inline void touchLastPixel(const pictures::Decoded& picture) {
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    volatile std::uint16_t last = picture.pixels.get()[count - 1];
    (void)last;
}

// A decoded picture is whole, or the failure carries its reason.
inline void checkDecoded(const pictures::Decoded& picture) {
    if (picture.ok()) {
        if (picture.width < 1 || picture.height < 1) std::abort();
        touchLastPixel(picture);
    } else if (picture.error.empty()) {
        std::abort();
    }
}

}  // namespace picturefuzz
