// The runtime's entry points run whole, headless, on start scripts in a temporary folder. Each test runs
// in a process of its own (as every runtime does): the state word never goes back to 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "core/entry/CommandLine.h"
#include "core/entry/Exports.h"
#include "core/entry/Screen.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "render/windows/MsWindow.h"

namespace fs = std::filesystem;

namespace {

class Runtime : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("runtime-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "registry");
        ::setenv("QEL_REGISTRY", (folder / "registry").c_str(), 1);
        platform::clearRecordedMessageBoxes();
    }
    void TearDown() override { fs::remove_all(folder); }

    std::string script(const std::string& name, const std::string& text) {
        std::ofstream(folder / name) << text;
        return (folder / name).string();
    }
    int run(const std::string& command) { return QEL_MAIN(nullptr, 1, 0, nullptr, command.c_str(), 1); }

    fs::path folder;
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

    // A close request without an "onclose" procedure ends the loop and the runtime.
    platform::postMessage(main, WM_CLOSE, 0, 0);
    for (int i = 0; i < 500 && QEL_GETDLLACTIVE() != 2; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(QEL_GETDLLACTIVE(), 2);
}

TEST_F(Runtime, OwnThreadReturnsWhenStartUpFails) {
    EXPECT_EQ(QEL_DLLMAIN((folder / "missing.gml").c_str()), 0);
    EXPECT_EQ(QEL_GETDLLACTIVE(), 0);
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 1u);
}
