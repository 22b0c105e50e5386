/*
 * Adds editing to Typeset: a caret, a selection, a size limit and clipboard exchange over the
 * child list. RichEditState holds the shared state, in which caretIndex, selA and selB are
 * positions among the children. Script words reach it through fun and the words table. Plain text
 * is inserted at caretIndex directly, while markup is first appended behind the end marker and
 * then moved to the caret. Changes to the list make earlier positions stale, so after an insertion
 * adjustChildsPos runs before the caret is found again.
 */
#include "richtext/RichEdit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unordered_map>

#include "core/items/Child.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/clipboard.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "render/textelements/Text.h"
#include "richtext/Character.h"

namespace {

constexpr int kDefaultChoiceBk = 0x6B2408;
constexpr int kDefaultChoiceColour = 0xFFFFFF;
constexpr char kMarkupFormat[] = "TypesetItem";

bool boolOf(const char* text) { return StringMethod::toBoolean(text ? text : ""); }
int intOf(const char* text) { return text ? std::atoi(text) : 0; }

// The length in bytes of the first n characters of text (a CR LF pair and a GBK pair count one; a
// lead byte at the very end is one character of its own).
std::size_t bytesOfCharacters(const char* text, int n) {
    // For "a\r\nb" and n = 2 the result is 1 + 2 = 3. The walk stops at the terminating zero, so
    // an n beyond the text gives its full length and a negative n gives 0.
    std::size_t p = 0;
    for (int i = 0; i < n && text[p]; ++i) {
        if (text[p] == '\r' && text[p + 1] == '\n') p += 2;
        else if (platform::isGbkLead(static_cast<unsigned char>(text[p])) && text[p + 1]) p += 2;
        else p += 1;
    }
    return p;
}

using Word = std::function<void(RichEdit& self, RichEditState& s, const char* args)>;

const std::unordered_map<int, Word>& words() {
    // Built on the first call and shared by every RichEdit, which is why the handlers take the
    // element and its state as arguments and capture neither.
    static const std::unordered_map<int, Word> table = [] {
        std::unordered_map<int, Word> map;
        auto add = [&map](const char* name, Word word) { map.emplace(System::hascord(name), std::move(word)); };
        add("clearall", [](RichEdit& self, RichEditState&, const char*) { self.ClearAll(); });
        add("showcursor", [](RichEdit& self, RichEditState&, const char* a) { self.SetShowCursor(boolOf(a)); });
        add("saveselected", [](RichEdit&, RichEditState& s, const char* a) { s.saveSelected = boolOf(a); });
        Word background = [](RichEdit& self, RichEditState& s, const char* a) { s.bgFill = self.toRgb(a); };
        add("bkcolor", background);
        add("bgcolor", background);
        add("tabselectall", [](RichEdit&, RichEditState& s, const char* a) { s.tabSelectAll = boolOf(a); });
        add("hot", [](RichEdit& self, RichEditState& s, const char* a) {
            if (boolOf(a)) {
                if (Item* parent = self.getParent()) {
                    if (Child* siblings = parent->getChild()) {
                        // The siblings lose the focus first. This element is a child of the same
                        // parent, so its own setFocus(true) has to come after the loop.
                        for (int i = 0; i < siblings->size(); ++i) {
                            if (Item* sibling = siblings->elementAt_Activee(i)) sibling->setFocus(false);
                        }
                    }
                }
                self.setFocus(true);
                s.hot = true;
                Text::KEYCHARITEM = &self;
            } else {
                self.setFocus(false);
                s.hot = false;
            }
        });
        add("debugprint", [](RichEdit&, RichEditState& s, const char* a) { s.debugPrint = boolOf(a); });
        add("maxsize", [](RichEdit& self, RichEditState&, const char* a) { self.setMaxsize(intOf(a)); });
        add("delfirst", [](RichEdit& self, RichEditState&, const char* a) { self.setDelfirst(boolOf(a)); });
        add("readonly", [](RichEdit& self, RichEditState&, const char* a) { self.setReadonly(boolOf(a)); });
        add("choicebkcolor", [](RichEdit& self, RichEditState&, const char* a) { self.setChoicebkcolor(a); });
        add("lostfocuschoicebkcolor",
            [](RichEdit& self, RichEditState& s, const char* a) { s.lostFocusChoiceBkColor = self.toRgb(a); });
        add("choicecolor", [](RichEdit& self, RichEditState&, const char* a) { self.setChoicecolor(a); });
        add("cursorcolor", [](RichEdit& self, RichEditState&, const char* a) { self.setCursorcolor(a); });
        add("cursordelay", [](RichEdit& self, RichEditState&, const char* a) { self.setCursordelay(intOf(a)); });
        add("canenter", [](RichEdit& self, RichEditState&, const char* a) { self.setCanenter(boolOf(a)); });
        add("canctrlenter", [](RichEdit& self, RichEditState&, const char* a) { self.setCanctrlenter(boolOf(a)); });
        add("cantab", [](RichEdit& self, RichEditState&, const char* a) { self.setCantab(boolOf(a)); });
        add("copycolor", [](RichEdit& self, RichEditState&, const char* a) { self.IsCopyColor(boolOf(a)); });
        add("cancopy", [](RichEdit& self, RichEditState&, const char* a) { self.setCanCopy(boolOf(a)); });
        add("selectall", [](RichEdit& self, RichEditState& s, const char* a) {
            // A false value is ignored and does not undo a selection. The flag set below makes
            // getZmlPara write the word out again.
            if (!boolOf(a)) return;
            s.selectAllAtStart = true;
            self.SelectAll();
        });
        return map;
    }();
    return table;
}

}  // namespace

