// Tray icons on a session bus the test starts, with a status-notifier watcher of the test's own: the
// icon registers, its changes arrive as signals in order, its tooltip reads as UTF-8, the host's click
// comes back as the icon's callback message, and its removal ends its bus name. The recorded tray keeps
// the same sequence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/tray.h"
#include "platform/window.h"
#include "testsupport/SessionBus.h"

using namespace platform;

namespace {

// What the watcher saw, in order.
struct Watcher {
    // This connection belongs to the test. The three slots below keep the object and the two
    // matches installed; dropping a slot removes its handler. The handlers receive the Watcher's
    // address, so it must not move while they exist.
    sd_bus* bus = nullptr;
    sd_bus_slot* object = nullptr;
    sd_bus_slot* signals = nullptr;
    sd_bus_slot* owners = nullptr;
    std::vector<std::string> log;
    // Empty until an item registers, so the two signal handlers log nothing before that.
    std::string item;  // the registered item's bus name
};

int onRegister(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* w = static_cast<Watcher*>(data);
    const char* service = nullptr;
    sd_bus_message_read(m, "s", &service);
    // The text points into the message, so it is copied before the message goes away.
    w->item = service ? service : "";
    w->log.push_back("add");
    // The caller waits for a reply, so an empty one is sent even though the method returns no
    // values.
    return sd_bus_reply_method_return(m, "");
}

int onItemSignal(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* w = static_cast<Watcher*>(data);
    // The match accepts this interface from any sender, so others are filtered out here. The bus
    // fills in the sender as a unique connection name, so the comparison succeeds only if the item
    // registered under that name.
    if (w->item == sd_bus_message_get_sender(m)) w->log.push_back(std::string("modify ") + sd_bus_message_get_member(m));
    return 0;
}

int onOwnerChanged(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* w = static_cast<Watcher*>(data);
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    sd_bus_message_read(m, "sss", &name, &before, &after);
    // The three strings are the name, its old owner and its new owner. An empty new owner means
    // the name has left the bus, which is how a removed icon is noticed.
    if (name && w->item == name && after && !after[0]) w->log.push_back("delete");
    return 0;
}

const sd_bus_vtable kWatcherTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegister, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

LRESULT quietProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return defWindowProc(window, message, wParam, lParam);
}

class TrayBus : public ::testing::Test {
protected:
    // The watcher's name, object and matches are all in place before a test adds an icon, so
    // neither the registration nor an early signal can be missed.
    void SetUp() override {
        ASSERT_TRUE(bus_.start()) << "dbus-daemon did not start";
        ASSERT_GE(bus_.connect(&watcher_.bus), 0) << "the session bus took no connection";
        ASSERT_GE(sd_bus_request_name(watcher_.bus, "org.kde.StatusNotifierWatcher", 0), 0);
        ASSERT_GE(sd_bus_add_object_vtable(watcher_.bus, &watcher_.object, "/StatusNotifierWatcher",
                                           "org.kde.StatusNotifierWatcher", kWatcherTable, &watcher_), 0);
        ASSERT_GE(sd_bus_add_match(watcher_.bus, &watcher_.signals,
                                   "type='signal',interface='org.kde.StatusNotifierItem'", onItemSignal, &watcher_), 0);
        ASSERT_GE(sd_bus_add_match(watcher_.bus, &watcher_.owners,
                                   "type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged'",
                                   onOwnerChanged, &watcher_), 0);
        // SetUp runs for each test, but the class is registered once per process.
        static const bool registered = registerWindowClass("traybustest", quietProcedure, nullptr);
        (void)registered;
        window_ = createWindow(0, "traybustest", "t", 0, 0, 0, 10, 10, nullptr);
        ASSERT_NE(window_, nullptr);
        // Drops messages and recorded calls left by earlier tests, since the tests check exact
        // sequences.
        discardPostedMessages();
        clearRecordedTrayCalls();
    }
    // Runs even when SetUp stopped at a failed assertion; the unref calls accept null. Slots go
    // before the connection they belong to, and the address is removed from the environment so
    // that later code does not look for this bus.
    void TearDown() override {
        sd_bus_slot_unref(watcher_.object);
        sd_bus_slot_unref(watcher_.signals);
        sd_bus_slot_unref(watcher_.owners);
        sd_bus_flush_close_unref(watcher_.bus);
        if (window_) destroyWindow(window_);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    // Serves the watcher until its log has count entries or the time passes.
    bool serveUntil(std::size_t count, int ms = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (watcher_.log.size() < count && std::chrono::steady_clock::now() < end) {
            // Each call handles at most one message, so the loop drains what has arrived before
            // waiting. The wait is in microseconds: 50000 is 50 ms, which keeps the deadline
            // checked on a silent bus.
            while (sd_bus_process(watcher_.bus, nullptr) > 0) {
            }
            sd_bus_wait(watcher_.bus, 50000);
        }
        return watcher_.log.size() >= count;
    }

    testsupport::SessionBus bus_;
    Watcher watcher_;
    HWND window_ = nullptr;
};

}  // namespace

