// How text becomes children of rich text, and how the current font and the fonts of existing
// characters change.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/items/Child.h"
#include "core/items/Param.h"
#include "core/system/System.h"
#include "platform/gbk.h"
#include "richtext/Character.h"
#include "richtext/Typeset.h"

namespace {

// Markup carries '"' and '$' as these bytes, so that a script reader would not take them up.
constexpr char kQuoteCarrier = 0x18;
constexpr char kDollarCarrier = 0x1A;

void restoreCarried(char& c) {
    if (c == kQuoteCarrier) c = '"';
    else if (c == kDollarCarrier) c = '$';
}

// Puts a new child in the list before `before` (at the end when null); frees it when refused.
bool adopt(Item& parent, Item* child, Item* before) {
    parent.append(child, before, 1);
    if (child->getParent() == &parent) return true;
    delete child;
    return false;
}

// Walks text and calls make(bytes, count) per unit: a CR LF pair, CR or LF (count 0: a break), a
// double-byte pair whose lead byte is a GBK lead byte with a trail byte after it, or a single byte.
template <typename Make>
void walkText(char* text, Make&& make) {
    char* p = text;
    while (*p) {
        restoreCarried(*p);
        if (*p == '\r' || *p == '\n') {
            const bool pair = p[0] == '\r' && p[1] == '\n';
            make(p, 0);
            p += pair ? 2 : 1;
            continue;
        }
        // A lead byte at the very end is one character of its own; the terminating NUL stays.
        if (platform::isGbkLead(static_cast<unsigned char>(*p)) && p[1] != 0) {
            make(p, 2);
            p += 2;
        } else {
            make(p, 1);
            p += 1;
        }
    }
}

}  // namespace

void Typeset::appentString(char* text) { appendText(text); }

void Typeset::appendText(char* text) {
    if (!text || !state_) return;
    MyFont* font = sharedFont();
    walkText(text, [&](const char* bytes, int count) {
        if (count == 0) {
            adopt(*this, new myBR(), nullptr);
            return;
        }
        auto* c = new Character();
        c->setColor(font->color);
        if (adopt(*this, c, nullptr)) c->setChar(bytes, count, font);
    });
}

int Typeset::InsertString(char* text, int index, int from) {
    if (!text || !state_) return index;
    Item* before = getChild() ? getChild()->elementAt(index) : nullptr;
    MyFont* font = sharedFont();
    int countdown = from;
    int inserted = 0;
    walkText(text, [&](const char* bytes, int count) {
        if (--countdown > 0) return;
        if (count == 0) {
            if (adopt(*this, new myBR(), before)) ++inserted;
            return;
        }
        auto* c = new Character();
        c->setColor(font->color);
        if (adopt(*this, c, before)) {
            c->setChar(bytes, count, font);
            ++inserted;
        }
    });
    return index + inserted;
}

int Typeset::InsertString2(const char* text, int index, int from) {
    if (!text) return index;
    std::string copy(System::getLanguageStr(text));
    return InsertString(copy.data(), index, from);
}

// --- Styles ---

int Typeset::colourValue(const char* text) {
    if (!text || !*text) return -1;
    const int number = std::atoi(text);
    if (number >= 1) return number;
    // -1 is "no colour" in every form, so a written -1 reads back as itself.
    const int colour = toRgb(text);
    return colour == -1 ? -1 : Item2D::toColor565(colour);
}

void Typeset::setFont(const char* face, int width, int height, bool all, bool selection) {
    if (!state_) return;
    state_->currentFont.setFont(face, width, height);
    std::string value = state_->currentFont.face + "," + std::to_string(width) + "," + std::to_string(height);
    ChangeAllChar(1, value, all, selection);
}

void Typeset::setBold(int on, bool all, bool selection) {
    if (!state_) return;
    state_->currentFont.weight = on != 0 ? 700 : -1;
    ChangeAllChar(7, System::myitoa(state_->currentFont.weight), all, selection);
}

void Typeset::setItalic(int value, bool all, bool selection) {
    if (!state_) return;
    state_->currentFont.italic = value;
    ChangeAllChar(3, System::myitoa(value), all, selection);
}

void Typeset::setTxtunderline(int value, bool all, bool selection) {
    if (!state_) return;
    state_->currentFont.underline = value;
    ChangeAllChar(2, System::myitoa(value), all, selection);
}

void Typeset::setGraytype(int value, bool all, bool selection) {
    if (!state_) return;
    state_->currentFont.graytype = value;
    ChangeAllChar(4, System::myitoa(value), all, selection);
}

void Typeset::setColor(const char* colour, bool all, bool selection) {
    if (!state_) return;
    state_->currentFont.color = colourValue(colour);
    if (colour && *colour) ChangeAllChar(6, System::myitoa(state_->currentFont.color), all, selection);
}

void Typeset::setTxtborder(const char* colour, bool all, bool selection) {
    if (!state_) return;
    state_->currentFont.border = colourValue(colour);
    if (colour && *colour) ChangeAllChar(5, System::myitoa(state_->currentFont.border), all, selection);
}

void Typeset::ChangeAllChar(int kind, std::string value, bool all, bool selection) {
    if (value.empty() || !state_ || !(all || selection)) return;
    Child* list = getChild();
    if (!list || list->size() == 0) return;
    MyFont& cur = state_->currentFont;
    const int number = std::atoi(value.c_str());
    switch (kind) {
        case 1: {
            PARAM cells[3];
            if (Item::getParamByStr("sdd", value.c_str(), cells) == 3) {
                cur.setFont(cells[0].text ? cells[0].text : "", cells[1].value, cells[2].value);
            }
            break;
        }
        case 2: cur.underline = number; break;
        case 3: cur.italic = number; break;
        case 4: cur.graytype = number; break;
        case 5: cur.border = number; break;
        case 6: cur.color = number; break;
        case 7: cur.weight = number; break;
        default: return;
    }
    int from = 0;
    int to = list->size();
    if (selection) {
        from = getSelectStartIndex();
        to = getSelectEndIndex();
    }
    MyFont* font = sharedFont();
    for (int i = std::max(from, 0); i < to && i < list->size(); ++i) {
        Item* child = list->elementAt(i);
        if (!child || child->isDestroyed()) continue;
        Character* c = asCharacter(child);
        if (!c) continue;
        c->setChar(c->getBytes(), c->getByteCount(), font);
        if (kind == 6) c->applyFontColor();
    }
}