RichEdit::RichEdit() : edit_(new RichEditState) {}

RichEdit::~RichEdit() {
    // The pointer is static and outlives this element, so it would dangle if it were left set.
    if (Text::KEYCHARITEM == this) Text::KEYCHARITEM = nullptr;
    delete edit_;
    edit_ = nullptr;
}

int RichEdit::ISTHISCLASS(int code) {
    static const int own = System::hascord("RichEdit");
    return code == own ? 1 : Typeset::ISTHISCLASS(code);
}

const char* RichEdit::GetRecordName() { return GetStaticRecordName(); }
// The clone starts with default settings and no content; nothing is copied from this element.
Item* RichEdit::clone() { return new RichEdit(); }
const char* RichEdit::getClassName() { return "RichEdit"; }

// Codes in the table are handled here and give 1; the others go on to Typeset. boolOf and intOf
// take null arguments, so a word without a value is accepted there.
std::intptr_t RichEdit::fun(int code, const char* args, Item* caller) {
    const auto& table = words();
    auto it = table.find(code);
    if (it == table.end()) return Typeset::fun(code, args, caller);
    if (edit_) it->second(*this, *edit_, args);
    return 1;
}

void RichEdit::KEY_Ctrl_S() {}
void RichEdit::KEY_ENTER() { scriptprc("OnEnter"); }
void RichEdit::KEY_CTRLENTER() { scriptprc("OnCtrlEnter"); }

void RichEdit::KEY_TAB() {
    Item* parent = getParent();
    Child* list = parent ? parent->getChild() : nullptr;
    if (list) {
        std::vector<Item*> ring;
        for (int i = 0; i < list->size(); ++i) {
            Item* sibling = list->elementAt_CanVisible(i);
            // Only visible siblings with the keyboard-input role join the ring, a role
            // SetShowCursor gives and takes away.
            if (sibling && sibling->getObjectType() == richtext::kKeyboardInput) ring.push_back(sibling);
        }
        auto me = std::find(ring.begin(), ring.end(), static_cast<Item*>(this));
        if (ring.size() >= 2 && me != ring.end()) {
            const std::size_t at = static_cast<std::size_t>(me - ring.begin());
            // Adding the ring size before subtracting keeps the unsigned value from wrapping: in a
            // ring of 3, Shift at position 0 goes to (0 + 3 - 1) % 3 = 2, and a plain Tab at 2
            // goes to 0.
            const std::size_t next = shiftHeld() ? (at + ring.size() - 1) % ring.size() : (at + 1) % ring.size();
            setFocus(false);
            ring[next]->setFocus(true);
        }
    }
    // The script event runs whether or not the focus moved, and after the move.
    scriptprc("OnTab");
}

