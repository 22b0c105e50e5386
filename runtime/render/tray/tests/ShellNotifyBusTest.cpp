// The tray element on a desktop: a session bus of the test's own, with a status-notifier watcher and a
// notification service that the test plays. The host's calls on the icon and the service's signals about
// the balloon reach the element's script handlers through its window; "infoicon" picks the balloon's icon.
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

#include "core/script/Zml.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "render/tray/ShellNotify.h"
#include "render/windows/Window.h"
#include "testsupport/SessionBus.h"

using namespace platform;

namespace {

// The log outlives a single test, because it is a function's static; SetUp clears it, and a test
// clears it again before each step whose handlers it wants to compare.
std::vector<std::string>& heard() {
    static std::vector<std::string> log;
    return log;
}

// Adds one script call, note(...), to the tray element, so that what a handler does becomes a line
// in heard(). SetUp looks the element up by this type, so clone() has to return it and not a plain
// ShellNotify.
class NotingBusTray : public ShellNotify {
public:
    Item* clone() override { return new NotingBusTray(); }
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        // Only "note" is taken here; other codes go on to ShellNotify, which is how showBalloon's
        // "info", "infoicon" and "show_info" reach the real element.
        if (code == System::hascord("note")) {
            heard().push_back(args ? args : "");
            return 1;
        }
        return ShellNotify::fun(code, args, caller);
    }
    using ShellNotify::fun;
};

// The desktop's side: the watcher that learns the item's name and the notification service.
struct Desktop {
    sd_bus* bus = nullptr;
    // Kept so that TearDown can release the two object tables before it closes the connection.
    std::vector<sd_bus_slot*> slots;
    // Empty until the icon registers. SetUp waits for it, and callIcon uses it as the address of
    // its calls.
    std::string item;
    struct Balloon {
        std::uint32_t replaces;
        std::string icon, title, text;
        std::vector<std::string> actions;
        int timeout;
    };
    // In order of arrival, replacements included, so back() is the newest request.
    std::vector<Balloon> balloons;
    std::vector<std::uint32_t> closed;  // CloseNotification calls
    // Goes up only for a request that replaces nothing. The first balloon gets 40 and leaves 41
    // here; one that replaces 40 is answered with 40 and leaves 41 in place.
    std::uint32_t nextId = 40;
};

// The string belongs to the message, so it is copied. If nothing could be read the name stays
// empty and SetUp goes on waiting.
int onRegister(sd_bus_message* m, void* data, sd_bus_error*) {
    const char* service = nullptr;
    sd_bus_message_read(m, "s", &service);
    static_cast<Desktop*>(data)->item = service ? service : "";
    return sd_bus_reply_method_return(m, "");
}

int onNotify(sd_bus_message* m, void* data, sd_bus_error*) {
    auto* d = static_cast<Desktop*>(data);
    const char *app = nullptr, *icon = nullptr, *title = nullptr, *text = nullptr;
    Desktop::Balloon b{};
    // The reads have to follow the order of Notify's signature, since each one moves on through
    // the message: app, replaced id, icon, title, text, then actions, hints and timeout.
    sd_bus_message_read(m, "susss", &app, &b.replaces, &icon, &title, &text);
    b.icon = icon;
    b.title = title;
    b.text = text;
    char** actions = nullptr;
    // Unlike the strings above, this list is allocated for the caller: each entry and the array
    // itself must be freed. An absent list leaves the pointer null and the loop does not run.
    sd_bus_message_read_strv(m, &actions);
    for (char** a = actions; a && *a; ++a) {
        b.actions.push_back(*a);
        free(*a);
    }
    free(actions);
    // The hints are not looked at, but they have to be stepped over for the next read to find the
    // timeout.
    sd_bus_message_skip(m, "a{sv}");
    sd_bus_message_read(m, "i", &b.timeout);
    d->balloons.push_back(b);
    // A replacement keeps the id it names, so the element can go on using the id it already has.
    return sd_bus_reply_method_return(m, "u", b.replaces != 0 ? b.replaces : d->nextId++);
}

// Only notes the id and sends no NotificationClosed back, so a hide note that follows a removal
// cannot be owed to a signal from this service.
int onClose(sd_bus_message* m, void* data, sd_bus_error*) {
    std::uint32_t id = 0;
    sd_bus_message_read(m, "u", &id);
    static_cast<Desktop*>(data)->closed.push_back(id);
    return sd_bus_reply_method_return(m, "");
}

// sd-bus goes on using a table for as long as its slot lives, so both tables are constants of the
// file and not locals of SetUp.
const sd_bus_vtable kWatcherTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", onRegister, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

