#include "tray_bus.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/gbk.h"

namespace platform::traybus {
namespace {

constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotificationsPath = "/org/freedesktop/Notifications";
// Two activations of the icon this close together are a double click (the system's default time).
constexpr std::int64_t kDoubleClickMs = 500;

// One icon on the bus: its connection, what it shows, and the thread that answers the host. The
// connection is used only under the lock; the thread waits for input without it.
struct BusIcon {
    std::mutex mutex;
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    sd_bus_slot* balloonSignals = nullptr;
    NotifyIconData shown;
    // The desktop notification that shows the balloon now, 0 for none.
    std::uint32_t balloon = 0;
    // The last activation (the button-down notification it began with) and when, for double clicks.
    UINT lastPress = 0;
    std::int64_t lastPressMs = 0;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

using Key = std::pair<HWND, std::uintptr_t>;
std::mutex iconsMutex;
std::map<Key, std::unique_ptr<BusIcon>>& icons() {
    static auto* table = new std::map<Key, std::unique_ptr<BusIcon>>();
    return *table;
}

bool busNamed() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return address && address[0];
}

bool nameHasOwner(sd_bus* bus, const char* name) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int has = 0;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", &error, &reply, "s", name) >= 0) {
        sd_bus_message_read(reply, "b", &has);
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return has != 0;
}

// ARGB pixels in network byte order, as hosts read them.
int appendPixmaps(sd_bus_message* m, const WindowIcon& icon) {
    int r = sd_bus_message_open_container(m, 'a', "(iiay)");
    if (r >= 0 && icon.width > 0 && icon.height > 0) {
        std::string bytes;
        bytes.reserve(icon.argb.size() * 4);
        for (std::uint32_t p : icon.argb) {
            for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((p >> shift) & 0xFF);
        }
        r = sd_bus_message_open_container(m, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(m, "ii", icon.width, icon.height);
        if (r >= 0) r = sd_bus_message_append_array(m, 'y', bytes.data(), bytes.size());
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    return r < 0 ? r : sd_bus_message_close_container(m);
}

std::string titleOf(const NotifyIconData& d) { return d.tip.empty() ? std::string("qel2") : gbkToUtf8(d.tip); }

int getProperty(sd_bus*, const char*, const char*, const char* name, sd_bus_message* reply, void* data,
                sd_bus_error*) {
    const NotifyIconData& d = static_cast<BusIcon*>(data)->shown;
    if (std::strcmp(name, "Category") == 0) return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (std::strcmp(name, "Id") == 0) {
        const std::string id = "qel2-" + std::to_string(getpid()) + "-" + std::to_string(d.id);
        return sd_bus_message_append(reply, "s", id.c_str());
    }
    if (std::strcmp(name, "Title") == 0) return sd_bus_message_append(reply, "s", titleOf(d).c_str());
    if (std::strcmp(name, "Status") == 0) return sd_bus_message_append(reply, "s", "Active");
    if (std::strcmp(name, "ItemIsMenu") == 0) return sd_bus_message_append(reply, "b", 0);
    if (std::strcmp(name, "IconPixmap") == 0) return appendPixmaps(reply, d.icon);
    // ToolTip: icon name, icon pixmaps, title, text.
    int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
    if (r >= 0) r = sd_bus_message_append(reply, "s", "");
    if (r >= 0) r = appendPixmaps(reply, WindowIcon{});
    if (r >= 0) r = sd_bus_message_append(reply, "ss", gbkToUtf8(d.tip).c_str(), "");
    return r < 0 ? r : sd_bus_message_close_container(reply);
}

// What the desktop did to the icon, as the icon's callback message. The caller holds the icon's lock.
void tell(const BusIcon& icon, UINT notification) {
    const NotifyIconData& d = icon.shown;
    if (d.callbackMessage != 0) {
        postMessage(d.window, d.callbackMessage, static_cast<WPARAM>(d.id), static_cast<LPARAM>(notification));
    }
}

// The host reports a whole click (the button released over the icon); the icon's window hears it as the
// system sends a click, the press and then the release. A second activation soon after the first is the
// second click of a double click, whose press the system reports as the double click itself.
int activated(sd_bus_message* m, BusIcon* icon, UINT down, UINT up, UINT doubleClick) {
    const std::int64_t now = monotonicMs();
    const bool second = icon->lastPress == down && now - icon->lastPressMs <= kDoubleClickMs;
    tell(*icon, second ? doubleClick : down);
    tell(*icon, up);
    icon->lastPress = second ? 0 : down;  // a third click begins a new pair
    icon->lastPressMs = now;
    return sd_bus_reply_method_return(m, "");
}
int onActivate(sd_bus_message* m, void* data, sd_bus_error*) {
    return activated(m, static_cast<BusIcon*>(data), WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK);
}
int onContextMenu(sd_bus_message* m, void* data, sd_bus_error*) {
    return activated(m, static_cast<BusIcon*>(data), WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK);
}
// The middle button and the wheel have no notification of their own.
int onOther(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// The notification service's signals about the balloon. A click on it (its default action) is the
// balloon's click, after which its closing says nothing more; it expired or the user closed it: the
// balloon's time-out, as the system reports both; closed for any other reason: hidden.
int onBalloonSignal(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* icon = static_cast<BusIcon*>(data);
    std::uint32_t id = 0;
    if (sd_bus_message_read(m, "u", &id) < 0 || id == 0 || id != icon->balloon) return 0;
    if (sd_bus_message_is_signal(m, kNotifications, "ActionInvoked") > 0) {
        const char* action = nullptr;
        if (sd_bus_message_read(m, "s", &action) < 0 || !action || std::strcmp(action, "default") != 0) return 0;
        icon->balloon = 0;
        tell(*icon, NIN_BALLOONUSERCLICK);
    } else if (sd_bus_message_is_signal(m, kNotifications, "NotificationClosed") > 0) {
        std::uint32_t reason = 0;
        if (sd_bus_message_read(m, "u", &reason) < 0) return 0;
        icon->balloon = 0;
        tell(*icon, reason == 1 || reason == 2 ? NIN_BALLOONTIMEOUT : NIN_BALLOONHIDE);
    }
    return 0;
}

// The service's answer to the balloon: its notification's id, and the balloon is shown.
int onBalloonShown(sd_bus_message* reply, void* data, sd_bus_error*) {
    auto* icon = static_cast<BusIcon*>(data);
    std::uint32_t id = 0;
    if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &id) < 0 || id == 0) return 0;
    icon->balloon = id;
    tell(*icon, NIN_BALLOONSHOW);
    return 0;
}

// The balloon's icon: the desktop's named icons for information, warning and error; none for none.
const char* balloonIconName(DWORD infoFlags) {
    switch (infoFlags & 0xF) {
        case NIIF_NONE: return "";
        case NIIF_WARNING: return "dialog-warning";
        case NIIF_ERROR: return "dialog-error";
        default: return "dialog-information";
    }
}

const sd_bus_vtable kItemTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Category", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Id", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Title", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Status", "s", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("ItemIsMenu", "b", getProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconPixmap", "a(iiay)", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", getProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_METHOD("Activate", "ii", "", onActivate, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ContextMenu", "ii", "", onContextMenu, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", onOther, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("Scroll", "is", "", onOther, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_VTABLE_END};

void serve(BusIcon* icon) {
    while (!icon->stopping.load()) {
        pollfd entry{};
        {
            std::lock_guard lock(icon->mutex);
            int r = 0;
            while ((r = sd_bus_process(icon->bus, nullptr)) > 0) {
            }
            if (r < 0) return;  // the bus went away
            entry.fd = sd_bus_get_fd(icon->bus);
            entry.events = static_cast<short>(sd_bus_get_events(icon->bus));
        }
        ::poll(&entry, 1, 50);
    }
}

std::unique_ptr<BusIcon> open(const NotifyIconData& shown) {
    auto icon = std::make_unique<BusIcon>();
    icon->shown = shown;
    if (sd_bus_open_user(&icon->bus) < 0) return nullptr;
    if (!nameHasOwner(icon->bus, kWatcher) ||
        sd_bus_add_object_vtable(icon->bus, &icon->slot, kItemPath, kItemInterface, kItemTable, icon.get()) < 0) {
        sd_bus_flush_close_unref(icon->bus);
        return nullptr;
    }
    // Heard from whichever service holds the name when a balloon is shown; without one, none is shown.
    sd_bus_match_signal(icon->bus, &icon->balloonSignals, kNotifications, kNotificationsPath, kNotifications,
                        nullptr, onBalloonSignal, icon.get());
    const char* unique = nullptr;
    sd_bus_get_unique_name(icon->bus, &unique);
    // Asynchronous: a watcher may ask for the properties before it answers.
    sd_bus_call_method_async(icon->bus, nullptr, kWatcher, "/StatusNotifierWatcher", kWatcher,
                             "RegisterStatusNotifierItem", nullptr, nullptr, "s", unique ? unique : "");
    icon->worker = std::thread(serve, icon.get());
    return icon;
}

void close(std::unique_ptr<BusIcon> icon) {
    icon->stopping.store(true);
    if (icon->worker.joinable()) icon->worker.join();
    if (icon->balloon != 0) {
        // The icon goes, and its balloon with it.
        sd_bus_call_method_async(icon->bus, nullptr, kNotifications, kNotificationsPath, kNotifications,
                                 "CloseNotification", nullptr, nullptr, "u", icon->balloon);
        icon->balloon = 0;
        tell(*icon, NIN_BALLOONHIDE);
    }
    sd_bus_slot_unref(icon->balloonSignals);
    sd_bus_slot_unref(icon->slot);
    sd_bus_flush_close_unref(icon->bus);
}

void changed(BusIcon& icon, const NotifyIconData& shown, UINT flags) {
    std::lock_guard lock(icon.mutex);
    icon.shown = shown;
    if (flags & NIF_ICON) sd_bus_emit_signal(icon.bus, kItemPath, kItemInterface, "NewIcon", "");
    if (flags & NIF_TIP) {
        sd_bus_emit_signal(icon.bus, kItemPath, kItemInterface, "NewTitle", "");
        sd_bus_emit_signal(icon.bus, kItemPath, kItemInterface, "NewToolTip", "");
    }
    if ((flags & NIF_INFO) && !shown.info.empty() && nameHasOwner(icon.bus, kNotifications)) {
        // The balloon, as the desktop's notification: title and text in UTF-8, the icon its flags name,
        // a click on it as the default action, its time in milliseconds. A new balloon takes the place
        // of the one still shown.
        sd_bus_message* m = nullptr;
        if (sd_bus_message_new_method_call(icon.bus, &m, kNotifications, kNotificationsPath, kNotifications,
                                           "Notify") >= 0 &&
            sd_bus_message_append(m, "susss", "qel2", icon.balloon, balloonIconName(shown.infoFlags),
                                  gbkToUtf8(shown.infoTitle).c_str(), gbkToUtf8(shown.info).c_str()) >= 0 &&
            sd_bus_message_append(m, "as", 2, "default", "") >= 0 && sd_bus_message_append(m, "a{sv}", 0) >= 0 &&
            sd_bus_message_append(m, "i", static_cast<int>(shown.timeout)) >= 0) {
            sd_bus_call_async(icon.bus, nullptr, m, onBalloonShown, &icon, 0);
        }
        sd_bus_message_unref(m);
    }
    sd_bus_flush(icon.bus);
}

}  // namespace

void apply(DWORD message, const NotifyIconData& shown) {
    if (!busNamed()) return;
    const Key key{shown.window, shown.id};
    std::unique_ptr<BusIcon> gone;
    {
        std::lock_guard lock(iconsMutex);
        auto& table = icons();
        const auto found = table.find(key);
        if (message == NIM_ADD && found == table.end()) {
            if (auto icon = open(shown)) table.emplace(key, std::move(icon));
        } else if (message == NIM_MODIFY && found != table.end()) {
            changed(*found->second, shown, shown.flags);
        } else if (message == NIM_DELETE && found != table.end()) {
            gone = std::move(found->second);
            table.erase(found);
        }
    }
    if (gone) close(std::move(gone));
}

}  // namespace platform::traybus
