#include "render/graphics/Style.h"

#include <algorithm>

#include "render/graphics/Graphics.h"

BORDERDEF::BORDERDEF() : widths{0, 0, 0, 0}, colours{-1, -1, -1, -1} {}

Style::Style(const Style& other)
    : enterHeight_(other.enterHeight_),
      border_(other.border_ ? new BORDERDEF(*other.border_) : nullptr),
      align_(other.align_),
      layoutFlags_(other.layoutFlags_),
      unusedInt_(other.unusedInt_) {
    std::copy(std::begin(other.unused_), std::end(other.unused_), std::begin(unused_));
}

Style& Style::operator=(const Style& other) {
    if (this == &other) return *this;
    BORDERDEF* copy = other.border_ ? new BORDERDEF(*other.border_) : nullptr;
    delete border_;
    border_ = copy;
    enterHeight_ = other.enterHeight_;
    std::copy(std::begin(other.unused_), std::end(other.unused_), std::begin(unused_));
    align_ = other.align_;
    layoutFlags_ = other.layoutFlags_;
    unusedInt_ = other.unusedInt_;
    return *this;
}

Style::~Style() { delete border_; }

BORDERDEF& Style::ensureBorder() {
    if (!border_) border_ = new BORDERDEF();
    return *border_;
}

void Style::setBorder_Size(int left, int top, int right, int bottom) {
    if (left == 0 && top == 0 && right == 0 && bottom == 0) {
        delete border_;
        border_ = nullptr;
        return;
    }
    BORDERDEF& border = ensureBorder();
    border.widths[0] = static_cast<std::int16_t>(left);
    border.widths[1] = static_cast<std::int16_t>(top);
    border.widths[2] = static_cast<std::int16_t>(right);
    border.widths[3] = static_cast<std::int16_t>(bottom);
    if (border.colours[0] < 0) setBorder_Color(0xCCCCCC);
}

void Style::setBorder_Size(int width) { setBorder_Size(width, width, width, width); }

void Style::setBorder_Color(int left, int top, int right, int bottom) {
    BORDERDEF& border = ensureBorder();
    border.colours[0] = left;
    border.colours[1] = top;
    border.colours[2] = right;
    border.colours[3] = bottom;
}

void Style::setBorder_Color(int colour) {
    int light = 0;
    int dark = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int channel = (colour >> shift) & 0xFF;
        light |= std::min(channel * 8 / 7, 254) << shift;
        dark |= std::min(channel * 7 / 8, 254) << shift;
    }
    setBorder_Color(light, light, dark, dark);
}

bool Style::getBorder_Size(int& left, int& top, int& right, int& bottom) const {
    if (!border_) return false;
    left = border_->widths[0];
    top = border_->widths[1];
    right = border_->widths[2];
    bottom = border_->widths[3];
    return true;
}

bool Style::getBorder_Color(int& left, int& top, int& right, int& bottom) const {
    if (!border_) return false;
    left = border_->colours[0];
    top = border_->colours[1];
    right = border_->colours[2];
    bottom = border_->colours[3];
    return true;
}

void Style::drawBox(Graphics* graphics, int x, int y, int width, int height) const {
    if (!border_ || !graphics) return;
    int left = x;
    int top = y;
    int right = x + width - 1;
    int bottom = y + height - 1;
    const int* colours = border_->colours;
    for (int ring = 0; ring < border_->widths[0]; ++ring, ++left, ++top, --right, --bottom) {
        graphics->line(left, top, right - 1, top, colours[1], 0);
        graphics->line(left, top, left, bottom, colours[0], 0);
        graphics->line(right, top, right, bottom, colours[2], 0);
        graphics->line(right - 1, bottom, left, bottom, colours[3], 0);
    }
}

void Style::getPosByAlign(const Style* style, int& x, int& y, int width, int height, int parentWidth,
                          int parentHeight) {
    if (!style) return;
    switch (style->getAlign()) {
        case ALIGN_CENTRE: x = parentWidth / 2 - width / 2; break;
        case ALIGN_RIGHT: x = parentWidth - width; break;
        default: break;
    }
    switch (style->getValign()) {
        case VALIGN_MIDDLE: y = parentHeight / 2 - height / 2; break;
        case VALIGN_BOTTOM: y = parentHeight - height; break;
        default: break;
    }
}
