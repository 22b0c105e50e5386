/*
 * Popup menus kept as plain data in one process-wide table, with a replaceable driver in place of
 * a user's choice. A menu handle is a number that looks up a list of entries, and entries may name
 * further menus as submenus. Tracking a menu records its outline as text, asks the driver for an
 * id, checks that id against the menu and posts it to the owner window as WM_COMMAND. One mutex
 * guards the table and is released while the driver runs.
 */
#include "platform/menu.h"

#include <map>
#include <mutex>

#include "platform/window.h"

namespace platform {
namespace {

struct MenuTable {
    std::mutex mutex;
    std::map<std::uintptr_t, std::vector<MenuEntry>> menus;
    // Starts at 1 and only grows, so a null handle names no menu and a destroyed menu's handle
    // does not come back.
    std::uintptr_t next = 1;
    MenuDriver driver;
    std::vector<std::string> shown;
};

// Made on first use and never destroyed, so it can still be used while static objects are torn
// down at exit.
MenuTable& table() {
    static auto* instance = new MenuTable;
    return *instance;
}

std::uintptr_t key(HMENU menu) { return reinterpret_cast<std::uintptr_t>(menu); }

// The caller holds the mutex. The menu leaves the table before its submenus are visited, so menus
// that contain each other, or a submenu entered twice, end at the failed lookup.
void destroyLocked(MenuTable& t, std::uintptr_t menu) {
    auto it = t.menus.find(menu);
    if (it == t.menus.end()) return;
    const std::vector<MenuEntry> entries = std::move(it->second);
    t.menus.erase(it);
    for (const MenuEntry& entry : entries) {
        if (entry.submenu != nullptr) destroyLocked(t, key(entry.submenu));
    }
}

// Adds one line per entry, such as "7:Open", "8:Save(grayed)", "-" or "[More]", with a submenu's
// lines two blanks further in. The depth limit ends the walk when menus contain each other.
void outline(MenuTable& t, std::uintptr_t menu, const std::string& indent, std::string& out, int depth) {
    auto it = t.menus.find(menu);
    if (it == t.menus.end() || depth > 16) return;
    for (const MenuEntry& entry : it->second) {
        out += indent;
        if (entry.flags & MF_SEPARATOR) {
            out += "-\n";
        } else if (entry.flags & MF_POPUP) {
            out += "[" + entry.text + "]\n";
            outline(t, key(entry.submenu), indent + "  ", out, depth + 1);
        } else {
            out += std::to_string(entry.id) + ":" + entry.text;
            if (entry.flags & MF_GRAYED) out += "(grayed)";
            out += "\n";
        }
    }
}

// Whether id names an enabled string entry of the menu or of one of its submenus.
bool choosable(MenuTable& t, std::uintptr_t menu, UINT id, int depth) {
    auto it = t.menus.find(menu);
    if (it == t.menus.end() || depth > 16) return false;
    for (const MenuEntry& entry : it->second) {
        if (entry.flags & MF_POPUP) {
            if (choosable(t, key(entry.submenu), id, depth + 1)) return true;
        } else if (!(entry.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) && entry.id == id) {
            return true;
        }
    }
    return false;
}

}  // namespace

HMENU createPopupMenu() {
    MenuTable& t = table();
    std::lock_guard lock(t.mutex);
    const std::uintptr_t id = t.next++;
    t.menus.emplace(id, std::vector<MenuEntry>{});
    return reinterpret_cast<HMENU>(id);
}

bool destroyMenu(HMENU menu) {
    MenuTable& t = table();
    std::lock_guard lock(t.mutex);
    if (t.menus.count(key(menu)) == 0) return false;
    destroyLocked(t, key(menu));
    return true;
}

// False, with nothing changed, when the menu is unknown or the submenu is unknown or the menu
// itself.
bool insertMenu(HMENU menu, UINT position, UINT flags, std::uintptr_t idOrSubmenu, const char* text) {
    MenuTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.menus.find(key(menu));
    if (it == t.menus.end()) return false;
    MenuEntry entry;
    entry.flags = flags;
    if (flags & MF_POPUP) {
        if (t.menus.count(idOrSubmenu) == 0 || idOrSubmenu == key(menu)) return false;
        entry.submenu = reinterpret_cast<HMENU>(idOrSubmenu);
    } else if (!(flags & MF_SEPARATOR)) {
        entry.id = static_cast<UINT>(idOrSubmenu);
    }
    if (text != nullptr) entry.text = text;
    auto& entries = it->second;
    // A position past the end appends: with 3 entries, both 3 and 0xFFFFFFFF insert at index 3.
    const std::size_t at = std::min<std::size_t>(position, entries.size());
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
    return true;
}

// The result is a copy, so later changes to the menu do not reach it. An unknown menu looks like
// one without entries.
std::vector<MenuEntry> menuEntries(HMENU menu) {
    MenuTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.menus.find(key(menu));
    return it == t.menus.end() ? std::vector<MenuEntry>{} : it->second;
}

void setMenuDriver(MenuDriver driver) {
    MenuTable& t = table();
    std::lock_guard lock(t.mutex);
    t.driver = std::move(driver);
}

// False means that the menu is unknown; true does not tell whether anything was chosen.
bool trackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    MenuTable& t = table();
    MenuDriver driver;
    {
        std::lock_guard lock(t.mutex);
        if (t.menus.count(key(menu)) == 0) return false;
        std::string text;
        outline(t, key(menu), "", text, 0);
        t.shown.push_back(std::move(text));
        // Copied so that setMenuDriver can replace the driver while this copy runs.
        driver = t.driver;
    }
    // The driver runs without the lock: it may read the menu's entries.
    const UINT chosen = driver ? driver(menu, x, y) : 0;
    if (chosen == 0) return true;
    {
        std::lock_guard lock(t.mutex);
        // Looked up afresh, since the driver may have changed or destroyed the menu meanwhile; an
        // id that is not there or not enabled is dropped.
        if (!choosable(t, key(menu), chosen, 0)) return true;
    }
    if (owner != nullptr) postMessage(owner, WM_COMMAND, chosen, 0);
    return true;
}

// Each outline is handed out once: the swap leaves the table's list empty for the next menus.
std::vector<std::string> takeShownMenus() {
    MenuTable& t = table();
    std::lock_guard lock(t.mutex);
    std::vector<std::string> shown;
    shown.swap(t.shown);
    return shown;
}

}  // namespace platform
