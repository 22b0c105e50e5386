/*
 * Moves text between GBK callers and a UTF-8 clipboard, optionally with one named format beside
 * it. On the display thread text goes through SDL; elsewhere a string in the process stands in for
 * it. Text with a format goes to the X11 selection owner when that is available, otherwise the
 * format is kept here and counts only while the clipboard still holds the text it came with.
 */
#include "platform/clipboard.h"

#include <SDL2/SDL.h>

#include <map>
#include <mutex>

#include "clipboard_x11.h"
#include "platform/gbk.h"
#include "window/Display.h"

namespace platform {

namespace {

struct Store {
    std::mutex lock;
    std::string utf8;
    // Registered formats beside the text, valid while the clipboard's text is formatsText.
    std::map<std::string, std::string, std::less<>> formats;
    std::string formatsText;
};

Store& store() {
    // Never deleted, so calls made while statics are being destroyed still find a live mutex.
    static auto* instance = new Store;
    return *instance;
}

// The window system's clipboard is reachable only from the thread that runs the display.
bool useDisplay() { return window_detail::displayRunning() && window_detail::displayThread(); }

}  // namespace

namespace {

bool putText(std::string utf8, std::string_view format, std::string_view data) {
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    // When SDL refuses, the return comes before the store changes, so the earlier formats stay
    // paired with formatsText.
    if (useDisplay() && SDL_SetClipboardText(utf8.c_str()) != 0) return false;
    s.formats.clear();
    if (!format.empty()) s.formats.emplace(std::string(format), std::string(data));
    s.formatsText = utf8;
    if (!useDisplay()) s.utf8 = std::move(utf8);
    return true;
}

}  // namespace

bool setClipboardText(std::string_view gbk) {
    std::string utf8;
    if (!gbkToUtf8Strict(gbk, utf8)) return false;
    return putText(std::move(utf8), {}, {});
}

bool setClipboardTextWithFormat(std::string_view gbk, std::string_view format, std::string_view data) {
    std::string utf8;
    if (!gbkToUtf8Strict(gbk, utf8)) return false;
    // With a display our own window owns the selection, so other programs see both forms.
    if (clipboard_x11::available()) {
        std::map<std::string, std::string, std::less<>> formats;
        formats.emplace(std::string(format), std::string(data));
        return clipboard_x11::own(utf8, formats);
    }
    return putText(std::move(utf8), format, data);
}

bool getClipboardFormat(std::string_view format, std::string& data) {
    data.clear();
    if (clipboard_x11::available()) return clipboard_x11::read(std::string(format), data, 500);
    std::string current;
    if (useDisplay()) {
        if (SDL_HasClipboardText() == SDL_TRUE) {
            if (char* text = SDL_GetClipboardText()) {
                current = text;
                SDL_free(text);
            }
        }
    }
    Store& s = store();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!useDisplay()) current = s.utf8;
    // A copy made elsewhere in the meantime shows as different text: formats stored with "abc" are
    // not returned once the clipboard holds "xyz".
    if (current != s.formatsText) return false;
    auto it = s.formats.find(format);
    if (it == s.formats.end()) return false;
    data = it->second;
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
    // No text and empty text both end as Empty; text the strict conversion refuses is
    // NotConvertible instead.
    if (utf8.empty()) return ClipboardRead::Empty;
    if (!utf8ToGbkStrict(utf8, gbk)) return ClipboardRead::NotConvertible;
    return ClipboardRead::Text;
}

}  // namespace platform
