#include "platform/clipboard.h"

#include <SDL2/SDL.h>

#include <mutex>

#include "platform/gbk.h"
#include "window/Display.h"

namespace platform {

namespace {

struct Store {
    std::mutex lock;
    std::string utf8;
};

Store& store() {
    static auto* instance = new Store;
    return *instance;
}

// The window system's clipboard is reachable only from the thread that runs the display.
bool useDisplay() { return window_detail::displayRunning() && window_detail::displayThread(); }

}  // namespace

bool setClipboardText(std::string_view gbk) {
    std::string utf8;
    if (!gbkToUtf8Strict(gbk, utf8)) return false;
    if (useDisplay()) return SDL_SetClipboardText(utf8.c_str()) == 0;
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    s.utf8 = std::move(utf8);
    return true;
}

ClipboardRead getClipboardText(std::string& gbk) {
    gbk.clear();
    std::string utf8;
    if (useDisplay()) {
        if (SDL_HasClipboardText() == SDL_TRUE) {
            char* text = SDL_GetClipboardText();
            if (text != nullptr) {
                utf8 = text;
                SDL_free(text);
            }
        }
    } else {
        Store& s = store();
        std::lock_guard<std::mutex> guard(s.lock);
        utf8 = s.utf8;
    }
    if (utf8.empty()) return ClipboardRead::Empty;
    if (!utf8ToGbkStrict(utf8, gbk)) return ClipboardRead::NotConvertible;
    return ClipboardRead::Text;
}

}  // namespace platform
