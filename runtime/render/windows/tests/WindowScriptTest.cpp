// The window's script vocabulary, the windows and programs it opens, its message hooks, display
// changes, dropped files, the end request of a later instance, and the debug overlay. Headless.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/items/Child.h"
#include "core/files/File.h"
#include "core/items/ItemSystem.h"
#include "core/system/System.h"
#include "platform/window.h"
#include "render/windows/Window.h"
#include "render/windows/WindowInput.h"
#include "render/windows/WindowState.h"
#include "testsupport/FileContents.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/TemporaryFolder.h"

using namespace platform;

namespace {

// The code that hascord makes of the name selects the command in fun. The caller stands for the
// element whose script asks; it stays null except where a test is about who is asking.
int call(Item& element, const char* name, const char* args, Item* caller = nullptr) {
    return static_cast<int>(element.fun(System::hascord(name), args, caller));
}

// The printed lines that begin with the prefix, in order.
std::vector<std::string> printedWith(const std::string& prefix) {
    std::vector<std::string> found;
    // Taking the lines empties the store, so lines without the prefix are lost as well. A test
    // that needs two kinds of lines must fetch them in one call.
    for (const std::string& line : testsupport::takePrintedLines()) {
        // The prefix may stand anywhere in the line, and the text is kept from there on, so
        // whatever is printed before it does not matter. An empty prefix matches at 0 and returns
        // each line whole.
        const std::size_t at = line.find(prefix);
        if (at == std::string::npos) continue;
        std::string text = line.substr(at);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        found.push_back(text);
    }
    return found;
}

// Runs the messages posted to this thread so far.
void runPostedMessages() {
    MSG message{};
    // The bound of 100 keeps a handler that posts a new message each time from holding the test
    // here forever.
    for (int i = 0; i < 100 && peekMessage(&message, nullptr, PM_REMOVE); ++i) dispatchMessage(&message);
}

// A window registered as the screen, as the start-up makes it: "open" makes windows below it.
class ScreenWindow : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs before each test, but the class may be added only once per process, hence the
        // static.
        static const bool registered = System::addClass("window", new Window());
        ASSERT_TRUE(registered);
        discardPostedMessages();
        screen_.OnCreat();
        // Code under test finds the screen through this raw pointer. It is set once OnCreat has
        // run, and TearDown must clear it before the fixture destroys screen_.
        ItemRuntime::screen = &screen_;
        System::Print("test start\n");  // the process's first printed line is never shown
        testsupport::takePrintedLines();
    }
    void TearDown() override {
        ItemRuntime::screen = nullptr;
        // These switches belong to the process, not to the window, so a value left behind would
        // leak into the next test. The active window could also point to a destroyed screen_.
        window_input::setAlwaysActiveWindow(nullptr);
        window_input::setDebugKeys(true);
        window_input::setOverlay(false);
        File::releaseAllMemFile();
    }
    Window screen_;
    testsupport::TemporaryFolder folder_;
};

}  // namespace

TEST_F(ScreenWindow, OpenRunsTheScriptWithCommasAsStatementsThenImportsTheFile) {
    const std::string file = folder_ / "second.zml";
    // The imported file sees what the script set: the script ran first.
    testsupport::writeFile(file, "var order=imported;print(open imported)");
    // The quotes keep the comma inside the script from splitting the argument: the command sees
    // the file, an ignored second argument and one script with two statements.
    const std::string args = "\"" + file + "\", unused , 'var first=1,var order=script'";
    EXPECT_EQ(call(screen_, "open", args.c_str()), 1);
    EXPECT_EQ(call(screen_, "open", ", , \"var lone=yes\""), 1);
    std::vector<Window*> opened;
    if (Child* children = screen_.getChild()) {
        for (Item* child : children->getVector()) {
            // The cast skips children that are not windows, so the count below is of opened
            // windows only.
            if (auto* window = dynamic_cast<Window*>(child)) opened.push_back(window);
        }
    }
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_STREQ(opened[0]->getVarString("first"), "1");
    // The script sets "script" and the file then overwrites it. In the reverse order this would
    // read "script".
    EXPECT_STREQ(opened[0]->getVarString("order"), "imported");
    EXPECT_EQ(printedWith("open "), std::vector<std::string>{"open imported"});
    // Only a script, in double quotes: nothing imported.
    EXPECT_STREQ(opened[1]->getVarString("lone"), "yes");
    EXPECT_EQ(opened[1]->getVar("order"), nullptr);
}

