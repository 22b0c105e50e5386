#pragma once
// The pieces of the window procedure that hold process-wide input state: two-byte (GBK) characters
// that arrive one byte per WM_CHAR, the debug keys, and the always-active window.
#include "core/Qel2Export.h"

class Window;

namespace window_input {

// Feeds one WM_CHAR byte. A lead byte with none pending is kept and -1 comes back (nothing to send);
// the byte after a pending lead byte gives one code, the trail byte high and the lead byte low; any
// other byte comes back unchanged.
QEL2_API int assembleCharacter(unsigned byte);
// Forgets a pending lead byte.
QEL2_API void resetCharacter();

// The debug keys (Ctrl+Shift+F5 turns them on; scripts may turn them off).
QEL2_API void setDebugKeys(bool on);
QEL2_API bool debugKeys();
// The overlay switch that F5 toggles.
QEL2_API bool overlay();
QEL2_API void setOverlay(bool on);

// While a visible always-active window exists, button events of every other window are dropped.
QEL2_API void setAlwaysActiveWindow(Window* window);
QEL2_API Window* alwaysActiveWindow();

}  // namespace window_input
