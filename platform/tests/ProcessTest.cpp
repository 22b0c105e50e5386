/*
 * These tests start real child processes through platform::Process and compare what comes back:
 * exit codes, files the child wrote, and whether its id still exists. A helper program does most
 * of the work, its first argument choosing the action. An empty optional from start means that no
 * program ran, so the tests assert on it before they use the object. The rest follows the life of
 * one child: started, then waited for, detached, moved or dropped, with its exit status collected
 * along the way.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <thread>  // brings std::chrono; <chrono> itself has a literal GBK cannot hold

#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "platform/process.h"

namespace fs = std::filesystem;
using testsupport::TemporaryFolder;

namespace {

const fs::path kHelper = QEL_PLATFORM_TEST_HELPER;

// True once no process with that id is left, not even a zombie that waits to be reaped.
bool goneWithin(int pid, std::chrono::milliseconds limit) {
    // The steady clock does not jump when the system time is changed, so the limit stays a true
    // duration.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Signal 0 delivers nothing and only checks that the id exists. A zombie still passes that
        // check, so ESRCH appears only after the parent has reaped it. Any other error, such as
        // EPERM, means that the process is still there.
        if (::kill(pid, 0) != 0 && errno == ESRCH) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Each item must end with a NUL: "a\0\0b\0" gives "a", an empty item and "b". Text after the last
// NUL is dropped, so an item that is only half written does not count yet.
std::vector<std::string> readNulSeparated(const fs::path& file) {
    const std::string contents = testsupport::readFile(file);
    std::vector<std::string> items;
    std::size_t start = 0;
    for (std::size_t end; (end = contents.find('\0', start)) != std::string::npos; start = end + 1) {
        items.push_back(contents.substr(start, end - start));
    }
    return items;
}

}  // namespace

TEST(Process, ExitCodesAndSignals) {
    // A normal exit gives its own code, and death by signal n gives 128 + n: SIGTERM (15) gives
    // 143 and SIGKILL (9) gives 137. 255 is the largest code a child can exit with.
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"exit", "0"}, 0},
        {{"exit", "3"}, 3},
        {{"exit", "255"}, 255},
        {{"signal", std::to_string(SIGTERM)}, 128 + SIGTERM},
        {{"signal", std::to_string(SIGKILL)}, 128 + SIGKILL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        std::optional<platform::Process> process = platform::Process::start(kHelper, c.args);
        ASSERT_TRUE(process.has_value());
        EXPECT_GT(process->pid(), 0);
        EXPECT_EQ(process->wait(), c.code);
        EXPECT_EQ(process->wait(), c.code);  // asked again, the same answer
    }
}

TEST(Process, ArgumentsReachTheProgramUnchanged) {
    TemporaryFolder folder;
    const fs::path output = folder.path() / "args";
    // Nothing here is interpreted: no shell splits, expands or quotes.
    const std::vector<std::string> args = {"two words", "\"quoted\"", "$HOME", "*", "a;b|c", "", "中文", "\\"};
    // The helper takes its action and the output path first. It writes back only what follows
    // them, which is why the result is compared with args and not with full.
    std::vector<std::string> full = {"write-args", output.string()};
    full.insert(full.end(), args.begin(), args.end());
    std::optional<platform::Process> process = platform::Process::start(kHelper, full);
    ASSERT_TRUE(process.has_value());
    ASSERT_EQ(process->wait(), 0);
    EXPECT_EQ(readNulSeparated(output), args);
}

TEST(Process, WaitForTimesOut) {
    std::optional<platform::Process> process = platform::Process::start(kHelper, {"sleep", "10000"});
    ASSERT_TRUE(process.has_value());
    const auto before = std::chrono::steady_clock::now();
    // An empty result means that the child is still running when the 100 ms are over.
    EXPECT_FALSE(process->waitFor(100).has_value());
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    // The upper bound is loose so that a busy machine does not fail the test.
    EXPECT_LT(waited, std::chrono::milliseconds(5000));
    // That kill succeeds proves that the timeout neither ended the child nor gave up its id.
    ASSERT_EQ(::kill(process->pid(), SIGKILL), 0);
    // The earlier timeout has not used up the status: a later wait on the same object still
    // collects it, here 137.
    EXPECT_EQ(process->waitFor(5000), 128 + SIGKILL);

    std::optional<platform::Process> quick = platform::Process::start(kHelper, {"exit", "9"});
    ASSERT_TRUE(quick.has_value());
    EXPECT_EQ(quick->waitFor(10000), 9);
}

TEST(Process, ProgramsThatCannotStart) {
    TemporaryFolder folder;
    // The file holds a valid script, so its mode alone keeps it from running. With no execute bit
    // set, even root cannot execute it.
    const fs::path notExecutable = folder.path() / "plain.txt";
    testsupport::writeFile(notExecutable, "#!/bin/sh\nexit 0\n");
    ::chmod(notExecutable.c_str(), 0644);
    // Failure has to show in the result of start itself, not later as the exit code of a child. A
    // missing file, a file without execute permission and a directory are all refused this way.
    EXPECT_FALSE(platform::Process::start(folder.path() / "missing", {}).has_value());
    EXPECT_FALSE(platform::Process::start(notExecutable, {}).has_value());
    EXPECT_FALSE(platform::Process::start(folder.path(), {}).has_value());
    EXPECT_FALSE(platform::Process::start("", {}).has_value());
    EXPECT_FALSE(platform::startDetached(folder.path() / "missing", {}));
}

TEST(Process, DetachedProcessesAreReaped) {
    std::optional<platform::Process> process = platform::Process::start(kHelper, {"exit", "0"});
    ASSERT_TRUE(process.has_value());
    // The id is taken before detach, while the object still stands for the child.
    const int pid = process->pid();
    process->detach();
    // Once detached, the object has no status to give, and wait answers -1, which no exit code can
    // equal.
    EXPECT_EQ(process->wait(), -1);
    EXPECT_TRUE(goneWithin(pid, std::chrono::seconds(10))) << "a zombie was left behind";

    // A process that is neither waited for nor detached is reaped once its object goes.
    int droppedPid = -1;
    {
        // The inner scope destroys the object without a wait. Only the plain number outlives it,
        // for the check below.
        std::optional<platform::Process> dropped = platform::Process::start(kHelper, {"exit", "1"});
        ASSERT_TRUE(dropped.has_value());
        droppedPid = dropped->pid();
    }
    EXPECT_TRUE(goneWithin(droppedPid, std::chrono::seconds(10))) << "a zombie was left behind";
}

TEST(Process, StartDetachedRunsTheProgram) {
    TemporaryFolder folder;
    const fs::path output = folder.path() / "detached";
    ASSERT_TRUE(platform::startDetached(kHelper, {"write-args", output.string(), "ran"}));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // startDetached returns no object to wait on, so the output file is the only sign of progress.
    // If the time runs out, the comparison below fails instead of the test hanging.
    while (readNulSeparated(output).empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(readNulSeparated(output), std::vector<std::string>{"ran"});
}

TEST(Process, MovedObjectsKeepOneOwner) {
    std::optional<platform::Process> process = platform::Process::start(kHelper, {"exit", "4"});
    ASSERT_TRUE(process.has_value());
    // Moving out of *process leaves the optional engaged, so process-> is still valid below. The
    // source then reports -1, and the exit status is collected through the new owner.
    platform::Process moved = std::move(*process);
    EXPECT_EQ(process->pid(), -1);
    EXPECT_EQ(moved.wait(), 4);
}

TEST(Process, BareNamesAreLookedUpOnPath) {
    TemporaryFolder folder;
    const fs::path linked = folder.path() / "qel-helper-on-path";
    fs::create_symlink(kHelper, linked);
    // PATH now holds this folder alone, so the bare name can be found only through the link, and
    // the unknown name further down cannot be found at all.
    testsupport::ScopedSetting path("PATH", folder.path().string());
    std::optional<platform::Process> process = platform::Process::start("qel-helper-on-path", {"exit", "12"});
    ASSERT_TRUE(process.has_value());
    EXPECT_EQ(process->wait(), 12);
    EXPECT_FALSE(platform::Process::start("qel-no-such-program", {}).has_value());
}

TEST(Process, StandardInputTextReachesTheChildAndEnds) {
    TemporaryFolder folder;
    const fs::path output = folder.path() / "input";
    // The shell reads until the end of its input: the pipe must end after the text.
    const std::string text = "addr=127.0.0.1&token=secret\nsecond line\n";
    // With -c, the shell takes the first argument after the script as $0, here the output path.
    // cat returns only at the end of its input, so exit code 0 also proves that the writing end of
    // the pipe was closed.
    std::optional<platform::Process> process =
        platform::Process::start("/bin/sh", {"-c", "cat > \"$0\"", output.string()}, text);
    ASSERT_TRUE(process.has_value());
    // A limited wait turns a pipe left open into a failure instead of a hang.
    ASSERT_EQ(process->waitFor(5000), std::optional<int>(0));
    EXPECT_EQ(testsupport::readFile(output), text);
    // The text is one byte over the limit, and start refuses it as a whole rather than cutting it
    // short.
    EXPECT_FALSE(platform::Process::start("/bin/true", {}, std::string(platform::Process::kStandardInputLimit + 1, 'x')));
    EXPECT_FALSE(platform::Process::start(folder.path() / "missing", {}, "text"));
}

TEST(Process, SignalEndsTheChildUntilItIsWaitedFor) {
    std::optional<platform::Process> process = platform::Process::start(kHelper, {"sleep", "10000"});
    ASSERT_TRUE(process.has_value());
    // The signal only asks the child to end. The wait below collects the status, 128 + 15 = 143,
    // and from then on signal refuses to send.
    EXPECT_TRUE(process->signal(SIGTERM));
    EXPECT_EQ(process->waitFor(5000), std::optional<int>(128 + SIGTERM));
    EXPECT_FALSE(process->signal(SIGTERM));  // reaped: its id may belong to another process now
}
