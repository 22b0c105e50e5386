// The screen element built directly: one per process, and the frame bookkeeping of its update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "entry/Runtime.h"
#include "entry/Screen.h"
#include "core/items/Event.h"
#include "core/system/DebugConsole.h"
#include "core/system/String.h"
#include "core/files/File.h"
#include "core/items/ItemSystem.h"
#include "core/system/System.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "net/web/WebFileLib.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/WndGraph.h"
#include "render/textruns/CharClass.h"

#include "testsupport/PrintedLines.h"
#include "testsupport/TemporaryFolder.h"

TEST(Screen, OnlyOneScreenAndFrameBookkeeping) {
    platform::useManualClock(5000);
    platform::clearRecordedMessageBoxes();
    auto* screen = new Screen(nullptr, 320, 240, 1);
    ASSERT_EQ(Screen::screen, screen);
    EXPECT_STREQ(screen->getName(), "SCREEN");
    EXPECT_NE(screen->getHWnd(), nullptr);

    // A second screen is refused: it stays an unregistered window without a native window.
    auto* second = new Screen(nullptr, 100, 100, 1);
    EXPECT_EQ(Screen::screen, screen);
    EXPECT_EQ(second->getHWnd(), nullptr);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "只能打开一个screen实例");
    delete second;
    EXPECT_EQ(Screen::screen, screen);

    // Two children: a frame counts the screen's pass and theirs.
    screen->append(new Item());
    screen->append(new Item());
    const std::uint32_t framesBefore = Screen::frameNumber();
    screen->update();
    EXPECT_EQ(Screen::MAXACTIVEOBJECTCOUNT, 3u);
    EXPECT_EQ(Screen::frameNumber(), framesBefore + 1);
    EXPECT_EQ(Screen::CURUPDATETIME, 5000);
    platform::advanceManualClock(40);
    screen->update();
    EXPECT_EQ(Screen::CURUPDATETIME, 5040);
    EXPECT_TRUE(platform::isWindowVisible(screen->getHWnd()));

    delete screen;
    EXPECT_EQ(Screen::screen, nullptr);
    entry::releaseRuntime();
    platform::useRealClock();
}

TEST(Screen, WebPathAndAddFontMethods) {
    auto* screen = new Screen(nullptr, 320, 240, 0);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Start-up records the web cache's own folder.
    Pairs expected{{"http://", "temporaryinternetfiles/"}};
    EXPECT_EQ(WebFileLib::webPaths(), expected);

    struct Case {
        const char* args;
        bool recorded;
    };
    const Case cases[] = {
        {"HTTP://Lessons.Example.com/,C:\\Cache\\Lessons", true},
        {"http://only.example.com/", false},  // one argument: nothing
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(screen->fun("webpath", c.args, nullptr), 1);
    }
    expected.emplace_back("http://lessons.example.com/", "c:/cache/lessons");
    EXPECT_EQ(WebFileLib::webPaths(), expected);

    // A font file joins the rasteriser's faces; a missing file or one that is no font is reported.
    testsupport::TemporaryFolder folder;
    const std::string notAFont = folder.write("notes.ttf", "not a font at all");
    const std::string font = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
    ASSERT_TRUE(std::filesystem::exists(font)) << "the test font (fonts-wqy-microhei) is missing";
    struct FontCase {
        std::string file;
        bool isFont;
    };
    const FontCase fontCases[] = {{notAFont, false}, {(folder.path() / "missing.ttf").string(), false}, {font, true}};
    for (const FontCase& c : fontCases) {
        SCOPED_TRACE(c.file);
        testsupport::takePrintedLines();
        EXPECT_EQ(screen->fun("addfont", c.file.c_str(), nullptr), 1);
        const std::vector<std::string> lines = testsupport::takePrintedLines();
        EXPECT_TRUE(testsupport::printedLineContains(lines, "AddFontResource:" + c.file));
        EXPECT_EQ(testsupport::printedLineContains(lines, "addfont: not a font file"), !c.isFont);
    }

    delete screen;
    WebFileLib::releaseAll();
    EXPECT_TRUE(WebFileLib::webPaths().empty());
    entry::releaseRuntime();
}

