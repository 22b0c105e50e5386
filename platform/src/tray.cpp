/*
 * Keeps the notification-area icons in a process-wide table, one entry per window and id, and logs
 * the calls that change it. An add, modify or delete updates the table under one mutex, is
 * recorded with its result, and when it succeeds goes on to the session bus. Clicks can also be
 * injected here, posted to the icon's window as its callback message.
 */
#include "platform/tray.h"

#include "tray_bus.h"

#include <algorithm>
#include <mutex>

namespace platform {
namespace {

struct Tray {
    std::mutex mutex;
    std::vector<TrayCall> calls;
    std::vector<NotifyIconData> icons;
};

Tray& tray() {
    static Tray* state = new Tray();  // calls may come while the process ends
    return *state;
}

std::vector<NotifyIconData>::iterator findIcon(Tray& t, HWND window, std::uintptr_t id) {
    return std::find_if(t.icons.begin(), t.icons.end(),
                        [&](const NotifyIconData& icon) { return icon.window == window && icon.id == id; });
}

// Members whose flag is not set keep their old value. Texts are cut by bytes: a 200-byte tip keeps
// its first 127.
void applyChanges(NotifyIconData& shown, const NotifyIconData& change) {
    if (change.flags & NIF_MESSAGE) shown.callbackMessage = change.callbackMessage;
    if (change.flags & NIF_ICON) shown.icon = change.icon;
    if (change.flags & NIF_TIP) shown.tip = change.tip.substr(0, 127);
    if (change.flags & NIF_INFO) {
        shown.info = change.info.substr(0, 255);
        shown.infoTitle = change.infoTitle.substr(0, 63);
        shown.timeout = change.timeout;
        shown.infoFlags = change.infoFlags;
    }
}

}  // namespace

BOOL shellNotifyIcon(DWORD message, const NotifyIconData& data) {
    Tray& t = tray();
    std::unique_lock lock(t.mutex);
    BOOL result = FALSE;
    const auto found = findIcon(t, data.window, data.id);
    if (message == NIM_ADD && found == t.icons.end()) {
        NotifyIconData shown;
        shown.window = data.window;
        shown.id = data.id;
        applyChanges(shown, data);
        t.icons.push_back(shown);
        result = TRUE;
    } else if (message == NIM_MODIFY && found != t.icons.end()) {
        applyChanges(*found, data);
        result = TRUE;
    } else if (message == NIM_DELETE && found != t.icons.end()) {
        t.icons.erase(found);
        result = TRUE;
    }
    // For a delete the caller's data goes on as it is, since the bus side needs just the window
    // and id.
    NotifyIconData shown = data;
    if (result && message != NIM_DELETE) {
        // Looked up again because push_back may have invalidated the iterator.
        shown = *findIcon(t, data.window, data.id);
        shown.flags = data.flags;  // which members the change named
    }
    // Failed calls are recorded too, with the caller's texts uncut.
    t.calls.push_back({message, data, result});
    // The bus work can block, even joining a thread on delete, so it runs without the lock.
    lock.unlock();
    if (result) traybus::apply(message, shown);
    return result;
}

std::vector<TrayCall> recordedTrayCalls() {
    std::lock_guard lock(tray().mutex);
    return tray().calls;
}

void clearRecordedTrayCalls() {
    std::lock_guard lock(tray().mutex);
    // The icons themselves stay.
    tray().calls.clear();
}

std::vector<NotifyIconData> trayIcons() {
    std::lock_guard lock(tray().mutex);
    return tray().icons;
}

bool notifyTrayIcon(HWND window, std::uintptr_t id, UINT notification) {
    // Copied out under the lock, so that posting happens without it.
    UINT message = 0;
    {
        std::lock_guard lock(tray().mutex);
        const auto found = findIcon(tray(), window, id);
        if (found == tray().icons.end() || found->callbackMessage == 0) return false;
        message = found->callbackMessage;
    }
    return postMessage(window, message, static_cast<WPARAM>(id), static_cast<LPARAM>(notification));
}

}  // namespace platform
