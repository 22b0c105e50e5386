#include "render/textruns/CharClass.h"

#include <cstring>

#include "core/system/String.h"
#include "core/system/System.h"
#include "render/graphics/Font.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/Rgb565.h"

namespace {

bool isTwoByteLead(unsigned char c) { return c >= 126; }

void appendRun(Item* parent, Item* before, char first, char second) {
    auto* run = new CharClass();
    const char text[3] = {first, second, 0};
    run->setSrc(text);
    parent->append(run, before, 1);
}

// The entities markup text knows, and the character each stands for.
struct Entity {
    const char* name;
    char character;
};
constexpr Entity kEntities[] = {{"lt", '<'}, {"gt", '>'}, {"nbsp", ' '}, {"quot", '"'}, {"ldquo", '"'}, {"rdquo", '"'}};

void splitMarkup(const char* text, Item* parent, Item* before) {
    std::size_t n = std::strlen(text);
    if (n == 0) return;
    auto isSpace = [](char c) { return c == '\n' || c == '\r' || c == '\t' || c == ' '; };
    std::size_t end = n;
    while (end > 0 && isSpace(text[end - 1])) --end;
    if (end > 0) n = end;  // a text of white space only keeps its length
    for (std::size_t i = 0; i < n && text[i] != 0;) {
        const char c = text[i];
        if (c == '\n' || c == '\r' || c == '\t') {
            ++i;
            continue;
        }
        if (c == '&' && i + 2 < n) {
            const Entity* found = nullptr;
            for (const Entity& e : kEntities) {
                if (std::strncmp(text + i + 1, e.name, std::strlen(e.name)) == 0) {
                    found = &e;
                    break;
                }
            }
            if (found) {
                i += 1 + std::strlen(found->name);
                if (text[i] == ';') ++i;
                appendRun(parent, before, found->character, 0);
                continue;
            }
        }
        if (isTwoByteLead(static_cast<unsigned char>(c)) && i + 1 < n) {
            appendRun(parent, before, c, text[i + 1]);
            i += 2;
            continue;
        }
        appendRun(parent, before, c, 0);
        ++i;
    }
}

void splitPlain(const char* text, Item* parent, Item* before) {
    for (std::size_t i = 0; text[i] != 0;) {
        const char c = text[i];
        if (isTwoByteLead(static_cast<unsigned char>(c)) && text[i + 1] != 0) {
            appendRun(parent, before, c, text[i + 1]);
            i += 2;
            continue;
        }
        appendRun(parent, before, c == '\n' ? '\r' : c, 0);
        ++i;
    }
}

}  // namespace

CharClass::CharClass() { enableUpdate(0); }

CharClass::CharClass(const CharClass& other) : Item(other) { std::memcpy(bytes_, other.bytes_, sizeof bytes_); }

CharClass& CharClass::operator=(const CharClass& other) {
    if (this != &other) {
        Item::operator=(other);
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    }
    return *this;
}

CharClass::~CharClass() = default;

int CharClass::ISTHISCLASS(int code) {
    static const int own = System::hascord("CharClass");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}

const char* CharClass::GetRecordName() { return "CharClass"; }
Item* CharClass::clone() { return new CharClass(); }
const char* CharClass::getClassName() { return "CharClass"; }
void CharClass::update() {}
bool CharClass::OnEvent(int type, Event* event) { return Item::OnEvent(type, event); }

void CharClass::setSrc(const char* text) {
    if (!text) return;
    bytes_[0] = text[0];
    bytes_[1] = text[0] != 0 ? text[1] : 0;
}

char* CharClass::getSrc() { return bytes_[0] != 0 ? bytes_ : nullptr; }

void CharClass::getZmlstring(const char*, String* out) {
    if (!out) return;
    switch (bytes_[0]) {
    case '<': *out = "&lt;"; break;
    case '>': *out = "&gt;"; break;
    case ' ': *out = "&nbsp;"; break;
    case '"': *out = "&quot;"; break;
    default: *out = bytes_; break;
    }
}

void CharClass::OnSetParent() {
    Item::OnSetParent();
    Font* font = getFontTop(nullptr);
    if (!font) return;
    const int width = font->charWidth * (bytes_[1] != 0 ? 2 : 1);
    const int height = font->charHeight + 1;
    if (bytes_[0] == '\t') {
        Item2D::setSize(font->letterSpacing + 8 * width, height);
    } else if (bytes_[0] == '\r') {
        createFont()->style.setEnterHeight(10001);
        Item2D::setSize(1, height);
    } else {
        Item2D::setSize(font->letterSpacing + width, height);
    }
}

void CharClass::paint(Graphics* target) {
    if (!target) return;
    if (bytes_[0] != 0 && bytes_[0] != '\r') {
        Font* font = getFontTop(nullptr);
        if (font) {
            const int colour = rgb565::fromColorRef(static_cast<COLORREF>(font->colour));
            target->drawWord(bytes_, getLeft(), getTop(), colour, font->textTransparency);
            if (font->underline == 1) {
                const int y = getTop() + getHeight() - 1;
                target->line(getLeft(), y, getLeft() + getWidth(), y, font->colour, font->textTransparency);
            }
        }
    }
    paintMyCursor(this, target);
}

void CharClass::newString(const char* text, Item* parent, int mode, Item* before) {
    if (!text || !parent) return;
    if (mode == kMarkupText) {
        splitMarkup(text, parent, before);
    } else if (mode == kPlainText) {
        splitPlain(text, parent, before);
    }
}

void installTextRuns() {
    ItemRuntime::newString = [](const char* text, Item* parent, int mode, int) {
        CharClass::newString(text, parent, mode, nullptr);
        return true;
    };
}