TEST(Screen, DebugConsoleShowsItsTreeFollowsAllocConsoleAndHidesWithTheScreen) {
    platform::useManualClock(0);  // the text viewer's wait passes at once
    testsupport::TemporaryFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    auto shownBytes = [] {
        ::testing::internal::CaptureStderr();
        DebugConsole::command(32794);
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(shownBytes().find("QELTMP2.TXT"), std::string::npos) << "no screen, no tree to show";

    auto* screen = new Screen(nullptr, 320, 240, 1);
    screen->append(new Item());
    String tree;
    Event save(Event::EVENT_SAVEXML, reinterpret_cast<std::intptr_t>(&tree));
    screen->outEvent(&save, true, false);
    ASSERT_GT(tree.length(), 0);
    EXPECT_NE(shownBytes().find("QELTMP2.TXT: " + std::to_string(tree.length()) + " bytes"), std::string::npos);

    // "allocConsole" shows or hides the console and prints its row of dots.
    testsupport::takePrintedLines();
    const bool visible = DebugConsole::isVisible();
    screen->fun("allocConsole", "", nullptr);
    EXPECT_NE(DebugConsole::isVisible(), visible);
    screen->fun("allocConsole", "", nullptr);
    EXPECT_EQ(DebugConsole::isVisible(), visible);
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), ".................\n"));
    if (!DebugConsole::isVisible()) toggleDebugConsole(nullptr);

    EXPECT_TRUE(screen->del());
    EXPECT_FALSE(DebugConsole::isVisible()) << "deleting the screen hides the console";
    delete screen;
    EXPECT_EQ(shownBytes().find("QELTMP2.TXT"), std::string::npos);
    std::filesystem::current_path(previous);
    entry::releaseRuntime();
    platform::useRealClock();
}

namespace {

// Records the script calls that reach it and the thread they ran on.
class CallRecorder : public Item {
public:
    Item* clone() override { return new CallRecorder(); }
    std::intptr_t __scriptfun(const char* name, const char* args, unsigned char, Item*, std::string*, int) override {
        calls.push_back(std::string(name) + "(" + args + ")");
        threads.push_back(std::this_thread::get_id());
        return 1;
    }
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
};

}  // namespace

TEST(Screen, ThreadCallsRunOnceInOrderOnTheInterfaceThread) {
    platform::useManualClock(5000);
    auto* screen = new Screen(nullptr, 320, 240, 1);
    ASSERT_EQ(Screen::screen, screen);
    auto kept = std::make_unique<CallRecorder>();
    auto deleted = std::make_unique<CallRecorder>();
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) Screen::addThreadFun(kept.get(), "step", std::to_string(i).c_str());
        Screen::addThreadFun(deleted.get(), "never", "");
    });
    worker.join();
    // The script method queues the same way.
    EXPECT_EQ(kept->fun(System::hascord("threadfun"), "\"last\",\"9\"", nullptr), 1);
    EXPECT_TRUE(kept->calls.empty());
    EXPECT_TRUE(kept->islock());
    EXPECT_TRUE(deleted->islock());
    deleted->del();
    screen->update();
    EXPECT_EQ(kept->calls, (std::vector<std::string>{"step(0)", "step(1)", "step(2)", "last(9)"}));
    for (std::thread::id thread : kept->threads) EXPECT_EQ(thread, std::this_thread::get_id());
    EXPECT_TRUE(deleted->calls.empty());
    EXPECT_FALSE(kept->islock());
    EXPECT_FALSE(deleted->islock());
    screen->update();
    EXPECT_EQ(kept->calls.size(), 4u);

    // A call still queued when the screen goes is dropped and its element let go.
    Screen::addThreadFun(kept.get(), "late", "");
    delete screen;
    EXPECT_EQ(kept->calls.size(), 4u);
    EXPECT_FALSE(kept->islock());
    entry::releaseRuntime();
    platform::useRealClock();
}