// --- Settings ---

void RichEdit::setReadonly(bool on) { if (edit_) edit_->readOnly = on; }
void RichEdit::setDelfirst(bool on) { if (edit_) edit_->delFirst = on; }
// The stored limit has 2 added because getCount, which it is compared with, also counts the caret
// and the end marker. A limit of 10 is stored as 12 and getMaxSize gives 10 back; zero and
// negative values are stored unchanged, and a negative one means no limit.
void RichEdit::setMaxsize(int n) { if (edit_) edit_->maxSize = n > 0 ? n + 2 : n; }
int RichEdit::getMaxSize() const {
    if (!edit_) return 0;
    return edit_->maxSize >= 1 ? edit_->maxSize - 2 : edit_->maxSize;
}
void RichEdit::setChoicebkcolor(const char* text) {
    if (edit_) edit_->choiceBkColor = text && *text ? toRgb(text) : kDefaultChoiceBk;
}
void RichEdit::setChoicecolor(const char* text) {
    // A given colour is stored as RGB565 while the default is a 24-bit value, so getZmlPara can
    // tell an explicit white from the default.
    if (edit_) edit_->choiceColor = text && *text ? Item2D::toColor565(toRgb(text)) : kDefaultChoiceColour;
}
void RichEdit::setCursorcolor(const char* text) {
    if (!edit_) return;
    edit_->cursorColor = text && *text ? toRgb(text) : 0;
    if (edit_->caret) static_cast<Item*>(edit_->caret)->setBgcolor(edit_->cursorColor);
}
void RichEdit::setCursordelay(int ms) {
    if (edit_ && edit_->caret) edit_->caret->setCursordelay(ms);
}
void RichEdit::setCanenter(bool on) { if (edit_) edit_->canEnter = on; }
void RichEdit::setCanctrlenter(bool on) { if (edit_) edit_->canCtrlEnter = on; }
void RichEdit::setCantab(bool on) { if (edit_) edit_->canTab = on; }
void RichEdit::IsCopyColor(bool on) { if (edit_) edit_->copyColor = on; }
void RichEdit::setCanCopy(bool on) { if (edit_) edit_->canCopy = on; }
void RichEdit::SetShowCursor(bool on) {
    if (!edit_) return;
    // The three settings belong together: editable gates Cut, Paste and InsertTypeString, the
    // caret is shown or hidden, and the object type decides whether KEY_TAB can reach this
    // element.
    edit_->editable = on;
    if (edit_->caret) edit_->caret->setShowCursor(on);
    setObjectType(on ? richtext::kKeyboardInput : 0);
}

int RichEdit::getBgColor() { return edit_ ? edit_->bgFill : -1; }

int RichEdit::getTotalHeight() {
    if (edit_ && edit_->caret && getIsMultlines()) {
        return Typeset::getTotalHeight() - static_cast<Item*>(edit_->caret)->getHeight();
    }
    return Typeset::getTotalHeight();
}

// selA and selB may be in either order, depending on the direction of selecting. Users of the
// range treat the end as exclusive, so equal values mean an empty selection.
int RichEdit::getSelectStartIndex() { return edit_ ? std::min(edit_->selA, edit_->selB) : 0; }
int RichEdit::getSelectEndIndex() { return edit_ ? std::max(edit_->selA, edit_->selB) : 0; }

void RichEdit::getDocumentSize(int& width, int& height) {
    width = getWidth();
    height = getTotalHeight();
}

