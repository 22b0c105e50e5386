#include <algorithm>

#include "render/graphics/Font.h"
#include "richtext/MyFont.h"

namespace {
// "宋体" in GBK, spelled as bytes so every compiler (the fuzz build's keeps UTF-8 literals) stores the
// same face name.
constexpr char kSimSun[] = "\xCB\xCE\xCC\xE5";
}  // namespace

const char* defaultRichTextFace() { return kSimSun; }

MyFont::MyFont() : face(kSimSun) {}

void MyFont::setFont(const char* faceName, int cellWidth, int cellHeight) {
    if (faceName) face = faceName;
    // Sizes come from markup and script: cut them as the runtime cuts every font size, so that a
    // character's width (up to two cells, four for a tab) stays far inside int.
    width = std::min(cellWidth, Font::HEIGHT_LIMIT);
    height = cellHeight < 0 ? 16 : std::min(cellHeight, Font::HEIGHT_LIMIT);
}

bool MyFont::sameRecord(const MyFont& o) const {
    return face == o.face && width == o.width && height == o.height && extra == o.extra && weight == o.weight &&
           italic == o.italic && underline == o.underline && border == o.border && graytype == o.graytype &&
           grayColor == o.grayColor && grayParam1 == o.grayParam1 && grayParam2 == o.grayParam2 &&
           grayParam3 == o.grayParam3 && grayParam4 == o.grayParam4 && grayParam5 == o.grayParam5 &&
           color == o.color;
}
