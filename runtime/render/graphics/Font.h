#pragma once
// An element's text font and box style: face, character size, weight, decorations, colour, spacing and
// the text-effect values the painter hands to the surface, with the element's Style inside. Copies are
// deep (the style's border is owned). The script-facing `fun` lives with the element layer.
#include <cstdint>
#include <string>

#include "render/graphics/Style.h"

class QEL2_API Font {
public:
    Font() = default;
    Font(const Font&) = default;
    Font& operator=(const Font&) = default;
    virtual ~Font() = default;

    // Copies face, character width and height, weight, line height, letter spacing, colour and
    // underline; onto itself it alerts and copies nothing.
    static void copyFont(const Font* from, Font* to);
    // The face, cut before its first ',' unless that comma is its first character.
    void setFace(const char* face);
    // The largest character height and width in pixels: larger values are cut to it where they enter.
    static constexpr int HEIGHT_LIMIT = 1000;
    // The pixel height of a font size text: "12pt" is 16 pixels, "14px" 14, a bare number six pixels per
    // step, at most HEIGHT_LIMIT; -1 for a text with a leading sign (it changes nothing).
    static int heightOfSizeText(const char* text);
    // face when not null; height (2 when negative); width, or height / 2 when negative.
    void setFont(const char* face, int width, int height);

    // One CSS-like font property (defined by the element layer); codes it does not know go to
    // Style::fun, whose answer it returns.
    static std::intptr_t fun(Item* item, int code, const char* value);

    Style style;
    std::int16_t lineHeight = -1;
    std::int16_t letterSpacing = 0;
    std::int16_t unused = 0;
    std::int16_t fontStyle = 0;  // 1 italic
    std::int16_t charHeight = 16;
    std::int16_t charWidth = 8;
    std::int16_t weight = 0;
    std::string face = "宋体";
    std::uint8_t underline = 0;
    std::uint8_t antiAlias = 0;
    std::int32_t colour = 0;
    std::int16_t textTransparency = 0;
    int outlineColour = -1;
    // Effect, effect colour, effect level, dx, dy, spread, strength; an effect of 1 or more selects
    // the surface's text effect over the plain font.
    int textEffect[7] = {-1, 0, 20, 0, 0, 5, 50};
};
