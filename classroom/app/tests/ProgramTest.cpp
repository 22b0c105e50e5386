// "ClassRoom.exe" as the browser starts it, headless, on a copy of the program folder: one window per
// user, hand-offs, the failures that end it, the end by signal. What it shows is read from its UI log
// and its message-box log; what it does to the room from the test classroom server.
#include <gtest/gtest.h>
#include <signal.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "StartTip.h"
#include "IniFile.h"
#include "platform/gbk.h"
#include "platform/process.h"
#include "platform/window.h"
#include "testsupport/ClassroomServer.h"
#include "testsupport/FileContents.h"
#include "testsupport/NginxServer.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace ct = classroomtest;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 8000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(programFolder);
        for (const char* name : {"ClassRoom.exe", "Roomlink.dll", "Schemereg.dll", "libqelplatform.so"}) {
            fs::copy_file(fs::path(PROGRAM_FOLDER) / name, programFolder / name);
        }
        fs::copy_file(PELLVID_STUB_FILE, programFolder / "Pellvid.dll");
        writeSettings("[options]\r\nDontShowStartTip=1\r\nTrustedServers=127.0.0.1\r\n");
        server.answerLogin(0, 42);
        ct::EnterAnswer answer;
        answer.classPage = "http://127.0.0.1:1/class.htm";
        server.answerEnter(answer);
        server.answerMembers({{42, 0, 0, "own"}});
    }
    void TearDown() override {
        for (auto& process : running) {
            if (!process.waitFor(0)) {
                ::kill(process.pid(), SIGKILL);
                process.wait();
            }
        }
    }
    void writeSettings(const std::string& text) { testsupport::writeFile(programFolder / "Classroom.ini", text); }
    std::string text(std::uint32_t room, const std::string& token = "tok") {
        return "addr=127.0.0.1&port=" + std::to_string(server.port()) + "&token=" + token + "&room=" + std::to_string(room);
    }
    platform::Process& start(const std::string& launch) {
        auto process = platform::Process::start(programFolder / "ClassRoom.exe", {"zqclassroom://start/?" + launch});
        EXPECT_TRUE(process.has_value());
        running.push_back(std::move(*process));
        return running.back();
    }
    std::string uiLog() { return testsupport::readFile(folder.path() / "ui.log"); }
    // The box log is UTF-8; the texts of this file are GBK.
    bool boxShown(const std::string& gbk) {
        return testsupport::readFile(folder.path() / "boxes.log").find(platform::gbkToUtf8(gbk)) != std::string::npos;
    }
    bool logHas(const std::string& line) { return uiLog().find(line) != std::string::npos; }
    std::uint32_t enteredRoom(std::size_t client) {
        for (const ct::Received& r : server.frames(client)) {
            if (r.category == 2 && r.type == 1) return ct::getLe(r.bytes, 6, 4);
        }
        return 0;
    }

    testsupport::TemporaryFolder folder;
    fs::path programFolder = folder.path() / "program";
    testsupport::ScopedSetting runtime{"XDG_RUNTIME_DIR", folder.path().string()};
    testsupport::ScopedSetting ui{"QEL_UI_LOG", (folder.path() / "ui.log").string()};
    testsupport::ScopedSetting boxes{"QEL_MSGBOX_LOG", (folder.path() / "boxes.log").string()};
    ct::ClassroomServer server;
    std::deque<platform::Process> running;  // references to its elements stay valid as it grows
};

}  // namespace

TEST_F(Program, LaunchSecondStartsAndTheServerClosing) {
    auto& first = start(text(12));
    ASSERT_TRUE(server.waitFor([&] { return enteredRoom(0) == 12; }, 8000));
    EXPECT_EQ(server.frames(0).front().text(6), "tok");
    ASSERT_TRUE(waitUntil([&] { return logHas("material 250 http://127.0.0.1:1/class.htm"); }));
    EXPECT_TRUE(logHas("presented maximized"));

    // The same text: the second start ends at once, the server sees no new login.
    auto& same = start(text(12, "TOK"));
    EXPECT_EQ(same.waitFor(8000).value_or(-1), 0);
    ASSERT_TRUE(waitUntil([&] { return logHas("hand-off same"); }));
    EXPECT_EQ(server.clientCount(), 1u);

    // Room 13: the first logs in again and enters it.
    auto& other = start(text(13));
    EXPECT_EQ(other.waitFor(8000).value_or(-1), 0);
    ASSERT_TRUE(server.waitFor([&] { return server.clientCount() == 2 && enteredRoom(1) == 13; }, 8000));

    // A 70 KiB hand-off is refused: the first sees nothing.
    auto& huge = start(text(14) + "&" + std::string(70 * 1024, 'x'));
    EXPECT_EQ(huge.waitFor(8000).value_or(-1), 0);
    EXPECT_EQ(server.clientCount(), 2u);

    // The server closes: the box, exit 0.
    server.close(1);
    EXPECT_EQ(first.waitFor(8000).value_or(-1), 0);
    EXPECT_TRUE(boxShown("与服务器连接断开"));
    EXPECT_TRUE(logHas("exit 0"));
}

