// Elevun headless against imserver (a process of its own) with the real Wobbin loaded by full path: the
// login dialog's refusals, the automatic login, the answers to the login, the account events, an answer
// that comes before the frame, the network retried, and the library's failed shutdown.
#include <gtest/gtest.h>
#include <poll.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ElevunApp.h"
#include "EventLoop.h"
#include "ImServerProcess.h"
#include "platform/dynlib.h"
#include "platform/window.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

using namespace elevun;
using Clock = std::chrono::steady_clock;

namespace {

using Entry = std::pair<std::string, std::string>;

struct Box {
    std::string text;
    std::string caption;
    UINT type;
    bool operator==(const Box&) const = default;
};

// The library's table, with two operations a test may replace (counted or made to fail).
wobbin::ImSession g_table{};
wobbin::ImSession* g_real = nullptr;
int g_callbackSetUps = 0;
bool g_failShutdown = false;

class ElevunTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server->started());
        writeConfig(server->port());
        void* library = platform::loadLibrary(WOBBIN_FILE);
        ASSERT_NE(library, nullptr);
        using Factory = std::int32_t (*)(const wobbin::Guid*, wobbin::ImSession**);
        auto factory = reinterpret_cast<Factory>(platform::findSymbol(library, "_GetParleeClassObject"));
        ASSERT_NE(factory, nullptr);
        ASSERT_EQ(factory(&wobbin::kImSessionId, &g_real), 0);
        g_table = *g_real;
        g_table.SetEventCallback = [](wobbin::ImSession*, wobbin::ImEventCallback callback, void* owner) {
            ++g_callbackSetUps;
            return g_real->SetEventCallback(g_real, callback, owner);
        };
        g_table.Shutdown = [](wobbin::ImSession*) {
            const std::int32_t result = g_real->Shutdown(g_real);
            return g_failShutdown ? -1 : result;
        };
        loop->watch(platform::messageQueueDescriptor(), POLLIN, [] {});
    }
    void writeConfig(int port) {
        im.write("Config.ini", "[Server]\nAddress=127.0.0.1\nPort=" + std::to_string(port) +
                                   "\n[Web]\nBase=http://127.0.0.1:8080\nCourse=C42\n");
    }
    ElevunServices services() {
        return ElevunServices{[this](HWND, std::string_view text, std::string_view caption, UINT type) {
                                  boxes.push_back({std::string(text), std::string(caption), type});
                                  if (onBox) onBox();
                                  return answers.empty() ? IDNO : answers.front();
                              },
                              // The user types each entry in turn into the one dialog and confirms;
                              // the dialog shows each refusal over itself and stays open.
                              [this](const std::vector<std::string>& accounts, const LoginCheck& check) -> std::optional<Entry> {
                                  offered = accounts;
                                  ++dialogs;
                                  while (!entries.empty()) {
                                      Entry next = entries.front();
                                      entries.pop_front();
                                      const std::optional<LoginRefusal> refusal = check(next.first, next.second);
                                      if (!refusal) return next;
                                      dialogBoxes.push_back({refusal->text, kRefusalCaption,
                                                             MB_OK | (refusal->errorIcon ? MB_ICONERROR : 0u)});
                                  }
                                  return std::nullopt;
                              }};
    }
    // The program's loop until the condition holds (at most 10 s).
    bool runUntil(ElevunApp& app, const std::function<bool()>& condition) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!condition()) {
            if (Clock::now() > deadline) return false;
            MSG message;
            while (platform::peekMessage(&message, nullptr, platform::PM_REMOVE)) platform::dispatchMessage(&message);
            app.Pump();
            loop->runOnce(app.PumpPending() ? 0 : 100);
        }
        return true;
    }
    std::string location(ElevunApp& app) {
        char buffer[512] = {};
        return app.host().GetLocationUrl(buffer, sizeof buffer) ? buffer : "";
    }

    static void SetUpTestSuite() {
        world = new testsupport::TemporaryFolder;
        server = new imtest::ImServerProcess(world->write("world.txt", "account 1 10 1234 abc Li 260 1\n"));
    }
    static void TearDownTestSuite() {
        delete server;
        delete world;
    }
    static testsupport::TemporaryFolder* world;
    static imtest::ImServerProcess* server;

    testsupport::TemporaryFolder im;
    testsupport::TemporaryFolder configHome;
    testsupport::ScopedSetting folderSetting{"QEL_IM_FOLDER", im.path().string()};
    testsupport::ScopedSetting configSetting{"XDG_CONFIG_HOME", configHome.path().string()};
    std::unique_ptr<classroom::EventLoop> loop = classroom::makePollLoop();
    std::vector<Box> boxes;
    std::vector<Box> dialogBoxes;  // shown by the dialog over itself
    std::vector<int> answers;
    std::function<void()> onBox;
    std::deque<Entry> entries;
    std::vector<std::string> offered;
    int dialogs = 0;
};
testsupport::TemporaryFolder* ElevunTest::world = nullptr;
imtest::ImServerProcess* ElevunTest::server = nullptr;

}  // namespace

