// The frame headless, in-process: Roomlink loaded from a copy of its own, the test classroom server,
// a recording classroom column. Room events come from the server through the control's notification
// thread and the platform's send, or are handed to the frame's window procedure as Roomlink hands them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ChatColumn.h"
#include "ClassroomApp.h"
#include "MainFrame.h"
#include "Schemereg.h"
#include "platform/dynlib.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "testsupport/ClassroomServer.h"
#include "testsupport/ClassroomVoiceServer.h"
#include "testsupport/FileContents.h"
#include "testsupport/NginxServer.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

using namespace classroom;
namespace ct = classroomtest;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

class RecordingColumn final : public ClassroomColumn {
public:
    void setTeacherMode(int height) override { calls.push_back("teacher " + std::to_string(height)); }
    void refreshMembers() override { calls.push_back("members"); }
    void addNotice(std::string_view text) override { calls.push_back("notice " + std::string(text)); }
    void addChatLine(std::int32_t kind, std::uint32_t sender, std::string_view text) override {
        calls.push_back("chat " + std::to_string(kind) + " " + std::to_string(sender) + " " + std::string(text));
    }
    void openTeacherPage(std::string_view address) override { calls.push_back("page " + std::string(address)); }
    WebBrowserHost* secondWebHost() override { return second; }
    std::vector<std::string> calls;
    WebBrowserHost* second = nullptr;
};

struct Box {
    HWND owner;
    std::string text;
    std::string caption;
    bool operator==(const Box&) const = default;
};

class Frame : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(ROOMLINK_FILE, folder.path() / "Roomlink.dll");
        fs::copy_file(PELLVID_STUB_FILE, folder.path() / "Pellvid.dll");
        std::string error;
        library = platform::loadLibrary(folder.path() / "Roomlink.dll", &error);
        ASSERT_NE(library, nullptr) << error;
        auto factory = reinterpret_cast<room::GetClassroomCtrlObjectFunction>(
            platform::findSymbol(library, "GetClassroomCtrlObject"));
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory(room::kRoomControlId, &control), S_OK);
        settings.Load(folder.write("Classroom.ini", "[options]\nTrustedServers=127.0.0.1,localhost\n"));
        platform::discardPostedMessages();
    }
    void TearDown() override {
        frame.reset();
        if (control != nullptr) control->Stop();
        UP_StopReceivingData();
        if (library != nullptr) platform::freeLibrary(library);
        platform::discardPostedMessages();
    }
    FrameServices services() {
        return FrameServices{[this](HWND owner, std::string_view text, std::string_view caption, UINT type) {
                                 boxes.push_back({owner, std::string(text), std::string(caption)});
                                 const int answer = answers.empty() ? ((type & 0xF) == MB_YESNO ? IDNO : IDOK) : answers.front();
                                 if (!answers.empty()) answers.erase(answers.begin());
                                 return answer;
                             },
                             [this](int code) { quits.push_back(code); }};
    }
    void launch(const std::string& text) { ASSERT_TRUE(ParseLaunchText(text, params)); }
    bool make() {
        frame = std::make_unique<MainFrame>(*control, params, column, settings, services());
        return frame->Create();
    }
    std::string launchText(std::uint32_t room, const std::string& addr = "127.0.0.1", const std::string& token = "tok") {
        return "addr=" + addr + "&port=" + std::to_string(server.port()) + "&token=" + token + "&room=" + std::to_string(room);
    }
    // Runs the frame's loop (messages, sent events, pages) until the condition holds; at most 5 s.
    bool runUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!condition()) {
            if (Clock::now() >= deadline) return false;
            platform::waitMessage(5);
            MSG message;
            while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) platform::dispatchMessage(&message);
            if (frame) frame->Pump();
        }
        return true;
    }
    std::string location() {
        char buffer[512] = {};
        return frame->material().host().GetLocationUrl(buffer, sizeof buffer) ? buffer : "";
    }
    std::uint32_t enteredRoom(std::size_t client, std::size_t nth = 0) {
        std::size_t seen = 0;
        for (const ct::Received& r : server.frames(client)) {
            if (r.category == 2 && r.type == 1 && seen++ == nth) return ct::getLe(r.bytes, 6, 4);
        }
        return 0;
    }
    void scriptRoom(std::uint8_t role, const std::string& page) {
        server.answerLogin(0, 42);
        ct::EnterAnswer answer;
        answer.role = role;
        answer.classPage = page;
        server.answerEnter(answer);
        server.answerMembers({{42, 0, 0, "own"}});
    }

    testsupport::TemporaryFolder folder;
    testsupport::ScopedSetting runtime{"XDG_RUNTIME_DIR", folder.path().string()};
    void* library = nullptr;
    room::RoomControl* control = nullptr;
    ct::ClassroomServer server;
    ClassroomSettings settings;
    LaunchParams params;
    RecordingColumn column;
    std::vector<Box> boxes;
    std::vector<int> quits;
    std::vector<int> answers;
    std::unique_ptr<MainFrame> frame;
};

}  // namespace

