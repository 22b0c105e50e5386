#pragma once
// An owned window on the display: transient for its owner's window, so the window manager keeps it
// above the owner, iconifies it with it and gives it no task-bar entry of its own.
struct SDL_Window;

namespace platform::window_detail {

// owner null takes the hint away. On the X display the hint is WM_TRANSIENT_FOR itself; on another
// display driver the library's own form is used (it cannot take the hint away there).
void applyTransientFor(SDL_Window* window, SDL_Window* owner);

}  // namespace platform::window_detail
