#pragma once
// The runtime's C entry points, looked up by name by its launchers.
#include <cstdint>

#include "core/Qel2Export.h"
#include "platform/wintypes.h"

class Item;

extern "C" {

// Runs the runtime with the command text (a start file and options separated by ';'): on the calling
// thread for a mode other than 0 (returns the state word at the end), on a thread of its own for mode 0
// (returns 0 once the screen has had three update passes or start-up ended). The text is only read.
QEL2_API int QEL_MAIN(HWND parent, int mode, int unused, HINSTANCE previous, const char* command, int show);
// Mode 0 of QEL_MAIN with no window and no show value; returns 0.
QEL2_API int QEL_DLLMAIN(const char* command);
// A method of an element by name; -2 for a null element. On the runtime's thread only.
QEL2_API std::intptr_t QEL_ITEM_FUN(Item* item, const char* name, const char* args);
// The element of that name anywhere below the screen; null before the screen exists.
QEL2_API Item* QEL_GETOBJECT(const char* name);
// The state word: 0 before start-up finished, 1 running, 2 ended, -1 restart requested.
QEL2_API int QEL_GETDLLACTIVE();

}  // extern "C"
