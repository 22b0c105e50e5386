// The runtime's entry points run whole, headless, on start scripts in a temporary folder. Each test runs
// in a process of its own (as every runtime does): the state word never goes back to 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <thread>
#include <dlfcn.h>
#include <unistd.h>

#include "entry/BuiltInPictures.h"
#include "entry/CommandLine.h"
#include "entry/Exports.h"
#include "entry/Runtime.h"
#include "entry/Screen.h"
#include "core/files/File.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/MemGraph.h"
#include "render/windows/MsWindow.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder / "registry");
        platform::clearRecordedMessageBoxes();
    }
    // A runtime on its own thread finishes its shut-down before the test's process may end.
    void TearDown() override { EXPECT_TRUE(entry::waitForRuntimeThreads(60000)); }

    std::string script(const std::string& name, const std::string& text) { return temporary.write(name, text); }
    int run(const std::string& command) { return QEL_MAIN(nullptr, 1, 0, nullptr, command.c_str(), 1); }

    testsupport::TemporaryFolder temporary;
    const fs::path folder = temporary.path();
    testsupport::ScopedSetting registry{"QEL_REGISTRY", (folder / "registry").string()};
    std::optional<testsupport::ScopedSetting> driveC;
};

}  // namespace

TEST_F(Runtime, BeforeStartNothingIsThere) {
    EXPECT_EQ(QEL_GETDLLACTIVE(), 0);
    EXPECT_EQ(QEL_GETOBJECT("SCREEN"), nullptr);
    EXPECT_EQ(QEL_ITEM_FUN(nullptr, "close", ""), -2);
}

TEST_F(Runtime, ScriptThatClosesTheScreenEndsWithStateTwo) {
    const std::string start = script("Main.gml", "close();\n");
    EXPECT_EQ(run(start), 2);
    EXPECT_EQ(QEL_GETDLLACTIVE(), 2);
    EXPECT_EQ(Screen::screen, nullptr);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

TEST_F(Runtime, ScreenGetsTheModuleHandleAndShutDownFreesThePictureCache) {
    Graphics::setPictureLoader([](const char*) -> IGraph* { return createMemGraph(2, 2); });
    ASSERT_NE(Graphics::createImage("skin/button.gif"), nullptr);
    const std::string start = script("Main.gml", "close();\n");
    EXPECT_EQ(run(start), 2);
    EXPECT_EQ(Graphics::getImagesInMem("skin/button.gif"), nullptr);
    Graphics::setPictureLoader(nullptr);

    // The module handle is the load address of the module that holds the runtime's entry.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&QEL_MAIN), &info), 0);
    EXPECT_NE(Screen::hInstance, nullptr);
    EXPECT_EQ(static_cast<void*>(Screen::hInstance), info.dli_fbase);
}

TEST_F(Runtime, RestartRequestEndsWithMinusOne) {
    const std::string start = script("Main.gml", "RESTARTSYSTEM();\n");
    EXPECT_EQ(run(start), -1);
    EXPECT_EQ(QEL_GETDLLACTIVE(), -1);
}

TEST_F(Runtime, ParentWindowThatIsGoneEndsTheRuntimeAtTheFirstFrame) {
    const std::string start = script("a.gml", "var x=1;\n");
    EXPECT_EQ(run(start + ";PARENT=123"), 2);
    const auto* pieces = Screen::getArgsArray();
    ASSERT_EQ(pieces->size(), 2u);
    EXPECT_EQ((*pieces)[0], start);
    EXPECT_EQ((*pieces)[1], "PARENT=123");
}

TEST_F(Runtime, MissingStartFileStopsBeforeTheScreen) {
    const std::string missing = (folder / "missing.gml").string();
    EXPECT_EQ(run(missing), 0);
    EXPECT_EQ(QEL_GETDLLACTIVE(), 0);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "系统错误");
    // The message names the start file as it was normalised for loading.
    EXPECT_EQ(boxes[0].text, "无法载入启动文件[" + entry::normalizeFileName(missing) + "]");
    EXPECT_TRUE(boxes[0].type & MB_ICONERROR);
}

TEST_F(Runtime, EmptyFolderWithoutArgumentsAssociatesTheFileTypes) {
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    EXPECT_EQ(run(";"), 0);  // only separators: no argument
    fs::current_path(before);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "成功");
    EXPECT_EQ(boxes[0].text, "成功将gml和zpk文件与程序关联，程序退出。");
    EXPECT_TRUE(platform::regKeyExists(platform::Hive::ClassesRoot, ".gml"));
    EXPECT_TRUE(platform::regKeyExists(platform::Hive::ClassesRoot, ".zpk"));
    EXPECT_EQ(QEL_GETDLLACTIVE(), 0);
}

