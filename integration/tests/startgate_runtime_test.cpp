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
        const char* keepingSkin;  // null: the bundled skin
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
        fs::remove(folder / "CurSkin.dat");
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
