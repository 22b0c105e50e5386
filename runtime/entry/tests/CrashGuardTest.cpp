// The crash guard, in child processes: no marker, no report; with the marker, the report holds the fault
// line, the registers and a stack walk whose first frame addr2line confirms, and the box names the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "entry/CrashGuard.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// What a finished child leaves behind. The status is the raw word from waitpid, so it must be read
// through WIFEXITED, WIFSIGNALED and their companions, never compared directly with an exit code.
struct Outcome {
    int status = 0;
    std::string out;
};

// Runs the program in the folder with the argument; its output goes to a file of the folder.
Outcome runIn(const fs::path& folder, const fs::path& program, const char* argument) {
    const fs::path output = folder / "stdout.txt";
    const pid_t child = fork();
    // The child leaves only through exec or _exit. A plain exit would run the test program's own
    // exit handlers and flush its inherited buffers a second time. Codes 90 and 91 tell a failed
    // chdir from a failed exec.
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(90);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);  // the sanitizer's own report of an unguarded fault is not the subject
        // Set after the fork, so the test process keeps its own environment.
        setenv("QEL_HEADLESS", "1", 1);
        setenv("QEL_MSGBOX_LOG", (folder / "boxes.log").c_str(), 1);
        execl(program.c_str(), program.c_str(), argument, static_cast<char*>(nullptr));
        _exit(91);
    }
    Outcome outcome;
    // Waiting comes before reading: the output file is complete only once the child has ended.
    waitpid(child, &outcome.status, 0);
    outcome.out = testsupport::readFile(output);
    return outcome;
}

// The probe copied into the folder as "Probe.bin" with its marker "Probe.debug" beside it (a dotted
// name: the marker and the report sit beside the program), run with the argument.
Outcome runMarkedProbe(const fs::path& folder, const char* argument) {
    fs::copy_file(CRASH_PROBE, folder / "Probe.bin");
    // An empty marker is enough, since its presence is what counts. The temporary stream closes at
    // the end of this statement, so the file is in place before the probe starts.
    std::ofstream(folder / "Probe.debug") << "";
    return runIn(folder, folder / "Probe.bin", argument);
}

// Collects what the shell command writes to its standard output. A failed popen gives empty text
// and the exit status is dropped, so callers have to notice a missing tool by checking the text or
// the number made from it.
std::string commandOutput(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n = 0;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

// Parses the hex digits right after the first occurrence of the label and stops at the first other
// character: "f=0x1a2b\n" with the label "f=0x" gives 0x1a2b. A missing label gives 0, which
// callers treat as not found.
std::uint64_t hexAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return 0;
    return std::strtoull(text.c_str() + at + label.size(), nullptr, 16);
}

}  // namespace

TEST(CrashFiles, TheMarkerAndReportFollowTheProgramsName) {
    const struct {
        const char* program;
        const char* marker;
        const char* report;
    } cases[] = {{"/opt/qel/App.exe", "/opt/qel/App.debug", "/opt/qel/App.err"},
                 {"/opt/qel/app.v2.bin", "/opt/qel/app.v2.debug", "/opt/qel/app.v2.err"},
                 {"/opt/qel/Startgate", "debug", "err"},
                 {"/opt/q.el/Startgate", "debug", "err"}};  // a dot in a folder is no extension
    for (const auto& c : cases) {
        EXPECT_EQ(entry::crashMarkerPath(c.program), c.marker) << c.program;
        EXPECT_EQ(entry::crashReportPath(c.program), c.report) << c.program;
    }
}

TEST(CrashGuard, WithoutTheMarkerAFaultIsNotCaught) {
    testsupport::TemporaryFolder folder;
    const Outcome outcome = runIn(folder.path(), CRASH_PROBE, "segv");
    // Either a signal or a nonzero exit is accepted, because a sanitizer may catch the fault
    // itself and exit with a code of its own.
    EXPECT_FALSE(WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 0);
    EXPECT_FALSE(fs::exists(folder.path() / "err"));
    EXPECT_FALSE(fs::exists(folder.path() / "boxes.log"));
}

