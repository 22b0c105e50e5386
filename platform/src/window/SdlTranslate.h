#pragma once
// The translation of SDL's input and window events into the Windows messages and virtual-key codes the
// runtime's window procedures understand. A pure function: everything it needs of the world comes in
// the context, so a table test pins it down.
#include <SDL2/SDL.h>

#include <vector>

#include "platform/export.h"
#include "platform/wintypes.h"

namespace platform::window_detail {

struct TranslateContext {
    HWND window = nullptr;        // the window the event belongs to
    SDL_Keymod modifiers = KMOD_NONE;  // the keyboard modifiers held when the event came
    Uint32 buttons = 0;           // SDL's mouse button mask when the event came
    POINT cursorScreen{};         // the pointer in screen coordinates (wheel messages carry it)
    bool doubleClicks = true;     // the window's class asks for double clicks (CS_DBLCLKS)
    // The previous press of the same button went to this window. The display counts clicks per button
    // across windows: the first press in a window that has just opened under the pointer would count
    // as the second click of the one that opened it, and the window would get no press at all.
    bool pressInSameWindow = true;
};

// The virtual-key code of an SDL key; 0 when the system has none for it.
PLATFORM_API UINT virtualKeyFromSdl(SDL_Keycode key);

// The messages one SDL event becomes, in order (empty when it means nothing to a window). Text input
// becomes one WM_CHAR per GBK byte, the lead byte of a two-byte character first.
PLATFORM_API std::vector<MSG> translateSdlEvent(const SDL_Event& event, const TranslateContext& context);

}  // namespace platform::window_detail
