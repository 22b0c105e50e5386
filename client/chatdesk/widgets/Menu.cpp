/*
 * Runs popup menus made of a window and its items, with submenus opened by hovering and choices
 * reported through a callback. A skin sends "word" and then "childlist" to collect the items;
 * Popup places and shows the window, and items pass hovering and clicks to CV_Menu::Select. A
 * submenu is a child of the item that opened it, so a chain of open menus is closed by walking
 * from menu to owning item to upper menu. The closeOnLeave_ flag decides whether losing the native
 * focus closes that chain, and mode_ marks where the chain ends and what is tidied up there.
 */
#include "chatdesk/widgets/Menu.h"

#include "chatdesk/widgets/WidgetSupport.h"
#include "core/system/System.h"
#include "platform/window.h"

namespace chatdesk {

using widgets::parseArgs;
using widgets::textOf;

QEL_ELEMENT_DEFINE(CV_Menu, Window, Window::GetRecordName(), "CV_Menu")
QEL_ELEMENT_DEFINE(CV_MenuItem, Item, Item::GetRecordName(), "CV_MenuItem")

namespace {

constexpr int kHighlightBorder = 0xB9AAA0;
constexpr int kHighlightBackground = 0xF0EDE9;
constexpr int kWhite = 0xFFFFFF;
constexpr int kGrey = 0xA0A0A0;
constexpr int kTitleBackground = 0xE3E2DD;

// Gives the native focus to the element's window.
void focusWindowOf(Item* element) {
    if (element == nullptr) return;
    Window* window = element->getWindow();
    if (window == nullptr) return;
    // Does nothing for an element without a window; the native step is left out while the window
    // has no handle.
    if (HWND native = window->getHWnd()) platform::setFocus(native);
    window->setFocus(true);
}

void hideMenu(CV_Menu* menu) {
    if (menu != nullptr) menu->setVisible(false);
}

// Keeps an element in memory while a callback that may delete it (or an ancestor) runs.
class Hold {
public:
    // The element is dereferenced at once, so it must not be null.
    explicit Hold(Item* element) : element_(element) { element_->lock(); }
    ~Hold() { element_->unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Item* element_;
};

// The main menu bar that owns a title (the title's parent), when it is one.
MenuBarHost* barOfTitle(Item* title) {
    Item* bar = title != nullptr ? title->getParent() : nullptr;
    return bar != nullptr ? dynamic_cast<MenuBarHost*>(bar) : nullptr;
}

}  // namespace

// --- CV_Menu ---

void CV_Menu::OnCreat() {
    setBorder("NO");
    Window::OnCreat();
    setTOPMOST(true);
    // Stays hidden until Popup has given it a position.
    setVisible(false);
}

bool CV_Menu::childList(int count, const char* names) {
    // "word" has to arrive before "childlist", since it names the label looked up inside disabled
    // items. Without it this fails and fun deletes the menu.
    if (count < 0 || names == nullptr || !hasWord_) return false;
    const std::string text = names;
    const int parts = widgets::countBarParts(text);
    if (count != parts) return false;
    for (int i = 0; i < parts; ++i) {
        const std::string name = widgets::barPart(text, i);
        auto* item = dynamic_cast<CV_MenuItem*>(widgets::findDeep(this, name.c_str()));
        if (item == nullptr) {
            items_.clear();
            return false;
        }
        // Items forbidden before this point get their grey label here, because an item's own
        // "forbid" command sets only the flag. Later changes go through SetItemForbid, which does
        // both.
        if (item->isDisabled()) {
            Item* label = widgets::findDeep(item, word_.c_str());
            if (label == nullptr) {
                items_.clear();
                return false;
            }
            label->setColor(kGrey);
        }
        items_.push_back(item);
    }
    return true;
}

void CV_Menu::Popup(int x, int y, int mode) {
    RECT area{};
    platform::getWorkArea(&area);
    Item* owner = getParent();
    widgets::bringWindowToTop(owner);
    // Positions are computed in long long and clamped only when the window is placed, so the sums
    // below cannot overflow.
    const long long width = getWidth();
    const long long height = getHeight();
    long long left = 0;
    long long top = 0;
    if (mode == kAtCursor || mode == kAboveBottom) {
        POINT cursor{};
        platform::getCursorPos(&cursor);
        left = static_cast<long long>(cursor.x) + x;
        top = mode == kAtCursor ? static_cast<long long>(cursor.y) + y : static_cast<long long>(area.bottom) + y;
        // Flips to the other side at the edge: a cursor at 1900 with x 0, a width of 200 and a
        // right edge of 1920 gives 1700. In kAboveBottom mode top begins at the bottom edge plus
        // y, so with y 0 and any height the menu is always lifted above that edge.
        if (left + width >= area.right) left -= width;
        if (top + height >= area.bottom) top -= height;
    } else if (mode == kSubmenu) {
        int ownerX = 0, ownerY = 0;
        widgets::screenPosition(owner, ownerX, ownerY);
        const long long ownerWidth = owner ? owner->getWidth() : 0;
        const long long ownerHeight = owner ? owner->getHeight() : 0;
        left = ownerX;
        top = static_cast<long long>(ownerY) + 3;
        // Opens to the right of the owning item if there is room, else to its left; x and y are
        // ignored in this mode.
        if (left + ownerWidth + width >= area.right) {
            left -= width;
        } else {
            left += ownerWidth;
        }
        if (top + height >= area.bottom) {
            // Lines the submenu up near the item's lower edge instead. For an item at 1000, 24
            // high, a menu of 200 and a bottom edge of 1040, top goes from 1003 to 821, so the
            // menu ends at 1021, 3 above the item's end.
            top = top + ownerHeight - height - 6;
            if (top + height >= area.bottom) top = area.bottom - height;
        }
        if (auto* item = dynamic_cast<CV_MenuItem*>(owner)) {
            // Showing the submenu takes the native focus from the menu above, which would close
            // the chain through WM_KILLFOCUS. Both flags are therefore cleared before the focus is
            // set below.
            if (CV_Menu* ownerMenu = item->menu()) ownerMenu->setCloseOnLeave(false);
        }
        closeOnLeave_ = false;
    } else {
        int ownerX = 0, ownerY = 0;
        widgets::screenPosition(owner, ownerX, ownerY);
        const long long ownerWidth = owner ? owner->getWidth() : 0;
        const long long ownerHeight = owner ? owner->getHeight() : 0;
        left = static_cast<long long>(ownerX) + x;
        top = static_cast<long long>(ownerY) + ownerHeight + y;
        if (left + width > area.right) {
            // First tries to end the menu at the owner's right side, shifted by x, and only then
            // pushes it against the edge of the work area.
            left = left + ownerWidth - width;
            if (left + width > area.right) left = area.right - width;
        }
        // Mirrors the menu above the owner with the same gap y. With the owner at 900, 30 high, y
        // 2 and a menu of 200, top goes from 932 to 698, so the menu ends at 898.
        if (top + height > area.bottom) top = top - height - 2LL * y - ownerHeight;
    }
    setPosition(Item2D::clampCoordinate(left), Item2D::clampCoordinate(top));
    showWindow("show");
    setVisible(true);
    if (HWND native = getHWnd()) platform::setFocus(native);
    mode_ = mode;
}

void CV_Menu::SetItemForbid(int index, int disabled) {
    if (index < 0 || index >= ItemCount() || !hasWord_) return;
    CV_MenuItem* item = items_[static_cast<std::size_t>(index)];
    Item* label = widgets::findDeep(item, word_.c_str());
    // Checked before the flag changes, so an item without the label keeps both state and colour
    // and the two never disagree here.
    if (label == nullptr) return;
    item->setDisabled(disabled != 0);
    label->setColor(disabled != 0 ? kGrey : 0);
}

CV_MenuItem* CV_Menu::ItemAt(int index) {
    if (index < 0 || index >= ItemCount()) return nullptr;
    // An earlier item holding the keyboard focus answers first, as the menus of this client always did.
    for (int i = 0; i < index; ++i) {
        // With item 1 focused, ItemAt(3) returns item 1, while ItemAt(0) still returns item 0.
        // Callers cannot rely on this as a plain index lookup.
        if (items_[static_cast<std::size_t>(i)]->isFocus()) return items_[static_cast<std::size_t>(i)];
    }
    return items_[static_cast<std::size_t>(index)];
}

void CV_Menu::Select(int number, bool hover) {
    CV_MenuItem* chosen = nullptr;
    for (CV_MenuItem* item : items_) {
        if (item->number() == number) {
            // When numbers repeat, the first item in list order wins.
            chosen = item;
            break;
        }
    }
    if (chosen == nullptr) return;
    // An item that opens a submenu is never reported as a choice: clicking or hovering only
    // highlights it and moves the focus to its submenu, if one is open.
    if (chosen->hasSubmenuClass()) {
        chosen->highlight();
        focusWindowOf(getParent());
        if (Item* submenu = chosen->GetSubmenu()) focusWindowOf(submenu);
        return;
    }
    if (hover) {
        for (CV_MenuItem* item : items_) {
            // Hovering over a plain item closes the submenus of its siblings. Each is deleted and
            // forgotten, so it is made anew at the next hover.
            if (item == chosen || item->GetSubmenu() == nullptr) continue;
            item->plain();
            item->GetSubmenu()->del();
            item->SetSubmenu(nullptr);
            // The focus was in the deleted submenu. Taking it back lets this menu notice when it
            // is left, and outside kUnderTitle mode closing on leave is switched on again.
            focusWindowOf(this);
            if (mode_ != kUnderTitle) closeOnLeave_ = true;
        }
        chosen->highlight();
        return;
    }
    {
        // The callback may delete this menu, yet closeChainAfterChoice still uses it, so the lock
        // spans both. The callback runs while the menus are still showing.
        Hold hold(this);
        if (callback_ != nullptr) callback_(number, context_);
        closeChainAfterChoice();
    }
}

void CV_Menu::closeChainAfterChoice() {
    CV_Menu* menu = this;
    // Climbs from the chosen submenu to the first menu that is not in kSubmenu mode, hiding each
    // on the way. The depth limit ends the walk even if the parents never lead to such a menu.
    for (int depth = 0; menu->mode_ == kSubmenu && depth < ItemSystem::DEPTH_LIMIT; ++depth) {
        hideMenu(menu);
        auto* ownerItem = dynamic_cast<CV_MenuItem*>(menu->getParent());
        CV_Menu* upper = ownerItem ? ownerItem->menu() : nullptr;
        if (upper == nullptr) break;
        menu = upper;
    }
    hideMenu(menu);
    Item* owner = menu->getParent();
    // The focus returns to the window from which the outermost menu was opened.
    focusWindowOf(owner);
    if (menu->mode_ == kUnderTitle) {
        if (MenuBarHost* bar = barOfTitle(owner)) bar->setMenuBarOpen(false);
        if (owner != nullptr) owner->setFocus(false);
    }
}

void CV_Menu::closeChainOnLeave() {
    CV_Menu* menu = this;
    // The same climb as after a choice, but the owning items also lose their highlight, and the
    // focus is left where the user put it.
    for (int depth = 0; menu->mode_ == kSubmenu && depth < ItemSystem::DEPTH_LIMIT; ++depth) {
        hideMenu(menu);
        auto* ownerItem = dynamic_cast<CV_MenuItem*>(menu->getParent());
        if (ownerItem == nullptr) break;
        ownerItem->plain();
        CV_Menu* upper = ownerItem->menu();
        if (upper == nullptr) break;
        menu = upper;
    }
    hideMenu(menu);
    if (menu->mode_ == kUnderTitle) {
        Item* title = menu->getParent();
        MenuBarHost* bar = barOfTitle(title);
        // The title is repainted only while the bar still counts as open, so a bar that was
        // already closed is not touched twice.
        if (bar != nullptr && bar->isMenuBarOpen()) {
            title->setBorderSize(0);
            title->setBgcolor(kTitleBackground);
            bar->setMenuBarOpen(false);
        }
    } else if (menu->mode_ == kAtCursor && context_ != nullptr && callback_ != nullptr) {
        // The number -1 reports a menu closed without a choice. The callback used is that of the
        // menu being left, which a submenu received from its owner in OnMouseOver. Unlike in
        // Select, a context is required here.
        callback_(-1, context_);
    }
}

bool CV_Menu::WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_KILLFOCUS && !isDestroyed() && closeOnLeave_) {
        POINT cursor{};
        RECT own{};
        platform::getCursorPos(&cursor);
        HWND native = getHWnd();
        const bool inside = native != nullptr && platform::getWindowRect(native, &own) && cursor.x >= own.left &&
                            cursor.x < own.right && cursor.y >= own.top && cursor.y < own.bottom;
        // Losing the focus with the pointer still over the menu does not close it. The right and
        // bottom edges count as outside, and so does a window whose rectangle cannot be read.
        if (!inside) {
            Hold hold(this);
            closeChainOnLeave();
        }
    }
    return Window::WndProc(window, message, wParam, lParam);
}

