#include "platform/glyphs.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/gbk.h"

namespace platform {

namespace {

// The packaged face that stands in for every Windows face name a skin asks for.
constexpr char kPackagedFamily[] = "WenQuanYi Micro Hei";
constexpr char kPackagedFile[] = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

// The Windows faces skins name, each with the family that draws it here. Names are compared without
// regard to ASCII case.
struct FaceAlias {
    const char* windowsName;
    const char* family;
};
constexpr FaceAlias kFaceTable[] = {
    {"宋体", kPackagedFamily},        {"新宋体", kPackagedFamily},      {"SimSun", kPackagedFamily},
    {"NSimSun", kPackagedFamily},     {"黑体", kPackagedFamily},        {"SimHei", kPackagedFamily},
    {"微软雅黑", kPackagedFamily},    {"Microsoft YaHei", kPackagedFamily}, {"楷体", kPackagedFamily},
    {"楷体_GB2312", kPackagedFamily}, {"KaiTi", kPackagedFamily},       {"仿宋", kPackagedFamily},
    {"仿宋_GB2312", kPackagedFamily}, {"隶书", kPackagedFamily},        {"幼圆", kPackagedFamily},
    {"Arial", kPackagedFamily},       {"Arial Black", kPackagedFamily}, {"Tahoma", kPackagedFamily},
    {"Verdana", kPackagedFamily},     {"Times New Roman", kPackagedFamily}, {"Courier New", kPackagedFamily},
    {"System", kPackagedFamily},      {"MS Sans Serif", kPackagedFamily}, {"Fixedsys", kPackagedFamily},
};

struct Library {
    std::mutex lock;
    FT_Library freetype = nullptr;
    bool fontconfigReady = false;
    std::map<std::string, FT_Face> faces;          // by "file|index"
    std::map<std::string, std::pair<std::string, int>> files;  // face name -> file and index
    std::set<std::string> reportedUnknown;
};

Library& library() {
    static auto* instance = new Library;  // lives as long as the process: glyphs are drawn until exit
    return *instance;
}

bool ensureFontconfig(Library& lib) {
    if (!lib.fontconfigReady) {
        lib.fontconfigReady = FcInit() == FcTrue;
        // The configuration's caches are process-wide: given back at exit, so leak checks stay quiet,
        // unless GTK came into the process (a web page or a chooser was shown): its Pango keeps
        // fontconfig's caches to the end, and finishing fontconfig under it aborts the exit.
        if (lib.fontconfigReady)
            std::atexit([] {
                if (!dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD)) FcFini();
            });
    }
    return lib.fontconfigReady;
}

// The file of a family the font configuration knows by exactly that name; empty otherwise.
std::pair<std::string, int> exactFamilyFile(Library& lib, const std::string& utf8Family) {
    if (!ensureFontconfig(lib)) return {};
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8Family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::pair<std::string, int> found;
    if (match != nullptr) {
        // The configuration always answers with some font; only a font of the asked family counts.
        bool sameFamily = false;
        FcChar8* family = nullptr;
        for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &family) == FcResultMatch; ++n) {
            if (FcStrCmpIgnoreCase(family, reinterpret_cast<const FcChar8*>(utf8Family.c_str())) == 0) {
                sameFamily = true;
                break;
            }
        }
        FcChar8* file = nullptr;
        int index = 0;
        if (sameFamily && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            FcPatternGetInteger(match, FC_INDEX, 0, &index);
            found = {reinterpret_cast<const char*>(file), index};
        }
        FcPatternDestroy(match);
    }
    return found;
}

std::pair<std::string, int> resolveLocked(Library& lib, std::string_view gbkFace) {
    const std::string key(gbkFace);
    if (auto it = lib.files.find(key); it != lib.files.end()) return it->second;
    std::string family;
    for (const FaceAlias& alias : kFaceTable) {
        if (gbkCompareNoCase(alias.windowsName, gbkFace) == 0) {
            family = alias.family;
            break;
        }
    }
    std::pair<std::string, int> file;
    if (!family.empty()) {
        file = exactFamilyFile(lib, family);
    } else if (!gbkFace.empty()) {
        file = exactFamilyFile(lib, gbkToUtf8(gbkFace));
        if (file.first.empty() && lib.reportedUnknown.insert(key).second) {
            std::fprintf(stderr, "font: no face \"%s\"; drawn with %s\n", gbkToUtf8(gbkFace).c_str(),
                         kPackagedFamily);
        }
    }
    if (file.first.empty()) file = exactFamilyFile(lib, kPackagedFamily);
    if (file.first.empty()) {
        if (std::FILE* probe = std::fopen(kPackagedFile, "rb")) {
            std::fclose(probe);
            file = {kPackagedFile, 0};
        }
    }
    lib.files[key] = file;
    return file;
}

