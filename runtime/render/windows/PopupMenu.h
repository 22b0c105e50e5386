#pragma once
// Popup menus drawn by the runtime: a borderless list at the menu's point that the user picks from with
// the mouse (Escape, or a click elsewhere, closes it without a choice). Installed as the platform's menu
// driver when there is a display; headless, tests set their own driver.
#include "core/Qel2Export.h"
#include "platform/menu.h"

namespace popupmenu {

// The menu window's class.
inline constexpr const char* kWindowClass = "qelpopupmenu";

// Shows the menu (its submenus' entries follow their label, indented) and waits for the user's choice:
// the id of an enabled entry, or 0.
QEL2_API UINT run(HMENU menu, int x, int y);
// Installs run as the menu driver when there is a display.
QEL2_API void installDrawing();

}  // namespace popupmenu
