// The Window element and its native window, headless: the loop's pacing under the manual clock, closing,
// frame styles, sizing limits and what the window shows.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <string>
#include <vector>

#include "core/system/System.h"
#include "core/items/ItemSystem.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "render/windows/MsWindow.h"
#include "render/windows/Window.h"
#include "render/windows/WindowState.h"
#include "testsupport/PrintedLines.h"

using namespace platform;

namespace {

class ManualClock {
public:
    ManualClock() {
        useManualClock(1'000'000);
        takeRecordedSleeps();
    }
    ~ManualClock() { useRealClock(); }
};

// A child whose every update takes the given time on the manual clock, like a busy element would.
class SlowChild : public Item {
public:
    explicit SlowChild(int ms) : ms_(ms) {}
    void OnUpdate(std::uint32_t) override { ++calls; advanceManualClock(ms_); }
    int calls = 0;
    Item* clone() override { return new SlowChild(ms_); }

private:
    int ms_;
};

// Runs the loop of a window that gets a close request before its first frame.
std::vector<std::int64_t> sleepsOfALoopClosedAtOnce(Window& window) {
    discardPostedMessages();
    window.OnCreat();
    postMessage(window.getHWnd(), WM_CLOSE, 0, 0);
    window.__systemupdateall();
    return takeRecordedSleeps();
}

}  // namespace

TEST(WindowPacing, FramePauseTable) {
    struct Case {
        int fps;
        std::int64_t updateMs;
        std::uint32_t updateCount;
        int expected;
    };
    const Case cases[] = {
        {60, 0, 1, 0},   {60, 0, 2, 0},    // no pause before the third update
        {60, 0, 3, 16},  {60, 10, 3, 6},   {60, 16, 3, 0}, {60, 40, 9, 0},  // an update longer than a frame
        {10, 0, 3, 100}, {5, 0, 3, 100},   // at most 100 ms
        {30, 1, 50, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fps << " fps, " << c.updateMs << " ms, update " << c.updateCount);
        EXPECT_EQ(Window::framePauseMs(c.fps, c.updateMs, c.updateCount), c.expected);
    }
}

TEST(WindowLoop, CloseWithoutProcedureEndsTheLoopAfterTwentyMilliseconds) {
    ManualClock clock;
    Window window;
    const auto sleeps = sleepsOfALoopClosedAtOnce(window);
    // Updates 1 and 2 run without a pause; then 1000 / 60 ms per frame: updates 3 and 4 come before the
    // delete time (20 ms after the close), update 5 deletes the window and pauses once more.
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{16, 16, 16}));
    EXPECT_TRUE(window.isDestroyed());
    EXPECT_FALSE(isWindowVisible(window.getHWnd()));
}

TEST(WindowLoop, PauseShrinksByTheUpdateTime) {
    ManualClock clock;
    Window window;
    auto* child = new SlowChild(10);
    window.append(child);
    window.setFlipspeed(20);  // 50 ms frames
    const auto sleeps = sleepsOfALoopClosedAtOnce(window);
    // Updates 1 and 2 (20 ms of child work) reach the delete time; update 3 pauses 50 - 10 ms; update 4
    // deletes the window and updates no child, so its pause is the whole frame.
    EXPECT_EQ(child->calls, 3);
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{40, 50}));
    EXPECT_TRUE(window.isDestroyed());
}

TEST(WindowLoop, SendsFromAnotherThreadAreAnsweredDuringThePauseBetweenPasses) {
    discardPostedMessages();
    Window window;
    window.OnCreat();
    auto* minimised = new Window;
    window.append(minimised);
    minimised->OnCreat();
    for (int i = 0; i < 3; ++i) window.update();
    minimised->showWindow("min");
    window.update();
    ASSERT_TRUE(window.isNormalWindowShow());
    ASSERT_TRUE(minimised->isVisible());
    ASSERT_FALSE(minimised->isNormalWindowShow());
    // A minimised window asks for a 36 ms pause each pass at 60 fps; a send waiting for the next pass
    // would take that long, 100 of them over 3 s.
    std::atomic<std::int64_t> sendsMs{-1};
    std::thread sender([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) sendMessage(window.getHWnd(), WM_USER + 1, 0, 0);
        sendsMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        postMessage(window.getHWnd(), WM_CLOSE, 0, 0);
    });
    window.__systemupdateall();
    sender.join();
    EXPECT_GE(sendsMs.load(), 0);
    EXPECT_LT(sendsMs.load(), 1000);
}

