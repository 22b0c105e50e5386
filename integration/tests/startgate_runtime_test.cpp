// The launcher with the real runtime, headless, on a copy of the program folder: a skin whose start
// script closes the main window by itself ends the program normally.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/process.h"

#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;
using testsupport::readFile;

TEST(StartgateWithRuntime, SkinThatClosesItselfEndsWithStateTwo) {
    const char* programFolder = PROGRAM_FOLDER;
    if (!fs::exists(fs::path(programFolder) / "qel2.dll")) {
        GTEST_SKIP() << "the runtime library is not in the program folder (it did not link in this build)";
    }
    const testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    fs::copy(programFolder, root / "program", fs::copy_options::recursive);
    const fs::path folder = root / "program";
    ASSERT_TRUE(testsupport::writeFile(folder / "Skins" / "Closing" / "Script" / "Main.gml",
                                       "title(closing);\nclose();\n"));
    ASSERT_TRUE(testsupport::writeFile(folder / "CurSkin.dat", "Closing\r\n"));
    const testsupport::ScopedSetting registry("QEL_REGISTRY", (root / "registry").string());

    const std::string command = "'" + (folder / "Startgate").string() + "' 2> '" + (root / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << readFile(root / "err.txt");
    EXPECT_NE(readFile(root / "err.txt").find("the runtime ended with state 2"), std::string::npos)
        << readFile(root / "err.txt");
}

namespace {

// Whether the launcher (not the shell that starts it) has its own handler for the signal: the program
// name and the caught-signal mask of /proc.
bool catches(int pid, int signalNumber) {
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    if (name != "Startgate") return false;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signalNumber - 1)) & 1u;
        }
    }
    return false;
}

}  // namespace

// A desktop session ends programs with SIGTERM, a terminal with SIGINT or SIGHUP: the launcher with the
// bundled skin then ends as when its main window is closed, at once and with the normal end state. A
// skin whose "onclose" procedure keeps the window open ends all the same: nobody is left to answer it.
TEST(StartgateWithRuntime, TerminationRequestsCloseTheBundledSkin) {
    const char* programFolder = PROGRAM_FOLDER;
    if (!fs::exists(fs::path(programFolder) / "qel2.dll")) {
        GTEST_SKIP() << "the runtime library is not in the program folder (it did not link in this build)";
    }
    struct Case {
        int signalNumber;
        const char* keepingSkin;  // null: the bundled showcase skin
    };
    const Case cases[] = {
        {SIGTERM, nullptr},
        {SIGINT, nullptr},
        {SIGHUP, nullptr},
        // The trace line makes the trace file, which a normal end removes.
        {SIGTERM, "trace(started);\nvoid onclose(){trace(asked to close)}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signalNumber)) + (c.keepingSkin ? ", window kept open" : ""));
        const testsupport::TemporaryFolder temporary;
        const fs::path root = temporary.path();
        fs::copy(programFolder, root / "program", fs::copy_options::recursive);
        const fs::path folder = root / "program";
        // The bundled skin of these cases is the showcase: the Default skin is the client's.
        ASSERT_TRUE(testsupport::writeFile(folder / "CurSkin.dat", "Showcase"));
        if (c.keepingSkin) {
            ASSERT_TRUE(testsupport::writeFile(folder / "Skins" / "Keeping" / "Script" / "Main.gml", c.keepingSkin));
            ASSERT_TRUE(testsupport::writeFile(folder / "CurSkin.dat", "Keeping"));
        }
        const fs::path trace = folder / "Startgate.record";
        const testsupport::ScopedSetting registry("QEL_REGISTRY", (root / "registry").string());
        // The time limit is the program's: the leak checker's scan at exit (a second or more on a busy
        // machine) is left out here; the other launcher tests check the same shut-down for leaks.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        const testsupport::ScopedSetting noLeakScan(
            "ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0");
        const fs::path errors = root / "err.txt";
        auto launcher = platform::Process::start(
            "/bin/sh", {"-c", "exec '" + (folder / "Startgate").string() + "' 2> '" + errors.string() + "'"});
        ASSERT_TRUE(launcher);
        // The runtime takes the signal over once it starts; before that the default action would end it.
        auto ready = [&] { return catches(launcher->pid(), c.signalNumber) && (!c.keepingSkin || fs::exists(trace)); };
        const std::int64_t deadline = platform::monotonicMs() + 60000;
        while (!ready() && platform::monotonicMs() < deadline) {
            ASSERT_FALSE(launcher->waitFor(20)) << readFile(errors);
        }
        ASSERT_TRUE(ready()) << readFile(errors);
        ASSERT_EQ(0, ::kill(launcher->pid(), c.signalNumber));
        // A runtime that ignored the request would run on for good; the bound only has to leave room for
        // a sanitized shut-down on a machine busy with other tests.
        const auto exitCode = launcher->waitFor(10000);
        if (!exitCode) {
            ::kill(launcher->pid(), SIGKILL);
            launcher->wait();
            FAIL() << "still running 10 s after the signal\n" << readFile(errors);
        }
        EXPECT_EQ(*exitCode, 0) << readFile(errors);
        EXPECT_NE(readFile(errors).find("the runtime ended with state 2"), std::string::npos) << readFile(errors);
        EXPECT_FALSE(fs::exists(trace)) << "the trace file stays only after a crash";
    }
}

