// Item2D: fields, copies, moving and sizing, visibility, z order and hit tests.
#include "core/items/Item2D.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/system/System.h"
#include "render/graphics/Font.h"
#include "render/graphics/Graphics.h"

namespace {
std::uint32_t currentFrame = 0;
// The counter of "t" z values.
int topZCounter = 10000;
}  // namespace

std::uint32_t Item2D::frameNumber() { return currentFrame; }
void Item2D::setFrameNumber(std::uint32_t frame) { currentFrame = frame; }

int Item2D::toColor565(int c) { return ((c & 0xF8) << 8) | ((c & 0xFC00) >> 5) | ((c >> 19) & 0x1F); }

Item2D::Item2D() : repaintMark_(currentFrame) {}

Item2D::Item2D(const Item2D& other) : ItemThreads(other) {
    flags_ = other.flags_;
    copyOwnedFrom(other);
}

Item2D& Item2D::operator=(const Item2D& other) {
    if (this == &other) return *this;
    ItemThreads::operator=(other);
    freeOwned();
    copyOwnedFrom(other);
    return *this;
}

Item2D::~Item2D() { freeOwned(); }

void Item2D::copyOwnedFrom(const Item2D& other) {
    flags_ = other.flags_;
    reserved_ = other.reserved_;
    repaintMark_ = other.repaintMark_;
    width_ = other.width_;
    height_ = other.height_;
    x_ = other.x_;
    y_ = other.y_;
    z_ = other.z_;
    surfaceMode_ = other.surfaceMode_;
    std::copy(std::begin(other.margins_), std::end(other.margins_), std::begin(margins_));
    offsetX_ = other.offsetX_;
    offsetY_ = other.offsetY_;
    viewX_ = other.viewX_;
    viewY_ = other.viewY_;
    background_ = other.background_;
    alpha_ = other.alpha_;
    foreground_ = other.foreground_;
    keyColour_ = other.keyColour_;
    blitSettings_ = other.blitSettings_;
    typesetLineHeight_ = other.typesetLineHeight_;
    reserved2_[0] = other.reserved2_[0];
    reserved2_[1] = other.reserved2_[1];
    // Shared objects would be freed twice: the copy holds its own font and rule, and one more
    // reference of the surface.
    graph_ = other.graph_;
    if (graph_) graph_->addRef();
    font_ = other.font_ ? new Font(*other.font_) : nullptr;
    style_ = other.style_ ? new ItemStyle(*other.style_) : nullptr;
    if (style_) style_->setOwner(this);
}

void Item2D::freeOwned() {
    if (graph_) graph_->release();
    graph_ = nullptr;
    delete style_;
    style_ = nullptr;
    delete font_;
    font_ = nullptr;
}

bool Item2D::isOwnWindowElement() { return windowAsItem(getWindow()) == self(); }

void Item2D::getItemRect(RECT& rect) const {
    rect.left = getLeft();
    rect.top = getTop();
    rect.right = getLeft() + width_;
    rect.bottom = getTop() + height_;
}

int Item2D::scrollBarExtent(int which, bool width) {
    Item* bar = getScrollBar(which);
    if (!bar || bar == self() || !bar->isVisible()) return 0;
    return width ? bar->getWidth() : bar->getHeight();
}

int Item2D::getClientWidth() { return width_ - marginLeft() - marginRight() - scrollBarExtent(2, true); }
int Item2D::getClientHeight() { return height_ - marginTop() - marginBottom() - scrollBarExtent(1, false); }

void Item2D::getOffset(int& x, int& y) const {
    x = offsetX_;
    y = offsetY_;
}

void Item2D::setOffset(int x, int y) {
    if (x == offsetX_ && y == offsetY_) return;
    repaint();
    offsetX_ = static_cast<std::int16_t>(x);
    offsetY_ = static_cast<std::int16_t>(y);
    repaint();
}

void Item2D::computeAutoZ() {
    // x mod 2 keeps the sign of x, as C's remainder does.
    z_ = height_ + offsetY_ + (x_ % 2) + y_ + 1000;
}

void Item2D::setPos(int x, int y) {
    x = clampCoordinate(x);
    y = clampCoordinate(y);
    if (x == x_ && y == y_) return;
    const bool window = isOwnWindowElement();
    if (!window) repaint();
    x_ = x;
    y_ = y;
    if (flags_ & FLAG_AUTO_Z) computeAutoZ();
    if (!window) {
        repaint();
        tellParentAdjust();
    }
}

void Item2D::getPosOfWindow(int& x, int& y) {
    x += getLeft2() + viewX_;
    y += getTop2() + viewY_;
    Item* parent = getParent();
    if (parent && parent != self()) parent->getPosOfWindow(x, y);
}