TEST_F(Program, TwoStartsAtOnceLeaveOne) {
    auto& a = start(text(12));
    auto& b = start(text(12));
    // One of them ends by handing over; the other stays with its one connection.
    ASSERT_TRUE(waitUntil([&] { return a.waitFor(0).has_value() || b.waitFor(0).has_value(); }));
    ASSERT_TRUE(server.waitFor([&] { return enteredRoom(0) == 12; }, 8000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(server.clientCount(), 1u);
    EXPECT_NE(a.waitFor(0).has_value(), b.waitFor(0).has_value());
}

TEST_F(Program, FailuresAtStart) {
    auto& bad = start("addr=h&&port=1");
    EXPECT_EQ(bad.waitFor(8000).value_or(-1), 1);
    EXPECT_TRUE(boxShown("启动参数错误"));
    EXPECT_EQ(server.clientCount(), 0u);

    const std::uint16_t port = server.port();
    server.stop();
    auto& none = start("addr=127.0.0.1&port=" + std::to_string(port) + "&token=t&room=1");
    EXPECT_EQ(none.waitFor(8000).value_or(-1), 1);
    EXPECT_TRUE(boxShown("连接服务器失败，请检查你的网络设置"));

    fs::remove(programFolder / "Roomlink.dll");
    auto& broken = start("addr=127.0.0.1&port=1&token=t&room=1");
    EXPECT_EQ(broken.waitFor(8000).value_or(-1), 1);
    EXPECT_TRUE(boxShown("错误\t加载控制模块失败\\n程序安装不完整，请重新安装再运行"));
}

TEST_F(Program, RefusedLoginKeepsTheWindowAndSigtermEndsIt) {
    server.answerLogin(1, 0);
    auto& process = start(text(12));
    ASSERT_TRUE(waitUntil([&] { return boxShown("登录服务器失败"); }));
    EXPECT_FALSE(process.waitFor(300).has_value());  // the window stays
    ::kill(process.pid(), SIGTERM);
    EXPECT_EQ(process.waitFor(8000).value_or(-1), 0);
    EXPECT_TRUE(logHas("exit 0"));
    EXPECT_TRUE(server.waitFor([&] { return server.clientClosed(0); }));
}

TEST_F(Program, UntrustedHostAsksAndDoesNotConnect) {
    writeSettings("[options]\r\nDontShowStartTip=1\r\n");
    auto& process = start(text(12));
    ASSERT_TRUE(waitUntil([&] { return logHas("untrusted 127.0.0.1"); }));
    EXPECT_TRUE(boxShown("不在受信任的服务器列表中"));
    EXPECT_FALSE(server.waitFor([&] { return server.clientCount() > 0; }, 300));
    ::kill(process.pid(), SIGINT);
    EXPECT_EQ(process.waitFor(8000).value_or(-1), 0);
}

TEST_F(Program, StartTipShowsTheServicePage) {
    testsupport::TemporaryFolder web;
    testsupport::NginxServer nginx(web.path());
    if (!nginx.running()) GTEST_SKIP() << "nginx did not start";
    testsupport::writeFile(nginx.root() / "clew.html", "<title>tip</title>");
    const testsupport::ScopedSetting site{"QEL_CLASSROOM_SITE", nginx.base()};
    writeSettings("[options]\r\nTrustedServers=127.0.0.1\r\n");
    auto& process = start(text(12));
    ASSERT_TRUE(waitUntil([&] { return logHas("start tip " + nginx.base() + "/clew.html"); }));
    ::kill(process.pid(), SIGTERM);
    EXPECT_EQ(process.waitFor(8000).value_or(-1), 0);
}

TEST(StartTip, ClosedWithItsBoxTickedWritesTheSetting) {
    testsupport::TemporaryFolder folder;
    const std::string name = folder.write("Classroom.ini", "[Options]\r\nWebWindowSize=60\r\n");
    classroom::ClassroomSettings settings;
    settings.Load(name);
    {
        classroom::StartTip tip(settings);
        ASSERT_TRUE(tip.Show(nullptr));
        EXPECT_EQ(tip.host().hostFlags(), 1u | 4u | 8u | 16u);
        EXPECT_FALSE(tip.host().contextMenuEnabled());
        tip.Close(false);
    }
    EXPECT_EQ(testsupport::readFile(name), "[Options]\r\nWebWindowSize=60\r\n");
    classroom::StartTip tip(settings);
    ASSERT_TRUE(tip.Show(nullptr));
    tip.Close(true);
    EXPECT_EQ(testsupport::readFile(name), "[Options]\r\nDontShowStartTip=1\r\nWebWindowSize=60\r\n\r\n");
}