TEST_F(Frame, LogsInEntersTheLaunchRoomAndOpensTheClassPage) {
    testsupport::TemporaryFolder web;
    testsupport::NginxServer nginx(web.path());
    if (!nginx.running()) GTEST_SKIP() << "nginx did not start";
    testsupport::writeFile(nginx.root() / "class.htm", "<html><head><title>Class 12</title></head><body>x</body></html>");
    scriptRoom(1, nginx.base() + "/class.htm");
    launch(launchText(12));
    ASSERT_TRUE(make());
    ASSERT_TRUE(runUntil([&] { return location() == nginx.base() + "/class.htm"; }));
    EXPECT_EQ(enteredRoom(0), 12u);
    const std::vector<ct::Received> frames = server.frames(0);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front().text(6), "tok");  // the login carries the launch token
    ASSERT_TRUE(runUntil([&] { return !column.calls.empty() && column.calls.back() == "members"; }));
    EXPECT_EQ(column.calls.front(), "teacher 40");  // a teacher's column gets its tool row
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(quits.empty());
}

TEST_F(Frame, RefusedLoginOrEntryKeepsTheWindow) {
    server.answerLogin(1, 0);
    launch(launchText(12));
    ASSERT_TRUE(make());
    ASSERT_TRUE(runUntil([&] { return !boxes.empty(); }));
    EXPECT_EQ(boxes[0], (Box{frame->window(),
                             "登录服务器失败，请检查网络设置是否正确\n或者您选择的课程还没有开始\n请于开课前五分钟进入课堂",
                             "ClassRoom"}));
    EXPECT_EQ(enteredRoom(0), 0u);
    EXPECT_TRUE(quits.empty());

    // A member (role 0) whose entry is refused: the box has no owner.
    ct::EnterAnswer refused;
    refused.result = 3;
    server.answerLogin(0, 42);
    server.answerEnter(refused);
    launch(launchText(13));  // a new value reconnects, as a hand-off would
    frame->Connect();
    ASSERT_TRUE(runUntil([&] { return boxes.size() == 2; }));
    EXPECT_EQ(boxes[1].owner, nullptr);
    EXPECT_EQ(boxes[1].text, "进入课堂失败，请确认您已经预订了此课程\n或者您选择的课程还没有开始\n请于开课前五分钟进入课堂");
    EXPECT_EQ(boxes[1].caption, kProgramTitle);
    EXPECT_TRUE(column.calls.empty());
    EXPECT_EQ(location(), "");
}

TEST_F(Frame, NoServerEndsWithExitCodeOne) {
    const std::uint16_t port = server.port();
    server.stop();
    ASSERT_TRUE(ParseLaunchText("addr=127.0.0.1&port=" + std::to_string(port) + "&token=t&room=1", params));
    ASSERT_TRUE(make());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "连接服务器失败，请检查你的网络设置");
    EXPECT_EQ(quits, std::vector<int>{1});
}

