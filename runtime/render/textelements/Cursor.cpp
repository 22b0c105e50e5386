#include "render/textelements/Text.h"

#include "core/system/System.h"
#include "render/windows/Window.h"

Cursor::Cursor() {
    setPossitionType(2);
    setObjectType(5);
}

Cursor::~Cursor() {
    // Whichever of the two goes first, the other never reaches it afterwards.
    if (auto* text = dynamic_cast<Text*>(owner_)) text->caretGone(this);
}

// The caret is written under Item's record name; it has none of its own.
QEL_ELEMENT_DEFINE(Cursor, Item, Item::GetRecordName(), "Cursor")

void Cursor::OnCreated() {
    Item::OnCreated();
    setBgcolor(0);
    setVisible(false);
}

void Cursor::setCursorSize(int width, int height) {
    if (width == width_ && height == height_ && getWidth() == width && getHeight() == height) return;
    width_ = width;
    height_ = height;
    setClientSize(width, height);
}

void Cursor::setShowCursor(bool show) {
    show_ = show;
    phase_ = show;
    lastToggle_ = -1;
    setVisible(show);
}

void Cursor::setPARENTPOS(int x, int y) {
    offsetX_ = x;
    offsetY_ = y;
    if (owner_ != nullptr && !owner_->isDestroyed()) setPos(owner_->getX() + x, owner_->getY() + y);
}

void Cursor::OnUpdate(std::uint32_t passCount) {
    Item::OnUpdate(passCount);
    if (!show_ || period_ <= 0) return;
    const std::int64_t now = currentTimeMillis(false);
    if (lastToggle_ < 0) {
        lastToggle_ = now;  // a caret just shown stays visible for its first half period
    } else if (now - lastToggle_ >= period_) {
        lastToggle_ = now;
        phase_ = !phase_;
        setVisible(phase_);
    }
    // The composition window of the input method follows the caret.
    if (Window* window = getWindow()) {
        int x = 0;
        int y = 0;
        getPosOfWindow(x, y);
        window->IME_SetPos(x, y);
    }
    if (owner_ != nullptr && !owner_->isDestroyed()) setPos(owner_->getX() + offsetX_, owner_->getY() + offsetY_);
}

EditCursor::EditCursor() {
    setBgcolor(0);
    setSize(2, 12);
    setVisible(false);
}

// The older caret answers the class test as a plain Item, not by a name of its own, and is written
// under Item's record name.
int EditCursor::ISTHISCLASS(int code) { return Item::ISTHISCLASS(code); }
Item* EditCursor::clone() { return new EditCursor(); }
const char* EditCursor::getClassName() { return "EditCursor"; }
const char* EditCursor::GetRecordName() { return Item::GetRecordName(); }

// The older caret neither blinks nor moves by itself: its owner does both.
void EditCursor::OnUpdate(std::uint32_t) {}

void EditCursor::setCursorcolor(const char* text) {
    colour_ = toRgb(text ? text : "");
    setBgcolor(colour_);
}

void EditCursor::setShowCursor(bool show) {
    show_ = show;
    setVisible(show);
}
