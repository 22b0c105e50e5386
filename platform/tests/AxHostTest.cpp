// The control host: a host window whose text is the Flash ProgID makes the player's stand-in control as
// its child; the control plays only with a movie and goes with its host; child windows are listed
// level by level, each level in creation order.
#include <gtest/gtest.h>

#include "platform/axhost.h"
#include "platform/window.h"

namespace {

using namespace platform;

// Answers every message with 0 and does no default handling, so what the tests see comes from the
// platform layer and not from a window procedure.
LRESULT quietProcedure(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Each test gets its own top-level page window. SetUp registers the control host class before any
// test creates a host, and TearDown destroys the page after the test body has removed its own
// windows.
class AxHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(atlAxWinInit());
        registerWindowClass("axtest", quietProcedure, nullptr);
        page = createWindow(0, "axtest", "page", 0, 0, 0, 300, 200, nullptr);
        // The result is dropped on purpose: calls logged before the test would otherwise spoil the
        // exact list compared below.
        takeFlashControlCalls();
    }
    void TearDown() override { destroyWindow(page); }
    HWND page = nullptr;
};

TEST_F(AxHost, FlashProgIdMakesAControlThatPlaysOnlyWithAMovie) {
    struct Case {
        const char* progId;
        bool control;
    } cases[] = {{kFlashProgId, true}, {"Other.Control.1", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId);
        HWND host = createWindow(0, kAxHostClass, c.progId, WS_CHILD | WS_VISIBLE, 10, 20, 120, 80, page);
        ASSERT_NE(host, nullptr);
        // Taken while the host is alive, so that the handles can still be checked once it has been
        // destroyed.
        const std::vector<HWND> children = enumChildWindows(host);
        ShockwaveFlash* flash = atlAxGetControl(host);
        EXPECT_EQ(flash != nullptr, c.control);
        ASSERT_EQ(children.size(), c.control ? 1u : 0u);
        if (c.control) {
            EXPECT_EQ(getClassName(children[0]), kFlashControlClass);
            RECT client{};
            getClientRect(children[0], &client);
            EXPECT_EQ(client.right, 120) << "the control fills its host";
            EXPECT_EQ(client.bottom, 80);
            // The refused call returns a negative HRESULT but is logged all the same, which is why
            // the list below begins with a Play before put_Movie.
            EXPECT_LT(flash->Play(), 0) << "nothing to play yet";
            EXPECT_EQ(flash->put_Movie("a.swf"), S_OK);
            EXPECT_EQ(flash->Play(), S_OK);
            EXPECT_EQ(takeFlashControlCalls(), (std::vector<std::string>{"Play", "put_Movie:a.swf", "Play"}));
        }
        destroyWindow(host);
        for (HWND child : children) EXPECT_FALSE(isWindow(child)) << "the control goes with its host";
        EXPECT_EQ(atlAxGetControl(host), nullptr);
    }
}

TEST_F(AxHost, ChildWindowsAreListedWithTheirOwnChildren) {
    HWND first = createWindow(0, "axtest", "1", WS_CHILD, 0, 0, 10, 10, page);
    HWND second = createWindow(0, "axtest", "2", WS_CHILD, 0, 0, 10, 10, page);
    HWND inner = createWindow(0, "axtest", "1.1", WS_CHILD, 0, 0, 5, 5, first);
    HWND elsewhere = createWindow(0, "axtest", "x", 0, 0, 0, 5, 5, nullptr);
    // Both direct children come before the grandchild. A depth-first walk would give first, inner,
    // second instead.
    EXPECT_EQ(enumChildWindows(page), (std::vector<HWND>{first, second, inner}));
    EXPECT_EQ(enumChildWindows(first), (std::vector<HWND>{inner}));
    EXPECT_TRUE(enumChildWindows(elsewhere).empty());
    EXPECT_TRUE(enumChildWindows(nullptr).empty());
    // Children go before their parents, because destroying a parent takes its children with it and
    // would leave inner a dead handle.
    for (HWND window : {inner, first, second, elsewhere}) destroyWindow(window);
}

}  // namespace
