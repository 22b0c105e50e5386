// Two runtimes started through the launcher, headless, each on its own copy of the program folder:
// one serves a caption folder with "SendTextServe", the other's player page asks it for the caption of
// the lesson it reads. What each shows on its console is what the two programs did.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/files/File.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/process.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;
using testsupport::readFile;

namespace {

// A loopback port nobody listens on now, kept from the system's choice of ports until the serving
// runtime takes it seconds later: a port merely found free may meanwhile go to any other program's
// connection or server (the whole suite runs at once). One connection is made to it and accepted, and
// the accepted end closed first: its port then waits out its time, so the system hands it to nobody
// else for a minute, while a server that reuses addresses (the runtime's does) may listen on it.
int reservedPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    int port = 0;
    if (::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
        ::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(server, 1) == 0 &&
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const int accepted = ::accept(server, nullptr, nullptr);
            if (accepted >= 0) {
                ::close(accepted);
                port = ntohs(address.sin_port);
            }
        }
        ::close(client);
    }
    ::close(server);
    return port;
}

// Whether something listens on the loopback port (the probe's connection closes at once).
bool listening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(s);
    return connected;
}

// A program folder of its own with a skin whose start script is the text given.
fs::path programWithSkin(const fs::path& root, const std::string& name, const std::string& script) {
    const fs::path folder = root / name;
    fs::copy(PROGRAM_FOLDER, folder, fs::copy_options::recursive);
    EXPECT_TRUE(testsupport::writeFile(folder / "Skins" / name / "Script" / "Main.gml", platform::utf8ToGbk(script)));
    EXPECT_TRUE(testsupport::writeFile(folder / "CurSkin.dat", name + "\r\n"));
    return folder;
}

std::optional<platform::Process> launch(const fs::path& folder, const fs::path& errors) {
    return platform::Process::start(
        "/bin/sh", {"-c", "exec '" + (folder / "Startgate").string() + "' 2> '" + errors.string() + "'"});
}

// Whether a console (standard error, UTF-8) holds a line of the runtime's own (GBK here).
bool shows(const std::string& console, const char* gbkText) {
    return console.find(platform::gbkToUtf8(gbkText)) != std::string::npos;
}

// As shows, for a word not followed by a letter.
bool showsWord(const std::string& console, const char* text) {
    for (std::size_t at = console.find(text); at != std::string::npos; at = console.find(text, at + 1)) {
        const std::size_t after = at + std::strlen(text);
        if (after == console.size() || !std::isalpha(static_cast<unsigned char>(console[after]))) return true;
    }
    return false;
}

// Ends a launcher: the runtime takes SIGTERM as a close of its main window.
void end(platform::Process& launcher) {
    ::kill(launcher.pid(), SIGTERM);
    if (!launcher.waitFor(15000)) {
        ::kill(launcher.pid(), SIGKILL);
        launcher.waitFor(5000);
    }
}

}  // namespace

// What both scenarios start from: the registry and drive c: in a temporary folder, headless, with the
// print switch on (it is on while "c:/printf.txt" exists: the consoles are what the tests read), and a
// lesson pack "page/RecvData/lesson.zpk" holding a sound.
class lesson_player_scenario : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(fs::path(PROGRAM_FOLDER) / "qel2.dll") || !fs::exists(fs::path(PROGRAM_FOLDER) / "Lessonplayer.zll")) {
            GTEST_SKIP() << "the runtime or the player plug-in is not in the program folder";
        }
        fs::create_directories(root / "c");
        ASSERT_TRUE(testsupport::writeFile(root / "c" / "printf.txt", ""));
        fs::create_directories(pageFolder / "RecvData");
        void* pack = File::CreatePackFile((pageFolder / "RecvData" / "lesson.zpk").c_str());
        ASSERT_NE(pack, nullptr);
        ASSERT_EQ(File::AddFileToPackFile(pack, (std::string(std::getenv("QEL_TEST_DATA")) + "/lesson/1.mp3").c_str(), "1.mp3"), 1);
    }

    const testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    const testsupport::ScopedSetting registry{"QEL_REGISTRY", (root / "registry").string()};
    const testsupport::ScopedSetting headless{"QEL_HEADLESS", "1"};
    const testsupport::ScopedSetting driveC{"QEL_DRIVE_C", (root / "c").string()};
    const fs::path pageFolder = root / "page";
};

