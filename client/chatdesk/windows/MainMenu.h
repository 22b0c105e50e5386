#pragma once
// The main window's menu bar and channel buttons. CV_SystemMenuManager is the bar: the skin's script
// adds titles (text or pictures), each with the script class of the popup menu that opens under it; the
// bar opens the menus, lets an open menu follow the mouse from title to title and carries out the chosen
// command by its number. CV_SystemMenu is one title, CV_MyStateMenu opens the own-status menu, and
// CV_BtnChannel is a channel button that slides sideways to show the selected channel and the one under
// the mouse.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "chatdesk/widgets/Menu.h"
#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/export.h"
#include "render/images/Images.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CV_SystemMenu;

// Title backgrounds: normal, and a text title under the mouse.
inline constexpr int kMenuTitleNormal = 0xE3E2DD;
inline constexpr int kMenuTitleOver = 0xC9B4B1;

// Command numbers of the main menu.
enum MenuCommand : int {
    kMenuSettings = 100,
    kMenuPassword = 101,
    kMenuLogin = 102,
    kMenuExit = 103,
    kMenuTopUp = 200,
    kMenuBalance = 201,
    kMenuAccountPage = 202,
    kMenuBuy = 203,
    kMenuCourse = 300,
    kMenuStudy = 301,
    kMenuQuestions = 400,
    kMenuService = 401,
    kMenuAbout = 402,
    kMenuStatusOnline = 2100,
    kMenuStatusBusy = 2101,
    kMenuStatusAway = 2102,
    kMenuStatusAway2 = 2103,
    kMenuPhonebookGroup = 2200,
    kMenuPhonebookEntry = 2201,
};

class CHATDESK_API CV_SystemMenuManager : public Item, public MenuBarHost {
public:
    QEL_ELEMENT(Item)
    CV_SystemMenuManager() = default;
    CV_SystemMenuManager(const CV_SystemMenuManager&) = delete;
    CV_SystemMenuManager& operator=(const CV_SystemMenuManager&) = delete;
    // While a menu is open it has the focus, and the runtime follows the pointer only over the window
    // that has it: the bar follows the pointer over its own titles itself.
    void update() override;

    // Opens the menu of the title at position, closing the others; false when there is no such title or
    // it has no menu. With no titles at all: true, nothing changes.
    bool OpenMenu(int position, bool hover);
    bool IsOpen() const { return open_; }
    void ClearOpen() { open_ = false; }
    // The menus' callback: carries out a command; context is the bar.
    static void OnCommand(int command, void* bar);

    bool isMenuBarOpen() override { return open_; }
    void setMenuBarOpen(bool open) override { open_ = open; }

    // --- State, for tests ---
    int gap() const { return gap_; }
    int popupOffset() const { return popupOffset_; }
    int textTop() const { return textTop_; }
    int titleCount() const { return static_cast<int>(entries_.size()); }
    // The title at a position and its menu (null when gone or missing).
    CV_SystemMenu* titleAt(int position);
    CV_Menu* menuAt(int position);

private:
    struct Entry {
        CV_SystemMenu* title;
        CV_Menu* popup;
    };
    bool addText(const char* menuClass, const char* text, int number);
    bool addPicture(const char* menuClass, int number, const char* normal, const char* over, const char* pressed);
    // Places a new title after the others, numbers it and gives it its menu; then lists it.
    void finishTitle(CV_SystemMenu* title, const char* menuClass, int number);
    // An entry's title while it is still one of the bar's children; an entry's menu while it is still
    // the title's.
    CV_SystemMenu* liveTitle(const Entry& entry);
    CV_Menu* liveMenu(const Entry& entry);
    void resetTitles();
    void runCommand(int command);

    std::vector<Entry> entries_;
    int gap_ = 8;
    int textTop_ = 0;
    int popupOffset_ = 0;
    bool open_ = false;
    CV_Menu* lastShown_ = nullptr;
};

class CHATDESK_API CV_SystemMenu : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    void OnCreat() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    void OnMouseOver() override;
    void OnMouseOut() override;

    int number() const { return number_; }
    int position() const { return position_; }
    void setNumber(int number) {
        if (number > 0) number_ = number;
    }
    void setPosition(int position) {
        if (position >= 0) position_ = position;
    }
    Item* popup() const { return popup_; }
    void setPopup(Item* popup) { popup_ = popup; }
    Item* picturePart() const { return picture_; }
    bool isPictureTitle() const { return !pictures_[0].empty(); }
    void setPictures(const std::string& normal, const std::string& over, const std::string& pressed);
    const std::string& picturePath(int which) const { return pictures_[which]; }

private:
    bool ignoresMouse() const { return position_ < 0 || number_ < 1; }
    CV_SystemMenuManager* bar();
    void showPicture(int which);

    int number_ = 0;
    int position_ = -1;
    Item* popup_ = nullptr;
    Item* picture_ = nullptr;
    std::array<std::string, 3> pictures_;
};

class CHATDESK_API CV_MyStateMenu : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    // The status menu's callback: 2100 to 2103; context is the element.
    static void OnStatus(int command, void* element);
    Item* menu() const { return menu_; }

private:
    Item* menu_ = nullptr;
};

class CHATDESK_API CV_BtnChannel : public Images {
public:
    QEL_ELEMENT(Images)
    void OnFocus() override;
    void OnMouseOver() override;
    void OnMouseOut() override;

    int channel() const { return channel_; }
    // The channel every button compares with, module-wide.
    static int selectedChannel();
    static void setSelectedChannel(int channel);

    static constexpr int kSelectedX = -58, kHoveredX = -29;

private:
    int channel_ = 0;
};

}  // namespace chatdesk