void RichEdit::getZmlPara(String* out) {
    if (!out || !edit_) return;
    Typeset::getZmlPara(out);
    const RichEditState& s = *edit_;
    *out += "\n";
    std::string w;
    auto number = [&w](const char* word, int v) {
        w += word;
        w += '=';
        w += System::myitoa(v);
        w += ';';
    };
    // getMaxSize takes the added 2 off, so reading the word back through setMaxsize stores the
    // same limit.
    if (s.maxSize >= 0) number("maxsize", getMaxSize());
    if (s.delFirst) w += "delfirst=true;";
    if (s.choiceBkColor != kDefaultChoiceBk) number("choicebkcolor", s.choiceBkColor);
    if (s.choiceColor != kDefaultChoiceColour) {
        // The stored RGB565 value as the colour text it came from, so reading it converts back to itself.
        char colour[8];
        const int v = s.choiceColor & 0xFFFF;
        // Each field is shifted back to the top of its byte: 0xF800 gives 31 << 3 = 248 and the
        // text "#f80000". The buffer holds exactly '#', six digits and the terminating zero.
        std::snprintf(colour, sizeof colour, "#%02x%02x%02x", (v >> 11) << 3, ((v >> 5) & 0x3F) << 2, (v & 0x1F) << 3);
        w += "choicecolor=";
        w += colour;
        w += ';';
    }
    // The colour is taken from the caret itself, where setCursorcolor puts it.
    if (s.caret && static_cast<Item*>(s.caret)->getBgColor() != 0) {
        number("cursorcolor", static_cast<Item*>(s.caret)->getBgColor());
    }
    if (!s.canEnter) w += "canenter=false;";
    if (s.canCtrlEnter) w += "canctrlenter=true;";
    if (s.canTab) w += "cantab=true;";
    if (s.selectAllAtStart) w += "selectall=true;";
    *out += w;
}

// --- Children ---

bool RichEdit::counts(Item* child) const {
    // Destroyed and hidden children and the caret are left out; the end marker still counts, which
    // is why isTextChild excludes it separately.
    return child && !child->isDestroyed() && child->isVisible() && child->getObjectType() != richtext::kCaret;
}

bool RichEdit::isTextChild(Item* child) const {
    // Reads edit_ without a test, so callers must have checked it.
    return counts(child) && child != static_cast<Item*>(edit_->endMarker);
}

int RichEdit::indexOfChild(Item* child) const { return getChild() ? getChild()->indexOf(child) : -1; }

int RichEdit::endMarkerIndex() const {
    const int at = edit_ && edit_->endMarker ? indexOfChild(static_cast<Item*>(edit_->endMarker)) : -1;
    // Without a marker the end of the list stands in for it, so the result still works as an
    // insertion position.
    return at >= 0 ? at : (getChild() ? getChild()->size() : 0);
}

void RichEdit::tidyChildren() {
    // The deleting loops call this after the loop and not inside it, so that their indexes keep
    // matching the list while they walk.
    if (Child* list = getChild()) list->tidy();
}

Item* RichEdit::FindSubItem(int index, bool backward, bool charsOnly, int& found) {
    // On a miss found keeps the index passed in, so callers that care must look at the returned
    // pointer. A negative index starts from the last child.
    found = index;
    Child* list = getChild();
    if (!list) return nullptr;
    const int n = list->size();
    int i = index < 0 ? n - 1 : index;
    for (; i >= 0 && i < n; i += backward ? -1 : 1) {
        Item* child = list->elementAt(i);
        if (!counts(child)) continue;
        if (charsOnly && child->getObjectType() != richtext::kCharacter) continue;
        found = i;
        return child;
    }
    return nullptr;
}

int RichEdit::getCount() {
    Child* list = getChild();
    if (!list) return 0;
    int n = 0;
    for (int i = 0; i < list->size(); ++i) {
        // Live children of every role are counted, the caret and end marker among them; for text
        // alone the figure is too high.
        if (Child::isLive(list->elementAt(i))) ++n;
    }
    return n;
}

int RichEdit::getStrCount(const char* text) {
    if (!text) return 0;
    int n = 0;
    // Steps one character at a time, so "a\r\nb" counts 3.
    for (std::size_t p = 0; text[p]; ++n) p += bytesOfCharacters(text + p, 1);
    return n;
}

