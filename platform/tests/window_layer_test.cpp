// The window table and message queue, headless: geometry, styles, posting, sending across threads.
#include <gtest/gtest.h>
#include <poll.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"

using namespace platform;

namespace {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::thread::id thread;
};
std::vector<Seen>& seen() {
    static std::vector<Seen> list;
    return list;
}
std::mutex seenMutex;

LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard lock(seenMutex);
    seen().push_back({window, message, wParam, lParam, std::this_thread::get_id()});
    return message == WM_USER + 1 ? static_cast<LRESULT>(wParam * 2) : 0;
}

class WindowLayer : public ::testing::Test {
protected:
    void SetUp() override {
        registerWindowClass("layertest", recordingProcedure, loadCursor(SystemCursor::Arrow));
        discardPostedMessages();
        std::lock_guard lock(seenMutex);
        seen().clear();
    }
    void TearDown() override {
        for (HWND window : created) destroyWindow(window);
    }
    HWND make(DWORD style, int x, int y, int width, int height, HWND parent = nullptr) {
        HWND window = createWindow(0, "LayerTest", "t", style, x, y, width, height, parent);
        created.push_back(window);
        return window;
    }
    std::vector<UINT> messagesSeen() {
        std::lock_guard lock(seenMutex);
        std::vector<UINT> result;
        for (const Seen& s : seen()) result.push_back(s.message);
        return result;
    }
    std::vector<HWND> created;
};

}  // namespace

TEST_F(WindowLayer, CreationIsHiddenAndHandlesAreTableIds) {
    EXPECT_EQ(createWindow(0, "no such class", "", 0, 0, 0, 10, 10, nullptr), nullptr);
    HWND first = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100);
    HWND second = make(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(windowNumber(second), windowNumber(first));
    EXPECT_EQ(windowFromNumber(windowNumber(second)), second);
    EXPECT_TRUE(isWindowVisible(first));  // WS_VISIBLE asks for it
    EXPECT_FALSE(isWindowVisible(second));
    EXPECT_EQ(messagesSeen().front(), WM_CREATE);
    EXPECT_EQ(getClassName(first), "LayerTest");
    EXPECT_TRUE(destroyWindow(second));
    EXPECT_FALSE(isWindow(second));
    EXPECT_FALSE(destroyWindow(second));
    EXPECT_EQ(messagesSeen().back(), WM_DESTROY);
}

TEST_F(WindowLayer, MessageOnlyWindowReceivesButIsNeverShown) {
    HWND window = make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, HWND_MESSAGE);
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(isWindowVisible(window));
    EXPECT_EQ(getParent(window), nullptr);
    ASSERT_TRUE(postMessage(window, WM_USER + 2, 5, 6));
    MSG message{};
    ASSERT_TRUE(peekMessage(&message, nullptr, PM_REMOVE));
    dispatchMessage(&message);
    EXPECT_EQ(messagesSeen().back(), WM_USER + 2);
    EXPECT_EQ(sendMessage(window, WM_USER + 1, 21, 0), 42);
}