std::intptr_t CV_Menu::fun(int code, const char* args, Item* caller) {
    static const int kWord = System::hascord("word");
    static const int kChildList = System::hascord("childlist");
    if (code == kWord) {
        PARAM cells[1];
        // A "word" without usable text is not consumed and goes on to the base class.
        if (parseArgs("s", args, cells) == 1 && cells[0].text != nullptr) {
            word_ = cells[0].text;
            hasWord_ = true;
            return 1;
        }
    } else if (code == kChildList) {
        PARAM cells[2];
        const int count = parseArgs("ds", args, cells);
        if (count >= 1) {
            // A list that does not match the menu's items leaves the menu unusable: it goes.
            if (!childList(cells[0].value, count >= 2 ? cells[1].text : nullptr)) del();
            return 1;
        }
    }
    return Window::fun(code, args, caller);
}

// --- CV_MenuItem ---

CV_Menu* CV_MenuItem::menu() {
    // Only a direct parent counts. An item nested deeper gets null here, and its clicks then
    // choose nothing.
    Item* parent = getParent();
    return parent != nullptr ? dynamic_cast<CV_Menu*>(parent) : nullptr;
}

void CV_MenuItem::highlight() {
    setBorder(kHighlightBorder);
    setBgcolor(kHighlightBackground);
}

