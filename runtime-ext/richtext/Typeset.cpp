/*
 * Turns script words into settings, styles and content of a rich text element, and owns the fonts
 * its characters use. A word's code is looked up in a table built once; the handler works on the
 * element and its TypesetState, and codes not in the table go to Item. Style words change
 * currentFont, and sharedFont turns that record into a table entry that characters can point to.
 * Alignment, inset and spacing setters only store a value, because painting lays the children out
 * again first.
 */
#include "richtext/Typeset.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unordered_map>

#include "core/items/Param.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "richtext/Character.h"

namespace {

// Splits a script argument text by signature; the cells own their texts.
struct Args {
    // Null args leave count at 0, so callers test count before reading cells. A signature may have
    // at most four letters, the size of cells.
    Args(const char* signature, const char* args) { count = args ? Item::getParamByStr(signature, args, cells) : 0; }
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    const char* text(int i) const { return cells[i].text ? cells[i].text : ""; }
    int number(int i) const { return cells[i].value; }
    PARAM cells[4];
    int count = 0;
};

bool boolOf(const char* text) { return StringMethod::toBoolean(text ? text : ""); }
int intOf(const char* text) { return text ? std::atoi(text) : 0; }

using Word = std::function<void(Typeset& self, TypesetState& s, const char* args)>;

// An integer style word: "n,all" sets the number and re-fonts every character when all is true;
// anything else is the number alone, for later text.
void numberWord(Typeset& self, int& field, int kind, const char* args) {
    Args a("ds", args);
    if (a.count == 2) {
        field = a.number(0);
        if (boolOf(a.text(1))) self.ChangeAllChar(kind, System::myitoa(field), true, false);
    } else {
        field = intOf(args);
    }
}

const std::unordered_map<int, Word>& words() {
    static const std::unordered_map<int, Word> table = [] {
        std::unordered_map<int, Word> map;
        // emplace keeps the first entry for a code, so a word added later under the same code
        // would have no effect.
        auto add = [&map](const char* name, Word word) { map.emplace(System::hascord(name), std::move(word)); };
        add("srcs", [](Typeset& self, TypesetState&, const char* a) { self.setSrcs(a); });
        add("autominheight", [](Typeset&, TypesetState& s, const char* a) {
            s.minHeight = intOf(a);
            s.minHeightSet = true;
        });
        add("ISMULTLINES", [](Typeset&, TypesetState& s, const char* a) { s.multiLines = boolOf(a); });
        // appentString rewrites bytes in place while it walks the text, so it gets a writable
        // copy.
        add("appstr", [](Typeset& self, TypesetState&, const char* a) {
            if (!a) return;
            std::string text(a);
            self.appentString(text.data());
        });
        // This also takes the present height as the minimum, whatever the argument. On an element
        // 100 high, "autominheight" 40 followed by "autoheight" leaves 100; the other order leaves
        // 40.
        add("autoheight", [](Typeset& self, TypesetState& s, const char* a) {
            s.autoHeight = boolOf(a);
            s.minHeight = self.getHeight();
            s.minHeightSet = true;
        });
        add("font", [](Typeset& self, TypesetState& s, const char* a) {
            Args four("sdds", a);
            // The four-value form goes through setFont and can re-font existing characters; the
            // three-value form only changes the font for later text. Any other count changes
            // nothing.
            if (four.count == 4) {
                self.setFont(four.text(0), four.number(1), four.number(2), boolOf(four.text(3)), false);
                return;
            }
            Args three("sdd", a);
            if (three.count == 3) s.currentFont.setFont(three.text(0), three.number(1), three.number(2));
        });
        add("txtunderline", [](Typeset& self, TypesetState& s, const char* a) {
            numberWord(self, s.currentFont.underline, 2, a);
        });
        add("italic", [](Typeset& self, TypesetState& s, const char* a) { numberWord(self, s.currentFont.italic, 3, a); });
        add("graytype", [](Typeset& self, TypesetState& s, const char* a) {
            numberWord(self, s.currentFont.graytype, 4, a);
        });
        add("bold", [](Typeset& self, TypesetState& s, const char* a) {
            Args b("ds", a);
            if (b.count == 2) {
                self.setBold(b.number(0), boolOf(b.text(1)), false);
            } else {
                s.currentFont.weight = intOf(a) != 0 ? 700 : -1;
            }
        });
        add("txtborder", [](Typeset& self, TypesetState&, const char* a) {
            Args c("ss", a);
            if (c.count == 2) {
                self.setTxtborder(c.text(0), boolOf(c.text(1)), false);
            } else {
                self.setTxtborder(a, false, false);
            }
        });
        add("color", [](Typeset& self, TypesetState&, const char* a) {
            Args c("ss", a);
            if (c.count == 2) {
                self.setColor(c.text(0), boolOf(c.text(1)), false);
            } else {
                self.setColor(a, false, false);
            }
        });
        add("xcenter", [](Typeset& self, TypesetState&, const char* a) { self.setXcenter(boolOf(a)); });
        add("xright", [](Typeset& self, TypesetState&, const char* a) { self.setXright(boolOf(a)); });
        add("ycenter", [](Typeset& self, TypesetState&, const char* a) { self.setYcenter(boolOf(a)); });
        add("ybottom", [](Typeset& self, TypesetState&, const char* a) { self.setYbottom(boolOf(a)); });
        // The argument is ignored, so even "false" aligns left.
        add("xleft", [](Typeset& self, TypesetState&, const char*) { self.setXleft(); });
        add("ytop", [](Typeset& self, TypesetState&, const char*) { self.setYtop(); });
        add("drawstartx", [](Typeset& self, TypesetState&, const char* a) { self.setDrawstartx(intOf(a)); });
        add("drawstarty", [](Typeset& self, TypesetState&, const char* a) { self.setDrawstarty(intOf(a)); });
        add("drawendx", [](Typeset& self, TypesetState&, const char* a) { self.setDrawendx(intOf(a)); });
        add("drawendy", [](Typeset& self, TypesetState&, const char* a) { self.setDrawendy(intOf(a)); });
        add("xspace", [](Typeset& self, TypesetState&, const char* a) { self.setXspace(intOf(a)); });
        add("yspace", [](Typeset& self, TypesetState&, const char* a) { self.setYspace(intOf(a)); });
        return map;
    }();
    return table;
}

}  // namespace

