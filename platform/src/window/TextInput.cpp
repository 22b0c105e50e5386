#include "platform/textinput.h"

#include <SDL2/SDL.h>

#include <map>
#include <mutex>

#include "Display.h"

namespace platform {

namespace {

struct States {
    std::mutex lock;
    std::map<HWND, TextInputState> byWindow;
};

States& states() {
    static auto* instance = new States;
    return *instance;
}

}  // namespace

void enableTextInput(HWND window, bool on) {
    States& s = states();
    std::lock_guard<std::mutex> guard(s.lock);
    // The display keeps text input running: with the method off, plain keys must still type.
    s.byWindow[window].enabled = on;
}

void setTextInputPosition(HWND window, int x, int y) {
    int height = 16;
    {
        States& s = states();
        std::lock_guard<std::mutex> guard(s.lock);
        TextInputState& state = s.byWindow[window];
        state.x = x;
        state.y = y;
        if (state.fontHeight > 0) height = state.fontHeight;
    }
    if (window_detail::displayRunning() && window_detail::displayThread()) {
        SDL_Rect rect{x, y, 1, height};
        SDL_SetTextInputRect(&rect);
    }
}

void setTextInputFont(HWND window, int width, int height, int weight, std::string_view gbkFace) {
    States& s = states();
    std::lock_guard<std::mutex> guard(s.lock);
    TextInputState& state = s.byWindow[window];
    state.fontWidth = width;
    state.fontHeight = height;
    state.fontWeight = weight;
    state.fontFace.assign(gbkFace);
}

TextInputState textInputState(HWND window) {
    States& s = states();
    std::lock_guard<std::mutex> guard(s.lock);
    auto it = s.byWindow.find(window);
    return it == s.byWindow.end() ? TextInputState{} : it->second;
}

}  // namespace platform