// One dialog takes the entries: each refusal (in the check's order) is shown over it and it stays open,
// then the login's answer, which comes before the frame exists, opens the classroom page and titles
// the window.
TEST_F(ElevunTest, DialogRefusalsThenAnEarlyAnswerOpensTheClassroomPage) {
    im.write("101234/History/.keep", "");
    im.write("notdigits/x", "");
    entries = {{"12345", "abc"}, {"1234567890123456", "abc"}, {"12345a", "abc"}, {"101234", std::string(41, 'p')},
               {"101234", "abc"}};
    ElevunApp app(&g_table, services());
    ASSERT_TRUE(app.Start());
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(offered, std::vector<std::string>{"101234"});
    const std::vector<Box> refusals = {{"用户账号最短 6 个数字\n最长 15 个数字", "提示", MB_OK | MB_ICONERROR},
                                       {"用户账号最短 6 个数字\n最长 15 个数字", "提示", MB_OK | MB_ICONERROR},
                                       {"账号只能是数字\n请重新输入", "提示", MB_OK},
                                       {"密码最长不能超过 40 个字符", "提示", MB_OK | MB_ICONERROR}};
    EXPECT_EQ(dialogBoxes, refusals);
    EXPECT_TRUE(boxes.empty());
    // The answer is in before the frame: the library's callback waits for it.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (g_real->IsOnline(g_real) == 0 && Clock::now() < deadline) {
        pollfd none{-1, 0, 0};
        ::poll(&none, 0, 20);
    }
    ASSERT_EQ(g_real->IsOnline(g_real), 1);
    ASSERT_TRUE(app.CreateFrame());
    EXPECT_EQ(app.title(), "Quillora");
    ASSERT_TRUE(runUntil(app, [&] { return app.title() == "101234"; }));
    ASSERT_TRUE(runUntil(app, [&] { return !location(app).empty(); }));
    EXPECT_EQ(location(app), "http://127.0.0.1:8080/OlClassroom.asp?cour=C421");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(g_callbackSetUps, 1);

    // Account events: another login elsewhere (data 1) shows its box over the frame; data 0 nothing.
    ASSERT_EQ(server->control("event 1 1226 0 0"), "ok");
    ASSERT_EQ(server->control("event 1 1226 0 1"), "ok");
    ASSERT_TRUE(runUntil(app, [&] { return boxes.size() == 1; }));
    EXPECT_EQ(boxes.back(), (Box{"你的账号已经从另外一个地方登陆\n请重新登陆", "Elevun", MB_OK | MB_ICONERROR | 0x2000 | 0x40000}));
}

TEST_F(ElevunTest, SavedAutomaticLoginNeverShowsTheDialog) {
    {
        // A first run saves the login with automatic login on.
        ASSERT_EQ(g_real->Initialize(g_real), 0);
        ASSERT_EQ(g_real->SetAutoLogin(g_real, 1), 0);
        entries = {{"101234", "abc"}};
        ElevunApp first(&g_table, services());
        ASSERT_TRUE(first.Start());
        ASSERT_TRUE(first.CreateFrame());
        ASSERT_TRUE(runUntil(first, [&] { return first.title() == "101234"; }));
    }
    ASSERT_EQ(dialogs, 1);
    ElevunApp second(&g_table, services());
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.CreateFrame());
    ASSERT_TRUE(runUntil(second, [&] { return second.title() == "101234"; }));
    EXPECT_EQ(dialogs, 1) << "the dialog was shown again";
    EXPECT_TRUE(boxes.empty());
}