TEST_F(WindowLayer, ClientAreaFollowsFrameStyle) {
    struct Case {
        DWORD style;
        int width, height;  // client size of a 300 x 200 window
    };
    const Case cases[] = {
        {WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 292, 169},
        {WS_CAPTION | WS_SYSMENU, 294, 171},
        {0, 300, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        HWND window = make(c.style, 10, 20, 300, 200);
        RECT client{};
        ASSERT_TRUE(getClientRect(window, &client));
        EXPECT_EQ(client.right, c.width);
        EXPECT_EQ(client.bottom, c.height);
        // adjustWindowRect is the inverse: the client size round-trips to the outer size.
        RECT outer{0, 0, client.right, client.bottom};
        adjustWindowRect(&outer, c.style);
        EXPECT_EQ(outer.right - outer.left, 300);
        EXPECT_EQ(outer.bottom - outer.top, 200);
        POINT origin{0, 0};
        ASSERT_TRUE(clientToScreen(window, &origin));
        EXPECT_EQ(origin.x, 10 - outer.left);
        EXPECT_EQ(origin.y, 20 - outer.top);
    }
}

TEST_F(WindowLayer, StyleWordKeepsVisibilityAndFrameChangeResizesClient) {
    HWND window = make(WS_OVERLAPPEDWINDOW, 0, 0, 300, 200);
    showWindow(window, SW_SHOW);
    setWindowLongPtr(window, GWL_STYLE, 0);  // no frame; visibility stays
    EXPECT_TRUE(isWindowVisible(window));
    EXPECT_EQ(static_cast<DWORD>(getWindowLongPtr(window, GWL_STYLE)), WS_VISIBLE);
    setWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    RECT client{};
    getClientRect(window, &client);
    EXPECT_EQ(client.right, 300);
    const auto messages = messagesSeen();
    EXPECT_EQ(messages.back(), WM_SIZE);
}

TEST_F(WindowLayer, MovingSizingShowingAndTopmost) {
    HWND window = make(0, 0, 0, 100, 50);
    EXPECT_TRUE(moveWindow(window, 30, 40, 200, 120, true));
    RECT rect{};
    getWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right, 230);
    EXPECT_EQ(rect.bottom, 160);
    auto messages = messagesSeen();
    EXPECT_NE(std::find(messages.begin(), messages.end(), WM_MOVE), messages.end());
    EXPECT_EQ(messages.back(), WM_SIZE);

    showWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(isIconic(window));
    showWindow(window, SW_RESTORE);
    EXPECT_FALSE(isIconic(window));
    showWindow(window, SW_MAXIMIZE);
    EXPECT_TRUE(isZoomed(window));
    EXPECT_TRUE(showWindow(window, SW_HIDE));  // it was visible
    EXPECT_FALSE(isWindowVisible(window));

    setWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_TRUE(getWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    setWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_FALSE(getWindowLongPtr(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    getWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 30);  // neither moved nor sized by the z-band changes
    EXPECT_EQ(rect.right, 230);
}

TEST_F(WindowLayer, ChildRectanglesAreRelativeToTheParentClientArea) {
    HWND parent = make(WS_CAPTION, 100, 100, 400, 300);  // fixed frame 3, caption 23
    HWND child = make(0, 10, 20, 50, 40, parent);
    RECT rect{};
    getWindowRect(child, &rect);
    EXPECT_EQ(rect.left, 100 + 3 + 10);
    EXPECT_EQ(rect.top, 100 + 26 + 20);
    // Re-parenting to the desktop keeps the place on the screen.
    setParent(child, nullptr);
    RECT after{};
    getWindowRect(child, &after);
    EXPECT_EQ(after.left, rect.left);
    EXPECT_EQ(after.top, rect.top);
}

TEST_F(WindowLayer, OwnerIsSetByTheParentWordAndNeverMakesACycle) {
    HWND main = make(0, 0, 0, 300, 200);
    HWND dialog = make(0, 10, 10, 100, 80);
    HWND box = make(0, 20, 20, 60, 40);
    EXPECT_EQ(getWindowOwner(dialog), nullptr);
    EXPECT_EQ(setWindowLongPtr(dialog, GWLP_HWNDPARENT, windowNumber(main)), 0);
    EXPECT_EQ(setWindowLongPtr(box, GWLP_HWNDPARENT, windowNumber(dialog)), 0);
    EXPECT_EQ(getWindowOwner(dialog), main);
    EXPECT_EQ(getWindowLongPtr(box, GWLP_HWNDPARENT), windowNumber(dialog));
    EXPECT_EQ(getParent(dialog), nullptr);  // owned, not a child: its rectangle stays on the screen
    RECT rect{};
    getWindowRect(dialog, &rect);
    EXPECT_EQ(rect.left, 10);

    struct Refused {
        const char* what;
        HWND window;
        std::intptr_t owner;
    };
    const Refused refused[] = {
        {"itself", main, windowNumber(main)},
        {"its own window", main, windowNumber(dialog)},
        {"a window owned two steps down", main, windowNumber(box)},
        {"an unknown window", dialog, 987654321},
    };
    for (const Refused& each : refused) {
        SCOPED_TRACE(each.what);
        const HWND before = getWindowOwner(each.window);
        EXPECT_EQ(setWindowLongPtr(each.window, GWLP_HWNDPARENT, each.owner), 0);
        EXPECT_EQ(getWindowOwner(each.window), before);
    }
    // The owner can be taken away again.
    EXPECT_EQ(setWindowLongPtr(box, GWLP_HWNDPARENT, 0), windowNumber(dialog));
    EXPECT_EQ(getWindowOwner(box), nullptr);
}

TEST_F(WindowLayer, MinimisingTheOwnerHidesItsVisibleWindowsUntilItIsRestored) {
    HWND main = make(WS_VISIBLE, 0, 0, 300, 200);
    HWND shownDialog = make(WS_VISIBLE, 10, 10, 100, 80);
    HWND hiddenDialog = make(0, 10, 10, 100, 80);
    HWND closedMeanwhile = make(WS_VISIBLE, 10, 10, 100, 80);
    HWND unowned = make(WS_VISIBLE, 10, 10, 100, 80);
    for (HWND owned : {shownDialog, hiddenDialog, closedMeanwhile}) {
        setWindowLongPtr(owned, GWLP_HWNDPARENT, windowNumber(main));
    }

    showWindow(main, SW_MINIMIZE);
    EXPECT_FALSE(isWindowVisible(shownDialog));
    EXPECT_FALSE(isWindowVisible(closedMeanwhile));
    EXPECT_FALSE(isWindowVisible(hiddenDialog));
    EXPECT_TRUE(isWindowVisible(unowned));
    // Hidden by the program while the owner is down, it stays hidden after the restore.
    showWindow(closedMeanwhile, SW_HIDE);
    showWindow(main, SW_MINIMIZE);  // minimised again: nothing changes
    showWindow(main, SW_RESTORE);
    EXPECT_TRUE(isWindowVisible(shownDialog));
    EXPECT_FALSE(isWindowVisible(closedMeanwhile));
    EXPECT_FALSE(isWindowVisible(hiddenDialog));

    // Hiding the owner leaves its windows up (a login dialog over a main window not shown yet).
    showWindow(main, SW_HIDE);
    EXPECT_TRUE(isWindowVisible(shownDialog));
}

TEST_F(WindowLayer, WindowsOfADestroyedOwnerBecomeOwnerless) {
    HWND main = createWindow(0, "LayerTest", "t", 0, 0, 0, 300, 200, nullptr);
    HWND dialog = make(WS_VISIBLE, 10, 10, 100, 80);
    setWindowLongPtr(dialog, GWLP_HWNDPARENT, windowNumber(main));
    showWindow(main, SW_MINIMIZE);
    ASSERT_FALSE(isWindowVisible(dialog));
    destroyWindow(main);
    EXPECT_EQ(getWindowOwner(dialog), nullptr);
    EXPECT_EQ(getWindowLongPtr(dialog, GWLP_HWNDPARENT), 0);
    EXPECT_TRUE(isWindow(dialog));
}

TEST_F(WindowLayer, WindowWordsAndProcedureSlot) {
    HWND window = make(0, 0, 0, 10, 10);
    EXPECT_EQ(setWindowLongPtr(window, 0, 0x1234), 0);
    EXPECT_EQ(setWindowLongPtr(window, 8, -77), 0);
    EXPECT_EQ(getWindowLongPtr(window, 0), 0x1234);
    EXPECT_EQ(getWindowLongPtr(window, 8), -77);
    EXPECT_EQ(getWindowLongPtr(window, 4), 0);  // not a word boundary
    EXPECT_EQ(getWindowLongPtr(window, 8 * kWindowExtraWords), 0);
    EXPECT_EQ(getWindowLongPtr(window, GWLP_WNDPROC), reinterpret_cast<std::intptr_t>(&recordingProcedure));
}

TEST_F(WindowLayer, PostedMessagesComeInOrderAndQuitEndsGetMessage) {
    HWND window = make(0, 0, 0, 10, 10);
    postMessage(window, WM_USER + 5, 1, 2);
    postMessage(window, WM_USER + 6, 3, 4);
    postQuitMessage(9);
    MSG message{};
    ASSERT_TRUE(peekMessage(&message, nullptr, PM_NOREMOVE));
    EXPECT_EQ(message.message, WM_USER + 5u);
    ASSERT_TRUE(getMessage(&message, nullptr));
    EXPECT_EQ(message.message, WM_USER + 5u);
    dispatchMessage(&message);
    EXPECT_EQ(seen().back().wParam, 1u);
    ASSERT_TRUE(getMessage(&message, nullptr));
    EXPECT_EQ(message.lParam, 4);
    EXPECT_FALSE(getMessage(&message, nullptr));
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 9u);
    EXPECT_FALSE(peekMessage(&message, nullptr, PM_REMOVE));
    EXPECT_FALSE(postMessage(reinterpret_cast<HWND>(static_cast<std::intptr_t>(999999)), WM_USER, 0, 0));
}

TEST_F(WindowLayer, SendFromAnotherThreadRunsOnTheOwnerAndWaits) {
    HWND window = make(0, 0, 0, 10, 10);
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] { answer = sendMessage(window, WM_USER + 1, 21, 0); });
    // The owner answers inside its own message pump. The wait is bounded by time and generous for a
    // busy machine; should the answer never come, the window goes away so that the sender returns and
    // the test fails instead of hanging in join.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answer == -1 && std::chrono::steady_clock::now() < deadline) {
        waitMessage(10);
        peekMessage(nullptr, nullptr, PM_NOREMOVE);
    }
    if (answer == -1) destroyWindow(window);
    sender.join();
    EXPECT_EQ(answer.load(), 42);
    std::lock_guard lock(seenMutex);
    ASSERT_FALSE(seen().empty());
    EXPECT_EQ(seen().back().message, WM_USER + 1u);
    EXPECT_EQ(seen().back().thread, std::this_thread::get_id());
}