Typeset::Typeset() : state_(new TypesetState) {}

Typeset::~Typeset() {
    // The children still point into the font table, but nothing reads a font while the element's base
    // parts free them.
    for (auto& entry : state_->fontTable) delete entry.second;
    delete state_;
    state_ = nullptr;
}

int Typeset::ISTHISCLASS(int code) {
    static const int own = System::hascord("Typeset");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}

const char* Typeset::GetRecordName() { return GetStaticRecordName(); }
Item* Typeset::clone() { return new Typeset(); }
const char* Typeset::getClassName() { return "Typeset"; }

// The table is searched before Item, so a word here takes precedence over one of Item's with the
// same code. A word found returns 1 whatever its arguments were.
std::intptr_t Typeset::fun(int code, const char* args, Item* caller) {
    const auto& table = words();
    auto it = table.find(code);
    if (it == table.end()) return Item::fun(code, args, caller);
    if (state_) it->second(*this, *state_, args);
    return 1;
}

void Typeset::paintTo(Graphics* graphics) {
    adjustChildsPos();
    Item::paintTo(graphics);
}

int Typeset::getBgColor() { return Item::getBgColor(); }
int Typeset::getTotalHeight() { return state_ ? state_->totalHeight : 0; }
// The base element has an empty selection: with these bounds, ChangeAllChar for a selection still
// updates currentFont but reaches no character. An override supplies a real range.
int Typeset::getSelectStartIndex() { return 0; }
int Typeset::getSelectEndIndex() { return 0; }

void Typeset::AppendZmlSrc(const char* text) {
    if (!text || !state_) return;
    readMarkup(text);
}

void Typeset::ClearAll() { delAllChild(); }

// Null or empty text just clears. currentFont is not reset here, so the new text takes the style
// set before the call.
void Typeset::setSrc(const char* text) {
    ClearAll();
    if (text && *text) {
        std::string copy(text);
        appentString(copy.data());
    }
}