FT_Face faceLocked(Library& lib, std::string_view gbkFace) {
    const auto [path, index] = resolveLocked(lib, gbkFace);
    if (path.empty()) return nullptr;
    const std::string key = path + "|" + std::to_string(index);
    if (auto it = lib.faces.find(key); it != lib.faces.end()) return it->second;
    if (lib.freetype == nullptr && FT_Init_FreeType(&lib.freetype) != 0) {
        lib.freetype = nullptr;
        return nullptr;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(lib.freetype, path.c_str(), index, &face) != 0) face = nullptr;
    lib.faces[key] = face;  // a face that failed stays null: it is not tried again
    return face;
}

// The character code of GBK bytes as the face's Unicode character map knows it; 0 when none.
FT_ULong unicodeOf(std::string_view character) {
    std::string utf8;
    if (!gbkToUtf8Strict(character, utf8) || utf8.empty()) return 0;
    const auto* b = reinterpret_cast<const unsigned char*>(utf8.data());
    if (b[0] < 0x80) return b[0];
    if ((b[0] & 0xE0) == 0xC0 && utf8.size() >= 2) return ((b[0] & 0x1Fu) << 6) | (b[1] & 0x3Fu);
    if ((b[0] & 0xF0) == 0xE0 && utf8.size() >= 3)
        return ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
    if ((b[0] & 0xF8) == 0xF0 && utf8.size() >= 4)
        return ((b[0] & 0x07u) << 18) | ((b[1] & 0x3Fu) << 12) | ((b[2] & 0x3Fu) << 6) | (b[3] & 0x3Fu);
    return 0;
}

void fill(const CoverageTarget& target, int x, int y, int w, int h) {
    for (int row = std::max(0, y); row < std::min(target.height, y + h); ++row) {
        for (int col = std::max(0, x); col < std::min(target.width, x + w); ++col) {
            target.pixels[row * target.stride + col] = 255;
        }
    }
}

}  // namespace

int drawGlyph(const GlyphStyle& style, std::string_view character, const CoverageTarget& target, int x, int y) {
    if (style.height < 1 || style.height > 1024 || style.width < 0 || style.width > 1024) return -1;
    if (target.pixels == nullptr || target.width < 0 || target.height < 0 || target.stride < target.width)
        return -1;
    Library& lib = library();
    std::lock_guard<std::mutex> guard(lib.lock);
    FT_Face face = faceLocked(lib, style.face);
    if (face == nullptr) return -1;
    // The system's width is an average character width, half of a full-width character's.
    if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(style.width * 2), static_cast<FT_UInt>(style.height)) != 0)
        return -1;
    const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);
    const FT_ULong code = unicodeOf(character);
    const FT_UInt glyphIndex = code != 0 ? FT_Get_Char_Index(face, code) : 0;
    if (FT_Load_Glyph(face, glyphIndex, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0) return -1;
    FT_GlyphSlot slot = face->glyph;
    int advance = static_cast<int>((slot->advance.x + 32) >> 6);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && style.fitAdvance > 0 && advance > style.fitAdvance) {
        FT_Matrix narrow{static_cast<FT_Fixed>((static_cast<long long>(style.fitAdvance) << 16) / advance), 0, 0, 0x10000};
        FT_Outline_Transform(&slot->outline, &narrow);
        advance = style.fitAdvance;
    }
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (style.weight >= 600) FT_Outline_Embolden(&slot->outline, style.height * 3);
        if (style.italic) {
            FT_Matrix shear{0x10000, 0x5000, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return -1;
    const FT_Bitmap& bitmap = slot->bitmap;
    const int left = x + slot->bitmap_left;
    const int top = y + ascent - slot->bitmap_top;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
        const int ty = top + static_cast<int>(row);
        if (ty < 0 || ty >= target.height) continue;
        const unsigned char* bits = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        for (unsigned col = 0; col < bitmap.width; ++col) {
            const int tx = left + static_cast<int>(col);
            if (tx < 0 || tx >= target.width) continue;
            if (bits[col >> 3] & (0x80u >> (col & 7u))) target.pixels[ty * target.stride + tx] = 255;
        }
    }
    if (style.underline) {
        const int thickness = std::max(1, style.height / 16);
        fill(target, x, y + ascent + 1, advance, thickness);
    }
    return advance;
}

std::string fontFileForFace(std::string_view gbkFace) {
    Library& lib = library();
    std::lock_guard<std::mutex> guard(lib.lock);
    return resolveLocked(lib, gbkFace).first;
}

bool addFontFile(const std::string& path) {
    Library& lib = library();
    std::lock_guard<std::mutex> guard(lib.lock);
    if (!ensureFontconfig(lib)) return false;
    if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())) != FcTrue) return false;
    // Names that fell back before may be this file's families now.
    lib.files.clear();
    return true;
}

}  // namespace platform