TEST(Screen, MainWindowPropertyIsSetByTheNextFrame) {
    platform::useManualClock(5000);
    auto* screen = new Screen(nullptr, 320, 240, 1);
    HWND main = screen->getHWnd();
    ASSERT_NE(main, nullptr);
    int first = 0, second = 0;
    Screen::setMainWndProperty("{9B99FB05-0B3A-47c4-941F-D5ADBFC4DA75}", &first);
    // A property not yet applied is replaced.
    Screen::setMainWndProperty("{9B99FB05-0B3A-47c4-941F-D5ADBFC4DA75}", &second);
    EXPECT_EQ(platform::getProp(main, "{9B99FB05-0B3A-47c4-941F-D5ADBFC4DA75}"), nullptr);
    screen->update();
    EXPECT_EQ(platform::getProp(main, "{9B99FB05-0B3A-47c4-941F-D5ADBFC4DA75}"), static_cast<HANDLE>(static_cast<void*>(&second)));
    delete screen;
    entry::releaseRuntime();
    platform::useRealClock();
}

TEST(Screen, BuiltInScrollBarsComeFromTheResourceScript) {
    platform::useManualClock(9000);
    testsupport::takePrintedLines();
    auto* screen = new Screen(nullptr, 400, 300, 1);
    screen->zml("new item{name=page;pos(20,10);size(200,120);scroll(yes);new item{name=long;size(600,900)}}");
    for (int i = 0; i < 4; ++i) {
        platform::advanceManualClock(20);
        screen->update();
    }
    Item* page = screen->find("page", false);
    ASSERT_NE(page, nullptr);
    struct Expected {
        const char* name;
        const char* buttonA;
        const char* buttonB;
        int x, y, width, height;
    } bars[] = {
        {"VSCROOLBAR", "SCROLLUP", "SCROLLDOWN", 20 + 200 - 16, 10, 16, 120 - 16},
        {"HSCROOLBAR", "SCROLLLEFT", "SCROLLLRIGHT", 20, 10 + 120 - 16, 200 - 16, 16},
    };
    for (const Expected& e : bars) {
        SCOPED_TRACE(e.name);
        Item* bar = screen->find(e.name, false);
        ASSERT_NE(bar, nullptr);
        EXPECT_STREQ(bar->getClassName(), "ScrollBar");
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->getX(), e.x);
        EXPECT_EQ(bar->getY(), e.y);
        EXPECT_EQ(bar->getWidth(), e.width);
        EXPECT_EQ(bar->getHeight(), e.height);
        for (const char* part : {e.buttonA, e.buttonB, "SCROLLMID"}) {
            Item* button = bar->find(part, false);
            ASSERT_NE(button, nullptr) << part;
            EXPECT_STREQ(button->getClassName(), "ScrollOneBar");
        }
        // Each button shows its picture in a child of the built-in picture class.
        Item* picture = bar->find(e.buttonA, false)->find("pic", false);
        ASSERT_NE(picture, nullptr);
        EXPECT_GT(picture->getWidth(), 0);
    }
    // The wheel over the vertical bar: one notch down is 60 pixels.
    MouseEvent wheel(WM_MOUSEWHEEL, 0, 0);
    wheel.wParam = static_cast<std::intptr_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(-120)) << 16);
    EXPECT_TRUE(screen->find("VSCROOLBAR", false)->OnMouseWhell(&wheel, 0, 0));
    int x = 0;
    int y = 0;
    page->getView(x, y);
    EXPECT_EQ(y, -60);
    // The script compiled cleanly: no unknown method or class.
    for (const std::string& line : testsupport::takePrintedLines()) {
        EXPECT_EQ(line.find("no this fun"), std::string::npos) << line;
        EXPECT_EQ(line.find("no this class"), std::string::npos) << line;
    }
    delete screen;
    entry::releaseRuntime();
    platform::useRealClock();
}

namespace {
// Two names of one method code, found among random names of ten letters (the code is a 31-bit CRC:
// names that differ only in their last four bytes never share one, so the letters are drawn).
std::pair<std::string, std::string> collidingNames() {
    std::map<int, std::string> seen;
    std::mt19937 draw(20261218);
    std::uniform_int_distribution<int> letter('a', 'z');
    for (int i = 0; i < 1000000; ++i) {
        std::string name(10, 'a');
        for (char& c : name) c = static_cast<char>(letter(draw));
        auto [at, fresh] = seen.emplace(System::hascord(name.c_str()), name);
        if (!fresh && at->second != name) return {at->second, name};
    }
    return {};
}
}  // namespace

