/*
 * Turns single characters and line breaks into child elements with a size and drawing of their
 * own. setChar stores the bytes and picks the role, fitToFont derives the size from the shared
 * MyFont, and paint hands that font to Graphics before it draws the word. The font is only pointed
 * to, so it must outlive the characters that use it.
 */
#include "richtext/Character.h"

#include "core/system/System.h"
#include "render/graphics/Graphics.h"
#include "richtext/MyFont.h"

Character::Character() {
    enableUpdate(UPDATE_NEVER);
}

// A character is written under Item's record name; it has none of its own.
QEL_ELEMENT_DEFINE(Character, Item, Item::GetRecordName(), "Character")

void Character::setChar(const char* bytes, int count, MyFont* font) {
    if (!bytes) return;
    if (font) font_ = font;
    bytes_[0] = bytes[0];
    bytes_[1] = 0;
    if (bytes_[0] == '\r' || bytes_[0] == '\n') {
        setObjectType(richtext::kLineBreak);
        setSize(4, 2);
        return;
    }
    setObjectType(richtext::kCharacter);
    if (!font_) return;
    // Held to one or two bytes, 0 becoming 1 and 5 becoming 2, so bytes_[2] stays the terminating
    // zero.
    count_ = count > 2 ? 2 : (count < 1 ? 1 : count);
    if (count_ > 1) bytes_[1] = bytes[1];
    fitToFont();
}

// With width -1 and height 16 a cell is 8 wide, so a single byte takes 8, a double-byte pair 16
// and a tab 32.
void Character::fitToFont() {
    if (!font_) return;
    const int cell = font_->cellWidth();
    if (bytes_[0] == '\t') {
        setClientSize(4 * cell, font_->height);
    } else {
        setSize(count_ * cell, font_->height);
    }
}

MyFont* Character::getTextFont() const {
    if (bytes_[0] == '\n' || bytes_[0] == '\t') return nullptr;
    return font_;
}

void Character::applyFontColor() {
    if (font_) setColor(font_->color);
}

void Character::paint(Graphics* g) {
    if (!g || !font_ || getObjectType() == richtext::kLineBreak || bytes_[0] == '\t') return;
    if (Item* parent = getParent()) {
        int viewX = 0;
        int viewY = 0;
        // With a view offset of -100, a character at y 80 that is 16 high ends at -4 and is
        // skipped.
        parent->getView(viewX, viewY);
        // Characters outside the parent's visible rows skip all drawing.
        if (getY() + viewY + getHeight() < 0 || getY() + viewY > parent->getHeight()) return;
    }
    g->font(font_->cellWidth(), font_->height, font_->weight, font_->italic, font_->underline, font_->face.c_str(),
            font_->border, font_->color, font_->extra);
    g->setFontGray(font_->graytype, font_->grayColor, font_->grayParam1, font_->grayParam2, font_->grayParam3,
                   font_->grayParam4, font_->grayParam5);
    g->drawWord(bytes_, getX(), getY(), getColor(), getAlpha());
}

myBR::myBR() {
    setObjectType(richtext::kLineBreak);
    setSize(4, 2);
    enableUpdate(UPDATE_NEVER);
}

int myBR::ISTHISCLASS(int code) {
    static const int own = System::hascord("Br");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}

const char* myBR::GetRecordName() { return GetStaticRecordName(); }
Item* myBR::clone() { return new myBR(); }
const char* myBR::getClassName() { return "Br"; }