void Typeset::setSrcs(const char* text) { setSrc(text ? System::getLanguageStr(text) : nullptr); }

// --- Fonts ---

int Typeset::getFontHashKey(MyFont* f) {
    if (!f) return 0;
    std::string text;
    char numbers[256];
    std::snprintf(numbers, sizeof numbers, "%d%d%d%d %d%d%d%d%d %d%d%d", f->graytype, f->grayColor, f->grayParam1,
                  f->grayParam2, f->grayParam3, f->grayParam4, f->grayParam5, f->width, f->height, f->weight, f->italic,
                  f->underline);
    text = numbers;
    text += f->face;
    std::snprintf(numbers, sizeof numbers, "%d%d%d", f->border, f->color, f->extra);
    text += numbers;
    return System::hascord(text.c_str());
}

MyFont* Typeset::CloneFont(MyFont* font) { return font ? new MyFont(*font) : nullptr; }

// The table owns the result, which stays valid until the element is destroyed. Don't change it
// through the pointer: every character sharing it would change, and its key would no longer match.
MyFont* Typeset::sharedFont(const MyFont* font) {
    if (!state_) return nullptr;
    MyFont& wanted = font ? const_cast<MyFont&>(*font) : state_->currentFont;
    const int key = getFontHashKey(&wanted);
    auto range = state_->fontTable.equal_range(key);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second->sameRecord(wanted)) return it->second;
    }
    // Storing a copy keeps later edits of currentFont away from existing characters. Going from
    // weight 700 to -1 and back to 700 makes two entries, and the third request finds the first
    // again.
    MyFont* copy = CloneFont(&wanted);
    state_->fontTable.emplace(key, copy);
    return copy;
}

void Typeset::setCurrFont(MyFont* font) {
    if (state_ && font) state_->currentFont = *font;
}

Character* Typeset::asCharacter(Item* child) {
    return child && child->getObjectType() == richtext::kCharacter ? dynamic_cast<Character*>(child) : nullptr;
}

// --- Layout settings ---

void Typeset::setDrawstartx(int v) { if (state_) state_->drawstartx = v; }
void Typeset::setDrawstarty(int v) { if (state_) state_->drawstarty = v; }
void Typeset::setDrawendx(int v) { if (state_) state_->drawendx = v; }
void Typeset::setDrawendy(int v) { if (state_) state_->drawendy = v; }
// The space is added after each child, the last included, so three children 10 wide with a space
// of 2 count as 36.
void Typeset::setXspace(int v) { if (state_) state_->xspace = v; }
// With multiple lines this is the gap after each line; in single-line layout it is the children's
// y position before vertical alignment.
void Typeset::setYspace(int v) { if (state_) state_->yspace = v; }
void Typeset::setXleft() { if (state_) state_->xalign = 0; }
// Centre and right share one field, so switching either off gives left alignment, even if the
// other was the one in force.
void Typeset::setXcenter(bool on) { if (state_) state_->xalign = on ? 1 : 0; }
void Typeset::setXright(bool on) { if (state_) state_->xalign = on ? 2 : 0; }
void Typeset::setYtop() { if (state_) state_->yalign = 0; }
// The layout shifts the text only when there is room: with 96 available and text 36 high, centring
// moves it by 30 and bottom alignment by 60.
void Typeset::setYcenter(bool on) { if (state_) state_->yalign = on ? 1 : 0; }
void Typeset::setYbottom(bool on) { if (state_) state_->yalign = on ? 2 : 0; }
void Typeset::setIsMultlines(bool on) { if (state_) state_->multiLines = on; }
// Unlike the "autoheight" word, this leaves the minimum alone; if none was set, the next full
// layout takes the element's height then.
void Typeset::setAutoHeight(bool on) { if (state_) state_->autoHeight = on; }
void Typeset::SetMinHeight(int height) {
    if (!state_) return;
    state_->minHeight = height;
    // Without this mark, an automatic-height layout would replace the given minimum with the
    // element's current height.
    state_->minHeightSet = true;
}