TEST(WindowClose, ProcedureOnCloseKeepsTheWindow) {
    ManualClock clock;
    Window kept;
    kept.OnCreat();
    kept.zml("void onclose(){}");
    sendMessage(kept.getHWnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(kept.getDelTime(), -1);
    EXPECT_TRUE(isWindow(kept.getHWnd()));

    Window closed;
    closed.OnCreat();
    sendMessage(closed.getHWnd(), WM_CLOSE, 0, 0);
    EXPECT_EQ(closed.getDelTime(), closed.currentTimeMillis(false) + 20);
    // The native window is never destroyed by a close: the layer answers it.
    EXPECT_TRUE(isWindow(closed.getHWnd()));
}

TEST(WindowClose, AServerAsksBeforeItsWindowCloses) {
    ManualClock clock;
    ItemSystem::M_ISSERVER = 1;
    struct Case {
        int answer;
        bool closes;
    };
    const Case cases[] = {{IDNO, false}, {IDYES, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Window window;
        window.OnCreat();
        clearRecordedMessageBoxes();
        setHeadlessMessageBoxAnswer(c.answer);
        sendMessage(window.getHWnd(), WM_CLOSE, 0, 0);
        setHeadlessMessageBoxAnswer(0);
        const auto boxes = recordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "will close server?");
        EXPECT_EQ(boxes[0].caption, "Tovenna");
        EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONSTOP);
        EXPECT_EQ(window.getDelTime() != -1, c.closes);
    }
    ItemSystem::M_ISSERVER = 0;
    // Not a server: no question.
    Window window;
    window.OnCreat();
    clearRecordedMessageBoxes();
    sendMessage(window.getHWnd(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(recordedMessageBoxes().empty());
    EXPECT_NE(window.getDelTime(), -1);
}

TEST(WindowProcedureActivation, FocusInAndOutRunTheActivationHandlers) {
    Window window;
    window.OnCreat();
    window.zml("void OnActivate(){print(handler activate)}\nvoid OnDeactivate(){print(handler deactivate)}");
    testsupport::takePrintedLines();
    window.WndProc(window.getHWnd(), WM_ACTIVATE, WA_INACTIVE, 0);
    window.WndProc(window.getHWnd(), WM_ACTIVATE, WA_ACTIVE, 0);
    std::vector<std::string> handlers;
    for (const std::string& line : testsupport::takePrintedLines()) {
        if (line.rfind("handler ", 0) == 0) handlers.push_back(line);
    }
    ASSERT_EQ(handlers.size(), 2u);
    EXPECT_NE(handlers[0].find("handler deactivate"), std::string::npos);
    EXPECT_NE(handlers[1].find("handler activate"), std::string::npos);
}

TEST(WindowClose, CloseReachingAWindowWithoutElementIsAnsweredAndTheWindowStays) {
    MsWindow native(nullptr);
    HWND window = native.create(0, 0, 100, 80, "", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    native.detach();
    EXPECT_EQ(sendMessage(window, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(isWindow(window));
}

TEST(NativeWindow, CreationCentredForTheDefaultSizeThenSizedByItsClientArea) {
    MsWindow native(nullptr);
    HWND window = native.create(-1, -1, 300, 200, "a caption", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(getClassName(window), "tovvena2.0");
    EXPECT_EQ(getWindowText(window), "a caption");
    EXPECT_FALSE(isWindowVisible(window));
    RECT outer{};
    RECT client{};
    getWindowRect(window, &outer);
    getClientRect(window, &client);
    EXPECT_EQ(outer.left, (getSystemMetrics(SM_CXSCREEN) - 640) / 2);
    EXPECT_EQ(outer.top, (getSystemMetrics(SM_CYSCREEN) - 480) / 2);
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
    // Two characters are no caption.
    MsWindow plain(nullptr);
    EXPECT_EQ(getWindowText(plain.create(0, 0, 10, 10, "ab", nullptr, nullptr)), "tovena2.0");
}

TEST(NativeWindow, FrameStylesByName) {
    struct Step {
        const char* name;
        DWORD set;    // bits that must be set afterwards
        DWORD clear;  // bits that must be clear afterwards
        bool lineFrame;
        bool inForce;
    };
    const DWORD captionAndSizing = WS_CAPTION | WS_THICKFRAME;
    const Step steps[] = {
        {"NO", 0, captionAndSizing, false, false},
        {"X", 0, captionAndSizing, false, false},  // one character: like "NO"
        {"FIXED_LINE2", 0, captionAndSizing, true, true},
        {"MAX", WS_OVERLAPPEDWINDOW, 0, true, false},  // the line frame is kept, not in force
        {"NOSIZE_CAP", WS_CAPTION | WS_MAXIMIZEBOX | WS_THICKFRAME, 0, true, false},
        {"FIXED_LINE", 0, captionAndSizing, true, true},
        {"anything", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 0, false, false},
    };
    MsWindow native(nullptr);
    HWND window = native.create(0, 0, 200, 100, "", nullptr, nullptr);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        native.setFrameStyle(step.name);
        const auto style = static_cast<DWORD>(getWindowLongPtr(window, GWL_STYLE));
        EXPECT_EQ(style & step.set, step.set);
        EXPECT_EQ(style & step.clear, 0u);
        EXPECT_EQ(native.lineFrame() != nullptr, step.lineFrame);
        EXPECT_EQ(native.lineFrameInForce(), step.inForce);
    }
    // The same name again changes nothing, even when the style word was changed behind its back.
    native.setFrameStyle("NO");
    setWindowLongPtr(window, GWL_STYLE, WS_CAPTION);
    native.setFrameStyle("NO");
    EXPECT_EQ(static_cast<DWORD>(getWindowLongPtr(window, GWL_STYLE)), WS_CAPTION);
}

TEST(NativeWindow, FullScreenMinimiseAndTheCursorInClientCoordinates) {
    MsWindow native(nullptr);
    HWND window = native.create(100, 50, 200, 100, "", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const DWORD captionAndSizing = WS_CAPTION | WS_THICKFRAME;
    native.setFullScreen(true);
    EXPECT_EQ(static_cast<DWORD>(getWindowLongPtr(window, GWL_STYLE)) & captionAndSizing, 0u);
    EXPECT_TRUE(isZoomed(window));
    native.setFullScreen(false);
    EXPECT_EQ(static_cast<DWORD>(getWindowLongPtr(window, GWL_STYLE)) & captionAndSizing, captionAndSizing);
    EXPECT_FALSE(isZoomed(window));
    native.minimize();
    EXPECT_TRUE(isIconic(window));

    POINT origin{0, 0};
    clientToScreen(window, &origin);
    setCursorPos(origin.x + 7, origin.y + 9);
    const POINT inside = native.cursorInClient();
    EXPECT_EQ(inside.x, 7);
    EXPECT_EQ(inside.y, 9);
}

TEST(NativeWindow, ClassAsksForDoubleClicksAndRedrawsOnResize) {
    MsWindow native(nullptr);
    HWND window = native.create(0, 0, 100, 80, "", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(getClassStyle(window), CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
}

TEST(NativeWindow, ShowsTheClassIcon) {
    MsWindow native(nullptr);
    HWND window = native.create(0, 0, 100, 80, "", nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const WindowIcon icon = getWindowIcon(window);
    ASSERT_EQ(icon.width, 32);
    ASSERT_EQ(icon.height, 32);
    ASSERT_EQ(icon.argb.size(), 32u * 32u);
    EXPECT_EQ(icon.argb[0] >> 24, 0u) << "transparent corner";
    EXPECT_EQ(icon.argb[16 * 32 + 16] >> 24, 0xFFu) << "opaque middle";
}

TEST(NativeWindow, ModuleInstanceAndErrorReport) {
    int module = 0;
    MsWindow::setNativeWindowInstance(reinterpret_cast<HINSTANCE>(&module));
    EXPECT_EQ(MsWindow::nativeWindowInstance(), reinterpret_cast<HINSTANCE>(&module));
    MsWindow::setNativeWindowInstance(nullptr);
    testsupport::takePrintedLines();
    MsWindow::reportError("no window %d", 5);
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), "程序异常:no window 5"));
}

TEST(NativeWindow, LineFrameZonesAndDrag) {
    struct Case {
        int x, y, grip, mode;
    };
    // A 100 x 80 client area with drag bands of 4 pixels and a 17 x 17 grip square.
    const Case cases[] = {
        {0, 0, 0, 4},   {50, 0, 0, 3},  {99, 0, 0, 5},   {0, 40, 0, 1},  {50, 40, 0, 0},
        {99, 40, 0, 2}, {0, 79, 0, 7},  {50, 79, 0, 6},  {99, 79, 0, 8}, {90, 70, 0, 0},
        {90, 70, 1, 8}, {82, 62, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " grip " << c.grip);
        EXPECT_EQ(lineFrameZone(c.x, c.y, 100, 80, c.grip).mode, c.mode);
    }
    const RECT start{100, 100, 300, 200};
    const int grab[4] = {5, 6, -7, -8};  // the cursor went down 5 right of the left edge, ...
    const RECT left = lineFrameDragRect(1, start, 50, 999, grab);
    EXPECT_EQ(left.left, 45);
    EXPECT_EQ(left.right, 300);
    EXPECT_EQ(left.top, 100);
    const RECT corner = lineFrameDragRect(8, start, 400, 500, grab);
    EXPECT_EQ(corner.right, 407);
    EXPECT_EQ(corner.bottom, 508);
    EXPECT_EQ(corner.left, 100);
}

TEST(WindowElement, LimitsAndStoredRequests) {
    Window window;
    window.setFlipspeed(0);
    EXPECT_EQ(window.getFlipspeed(), 10);
    window.setMaxArea(0, -5);
    int width = 0, height = 0;
    window.getMaxArea(width, height);
    EXPECT_EQ(width, INT_MAX);
    EXPECT_EQ(height, INT_MAX);
    window.setMinArea(300, 200);
    window.setSize(10, 500);
    EXPECT_EQ(window.getWidth(), 300);
    EXPECT_EQ(window.getHeight(), 500);
    window.showWindow("max");  // before the native window exists: only stored
    EXPECT_EQ(window.state().pendingShow, "max");
    EXPECT_EQ(window.state().showState, 5);
    window.setKeepInScreen(true);
    window.setPos(-10, 5);
    EXPECT_EQ(window.getX(), 0);
    EXPECT_EQ(window.getY(), 5);
}

TEST(WindowElement, FirstFramesShowTheWindowAndPresentItsSurface) {
    ManualClock clock;
    Window window;
    window.setSize(120, 90);
    window.OnCreat();
    HWND native = window.getHWnd();
    ASSERT_NE(native, nullptr);
    EXPECT_FALSE(isWindowVisible(native));
    window.update();
    EXPECT_TRUE(isWindowVisible(native));
    EXPECT_EQ(getForegroundWindow(), native);
    const PresentedFrame frame = presentedFrame(native);
    ASSERT_EQ(frame.width, 120);
    ASSERT_EQ(frame.height, 90);
    for (std::uint16_t pixel : frame.pixels) ASSERT_EQ(pixel, 0xFFFF);
}

// The size a script gives reaches the native window's client area in every state the window is in
// when it is given: before the first frame shows it, hidden again, shown, or minimised and restored.
TEST(WindowElement, EverySizeChangeReachesTheNativeWindow) {
    struct Case {
        const char* state;
        int width;
        int height;
    };
    const Case cases[] = {{"created", 256, 510}, {"hidden", 280, 150}, {"shown", 300, 220}, {"minimised", 420, 330}};
    for (const char* frame : {"", "NOSIZE_CAP", "FIXED_LINE"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.state << ", frame \"" << frame << "\"");
            ManualClock clock;
            Window window;
            if (*frame != 0) window.setBorder(frame);
            window.OnCreat();
            HWND native = window.getHWnd();
            ASSERT_NE(native, nullptr);
            const std::string state = c.state;
            if (state != "created") window.update();  // the first frames show it
            if (state == "hidden") showWindow(native, SW_HIDE);
            if (state == "minimised") showWindow(native, SW_MINIMIZE);
            window.setSize(c.width, c.height);
            if (state == "minimised") showWindow(native, SW_RESTORE);
            RECT client{};
            getClientRect(native, &client);
            EXPECT_EQ(client.right, c.width);
            EXPECT_EQ(client.bottom, c.height);
            EXPECT_EQ(window.getWidth(), c.width);
            EXPECT_EQ(window.getHeight(), c.height);
        }
    }
}

TEST(WindowElement, UserResizeBecomesTheElementSize) {
    ManualClock clock;
    Window window;
    window.OnCreat();
    window.update();
    RECT outer{};
    getWindowRect(window.getHWnd(), &outer);
    moveWindow(window.getHWnd(), outer.left, outer.top, (outer.right - outer.left) + 30,
               (outer.bottom - outer.top) + 20, true);
    window.update();
    EXPECT_EQ(window.getWidth(), 670);
    EXPECT_EQ(window.getHeight(), 500);
}

TEST(WindowElement, LineFrameDragSizesTheWindowWithinItsLimits) {
    Window window;
    window.setSize(200, 100);
    window.setBorder("FIXED_LINE");
    window.OnCreat();
    window.setMaxArea(220, 500);
    HWND native = window.getHWnd();
    ASSERT_NE(native, nullptr);
    RECT before{};
    getWindowRect(native, &before);
    ASSERT_EQ(before.right - before.left, 200);  // no frame: the window is its client area
    // Press in the bottom-right corner and let go 40 right and 30 down.
    sendMessage(native, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(199, 99));
    EXPECT_EQ(getCapture(), native);
    sendMessage(native, WM_LBUTTONUP, 0, MAKELPARAM(239, 129));
    RECT after{};
    getWindowRect(native, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, 220);  // 240 wanted, held at the maximum width
    EXPECT_EQ(after.bottom - after.top, 130);
    EXPECT_EQ(getCapture(), nullptr);

    // A press in the middle is no drag: the element gets it.
    sendMessage(native, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 50));
    EXPECT_EQ(getCapture(), nullptr);

    // After "MAX" the line frame is kept but no longer in force: a corner press starts no drag.
    window.setBorder("MAX");
    sendMessage(native, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    EXPECT_EQ(getCapture(), nullptr);
    window.setBorder("FIXED_LINE");
    sendMessage(native, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    EXPECT_EQ(getCapture(), native);
    releaseCapture();
}

namespace {
std::vector<UINT> previousProcedureSaw;
LRESULT previousProcedure(HWND, UINT message, WPARAM, LPARAM) {
    previousProcedureSaw.push_back(message);
    return 77;
}
}  // namespace

TEST(NativeWindow, AttachedWindowPassesEveryMessageToItsOwnProcedure) {
    registerWindowClass("attachtest", &previousProcedure, nullptr);
    HWND existing = createWindow(0, "attachtest", "", 0, 0, 0, 50, 50, nullptr);
    previousProcedureSaw.clear();
    MsWindow native(nullptr);
    native.attach(existing);
    EXPECT_EQ(getWindowLongPtr(existing, GWLP_WNDPROC), reinterpret_cast<std::intptr_t>(&MsWindow::windowProcedure));
    EXPECT_EQ(sendMessage(existing, WM_USER + 3, 0, 0), 77);
    EXPECT_EQ(sendMessage(existing, WM_CLOSE, 0, 0), 77);
    EXPECT_EQ(previousProcedureSaw, (std::vector<UINT>{WM_USER + 3, WM_CLOSE}));
}

TEST(WindowElement, CentringAskedBeforeTheWindowShowsHappensAtTheFirstUpdate) {
    ManualClock clock;
    Window window;
    window.setSize(300, 200);
    window.OnCreat();
    window.setBorder("NOSIZE_CAP");
    window.centerToScreen(true);  // the window is still hidden: only remembered
    window.update();
    RECT outer{};
    getWindowRect(window.getHWnd(), &outer);
    EXPECT_EQ(outer.left, (getSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, (getSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
    window.update();  // the next frames keep it there
    window.update();
    RECT again{};
    getWindowRect(window.getHWnd(), &again);
    EXPECT_EQ(again.left, outer.left);
    EXPECT_EQ(again.top, outer.top);
    EXPECT_EQ(window.getX(), outer.left);
}

TEST(WindowElement, ADialogIsOwnedByTheNearestWindowAboveItUnlessIndependent) {
    auto* main = new Window();
    main->OnCreat();
    auto* group = new Item();  // a dialog may sit deeper than a direct child
    main->append(group);
    auto* dialog = new Window();
    group->append(dialog);
    dialog->OnCreat();
    auto* box = new Window();
    dialog->append(box);
    box->OnCreat();
    Window prototype(true);  // an independent class's prototype: its clones stand on their own
    auto* chat = static_cast<Window*>(prototype.clone());
    main->append(chat);
    chat->OnCreat();

    EXPECT_EQ(getWindowOwner(main->getHWnd()), nullptr);
    EXPECT_EQ(getWindowOwner(dialog->getHWnd()), main->getHWnd());
    EXPECT_EQ(getWindowOwner(box->getHWnd()), dialog->getHWnd());
    EXPECT_EQ(getWindowOwner(chat->getHWnd()), nullptr);
    // Owned is not a child: the dialog's native window stays a top-level window.
    EXPECT_EQ(getParent(dialog->getHWnd()), nullptr);
    delete main;
}

namespace {
std::vector<std::string> pluginsAskedFor;
HMODULE recordPlugin(const char* name) {
    pluginsAskedFor.push_back(name);
    return nullptr;
}
}  // namespace

TEST(WindowElement, ImportOfALibraryNameGoesToThePluginLoader) {
    Window::setPluginLoader(&recordPlugin);
    Window window;
    window.import("control.zll", 0);
    window.import("helper.dll", 0);
    window.import("Main.gml", 0);    // a script: not a library
    window.import("tool.ZLL", 0);    // the library test is case-sensitive, as the system's is
    EXPECT_EQ(pluginsAskedFor, (std::vector<std::string>{"control.zll", "helper.dll"}));
    Window::setPluginLoader(nullptr);
}
