// The drawn popup list: a click on an enabled entry chooses it, a greyed entry cannot be chosen, and
// Escape or a press on another window closes the list without a choice. The user is a second thread
// that posts the mouse and key messages once the list is on the screen.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/menu.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "render/windows/PopupMenu.h"

namespace {

HWND waitForList() {
    for (int i = 0; i < 500; ++i) {
        for (HWND window : platform::allWindows()) {
            if (platform::getClassName(window) == popupmenu::kWindowClass && platform::presentedFrame(window).count > 0) {
                return window;
            }
        }
        ::usleep(5000);
    }
    return nullptr;
}

LPARAM at(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

LRESULT quietProcedure(HWND, UINT, WPARAM, LPARAM) { return 0; }

class PopupList : public ::testing::Test {
protected:
    void SetUp() override {
        menu = platform::createPopupMenu();
        platform::insertMenu(menu, 0, platform::MF_BYPOSITION | platform::MF_STRING, 101, "first");
        platform::insertMenu(menu, 1, platform::MF_BYPOSITION | platform::MF_STRING | platform::MF_GRAYED, 102, "grey");
        platform::insertMenu(menu, 2, platform::MF_BYPOSITION | platform::MF_SEPARATOR, 0, nullptr);
        platform::insertMenu(menu, 3, platform::MF_BYPOSITION | platform::MF_STRING, 103, "third");
    }
    void TearDown() override { platform::destroyMenu(menu); }
    // Rows are 20 pixels from y 1; the separator is 7.
    static int rowY(int row) { return row < 3 ? 1 + row * 20 + 10 : 1 + 2 * 20 + 7 + 10; }
    HMENU menu = nullptr;
};

TEST_F(PopupList, ClickChoosesAnEnabledEntryOnly) {
    std::atomic<int> hoverPixel{-1};
    std::thread user([&] {
        HWND list = waitForList();
        if (!list) return;
        const std::uint64_t drawn = platform::presentedFrame(list).count;
        platform::postMessage(list, WM_MOUSEMOVE, 0, at(10, rowY(3)));
        for (int i = 0; i < 400 && platform::presentedFrame(list).count == drawn; ++i) ::usleep(5000);
        const platform::PresentedFrame frame = platform::presentedFrame(list);
        if (frame.width > 4) hoverPixel = frame.pixels[static_cast<std::size_t>(rowY(3) * frame.width + 3)];
        platform::postMessage(list, WM_LBUTTONUP, 0, at(10, rowY(1)));  // greyed: stays open
        platform::postMessage(list, WM_LBUTTONUP, 0, at(10, rowY(3)));
    });
    const UINT chosen = popupmenu::run(menu, 40, 50);
    user.join();
    EXPECT_EQ(chosen, 103u);
    // The hover band (COLORREF 0xC07030) in RGB565.
    EXPECT_EQ(hoverPixel.load(), ((0x30 >> 3) << 11) | ((0x70 >> 2) << 5) | (0xC0 >> 3));
    for (HWND window : platform::allWindows()) EXPECT_NE(platform::getClassName(window), popupmenu::kWindowClass);
}

TEST_F(PopupList, EscapeOrAPressElsewhereClosesWithoutAChoice) {
    platform::registerWindowClass("popuplisttest", quietProcedure, nullptr);
    HWND other = platform::createWindow(0, "popuplisttest", "other", 0, 0, 0, 50, 50, nullptr);
    struct Case {
        const char* name;
        HWND target;  // null: the list itself
        UINT message;
        WPARAM wParam;
    } cases[] = {{"escape", nullptr, WM_KEYDOWN, VK_ESCAPE}, {"press elsewhere", other, WM_LBUTTONDOWN, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread user([&] {
            HWND list = waitForList();
            if (list) platform::postMessage(c.target ? c.target : list, c.message, c.wParam, 0);
        });
        EXPECT_EQ(popupmenu::run(menu, 0, 0), 0u);
        user.join();
    }
    platform::destroyWindow(other);
}

// A termination request while the list is open closes it without a choice, so that the program can
// end (in a child: the signal handlers are process-wide). A list that stays open past the alarm fails.
TEST_F(PopupList, ATerminationRequestClosesWithoutAChoice) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        platform::watchStopSignals();
        ::alarm(20);
        std::thread user([] {
            if (waitForList()) ::kill(::getpid(), SIGTERM);
        });
        const UINT chosen = popupmenu::run(menu, 0, 0);
        user.join();
        ::_exit(chosen == 0 && platform::stopSignal() == SIGTERM ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the list stayed open after the request";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
