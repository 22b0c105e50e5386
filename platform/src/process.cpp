#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>  // brings std::chrono; <chrono> itself has a literal GBK cannot hold
#include <utility>

extern char** environ;

namespace platform {

namespace {

// Reaps a child that nobody waits for, so it never stays behind as a zombie.
void reapInBackground(int pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

// posix_spawn attributes that give the child a clean start: default signal handlers and an empty
// signal mask, whatever the parent set up for itself.
class SpawnAttributes {
public:
    // inputFd: standard input from this descriptor instead of the parent's (-1: the parent's).
    explicit SpawnAttributes(int inputFd) {
        ::posix_spawnattr_init(&attributes_);
        sigset_t all;
        sigfillset(&all);
        sigset_t none;
        sigemptyset(&none);
        ::posix_spawnattr_setsigdefault(&attributes_, &all);
        ::posix_spawnattr_setsigmask(&attributes_, &none);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        ::posix_spawn_file_actions_init(&actions_);
        // Before the descriptors are closed: the actions run in order.
        if (inputFd >= 0) {
            ::posix_spawn_file_actions_adddup2(&actions_, inputFd, 0);
        }
        // The child inherits standard input, output and error only, as a program started without
        // inherited handles does.
        ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    }
    ~SpawnAttributes() {
        ::posix_spawn_file_actions_destroy(&actions_);
        ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

int spawn(const std::filesystem::path& program, const std::vector<std::string>& args, int inputFd = -1) {
    const std::string programText = program.string();
    if (programText.empty()) {
        return -1;
    }
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(programText.c_str()));
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    SpawnAttributes spawnAttributes(inputFd);
    pid_t pid = -1;
    // A name without a folder is looked up on PATH, as the program search of a command line does;
    // any other name is taken as it is.
    const bool searchPath = programText.find('/') == std::string::npos;
    const int result = searchPath ? ::posix_spawnp(&pid, programText.c_str(), spawnAttributes.actions(),
                                                   spawnAttributes.attributes(), argv.data(), environ)
                                  : ::posix_spawn(&pid, programText.c_str(), spawnAttributes.actions(),
                                                  spawnAttributes.attributes(), argv.data(), environ);
    return result == 0 ? pid : -1;
}

}  // namespace

std::optional<Process> Process::start(const std::filesystem::path& program, const std::vector<std::string>& args) {
    const int pid = spawn(program, args);
    if (pid < 0) {
        return std::nullopt;
    }
    return Process(pid);
}

std::optional<Process> Process::start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                      const std::string& standardInput) {
    if (standardInput.size() > kStandardInputLimit) {
        return std::nullopt;
    }
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return std::nullopt;
    }
    // The text goes into the pipe before the child exists: it fits the pipe whole, so the write never
    // waits, and no child can have closed the reading end yet (no SIGPIPE).
    std::size_t written = 0;
    while (written < standardInput.size()) {
        const ssize_t n = ::write(fds[1], standardInput.data() + written, standardInput.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fds[1]);
    if (written != standardInput.size()) {
        ::close(fds[0]);
        return std::nullopt;
    }
    const int pid = spawn(program, args, fds[0]);
    ::close(fds[0]);
    if (pid < 0) {
        return std::nullopt;
    }
    return Process(pid);
}

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      ended_(std::exchange(other.ended_, true)),
      exitCode_(other.exitCode_) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (!ended_ && pid_ > 0) {
            detach();
        }
        pid_ = std::exchange(other.pid_, -1);
        ended_ = std::exchange(other.ended_, true);
        exitCode_ = other.exitCode_;
    }
    return *this;
}

Process::~Process() {
    if (!ended_ && pid_ > 0) {
        detach();
    }
}

int Process::finish(int status) {
    ended_ = true;
    exitCode_ = exitCodeOf(status);
    return exitCode_;
}

int Process::wait() {
    if (ended_ || pid_ <= 0) {
        return exitCode_;
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) {
            ended_ = true;
            return exitCode_;
        }
    }
    return finish(status);
}

std::optional<int> Process::waitFor(int timeoutMs) {
    if (ended_ || pid_ <= 0) {
        return exitCode_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
        int status = 0;
        const pid_t result = ::waitpid(pid_, &status, WNOHANG);
        if (result == pid_) {
            return finish(status);
        }
        if (result < 0 && errno != EINTR) {
            ended_ = true;
            return exitCode_;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(10));
    }
}

void Process::detach() {
    if (ended_ || pid_ <= 0) {
        return;
    }
    ended_ = true;
    exitCode_ = -1;
    reapInBackground(pid_);
}

bool Process::signal(int signalNumber) {
    if (ended_ || pid_ <= 0) {
        return false;
    }
    return ::kill(pid_, signalNumber) == 0;
}

bool startDetached(const std::filesystem::path& program, const std::vector<std::string>& args) {
    std::optional<Process> process = Process::start(program, args);
    if (!process) {
        return false;
    }
    process->detach();
    return true;
}

}  // namespace platform