TEST_F(TrayBus, AddModifyAndDeleteReachTheWatcherInOrder) {
    NotifyIconData icon;
    icon.window = window_;
    icon.id = 7;
    // The flags name the fields that a call carries. The later NIM_MODIFY calls set one flag each,
    // and the callback message given here still applies to the click.
    icon.flags = NIF_MESSAGE | NIF_ICON;
    icon.callbackMessage = 4458;
    icon.icon = WindowIcon{1, 1, {0xFF102030}};
    ASSERT_TRUE(shellNotifyIcon(NIM_ADD, icon));
    ASSERT_TRUE(serveUntil(1)) << "the item registered";

    icon.flags = NIF_TIP;
    icon.tip = "\xC4\xE3\xBA\xC3 qel2";  // GBK
    ASSERT_TRUE(shellNotifyIcon(NIM_MODIFY, icon));
    // Three entries in total: the add, then two signals, NewTitle and NewToolTip, from the one tip
    // change.
    ASSERT_TRUE(serveUntil(3));

    // The host reads the tooltip: its title is the tip in UTF-8.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // This call blocks the test's thread until the reply comes, so the icon's side has to answer
    // without help from this thread.
    ASSERT_GE(sd_bus_get_property(watcher_.bus, watcher_.item.c_str(), "/StatusNotifierItem",
                                  "org.kde.StatusNotifierItem", "ToolTip", &error, &reply, "(sa(iiay)ss)"), 0)
        << error.message;
    const char* iconName = nullptr;
    const char* title = nullptr;
    const char* text = nullptr;
    // The structure holds an icon name, an array of pictures, a title and a text. Fields are read
    // in order, so the array must be skipped to reach the title. The strings live inside the
    // reply, which is therefore released only after the comparison.
    ASSERT_GE(sd_bus_message_enter_container(reply, 'r', "sa(iiay)ss"), 0);
    sd_bus_message_read(reply, "s", &iconName);
    sd_bus_message_skip(reply, "a(iiay)");
    sd_bus_message_read(reply, "ss", &title, &text);
    EXPECT_STREQ(title, "\xE4\xBD\xA0\xE5\xA5\xBD qel2");
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);

    // The host's click comes back to the window as the icon's callback message: the press, the release.
    ASSERT_GE(sd_bus_call_method(watcher_.bus, watcher_.item.c_str(), "/StatusNotifierItem",
                                 "org.kde.StatusNotifierItem", "ContextMenu", &error, nullptr, "ii", 5, 5), 0);
    for (LPARAM expected : {LPARAM{WM_RBUTTONDOWN}, LPARAM{WM_RBUTTONUP}}) {
        MSG message{};
        // Peeked without waiting, so both messages must be in the queue before the method call
        // returns. wParam carries the icon's id and lParam the mouse message.
        ASSERT_TRUE(peekMessage(&message, window_, PM_REMOVE));
        EXPECT_EQ(message.message, 4458u);
        EXPECT_EQ(message.wParam, 7u);
        EXPECT_EQ(message.lParam, expected);
    }

    icon.flags = NIF_ICON;
    icon.icon = WindowIcon{1, 1, {0xFFFFFFFF}};
    ASSERT_TRUE(shellNotifyIcon(NIM_MODIFY, icon));
    // Follows the icon change with no serving in between, so the order of the two is kept by the
    // sending side and not by the test's pauses.
    ASSERT_TRUE(shellNotifyIcon(NIM_DELETE, icon));
    ASSERT_TRUE(serveUntil(5));
    EXPECT_EQ(watcher_.log,
              (std::vector<std::string>{"add", "modify NewTitle", "modify NewToolTip", "modify NewIcon", "delete"}));

    std::vector<DWORD> recorded;
    for (const TrayCall& call : recordedTrayCalls()) recorded.push_back(call.message);
    // Four calls are recorded against five bus entries, because the tip change is one call but two
    // signals.
    EXPECT_EQ(recorded, (std::vector<DWORD>{NIM_ADD, NIM_MODIFY, NIM_MODIFY, NIM_DELETE}));
}

TEST_F(TrayBus, WithoutAWatcherOnlyTheRecordedTrayKeepsTheIcon) {
    // Giving up the name also raises an owner change, but no item is registered, so the log stays
    // empty. The connection and its matches remain, so a stray item signal could still be
    // received.
    sd_bus_release_name(watcher_.bus, "org.kde.StatusNotifierWatcher");
    sd_bus_flush(watcher_.bus);
    NotifyIconData icon;
    icon.window = window_;
    icon.id = 9;
    icon.flags = NIF_ICON;
    ASSERT_TRUE(shellNotifyIcon(NIM_ADD, icon));
    // Runs for the full 500 ms when all is well, giving an unwanted registration time to arrive.
    EXPECT_FALSE(serveUntil(1, 500));
    EXPECT_TRUE(watcher_.log.empty());
    EXPECT_EQ(trayIcons().size(), 1u);
    EXPECT_TRUE(shellNotifyIcon(NIM_DELETE, icon));
}
