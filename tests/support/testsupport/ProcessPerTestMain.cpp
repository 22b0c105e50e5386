// The main of a test program whose tests each need a process of their own (they run the whole
// runtime, whose start-up happens once per process). CTest already runs one test per process; run by
// hand with more than one test selected, the program runs itself once per test and sums up.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* kOneProcess = "QEL_TEST_ONE_PROCESS";

std::string self() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The program's own answer to --gtest_list_tests with the given arguments: "Suite.Test" names.
std::vector<std::string> selectedTests(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "'" + program + "' --gtest_list_tests";
    for (const std::string& arg : args) command += " '" + arg + "'";
    std::vector<std::string> names;
    std::FILE* list = ::popen(command.c_str(), "r");
    if (list == nullptr) return names;
    std::string suite;
    char line[4096];
    while (std::fgets(line, sizeof line, list) != nullptr) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const std::size_t comment = text.find("  #");
        if (comment != std::string::npos) text.resize(comment);
        if (text.empty()) continue;
        if (text[0] != ' ') {
            suite = text;  // "Suite." (its parameter comment cut off)
        } else {
            names.push_back(suite + text.substr(text.find_first_not_of(' ')));
        }
    }
    ::pclose(list);
    return names;
}

int runOne(const std::string& program, const std::string& name, const std::vector<std::string>& args) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<std::string> childArgs{program, "--gtest_filter=" + name};
        for (const std::string& arg : args) {
            if (arg.rfind("--gtest_filter", 0) != 0) childArgs.push_back(arg);
        }
        std::vector<char*> argv;
        for (std::string& arg : childArgs) argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    ::testing::InitGoogleTest(&argc, argv);
    const std::string program = self();
    if (std::getenv(kOneProcess) != nullptr || program.empty() || GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    ::setenv(kOneProcess, "1", 1);
    const std::vector<std::string> names = selectedTests(program, args);
    if (names.size() <= 1) return RUN_ALL_TESTS();
    std::vector<std::string> failed;
    for (const std::string& name : names) {
        if (runOne(program, name, args) != 0) failed.push_back(name);
    }
    std::printf("[==========] %zu tests, each in a process of its own.\n", names.size());
    std::printf("[  PASSED  ] %zu tests.\n", names.size() - failed.size());
    for (const std::string& name : failed) std::printf("[  FAILED  ] %s\n", name.c_str());
    return failed.empty() ? 0 : 1;
}