namespace {
// Whether the descriptor is readable within the time (0: now).
bool readable(int descriptor, int timeoutMs) {
    pollfd entry{descriptor, POLLIN, 0};
    return ::poll(&entry, 1, timeoutMs) == 1 && (entry.revents & POLLIN) != 0;
}
}  // namespace

// A poll loop sleeps on the queue's descriptor: it wakes for a message posted or sent from another
// thread and sleeps again once the queue is empty.
TEST_F(WindowLayer, QueueDescriptorIsReadableExactlyWhileMessagesWait) {
    HWND window = make(0, 0, 0, 10, 10);
    const int descriptor = messageQueueDescriptor();
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(messageQueueDescriptor(), descriptor);
    EXPECT_FALSE(readable(descriptor, 0));

    // Posted from another thread: the sleeping poll wakes (bounded only against a hang).
    std::thread poster([&] { postMessage(window, WM_USER + 5, 7, 0); });
    EXPECT_TRUE(readable(descriptor, 10000));
    poster.join();
    postMessage(window, WM_USER + 6, 8, 0);
    MSG message{};
    ASSERT_TRUE(peekMessage(&message, nullptr, PM_REMOVE));
    EXPECT_TRUE(readable(descriptor, 0));  // one still waits
    ASSERT_TRUE(peekMessage(&message, nullptr, PM_REMOVE));
    EXPECT_EQ(message.wParam, 8u);
    EXPECT_FALSE(readable(descriptor, 0));

    // Sent from another thread: the owner wakes on the descriptor alone, answers in peekMessage, and
    // the descriptor falls quiet.
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] { answer = sendMessage(window, WM_USER + 1, 21, 0); });
    const bool woke = readable(descriptor, 10000);
    EXPECT_FALSE(peekMessage(&message, nullptr, PM_REMOVE));  // runs the sent one; nothing posted
    if (!woke) destroyWindow(window);  // let the sender return instead of hanging in join
    sender.join();
    EXPECT_TRUE(woke);
    EXPECT_EQ(answer.load(), 42);
    EXPECT_FALSE(readable(descriptor, 0));

    // Emptied by discarding, too.
    postMessage(window, WM_USER + 5, 1, 0);
    EXPECT_TRUE(readable(descriptor, 0));
    discardPostedMessages();
    EXPECT_FALSE(readable(descriptor, 0));
}