namespace {

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

// "chkNoExe": the launcher goes on as a copy of itself ("Startgate.ex_") and the original ends; the copy
// itself does not copy again. When the copy cannot be written, an alert says so and the runtime goes on.
TEST(StartgateWithRuntime, CheckNoExeRunsTheProgramAsACopyOfItself) {
    const char* programFolder = PROGRAM_FOLDER;
    if (!fs::exists(fs::path(programFolder) / "qel2.dll")) {
        GTEST_SKIP() << "the runtime library is not in the program folder (it did not link in this build)";
    }
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "the copy's name is taken by a folder" : "the copy starts");
        const testsupport::TemporaryFolder temporary;
        const fs::path root = temporary.path();
        fs::copy(programFolder, root / "program", fs::copy_options::recursive);
        const fs::path folder = root / "program";
        ASSERT_TRUE(testsupport::writeFile(folder / "Skins" / "Copying" / "Script" / "Main.gml", "chkNoExe();\nclose();\n"));
        ASSERT_TRUE(testsupport::writeFile(folder / "CurSkin.dat", "Copying\r\n"));
        if (blocked) fs::create_directories(folder / "Startgate.ex_");
        const testsupport::ScopedSetting registry("QEL_REGISTRY", (root / "registry").string());
        const fs::path errors = root / "err.txt";
        auto launcher = platform::Process::start(
            "/bin/sh", {"-c", "exec '" + (folder / "Startgate").string() + "' 2> '" + errors.string() + "'"});
        ASSERT_TRUE(launcher);
        EXPECT_EQ(launcher->wait(), 0) << readFile(errors);
        // The copy writes to the same standard error; wait for its end too.
        const std::size_t ends = blocked ? 1 : 2;
        const std::int64_t deadline = platform::monotonicMs() + 60000;
        while (occurrences(readFile(errors), "the runtime ended with state 2") < ends &&
               platform::monotonicMs() < deadline) {
            platform::sleepMs(50);
        }
        const std::string output = readFile(errors);
        EXPECT_EQ(occurrences(output, "the runtime ended with state 2"), ends) << output;
        const std::string alert = platform::gbkToUtf8("无法启动程序，请检查是否已经启动!");
        EXPECT_EQ(occurrences(output, alert), blocked ? 1u : 0u) << output;
        if (!blocked) {
            EXPECT_EQ(readFile(folder / "Startgate.ex_"), readFile(folder / "Startgate"));
            EXPECT_NE(fs::status(folder / "Startgate.ex_").permissions() & fs::perms::owner_exec, fs::perms::none);
            EXPECT_FALSE(fs::exists(folder / "Startgate.ex_.ex_")) << "the copy made no copy of its own";
        }
    }
}

