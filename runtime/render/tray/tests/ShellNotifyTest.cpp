// The tray icon element on the recorded tray: added on its first pass with the runtime's icon, the
// balloon icon names, a tip that waits for "show_tip", clicks that come back through the window
// procedure to the script handlers, hiding and deleting, and a stale id that reaches nobody.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/script/Zml.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/tray.h"
#include "platform/window.h"
#include "render/tray/ShellNotify.h"
#include "render/windows/Window.h"

using namespace platform;

namespace {

std::vector<std::string>& notes() {
    static std::vector<std::string> log;
    return log;
}

// A tray element whose script can note what its handlers saw.
class NotingTray : public ShellNotify {
public:
    Item* clone() override { return new NotingTray(); }
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        if (code == System::hascord("note")) {
            notes().push_back(args ? args : "");
            return 1;
        }
        return ShellNotify::fun(code, args, caller);
    }
    using ShellNotify::fun;
};

class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = System::addClass("notingtray", new NotingTray());
        (void)registered;
        ShellNotify::installNotificationRoute();
        useManualClock(1'000'000);
        discardPostedMessages();
        notes().clear();
        window_.setSize(100, 80);
        window_.OnCreat();
        ASSERT_NE(window_.getHWnd(), nullptr);
        Zml::run("new notingtray{name=tray;"
                 "void OnMouseUpR(){note(up right)}void OnClick(){note(click)}"
                 "void OnBalloonClick(){note(balloon)}}",
                 nullptr, &window_);
        tray_ = dynamic_cast<NotingTray*>(window_.find("tray", true));
        ASSERT_NE(tray_, nullptr);
        window_.update();
    }
    void TearDown() override {
        window_.delAllChild();
        window_.__tidy();
        window_.del();
        discardPostedMessages();
        clearRecordedTrayCalls();
        useRealClock();
    }
    const NotifyIconData* shownIcon() {
        static std::vector<NotifyIconData> icons;
        icons = trayIcons();
        for (const NotifyIconData& icon : icons) {
            if (icon.window == window_.getHWnd() && icon.id == tray_->trayId()) return &icon;
        }
        return nullptr;
    }
    // What the desktop does on a click, and the loop's dispatch of it.
    void click(UINT notification) {
        ASSERT_TRUE(notifyTrayIcon(window_.getHWnd(), tray_->trayId(), notification));
        MSG message{};
        while (peekMessage(&message, nullptr, PM_REMOVE)) dispatchMessage(&message);
    }
    void call(const char* method, const char* args) {
        EXPECT_EQ(tray_->fun(System::hascord(method), args, nullptr), 1) << method;
    }

    Window window_;
    NotingTray* tray_ = nullptr;
};

}  // namespace

TEST_F(TrayIcon, TheFirstPassAddsTheIconWithTheRuntimesPicture) {
    const NotifyIconData* icon = shownIcon();
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->callbackMessage, 4458u);
    EXPECT_EQ(icon->icon.width, 32);
    EXPECT_EQ(icon->icon.argb.size(), 32u * 32u);
    EXPECT_TRUE(icon->tip.empty());
    EXPECT_NE(tray_->trayId(), 0u);
    EXPECT_NE(tray_->trayId(), reinterpret_cast<std::uintptr_t>(tray_)) << "an id, not the element's address";
}

TEST_F(TrayIcon, InfoIconNamesInAnyCaseAndEverythingElseIsInfo) {
    const struct {
        const char* name;
        DWORD flags;
    } cases[] = {{"WARNING", NIIF_WARNING}, {"Warning", NIIF_WARNING}, {"error", NIIF_ERROR},
                 {"NONE", NIIF_NONE},       {"warn", NIIF_INFO},       {"", NIIF_INFO}};
    call("info", "lesson starts");
    call("infotitle", "Class");
    for (const auto& c : cases) {
        call("infoicon", c.name);
        call("show_info", nullptr);
        const NotifyIconData* icon = shownIcon();
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->infoFlags & 0xF, c.flags) << c.name;
        EXPECT_EQ(icon->info, "lesson starts");
        EXPECT_EQ(icon->infoTitle, "Class");
    }
}

TEST_F(TrayIcon, ATipShowsOnlyAfterShowTip) {
    clearRecordedTrayCalls();
    call("tip", "tovena");
    EXPECT_TRUE(recordedTrayCalls().empty()) << "nothing is sent for the tip alone";
    EXPECT_TRUE(shownIcon()->tip.empty());
    call("show_tip", nullptr);
    const std::vector<TrayCall> calls = recordedTrayCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].message, NIM_MODIFY);
    EXPECT_EQ(calls[0].data.flags, NIF_TIP);
    EXPECT_EQ(shownIcon()->tip, "tovena");
}

TEST_F(TrayIcon, ARightReleaseRunsMouseUpRThenClick) {
    click(WM_RBUTTONUP);
    click(NIN_BALLOONUSERCLICK);
    click(WM_MOUSEMOVE);  // no handler for it in the script: nothing to note
    EXPECT_EQ(notes(), (std::vector<std::string>{"up right", "click", "balloon"}));
}

TEST_F(TrayIcon, HidingDeletesTheIconAndShowingAddsItBack) {
    tray_->setVisible(false);
    EXPECT_EQ(shownIcon(), nullptr);
    tray_->setVisible(true);
    EXPECT_NE(shownIcon(), nullptr);
}

TEST_F(TrayIcon, DeletingTheElementRemovesTheIconAndItsIdReachesNobody) {
    const std::uintptr_t id = tray_->trayId();
    tray_->del();
    EXPECT_EQ(trayIcons().size(), 0u);
    window_.__tidy();
    // A notification that was on its way when the element went: dispatched, it reaches nothing.
    window_.WndProc(window_.getHWnd(), 4458, static_cast<WPARAM>(id), WM_RBUTTONUP);
    EXPECT_TRUE(notes().empty());
}
