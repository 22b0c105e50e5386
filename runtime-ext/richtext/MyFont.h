#pragma once
// The font of rich-text characters: face, cell size, weight, italic, underline, outline, the grey
// (shadow) effect and the text colour. Typeset keeps one MyFont per distinct record in its font table;
// characters point into that table.
#include <string>

#include "platform/export.h"

class QEL_EXPORT MyFont {
public:
    MyFont();
    MyFont(const MyFont&) = default;
    MyFont& operator=(const MyFont&) = default;
    virtual ~MyFont() = default;

    // A negative height becomes 16; a null face keeps the current one.
    void setFont(const char* faceName, int cellWidth, int cellHeight);
    // The cell width drawn: the width, or half the height when the width is negative.
    int cellWidth() const { return width < 0 ? height / 2 : width; }
    // Every field equal: the same font for the font table.
    bool sameRecord(const MyFont& other) const;

    std::string face;
    int width = -1;
    int height = 16;
    int extra = 0;
    int weight = -1;
    int italic = 0;
    int underline = 0;
    int border = -1;
    int graytype = -1;
    int grayColor = 0;
    int grayParam1 = 20;
    int grayParam2 = 0;
    int grayParam3 = 0;
    int grayParam4 = 5;
    int grayParam5 = 50;
    int color = 0xFFFFFF;
};

// The default face of rich text, "宋体" (GBK bytes at run time).
QEL_EXPORT const char* defaultRichTextFace();
