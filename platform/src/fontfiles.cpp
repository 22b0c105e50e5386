#include "platform/fontfiles.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>
#include <system_error>

namespace platform {
namespace {

struct FontFiles {
    std::mutex mutex;
    std::vector<std::filesystem::path> files;
};

FontFiles& fontFiles() {
    static auto* files = new FontFiles();
    return *files;
}

// The number of faces the rasteriser finds in the file (face index -1 asks only for the count).
int faceCount(const std::filesystem::path& file) {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return 0;
    FT_Face face = nullptr;
    int count = 0;
    if (FT_New_Face(library, file.c_str(), -1, &face) == 0) {
        count = static_cast<int>(face->num_faces);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return count;
}

}  // namespace

int addFontResource(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return 0;
    const std::filesystem::path absolute = std::filesystem::absolute(file, error).lexically_normal();
    const int faces = faceCount(absolute);
    if (faces < 1) return 0;
    FontFiles& list = fontFiles();
    std::lock_guard lock(list.mutex);
    if (std::find(list.files.begin(), list.files.end(), absolute) == list.files.end()) list.files.push_back(absolute);
    return faces;
}

std::vector<std::filesystem::path> addedFontFiles() {
    FontFiles& list = fontFiles();
    std::lock_guard lock(list.mutex);
    return list.files;
}

}  // namespace platform