void CV_MenuItem::plain() {
    setBorderSize(0);
    setBgcolor(kWhite);
}

Item* CV_MenuItem::GetSubmenu() {
    liveSubmenu();
    return submenu_;
}

// The child lookup comes first, so isActive is not called on a pointer that is no longer among the
// children. The cast gives null when the stored element is no CV_Menu; GetSubmenu still returns
// such an element.
CV_Menu* CV_MenuItem::liveSubmenu() {
    // The submenu is a child of the item; one deleted by other means is forgotten.
    if (submenu_ != nullptr && (indexOf(submenu_) < 0 || !submenu_->isActive())) submenu_ = nullptr;
    return submenu_ != nullptr ? dynamic_cast<CV_Menu*>(submenu_) : nullptr;
}

bool CV_MenuItem::OnMouseUpL(MouseEvent* event, int x, int y) {
    if (!reacts()) return true;
    // The choice is handled before the base class sees the click, so the callback has already run
    // by then.
    if (CV_Menu* owner = menu()) owner->Select(number_, false);
    return Item::OnMouseUpL(event, x, y);
}

bool CV_MenuItem::OnMouseUpR(MouseEvent* event, int x, int y) {
    if (!reacts()) return true;
    // The right button works only on items that open a submenu; on others it neither chooses nor
    // reaches the base class.
    if (!hasSubmenuClass_) return false;
    if (CV_Menu* owner = menu()) owner->Select(number_, false);
    return Item::OnMouseUpR(event, x, y);
}