TEST_F(lesson_player_scenario, ACaptionServedByOneRuntimeReachesTheOthersPlayer) {
    // The leak checker's scan at exit takes seconds in a sanitized runtime; the player's own tests
    // check its shut-down for leaks.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const testsupport::ScopedSetting noLeakScan(
        "ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0");
    // The serving page names its caption folder as a path of this computer or by a drive letter.
    struct Case {
        const char* name;
        fs::path folder;      // where the caption file lies
        std::string textPath; // what the serving page gives "TextPath"
    };
    const Case cases[] = {
        {"a folder of this computer", root / "captions", (root / "captions").string() + "/"},
        {"a folder on drive c:", root / "c" / "lrc", "c:/lrc/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string suffix = std::to_string(&c - cases);
        fs::create_directories(c.folder);
        ASSERT_TRUE(testsupport::writeFile(c.folder / "lesson.lrc", "[NAME:Lesson one]\r\n[00:00.50]Hello\r\n[00:01.00]Again\r\n"));
        const int port = reservedPort();
        ASSERT_NE(port, 0);
        const std::string server = "127.0.0.1:" + std::to_string(port);

        const fs::path serving = programWithSkin(root, "Serving" + suffix,
            "title(serving);\n"
            "new SendTextServe{name=folder;TextPath('" + c.textPath + "')}\n"
            "new io{name=server;open('tcps:://" + server + ";class=SendTextServe')}\n");
        // The page the player looks its items up in; the player's children come with its first update,
        // so the lesson is read from a timer.
        const fs::path playing = programWithSkin(root, "Playing" + suffix,
            "title(playing);\nsize(800,700);\n"
            "new text{name=PathName;src('" + pageFolder.string() + "/')}\n"
            "new img{name=BackImg;pos(0,0);size(10,10)}\n"
            "new PlayerTimeBarItem{name=playerTimeBar;pos(0,650);size(200,10)}\n"
            "new PlayerTimeCurrentPosSignItem{name=playerSign;pos(0,650);size(20,10)}\n"
            "new item{name=playerPassSign;pos(0,650);size(0,10)}\n"
            "new text{name=courseName;pos(600,0);size(200,20)}\n"
            "new text{name=PlayerTime;pos(600,20);size(200,20)}\n"
            "new Player{name=nPlayer;pos(0,0);size(600,600)}\n"
            "void go(){nPlayer.ip('tcp:://" + server + "');nPlayer.ReadPak(lesson)}\n"
            "timer(500,\"go()\");\n");

        const fs::path servingErrors = root / ("serving" + suffix + ".txt");
        const fs::path playingErrors = root / ("playing" + suffix + ".txt");
        auto serverLauncher = launch(serving, servingErrors);
        ASSERT_TRUE(serverLauncher);
        // The player asks once, when it reads the lesson: the server listens first.
        const std::int64_t listenDeadline = platform::monotonicMs() + 60000;
        while (!listening(port) && platform::monotonicMs() < listenDeadline) {
            ASSERT_FALSE(serverLauncher->waitFor(20)) << readFile(servingErrors);
        }
        auto playerLauncher = launch(playing, playingErrors);
        ASSERT_TRUE(playerLauncher);
        const std::int64_t deadline = platform::monotonicMs() + 60000;
        while (!shows(readFile(servingErrors), "文件大小为:") && platform::monotonicMs() < deadline) {
            if (playerLauncher->waitFor(20)) break;
        }
        playerLauncher->waitFor(2000);
        end(*playerLauncher);
        end(*serverLauncher);
        const std::string served = readFile(servingErrors);
        const std::string played = readFile(playingErrors);
        EXPECT_TRUE(shows(served, "接收到文件名称:lesson.lrc")) << served;
        EXPECT_TRUE(shows(played, "读取lesson.zpk包中的音乐文件")) << played;
        // The caption went out whole, its line ends made line feeds (53 bytes in the file, 50 sent) ...
        EXPECT_TRUE(shows(served, "文件大小为:50")) << served;
        // ... and came in as one text ("ReceiveTextClient" is the client's class, not the call).
        EXPECT_TRUE(showsWord(played, "ReceiveText")) << played;
    }
}

// A learner closes the lesson while it plays or is paused: by the page's own close(), or by SIGTERM as
// the desktop ends a program. The sound of the lesson then stops before the sound output goes, and the
// program ends with status 0, its sanitizers (leaks included) finding nothing.
TEST_F(lesson_player_scenario, ClosingDuringALessonEndsTheProgramCleanly) {

    struct Case {
        const char* name;
        const char* afterReading;  // script run once the lesson is read
        bool bySignal;             // closed by SIGTERM rather than by the page
    };
    const Case cases[] = {
        {"closed by the page while playing", "nPlayer.Play();timer(1000,\"close()\");", false},
        {"closed by the page while paused", "nPlayer.Play();nPlayer.Pause();timer(1000,\"close()\");", false},
        {"ended by SIGTERM while playing", "nPlayer.Play();", true},
    };
    // The three programs run side by side: each start and leak scan of a sanitized runtime takes seconds.
    std::vector<std::optional<platform::Process>> launchers;
    std::vector<fs::path> consoles;
    for (const Case& c : cases) {
        const std::string name = "Closing" + std::to_string(launchers.size());
        const fs::path program = programWithSkin(root, name,
            "title(closing);\nsize(800,700);\n"
            "new text{name=PathName;src('" + pageFolder.string() + "/')}\n"
            "new img{name=BackImg;pos(0,0);size(10,10)}\n"
            "new text{name=PlayerTime;pos(600,20);size(200,20)}\n"
            "new Player{name=nPlayer;pos(0,0);size(600,600)}\n"
            "void go(){nPlayer.ReadPak(lesson);" + std::string(c.afterReading) + "}\n"
            "timer(300,\"go()\");\n");
        consoles.push_back(root / (name + ".txt"));
        launchers.push_back(launch(program, consoles.back()));
        ASSERT_TRUE(launchers.back());
    }
    for (std::size_t i = 0; i < launchers.size(); ++i) {
        if (!cases[i].bySignal) continue;
        // About a second into the lesson.
        const std::int64_t deadline = platform::monotonicMs() + 60000;
        while (!shows(readFile(consoles[i]), "读取lesson.zpk包中的音乐文件") && platform::monotonicMs() < deadline) {
            ASSERT_FALSE(launchers[i]->waitFor(20)) << readFile(consoles[i]);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        ::kill(launchers[i]->pid(), SIGTERM);
    }
    for (std::size_t i = 0; i < launchers.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::optional<int> status = launchers[i]->waitFor(90000);
        if (!status) {
            ::kill(launchers[i]->pid(), SIGKILL);
            launchers[i]->waitFor(5000);
        }
        const std::string console = readFile(consoles[i]);
        EXPECT_TRUE(shows(console, "读取lesson.zpk包中的音乐文件")) << console;
        ASSERT_TRUE(status) << "still running\n" << console;
        EXPECT_EQ(*status, 0) << console;
        EXPECT_EQ(console.find("Sanitizer"), std::string::npos) << console;
    }
}
