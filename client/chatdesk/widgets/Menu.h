#pragma once
// The client's popup menu: a borderless top-level window whose items (CV_MenuItem children laid out by
// the skin's script) highlight under the mouse, may be disabled, may open submenus, and report the
// chosen item's number through a callback. Shown at one of four places on the work area.
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/export.h"
#include "render/windows/Window.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CV_MenuItem;

// The chosen item's number (or -1 for a context menu dismissed by a click outside) and the context.
using MenuCallback = void (*)(int item, void* context);

// The main menu bar whose title a menu of mode 2 hangs under (its title is the menu's owner and a
// child of the bar); the bar's class implements this.
class CHATDESK_API MenuBarHost {
public:
    virtual ~MenuBarHost() = default;
    virtual bool isMenuBarOpen() = 0;
    virtual void setMenuBarOpen(bool open) = 0;
};

class CHATDESK_API CV_Menu : public Window {
public:
    QEL_ELEMENT(Window)
    void OnCreat() override;
    void OnLostFocus() override {}
    bool WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

    enum Mode { kAtCursor = 0, kSubmenu = 1, kUnderTitle = 2, kAboveBottom = 3 };

    void SetCallback(MenuCallback function, void* context) {
        callback_ = function;
        context_ = context;
    }
    MenuCallback callback() const { return callback_; }
    void* context() const { return context_; }
    // Places and shows the menu; mode as above (other values: as 2).
    void Popup(int x, int y, int mode);
    void SetItemForbid(int index, int disabled);
    int ItemCount() const { return static_cast<int>(items_.size()); }
    // The item at index, or an earlier item that holds the keyboard focus; null out of range.
    CV_MenuItem* ItemAt(int index);
    // An item's choice (hover false) or hover (hover true), by item number.
    void Select(int number, bool hover);

    int mode() const { return mode_; }
    bool closeOnLeave() const { return closeOnLeave_; }
    void setCloseOnLeave(bool on) { closeOnLeave_ = on; }
    const std::string& word() const { return word_; }
    bool hasWord() const { return hasWord_; }

private:
    bool childList(int count, const char* names);
    void closeChainAfterChoice();
    void closeChainOnLeave();

    std::vector<CV_MenuItem*> items_;
    bool closeOnLeave_ = true;
    int mode_ = 0;
    MenuCallback callback_ = nullptr;
    void* context_ = nullptr;
    std::string word_;
    bool hasWord_ = false;
};

class CHATDESK_API CV_MenuItem : public Item {
public:
    QEL_ELEMENT(Item)
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;
    bool OnMouseUpR(MouseEvent* event, int x, int y) override;
    void OnMouseOver() override;
    void OnMouseOut() override;

    // The submenu (a child of the item), or null; one deleted by other means is forgotten.
    Item* GetSubmenu();
    void SetSubmenu(Item* submenu) { submenu_ = submenu; }
    bool isDisabled() const { return disabled_; }
    void setDisabled(bool disabled) { disabled_ = disabled; }
    int number() const { return number_; }
    bool hasSubmenuClass() const { return hasSubmenuClass_; }
    const std::string& submenuClass() const { return submenuClass_; }
    // The menu the item is listed in (its parent), or null.
    CV_Menu* menu();
    // The look of an item under the mouse, and the plain look.
    void highlight();
    void plain();

private:
    bool reacts() const { return !disabled_ && number_ >= 0; }
    CV_Menu* liveSubmenu();

    bool disabled_ = false;
    std::string submenuClass_;
    bool hasSubmenuClass_ = false;
    int number_ = -1;
    Item* submenu_ = nullptr;
};

}  // namespace chatdesk