// The server's answers to the login other than success: each its box over the frame, no page.
TEST_F(ElevunTest, RefusedLoginsShowTheirBoxes) {
    struct Case {
        int result;
        const char* text;
    };
    const Case cases[] = {{1, "用户不存在"}, {2, "密码错误"}, {4, "获得列表数据失败"}, {5, "操作错误"}, {255, "服务器异常错误"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        boxes.clear();
        ASSERT_EQ(server->control("answer 1 " + std::to_string(c.result)), "ok");
        entries = {{"101234", "abc"}};
        ElevunApp app(&g_table, services());
        ASSERT_TRUE(app.Start());
        ASSERT_TRUE(app.CreateFrame());
        ASSERT_TRUE(runUntil(app, [&] { return !boxes.empty(); }));
        EXPECT_EQ(boxes.front(), (Box{c.text, "Elevun", MB_OK}));
        EXPECT_EQ(app.title(), "Quillora");
        EXPECT_EQ(location(app), "");
    }
}

// With the server down the start asks; Yes tries again (the server is up by then) without setting the
// callback up a second time.
TEST_F(ElevunTest, NetworkRetriedOnYesWithoutSettingUpTwice) {
    const int port = testsupport::unusedLoopbackPort();
    writeConfig(port);
    std::unique_ptr<imtest::ImServerProcess> late;
    answers = {IDYES};
    onBox = [&] {
        if (!late) late = std::make_unique<imtest::ImServerProcess>((world->path() / "world.txt").string(), port);
    };
    entries = {{"101234", "abc"}};
    ElevunApp app(&g_table, services());
    ASSERT_TRUE(app.Start());
    ASSERT_TRUE(late && late->started());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (Box{"系统初始化失败,请确认您的计算机\n已经联网,是否再试一次?\n", "Elevun", MB_YESNO | MB_ICONQUESTION}));
    EXPECT_EQ(g_callbackSetUps, 1);
    ASSERT_TRUE(app.CreateFrame());
    ASSERT_TRUE(runUntil(app, [&] { return app.title() == "101234"; }));

    // No: the program ends there.
    app.Exit();
    late.reset();
    answers = {IDNO};
    boxes.clear();
    ElevunApp refused(&g_table, services());
    EXPECT_FALSE(refused.Start());
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ElevunTest, DialogClosedOrFailedShutdownEndTheProgram) {
    ElevunApp closed(&g_table, services());
    EXPECT_FALSE(closed.Start());  // no entry: the dialog was closed
    EXPECT_EQ(dialogs, 1);
    g_failShutdown = true;
    closed.Exit();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (Box{"释放Parlee库失败", "Elevun", MB_OK}));
    closed.Exit();  // once only
    EXPECT_EQ(boxes.size(), 1u);
    g_failShutdown = false;
}

// The Help menu's About: the front end's about box where there is one, else a message box; other
// commands do nothing.
TEST_F(ElevunTest, AboutCommand) {
    ElevunApp boxed(&g_table, services());
    boxed.OnCommand(57665);
    EXPECT_TRUE(boxes.empty());
    boxed.OnCommand(57664);
    EXPECT_EQ(boxes, (std::vector<Box>{{"Elevun 1.0 版\n在线课堂登录", "关于 Elevun", MB_OK}}));
    boxes.clear();
    ElevunServices withAbout = services();
    std::vector<std::string> shown;
    withAbout.about = [&](std::string_view caption, std::string_view text) { shown.push_back(std::string(caption) + "|" + std::string(text)); };
    ElevunApp front(&g_table, withAbout);
    front.OnCommand(57664);
    EXPECT_EQ(shown, std::vector<std::string>{"关于 Elevun|Elevun 1.0 版\n在线课堂登录"});
    EXPECT_TRUE(boxes.empty());
}

// A login answer whose records the library cannot give (no course code, no own record): no page, no
// title, nothing broken; events without a record answer 0.
TEST_F(ElevunTest, MissingLibraryRecordsOpenNothing) {
    g_table.GetCourseCode = [](wobbin::ImSession*, char*, std::int32_t) { return -1; };
    entries = {{"101234", "abc"}};
    ElevunApp app(&g_table, services());
    ASSERT_TRUE(app.Start());
    ASSERT_TRUE(app.CreateFrame());
    ASSERT_TRUE(runUntil(app, [&] { return g_real->IsOnline(g_real) == 1; }));
    const wobbin::ImEvent success{wobbin::kEventLoginResult, 0, 0};
    EXPECT_EQ(app.OnImEvent(&success), 0);
    EXPECT_EQ(app.OnImEvent(nullptr), 0);
    g_table.GetCourseCode = g_real->GetCourseCode;
    g_table.GetMyInfo = [](wobbin::ImSession*, const wobbin::OwnUserRecord** out) {
        *out = nullptr;
        return 0;
    };
    EXPECT_EQ(app.OnImEvent(&success), 0);
    runUntil(app, [] { return true; });
    EXPECT_EQ(app.title(), "Quillora");
    EXPECT_EQ(location(app), "");
    EXPECT_TRUE(boxes.empty());
}
