// The CSS-like font and box-style properties of an element (Font::fun, Style::fun). They act on the font
// the element's createFont gives, so the element gets a font of its own on the first property.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/items/Item.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "render/graphics/Font.h"

namespace {

bool equalsNoCase(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

int code(const char* name) { return System::hascord(name); }

// "font: 12px/14px Arial" (a size pair and a face) or "font: Arial,10,20" (face, width, height).
void applyFontShorthand(Font& font, const char* value) {
    std::string copy = value;
    const std::size_t space = copy.find(' ');
    const bool hadSpace = space != std::string::npos;
    if (hadSpace) copy[space] = ',';
    std::vector<std::string> parts;
    StringMethod::split(copy.c_str(), ',', parts);
    if (parts.size() > 3) parts.resize(3);
    if (parts.size() < 2) return;
    if (hadSpace) {
        const std::size_t slash = parts[0].find('/');
        if (slash == std::string::npos) return;
        font.setFont(parts[1].c_str(), -1, std::atoi(parts[0].c_str() + slash + 1));
        return;
    }
    font.setFont(parts[0].c_str(), std::atoi(parts[1].c_str()), parts.size() > 2 ? std::atoi(parts[2].c_str()) : 0);
}

// "color:red; left:10" calls the element's fun by name for each declaration, names lower-cased.
void applyDeclarations(Item* item, const char* value) {
    std::string copy = value;
    for (char& c : copy) {
        if (c == ':' || c == ';') c = '\0';
    }
    const char* at = copy.data();
    const char* end = copy.data() + copy.size();
    std::string name;
    bool pending = false;
    while (at < end) {
        if (!pending) {
            while (at < end && (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n')) ++at;
            name = at;
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            pending = true;
        } else {
            while (at < end && (*at == ' ' || *at == '\t')) ++at;
            item->fun(name.c_str(), at, nullptr);
            pending = false;
        }
        at += std::strlen(at) + 1;
    }
}

}  // namespace

std::intptr_t Font::fun(Item* item, int property, const char* value) {
    if (!item) return FUN_NOT_HANDLED;
    static const int face = code("face"), family = code("font-family"), fontStyle = code("font-style"),
                     fontSize = code("font-size"), size = code("size"), weight = code("font-weight"),
                     anti = code("text-anti"), decoration = code("text-decoration"), shorthand = code("font"),
                     text = code("text"), colour = code("color"), lineHeight = code("line-height"),
                     spacing = code("letter-spacing"), backgroundImage = code("background-image"),
                     background = code("background"), position = code("position");
    const char* v = value ? value : "";
    if (property == fontSize || property == size) {
        if (std::strchr(v, ',')) return FUN_NOT_HANDLED;
        if (v[0] == '+' || v[0] == '-') return 1;
        item->createFont()->setFont(nullptr, -1, Font::heightOfSizeText(v));
        item->repaint();
        return 1;
    }
    if (property == backgroundImage) {
        String word;
        if (StringMethod::getAWord(v, '(', ')', word) && word.length() > 0) {
            item->setFillImg(word.c_str());
        } else {
            item->setFillImg(v);
        }
        return 1;
    }
    if (property == background) {
        item->setFillImg(v);
        return 1;
    }
    if (property == position) {
        if (equalsNoCase(v, "absolute")) item->setPossitionType(2);
        if (equalsNoCase(v, "relative")) item->setPossitionType(1);
        return 1;
    }
    const bool known = property == face || property == family || property == fontStyle || property == weight ||
                       property == anti || property == decoration || property == shorthand || property == text ||
                       property == colour || property == lineHeight || property == spacing;
    if (!known) return Style::fun(item, property, value);
    Font& font = *item->createFont();
    if (property == face) {
        font.face = v;
    } else if (property == family) {
        font.setFace(v);
    } else if (property == fontStyle) {
        if (std::strcmp(v, "italic") == 0) font.fontStyle = 1;
    } else if (property == weight) {
        if (equalsNoCase(v, "bold")) font.weight = 700;
        if (equalsNoCase(v, "normal")) font.weight = 0;
    } else if (property == anti) {
        font.antiAlias = StringMethod::toBoolean(v) ? 1 : 0;
    } else if (property == decoration) {
        if (equalsNoCase(v, "underline")) font.underline = 1;
        if (equalsNoCase(v, "none")) font.underline = 0;
    } else if (property == shorthand) {
        applyFontShorthand(font, v);
    } else if (property == text || property == colour) {
        font.colour = item->toRgb(v);
    } else if (property == lineHeight) {
        font.lineHeight = static_cast<std::int16_t>(equalsNoCase(v, "normal") ? -1 : std::atoi(v));
    } else if (property == spacing) {
        font.letterSpacing = static_cast<std::int16_t>(std::atoi(v));
    }
    item->repaint();
    return 1;
}

std::intptr_t Style::fun(Item* item, int property, const char* value) {
    if (!item) return FUN_NOT_HANDLED;
    static const int enterHeight = code("enterheight"), adjust = code("adjustsizebychild"), align = code("align"),
                     valign = code("valign"), vspace = code("vspace"), hspace = code("hspace"),
                     declarations = code("style");
    const char* v = value ? value : "";
    if (property == vspace || property == hspace) return 1;
    if (property == declarations) {
        applyDeclarations(item, v);
        return 1;
    }
    if (property != enterHeight && property != adjust && property != align && property != valign) {
        return FUN_NOT_HANDLED;
    }
    if ((property == align || property == valign) && std::strchr(v, ',')) return FUN_NOT_HANDLED;
    Style& style = item->createFont()->style;
    if (property == enterHeight) {
        const char* className = item->getZmlClassName();
        System::Print("enter %s\n", className ? className : "");
        style.setEnterHeight(std::atoi(v));
    } else if (property == adjust) {
        style.setLayoutFlag(LAYOUT_ADJUST_SIZE_BY_CHILD, StringMethod::toBoolean(v));
    } else if (property == align) {
        int bits = 0;
        if (equalsNoCase(v, "center") || std::strcmp(v, "middle") == 0) bits = ALIGN_CENTRE;
        else if (equalsNoCase(v, "right")) bits = ALIGN_RIGHT;
        else if (equalsNoCase(v, "left")) bits = ALIGN_LEFT;
        else if (equalsNoCase(v, "absbottom")) bits = ALIGN_ABSBOTTOM;
        if (bits) style.setAlign(bits);
    } else {
        int bits = 0;
        if (equalsNoCase(v, "middle")) bits = VALIGN_MIDDLE;
        else if (equalsNoCase(v, "bottom")) bits = VALIGN_BOTTOM;
        else if (equalsNoCase(v, "top")) bits = VALIGN_TOP;
        else if (equalsNoCase(v, "baseline")) bits = VALIGN_BASELINE;
        if (bits) style.setValign(bits);
    }
    return 1;
}

void Style::getPosByAlign(Item* item, int& x, int& y, int parentWidth, int parentHeight) {
    if (!item) return;
    Font* font = item->getFont();
    getPosByAlign(font ? &font->style : nullptr, x, y, item->getWidth(), item->getHeight(), parentWidth, parentHeight);
}
