// Kept apart from the display backend: the X headers define names (Window, Display, None) that clash
// with the window table's.
#include "Transient.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform::window_detail {

void applyTransientFor(SDL_Window* window, SDL_Window* owner) {
    if (window == nullptr) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
        ::Display* display = info.info.x11.display;
        const ::Window x11Window = info.info.x11.window;
        SDL_SysWMinfo ownerInfo;
        SDL_VERSION(&ownerInfo.version);
        if (owner != nullptr && SDL_GetWindowWMInfo(owner, &ownerInfo) == SDL_TRUE &&
            ownerInfo.subsystem == SDL_SYSWM_X11) {
            XSetTransientForHint(display, x11Window, ownerInfo.info.x11.window);
        } else {
            XDeleteProperty(display, x11Window, XA_WM_TRANSIENT_FOR);
        }
        XFlush(display);
        return;
    }
    if (owner != nullptr) SDL_SetWindowModalFor(window, owner);
}

}  // namespace platform::window_detail
