/*
 * Gives an edit field a drop-down list of rows to choose from. The combo box's "list" command
 * creates the drop-down as its child, and the drop-down's "combo" command ties it to a row list, a
 * height limit and the cell whose text is the value. A mouse press on the field shows or hides the
 * drop-down; releasing the button on a row copies that row's text to the parent and hides it. The
 * drop-down also hides after it loses the focus with the pointer outside it.
 */
#include "chatdesk/widgets/ComboBox.h"

#include <algorithm>

#include "chatdesk/widgets/WidgetSupport.h"
#include "core/system/System.h"
#include "platform/window.h"

namespace chatdesk {

using widgets::parseArgs;
using widgets::textOf;

QEL_ELEMENT_DEFINE(CV_ListBox, Window, Window::GetRecordName(), "CV_ListBox")
QEL_ELEMENT_DEFINE(CV_ComboBox, Edit, Edit::GetRecordName(), "CV_ComboBox")

namespace {
constexpr int kWhite = 0xFFFFFF;
}  // namespace

// --- CV_ListBox ---

void CV_ListBox::OnCreat() {
    setBorder("NO");
    Window::OnCreat();
    setTOPMOST(true);
}

int CV_ListBox::GetCurSel() const { return list_ != nullptr ? list_->IndexOfRow(list_->GetSelectedRow()) : -1; }

// Copies the value cell's text to the owner as a click does, but runs no callback and leaves the
// visibility alone. An index without a row changes nothing.
void CV_ListBox::SetCurSel(int index) {
    if (list_ == nullptr) return;
    CV_ListItem* row = list_->GetRow(index);
    if (row == nullptr) return;
    list_->SelectRow(row);
    Item* cell = row->GetCell(valueCell_);
    Item* owner = getParent();
    if (cell != nullptr && owner != nullptr) owner->setSrc(cell->getSrc());
}

int CV_ListBox::DeleteRow(int index) {
    if (list_ == nullptr || index < 0 || index >= list_->GetRowCount()) return 0;
    // The height is cut before the deletion, while row 0 can still be measured. With rows of 20
    // and a limit of 100, a box of 61 for three rows becomes 41; a box capped at limit + 1 keeps
    // its size.
    if (getHeight() < maxHeight_ && list_->GetRowCount() > 0) {
        setSize(getWidth(), getHeight() - list_->GetRow(0)->getHeight());
    }
    return list_->DeleteRow(index);
}

// Puts the box one pixel under its parent, as wide as the parent, and fits its height to the rows
// up to maxHeight_. It must run again when rows have changed, which "reset" and each opening do.
void CV_ListBox::PlaceUnderOwner() {
    setCaptureMouse(true);
    Item* owner = getParent();
    int x = 0, y = 0;
    widgets::screenPosition(owner, x, y);
    // The sums are made in long long so that they cannot overflow an int, then clamped: an owner
    // at y 20 that is 20 high puts the box at 41.
    const long long below = static_cast<long long>(y) + (owner != nullptr ? owner->getHeight() : 0);
    setPos(x, Item2D::clampCoordinate(below + 1));
    // The height of 20 is provisional and stays only when there is no list or no row.
    setSize(owner != nullptr ? owner->getWidth() : getWidth(), 20);
    if (list_ == nullptr || list_->GetRowCount() == 0) return;
    list_->setPos(0, 0);
    if (maxHeight_ < list_->getHeight()) {
        setSize(getWidth(), Item2D::clampCoordinate(static_cast<long long>(maxHeight_) + 1));
    } else {
        const Item* last = list_->GetRow(list_->GetRowCount() - 1);
        // With three stacked rows of 20 the last one starts at 40, so the box becomes 40 + 20 + 1
        // = 61 high.
        setSize(getWidth(), Item2D::clampCoordinate(static_cast<long long>(last->getY()) + last->getHeight() + 1));
        // When all rows fit, the scroll bar is hidden and its width is added to the list's, so
        // that no empty strip is left in its place.
        if (Item* bar = list_->scrollBar()) {
            bar->setVisible(false);
            const ItemStyle* style = list_->getItemStyle();
            const int extra = style != nullptr ? style->extraWidth : 0;
            list_->Item2D::setSize(-100, list_->getHeight(), Item2D::clampCoordinate(static_cast<long long>(extra) + bar->getWidth()), 0);
            for (int i = list_->GetRowCount(); i-- > 0;) {
                CV_ListItem* row = list_->GetRow(i);
                row->Item2D::setSize(-100, row->getHeight(), -2, 0);
            }
        }
    }
    // Takes the first row's height for all of them, as rowAt does, so rows of unequal height would
    // break both. Eight rows of 20 make a list of 161, taller than a box capped at 101.
    const long long height = static_cast<long long>(list_->GetRow(0)->getHeight()) * list_->GetRowCount() + 1;
    list_->setSize(list_->getWidth(), Item2D::clampCoordinate(height));
}

// Turns a y in the box into a row index, or -1 with no list, no rows, a first row without height,
// or a point above or below the rows. With rows of 20 and a view offset of -40, y 10 gives 50 / 20
// = row 2.
int CV_ListBox::rowAt(int y) const {
    if (list_ == nullptr || list_->GetRowCount() == 0) return -1;
    const int height = list_->GetRow(0)->getHeight();
    if (height <= 0) return -1;
    int viewX = 0, viewY = 0;
    list_->getView(viewX, viewY);
    const long long offset = static_cast<long long>(y) - viewY;
    // Must come before the division, which rounds towards zero: -5 / 20 would give 0 and pick the
    // first row.
    if (offset < 0) return -1;
    const long long row = offset / height;
    return row < list_->GetRowCount() ? static_cast<int>(row) : -1;
}

bool CV_ListBox::OnMouseMove(MouseEvent* event, int x, int y) {
    if (list_ == nullptr) return Window::OnMouseMove(event, x, y);
    Item* bar = list_->scrollBar();
    // Over a visible scroll bar the highlight stays as it was and the move is not passed to the
    // base class.
    if (bar != nullptr && bar->isVisible() && x > getWidth() - bar->getWidth()) return false;
    const int hovered = rowAt(y);
    // Repaints every row on each move, so the former highlight is cleared without being
    // remembered.
    for (int i = 0; i < list_->GetRowCount(); ++i) {
        CV_ListItem* row = list_->GetRow(i);
        if (i == hovered) {
            row->setBgcolor(kHoverBackground);
            row->setBorder(kHoverBorder);
        } else {
            row->setBgcolor(kWhite);
            row->setBorderSize(0);
        }
    }
    return Window::OnMouseMove(event, x, y);
}

bool CV_ListBox::OnMouseUpL(MouseEvent* event, int x, int y) {
    // A row of 0 or more also proves that list_ is set, since rowAt returns -1 without one.
    const int chosen = rowAt(y);
    if (chosen >= 0) {
        Item* cell = list_->GetCell(chosen, valueCell_);
        if (cell == nullptr) return false;
        // The callback may delete the owner; the drop-down stays in memory until it returns.
        lock();
        list_->SelectRow(cell->getParent());
        // Runs before the text is copied, so the callback still finds the owner's old text; with a
        // null context it is not called at all. The parent is read afterwards because the callback
        // may have changed it.
        if (callback_ != nullptr && context_ != nullptr) callback_(context_);
        Item* owner = getParent();
        if (owner != nullptr) owner->setSrc(cell->getSrc());
        widgets::bringWindowToTop(owner);
        setVisible(false);
        unlock();
    }
    return Window::OnMouseUpL(event, x, y);
}

// Carries out the closing that WndProc asked for, so the window is hidden in an update pass and
// not in the middle of its own focus message.
void CV_ListBox::OnUpdate(std::uint32_t passCount) {
    Window::OnUpdate(passCount);
    if (closePending_ != 0) {
        setVisible(false);
        closePending_ = 0;
    }
}

bool CV_ListBox::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KILLFOCUS && !isDestroyed()) {
        POINT cursor{};
        RECT own{};
        platform::getCursorPos(&cursor);
        HWND native = getHWnd();
        // The right and bottom edges lie outside, as usual for a RECT: with left 200 and right
        // 350, x 349 is inside and 350 is not. Without a native window or its rectangle the
        // pointer counts as outside, and the box closes.
        const bool inside = native != nullptr && platform::getWindowRect(native, &own) && cursor.x >= own.left &&
                            cursor.x < own.right && cursor.y >= own.top && cursor.y < own.bottom;
        if (!inside) closePending_ = 1;
    }
    return Window::WndProc(window, message, wParam, lParam);
}