const sd_bus_vtable kNotificationsTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CloseNotification", "u", "", onClose, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
    SD_BUS_SIGNAL("ActionInvoked", "us", 0),
    SD_BUS_VTABLE_END};

// Each test gets a bus, a desktop and a window of its own. The desktop's side has no thread: it
// answers only while serveUntil runs, so a test must wait through that or notesReach for anything
// the element asks of it.
class TrayOnDesktop : public ::testing::Test {
protected:
    // The order matters: the bus runs before anyone connects, the objects are in place before
    // their names are claimed, and the names are claimed before the element's first pass adds an
    // icon that looks for them.
    void SetUp() override {
        ASSERT_TRUE(bus_.start()) << "dbus-daemon did not start";
        ASSERT_GE(bus_.connect(&desktop_.bus), 0) << "the session bus took no connection";
        sd_bus_slot* slot = nullptr;
        ASSERT_GE(sd_bus_add_object_vtable(desktop_.bus, &slot, "/StatusNotifierWatcher",
                                           "org.kde.StatusNotifierWatcher", kWatcherTable, &desktop_), 0);
        desktop_.slots.push_back(slot);
        ASSERT_GE(sd_bus_add_object_vtable(desktop_.bus, &slot, "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", kNotificationsTable, &desktop_), 0);
        desktop_.slots.push_back(slot);
        ASSERT_GE(sd_bus_request_name(desktop_.bus, "org.kde.StatusNotifierWatcher", 0), 0);
        ASSERT_GE(sd_bus_request_name(desktop_.bus, "org.freedesktop.Notifications", 0), 0);

        // A static, so the class is registered once per process although SetUp runs for each test.
        static const bool registered = System::addClass("notingbustray", new NotingBusTray());
        (void)registered;
        ShellNotify::installNotificationRoute();
        useManualClock(5'000'000);  // double clicks by the test's time
        discardPostedMessages();
        heard().clear();
        window_.setSize(100, 80);
        window_.OnCreat();
        ASSERT_NE(window_.getHWnd(), nullptr);
        std::string script = "new notingbustray{name=tray;";
        for (const char* handler : {"OnMouseMove", "OnMouseDownL", "OnMouseUpL", "OnLBDClick", "OnMouseDownR",
                                    "OnMouseUpR", "OnRBDClick", "OnClick", "OnKeySelect", "OnBalloonShow",
                                    "OnBalloonHide", "OnBalloonTimeout", "OnBalloonClick"}) {
            // Each handler notes its own name, for example "void OnClick(){note(OnClick)}", so the
            // log reads as the list of handlers in the order they ran.
            script += std::string("void ") + handler + "(){note(" + handler + ")}";
        }
        Zml::run((script + "}").c_str(), nullptr, &window_);
        tray_ = dynamic_cast<NotingBusTray*>(window_.find("tray", true));
        ASSERT_NE(tray_, nullptr);
        window_.update();  // the first pass adds the icon
        ASSERT_TRUE(serveUntil([&] { return !desktop_.item.empty(); })) << "the icon registered";
    }
    // Also runs after a failed SetUp, when the slots may be missing and the bus still null. The
    // element goes first, while the desktop's connection is open; the slots go before the
    // connection they belong to. The address is taken out of the environment so that later code in
    // this process does not look for a bus that has gone.
    void TearDown() override {
        window_.delAllChild();
        window_.__tidy();
        window_.del();
        discardPostedMessages();
        clearRecordedTrayCalls();
        for (sd_bus_slot* slot : desktop_.slots) sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(desktop_.bus);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        useRealClock();
    }
    // Serves the desktop's side and runs the element's window until done() or five seconds pass.
    template <typename Done>
    bool serveUntil(Done done) {
        // Real time, not the manual clock: that one stands still unless a test advances it, and a
        // condition that never came true would loop for ever.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            // A positive result means something was handled and more may be waiting, so the queue
            // is drained before the window's messages are dispatched.
            while (sd_bus_process(desktop_.bus, nullptr) > 0) {
            }
            MSG message{};
            while (peekMessage(&message, nullptr, PM_REMOVE)) dispatchMessage(&message);
            // Sleeps at most 10 ms (the argument is in microseconds), because a message posted to
            // the window does not wake a wait on the bus.
            sd_bus_wait(desktop_.bus, 10000);
        }
        // Asked again, so that a condition met in the very last round still counts.
        return done();
    }
    // Waits for at least this many notes. Callers then compare the whole list, which also catches
    // extra ones.
    bool notesReach(std::size_t count) {
        return serveUntil([&] { return heard().size() >= count; });
    }
    // Calls the icon as the host would. With "ii" both numbers are sent; with "is" the second
    // value is the fixed word "vertical" and b is unused. The call blocks until the icon answers,
    // and no window message is dispatched meanwhile.
    void callIcon(const char* method, const char* signature, int a, int b) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        // The arguments are variadic, so their types must agree with the signature; hence two
        // calls and not one with a chosen argument.
        const int r = signature[1] == 's'
                          ? sd_bus_call_method(desktop_.bus, desktop_.item.c_str(), "/StatusNotifierItem",
                                               "org.kde.StatusNotifierItem", method, &error, nullptr, signature, a,
                                               "vertical")
                          : sd_bus_call_method(desktop_.bus, desktop_.item.c_str(), "/StatusNotifierItem",
                                               "org.kde.StatusNotifierItem", method, &error, nullptr, signature, a, b);
        EXPECT_GE(r, 0) << method << ": " << (error.message ? error.message : "");
        sd_bus_error_free(&error);
    }
    // The member's first letter picks the last argument: ActionInvoked sends the action string,
    // anything else the reason number. The signature has to match, "us" or "uu".
    void emit(const char* member, const char* signature, std::uint32_t id, std::uint32_t reason,
              const char* action) {
        const int r = member[0] == 'A' ? sd_bus_emit_signal(desktop_.bus, "/org/freedesktop/Notifications",
                                                            "org.freedesktop.Notifications", member, signature, id,
                                                            action)
                                       : sd_bus_emit_signal(desktop_.bus, "/org/freedesktop/Notifications",
                                                            "org.freedesktop.Notifications", member, signature, id,
                                                            reason);
        ASSERT_GE(r, 0);
        sd_bus_flush(desktop_.bus);
    }
    // Nothing was told since the last handler ran: the next thing the element hears is a click the host
    // reports after the signals under test, which reach the icon in the order they were sent.
    void expectNothingMoreTold() {
        // Long enough that the click below is a single one; soon after an earlier right click it
        // would be noted as OnRBDClick.
        advanceManualClock(2000);
        // A late note from the signals under test would land ahead of the three expected ones and
        // spoil the comparison.
        heard().clear();
        callIcon("ContextMenu", "ii", 1, 1);
        ASSERT_TRUE(notesReach(3));
        EXPECT_EQ(heard(), (std::vector<std::string>{"OnMouseDownR", "OnMouseUpR", "OnClick"}));
        heard().clear();
    }
    // "show_info" and the service's answer: the balloon is shown, its id the service's.
    std::uint32_t showBalloon(const char* infoIcon) {
        const std::size_t before = desktop_.balloons.size();
        tray_->fun(System::hascord("info"), "lesson starts", nullptr);
        tray_->fun(System::hascord("infoicon"), infoIcon, nullptr);
        tray_->fun(System::hascord("show_info"), nullptr, nullptr);
        heard().clear();
        // EXPECT and not ASSERT from here on, because ASSERT cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(notesReach(1));
        EXPECT_EQ(heard(), (std::vector<std::string>{"OnBalloonShow"}));
        EXPECT_EQ(desktop_.balloons.size(), before + 1);
        heard().clear();
        // The last id handed out, whether this balloon was given a new one or replaced the balloon
        // that has it: after the first balloon nextId is 41 and the result 40, and a replacement
        // of 40 gives 40 again.
        return desktop_.balloons.empty() ? 0 : desktop_.nextId - 1;
    }

    // Declared first and so destroyed last, after the window and the desktop that used it.
    testsupport::SessionBus bus_;
    Desktop desktop_;
    Window window_;
    NotingBusTray* tray_ = nullptr;
};

}  // namespace

