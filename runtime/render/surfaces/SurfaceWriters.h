#pragma once
// Writing surfaces to files: the BMP writer of the surfaces themselves, and the JPEG writer that the
// picture readers install (the surfaces cannot reach the JPEG library on their own).
#include <cstdint>

#include "core/Qel2Export.h"

// Writes width x height RGB565 pixels (rows top to bottom) as a JPEG file; its result is handed back.
using JpegWriter = int (*)(const char* path, const std::uint16_t* pixels, int width, int height);
QEL2_API void setJpegWriter(JpegWriter writer);
