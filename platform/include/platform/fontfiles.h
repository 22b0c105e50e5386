#pragma once
// Font files that a program adds for its own text, in place of the system's font table: the files the
// glyph rasteriser is to search before the installed fonts.
#include <filesystem>
#include <vector>

#include "platform/export.h"

namespace platform {

// Adds a font file (TrueType, OpenType, a collection, or any face the rasteriser reads); the number
// of faces it holds, 0 when it is missing or no font (nothing is added then). A file added again is
// kept once.
PLATFORM_API int addFontResource(const std::filesystem::path& file);
// The added files, in the order they were first added.
PLATFORM_API std::vector<std::filesystem::path> addedFontFiles();

}  // namespace platform