void RichEdit::collapseSelection() {
    if (!edit_) return;
    edit_->selA = edit_->selB = edit_->caretIndex;
}

// --- Content ---

void RichEdit::appentString(char* text) {
    // While markup is being read, text must go behind the end marker, where moveAppendedObj later
    // looks for it. Without this branch it would be inserted at the end and trimmed piece by
    // piece.
    if (!edit_ || !edit_->caret || edit_->appendingMarkup) {
        appendText(text);
        return;
    }
    if (!text) return;
    RichEditState& s = *edit_;
    s.caretIndex = endMarkerIndex();
    s.caretAfter = false;
    const char* insert = text;
    std::string kept;
    const int max = s.maxSize;
    const int total = getCount() + getStrCount(text);
    // Take a stored limit of 12, 10 children and 5 new characters, a total of 15. Without delFirst
    // there is room for 2, so the first two characters are kept. With delFirst the excess of 3 is
    // deleted from the front; had only 1 child been deletable, the first 2 characters of the new
    // text would be dropped instead.
    if (max >= 0 && total >= max) {
        if (!s.delFirst) {
            const int room = max - getCount();
            if (room <= 0) return;
            kept.assign(text, bytesOfCharacters(text, room));
            insert = kept.c_str();
        } else {
            const int excess = total - max;
            const int deleted = DeleteFirst(excess);
            if (deleted < excess) insert = text + bytesOfCharacters(text, excess - deleted);
        }
        // Deleting from the front shifts the marker, so the position is taken again.
        s.caretIndex = endMarkerIndex();
    }
    // InsertString takes a writable buffer, so it gets a copy and not the caller's text.
    std::string copy(insert);
    s.caretIndex = InsertString(copy.data(), s.caretIndex, 0);
    adjustChildsPos();
    FindCursorPos();
    findLine();
    JudgeView();
}

void RichEdit::moveAppendedObj() {
    Child* list = getChild();
    if (!list || !edit_) return;
    const int marker = endMarkerIndex();
    // Remembered as a pointer because the moves below shift the indexes; at the end caretIndex is
    // set to this child's new position.
    Item* before = list->elementAt(edit_->caretIndex);
    std::vector<Item*> appended;
    for (int i = marker + 1; i < list->size(); ++i) {
        Item* child = list->elementAt(i);
        if (Child::isLive(child) && child != static_cast<Item*>(edit_->caret)) appended.push_back(child);
    }
    // The children are collected first and moved afterwards, since removing them during the index
    // walk would make it skip some.
    for (Item* child : appended) {
        list->remove(child);
        list->addElement(child, before, 1);
    }
    tidyChildren();
    if (before) edit_->caretIndex = indexOfChild(before);
}

void RichEdit::AppendZmlSrc(const char* text) {
    if (!text || !edit_) return;
    RichEditState& s = *edit_;
    CtrlEnd();
    // Resets the current font, so the markup does not start with whatever font was left from
    // earlier content.
    if (s.copyColor) *getCurrFont() = MyFont();
    if (s.debugPrint) System::Print("---richedit: AppendZmlSrc=[%s]", text);
    // Sends appentString down its plain append path during the reading. It must be cleared again
    // before ordinary text arrives.
    s.appendingMarkup = true;
    readMarkup(text);
    s.appendingMarkup = false;
    moveAppendedObj();
    if (s.maxSize >= 0 && getCount() >= s.maxSize && s.delFirst) DeleteFirst(getCount() - s.maxSize);
    adjustChildsPos();
    FindCursorPos();
    collapseSelection();
    if (s.editable) {
        // The caret goes to the end: after the last child, or before the end marker after a break.
        s.caretIndex = endMarkerIndex();
        int last = 0;
        Item* before = FindSubItem(s.caretIndex - 1, true, false, last);
        s.caretAfter = before && before->getObjectType() != richtext::kLineBreak;
        FindCursorPos();
        findLine();
        collapseSelection();
    }
    repaint();
}

