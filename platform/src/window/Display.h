#pragma once
// The display backend: mirrors the window table on SDL windows when the process has a display, and
// does nothing headless. Calls marked "locked" run with the table's lock held.
#include <string>
#include <vector>

#include "WindowTable.h"

namespace platform::window_detail {

// True once SDL video runs in this process (never headless). Starts it on the first call that needs it.
bool displayStart();
bool displayRunning();
// True on the thread that started SDL video: only it may pump input.
bool displayThread();

void displayCreateLocked(WindowRecord& record);
void displayDestroyLocked(WindowRecord& record);
// Applies the record's geometry, style, visibility, title and z-band to its shown window.
void displaySyncLocked(WindowRecord& record, bool activate);
void displayPresentLocked(WindowRecord& record);
// Flashes a shown window once; nothing headless.
void displayFlashLocked(WindowRecord& record);
void displayCursorLocked(SystemCursor cursor);
// The display's own window (an SDL_Window*) of a shown window, for boxes that stand over it; null
// headless, off the display thread or for a window not shown.
void* displayNativeWindowLocked(const WindowRecord& record);
void displayWarpCursorLocked(int x, int y);

// A drop handle (the wParam of WM_DROPFILES) holding the GBK forms of the names; a name without one is
// left out with a note on standard error. Null when no name is left.
HANDLE openDrop(const std::vector<std::string>& utf8Paths);

// Turns the waiting display input into messages (without the table lock; takes it itself).
void displayPump(std::vector<MSG>& out);
bool displayHasInput();
// The screen size; false headless.
bool displayScreenSize(int* width, int* height);
// The first display's usable bounds (without panels and docks); false headless.
bool displayWorkArea(RECT* area);

}  // namespace platform::window_detail
