/*
 * Builds a popup from the element's child tree each time it is shown and maps the chosen command
 * id back to its child. collectMenu takes an id from a pool shared by the process, records it in
 * entries_ and locks the child; OnAcceptWndMsg later looks the id up there. releaseEntries undoes
 * both the id and the lock, so it has to run before the entries are rebuilt or the element goes.
 */
#include "qel2ex/Menu.h"

#include <vector>

#include "core/items/Child.h"
#include "platform/menu.h"
#include "platform/window.h"
#include "render/windows/Window.h"

namespace {

// Command ids shared by every menu of the process: free ids are reused, and ids start at 1.
class CommandIds {
public:
    // Takes the head of a free list threaded through next_. The first call grows the list to
    // indexes 0 to 15, returns id 1 and leaves index 1 as the head. Ids are one above their index,
    // which keeps 0 out of use.
    int allocate() {
        if (freeHead_ < 0) grow();
        const int index = freeHead_;
        freeHead_ = next_[static_cast<std::size_t>(index)];
        next_[static_cast<std::size_t>(index)] = kUsed;
        return index + 1;
    }
    // The kUsed test makes a second release of the same id harmless; without it the entry would be
    // linked in twice and the id handed out to two entries. The id released last is the next one
    // allocated.
    void release(int id) {
        const int index = id - 1;
        if (index < 0 || index >= static_cast<int>(next_.size()) || next_[static_cast<std::size_t>(index)] != kUsed) {
            return;
        }
        next_[static_cast<std::size_t>(index)] = freeHead_;
        freeHead_ = index;
    }

private:
    static constexpr int kUsed = -2;
    static constexpr int kGrowth = 16;
    // Runs only when the free list is empty, so the new block can end in -1 and become the whole
    // list without losing free entries.
    void grow() {
        const int start = static_cast<int>(next_.size());
        for (int index = start; index < start + kGrowth; ++index) {
            next_.push_back(index + 1 < start + kGrowth ? index + 1 : -1);
        }
        freeHead_ = start;
    }
    std::vector<int> next_;  // the next free index of a free entry, kUsed for a used one
    int freeHead_ = -1;
};

CommandIds& commandIds() {
    static CommandIds ids;
    return ids;
}

HWND nativeWindowOf(Item* element) {
    Window* window = element->getWindow();
    return window != nullptr ? window->getHWnd() : nullptr;
}

}  // namespace

QEL_ELEMENT_DEFINE(Qel2Ex_Menu, Item, GetStaticRecordName(), "Qel2Ex_Menu")

Qel2Ex_Menu::~Qel2Ex_Menu() {
    releaseEntries();
    if (popup_ != nullptr) platform::destroyMenu(popup_);
}

void Qel2Ex_Menu::OnCreat() {
    Item::OnCreat();
    Item::setVisible(false);
    commandIds();
}

// Each unlock pairs with the lock taken in collectMenu. Clearing the map makes a repeated call do
// nothing.
void Qel2Ex_Menu::releaseEntries() {
    for (auto& [id, child] : entries_) {
        commandIds().release(id);
        child->unlock();
    }
    entries_.clear();
}

// Entries of nested submenus go into the same entries_, so one lookup finds a choice at any depth.
void Qel2Ex_Menu::collectMenu(HMENU menu, Item* parent) {
    Child* children = parent->getChild();
    if (children == nullptr) return;
    for (int position = 0; position < children->size(); ++position) {
        Item* child = children->elementAt(position);
        if (child == nullptr || !child->isVisible()) continue;
        const char* label = child->getSrc();
        const auto at = static_cast<UINT>(position);
        // Tested before the label, so a child with children becomes a submenu even if its text is
        // missing or begins with '-'.
        if (child->getChild() != nullptr && child->getChild()->size() > 0) {
            HMENU submenu = platform::createPopupMenu();
            platform::insertMenu(menu, at, platform::MF_BYPOSITION | platform::MF_POPUP,
                                 reinterpret_cast<std::uintptr_t>(submenu), label);
            collectMenu(submenu, child);
        } else if (label == nullptr || label[0] == '-') {
            platform::insertMenu(menu, at, platform::MF_BYPOSITION | platform::MF_SEPARATOR, 0, nullptr);
        } else {
            const int id = commandIds().allocate();
            entries_[id] = child;
            // The entry stays valid while the popup is open, even if the child is deleted meanwhile.
            child->lock();
            const UINT flags = child->isEnableClip() ? platform::MF_BYPOSITION | platform::MF_GRAYED | platform::MF_DISABLED
                                                     : platform::MF_BYPOSITION | platform::MF_STRING;
            platform::insertMenu(menu, at, flags, static_cast<std::uintptr_t>(id), label);
        }
    }
}

void Qel2Ex_Menu::setVisible(bool show) {
    if (show) {
        // The previous popup and its entries are kept until the next showing or the deletion, so a
        // WM_COMMAND that arrives after trackPopupMenu has returned still finds its child.
        if (popup_ != nullptr) platform::destroyMenu(popup_);
        popup_ = nullptr;
        releaseEntries();
        if (getChild() != nullptr && getChild()->size() > 0) {
            popup_ = platform::createPopupMenu();
            collectMenu(popup_, this);
            int x = 0;
            int y = 0;
            getPosOfWindow(x, y);
            POINT point{x, y};
            HWND owner = nativeWindowOf(this);
            if (owner != nullptr) platform::clientToScreen(owner, &point);
            platform::trackPopupMenu(popup_, 0, point.x, point.y, owner);
        }
    }
    Item::setVisible(false);
}

// "show" moves the element to the cursor first. With the cursor at screen (500, 300) and the
// client area starting at (400, 200), setPos receives (100, 100); setVisible converts back to
// screen coordinates. If the window or the cursor position cannot be had, the menu opens at the
// element's present position.
std::intptr_t Qel2Ex_Menu::fun(int code, const char* args, Item* caller) {
    static const int showCode = System::hascord("show", -1);
    if (code != showCode) return Item::fun(code, args, caller);
    POINT cursor{0, 0};
    HWND window = nativeWindowOf(this);
    if (window != nullptr && platform::getCursorPos(&cursor) && platform::screenToClient(window, &cursor)) {
        setPos(cursor.x, cursor.y);
    }
    setVisible(true);
    return 1;
}

bool Qel2Ex_Menu::OnAcceptWndMsg(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_COMMAND) return false;
    const auto found = entries_.find(static_cast<int>(wParam));
    // An unknown id is left unhandled, since it may belong to another menu or control.
    if (found == entries_.end()) return false;
    Item* child = found->second;
    if (OnClickItem(child) == 0) child->scriptprc("OnClick", nullptr, this);
    return true;
}

// Resets the handle and the map, so the destructor, which does the same work, finds nothing left
// to free twice.
bool Qel2Ex_Menu::OnDelete() {
    releaseEntries();
    if (popup_ != nullptr) platform::destroyMenu(popup_);
    popup_ = nullptr;
    return true;
}

// Returning 0 lets the child's "OnClick" run; an override returning non-zero suppresses it.
int Qel2Ex_Menu::OnClickItem(Item*) { return 0; }