void RichEdit::ClearAll() {
    if (!edit_) return;
    // getCount includes the caret and end marker, so it is at least the number of text children.
    // DeleteFirst passes over those two, so both survive.
    DeleteFirst(getCount());
    edit_->caretIndex = endMarkerIndex();
    edit_->caretAfter = false;
    collapseSelection();
    if (edit_->caret) static_cast<Item*>(edit_->caret)->setPos(getDrawstartx(), getDrawstarty());
    moveViewTo(0, 0);
}

const char* RichEdit::getAllSubZmlString() {
    if (!edit_) return nullptr;
    int last = 0;
    if (!FindSubItem(-1, true, false, last) || last == 0) return nullptr;
    String out;
    getZmlSubItem(&out, 0, last, false, edit_->copyColor);
    // The result points into textBuffer, so it holds only until the next call or until the element
    // is gone.
    edit_->textBuffer = out.getString();
    if (edit_->debugPrint) System::Print("---richedit: getAllSubZmlString=[%s]", edit_->textBuffer.c_str());
    return edit_->textBuffer.c_str();
}

bool RichEdit::DeleteSele() {
    if (!edit_) return false;
    const int lo = getSelectStartIndex();
    const int hi = getSelectEndIndex();
    Child* list = getChild();
    if (!list) return false;
    bool deleted = false;
    for (int i = lo; i < hi && i < list->size(); ++i) {
        Item* child = list->elementAt(i);
        if (isTextChild(child) && child->del()) deleted = true;
    }
    if (!deleted) return false;
    tidyChildren();
    adjustChildsPos();
    // The caret goes to the start of the removed range, but not beyond the end marker, whose
    // position is read after the tidying.
    edit_->caretIndex = std::min(lo, endMarkerIndex());
    ReFindSingleCursor();
    repaint();
    return true;
}

int RichEdit::DeleteFirst(int n) {
    Child* list = getChild();
    if (!list || !edit_ || n <= 0) return 0;
    int deleted = 0;
    int stop = -1;
    for (int i = 0; i < list->size(); ++i) {
        // stop is the first index after the deleted stretch. With 3 deleted and stop at 3, a caret
        // at 7 moves to 4; a caret inside the stretch goes to 0, as it does when the list runs out
        // first.
        if (deleted >= n) {
            stop = i;
            break;
        }
        Item* child = list->elementAt(i);
        if (isTextChild(child) && child->del()) ++deleted;
    }
    if (stop >= 0 && edit_->caretIndex >= stop) {
        edit_->caretIndex -= deleted;
    } else {
        edit_->caretIndex = 0;
    }
    tidyChildren();
    // Can be less than n when there are too few text children; appentString uses the difference to
    // shorten its new text.
    return deleted;
}

void RichEdit::DeleteEnd() {
    Child* list = getChild();
    if (!list || !edit_ || edit_->maxSize <= 0) return;
    // Starts at 2 for the caret and end marker, matching the stored limit: with maxSize 12, ten
    // text children stay and the later ones go.
    int count = 2;
    for (int i = 0; i < list->size(); ++i) {
        Item* child = list->elementAt(i);
        if (!isTextChild(child)) continue;
        if (++count > edit_->maxSize) child->del();
    }
    tidyChildren();
    edit_->caretIndex = endMarkerIndex();
    edit_->caretAfter = false;
}

void RichEdit::SelectAll() {
    if (!edit_) return;
    int first = 0;
    FindSubItem(0, false, false, first);
    edit_->selA = first;
    // The end marker's index is the exclusive end, so the marker itself is not part of the
    // selection.
    edit_->selB = edit_->caretIndex = endMarkerIndex();
    edit_->caretAfter = false;
    FindCursorPos();
    repaint();
}