TEST_F(Runtime, OwnThreadReturnsAfterTheThirdUpdateAndCloseEndsTheLoop) {
    EXPECT_EQ(QEL_DLLMAIN("no"), 0);
    // The runtime runs on; its screen had three frames when the call came back.
    EXPECT_GE(Screen::frameNumber(), 3u);
    EXPECT_EQ(QEL_GETDLLACTIVE(), 1);
    HWND main = MsWindow::mainHwnd();
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(platform::isWindowVisible(main));  // this entry starts the screen with show 0
    EXPECT_EQ(platform::getWindowText(main), "tovena2.0");
    RECT client{};
    platform::getClientRect(main, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);

    // What the screen registered before any script ran: the built-in classes and pictures.
    for (const char* name : {"item", "window", "titlewindow", "classlib"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(System::getClassModl(name), nullptr);
    }
    for (const BuiltInPicture& picture : builtInPictures()) {
        SCOPED_TRACE(picture.name);
        File* file = File::findFileInMem(picture.name);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->size(), 18 + picture.width * picture.height * 3);
    }
    EXPECT_NE(File::findFileInMem("RC:/scrolldefine.zml"), nullptr);

    // A close request without an "onclose" procedure ends the loop and the runtime.
    platform::postMessage(main, WM_CLOSE, 0, 0);
    // The runtime's thread may wait long for the processor on a busy machine: the wait is bounded by
    // time, and generous.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (QEL_GETDLLACTIVE() != 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(QEL_GETDLLACTIVE(), 2);
}

TEST_F(Runtime, ASecondStartWhileTheRuntimeRunsIsRefusedAndLeavesTheFirstAlone) {
    ASSERT_EQ(QEL_DLLMAIN("no"), 0);
    ASSERT_EQ(QEL_GETDLLACTIVE(), 1);
    Screen* first = Screen::screen;
    HWND main = MsWindow::mainHwnd();
    ASSERT_NE(first, nullptr);
    // Both entry points, from this (another) thread.
    EXPECT_EQ(run("no"), 0);
    EXPECT_EQ(QEL_DLLMAIN("no"), 0);
    EXPECT_EQ(Screen::screen, first);
    EXPECT_EQ(MsWindow::mainHwnd(), main);
    EXPECT_EQ(QEL_GETDLLACTIVE(), 1);
    EXPECT_TRUE(platform::isWindow(main));

    platform::postMessage(main, WM_CLOSE, 0, 0);
    ASSERT_TRUE(entry::waitForRuntimeThreads(30000));
    EXPECT_EQ(QEL_GETDLLACTIVE(), 2);
    // Once it has ended, the process may start a runtime again.
    EXPECT_EQ(run((folder / "missing.gml").string()), 0);
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 1u) << "the third start ran up to its start-file check";
}

TEST_F(Runtime, OwnThreadReturnsWhenStartUpFails) {
    EXPECT_EQ(QEL_DLLMAIN((folder / "missing.gml").c_str()), 0);
    EXPECT_EQ(QEL_GETDLLACTIVE(), 0);
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 1u);
}

TEST(BuiltInPictures, FortySixTgaPicturesWithDistinctNamesAndNumbers) {
    const auto& pictures = builtInPictures();
    ASSERT_EQ(pictures.size(), 46u);
    std::set<std::string> names;
    std::set<int> numbers;
    for (const BuiltInPicture& picture : pictures) {
        names.insert(picture.name);
        numbers.insert(picture.id);
    }
    EXPECT_EQ(names.size(), 46u);
    EXPECT_EQ(numbers.size(), 46u);
}

TEST(BuiltInPictures, TgaLayout) {
    const std::vector<char> tga = makeTgaPicture(5, 4, 0x00336699, true);
    ASSERT_EQ(tga.size(), 18u + 5 * 4 * 3);
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(tga[i]); };
    EXPECT_EQ(byte(2), 2);                    // uncompressed true colour
    EXPECT_EQ(byte(12) | byte(13) << 8, 5);   // width, little-endian
    EXPECT_EQ(byte(14) | byte(15) << 8, 4);   // height
    EXPECT_EQ(byte(16), 24);
    EXPECT_EQ(byte(17), 0x20);                // first row at the top
    const auto pixel = [&](int x, int y) {
        const std::size_t at = 18 + (static_cast<std::size_t>(y) * 5 + x) * 3;
        return static_cast<unsigned>(byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2));  // blue, green, red
    };
    EXPECT_EQ(pixel(0, 0), 0x19334Cu);  // the border: half of each channel
    EXPECT_EQ(pixel(1, 1), 0x19334Cu);  // the pressed mark
    const std::vector<char> plain = makeTgaPicture(5, 4, 0x00336699, false);
    const std::size_t inside = 18 + (1 * 5 + 1) * 3;
    EXPECT_EQ(static_cast<unsigned char>(plain[inside]), 0x33);      // blue
    EXPECT_EQ(static_cast<unsigned char>(plain[inside + 2]), 0x99);  // red
}

// Each procedure ends the runtime its own way, so the state word tells which one ran.
const char* const kJavaCheckScript =
    "void CheckMsJavaVM_OK(){RESTARTSYSTEM();}\nvoid CheckMsJavaVM_NO(){close();}\nCheckMsJavaVM();\n";

TEST_F(Runtime, CheckForTheOldJavaMachineRunsExactlyOneProcedure) {
    driveC.emplace("QEL_DRIVE_C", (folder / "c").string());
    EXPECT_EQ(run(script("Main.gml", kJavaCheckScript)), 2);  // no such folder: the "_NO" procedure
}

TEST_F(Runtime, CheckForTheOldJavaMachineFindsItsFolder) {
    fs::create_directories(folder / "c" / "Windows" / "Java" / "Packages");
    driveC.emplace("QEL_DRIVE_C", (folder / "c").string());
    EXPECT_EQ(run(script("Main.gml", kJavaCheckScript)), -1);  // the "_OK" procedure asked for a restart
}
