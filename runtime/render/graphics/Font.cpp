#include "render/graphics/Font.h"

#include <algorithm>
#include <cstdlib>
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

int Font::heightOfSizeText(const char* text) {
    if (!text || text[0] == '+' || text[0] == '-') return -1;
    const long long value = std::atoi(text);
    long long pixels = value * 6;
    if (std::strstr(text, "pt")) {
        pixels = value * 4 / 3;
    } else if (std::strstr(text, "px")) {
        pixels = value;
    }
    return static_cast<int>(std::min<long long>(pixels, HEIGHT_LIMIT));
}

void Font::setFont(const char* newFace, int width, int height) {
    if (newFace) face = newFace;
    charHeight = static_cast<std::int16_t>(height < 0 ? 2 : std::min(height, HEIGHT_LIMIT));
    charWidth = static_cast<std::int16_t>(width < 0 ? charHeight / 2 : std::min(width, HEIGHT_LIMIT));
}
