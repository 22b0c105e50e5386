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

// With a display but no windows to show on it (the front-end module missing, without its entry, or
// GTK unable to open the display), the classroom and Elevun say the installation is incomplete and
// end with 1, and the classroom never connects. The display named here cannot be opened, so the box
// itself lands in the box log.
TEST_F(Program, DisplayWithoutWindowsSaysTheInstallationIsIncomplete) {
    testsupport::ScopedSetting display{"DISPLAY", ":qel-no-such-display"};
    testsupport::ScopedSetting backend{"GDK_BACKEND", "x11"};
    testsupport::ScopedSetting headless{"QEL_HEADLESS", "0"};
    const fs::path module = programFolder / "libqelclassroomui.so";
    struct Case {
        const char* program;
        const char* caption;
        const char* moduleFrom;  // copied in as the module; null: none
    } cases[] = {{"ClassRoom.exe", "ClassRoom", nullptr},
                 {"ClassRoom.exe", "ClassRoom", "Schemereg.dll"},  // a library without the entry
                 {"ClassRoom.exe", "ClassRoom", "libqelclassroomui.so"},
                 {"Elevun.exe", "Elevun", nullptr},
                 {"Elevun.exe", "Elevun", "Schemereg.dll"},
                 {"Elevun.exe", "Elevun", "libqelclassroomui.so"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " with " + (c.moduleFrom ? c.moduleFrom : "no module"));
        fs::remove(module);
        fs::remove(folder.path() / "boxes.log");
        if (c.moduleFrom != nullptr) {
            if (!fs::exists(fs::path(PROGRAM_FOLDER) / c.moduleFrom)) continue;  // built without GTK
            fs::copy_file(fs::path(PROGRAM_FOLDER) / c.moduleFrom, module);
        }
        for (const char* name : {"Elevun.exe", "Wobbin.dll"}) {
            if (!fs::exists(programFolder / name)) fs::copy_file(fs::path(PROGRAM_FOLDER) / name, programFolder / name);
        }
        auto process = platform::Process::start(programFolder / c.program, {"zqclassroom://start/?" + text(12)});
        ASSERT_TRUE(process.has_value());
        EXPECT_EQ(process->waitFor(30000).value_or(-1), 1);
        if (!process->waitFor(0)) {  // still running: the failure is recorded, the process goes
            ::kill(process->pid(), SIGKILL);
            process->wait();
        }
        EXPECT_EQ(testsupport::readFile(folder.path() / "boxes.log"),
                  std::string(c.caption) + "\t" + platform::gbkToUtf8("程序安装不完整，请重新安装再运行") + "\n");
    }
    EXPECT_EQ(server.clientCount(), 0u);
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

// The installation's own codec library (H.263 through libavcodec), not the stand-in: a sanitized
// classroom enters a room and leaves it, and ends with 0 under the leak checker. The control's Stop
// once unloaded it, and with it libavcodec's dependencies, whose blocks the checker then reported.
TEST_F(Program, EnteringAndLeavingARoomWithTheRealCodecEndsWithZero) {
    fs::copy_file(PELLVID_FILE, programFolder / "Pellvid.dll", fs::copy_options::overwrite_existing);
    const fs::path console = folder.path() / "console.txt";
    auto process = platform::Process::start("/bin/sh", {"-c", "exec '" + (programFolder / "ClassRoom.exe").string() +
                                                                  "' 'zqclassroom://start/?" + text(12) + "' 2> '" +
                                                                  console.string() + "'"});
    ASSERT_TRUE(process.has_value());
    running.push_back(std::move(*process));
    platform::Process& program = running.back();
    ASSERT_TRUE(server.waitFor([&] { return enteredRoom(0) == 12; }, 8000));
    ASSERT_TRUE(waitUntil([&] { return logHas("material 250 http://127.0.0.1:1/class.htm"); }));
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.waitFor(30000).value_or(-1), 0) << testsupport::readFile(console);
    EXPECT_TRUE(logHas("exit 0"));
    EXPECT_EQ(testsupport::readFile(console).find("LeakSanitizer"), std::string::npos) << testsupport::readFile(console);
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

namespace {

// One user of the machine: its own runtime folder (so its classroom is its one instance), home, UI log
// and box log, set while its program starts.
struct User {
    explicit User(const fs::path& base) : folder(base) {
        fs::create_directories(folder / "run");
        fs::create_directories(folder / "home");
    }
    std::string uiLog() const { return testsupport::readFile(folder / "ui.log"); }
    bool logHas(const std::string& line) const { return uiLog().find(line) != std::string::npos; }
    bool logHasGbk(const std::string& prefix, const std::string& gbk) const { return logHas(prefix + platform::gbkToUtf8(gbk)); }
    fs::path folder;
};

}  // namespace

// A teacher's and a member's classroom, two real programs of two users, in one room of the test server.
// The headless program takes no typed input, so what one side would send reaches both as the server's
// relay delivers it (the classroom's display test types and clicks it); what each shows is read from
// its own UI log.
TEST_F(Program, TeacherAndMemberProgramsInOneRoom) {
    testsupport::TemporaryFolder users;
    const User teacher(users.path() / "teacher");
    const User member(users.path() / "member");
    auto startAs = [&](const User& user, const std::string& launch) -> platform::Process& {
        const testsupport::ScopedSetting run{"XDG_RUNTIME_DIR", (user.folder / "run").string()};
        const testsupport::ScopedSetting home{"HOME", (user.folder / "home").string()};
        const testsupport::ScopedSetting log{"QEL_UI_LOG", (user.folder / "ui.log").string()};
        const testsupport::ScopedSetting box{"QEL_MSGBOX_LOG", (user.folder / "boxes.log").string()};
        return start(launch);
    };
    server.answerMembers({{1, 12, 5, "Wang", 1, 0}, {2, 101, 234567, "Li", 0, 0}});

    server.answerLogin(0, 1);
    ct::EnterAnswer teacherEntry;
    teacherEntry.role = 1;
    teacherEntry.classPage = "http://127.0.0.1:1/class.htm";
    server.answerEnter(teacherEntry);
    auto& teacherProgram = startAs(teacher, text(12, "teacher"));
    ASSERT_TRUE(server.waitFor([&] { return enteredRoom(0) == 12; }, 8000));
    // The teacher's tools show; the teacher gets no row of the member list.
    ASSERT_TRUE(waitUntil([&] { return teacher.logHas("column members 1"); }));
    EXPECT_TRUE(teacher.logHas("column teacher "));

    server.answerLogin(0, 2);
    ct::EnterAnswer memberEntry;
    memberEntry.classPage = "http://127.0.0.1:1/class.htm";
    server.answerEnter(memberEntry);
    auto& memberProgram = startAs(member, text(12, "member"));
    // A second user's start is a program of its own, not a hand-off to the teacher's.
    ASSERT_TRUE(server.waitFor([&] { return server.clientCount() == 2 && enteredRoom(1) == 12; }, 8000));
    ASSERT_TRUE(waitUntil([&] { return member.logHas("column members 1"); }));
    EXPECT_FALSE(member.logHas("column teacher "));
    EXPECT_FALSE(memberProgram.waitFor(0).has_value());
    EXPECT_FALSE(teacher.logHas("hand-off"));

    // The teacher's chat, as the room relays it to both: the teacher's form, green.
    for (std::size_t client : {0u, 1u}) ASSERT_TRUE(server.push(client, ct::chat(0, 1, "good morning")));
    for (const User* user : {&teacher, &member}) {
        ASSERT_TRUE(waitUntil([&] { return user->logHasGbk("column append 1 ", "  教师 Wang: good morning  "); }));
    }
    // The member's chat: its name and account a link, in the member's form, blue.
    for (std::size_t client : {0u, 1u}) ASSERT_TRUE(server.push(client, ct::chat(0, 2, "hello")));
    for (const User* user : {&teacher, &member}) {
        ASSERT_TRUE(waitUntil([&] { return user->logHas("column append 3 : hello  "); }));
        const std::string log = user->uiLog();
        const auto link = log.find("column append 3 link Li(101234567)\n");
        ASSERT_NE(link, std::string::npos);
        EXPECT_LT(log.find("column append 3   \n"), link);
        EXPECT_LT(link, log.find("column append 3 : hello  "));
    }
    // A sender the room does not know: nothing.
    ASSERT_TRUE(server.push(1, ct::chat(0, 9, "ghost")));
    ASSERT_TRUE(server.push(1, ct::chat(2, 0, "notice")));
    ASSERT_TRUE(waitUntil([&] { return member.logHas("column append 2   notice  "); }));
    EXPECT_FALSE(member.logHas("ghost"));

    // The teacher's page address, as the room relays it: the member's second view fetches it; an
    // address that is not http or https is not opened.
    testsupport::TemporaryFolder web;
    testsupport::NginxServer nginx(web.path(), true);
    const std::string shared = (nginx.running() ? nginx.base() : std::string("http://127.0.0.1:1")) + "/shared.htm";
    if (nginx.running()) testsupport::writeFile(nginx.root() / "shared.htm", "<html><body>shared</body></html>");
    ASSERT_TRUE(server.push(1, ct::teacherText("file:///etc/passwd")));
    ASSERT_TRUE(server.push(1, ct::teacherText(shared)));
    ASSERT_TRUE(waitUntil([&] { return member.logHas("column page " + shared); }));
    EXPECT_FALSE(member.logHas("column page file:"));
    EXPECT_FALSE(teacher.logHas("column page "));
    if (nginx.running()) {
        EXPECT_TRUE(waitUntil([&] { return nginx.accessLog().find("GET /shared.htm ") != std::string::npos; }));
    }

    // Each ends on its own signal; the other stays in the room.
    ::kill(memberProgram.pid(), SIGTERM);
    EXPECT_EQ(memberProgram.waitFor(8000).value_or(-1), 0);
    EXPECT_TRUE(server.waitFor([&] { return server.clientClosed(1); }));
    EXPECT_FALSE(server.clientClosed(0));
    ::kill(teacherProgram.pid(), SIGTERM);
    EXPECT_EQ(teacherProgram.waitFor(8000).value_or(-1), 0);
    EXPECT_TRUE(member.logHas("exit 0") && teacher.logHas("exit 0"));
}