std::intptr_t CV_ListBox::fun(int code, const char* args, Item* caller) {
    static const int kCombo = System::hascord("combo");
    static const int kReset = System::hascord("reset");
    if (code == kCombo) {
        PARAM cells[3];
        const int count = parseArgs("sdd", args, cells);
        // Takes a list name and a height limit, with an optional cell index that must not be
        // negative; otherwise the former settings stay.
        if ((count == 2 || (count == 3 && cells[2].value >= 0)) && cells[0].text != nullptr && *cells[0].text != '\0') {
            Window* window = getWindow();
            Item* root = window != nullptr ? windowAsItem(window) : this;
            // An unknown name or an element of another class leaves list_ null, which the other
            // methods check for.
            list_ = dynamic_cast<CV_List*>(widgets::findDeep(root, cells[0].text));
            maxHeight_ = cells[1].value;
            valueCell_ = count == 3 ? cells[2].value : 0;
        }
        return 1;
    }
    if (code == kReset) {
        PlaceUnderOwner();
        return 1;
    }
    return Window::fun(code, args, caller);
}

// --- CV_ComboBox ---

bool CV_ComboBox::OnMouseDownL(MouseEvent* event, int x, int y) {
    Edit::OnMouseDownL(event, x, y);
    // Forgets a drop-down that is no longer a child or no longer active; isActive is asked only
    // once the box is known to be a child still.
    if (dropDown_ == nullptr || indexOf(dropDown_) < 0 || !dropDown_->isActive()) {
        dropDown_ = nullptr;
        return false;
    }
    if (edge_ < 0) edge_ = 0;
    // Right of edge_ a press toggles the drop-down; at or left of it a press can only close it.
    // With an edge of 130, x 131 opens and x 130 does not.
    if (x > edge_) {
        if (dropDown_->isVisible()) {
            dropDown_->setVisible(false);
        } else if (dropDown_->list() != nullptr && dropDown_->list()->GetRowCount() > 0) {
            dropDown_->setVisible(true);
            dropDown_->showWindow("show");
            // Called for the size; the position it sets is replaced below by one worked out from
            // the pointer.
            dropDown_->PlaceUnderOwner();
            POINT cursor{};
            platform::getCursorPos(&cursor);
            // Pointer minus click position gives the field's corner on the screen: a pointer at
            // 505, 310 and a click at 5, 10 give 500, 300, and a field 20 high puts the box at
            // 500, 321.
            const long long left = static_cast<long long>(cursor.x) - x;
            const long long top = static_cast<long long>(cursor.y) - y + getHeight() + 1;
            dropDown_->setPos(Item2D::clampCoordinate(left), Item2D::clampCoordinate(top));
            // The drop-down needs the focus, because losing it is what makes WndProc ask for the
            // closing.
            if (HWND native = dropDown_->getHWnd()) platform::setFocus(native);
        }
    } else if (dropDown_->isVisible()) {
        dropDown_->setVisible(false);
    }
    dropDown_->repaint();
    return true;
}

std::intptr_t CV_ComboBox::fun(int code, const char* args, Item* caller) {
    static const int kList = System::hascord("list");
    if (code == kList) {
        PARAM cells[2];
        const int count = parseArgs("sd", args, cells);
        if (count >= 1 && cells[0].text != nullptr) {
            // The element is created before its class is known; one that is not a CV_ListBox is
            // deleted again, and the current drop-down stays in use.
            Item* made = NEW(cells[0].text, nullptr, true);
            auto* dropDown = made != nullptr ? dynamic_cast<CV_ListBox*>(made) : nullptr;
            if (dropDown != nullptr) {
                dropDown_ = dropDown;
                dropDown->setVisible(false);
                dropDown->PlaceUnderOwner();
                // A missing or negative edge becomes 0, which makes nearly the whole field open
                // the list.
                edge_ = count >= 2 ? std::max(cells[1].value, 0) : 0;
            } else if (made != nullptr) {
                made->del();
            }
        }
        return 1;
    }
    return Edit::fun(code, args, caller);
}

}  // namespace chatdesk
