#pragma once
// The box style of an element: alignment bits, an optional bevel border and a few layout values that
// flow layout reads. The element's Font holds one. The script-facing `fun` lives with the element
// layer (it needs the element), the drawing and the data live here.
#include <cstdint>

#include "core/Qel2Export.h"

class Graphics;
class Item;

struct QEL2_API BORDERDEF {
    BORDERDEF();
    BORDERDEF(const BORDERDEF&) = default;
    BORDERDEF& operator=(const BORDERDEF&) = default;

    // Left, top, right, bottom; drawing uses the left width for all four sides.
    std::int16_t widths[4];
    // COLORREF per side, -1 for none.
    std::int32_t colours[4];
};

class QEL2_API Style {
public:
    // Alignment values of bits 0-2 (horizontal) and 3-5 (vertical).
    static constexpr int ALIGN_ABSBOTTOM = 1;
    static constexpr int ALIGN_CENTRE = 2;
    static constexpr int ALIGN_LEFT = 3;
    static constexpr int ALIGN_RIGHT = 4;
    static constexpr int VALIGN_TOP = 1;
    static constexpr int VALIGN_MIDDLE = 2;
    static constexpr int VALIGN_BASELINE = 3;
    static constexpr int VALIGN_BOTTOM = 4;
    static constexpr std::uint32_t LAYOUT_ADJUST_SIZE_BY_CHILD = 1u << 0;

    Style() = default;
    // Copies own their border: a shared border would be freed twice.
    Style(const Style& other);
    Style& operator=(const Style& other);
    ~Style();

    void setBorder_Size(int left, int top, int right, int bottom);
    void setBorder_Size(int width);
    void setBorder_Color(int left, int top, int right, int bottom);
    // Bevel colours from one colour: light on the left and top, dark on the right and bottom.
    void setBorder_Color(int colour);
    bool getBorder_Size(int& left, int& top, int& right, int& bottom) const;
    bool getBorder_Color(int& left, int& top, int& right, int& bottom) const;
    const BORDERDEF* getBorder() const { return border_; }

    // Draws the border inside the rectangle, one ring per pixel of the left width, through g's origin.
    void drawBox(Graphics* graphics, int x, int y, int width, int height) const;

    // Places a width x height box inside the parent by the alignment bits; nothing for a null style.
    static void getPosByAlign(const Style* style, int& x, int& y, int width, int height, int parentWidth,
                              int parentHeight);
    // The same with the style of the item's own font and the item's size.
    static void getPosByAlign(Item* item, int& x, int& y, int parentWidth, int parentHeight);

    // One CSS-like property on the element's style (defined by the element layer); -123456 when the
    // code is not a style property.
    static std::intptr_t fun(Item* item, int code, const char* value);

    int getAlign() const { return align_ & 0x07; }
    int getValign() const { return (align_ >> 3) & 0x07; }
    void setAlign(int value) { align_ = static_cast<std::uint8_t>((align_ & ~0x07) | (value & 0x07)); }
    void setValign(int value) { align_ = static_cast<std::uint8_t>((align_ & ~0x38) | ((value & 0x07) << 3)); }
    std::uint8_t getAlignBits() const { return align_; }
    int getEnterHeight() const { return enterHeight_; }
    void setEnterHeight(int height) { enterHeight_ = static_cast<std::int16_t>(height); }
    std::uint32_t getLayoutFlags() const { return layoutFlags_; }
    void setLayoutFlag(std::uint32_t bit, bool on) { layoutFlags_ = on ? (layoutFlags_ | bit) : (layoutFlags_ & ~bit); }

private:
    BORDERDEF& ensureBorder();

    std::int16_t enterHeight_ = -1;
    std::uint8_t unused_[4] = {0, 0, 0, 0};
    BORDERDEF* border_ = nullptr;
    // Horizontal in bits 0-2, vertical in bits 3-5: top by default.
    std::uint8_t align_ = 0x08;
    std::uint32_t layoutFlags_ = 0;
    int unusedInt_ = 0;
};