// The frame's menu commands, chosen as the menu sends them (WM_COMMAND to the frame's window): the audio
// settings box, the about box (both over the frame), the exit as the close box ends; any other
// number does nothing.
TEST_F(Frame, MenuCommands) {
    ASSERT_TRUE(make());
    struct Case {
        int command;
        std::vector<Box> shown;
        std::vector<int> quit;
    } cases[] = {{32773, {{frame->window(), "音频设置", "ClassRoom"}}, {}},
                 {57664, {{frame->window(), "ClassRoom 1.0 版\n在线英语课堂", "关于 ClassRoom"}}, {}},
                 {57665, {}, {0}},
                 {32771, {}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        boxes.clear();
        quits.clear();
        platform::postMessage(frame->window(), WM_COMMAND, static_cast<WPARAM>(c.command), 0);
        runUntil([] { return false; }, 50);
        EXPECT_EQ(boxes, c.shown);
        EXPECT_EQ(quits, c.quit);
    }
}

// The front end a display gives, as the frame sees it: its menu's choices come through the command
// handler the frame gives it, and the about box is the front end's own.
namespace {
class MenuFrontEnd final : public FrontEnd {
public:
    void showMainWindow(std::string_view) override {}
    void present() override {}
    std::unique_ptr<platform::web::View> createMaterialView(platform::web::ViewListener* listener) override {
        return platform::web::createView(kMaterialWidth, 100, listener);
    }
    std::unique_ptr<platform::web::View> showStartTip(platform::web::ViewListener*, std::function<void(bool)>) override {
        return nullptr;
    }
    bool closeRequested() override { return closeBoxUsed; }
    void setCommandHandler(std::function<void(int)> handler) override { onCommand = std::move(handler); }
    void showAbout(std::string_view caption, std::string_view text) override {
        abouts.push_back(std::string(caption) + "|" + std::string(text));
    }
    void iterate() override {}
    ColumnSurface* createColumn(ColumnActions&) override { return nullptr; }
    void closeColumn() override {}
    EventLoop& loop() override { return *pollLoop; }
    int contextMenuRequests() override { return 0; }
    void tickStartTipBoxAndClose() override {}

    std::function<void(int)> onCommand;
    std::vector<std::string> abouts;
    bool closeBoxUsed = false;
    std::unique_ptr<EventLoop> pollLoop = makePollLoop();
};
}  // namespace

// The same commands chosen in the front end's menu: the audio settings box over the frame, the front
// end's about box, the end of the program as the close box gives it. The frame takes its handler back
// when it goes, so a late choice reaches nothing.
TEST_F(Frame, MenuCommandsThroughTheFrontEnd) {
    MenuFrontEnd front;
    frame = std::make_unique<MainFrame>(*control, params, column, settings, services(), &front);
    // The frame goes before the front end whatever happens (it hands its handler back on the way).
    const bool made = frame->Create() && front.onCommand;
    if (!made) {
        frame.reset();
        FAIL() << "the frame was not made or gave the front end no handler";
    }
    struct Case {
        int command;
        std::vector<Box> shown;
        std::vector<std::string> about;
        std::vector<int> quit;
    } cases[] = {{32773, {{frame->window(), "音频设置", "ClassRoom"}}, {}, {}},
                 {57664, {}, {"关于 ClassRoom|ClassRoom 1.0 版\n在线英语课堂"}, {}},
                 {57665, {}, {}, {0}},
                 {32771, {}, {}, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        boxes.clear();
        quits.clear();
        front.abouts.clear();
        front.onCommand(c.command);
        EXPECT_EQ(boxes, c.shown);
        EXPECT_EQ(front.abouts, c.about);
        EXPECT_EQ(quits, c.quit);
    }
    // The close box ends the program with the same code as Exit.
    quits.clear();
    front.closeBoxUsed = true;
    frame->Pump();
    EXPECT_EQ(quits, std::vector<int>{0});
    frame.reset();
    EXPECT_FALSE(front.onCommand);
}

TEST_F(Frame, UntrustedHostAsksAndConnectsOnlyOnYes) {
    settings.Load(folder.write("Classroom.ini", "[options]\nTrustedServers=10.1.1.1\n"));
    server.answerLogin(0, 42);
    launch(launchText(12));
    ASSERT_TRUE(make());  // the box's default: No
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("127.0.0.1"), std::string::npos);
    EXPECT_FALSE(server.waitFor([&] { return server.clientCount() > 0; }, 300));
    answers = {IDYES};
    frame->Connect();
    EXPECT_TRUE(server.waitFor([&] { return server.clientCount() == 1; }));
    frame->Connect();  // asked once per host
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(Frame, EachRoomEventCode) {
    ASSERT_TRUE(make());  // no launch values: no connection
    EXPECT_EQ(server.clientCount(), 0u);
    std::vector<std::uint8_t> chat(room::kRoomMessageHeader + 6, 0);
    chat[0] = 1;
    chat[4] = 9;
    std::memcpy(chat.data() + room::kRoomMessageHeader, "hello", 6);
    const char* page = "http://127.0.0.1/teacher.htm";
    struct Case {
        int code;
        std::intptr_t a;
        std::vector<std::string> calls;
        std::string box;
        std::vector<int> quits;
    };
    const Case cases[] = {
        {5, 0, {"members"}, "", {}},
        {6, 0, {"notice Your microphone is on, you can talk now."}, "", {}},
        {7, 0, {"notice Your microphone is off, you cannot talk."}, "", {}},
        {8, reinterpret_cast<std::intptr_t>(chat.data()), {"chat 1 9 hello"}, "", {}},
        {10, reinterpret_cast<std::intptr_t>(page), {"page http://127.0.0.1/teacher.htm"}, "", {}},
        {10, reinterpret_cast<std::intptr_t>(""), {}, "", {}},
        {10, 0, {}, "", {}},
        {10, reinterpret_cast<std::intptr_t>("file:///etc/passwd"), {}, "", {}},  // only web addresses
        {9, 0, {}, "", {}},
        {77, 0, {}, "", {}},
        {1, 0, {}, "与服务器连接断开，请检查您的网络设置", {0}},
        {2, 0, {}, "与服务器连接断开，请检查您的网络设置.", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        column.calls.clear();
        boxes.clear();
        quits.clear();
        room::RoomEvent event{c.code, c.a, 0};
        // Roomlink's notification thread sends it; the loop answers.
        std::atomic<LRESULT> answer{0};
        std::thread sender([&] { answer = platform::sendMessage(frame->messageWindow(), room::kRoomEventMessage,
                                                                 reinterpret_cast<WPARAM>(&event), 0); });
        ASSERT_TRUE(runUntil([&] { return answer != 0; }));
        sender.join();
        EXPECT_EQ(answer, 1);
        EXPECT_EQ(column.calls, c.calls);
        EXPECT_EQ(boxes.empty() ? "" : boxes[0].text, c.box);
        EXPECT_EQ(quits, c.quits);
    }
    EXPECT_EQ(frame->WindowProc(room::kRoomEventMessage, 0, 0), 1);  // a null event
}

TEST_F(Frame, EnterResultWithoutOwnerPageAndNonWebPage) {
    scriptRoom(0, "javascript:alert(1)");
    launch(launchText(12));
    ASSERT_TRUE(make());
    ASSERT_TRUE(runUntil([&] { return !column.calls.empty(); }));  // members after the entry
    for (int i = 0; i < 5; ++i) runUntil([] { return false; }, 10);
    EXPECT_EQ(location(), "");  // not a web address: not opened
    EXPECT_EQ(column.calls, std::vector<std::string>{"members"});  // a member: no teacher mode
}

TEST_F(Frame, HandOffs) {
    scriptRoom(0, "http://127.0.0.1:1/none.htm");
    launch(launchText(12, "localhost", "Tok"));
    ASSERT_TRUE(make());
    ASSERT_EQ(UP_ReceiveDataForWindow(frame->messageWindow(), kLaunchParamsMessage), 1);
    ASSERT_TRUE(runUntil([&] { return server.countFrames(0, 2, 1) == 1; }));
    auto handOff = [&](const std::string& text) {
        ASSERT_TRUE(schemereg::sendToListeningWindow(kLaunchParamsMessage, text.c_str(), static_cast<std::uint32_t>(text.size() + 1)));
        // The block arrives posted; a pass of the loop takes it.
        for (int i = 0; i < 20; ++i) runUntil([] { return false; }, 10);
    };
    handOff(launchText(12, "localhost", "tOK"));  // the same values, the token in other case
    EXPECT_EQ(server.clientCount(), 1u);
    handOff("addr=&&");  // invalid: nothing changes
    EXPECT_EQ(server.clientCount(), 1u);
    EXPECT_STREQ(frame->launch().token, "Tok");
    handOff(launchText(12, "LOCALHOST", "Tok"));  // the address in other case
    ASSERT_TRUE(server.waitFor([&] { return server.clientCount() == 2; }));
    EXPECT_TRUE(server.waitFor([&] { return server.clientClosed(0); }));
    handOff(launchText(13, "LOCALHOST", "Tok"));  // another room: logs in again and enters it
    ASSERT_TRUE(server.waitFor([&] { return server.clientCount() == 3; }));
    ASSERT_TRUE(runUntil([&] { return enteredRoom(2) == 13; }));
    EXPECT_TRUE(boxes.empty());

    // A message of the same number that no hand-off made: nothing read, nothing freed.
    char foreign[] = "addr=10.9.9.9&port=1&token=x&room=5";
    platform::postMessage(frame->messageWindow(), kLaunchParamsMessage, reinterpret_cast<WPARAM>(foreign), sizeof foreign);
    for (int i = 0; i < 5; ++i) runUntil([] { return false; }, 10);
    EXPECT_EQ(server.clientCount(), 3u);
    EXPECT_EQ(frame->launch().room, 13u);
}

TEST_F(Frame, SizingKeepsTheMinimumAndTheOppositeEdge) {
    struct Case {
        int edge;
        RECT in;
        RECT out;
    };
    const Case cases[] = {
        {1, {300, 0, 1000, 700}, {200, 0, 1000, 700}},   // left: the right edge stays
        {2, {300, 0, 1000, 700}, {300, 0, 1100, 700}},   // right
        {4, {300, 200, 1000, 700}, {200, 100, 1000, 700}},  // top-left
        {8, {0, 0, 500, 400}, {0, 0, 800, 600}},         // bottom-right
        {6, {0, 0, 900, 400}, {0, 0, 900, 600}},         // bottom
        {3, {0, 0, 900, 700}, {0, 0, 900, 700}},         // large enough
    };
    for (const Case& c : cases) {
        RECT r = c.in;
        MainFrame::OnSizing(c.edge, r);
        EXPECT_EQ(r.left, c.out.left) << c.edge;
        EXPECT_EQ(r.top, c.out.top) << c.edge;
        EXPECT_EQ(r.right, c.out.right) << c.edge;
        EXPECT_EQ(r.bottom, c.out.bottom) << c.edge;
    }
}

TEST_F(Frame, ColumnOf95PixelsLeavesThePlaceholder) {
    ASSERT_TRUE(make());
    frame->material().OnSize(200, 500);
    RECT r{};
    platform::getWindowRect(frame->material().placeholder(), &r);
    EXPECT_EQ(r.bottom - r.top, 500 - kLogoHeight);
    frame->material().OnSize(200, 95);
    RECT after{};
    platform::getWindowRect(frame->material().placeholder(), &after);
    EXPECT_EQ(after.top, r.top);
    EXPECT_EQ(after.bottom, r.bottom);
}

TEST_F(Frame, RoomInfoWithoutNulStopsAtTheBlock) {
    ASSERT_TRUE(make());
    std::vector<std::uint8_t> info(room::kRoomInfoSize, 'a');
    std::memcpy(info.data() + 356, "http://", 7);
    frame->material().OpenClassPage(info.data(), info.size());  // the sanitizer watches the read
    EXPECT_TRUE(frame->material().host().created());
}

// A teacher's and a member's classroom in one room of the test server, each with its own copy of
// Roomlink and a real column: chat goes both ways in its two forms, and the teacher's Mike On reaches
// the server with the member's id.
TEST_F(Frame, TeacherAndMemberColumnsChatThroughTheRoom) {
    testsupport::TemporaryFolder other;
    fs::copy_file(ROOMLINK_FILE, other.path() / "Roomlink.dll");
    fs::copy_file(PELLVID_STUB_FILE, other.path() / "Pellvid.dll");
    void* memberLibrary = platform::loadLibrary(other.path() / "Roomlink.dll");
    ASSERT_NE(memberLibrary, nullptr);
    room::RoomControl* memberControl = nullptr;
    ASSERT_EQ(reinterpret_cast<room::GetClassroomCtrlObjectFunction>(
                  platform::findSymbol(memberLibrary, "GetClassroomCtrlObject"))(room::kRoomControlId, &memberControl),
              S_OK);
    ASSERT_NE(memberControl, control);  // two controls, as two processes would have

    server.relay(true);
    server.answerMembers({{1, 12, 5, "Wang", 1, 0}, {2, 101, 234567, "Li", 0, 0}});
    server.answerLogin(0, 1);
    ct::EnterAnswer teacherEntry;
    teacherEntry.role = 1;
    server.answerEnter(teacherEntry);
    launch(launchText(12));
    ChatColumn teacherColumn(*control, {}, services());
    ASSERT_TRUE(teacherColumn.Create(nullptr));
    frame = std::make_unique<MainFrame>(*control, params, teacherColumn, settings, services());
    ASSERT_TRUE(frame->Create());
    ASSERT_TRUE(runUntil([&] { return teacherColumn.rows().size() == 1; }));
    EXPECT_EQ(teacherColumn.teacherLabel(), "Teacher：Wang");
    EXPECT_TRUE(teacherColumn.teacherToolsShown());

    server.answerLogin(0, 2);
    server.answerEnter(ct::EnterAnswer{});
    LaunchParams memberParams = params;
    ChatColumn memberColumn(*memberControl, {}, services());
    ASSERT_TRUE(memberColumn.Create(nullptr));
    {
        auto memberFrame = std::make_unique<MainFrame>(*memberControl, memberParams, memberColumn, settings, services());
        ASSERT_TRUE(memberFrame->Create());
        ASSERT_TRUE(runUntil([&] { return memberColumn.rows().size() == 1 && memberControl->IsInRoom(); }));
        EXPECT_FALSE(memberColumn.teacherToolsShown());

        ASSERT_TRUE(teacherColumn.setInputUtf8("good morning"));
        teacherColumn.Send();
        ASSERT_TRUE(runUntil([&] { return !memberColumn.history().empty(); }));
        EXPECT_EQ(memberColumn.history(), (std::vector<ChatRun>{{"  教师 Wang: good morning\r\n", ChatFormat::Teacher}}));
        EXPECT_EQ(teacherColumn.history(), memberColumn.history());  // the echo is the same line

        ASSERT_TRUE(memberColumn.setInputUtf8("hello"));
        memberColumn.Send();
        ASSERT_TRUE(runUntil([&] { return teacherColumn.history().size() == 4; }));
        const std::vector<ChatRun> memberLine{{"  ", ChatFormat::Member},
                                              {"Li(101234567)", ChatFormat::Member, true},
                                              {": hello\r\n", ChatFormat::Member}};
        EXPECT_EQ(std::vector<ChatRun>(teacherColumn.history().begin() + 1, teacherColumn.history().end()), memberLine);
        EXPECT_EQ(std::vector<ChatRun>(memberColumn.history().begin() + 1, memberColumn.history().end()), memberLine);

        // The member's link selects its row; Mike On asks the server to open the member's voice.
        ASSERT_TRUE(teacherColumn.SelectByLink(teacherColumn.history()[2].text));
        teacherColumn.MikeOn();
        ASSERT_TRUE(server.waitForFrames(0, 4, 1, 1));
        for (const ct::Received& r : server.frames(0)) {
            if (r.category == 4 && r.type == 1) {
                EXPECT_EQ(ct::getLe(r.bytes, 6, 4), 2u);
            }
        }
        EXPECT_TRUE(boxes.empty());

        // The teacher's page button: the second view's address goes through the room and opens in the
        // member's second view.
        testsupport::TemporaryFolder web;
        testsupport::NginxServer nginx(web.path());
        if (nginx.running()) {
            testsupport::writeFile(nginx.root() / "shared.htm", "<html><body>shared</body></html>");
            const std::string shared = nginx.base() + "/shared.htm";
            teacherColumn.openTeacherPage(shared);
            auto at = [](ChatColumn& chat) {
                char buffer[512] = {};
                WebBrowserHost* host = chat.secondWebHost();
                return host != nullptr && host->GetLocationUrl(buffer, sizeof buffer) ? std::string(buffer) : "";
            };
            ASSERT_TRUE(runUntil([&] { teacherColumn.secondWebHost()->pump(); return at(teacherColumn) == shared; }));
            teacherColumn.ClickPageSync();
            ASSERT_TRUE(server.waitForFrames(0, 4, 3, 1));
            ASSERT_TRUE(runUntil([&] { memberFrame->Pump(); return at(memberColumn) == shared; }));
        }
        memberControl->Stop();
    }
    platform::freeLibrary(memberLibrary);
}

// A link of the course material that wants a new window opens in the column's second web view.
// A hand-off that no frame takes (the start failed, or the frame has gone at exit) is freed, not left
// in the queue for good.
TEST_F(Frame, HandOffNoFrameTakesIsFreed) {
    platform::registerWindowClass("HandOffInstance", platform::defWindowProc, nullptr);
    HWND instance = platform::createWindow(0, "HandOffInstance", "", 0, 0, 0, 0, 0, platform::HWND_MESSAGE);
    ASSERT_EQ(UP_ReceiveDataForWindow(instance, kLaunchParamsMessage), 1);
    const std::string text = launchText(12);
    ASSERT_TRUE(schemereg::sendToListeningWindow(kLaunchParamsMessage, text.c_str(), static_cast<std::uint32_t>(text.size() + 1)));
    UP_StopReceivingData();
    MSG waiting;
    ASSERT_TRUE(platform::peekMessage(&waiting, instance, platform::PM_NOREMOVE));
    ASSERT_EQ(waiting.message, kLaunchParamsMessage);
    const void* block = reinterpret_cast<const void*>(waiting.wParam);
    ASSERT_TRUE(schemereg::isHandedBlock(block));
    releaseHandOffs(instance);
    EXPECT_FALSE(schemereg::isHandedBlock(block));
    EXPECT_FALSE(platform::peekMessage(&waiting, instance, platform::PM_NOREMOVE));
    platform::destroyWindow(instance);
}

TEST_F(Frame, MaterialNewWindowOpensInTheColumnsSecondView) {
    testsupport::TemporaryFolder web;
    testsupport::NginxServer nginx(web.path());
    if (!nginx.running()) GTEST_SKIP() << "nginx did not start";
    testsupport::writeFile(nginx.root() / "popup.htm", "<html><body>popup</body></html>");
    testsupport::writeFile(nginx.root() / "class.htm",
                           "<html><body><a href=\"" + nginx.base() + "/popup.htm\" target=\"_blank\">p</a></body></html>");
    scriptRoom(0, nginx.base() + "/class.htm");
    launch(launchText(12));
    ChatColumn chat(*control, {}, services());
    ASSERT_TRUE(chat.Create(nullptr));
    ASSERT_NE(chat.secondWebHost(), nullptr);
    frame = std::make_unique<MainFrame>(*control, params, chat, settings, services());
    ASSERT_TRUE(frame->Create());
    ASSERT_TRUE(runUntil([&] { return location() == nginx.base() + "/class.htm" && !frame->material().host().downloading(); }));
    // The pointer over the link: the column hears the link's address as the status text, and an empty
    // one when the pointer leaves it.
    {
        const fs::path log = folder.path() / "ui.log";
        testsupport::ScopedSetting uiLog("QEL_UI_LOG", log.string());
        ASSERT_TRUE(frame->material().host().view()->pointAtLink(0));
        EXPECT_FALSE(frame->material().host().view()->pointAtLink(1));
        EXPECT_EQ(testsupport::readFile(log), "material 102 " + nginx.base() + "/popup.htm\nmaterial 102 \n");
    }
    ASSERT_TRUE(frame->material().host().view()->followLink(0));
    char buffer[512] = {};
    ASSERT_TRUE(runUntil([&] {
        return chat.secondWebHost()->GetLocationUrl(buffer, sizeof buffer) && std::string(buffer) == nginx.base() + "/popup.htm";
    }));
    EXPECT_EQ(location(), nginx.base() + "/class.htm");  // the material stays
}

// The frame's size reaches the column: the second view's placeholder takes its place in the layout,
// and a teacher's tool row takes its height from the rest. No skin pictures here: every size from them
// is 0, so the chat takes the whole column.
TEST_F(Frame, ColumnFollowsTheFramesSize) {
    ChatColumn chat(*control, {}, services());
    chat.setWebShare(150);
    ASSERT_TRUE(chat.Create(nullptr));
    frame = std::make_unique<MainFrame>(*control, params, chat, settings, services());
    ASSERT_TRUE(frame->Create());
    frame->OnSize(1200, 700);
    EXPECT_EQ(chat.layout().secondView.right - chat.layout().secondView.left, 1000 - 36);
    EXPECT_EQ(chat.layout().secondView.bottom - chat.layout().secondView.top, 598);  // the free height, not 150 %
    EXPECT_EQ(chat.layout().history.bottom - chat.layout().history.top, 0);
    chat.setTeacherMode(40);
    EXPECT_EQ(chat.layout().secondView.bottom - chat.layout().secondView.top, 558);
    EXPECT_EQ(chat.layout().memberList.right - chat.layout().memberList.left, 0);
}

// The member's microphone button in a room whose server names a voice target: the microphone's
// datagrams reach the voice side, a click stops them, the next click starts them again.
TEST_F(Frame, MicrophoneButtonStopsTheMembersVoiceAndStartsItAgain) {
    // The microphone is SDL's disk driver reading a tone from a file.
    std::string tone;
    for (int i = 0; i < 8000 * 30; ++i) {
        const auto sample = static_cast<std::int16_t>(8000 * std::sin(i * 2 * 3.14159265 * 440 / 8000));
        tone.push_back(static_cast<char>(sample & 0xFF));
        tone.push_back(static_cast<char>((static_cast<std::uint16_t>(sample) >> 8) & 0xFF));
    }
    testsupport::ScopedSetting driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedSetting input("SDL_DISKAUDIOFILEIN", folder.write("mic.raw", tone));
    testsupport::ScopedSetting output("SDL_DISKAUDIOFILE", (folder.path() / "out.raw").string());
    classroomtest::ClassroomVoiceServer voice;
    scriptRoom(0, "");
    launch(launchText(12));
    ChatColumn member(*control, {}, services());
    ASSERT_TRUE(member.Create(nullptr));
    frame = std::make_unique<MainFrame>(*control, params, member, settings, services());
    ASSERT_TRUE(frame->Create());
    ASSERT_TRUE(runUntil([&] { return control->IsInRoom() != 0; }));
    server.push(0, ct::voiceTarget("127.0.0.1", voice.voicePort(0)));
    auto sent = [&] {
        std::size_t count = 0;
        for (const auto& d : voice.received()) count += d.voicePort == voice.voicePort(0) ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(runUntil([&] { return sent() >= 10; }, 10000)) << sent() << " datagrams";

    member.ClickMicrophone();  // off: the count settles (a block on its way may still arrive), then stays
    EXPECT_EQ(member.microphoneState(), 1);
    std::size_t settled = sent();
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    for (;;) {
        const std::size_t before = sent();
        runUntil([] { return false; }, 300);
        settled = sent();
        if (settled == before || Clock::now() > giveUp) break;
    }
    runUntil([] { return false; }, 400);
    EXPECT_EQ(sent(), settled) << "datagrams went on with the microphone off";

    member.ClickMicrophone();  // on again
    EXPECT_EQ(member.microphoneState(), 0);
    EXPECT_TRUE(runUntil([&] { return sent() >= settled + 5; }, 10000));
    frame.reset();
}