TEST(CrashGuard, WithTheMarkerTheReportHoldsFaultRegistersAndAWalkThatAddr2lineConfirms) {
    testsupport::TemporaryFolder folder;
    const Outcome outcome = runMarkedProbe(folder.path(), "segv");
    const fs::path program = folder.path() / "Probe.bin";
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "the default action ends the process";
    EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);

    const std::string report = testsupport::readFile(folder.path() / "Probe.err");
    ASSERT_FALSE(report.empty());
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(report.rfind("Probe.bin caused an EXCEPTION_ACCESS_VIOLATION in module\r\n" + program.string() + " at 0x", 0), 0u)
        << report.substr(0, 200);
    const std::size_t context = report.find("\r\nContex:\r\nRAX = 0x");
    // This heading is 15 characters long (2 + 11 + 2), the distance added to walk below to reach
    // the first frame.
    const std::size_t walk = report.find("\r\nStack walk:\r\n");
    ASSERT_NE(context, std::string::npos);
    ASSERT_NE(walk, std::string::npos);
    EXPECT_LT(context, walk);
    for (const char* name : {"RBX", "RSP", "RBP", "R15", "RIP", "EFL"}) {
        EXPECT_NE(report.find(std::string("\r\n") + name + " = 0x"), std::string::npos) << name;
    }
    EXPECT_LE(report.size(), 16383u);

    // The first frame is the faulting function; addr2line, given the same address less the load
    // offset, names the same function and line.
    const std::string frames = report.substr(walk + 15);
    EXPECT_NE(frames.find(" probeFaultsHere(0x"), std::string::npos) << frames.substr(0, 300);
    EXPECT_LT(frames.find("probeFaultsHere"), frames.find(" main(")) << "the walk goes outwards to main";
    const std::uint64_t pc = hexAfter(frames, ":0x");
    // The probe prints the run-time address of the function to its standard output; nm below
    // supplies the address the linker gave it.
    const std::uint64_t loaded = hexAfter(outcome.out, "probeFaultsHere=0x");
    // The leading space and the $ keep grep to the exact symbol name, and cut keeps the address
    // column.
    const std::uint64_t linked = std::strtoull(
        commandOutput("nm " + program.string() + " | grep ' probeFaultsHere$' | cut -d' ' -f1").c_str(), nullptr, 16);
    ASSERT_NE(loaded, 0u);
    ASSERT_NE(linked, 0u) << "nm knows the function";
    char address[32];
    // Example: loaded 0x555555555189 and linked 0x1189 give an offset of 0x555555554000, so a pc
    // of 0x555555555195 becomes 0x1195, an address addr2line can look up in the file.
    std::snprintf(address, sizeof address, "0x%llx", static_cast<unsigned long long>(pc - (loaded - linked)));
    const std::string answer = commandOutput("addr2line -f -e " + program.string() + " " + address);
    std::istringstream lines(answer);
    // With -f, addr2line answers in two lines: the function name, then file:line.
    std::string function, where;
    std::getline(lines, function);
    std::getline(lines, where);
    EXPECT_EQ(function, "probeFaultsHere");
    // "/.../CrashProbe.cpp:18 (discriminator 1)" is "CrashProbe.cpp(18)" in the report's first frame.
    std::string fileLine = where.substr(where.rfind('/') + 1);
    // Without a discriminator there is no space, find returns npos and substr keeps the whole
    // text.
    fileLine = fileLine.substr(0, fileLine.find(' '));
    fileLine.replace(fileLine.find(':'), 1, "(");
    // Only the first line of the walk is searched, so a match in an outer frame does not count.
    // The closing bracket left off above is added here.
    EXPECT_NE(frames.substr(0, frames.find('\n')).find(fileLine + ")"), std::string::npos)
        << frames.substr(0, 200) << " against " << where;

    const std::string boxes = testsupport::readFile(folder.path() / "boxes.log");
    EXPECT_NE(boxes.find("qel2 err,err save to\t" + (folder.path() / "Probe.err").string()), std::string::npos) << boxes;
}

