#pragma once
// The start of an H.263 picture as this codec writes and reads it: the picture start code, the
// temporal reference and the type bits that give the source format and the coding type. A picture of
// the extended type (format code 7, the H.263+ header) is not ours and is reported as such.
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pellvid {

struct H263PictureHeader {
    int temporalReference = 0;
    int sourceFormat = 0;  // 1 sub-QCIF, 2 QCIF, 3 CIF, 4 4CIF, 5 16CIF; 0, 6 and 7 are not sizes
    bool intra = false;
};

// The header at the start of the bytes; empty when they do not begin with a picture start code, are
// too short, or break the type's fixed bits.
std::optional<H263PictureHeader> readPictureHeader(const std::uint8_t* bytes, std::size_t length);

// Luma width and height of a source format code 1..5; false for any other code.
bool sourceFormatSize(int code, int* width, int* height);

}  // namespace pellvid