TEST_F(ScreenWindow, SwitchesOfTheScript) {
    Window& w = screen_;
    call(w, "movein", "");
    EXPECT_EQ(w.state().keepInScreen, 0);
    call(w, "movein", "Screen");
    EXPECT_EQ(w.state().keepInScreen, 1);
    // One line for two calls: the empty argument printed nothing.
    EXPECT_EQ(printedWith("Window mov in screen").size(), 1u);

    call(w, "alwaysactive", "true");
    // The setting lives in two places, the process-wide pointer and the window's own state, and
    // both must follow the command.
    EXPECT_EQ(window_input::alwaysActiveWindow(), &w);
    EXPECT_EQ(w.state().alwaysActive, 1);
    call(w, "alwaysactive", "false");
    EXPECT_EQ(window_input::alwaysActiveWindow(), nullptr);
    EXPECT_EQ(printedWith("set window alwaysactive="),
              (std::vector<std::string>{"set window alwaysactive=true", "set window alwaysactive=false"}));

    call(w, "opendebugkey", "false");
    EXPECT_FALSE(window_input::debugKeys());
    call(w, "opendebugkey", "true");
    EXPECT_TRUE(window_input::debugKeys());

    call(w, "usesystempaint", "false");
    EXPECT_EQ(w.state().useSystemPaint, 0);
    // This flag is static and TearDown does not restore it, so the test has to switch it back
    // itself.
    call(w, "big5language", "true");
    EXPECT_EQ(System::sm_bBig5Language, 1);
    call(w, "big5language", "false");
    EXPECT_EQ(System::sm_bBig5Language, 0);

    // Fewer than two numbers change nothing.
    call(w, "minarea", "30");
    int width = 0;
    int height = 0;
    w.getMinArea(width, height);
    // Still 1 and not 30: a lone number is not taken as the width.
    EXPECT_EQ(width, 1);
    call(w, "minarea", "30,40");
    w.getMinArea(width, height);
    EXPECT_EQ(width, 30);
    EXPECT_EQ(height, 40);
    // A deleted window answers everything and does nothing.
    Window gone;
    gone.del();
    // The answer is 1 for a deleted window too, so only the state below shows that nothing was
    // done.
    EXPECT_EQ(call(gone, "movein", "screen"), 1);
    EXPECT_EQ(gone.state().keepInScreen, 0);
}

TEST_F(ScreenWindow, ProgramsStartOnlyForScriptOfTheInstallation) {
    screen_.zml("void OnCreateProcessOk(){print(started ok)}\nvoid OnCreateProcessErr(){print(started err)}");
    call(screen_, "createProcess", "/bin/true");
    EXPECT_EQ(printedWith("started "), std::vector<std::string>{"started ok"});
    // What follows the comma is passed on as the program's argument, and it is what the error line
    // shows in brackets.
    call(screen_, "createProcess", "/no/such/program,-x");
    // The empty prefix fetches everything at once, because the order between the error line and
    // the handler's line is checked too.
    const std::vector<std::string> lines = printedWith("");
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (line.find("started ") != std::string::npos || line.find("createProcess[") != std::string::npos) {
            // Cuts the line at its first 'c' or 's', the initials of the two expected texts. This
            // works only while nothing printed before them contains either letter.
            kept.push_back(line.substr(line.find_first_not_of(' ', line.find_first_of("cs"))));
        }
    }
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "createProcess[-x] err");
    EXPECT_EQ(kept[1], "started err");

    // A page fetched from the network asks: refused, neither handler runs.
    const std::string page = folder_ / "page.gml";
    testsupport::writeFile(page, "print(page)");
    Item fetched;
    // The arguments pair a local file with the address it counts as coming from, so the item is
    // marked as fetched without a server.
    fetched.fun(System::hascord("LOADHTTPED"), (page + ",http://127.0.0.1/pages/").c_str(), nullptr);
    testsupport::takePrintedLines();
    // The same command succeeded above without a caller, so the refusal can only come from who is
    // asking.
    call(screen_, "createProcess", "/bin/true", &fetched);
    EXPECT_TRUE(printedWith("started ").empty());
}

