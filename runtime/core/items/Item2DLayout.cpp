// Item2D: percentage sizes and alignment against the nearest clipping ancestor.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/items/Item.h"
#include "core/items/Item2D.h"

namespace {
bool isPercentText(const char* text) {
    if (!text) return false;
    const std::size_t length = std::strlen(text);
    return length >= 2 && text[length - 1] == '%';
}
}  // namespace

void ItemStyle::setSize(const char* width, const char* height, int extraW, int extraH) {
    extraWidth = extraW;
    extraHeight = extraH;
    int newWidth = owner_->getWidth();
    int newHeight = owner_->getHeight();
    if (width && *width) {
        if (width[std::strlen(width) - 1] == '%') {
            widthPercent = std::atoi(width);
        } else {
            newWidth = std::atoi(width);
        }
    }
    if (height && *height) {
        if (height[std::strlen(height) - 1] == '%') {
            heightPercent = std::atoi(height);
        } else {
            newHeight = std::atoi(height);
        }
    }
    owner_->setSize(newWidth, newHeight);
}

void ItemStyle::autoSize() {
    Item* reference = owner_->__findEnableClipParent();
    if (!reference) return;
    const long long width = widthPercent > 0
                                ? static_cast<long long>(reference->getClientWidth()) * widthPercent / 100 + extraWidth
                                : owner_->getWidth();
    const long long height = heightPercent > 0 ? static_cast<long long>(reference->getClientHeight()) * heightPercent / 100 +
                                                     extraHeight
                                               : owner_->getHeight();
    owner_->setSize(static_cast<int>(width), static_cast<int>(height));
    const long long x = hAlignPercent != 0
                            ? static_cast<long long>(reference->getWidth() - owner_->getWidth()) * hAlignPercent / 100 +
                                  hAlignOffset
                            : owner_->getX();
    const long long y = vAlignPercent != 0
                            ? static_cast<long long>(reference->getHeight() - owner_->getHeight()) * vAlignPercent / 100 +
                                  vAlignOffset
                            : owner_->getY();
    owner_->setPos(static_cast<int>(x), static_cast<int>(y));
}

bool Item2D::setSize(const char* width, const char* height) {
    flags_ |= FLAG_CLIP;
    if (isPercentText(width) || isPercentText(height)) {
        __createItemStyle()->setSize(width, height, 0, 0);
        return true;
    }
    const int newWidth = width ? std::atoi(width) : width_;
    const int newHeight = height ? std::atoi(height) : height_;
    return setSize(newWidth, newHeight);
}

bool Item2D::setSize(int width, int height, int extraWidth, int extraHeight) {
    auto text = [](int value) {
        char buffer[24];
        if (value >= 0) {
            std::snprintf(buffer, sizeof buffer, "%d", value);
        } else {
            std::snprintf(buffer, sizeof buffer, "%lld%%", -static_cast<long long>(value));
        }
        return std::string(buffer);
    };
    __createItemStyle()->setSize(text(width).c_str(), text(height).c_str(), extraWidth, extraHeight);
    return true;
}

bool Item2D::getAutoSize(int& width, int& height) const {
    if (!style_) return false;
    width = style_->widthPercent;
    height = style_->heightPercent;
    return true;
}

Item* Item2D::__findEnableClipParent() {
    Item* element = self();
    Item* parent = getParent();
    if (!parent || parent == element) return element;
    Item* top = element;
    for (Item* at = parent; at; at = at->getParent()) {
        if (at->isEnableClip()) return at;
        top = at;
        if (at->getParent() == at) break;
    }
    return top;
}

ItemStyle* Item2D::__createItemStyle() {
    if (!style_) style_ = new ItemStyle(this);
    return style_;
}

void Item2D::__autoSizeUpdate() {
    if (style_) style_->autoSize();
}

void Item2D::setHalign(int percent, int offset) {
    ItemStyle* rule = __createItemStyle();
    rule->hAlignPercent = clampCoordinate(percent);
    rule->hAlignOffset = clampCoordinate(offset);
}

void Item2D::setValign(int percent, int offset) {
    ItemStyle* rule = __createItemStyle();
    rule->vAlignPercent = clampCoordinate(percent);
    rule->vAlignOffset = clampCoordinate(offset);
}
