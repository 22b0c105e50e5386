// One instance per user and title, with a second process that starts later: it finds the first, asks
// it to end (message 4358 to its window), and trusts no socket of another user.
#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <string>

#include "core/items/ItemSystem.h"
#include "platform/process.h"
#include "platform/window.h"
#include "render/windows/SingleInstance.h"
#include "render/windows/Window.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

using namespace platform;

namespace {

// What the later start answered: 0 found, 1 none.
int laterStart(const std::string& title, const char* how) {
    std::optional<Process> probe = Process::start(SINGLE_INSTANCE_PROBE, {title, how});
    if (!probe) return -1;
    const std::optional<int> code = probe->waitFor(20000);
    return code ? *code : -2;
}

// The end requests waiting for the window.
int endRequests(HWND window) {
    int count = 0;
    MSG message{};
    while (peekMessage(&message, nullptr, PM_REMOVE)) {
        if (message.message == 4358 && message.hwnd == window) ++count;
    }
    return count;
}

bool nobody(unsigned) { return false; }

std::string uniqueTitle(const char* what) {
    return std::string("课堂 ") + what + " " + std::to_string(::getpid());
}

}  // namespace

TEST(SingleInstance, LaterStartFindsTheFirstAndMayEndIt) {
    testsupport::TemporaryFolder runtime;
    struct Case {
        const char* name;
        bool runtimeFolder;
    } cases[] = {{"socket file", true}, {"abstract name", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testsupport::ScopedSetting> folder;
        if (c.runtimeFolder) folder.emplace("XDG_RUNTIME_DIR", runtime / "");
        std::optional<testsupport::ScopedSetting> noFolder;
        if (!c.runtimeFolder) noFolder.emplace("XDG_RUNTIME_DIR", "relative-is-ignored");
        discardPostedMessages();
        Window first;
        first.OnCreat();
        ItemRuntime::screen = &first;
        const std::string title = uniqueTitle(c.name);
        EXPECT_EQ(laterStart(title, "ask"), 1);  // nobody listens yet
        EXPECT_FALSE(first.chkSameProcess(title.c_str(), true));
        EXPECT_EQ(laterStart(title, "ask"), 0);
        EXPECT_EQ(endRequests(first.getHWnd()), 0);
        EXPECT_EQ(laterStart(title + "x", "ask"), 1);  // another title is another program
        EXPECT_EQ(laterStart(title, "close"), 0);
        EXPECT_EQ(endRequests(first.getHWnd()), 1);
        // The request is the end message of the window procedure: the screen goes 20 ms later.
        EXPECT_TRUE(first.WndProc(first.getHWnd(), 4358, 0, 0));
        EXPECT_NE(first.getDelTime(), -1);
        single_instance::stop();
        EXPECT_EQ(laterStart(title, "ask"), 1);
        ItemRuntime::screen = nullptr;
    }
}

TEST(SingleInstance, ASocketOfAnotherUserIsNeverTrusted) {
    discardPostedMessages();
    Window first;
    first.OnCreat();
    const std::string title = uniqueTitle("peer");
    ASSERT_TRUE(single_instance::listen(title, first.getHWnd()));
    // As if every peer were someone else: the listener answers no one, and the asking side trusts no
    // one it reaches.
    single_instance::setPeerCheck(nobody);
    EXPECT_EQ(laterStart(title, "close"), 1);
    EXPECT_EQ(endRequests(first.getHWnd()), 0);
    EXPECT_FALSE(single_instance::askEarlier(title, true));
    single_instance::setPeerCheck(nullptr);
    EXPECT_TRUE(single_instance::askEarlier(title, false));
    single_instance::stop();
}
