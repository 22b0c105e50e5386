#pragma once
// The children of rich text: Character, one character (a byte or a double-byte pair) in a shared font,
// and myBR, a line break.
#include <cstdint>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class MyFont;

// Roles of rich-text children, kept in the element's object type.
namespace richtext {
constexpr int kLineBreak = 2;
constexpr int kCharacter = 3;
constexpr int kCaret = 5;
constexpr int kKeyboardInput = 99;
}  // namespace richtext

class QEL_EXPORT Character : public Item {
public:
    Character();
    QEL_ELEMENT_IDENTITY()
    void paint(Graphics* graphics) override;

    // --- Operation Character adds ---
    virtual void setChar(const char* bytes, int count, MyFont* font);

    void fitToFont();
    // The font, except none for LF and TAB.
    MyFont* getTextFont() const;
    MyFont* getFont() const { return font_; }
    unsigned char getLeadByte() const { return static_cast<unsigned char>(bytes_[0]); }
    const char* getBytes() const { return bytes_; }
    int getByteCount() const { return count_; }
    void applyFontColor();

private:
    MyFont* font_ = nullptr;
    int count_ = 1;
    char bytes_[3] = {0, 0, 0};
};

class QEL_EXPORT myBR : public Item {
public:
    myBR();
    QEL_ELEMENT_IDENTITY()

    // A break whose CR flag is 0 is written as LF alone.
    bool hasCR() const { return cr_; }
    void setCR(bool cr) { cr_ = cr; }
    static const char* GetStaticRecordName() { return "myBR"; }

private:
    bool cr_ = true;
};