bool Item2D::setSize(int width, int height) {
    width = clampCoordinate(width);
    height = clampCoordinate(height);
    if (width == width_ && height == height_) return false;
    if (!OnSize(width, height)) return false;
    width = clampCoordinate(width);
    height = clampCoordinate(height);
    if (width == width_ && height == height_) return false;
    repaint();
    width_ = width;
    height_ = height;
    if (surfaceMode_ != 0) __createGraphics();
    repaint();
    tellParentAdjust();
    return true;
}

bool Item2D::OnSize(int&, int&) { return true; }

bool Item2D::setClientSize(int width, int height) {
    return setSize(
        clampCoordinate(static_cast<long long>(width) + marginLeft() + marginRight() + scrollBarExtent(2, true)),
        clampCoordinate(static_cast<long long>(height) + marginTop() + marginBottom() + scrollBarExtent(1, false)));
}

void Item2D::tellParentAdjust() {
    Item* parent = getParent();
    if (!parent || parent == self() || isOwnWindowElement() || getPossitionType() == 2) return;
    parent->tellParentAdjust();
}

void Item2D::getDocumentSize(int& width, int& height) {
    RECT rect{0, 0, 0, 0};
    Event event(Event::EVENT_GETDOCSIZE, reinterpret_cast<std::intptr_t>(&rect));
    outEventToChild(&event, false, false);
    width = std::max(getClientWidth(), static_cast<int>(rect.right - rect.left));
    height = std::max(getClientHeight(), static_cast<int>(rect.bottom - rect.top));
}

bool Item2D::OnMoveViewTo(int&, int&) { return true; }

void Item2D::moveView(int dx, int dy) {
    if (dx != 0 || dy != 0) {
        moveViewTo(clampCoordinate(static_cast<long long>(viewX_) + dx),
                   clampCoordinate(static_cast<long long>(viewY_) + dy));
    }
}

void Item2D::moveViewTo(int x, int y) {
    x = clampCoordinate(x);
    y = clampCoordinate(y);
    if ((x == viewX_ && y == viewY_) || !OnMoveViewTo(x, y) || (x == viewX_ && y == viewY_)) return;
    repaint();
    viewX_ = clampCoordinate(x);
    viewY_ = clampCoordinate(y);
    repaint();
}

void Item2D::getView(int& x, int& y) {
    x = viewX_;
    y = viewY_;
}

void Item2D::setPos3(int x, int y, int z) {
    x = clampCoordinate(x);
    y = clampCoordinate(y);
    if (x == x_ && y == y_ && z == z_) return;
    repaint();
    x_ = x;
    y_ = y;
    z_ = z;
    repaint();
    tellParentAdjust();
}

void Item2D::move(int dx, int dy) {
    if (dx == 0 && dy == 0) return;
    repaint();
    x_ = clampCoordinate(static_cast<long long>(x_) + dx);
    y_ = clampCoordinate(static_cast<long long>(y_) + dy);
    tellParentAdjust();
    repaint();
}

void Item2D::setPos(const char* x, const char* y, const char* dx, const char* dy) {
    Item* parent = getParent();
    // A percentage needs a parent; without one it counts as 0.
    auto read = [&](const char* text, bool horizontal, int current) {
        if (!text || !*text) return current;
        const std::size_t length = std::strlen(text);
        if (text[length - 1] == '%') {
            if (!parent || parent == self()) return 0;
            const long long base = horizontal ? parent->getWidth() : parent->getHeight();
            return static_cast<int>(std::atoi(std::string(text, length - 1).c_str()) * base / 100);
        }
        return std::atoi(text);
    };
    // Both parts may be near the int limits: they are added in 64 bits and clamped like any position.
    const int newX = clampCoordinate(static_cast<long long>(read(x, true, x_)) + (dx ? std::atoi(dx) : 0));
    const int newY = clampCoordinate(static_cast<long long>(read(y, false, y_)) + (dy ? std::atoi(dy) : 0));
    setPos(newX, newY);
}

void Item2D::getMargin(int* left, int* top, int* right, int* bottom) const {
    if (left) *left = marginLeft();
    if (top) *top = marginTop();
    if (right) *right = marginRight();
    if (bottom) *bottom = marginBottom();
}

void Item2D::setMargin(const int* left, const int* top, const int* right, const int* bottom) {
    if (bottom) margins_[0] = static_cast<std::uint8_t>(*bottom);
    if (left) margins_[1] = static_cast<std::uint8_t>(*left);
    if (top) margins_[2] = static_cast<std::uint8_t>(*top);
    if (right) margins_[3] = static_cast<std::uint8_t>(*right);
}

void Item2D::setPossitionType(int type) {
    flags_ = (flags_ & ~(3u << POSITION_SHIFT)) | ((static_cast<std::uint32_t>(type) & 3u) << POSITION_SHIFT);
}