TEST(Screen, DebugSwitchesAndTheTextRunClass) {
    ASSERT_FALSE(System::isDetectHash());
    const auto [first, second] = collidingNames();
    ASSERT_FALSE(first.empty());
    auto* screen = new Screen(nullptr, 320, 240, 0);

    // Text runs are made by class name like every built-in element.
    std::unique_ptr<Item> run(static_cast<Item*>(static_cast<ItemBase*>(System::newClass("CharClass"))));
    EXPECT_NE(dynamic_cast<CharClass*>(run.get()), nullptr);

    // "detecthash" switches the collision report.
    EXPECT_EQ(screen->fun("detecthash", "true", nullptr), 1);
    EXPECT_TRUE(System::isDetectHash());
    testsupport::takePrintedLines();
    System::hascord(first.c_str());
    System::hascord(second.c_str());
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), first + " 与 " + second + " 的hash值冲突"));
    EXPECT_EQ(screen->fun("detecthash", "false", nullptr), 1);
    EXPECT_FALSE(System::isDetectHash());

    // "languagefile" loads the table of display texts.
    testsupport::TemporaryFolder folder;
    const std::string source = folder.write("lang/source.txt", "0=ScreenTestGreeting\xFF\xFF\r\n");
    const std::string target = folder.write("lang/target.txt", "0=你好\xFF\xFF\r\n");
    EXPECT_EQ(screen->fun("saveLanguageFile", target.c_str(), nullptr), 1);
    EXPECT_EQ(screen->fun("languagefile", source.c_str(), nullptr), 1);
    EXPECT_STREQ(System::getLanguageStr("ScreenTestGreeting"), "你好");

    // "SHOWREPAINTBOX" reaches every window surface, not only the screen's, and answers as the window does.
    WndGraph* other = new WndGraph(reinterpret_cast<HWND>(0x5151));
    ASSERT_TRUE(other->create(64, 16));
    const int boxes[] = {0, 0, 20, 10};
    const int windowAnswer = static_cast<int>(screen->Window::fun(System::hascord("SHOWREPAINTBOX"), "true", nullptr));
    EXPECT_EQ(screen->fun(System::hascord("SHOWREPAINTBOX"), "true", nullptr), windowAnswer);
    other->setFlipRegion(boxes, 4);
    EXPECT_NE(other->pixels()[1 * other->pitch() / 2 + 1], 0) << "the box is outlined";
    screen->fun("SHOWREPAINTBOX", "false", nullptr);
    std::fill(other->pixels(), other->pixels() + other->pitch() / 2 * other->height(), std::uint16_t{0});
    other->setFlipRegion(boxes, 4);
    EXPECT_EQ(other->pixels()[1 * other->pitch() / 2 + 1], 0);
    other->release();

    delete screen;
    entry::releaseRuntime();
}

// "chkNoExe" in a program whose path holds ".ex_" (the copy already running) does nothing: the test
// program runs a copy of itself from such a folder, which calls the method there.
TEST(Screen, AProgramRunningAsItsCopyIgnoresChkNoExe) {
    if (std::getenv("QEL_TEST_CHKNOEXE_COPY") != nullptr) {
        // A copy wrongly started would only list the tests.
        entry::arguments().text = "--gtest_list_tests";
        auto* screen = new Screen(nullptr, 320, 240, 0);
        EXPECT_EQ(screen->fun("chkNoExe", "", nullptr), 1);
        EXPECT_EQ(Screen::screen, screen);
        EXPECT_FALSE(screen->isDestroyed()) << "the copy went on instead of ending";
        delete screen;
        entry::releaseRuntime();
        return;
    }
    testsupport::TemporaryFolder folder;
    const std::filesystem::path copyFolder = folder.path() / "update.ex_";
    std::filesystem::create_directories(copyFolder);
    const std::filesystem::path program = copyFolder / "screen_tests";
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe"), program);
    const std::string command = "QEL_TEST_CHKNOEXE_COPY=1 '" + program.string() +
                                "' --gtest_filter=Screen.AProgramRunningAsItsCopyIgnoresChkNoExe >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(copyFolder)) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"screen_tests"}) << "no copy of the copy was written";
}
