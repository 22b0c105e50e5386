#pragma once
// Picture names to surfaces: the reader is chosen by the type name, the file is read through the file
// cache, and the pixels go to an AniGraph. Also the binding of the optional full JPEG library.
#include <cstdint>
#include <vector>

#include "core/Qel2Export.h"
#include "render/pictures/PictureFormats.h"

class AniGraph;

namespace pictures {

enum class PictureType { None, Jpeg, Gif, Bmp, Icon, Tga };

// The reader a type name asks for: by substring, first match of ".jpg"/".JPG", ".gif", ".bmp",
// ".ico"/"::ico", ".tga".
QEL2_API PictureType pictureTypeOf(const char* typeName);

// What a reader gives: RGB565 pixels, 32-bit 0xRRGGBBAA values (TGA), or frames already installed in
// the target (an animated GIF). Nothing of these on failure.
struct PictureRead {
    PixelBuffer pixels;
    std::vector<std::uint32_t> rgba;
    int width = 0;
    int height = 0;
    bool framesInstalled = false;
};
QEL2_API PictureRead loadPictureByType(AniGraph& target, const char* fileName, const char* typeName);

// The full JPEG library ("jpegdll.dll" beside qel2), bound on the first call only; true when its
// LoadJpeg entry is there.
QEL2_API bool bindFullJpegLibrary();

// Installs the picture readers as the loader of Graphics' picture cache and the JPEG writer of the
// surfaces.
QEL2_API void installPictureReaders();

}  // namespace pictures
