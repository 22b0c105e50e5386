// The editor's caret, keys, mouse, focus and selection drawing.
#include <algorithm>

#include "core/items/Child.h"
#include "platform/gbk.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"
#include "richtext/Character.h"
#include "richtext/RichEdit.h"

namespace {

// Children of one line share a bottom edge whatever their heights, so equal values here are the
// test for being on the same line.
int bottomOf(Item* child) { return child->getY() + child->getHeight(); }
bool isBreak(Item* child) { return child->getObjectType() == richtext::kLineBreak; }

}  // namespace

// The high bit tells whether the key is down at the moment of the call; the other bits are masked
// off.
bool RichEdit::shiftHeld() const { return (platform::getAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }
bool RichEdit::ctrlHeld() const { return (platform::getAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }

void RichEdit::OnCreated() {
    Typeset::OnCreated();
    // An existing caret means the setup has run, so a repeated call adds no second marker or
    // caret.
    if (!edit_ || edit_->caret) return;
    RichEditState& s = *edit_;
    setDrag("self");
    auto* marker = new myBR();
    marker->setCR(false);
    append(marker, nullptr, 1);
    // An item that append did not take in is still owned here and has to be deleted. The state
    // pointer is set only after this test, so it never refers to a rejected item.
    if (marker->getParent() != this) {
        delete marker;
        return;
    }
    s.endMarker = marker;
    auto* caret = new Cursor();
    caret->setBgcolor(s.cursorColor);
    caret->setShowCursor(s.focused && s.editable);
    caret->setCursorSize(2, 12);
    append(caret, nullptr, 1);
    if (caret->getParent() != this) {
        delete caret;
        return;
    }
    s.caret = caret;
    FindSubItem(0, false, false, s.caretIndex);
    // FindCursorPos reads child positions, so the layout has to come first.
    adjustChildsPos();
    FindCursorPos();
    setFocus(s.focused);
    if (s.selectAllAtStart) SelectAll();
    if (s.editable) {
        setCursor("edit");
        setObjectType(richtext::kKeyboardInput);
    }
}

// --- Caret placement ---

namespace {

struct Line {
    int start = 0;
    int end = 0;
    int height = 0;
    int top = 0;
};

}  // namespace

// Finds the line around the caret by walking both ways from a reference child while the bottom
// edges match. If there is no reference child, the stored line stays as it was.
void RichEdit::findLine() {
    if (!edit_) return;
    RichEditState& s = *edit_;
    int ref = 0;
    // With caretAfter set, the child at caretIndex may already be on the next line. If children 0
    // to 4 fill a wrapped line and caretIndex is 5, child 4 is the reference and the result is 0
    // to 4.
    Item* r = s.caretAfter ? FindSubItem(s.caretIndex - 1, true, false, ref) : FindSubItem(s.caretIndex, false, false, ref);
    if (!r) return;
    const int bottom = bottomOf(r);
    int start = ref;
    int end = ref;
    int height = r->getHeight();
    for (int j = 0;;) {
        Item* prev = FindSubItem(start - 1, true, false, j);
        // A break ends the line before this one, so it stops the walk even when its bottom
        // matches. The test on j ends the loop if the search makes no progress to the left.
        if (!prev || j >= start || isBreak(prev) || bottomOf(prev) != bottom) break;
        start = j;
        height = std::max(height, prev->getHeight());
    }
    // A break is the last child of its line, so nothing to its right can belong to it.
    if (!isBreak(r)) {
        for (int j = 0;;) {
            Item* next = FindSubItem(end + 1, false, false, j);
            if (!next || j <= end || bottomOf(next) != bottom) break;
            end = j;
            height = std::max(height, next->getHeight());
            if (isBreak(next)) break;
        }
    }
    s.lineStart = start;
    s.lineEnd = end;
    s.lineHeight = height;
}

void RichEdit::FindCursorPos() {
    if (!edit_) return;
    RichEditState& s = *edit_;
    const int xspace = getXspace();
    // Keeps the caret one pixel short of the full spacing. With a spacing of 4, a child at x 40
    // and 10 wide puts a trailing caret at 53.
    const int gap = xspace >= 2 ? xspace - 1 : xspace;
    int found = 0;
    if (s.caretAfter) {
        if (Item* prev = FindSubItem(s.caretIndex - 1, true, false, found)) {
            s.caretX = prev->getX() + prev->getWidth() + gap;
            s.caretBottom = bottomOf(prev);
        } else {
            // With no child in front there is no right edge to use; clearing the flag lets the
            // next block place the caret by its left edge.
            s.caretAfter = false;
        }
    }
    if (!s.caretAfter) {
        if (Item* at = FindSubItem(s.caretIndex, false, false, found)) {
            s.caretX = at->getX();
            s.caretBottom = bottomOf(at);
        }
    }
    FindCursorHeight();
}

// Sizes the caret from the character before it, or from the one at or after it when none precedes.
// A font height of 16 and a caretBottom of 100 put its top at 84. Without a character that has a
// font, the caret keeps its present height.
void RichEdit::FindCursorHeight() {
    if (!edit_ || !edit_->caret) return;
    RichEditState& s = *edit_;
    int found = 0;
    Item* near = FindSubItem(s.caretIndex - 1, true, true, found);
    if (!near) near = FindSubItem(s.caretIndex, false, true, found);
    Character* c = asCharacter(near);
    Item* caret = s.caret;
    if (c && c->getFont()) {
        // Typing continues in the style of the neighbouring character.
        setCurrFont(c->getFont());
        s.caret->setCursorSize(caret->getWidth(), c->getFont()->height);
        caret->setPos(s.caretX, s.caretBottom - c->getFont()->height);
    } else {
        caret->setPos(s.caretX, s.caretBottom - caret->getHeight());
    }
    // Because of this call, placing the caret can also scroll the view.
    JudgeView();
}

// Scrolls just enough to show the caret. The view offset is added to content positions, so
// scrolling down makes vy more negative.
void RichEdit::JudgeView() {
    if (!edit_ || !edit_->caret) return;
    RichEditState& s = *edit_;
    Item* caret = s.caret;
    int vx = 0;
    int vy = 0;
    getView(vx, vy);
    const int oldX = vx;
    const int oldY = vy;
    const int cx = caret->getX();
    const int cy = caret->getY();
    const int cw = caret->getWidth();
    const int ch = caret->getHeight();
    if (cx + vx < getDrawstartx()) vx = getDrawstartx() - cx;
    else if (cx + vx + cw > getWidth()) vx = getWidth() - cx - cw;
    // With a client height of 100, no bottom distance, and a caret at 120 that is 16 high, vy
    // becomes -36 and the caret fills 84 to 100. In the upward case lineHeight is used, so that
    // the top of the whole line shows and not just that of the caret.
    if (cy + vy + ch > getClientHeight() - getBottomDist()) vy = getClientHeight() - getBottomDist() - cy - ch;
    else if (cy + vy < getDrawstarty()) vy = getDrawstarty() - cy - ch + s.lineHeight;
    vy = std::min(vy, 0);
    if (vx == oldX && vy == oldY) return;
    // Moving the press point with the view keeps pressX - vx and pressY - vy unchanged, so a drag
    // still refers to the same place in the content.
    s.pressX += vx - oldX;
    s.pressY += vy - oldY;
    moveViewTo(vx, vy);
}

void RichEdit::ReFindSingleCursor() {
    if (!edit_) return;
    edit_->caretAfter = false;
    FindCursorPos();
    findLine();
    // The call inside FindCursorPos ran before findLine updated lineHeight; this one uses the new
    // value.
    JudgeView();
    collapseSelection();
}

// Takes content coordinates, so callers subtract the view offset first. It moves the caret but
// leaves selA and selB to the caller.
void RichEdit::FindCursorByXY(int x, int y) {
    if (!edit_) return;
    RichEditState& s = *edit_;
    const int xspace = getXspace();
    const int gap = xspace >= 2 ? xspace - 1 : xspace;
    int first = 0;
    int last = 0;
    if (!FindSubItem(0, false, false, first)) return;
    FindSubItem(-1, true, false, last);
    s.caretAfter = false;
    if (y < getDrawstarty()) {
        s.caretIndex = first;
    } else if (y > getTotalHeight()) {
        s.caretIndex = last;
    } else {
        Child* list = getChild();
        int hit = -1;
        for (int i = 0; i < list->size(); ++i) {
            Item* child = list->elementAt(i);
            if (!counts(child)) continue;
            hit = i;
            // The spacing above a child counts as part of its line. If no child matches, hit stays
            // on the last counted one.
            if (child->getY() - getYspace() <= y && y <= bottomOf(child)) break;
        }
        // The line of the hit child, found as the caret's own line is.
        s.caretIndex = hit;
        findLine();
        const int ls = s.lineStart;
        const int le = s.lineEnd;
        Item* startChild = list->elementAt(ls);
        Item* endChild = list->elementAt(le);
        const int startX = startChild->getX();
        // The caret has to stay in front of a break, so the break's left edge is the end of the
        // line.
        const int endX = isBreak(endChild) ? endChild->getX() : endChild->getX() + endChild->getWidth();
        if (x <= startX) {
            s.caretIndex = ls;
        } else if (x >= endX) {
            if (isBreak(endChild)) {
                s.caretIndex = le;
            } else {
                // Index le + 1 may start the next line; the flag holds the caret at the end of
                // this one.
                s.caretIndex = le + 1;
                s.caretAfter = true;
            }
        } else {
            s.caretIndex = ls;
            // Going from right to left finds the last child whose middle is not beyond x. For a
            // child at 40, 10 wide, with a gap of 3, the middle is 46: x 46 puts the caret behind
            // it, while x 45 goes on to the child before. If none qualifies, the caret stays at
            // the line start.
            for (int j = le; j >= ls; --j) {
                Item* child = list->elementAt(j);
                if (!counts(child) || isBreak(child)) continue;
                if (x >= child->getX() + (child->getWidth() + gap) / 2) {
                    s.caretIndex = j + 1;
                    s.caretAfter = j == le;
                    break;
                }
            }
        }
    }
    FindCursorPos();
    findLine();
}

void RichEdit::CtrlHome() {
    if (!edit_) return;
    FindSubItem(0, false, false, edit_->caretIndex);
    edit_->caretAfter = false;
    FindCursorPos();
    findLine();
}

void RichEdit::CtrlEnd() {
    if (!edit_) return;
    // The caret stands in front of the end marker, so typed text goes before it.
    edit_->caretIndex = endMarkerIndex();
    edit_->caretAfter = false;
    FindCursorPos();
    findLine();
}

// --- Keys ---

void RichEdit::Key_Backspace() {
    if (!edit_ || !edit_->editable || edit_->readOnly) return;
    if (getSelectStartIndex() != getSelectEndIndex()) {
        DeleteSele();
        return;
    }
    int found = 0;
    Item* prev = FindSubItem(edit_->caretIndex - 1, true, false, found);
    // If nothing precedes the caret or the item refuses deletion, the caret and layout stay
    // untouched.
    if (!prev || found >= edit_->caretIndex || !prev->del()) return;
    tidyChildren();
    // The caret takes the removed child's index: with the caret at 5 and the child at 4 deleted,
    // it becomes 4.
    edit_->caretIndex = found;
    adjustChildsPos();
    ReFindSingleCursor();
    repaint();
}

void RichEdit::Key_Del() {
    if (!edit_ || !edit_->editable || edit_->readOnly) return;
    if (getSelectStartIndex() != getSelectEndIndex()) {
        DeleteSele();
        return;
    }
    int found = 0;
    Item* at = FindSubItem(edit_->caretIndex, false, false, found);
    if (!at || at == static_cast<Item*>(edit_->endMarker) || !at->del()) return;
    tidyChildren();
    edit_->caretIndex = found;
    adjustChildsPos();
    ReFindSingleCursor();
    repaint();
}

// Returns false on every path, handled or not. Movement has no read-only test, so the caret can
// still travel there; the two deleting methods check for themselves.
bool RichEdit::OnKeyDown(int key) {
    if (!edit_ || !edit_->focused || Text::KEYCHARITEM != this) return false;
    RichEditState& s = *edit_;
    const bool ctrl = ctrlHeld();
    int found = 0;
    switch (key) {
        case 8:
            Key_Backspace();
            return false;
        case 46:
            Key_Del();
            return false;
        case 33:
        case 34: {
            int vx = 0;
            int vy = 0;
            getView(vx, vy);
            vy += key == 33 ? getHeight() - s.pageOverlap : s.pageOverlap - getHeight();
            // The order of the two limits matters. With a height of 200, content of 50 and no
            // bottom distance, the lower limit is 150, and the cap that follows brings vy back to
            // 0. Paging leaves the caret where it is.
            vy = std::max(vy, getHeight() - getTotalHeight() + getBottomDist());
            vy = std::min(vy, 0);
            moveViewTo(vx, vy);
            return false;
        }
        case 35:
            if (ctrl) {
                s.caretIndex = endMarkerIndex();
                s.caretAfter = false;
            } else {
                findLine();
                Child* list = getChild();
                int lastText = -1;
                for (int j = s.lineStart; j <= s.lineEnd; ++j) {
                    Item* child = list->elementAt(j);
                    if (counts(child) && !isBreak(child)) lastText = j;
                }
                // The caret goes behind the last child that is not a break; a line holding just a
                // break has none, so it stays at the line start.
                s.caretIndex = lastText >= 0 ? lastText + 1 : s.lineStart;
                s.caretAfter = lastText >= 0;
            }
            break;
        case 36:
            if (ctrl) {
                FindSubItem(0, false, false, s.caretIndex);
            } else {
                findLine();
                s.caretIndex = s.lineStart;
            }
            s.caretAfter = false;
            break;
        case 37:
            if (FindSubItem(s.caretIndex - 1, true, false, found) && found < s.caretIndex) s.caretIndex = found;
            s.caretAfter = false;
            break;
        case 39: {
            Item* at = FindSubItem(s.caretIndex, false, false, found);
            if (at && at != static_cast<Item*>(s.endMarker)) s.caretIndex = found + 1;
            s.caretAfter = false;
            break;
        }
        case 38:
        case 40: {
            findLine();
            Item* other = key == 38 ? FindSubItem(s.lineStart - 1, true, false, found)
                                    : FindSubItem(s.lineEnd + 1, false, false, found);
            // On the first or last line the caret stays, but the code after the switch still runs,
            // so without Shift the selection is dropped.
            if (!other || (key == 38 && found >= s.lineStart) || (key == 40 && found <= s.lineEnd)) break;
            // The top of that line: its tallest child's top.
            const int keepIndex = s.caretIndex;
            const bool keepAfter = s.caretAfter;
            // The caret is moved to the other line for a moment so that findLine measures its
            // height, then put back. With a bottom of 40 and a height of 16, the search below uses
            // y 25, just inside that line.
            s.caretIndex = found;
            s.caretAfter = false;
            findLine();
            const int top = bottomOf(other) - s.lineHeight;
            s.caretIndex = keepIndex;
            s.caretAfter = keepAfter;
            FindCursorByXY(s.desiredX, top + 1);
            break;
        }
        default:
            return false;
    }
    FindCursorPos();
    findLine();
    if (key != 38 && key != 40) s.desiredX = s.caretX;
    if (shiftHeld()) {
        s.selB = s.caretIndex;
    } else {
        collapseSelection();
    }
    repaint();
    return false;
}

void RichEdit::typeBytes(const char* bytes) {
    RichEditState& s = *edit_;
    // The selection goes first, so the size check counts only what will remain.
    DeleteSele();
    if (s.maxSize >= 0 && getCount() >= s.maxSize) {
        if (!s.delFirst) return;
        // Makes room for one more: with a limit of 10 and a count of 10, one is dropped from the
        // front.
        DeleteFirst(getCount() - s.maxSize + 1);
    }
    std::string text(bytes);
    s.caretIndex = InsertString(text.data(), s.caretIndex, 0);
    adjustChildsPos();
    ReFindSingleCursor();
    repaint();
}

// True means the character was consumed, even when nothing is inserted; false means this editor is
// not the one taking input.
bool RichEdit::OnKeyChar(int code) {
    if (!edit_ || !edit_->focused || Text::KEYCHARITEM != this || !edit_->editable) return false;
    RichEditState& s = *edit_;
    const bool enter = code == 10 || code == 13;
    if (ctrlHeld()) {
        switch (code) {
            // Ctrl with a letter arrives as the letter's place in the alphabet, so C is 3 and V is
            // 22. These cases come before the read-only test, so Copy and SelectAll are reached in
            // a read-only editor too.
            case 3: Copy(); return true;
            case 22: Paste(); return true;
            case 24: Cut(); return true;
            case 1: SelectAll(); return true;
            case 19: KEY_Ctrl_S(); return true;
            default:
                // Other Ctrl codes are swallowed. Enter goes to KEY_CTRLENTER, or leaves the
                // switch and is typed when canCtrlEnter is set.
                if (!enter) return true;
                if (!s.canCtrlEnter) {
                    KEY_CTRLENTER();
                    return true;
                }
        }
    } else {
        if (enter && !s.canEnter) {
            KEY_ENTER();
            return true;
        }
        if (code == 9 && !s.canTab) {
            KEY_TAB();
            return true;
        }
        if (code == 27) {
            scriptprc("OnEsc");
            return true;
        }
    }
    // A read-only editor takes no typing; code 0 and Backspace (handled as a key) insert nothing.
    if (s.readOnly || code == 0 || code == 8) return true;
    // The first byte is in the low half of the code: 0xA1B0 gives the bytes B0 and A1, while 0x41
    // gives 41 alone.
    const auto lead = static_cast<unsigned char>(code & 0xFF);
    s.typed[0] = static_cast<char>(lead);
    s.typed[1] = platform::isGbkLead(lead) ? static_cast<char>((code >> 8) & 0xFF) : 0;
    s.typed[2] = 0;
    typeBytes(s.typed);
    return true;
}

// --- Mouse ---

bool RichEdit::OnMouseMove(MouseEvent*, int, int) { return false; }

bool RichEdit::OnMouseDownL(MouseEvent* event, int x, int y) {
    if (edit_ && edit_->editable) {
        RichEditState& s = *edit_;
        Text::KEYCHARITEM = this;
        if (s.caret) s.caret->setBgcolor(s.cursorColor);
        int vx = 0;
        int vy = 0;
        getView(vx, vy);
        FindCursorByXY(x - vx, y - vy);
        s.desiredX = s.caretX;
        s.selA = s.caretIndex;
        s.pressX = x;
        s.pressY = y;
        // With Shift held selB stays, so the selection runs from there to the clicked position.
        if (!shiftHeld()) s.selB = s.caretIndex;
        repaint();
    }
    return Typeset::OnMouseDownL(event, x, y);
}

bool RichEdit::OnDrag(int dx, int dy) {
    if (!edit_ || !edit_->editable) return false;
    RichEditState& s = *edit_;
    // Drag events bring only distances, so the pointer position is summed up from the press; selA
    // stays as the fixed end.
    s.pressX += dx;
    s.pressY += dy;
    int vx = 0;
    int vy = 0;
    getView(vx, vy);
    FindCursorByXY(s.pressX - vx, s.pressY - vy);
    s.selB = s.caretIndex;
    repaint();
    return true;
}

// Selects the word around the caret. In "hi, you", with one child per character from index 0 and
// the caret at 5, start stops at 4 and end at 7, which is exclusive. Items that are not characters
// end a word as well.
bool RichEdit::OnLBDClick(MouseEvent* event, int x, int y) {
    if (!edit_) return false;
    RichEditState& s = *edit_;
    Child* list = getChild();
    if (!list) return false;
    auto wordByte = [&](int index) {
        Character* c = asCharacter(list->elementAt(index));
        if (!c || c->isDestroyed()) return false;
        // The first byte is enough, since the lead byte of a two-byte GBK character is above the
        // ASCII range and cannot equal a separator.
        const char b = c->getBytes()[0];
        return !(b == '\n' || b == ' ' || b == ',' || b == '.' || b == ';' || b == '\t');
    };
    int start = s.caretIndex;
    while (start > 0 && wordByte(start - 1)) --start;
    int end = s.caretIndex;
    while (end < list->size() && wordByte(end)) ++end;
    s.selA = start;
    s.selB = s.caretIndex = end;
    s.caretAfter = false;
    FindCursorPos();
    findLine();
    repaint();
    return Typeset::OnLBDClick(event, x, y);
}

// --- Focus ---

void RichEdit::OnFocus() {
    Typeset::OnFocus();
    Window* window = getWindow();
    if (!edit_) {
        if (window) window->IME_Enable(0);
        return;
    }
    RichEditState& s = *edit_;
    if (s.caret && s.editable) s.caret->setShowCursor(true);
    if (s.editable && s.tabSelectAll) SelectAll();
    s.focused = true;
    // Both key handlers require this pointer as well as the focused flag.
    Text::KEYCHARITEM = this;
    if (window) window->IME_Enable(1);
}

void RichEdit::OnLostFocus() {
    Typeset::OnLostFocus();
    if (!edit_) return;
    RichEditState& s = *edit_;
    // With saveSelected the selection stays and is painted in the lost-focus colour.
    if (!s.saveSelected) {
        collapseSelection();
        repaint();
    }
    if (s.caret) s.caret->setShowCursor(false);
    // KEYCHARITEM is left alone; clearing this flag is what stops the key handlers.
    s.focused = false;
    if (Window* window = getWindow()) window->IME_Enable(0);
}

// --- Painting ---

void RichEdit::paintTo(Graphics* graphics) {
    if (edit_ && graphics) {
        // The highlight is drawn from child positions, so a pending layout is done first. It is
        // painted before the children so that it lies beneath the text.
        if (willRepaint()) adjustChildsPos();
        drawSelectRect(graphics);
    }
    Typeset::paintTo(graphics);
}

void RichEdit::drawSelectRect(Graphics* g) {
    RichEditState& s = *edit_;
    if (s.bgFill >= 0) g->fillRect(0, 0, getWidth(), getClientHeight(), s.bgFill, getAlpha());
    Child* list = getChild();
    if (!list) return;
    const int lo = getSelectStartIndex();
    const int hi = getSelectEndIndex();
    // The old range is restored before the new one is coloured, so shared characters end up
    // selected. Going from 2..5 to 4..8 restores 2, 3 and 4, then colours 4 to 7. The size tests
    // cover a list that has become shorter since.
    if (lo != s.paintedA || hi != s.paintedB) {
        for (int i = s.paintedA; i < s.paintedB && i < list->size(); ++i) {
            if (Character* c = asCharacter(list->elementAt(i))) c->applyFontColor();
        }
        for (int i = lo; i < hi && i < list->size(); ++i) {
            if (Character* c = asCharacter(list->elementAt(i))) c->setColor(s.choiceColor);
        }
        s.paintedA = lo;
        s.paintedB = hi;
    }
    int vx = 0;
    int vy = 0;
    getView(vx, vy);
    const int colour = s.focused ? s.choiceBkColor : s.lostFocusChoiceBkColor;
    // One rectangle per line of the selection.
    int left = 0;
    int right = 0;
    int bottom = 0;
    int height = 0;
    bool open = false;
    auto flush = [&] {
        if (open && right > left) g->fillRect(left + vx, bottom - height + vy, right - left, height, colour, 0);
        open = false;
    };
    for (int i = lo; i < hi && i < list->size(); ++i) {
        Item* child = list->elementAt(i);
        if (!counts(child)) continue;
        // A different bottom edge means a new line, so the finished rectangle is drawn before
        // another begins.
        if (open && bottomOf(child) != bottom) flush();
        if (!open) {
            open = true;
            left = child->getX();
            bottom = bottomOf(child);
            height = 0;
        }
        // Including the spacing joins neighbouring characters into one unbroken bar.
        right = child->getX() + child->getWidth() + getXspace();
        height = std::max(height, child->getHeight());
    }
    // No later child closes the last line, so it is drawn here; with an empty selection this does
    // nothing.
    flush();
}