void Item2D::__getHasSetSize(int& width, int& height) const {
    width = (flags_ & FLAG_WIDTH_SET) ? 1 : 0;
    height = (flags_ & FLAG_HEIGHT_SET) ? 1 : 0;
}

void Item2D::setVisible(bool visible) {
    if (visible == isVisible()) return;
    if (!visible) {
        setFocus(false);
        repaint();
        __releaseMouseDown();
    }
    setFlag2D(FLAG_VISIBLE, visible);
    if (visible) repaint();
    tellParentAdjust();
}

bool Item2D::canSee() {
    if (!isVisible()) return false;
    Item* parent = getParent();
    if (!parent || parent == self() || isOwnWindowElement()) return true;
    return parent->canSee();
}

void Item2D::setZindex(const char* text) {
    flags_ &= ~FLAG_AUTO_Z;
    if (!text) return;
    switch (text[0]) {
        case 'a':
        case 'A':
            flags_ |= FLAG_AUTO_Z;
            computeAutoZ();
            repaint();
            return;
        case 't':
        case 'T':
            z_ = topZCounter++;
            repaint();
            return;
        case 'x':
        case 'X':
            z_ = topZCounter + 10000;
            return;
        default: {
            const int z = std::atoi(text);
            if (z != z_) {
                z_ = z;
                repaint();
            }
        }
    }
}

void Item2D::__update2D() {
    if (style_) style_->autoSize();
    if (!isVisible()) return;
    flags_ &= ~FLAG_SORT_BY_Z;
    Item* parent = getParent();
    if (parent && parent != self() && z_ != 0) parent->__setSortByZ();
}

void Item2D::setColor(int colour) {
    foreground_ = colour;
    repaint();
}

void Item2D::setBgcolor(int colour) {
    background_ = colour;
    repaint();
}

void Item2D::setAlpha(int alpha) {
    const auto value = static_cast<std::int16_t>(alpha);
    if (value == alpha_) return;
    alpha_ = value;
    repaint();
}

void Item2D::setKeyColor(int colour) {
    keyColour_ = colour;
    if (graph_) graph_->setKeyColor(2, colour);
}

int Item2D::getRotate() const {
    // Bits 2-25 hold a signed 24-bit number.
    const std::uint32_t raw = (blitSettings_ >> 2) & 0xFFFFFFu;
    return (raw & 0x800000u) ? static_cast<int>(raw) - 0x1000000 : static_cast<int>(raw);
}

void Item2D::setRotate(int degrees) {
    const std::uint32_t raw = static_cast<std::uint32_t>(degrees) & 0xFFFFFFu;
    blitSettings_ = (blitSettings_ & ~(0xFFFFFFu << 2)) | (raw << 2);
}

void Item2D::rotate(int degrees) {
    if (degrees == getRotate()) return;
    setRotate(degrees);
    repaint();
}

void Item2D::flip(bool x, bool y) {
    const std::uint32_t bits = (x ? 1u : 0u) | (y ? 2u : 0u);
    if ((blitSettings_ & 3u) == bits) return;
    blitSettings_ = (blitSettings_ & ~3u) | bits;
    repaint();
}

void Item2D::getFlip(bool& x, bool& y) const {
    x = (blitSettings_ & 1u) != 0;
    y = (blitSettings_ & 2u) != 0;
}

bool Item2D::pointInView(int x, int y) {
    if (!isVisible()) return false;
    if (!__getIsRect()) {
        Event event(Event::EVENT_POINTIN);
        event.x = x;
        event.y = y;
        outEventToChild(&event, true, true);
        return event.result2 != 0;
    }
    if (!isEnableClip() && width_ == 0 && height_ == 0) return true;
    const int px = x + marginLeft() + viewX_;
    const int py = y + marginTop() + viewY_;
    return px >= 0 && px < width_ && py >= 0 && py < height_;
}

bool Item2D::isVisibleThisPoint(int x, int y) {
    if ((!__getIsRect() || isEnableClip()) && !pointInView(x, y)) return false;
    Item* parent = getParent();
    if (!parent || parent == self()) return true;
    return parent->isVisibleThisPoint(getViewLeft() + x, getViewTop() + y);
}

void Item2D::getPosOfParents(Item* stop, int& x, int& y) {
    Item* element = self();
    while (element && element != stop) {
        Item* parent = element->getParent();
        if (!parent || parent == element) break;
        int left = 0;
        int top = 0;
        element->getMargin(&left, &top, nullptr, nullptr);
        int viewX = 0;
        int viewY = 0;
        element->getView(viewX, viewY);
        x += element->getX() - left - viewX;
        y += element->getY() - top - viewY;
        element = parent;
    }
}

void Item2D::__adjustPosAndSize(Item*) {}
