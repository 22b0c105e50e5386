#include "core/items/Item2D.h"

#include "core/items/Item.h"
#include "core/system/System.h"

std::intptr_t Item2D::fun(int code, const char* args, Item*) {
    static const int posCode = System::hascord("pos");
    static const int setposCode = System::hascord("setpos");
    if (code == posCode || code == setposCode) {
        PARAM values[2];
        if (Item::getParamByStr("dd", args, values) == 2) {
            setPos(values[0].value, values[1].value);
        }
        return 1;
    }
    return FUN_NOT_HANDLED;
}

bool Item2D::OnEvent(int, Event*) { return false; }

void Item2D::setPos(int x, int y) {
    x_ = x;
    y_ = y;
}

void Item2D::getPosOfWindow(int& x, int& y) {
    x += getLeft() + viewX_;
    y += getTop() + viewY_;
    Item* parent = getParent();
    if (parent && parent != self()) {
        parent->getPosOfWindow(x, y);
    }
}

bool Item2D::setSize(int width, int height) {
    if (!OnSize(width, height)) {
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

bool Item2D::OnSize(int&, int&) { return true; }
bool Item2D::setClientSize(int width, int height) { return setSize(width, height); }
void Item2D::tellParentAdjust() {}

void Item2D::getDocumentSize(int& width, int& height) {
    width = width_;
    height = height_;
}

bool Item2D::OnMoveViewTo(int&, int&) { return true; }

void Item2D::moveView(int dx, int dy) {
    if (dx != 0 || dy != 0) {
        moveViewTo(viewX_ + dx, viewY_ + dy);
    }
}

void Item2D::moveViewTo(int x, int y) {
    if ((x == viewX_ && y == viewY_) || !OnMoveViewTo(x, y) || (x == viewX_ && y == viewY_)) {
        return;
    }
    repaint();
    viewX_ = x;
    viewY_ = y;
    repaint();
}

void Item2D::getView(int& x, int& y) {
    x = viewX_;
    y = viewY_;
}

void Item2D::paint(Graphics*) {}
void Item2D::paintTo(Graphics*) {}
void Item2D::paintChild(Graphics*) {}
void Item2D::repaint(int, int, int, int) {}
void Item2D::repaint() {}
bool Item2D::willRepaint() { return false; }

bool Item2D::paintMyCursor(Item* item, Graphics* graphics) {
    Item* parent = getParent();
    return parent && parent != self() ? parent->paintMyCursor(item, graphics) : false;
}

bool Item2D::isVisibleThisPoint(int x, int y) {
    return isVisible() && x >= 0 && y >= 0 && x < width_ && y < height_;
}

void Item2D::setVisible(bool visible) {
    flags_ = visible ? (flags_ | FLAG_VISIBLE) : (flags_ & ~FLAG_VISIBLE);
}

bool Item2D::canSee() {
    if (!isVisible()) {
        return false;
    }
    Item* parent = getParent();
    return !parent || parent == self() ? true : parent->canSee();
}

void Item2D::clipani(int, int, int, int) {}
void Item2D::clipani(int) {}
void Item2D::addaniframe(int, int, int, int, int) {}
int Item2D::getFramesCount() { return 0; }
Font* Item2D::getFont() { return nullptr; }
Font* Item2D::getFontTop(Item**) { return nullptr; }
Font* Item2D::createFont() { return nullptr; }
void Item2D::setScroll(const char*) {}
void Item2D::setVScroll(const char*) {}
void Item2D::setHScroll(const char*) {}
void Item2D::__adjustPosAndSize(Item*) {}

int Item2D::getRotate() const {
    // Bits 2-25 hold a signed 24-bit number.
    const std::uint32_t raw = (blitSettings_ >> 2) & 0xFFFFFFu;
    return (raw & 0x800000u) ? static_cast<int>(raw) - 0x1000000 : static_cast<int>(raw);
}

void Item2D::setRotate(int degrees) {
    const std::uint32_t raw = static_cast<std::uint32_t>(degrees) & 0xFFFFFFu;
    blitSettings_ = (blitSettings_ & ~(0xFFFFFFu << 2)) | (raw << 2);
}

void Item2D::__addCssClass(const char*) {}
void Item2D::__update2D() {}