// The client plug-in in a copy of the program folder with a damaged "Config.ini": the start goes on
// after the box, and a skin makes an element of each of the client's 61 classes.
TEST(StartgateWithRuntime, TheClientPluginStartsPastADamagedConfigFile) {
    const char* programFolder = PROGRAM_FOLDER;
    if (!fs::exists(fs::path(programFolder) / "qel2.dll") || !fs::exists(fs::path(programFolder) / "Chatdesk.zll")) {
        GTEST_SKIP() << "the runtime or the client plug-in is not in the program folder (not linked in this build)";
    }
    static const char* const kClasses[] = {
        "CV_MsgBox",
        "CV_MyWeb",
        "CV_Drawer",
        "CV_DrawerManager",
        "CV_ColligateDrawer",
        "CV_Menu",
        "CV_MenuItem",
        "CV_SystemMenu",
        "CV_SystemMenuManager",
        "CV_MyStateMenu",
        "CV_ListItem",
        "CV_List",
        "CV_ListBox",
        "CV_ComboBox",
        "CV_ListControlDrag",
        "CV_ListControl",
        "CV_CheckBox",
        "CV_Button",
        "CV_VolumeCtrl",
        "CV_DragBar",
        "CV_DrawerContainer",
        "CV_DrawerCtrl",
        "CV_TreeCtrl",
        "CV_TreeClientArea",
        "CV_TreeContainer",
        "CV_HeadImg",
        "CV_BtnChannel",
        "CV_GroupCtrl",
        "CV_PeerCtrl",
        "CV_LinkMan",
        "CV_PhoneNumCtrl",
        "CV_PBGroupCtrl",
        "CV_PBLinkMan",
        "CV_PBPhoneNumCtrl",
        "CV_DlgAcceptFriend",
        "CV_DlgApplyFriend",
        "CV_DlgSearchResult",
        "CV_DlgPeerCard",
        "CV_DlgChangePasswd",
        "CV_DlgBalance",
        "CV_DlgChargeValue",
        "CV_DlgConfig",
        "CV_DlgPeerInfo",
        "CV_DlgSearch",
        "CV_DlgPhone",
        "CV_DlgChat",
        "CV_DlgNetwork",
        "CV_DlgSoftKeyboard",
        "CV_DlgLogin",
        "CV_DlgReg",
        "CV_DlgParlee",
        "CV_ChooseHead",
        "CV_PanelOrderSong",
        "CV_DlgOrderSong",
        "CV_DlgAddPhone",
        "CV_DlgPhoneBook",
        "CV_DlgSM",
        "CV_DlgDockWnd",
        "CV_DlgDialTip",
        "CV_DlgOnLineTip",
        "CV_DlgSmChat",
    };
    const testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    fs::copy(programFolder, root / "program", fs::copy_options::recursive);
    const fs::path folder = root / "program";
    std::string script;
    for (const char* name : kClasses) script += std::string("new ") + name + "{name=n" + name + "}\n";
    // A class nobody registered, so that the check below is seen to catch a missing one.
    script += "new CV_NoSuchClass{name=missing}\nclose();\n";
    ASSERT_TRUE(testsupport::writeFile(folder / "Skins" / "Client" / "Script" / "Main.gml", script));
    ASSERT_TRUE(testsupport::writeFile(folder / "CurSkin.dat", "Client\r\n"));
    ASSERT_TRUE(testsupport::writeFile(folder / "Config.ini", "[Server]\nthis line is broken\n"));
    const testsupport::ScopedSetting registry("QEL_REGISTRY", (root / "registry").string());
    const testsupport::ScopedSetting boxes("QEL_MSGBOX_LOG", (root / "boxes.log").string());
    const testsupport::ScopedSetting noImFolder("QEL_IM_FOLDER", "");

    const std::string command = "'" + (folder / "Startgate").string() + "' > '" + (root / "out.txt").string() +
                                "' 2> '" + (root / "err.txt").string() + "'";
    const int status = std::system(command.c_str());
    const std::string output = readFile(root / "out.txt") + readFile(root / "err.txt");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("the runtime ended with state 2"), std::string::npos) << output;
    const std::string box = reinterpret_cast<const char*>(
        u8"Quillora\t加载配置文件失败,\\n 配置文件可能不存在或者已经损坏\n");
    const std::string log = readFile(root / "boxes.log");
    // The first box is the client's; a class that cannot be made is a box of its own, and only the
    // unregistered one is missing.
    EXPECT_EQ(log.substr(0, box.size()), box) << log;
    EXPECT_EQ(occurrences(log, "no class["), 1u) << log;
    EXPECT_NE(log.find("CV_NoSuchClass]\n"), std::string::npos) << log;
}