TEST_F(ScreenWindow, HooksComeFirstAndTheFirstAnswerEndsTheMessage) {
    std::vector<std::string> seen;
    screen_.zml("void OnActivate(){print(activated)}");
    screen_.addMessageHook([&](HWND, UINT message, WPARAM, LPARAM) {
        seen.push_back("first " + std::to_string(message));
        return 0;
    });
    screen_.addMessageHook([&](HWND, UINT message, WPARAM, LPARAM) {
        seen.push_back("second " + std::to_string(message));
        // Any answer other than 0 ends the message. Here the 7 for WM_ACTIVATE keeps both the
        // third hook and the script's OnActivate from running.
        return message == WM_ACTIVATE ? 7 : 0;
    });
    screen_.addMessageHook([&](HWND, UINT message, WPARAM, LPARAM) {
        seen.push_back("third " + std::to_string(message));
        return 0;
    });
    EXPECT_TRUE(screen_.WndProc(screen_.getHWnd(), WM_ACTIVATE, WA_ACTIVE, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"first 6", "second 6"}));
    EXPECT_TRUE(printedWith("activated").empty());
    seen.clear();
    // Every hook answers 0, so all three run in the order they were added, and WndProc reports the
    // message as not handled.
    EXPECT_FALSE(screen_.WndProc(screen_.getHWnd(), WM_COMMAND, 0, 0));
    EXPECT_EQ(seen, (std::vector<std::string>{"first 273", "second 273", "third 273"}));
}