void CV_MenuItem::OnMouseOver() {
    if (!reacts()) return;
    CV_Menu* owner = menu();
    // A submenu that still exists is shown again where it was instead of being built anew.
    // Clearing both flags keeps the chain open while the focus moves between the two windows.
    if (CV_Menu* submenu = liveSubmenu()) {
        submenu->setCloseOnLeave(false);
        if (owner != nullptr) owner->setCloseOnLeave(false);
        submenu->showWindow("show");
        submenu->setVisible(true);
    } else if (hasSubmenuClass_) {
        Item* made = NEW(submenuClass_.c_str(), nullptr, true);
        auto* created = made != nullptr ? dynamic_cast<CV_Menu*>(made) : nullptr;
        if (created != nullptr) {
            // Stored before Popup so the item already knows its submenu while the window is being
            // shown.
            submenu_ = created;
            created->Popup(0, 0, CV_Menu::kSubmenu);
            // Passing on the callback and context lets a choice at any depth reach the code that
            // opened the first menu.
            if (owner != nullptr) created->SetCallback(owner->callback(), owner->context());
        } else if (made != nullptr) {
            made->del();  // not a menu class: the item stays without submenu
        }
    }
    // Comes last because Select gives the focus to the submenu, which has to exist by then.
    if (owner != nullptr) owner->Select(number_, true);
    Item::OnMouseOver();
}

void CV_MenuItem::OnMouseOut() {
    if (!reacts()) return;
    if (hasSubmenuClass_) {
        if (CV_Menu* submenu = liveSubmenu()) {
            // Closing on leave is armed again for both menus, so the next loss of focus outside
            // them closes the chain. The item keeps its highlight, as its submenu may still be
            // open.
            submenu->setCloseOnLeave(true);
            if (CV_Menu* owner = menu()) owner->setCloseOnLeave(true);
        }
    } else {
        plain();
    }
    Item::OnMouseOut();
}

std::intptr_t CV_MenuItem::fun(int code, const char* args, Item* caller) {
    static const int kForbid = System::hascord("forbid");
    static const int kId = System::hascord("id");
    static const int kSubname = System::hascord("subname");
    if (code == kForbid || code == kId || code == kSubname) {
        PARAM cells[2];
        const int count = parseArgs(code == kSubname ? "ss" : "dd", args, cells);
        // Exactly one argument is accepted; a second one makes the command do nothing, though it
        // still answers 1.
        if (count == 1) {
            if (code == kForbid) {
                disabled_ = cells[0].value != 0;
            } else if (code == kId) {
                // Negative numbers are ignored, which keeps an item's number from being set to the
                // -1 that reports a menu closed without a choice.
                if (cells[0].value >= 0) number_ = cells[0].value;
            } else {
                // Only the class name is stored here; the submenu itself is made at the first
                // hover.
                submenuClass_ = textOf(cells[0]);
                hasSubmenuClass_ = true;
            }
        }
        return 1;
    }
    return Item::fun(code, args, caller);
}

}  // namespace chatdesk
