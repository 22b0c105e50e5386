#include "render/graphics/Font.h"

#include <algorithm>
#include <cstring>

#include "core/system/System.h"

void Font::copyFont(const Font* from, Font* to) {
    if (!from || !to) return;
    if (from == to) {
        System::Alert("copy font same\n");
        return;
    }
    to->face = from->face;
    to->charWidth = from->charWidth;
    to->charHeight = from->charHeight;
    to->weight = from->weight;
    to->lineHeight = from->lineHeight;
    to->letterSpacing = from->letterSpacing;
    to->colour = from->colour;
    to->underline = from->underline;
}

void Font::setFace(const char* text) {
    face = text ? text : "";
    const std::size_t comma = face.find(',');
    if (comma != std::string::npos && comma != 0) face.resize(comma);
}

void Font::setFont(const char* newFace, int width, int height) {
    if (newFace) face = newFace;
    charHeight = static_cast<std::int16_t>(height < 0 ? 2 : std::min(height, HEIGHT_LIMIT));
    charWidth = static_cast<std::int16_t>(width < 0 ? charHeight / 2 : std::min(width, HEIGHT_LIMIT));
}