TEST_F(ScreenWindow, DisplayChangeLeavesTheTopMostBandUnlessKept) {
    screen_.setSize(300, 200);
    const HWND hwnd = screen_.getHWnd();
    const auto topmost = [&] { return (getWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    // WM_DISPLAYCHANGE carries the height in the high word and the width in the low one: 300 x 200
    // becomes 200 * 65536 + 300 = 13107500.
    const auto sizeParam = [](int w, int h) { return static_cast<LPARAM>((h << 16) | w); };
    // The two flags make the zero position and size ignored, so only the band changes.
    setWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ASSERT_TRUE(topmost());
    // The element's own size: no change.
    screen_.WndProc(hwnd, WM_DISPLAYCHANGE, 16, sizeParam(300, 200));
    EXPECT_TRUE(topmost());
    screen_.setKeepTopmostMark(true);
    screen_.WndProc(hwnd, WM_DISPLAYCHANGE, 16, sizeParam(1024, 768));
    EXPECT_TRUE(topmost());
    screen_.setKeepTopmostMark(false);
    // The message is the same as the one before, so the mark alone decides whether the window
    // leaves the band.
    screen_.WndProc(hwnd, WM_DISPLAYCHANGE, 16, sizeParam(1024, 768));
    EXPECT_FALSE(topmost());
    EXPECT_EQ(screen_.state().repaintRequest, 1);
}

TEST_F(ScreenWindow, DroppedFilesReachTheScriptAsGbkNames) {
    screen_.zml("var names=none;void OnDropFiles(t){names=t;print(dropped one)}");
    const std::string chinese = folder_ / "\xE4\xB8\xAD.txt";  // "中" in UTF-8
    // GBK has no code for the emoji in the third name, so that file is left out and the handler
    // runs twice for three paths.
    const std::vector<std::string> paths = {folder_ / "a.txt", chinese, "/tmp/\xF0\x9F\x98\x80.txt"};
    ASSERT_TRUE(postDroppedFiles(screen_.getHWnd(), paths));
    runPostedMessages();
    EXPECT_EQ(printedWith("dropped ").size(), 2u);
    // Each run overwrites the variable, so it holds the last name that could be converted.
    EXPECT_STREQ(screen_.getVarString("names"), (folder_ / "\xD6\xD0.txt").c_str());  // "中" in GBK
    // No handle may stay open once the message has been handled.
    EXPECT_EQ(openDropCount(), 0u);
    // Nothing that converts: no drop at all.
    EXPECT_FALSE(postDroppedFiles(screen_.getHWnd(), {"/tmp/\xF0\x9F\x98\x80"}));
    EXPECT_EQ(openDropCount(), 0u);
}

TEST(DropHandles, QueriesAndBounds) {
    discardPostedMessages();
    Window window;
    window.OnCreat();
    ASSERT_TRUE(postDroppedFiles(window.getHWnd(), {"/tmp/abcdef", "/tmp/x"}));
    MSG message{};
    // The message is taken but not dispatched, so the window never sees the drop and the test must
    // finish the handle itself.
    ASSERT_TRUE(peekMessage(&message, nullptr, PM_REMOVE));
    ASSERT_EQ(message.message, WM_DROPFILES);
    const auto drop = reinterpret_cast<HANDLE>(message.wParam);
    char buffer[8] = {};
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(dragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    // Without a buffer the answer is the length without the terminating zero: "/tmp/" is 5 and
    // "abcdef" 6.
    EXPECT_EQ(dragQueryFile(drop, 0, nullptr, 0), 11u);
    EXPECT_EQ(dragQueryFile(drop, 0, buffer, sizeof buffer), 7u);  // cut, with its terminating zero
    EXPECT_STREQ(buffer, "/tmp/ab");
    EXPECT_EQ(dragQueryFile(drop, 2, buffer, sizeof buffer), 0u);
    dragFinish(drop);
    EXPECT_EQ(dragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 0u);
    dragFinish(drop);  // twice: ignored
    EXPECT_EQ(openDropCount(), 0u);
}

TEST_F(ScreenWindow, EndRequestDeletesTheScreenAfterTwentyMilliseconds) {
    Window other;
    other.OnCreat();
    // The request reaches one window but marks another: the deletion is set on
    // ItemRuntime::screen, while the receiver keeps -1, which means no deletion is due.
    EXPECT_TRUE(other.WndProc(other.getHWnd(), 4358, 0, 0));
    EXPECT_NE(screen_.getDelTime(), -1);
    EXPECT_EQ(other.getDelTime(), -1);
    // Only the time is set here; the deletion itself is left to a later update.
    EXPECT_FALSE(screen_.isDestroyed());
}

TEST_F(ScreenWindow, OverlayTextLines) {
    EXPECT_STREQ(screen_.getSystemDebugMsg(), "");
    Window::OverlayFigures figures;
    figures.edition = "ed 1";
    figures.socketCount = 3;
    // 5127 bytes are shown as 5K: the remainder is dropped, not rounded.
    figures.readBytes = 5 * 1024 + 7;
    figures.readSpeed = 11;
    figures.sentBytes = 2048;
    figures.sentSpeed = 13;
    figures.activeObjects = 17;
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as [1;2:5]; the 999 ms must not
    // round up to a sixth second.
    const std::string text = screen_.overlayText(figures, 3725 * 1000 + 999);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = text.find("\r\n", start);
        // Every line, the last included, must end in "\r\n". Stopping here also keeps a missing
        // end from upsetting the next start.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 6u);
    // rfind with position 0 tests only the beginning of the line, since the rest varies from build
    // to build.
    EXPECT_EQ(lines[0].rfind(" 版本:ed 1 编译:", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind(" 文件:", 0), 0u);
    EXPECT_EQ(lines[1].back(), 'M');
    EXPECT_EQ(lines[2].rfind(" 运行时间[1;2:5] S=", 0), 0u) << lines[2];
    EXPECT_EQ(lines[2].back(), ' ');
    EXPECT_EQ(lines[3].rfind(" FPS=", 0), 0u);
    EXPECT_NE(lines[3].find(" MOUSE:"), std::string::npos);
    EXPECT_EQ(lines[4], " OBJS=" + std::to_string(ItemSystem::OBJECTCOUNT) + " ACTIVE=17 SOCKETS=3");
    EXPECT_EQ(lines[5], " IO READ:5K/11 OUT:2K/13");
    // With the overlay on, the window's text is the same six lines.
    window_input::setOverlay(true);
    EXPECT_NE(std::string(screen_.getSystemDebugMsg()).find(" IO READ:0K/0 OUT:0K/0\r\n"), std::string::npos);
}

TEST_F(ScreenWindow, OverlayIsDrawnOverTheTreeWhileOn) {
    screen_.setSize(320, 200);
    // Gets the window past its first frames before the test paints by hand.
    for (int i = 0; i < 5; ++i) screen_.update();
    const auto shown = [&] { return presentedFrame(screen_.getHWnd()); };
    // The white window's pixel inside the overlay's frame, off and on.
    const auto pixel = [&](int x, int y) {
        const PresentedFrame frame = shown();
        // The -1 for a missing frame cannot be confused with a 16-bit pixel. Rows lie one after
        // the other, so (150, 80) at width 320 is index 80 * 320 + 150 = 25750.
        return frame.pixels.empty() ? -1 : static_cast<int>(frame.pixels[static_cast<std::size_t>(y) * frame.width + x]);
    };
    screen_.windowPaint(nullptr);
    EXPECT_EQ(pixel(150, 80), 0xFFFF);
    window_input::setOverlay(true);
    // Nothing in the tree has changed, so the new frame has to be asked for.
    screen_.repaint();
    screen_.windowPaint(nullptr);
    // Black blended half over white, and the pixels outside the overlay untouched.
    const int blended = pixel(150, 80);
    EXPECT_NE(blended, 0xFFFF);
    EXPECT_NE(blended, 0);
    EXPECT_EQ(pixel(300, 150), 0xFFFF);
}