TEST(CrashGuard, TheHandlerWritesItsReportAndNoticeWithoutTheHeap) {
    testsupport::TemporaryFolder folder;
    const Outcome outcome = runMarkedProbe(folder.path(), "heapless");
    // Exit code 77 is the probe's way of declining this mode, with its reason on standard output.
    // It has to be tested before the signal assertion, which would otherwise fail.
    if (WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == 77) GTEST_SKIP() << outcome.out;
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "exit " << WEXITSTATUS(outcome.status) << ": " << outcome.out;
    EXPECT_EQ(WTERMSIG(outcome.status), SIGSEGV);
    const std::string report = testsupport::readFile(folder.path() / "Probe.err");
    EXPECT_EQ(report.rfind("Probe.bin caused an EXCEPTION_ACCESS_VIOLATION in module\r\n", 0), 0u) << report.substr(0, 200);
    EXPECT_NE(report.find(" probeFaultsHere(0x"), std::string::npos);
    EXPECT_NE(report.find("\r\nRIP = 0x"), std::string::npos);
    const std::string boxes = testsupport::readFile(folder.path() / "boxes.log");
    // The whole log is compared, so a second notice or a partly written line fails the test too.
    EXPECT_EQ(boxes, "qel2 err,err save to\t" + (folder.path() / "Probe.err").string() + "\n");
}

TEST(CrashGuard, AReportCutAtItsSizeEndsInsideTheBuffer) {
    platform::CrashInfo info;
    info.signal = SIGSEGV;
    info.module = "/opt/some/Module.so";
    info.instruction = 0xABCDEF;
    info.registers[0] = {"RAX", 0x1234};
    info.registerCount = 1;
    // Longer than each capacity below, so the report is cut while still inside the program's name.
    const std::string longName(300, 'p');
    for (std::size_t capacity : {std::size_t{1}, std::size_t{20}, std::size_t{64}}) {
        SCOPED_TRACE(capacity);
        // Eight guard characters follow the usable part and must come back unchanged.
        std::string buffer(capacity + 8, '#');
        const std::size_t length = entry::writeCrashReport(info, ("/x/" + longName).c_str(), buffer.data(), capacity);
        // The length leaves out the terminator: capacities 1, 20 and 64 give 0, 19 and 63. With
        // capacity 1 only the terminator fits.
        EXPECT_EQ(length, capacity - 1);
        EXPECT_EQ(buffer[length], '\0');
        EXPECT_EQ(buffer.substr(capacity), std::string(8, '#')) << "nothing written past the buffer";
    }
    std::string whole(512, '\0');
    const std::size_t length = entry::writeCrashReport(info, "/x/Prog.bin", whole.data(), whole.size());
    whole.resize(length);
    // The comparison stops before the stack walk. It fixes the number widths: the instruction
    // 0xABCDEF is padded to 8 digits, a register to 16.
    EXPECT_EQ(whole.substr(0, whole.find("Stack walk:")),
              "Prog.bin caused an EXCEPTION_ACCESS_VIOLATION in module\r\n/opt/some/Module.so at 0x00ABCDEF\r\n"
              "\r\nContex:\r\nRAX = 0x0000000000001234\r\n\r\n");
}

TEST(CrashGuard, APathWithoutADotUsesDebugAndErrInTheCurrentFolder) {
    testsupport::TemporaryFolder folder;
    // The probe runs from where it was built, under a name without a dot, so its marker is looked
    // up in the current folder, which runIn makes this one.
    std::ofstream(folder.path() / "debug") << "";
    const Outcome outcome = runIn(folder.path(), CRASH_PROBE, "fpe");
    ASSERT_TRUE(WIFSIGNALED(outcome.status));
    // Linux reports an integer division by zero as SIGFPE; the report gives it the Windows
    // exception name.
    EXPECT_EQ(WTERMSIG(outcome.status), SIGFPE);
    const std::string report = testsupport::readFile(folder.path() / "err");
    EXPECT_NE(report.find(" caused an EXCEPTION_INT_DIVIDE_BY_ZERO in module\r\n"), std::string::npos)
        << report.substr(0, 200);
}