TEST_F(TrayOnDesktop, HostClicksArriveAsPressReleaseAndDoubleClick) {
    const struct {
        const char* method;
        std::vector<std::string> heard;
    } cases[] = {
        {"Activate", {"OnMouseDownL", "OnMouseUpL", "OnClick"}},
        {"ContextMenu", {"OnMouseDownR", "OnMouseUpR", "OnClick"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        heard().clear();
        callIcon(c.method, "ii", 10, 10);
        ASSERT_TRUE(notesReach(c.heard.size()));
        EXPECT_EQ(heard(), c.heard);
        // A second activation soon after: the double click, then its release.
        advanceManualClock(300);
        heard().clear();
        callIcon(c.method, "ii", 10, 10);
        ASSERT_TRUE(notesReach(3));
        // The double click stands in for the press only; heard[1], the release, and the click
        // still follow. For Activate that makes OnLBDClick, OnMouseUpL, OnClick.
        const std::string dbl = c.method[0] == 'A' ? "OnLBDClick" : "OnRBDClick";
        EXPECT_EQ(heard(), (std::vector<std::string>{dbl, c.heard[1], "OnClick"}));
        // Long after: a click of its own again.
        advanceManualClock(2000);
        heard().clear();
        callIcon(c.method, "ii", 10, 10);
        ASSERT_TRUE(notesReach(c.heard.size()));
        EXPECT_EQ(heard(), c.heard);
        // Keeps this round's last click from pairing with the next one.
        advanceManualClock(2000);
    }
    // The middle button and the wheel mean nothing to the element (the host still gets its answer): the
    // first handlers run after them are those of the next click.
    heard().clear();
    callIcon("SecondaryActivate", "ii", 1, 1);
    callIcon("Scroll", "is", 1, 0);
    callIcon("ContextMenu", "ii", 10, 10);
    ASSERT_TRUE(notesReach(3));
    EXPECT_EQ(heard(), (std::vector<std::string>{"OnMouseDownR", "OnMouseUpR", "OnClick"}));
}

TEST_F(TrayOnDesktop, InfoIconChoosesTheBalloonsIconAndAClickOnItIsTheBalloonsClick) {
    const struct {
        const char* infoIcon;
        // Names match in any case, "none" gives an empty icon name, and an unknown name falls back
        // to the information icon.
        const char* shown;
    } icons[] = {{"Warning", "dialog-warning"}, {"ERROR", "dialog-error"}, {"none", ""}, {"other", "dialog-information"}};
    for (const auto& c : icons) {
        SCOPED_TRACE(c.infoIcon);
        showBalloon(c.infoIcon);
        ASSERT_FALSE(desktop_.balloons.empty());
        EXPECT_EQ(desktop_.balloons.back().icon, c.shown);
    }
    // A reference into the vector, good only as long as no further balloon arrives; the rest of
    // this test shows none.
    const Desktop::Balloon& last = desktop_.balloons.back();
    EXPECT_EQ(last.text, "lesson starts");
    EXPECT_EQ(last.title, "tovena2.0");
    EXPECT_EQ(last.timeout, 1500);
    EXPECT_EQ(last.actions, (std::vector<std::string>{"default", ""})) << "a click on the balloon is its default action";
    EXPECT_EQ(desktop_.balloons[1].replaces, 40u) << "a new balloon takes the place of the one shown";

    // The fourth balloon replaced the one on show, so the id it names is also its own.
    const std::uint32_t id = last.replaces;
    emit("ActionInvoked", "us", id + 7, 0, "default");  // another notification's: not this balloon
    emit("ActionInvoked", "us", id, 0, "default");
    ASSERT_TRUE(notesReach(1));
    // The service closes a clicked notification: nothing more is told.
    EXPECT_EQ(heard(), (std::vector<std::string>{"OnBalloonClick"}));
    emit("NotificationClosed", "uu", id, 2, nullptr);
    expectNothingMoreTold();
}

TEST_F(TrayOnDesktop, ClosingReasonsAndRemovalEndTheBalloon) {
    const struct {
        // Reasons 1 and 2 are told as a timeout, 3 and 4 as a hide.
        std::uint32_t reason;
        const char* heard;
    } cases[] = {{1, "OnBalloonTimeout"}, {2, "OnBalloonTimeout"}, {3, "OnBalloonHide"}, {4, "OnBalloonHide"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::uint32_t id = showBalloon("info");
        emit("NotificationClosed", "uu", id, c.reason, nullptr);
        ASSERT_TRUE(notesReach(1));
        EXPECT_EQ(heard(), (std::vector<std::string>{c.heard}));
        heard().clear();
        emit("NotificationClosed", "uu", id, c.reason, nullptr);  // a balloon ends once
        expectNothingMoreTold();
    }
    // Hiding the icon takes its balloon from the desktop and tells the element.
    const std::uint32_t id = showBalloon("info");
    tray_->setVisible(false);
    ASSERT_TRUE(notesReach(1));
    EXPECT_EQ(heard(), (std::vector<std::string>{"OnBalloonHide"}));
    // Waited for separately, since the element's note and the service's call travel by different
    // ways. The comparison after it covers the whole list, so it also shows that the four balloons
    // closed by signal led to no CloseNotification call.
    ASSERT_TRUE(serveUntil([&] { return !desktop_.closed.empty(); }));
    EXPECT_EQ(desktop_.closed, (std::vector<std::uint32_t>{id}));
}
