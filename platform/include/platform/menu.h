#pragma once
// Popup menus: entries inserted by position, shown at a screen point for an owner window. The choice
// is posted to the owner as WM_COMMAND with the entry's id, as the system does. What picks an entry is
// a menu driver: without one nothing is chosen (the menu closes at once); tests and headless runs
// install a driver that picks and records. Every menu shown is recorded with its entries.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

struct HMENU__;
using HMENU = HMENU__*;

namespace platform {

// Entry flags, with their Windows values.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_SEPARATOR = 0x0800;

struct MenuEntry {
    UINT flags = 0;
    UINT id = 0;               // command id of a string entry
    HMENU submenu = nullptr;   // the submenu of a popup entry
    std::string text;          // GBK label
};

PLATFORM_API HMENU createPopupMenu();
// Destroys the menu and its submenus; false for an unknown handle.
PLATFORM_API bool destroyMenu(HMENU menu);
// Inserts an entry before the entry at position (MF_BYPOSITION); a position past the end appends.
// idOrSubmenu is the command id, or the submenu's handle with MF_POPUP. text may be null.
PLATFORM_API bool insertMenu(HMENU menu, UINT position, UINT flags, std::uintptr_t idOrSubmenu, const char* text);
// The entries of a menu, in order (empty for an unknown handle).
PLATFORM_API std::vector<MenuEntry> menuEntries(HMENU menu);

// Picks the command id of an entry of the menu shown (0: none).
using MenuDriver = std::function<UINT(HMENU menu, int x, int y)>;
// Installs the driver; an empty one removes it.
PLATFORM_API void setMenuDriver(MenuDriver driver);
// Shows the menu at a screen point: the driver's choice (a non-zero id of an enabled string entry of
// the menu or its submenus) is posted to the owner as WM_COMMAND. True when the menu was shown.
PLATFORM_API bool trackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);

// Menus shown so far, as a readable outline ("id:label", "-", "[label]" for a submenu with its entries
// indented, "(grayed)" after a grayed label), one text per menu; taking them clears the record.
PLATFORM_API std::vector<std::string> takeShownMenus();

}  // namespace platform