// Each thread has its own: a message for one thread does not wake another.
TEST_F(WindowLayer, QueueDescriptorBelongsToItsThread) {
    const int mine = messageQueueDescriptor();
    int theirs = -1;
    bool theirsWoke = true;
    std::thread other([&] {
        theirs = messageQueueDescriptor();
        postMessage(nullptr, WM_USER + 9, 0, 0);  // to the other thread's own queue
        theirsWoke = readable(theirs, 0);
        discardPostedMessages();
    });
    other.join();
    EXPECT_NE(theirs, mine);
    EXPECT_TRUE(theirsWoke);
    EXPECT_FALSE(readable(mine, 0));
}

TEST_F(WindowLayer, SendToAWindowThatGoesAwayReturnsZero) {
    HWND window = make(0, 0, 0, 10, 10);
    std::atomic<bool> returned{false};
    std::atomic<LRESULT> answer{-1};
    std::thread sender([&] {
        answer = sendMessage(window, WM_USER + 1, 21, 0);
        returned = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());  // waits while the owner does not pump
    destroyWindow(window);
    sender.join();
    EXPECT_EQ(answer.load(), 0);
}

TEST_F(WindowLayer, AbandonedSendIsWithdrawnAndNeverRuns) {
    HWND window = make(0, 0, 0, 10, 10);
    std::atomic<bool> abandon{false};
    std::atomic<int> outcome{-1};
    std::thread sender([&] {
        LRESULT result = -1;
        outcome = static_cast<int>(sendMessageAbortable(window, WM_USER + 7, 1, 0, abandon, &result));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(outcome.load(), -1);  // waits while the owner does not pump
    abandon = true;                 // the owner itself asks the sender to give up
    sender.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(SendOutcome::Withdrawn));
    peekMessage(nullptr, nullptr, PM_NOREMOVE);  // would run it, were it still queued
    std::lock_guard lock(seenMutex);
    for (const auto& entry : seen()) EXPECT_NE(entry.message, WM_USER + 7u);
}

TEST_F(WindowLayer, SendToAWindowWhoseThreadEndedReturnsZero) {
    // A thread makes a window and ends without destroying it: one send is already waiting for it, one
    // comes after its end. Neither may wait for ever.
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> ownerMayEnd{false};
    std::thread owner([&] {
        window = createWindow(0, "LayerTest", "t", 0, 0, 0, 10, 10, nullptr);
        while (!ownerMayEnd) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    while (window == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::atomic<LRESULT> waitingAnswer{-1};
    std::thread waitingSender([&] { waitingAnswer = sendMessage(window, WM_USER + 1, 21, 0); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(waitingAnswer.load(), -1);  // the owner is alive and does not pump: the send waits
    ownerMayEnd = true;
    owner.join();

    std::atomic<LRESULT> laterAnswer{-1};
    std::thread laterSender([&] { laterAnswer = sendMessage(window, WM_USER + 1, 21, 0); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((waitingAnswer == -1 || laterAnswer == -1) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool answeredWhileTheWindowStillExists = waitingAnswer != -1 && laterAnswer != -1;
    EXPECT_TRUE(answeredWhileTheWindowStillExists) << "the sends waited for a thread that had ended";
    if (!answeredWhileTheWindowStillExists) destroyWindow(window);  // fail rather than hang
    waitingSender.join();
    laterSender.join();
    EXPECT_EQ(waitingAnswer.load(), 0);
    EXPECT_EQ(laterAnswer.load(), 0);
    destroyWindow(window);
}

TEST_F(WindowLayer, InputSeenByTheQueueFeedsKeyStateAndCursor) {
    HWND window = make(0, 50, 60, 200, 100);
    postMessage(window, WM_KEYDOWN, VK_CONTROL, 0);
    postMessage(window, WM_MOUSEMOVE, 0, MAKELPARAM(7, 8));
    MSG message{};
    while (peekMessage(&message, nullptr, PM_REMOVE)) {
    }
    EXPECT_NE(getAsyncKeyState(VK_CONTROL) & 0x8000, 0);
    POINT point{};
    getCursorPos(&point);
    EXPECT_EQ(point.x, 57);
    EXPECT_EQ(point.y, 68);
    postMessage(window, WM_KEYUP, VK_CONTROL, 0);
    while (peekMessage(&message, nullptr, PM_REMOVE)) {
    }
    EXPECT_EQ(getAsyncKeyState(VK_CONTROL), 0);
}

TEST_F(WindowLayer, PresentedPictureIsKeptRowByRow) {
    HWND window = make(0, 0, 0, 4, 2);
    // Three pixels wide with a pitch of four: the padding must not leak into the kept picture.
    const std::uint16_t pixels[] = {1, 2, 3, 0xFFFF, 4, 5, 6, 0xFFFF};
    EXPECT_FALSE(presentRgb565(window, pixels, 3, 2, 5));  // odd pitch
    EXPECT_FALSE(presentRgb565(window, pixels, 3, 2, 4));  // pitch shorter than a row
    ASSERT_TRUE(presentRgb565(window, pixels, 3, 2, 8));
    const PresentedFrame frame = presentedFrame(window);
    EXPECT_EQ(frame.width, 3);
    EXPECT_EQ(frame.count, 1u);
    EXPECT_EQ(frame.pixels, (std::vector<std::uint16_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(WindowLayer, DefaultProcedureDestroysOnCloseAndCursorsRoundTrip) {
    HWND window = make(0, 0, 0, 10, 10);
    setClassCursor(window, loadCursor(SystemCursor::Hand));
    EXPECT_EQ(cursorKind(getClassCursor(window)), SystemCursor::Hand);
    setCursor(loadCursor(SystemCursor::IBeam));
    EXPECT_EQ(cursorKind(getCursor()), SystemCursor::IBeam);
    defWindowProc(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(isWindow(window));
}

TEST_F(WindowLayer, RectanglePresentCopiesOnlyTheRectanglesClippedToTheClientArea) {
    HWND window = make(0, 0, 0, 3, 2);  // client 3 x 2
    // A surface wider than the window (4 x 3), as window surfaces are.
    const std::uint16_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const RECT inside{1, 0, 2, 2};
    ASSERT_TRUE(presentRgb565Rectangles(window, pixels, 4, 3, 8, &inside, 1));
    EXPECT_EQ(presentedFrame(window).pixels, (std::vector<std::uint16_t>{0, 2, 0, 0, 6, 0}));
    const RECT beyond{-5, -5, 100, 100};
    ASSERT_TRUE(presentRgb565Rectangles(window, pixels, 4, 3, 8, &beyond, 1));
    const PresentedFrame frame = presentedFrame(window);
    EXPECT_EQ(frame.width, 3);
    EXPECT_EQ(frame.height, 2);
    EXPECT_EQ(frame.pixels, (std::vector<std::uint16_t>{1, 2, 3, 5, 6, 7}));
    EXPECT_EQ(frame.count, 2u);
}

TEST_F(WindowLayer, ClassIconIsShownByWindowsMadeAfterIt) {
    HWND before = createWindow(0, "layertest", "before", WS_OVERLAPPEDWINDOW, 0, 0, 50, 40, nullptr);
    ASSERT_NE(before, nullptr);
    const WindowIcon icon{2, 1, {0xFF102030u, 0x00000000u}};
    struct Case {
        const char* name;
        const char* className;
        WindowIcon icon;
        bool accepted;
    };
    const Case cases[] = {
        {"unknown class", "no such class", icon, false},
        {"pixels do not match the size", "layertest", WindowIcon{2, 2, {1u, 2u, 3u}}, false},
        {"empty", "layertest", WindowIcon{}, false},
        {"class name in another case", "LayerTest", icon, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(setClassIcon(c.className, c.icon), c.accepted);
    }
    HWND after = createWindow(0, "layertest", "after", WS_OVERLAPPEDWINDOW, 0, 0, 50, 40, nullptr);
    ASSERT_NE(after, nullptr);
    const WindowIcon shown = getWindowIcon(after);
    EXPECT_EQ(shown.width, 2);
    EXPECT_EQ(shown.height, 1);
    EXPECT_EQ(shown.argb, icon.argb);
    EXPECT_EQ(getWindowIcon(before).width, 0) << "a window keeps the icon its class had when it was made";
    EXPECT_EQ(getWindowIcon(nullptr).width, 0);
    destroyWindow(after);
    destroyWindow(before);
}

// A display that cannot be reached must not leave the program running with windows nobody can see:
// the start fails with its message instead of falling back to an offscreen driver.
TEST_F(WindowLayer, FocusMovingToAnotherWindowTellsTheOldOneHeadless) {
    HWND first = make(WS_VISIBLE, 0, 0, 50, 50);
    HWND second = make(WS_VISIBLE, 60, 0, 50, 50);
    setFocus(first);
    {
        std::lock_guard lock(seenMutex);
        seen().clear();
    }
    EXPECT_EQ(setFocus(second), first);
    EXPECT_EQ(getFocus(), second);
    setFocus(second);  // no move: nothing said
    std::vector<Seen> told;
    {
        std::lock_guard lock(seenMutex);
        for (const Seen& s : seen()) {
            if (s.message == WM_KILLFOCUS) told.push_back(s);
        }
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].window, first);
    EXPECT_EQ(told[0].wParam, reinterpret_cast<WPARAM>(second));
    // A destroyed window is told nothing.
    destroyWindow(second);
    setFocus(first);
    std::lock_guard lock(seenMutex);
    EXPECT_EQ(std::count_if(seen().begin(), seen().end(), [](const Seen& s) { return s.message == WM_KILLFOCUS; }), 1);
}

TEST_F(WindowLayer, FlashingIsRecordedPerKnownWindowHeadless) {
    HWND first = make(WS_VISIBLE, 0, 0, 50, 50);
    HWND second = make(0, 60, 0, 50, 50);
    clearRecordedFlashes();
    EXPECT_TRUE(flashWindow(second, true));
    EXPECT_TRUE(flashWindow(first, true));
    destroyWindow(second);
    EXPECT_FALSE(flashWindow(second, true));
    EXPECT_FALSE(flashWindow(nullptr, true));
    EXPECT_EQ(recordedFlashes(), (std::vector<HWND>{second, first}));
    clearRecordedFlashes();
    EXPECT_TRUE(recordedFlashes().empty());
}

TEST(WindowWorkArea, HeadlessTheSetRectangleElseTheWholeScreen) {
    RECT area{};
    setHeadlessWorkArea(RECT{});
    ASSERT_TRUE(getWorkArea(&area));
    EXPECT_EQ(area.left, 0);
    EXPECT_EQ(area.top, 0);
    EXPECT_EQ(area.right, getSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(area.bottom, getSystemMetrics(SM_CYSCREEN));
    setHeadlessWorkArea(RECT{0, 0, 640, 450});
    ASSERT_TRUE(getWorkArea(&area));
    EXPECT_EQ(area.right, 640);
    EXPECT_EQ(area.bottom, 450);
    setHeadlessWorkArea(RECT{});
    EXPECT_FALSE(getWorkArea(nullptr));
}

TEST(WindowDisplay, UnreachableDisplayIsReportedNotReplacedByAnOffscreenOne) {
    EXPECT_EXIT(
        {
            unsetenv("QEL_HEADLESS");
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("WAYLAND_DISPLAY");
            setenv("DISPLAY", ":59999", 1);
            registerWindowClass("unreachable", defWindowProc, nullptr);
            HWND window = createWindow(0, "unreachable", "t", WS_OVERLAPPEDWINDOW, 0, 0, 50, 40, nullptr);
            std::_Exit(window != nullptr ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "window: no display \\(the window system refused the connection\\)");
}

// Each platform window is a top-level window of the display, a child placed over its parent: it shows
// there only while every window above it is visible, so the children of a hidden window (the helper
// windows of a window the runtime keeps invisible) map nothing. Run in a child process (the display is
// the process's); the failed steps are its exit code's bits.
namespace {
int childWindowsFollowTheirParents() {
    setenv("QEL_HEADLESS", "0", 1);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("DISPLAY", ":59998", 1);
    registerWindowClass("chain", defWindowProc, nullptr);
    HWND top = createWindow(0, "chain", "top", WS_OVERLAPPEDWINDOW, 0, 0, 200, 150, nullptr);
    HWND middle = createWindow(0, "chain", "", WS_VISIBLE, 10, 10, 100, 80, top);
    HWND leaf = createWindow(0, "chain", "", WS_VISIBLE, 5, 5, 50, 40, middle);
    if (nativeDisplayWindow(top) == nullptr || nativeDisplayWindow(leaf) == nullptr) return 64;
    const auto shown = [](HWND window) {
        auto* native = static_cast<SDL_Window*>(nativeDisplayWindow(window));
        return native != nullptr && (SDL_GetWindowFlags(native) & SDL_WINDOW_SHOWN) != 0;
    };
    struct Step {
        HWND window;
        int command;
        bool top, middle, leaf;
    };
    const Step steps[] = {
        {nullptr, 0, false, false, false},      // made: the top window is hidden
        {top, SW_SHOW, true, true, true},       // shown: its children with it
        {middle, SW_HIDE, true, false, false},  // a hidden middle hides the leaf
        {middle, SW_SHOW, true, true, true},
        {top, SW_HIDE, false, false, false},    // the whole chain goes
    };
    int failed = 0;
    for (int i = 0; i < static_cast<int>(std::size(steps)); ++i) {
        const Step& step = steps[i];
        if (step.window != nullptr) showWindow(step.window, step.command);
        if (shown(top) != step.top || shown(middle) != step.middle || shown(leaf) != step.leaf) failed |= 1 << i;
        // The windows' own visibility stays theirs: only the display state follows the chain.
        if (!isWindowVisible(leaf)) failed |= 32;
    }
    return failed;
}
}  // namespace

TEST(WindowDisplay, AChildShowsOnTheDisplayOnlyWhileEveryWindowAboveItIsVisible) {
    EXPECT_EXIT(std::_Exit(childWindowsFollowTheirParents()), ::testing::ExitedWithCode(0), "");
}

// A press in another of our windows while the display gives the keyboard to the first: the focus move is
// told before the press (as the system does), and the display's own report of that move, which a window
// manager that focuses by the pointer sends after the press, is not told again. Told late, the first
// window's focus loss would reach it after the press had focused a field in the second.
TEST(WindowDisplay, APressTellsTheFocusMoveBeforeThePressAndOnlyOnce) {
    EXPECT_EXIT(
        {
            // A display named, and SDL's offscreen driver behind it: the display's events are the test's.
            unsetenv("QEL_HEADLESS");
            setenv("DISPLAY", ":59998", 1);
            setenv("SDL_VIDEODRIVER", "offscreen", 1);
            registerWindowClass("pressfocus", recordingProcedure, nullptr);
            HWND first = createWindow(0, "pressfocus", "a", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 80, nullptr);
            HWND second = createWindow(0, "pressfocus", "b", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 0, 100, 80, nullptr);
            const auto drain = [] {
                MSG message{};
                for (int i = 0; i < 5; ++i) {
                    while (peekMessage(&message, nullptr, PM_REMOVE)) dispatchMessage(&message);
                    sleepMs(10);
                }
            };
            drain();
            auto* a = static_cast<SDL_Window*>(nativeDisplayWindow(first));
            auto* b = static_cast<SDL_Window*>(nativeDisplayWindow(second));
            if (!a || !b) std::_Exit(2);
            const auto focus = [](SDL_Window* window, SDL_WindowEventID what) {
                SDL_Event event{};
                event.type = SDL_WINDOWEVENT;
                event.window.windowID = SDL_GetWindowID(window);
                event.window.event = static_cast<Uint8>(what);
                SDL_PushEvent(&event);
            };
            const auto button = [](SDL_Window* window, Uint32 type) {
                SDL_Event event{};
                event.type = type;
                event.button.windowID = SDL_GetWindowID(window);
                event.button.button = SDL_BUTTON_LEFT;
                event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
                event.button.clicks = 1;
                event.button.x = 10;
                event.button.y = 10;
                SDL_PushEvent(&event);
            };
            focus(a, SDL_WINDOWEVENT_FOCUS_GAINED);
            drain();
            {
                std::lock_guard lock(seenMutex);
                seen().clear();
            }
            button(b, SDL_MOUSEBUTTONDOWN);
            button(b, SDL_MOUSEBUTTONUP);
            focus(a, SDL_WINDOWEVENT_FOCUS_LOST);
            focus(b, SDL_WINDOWEVENT_FOCUS_GAINED);
            drain();
            std::string told;
            {
                std::lock_guard lock(seenMutex);
                for (const Seen& s : seen()) {
                    const char* name = s.message == WM_ACTIVATE     ? "activate"
                                       : s.message == WM_SETFOCUS    ? "setfocus"
                                       : s.message == WM_KILLFOCUS   ? "killfocus"
                                       : s.message == WM_LBUTTONDOWN ? "down"
                                       : s.message == WM_LBUTTONUP   ? "up"
                                                                     : nullptr;
                    if (!name) continue;
                    told += std::string(s.window == first ? "a:" : "b:") + name;
                    if (s.message == WM_ACTIVATE) told += std::to_string(s.wParam);
                    told += " ";
                }
            }
            std::fprintf(stderr, "told: %s\n", told.c_str());
            std::_Exit(told == "a:activate0 a:killfocus b:activate2 b:setfocus b:down b:up " && getFocus() == second
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "told: a:activate0 a:killfocus b:activate2 b:setfocus b:down b:up \n");
}