void RichEdit::Copy() {
    if (!edit_ || !edit_->canCopy) return;
    const int lo = getSelectStartIndex();
    const int hi = getSelectEndIndex();
    Child* list = getChild();
    if (lo == hi || !list) return;
    std::string text;
    for (int i = lo; i < hi && i < list->size(); ++i) {
        Item* child = list->elementAt(i);
        if (!isTextChild(child)) continue;
        // Characters and line breaks go into the plain text; other children, such as pictures, are
        // carried by the markup alone.
        if (Character* c = asCharacter(child)) text += c->getBytes();
        else if (child->getObjectType() == richtext::kLineBreak) text += "\r\n";
    }
    String markup;
    getZmlSubItem(&markup, lo, hi, false, edit_->copyColor);
    // With nothing to offer, the clipboard keeps its previous content.
    if (text.empty() && markup.length() == 0) return;
    // Text the clipboard cannot carry (a lone lead byte) still leaves the markup, which keeps every byte.
    if (!platform::setClipboardTextWithFormat(text, kMarkupFormat, markup.getString())) {
        platform::setClipboardTextWithFormat("", kMarkupFormat, markup.getString());
    }
}

void RichEdit::Cut() {
    // Tested before Copy, so a refused cut leaves the clipboard untouched.
    if (!edit_ || edit_->readOnly || !edit_->editable || getSelectStartIndex() == getSelectEndIndex()) return;
    Copy();
    DeleteSele();
}

void RichEdit::Paste() {
    if (!edit_ || !edit_->canCopy || edit_->readOnly || !edit_->editable) return;
    DeleteSele();
    std::string data;
    // Markup is preferred because it keeps fonts and pictures; plain text is used only when that
    // format is not available.
    if (platform::getClipboardFormat(kMarkupFormat, data)) {
        InsertTypeString(2, data.c_str());
    } else if (platform::getClipboardText(data) == platform::ClipboardRead::Text) {
        InsertTypeString(1, data.c_str());
    }
}

void RichEdit::InsertTypeString(int kind, const char* text) {
    if (!edit_ || edit_->readOnly || !edit_->editable || !text) return;
    RichEditState& s = *edit_;
    // Replaces the selection for direct callers too; after Paste it has already been removed.
    DeleteSele();
    if (kind == 1) {
        std::string copy(text);
        s.caretIndex = InsertString(copy.data(), s.caretIndex, 0);
    } else {
        if (s.copyColor) *getCurrFont() = MyFont();
        if (s.debugPrint) System::Print("---richedit: InsertTypeString=[%s]", text);
        s.appendingMarkup = true;
        readMarkup(text);
        s.appendingMarkup = false;
        // Brings the children read behind the end marker to the caret. The size check has to
        // follow it, because DeleteEnd removes by list order.
        moveAppendedObj();
    }
    if (s.maxSize >= 0 && getCount() >= s.maxSize) {
        // At exactly the limit the difference is 0 and DeleteFirst does nothing; 14 children
        // against 12 remove two.
        if (s.delFirst) DeleteFirst(getCount() - s.maxSize);
        else DeleteEnd();
    }
    adjustChildsPos();
    ReFindSingleCursor();
}

void RichEdit::InsertSrc(const char* text) { InsertTypeString(1, text); }
void RichEdit::InsertZmlSrc(const char* text) { InsertTypeString(2, text); }

void RichEdit::printAllSub() {
    Child* list = getChild();
    System::Print("%s\n", std::string(56, '-').c_str());
    if (!list) return;
    for (int i = 0; i < list->size(); ++i) {
        Item* child = list->elementAt(i);
        if (!Child::isLive(child)) continue;
        // Breaks the output before each index divisible by 5; destroyed children keep their index
        // but are not printed.
        if (i > 0 && i % 5 == 0) System::Print("\n");
        if (Character* c = asCharacter(child)) System::Print("%d =[%s], ", i, c->getBytes());
        else if (child->getObjectType() == richtext::kLineBreak) System::Print("%d =[\\n], ", i);
        else if (child->getObjectType() == richtext::kCaret) System::Print("%d =[cursor], ", i);
        else System::Print("%d =[obj], ", i);
    }
}

void RichEdit::tmpSave(char* text) {
    if (!text) return;
    // Replaces any earlier content of the file; if it cannot be opened, nothing is written and
    // nothing is reported.
    if (std::FILE* file = platform::openFile("c:\\ttttt.zml", "w")) {
        std::fputs(text, file);
        std::fclose(file);
    }
}
