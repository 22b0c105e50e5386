#pragma once
// Starting programs with an argument vector (never through a shell), and waiting for them.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/export.h"

namespace platform {

class PLATFORM_API Process {
public:
    // Starts program with args (args excludes the program itself). A program name without a '/' is
    // looked up on PATH. The child gets standard input, output and error, no other open files, default
    // signal handlers and the environment. Empty when it cannot be started (missing file, not
    // executable).
    static std::optional<Process> start(const std::filesystem::path& program,
                                        const std::vector<std::string>& args);
    // As above, with standard input a pipe that carries standardInput and then ends (the way to hand a
    // child a secret: a command line is readable by every local user, a pipe only by the child). The
    // text is at most kStandardInputLimit bytes (what a pipe holds at the least); a longer one starts
    // nothing.
    static constexpr std::size_t kStandardInputLimit = 4096;
    static std::optional<Process> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        const std::string& standardInput);
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    // A process that was neither waited for nor detached is detached: it is reaped in the background.
    ~Process();

    int pid() const { return pid_; }
    // Waits for the end; the exit code, or 128 + signal number when a signal ended it. Asked again, the
    // same code; -1 after detach or when the process cannot be waited for.
    int wait();
    // Waits at most timeoutMs; empty when it still runs.
    std::optional<int> waitFor(int timeoutMs);
    // Leaves the process to run on; it is reaped in the background when it ends.
    void detach();
    // Sends a signal to a process not yet waited for or detached; false when none was sent.
    bool signal(int signalNumber);

private:
    explicit Process(int pid) : pid_(pid) {}
    // Records the end of the process from a waitpid status.
    int finish(int status);
    int pid_ = -1;
    bool ended_ = false;  // waited for (exitCode_ holds the result) or detached
    int exitCode_ = -1;
};

// Starts a program and lets it run on (reaped in the background); false when it cannot be started.
PLATFORM_API bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace platform
