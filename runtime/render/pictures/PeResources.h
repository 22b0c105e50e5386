#pragma once
// Icon groups inside the resource section of a Windows program file (PE), read from the file's bytes.
// The file is never loaded or run; every offset and directory walk is bounded by the bytes given.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "render/pictures/PictureFormats.h"

namespace pictures {

// The icon that "module::text,group,spec" names: groupAndSpec is the text after the first ',' (null:
// the first icon group, entry 0). An empty or missing group takes the first icon group; a group text
// is looked up as a name, then as a decimal number; spec picks the entry as icon files do.
Decoded decodeResourceIcon(const std::uint8_t* module, std::size_t size, const char* groupAndSpec);

}  // namespace pictures
