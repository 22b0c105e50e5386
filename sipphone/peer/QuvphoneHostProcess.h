#pragma once
// The Quvphone test host (sipphone/engine/host) as a child process: commands to its stdin, its lines
// read back with a time limit. QEL_QUVPHONE_HOST names the program, QEL_PROGRAM_DIR the folder of
// Quvphone.dll. For tests and benchmarks only.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace sipphone::peer {

inline long long nowMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

class Host {
public:
    explicit Host(std::uint16_t serverPort) : Host(std::to_string(serverPort)) {}
    // server and local as the host takes them: "[address:]port"; no local lets it bind any free port.
    explicit Host(const std::string& server, const std::string& local = {}) {
        const char* program = std::getenv("QEL_QUVPHONE_HOST");
        const char* folder = std::getenv("QEL_PROGRAM_DIR");
        if (!program || !folder) return;
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        std::vector<std::string> args = {program, std::string(folder) + "/Quvphone.dll", server};
        if (!local.empty()) args.push_back(local);
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toHost_ = in[1];
        fromHost_ = out[0];
        const std::string first = waitFor("port ", 5000);
        if (!first.empty()) port_ = static_cast<std::uint16_t>(std::stoi(first.substr(5)));
    }
    ~Host() {
        if (toHost_ >= 0) ::close(toHost_);
        if (pid_ > 0) {
            // Closing stdin ends it; a stalled host is killed after a second.
            for (int i = 0; i < 100; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    pid_ = -1;
                    break;
                }
                ::usleep(10000);
            }
            if (pid_ > 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
            }
        }
        if (fromHost_ >= 0) ::close(fromHost_);
    }
    std::uint16_t port() const { return port_; }

    // Sends a command and returns its result ("ok <command> <result>").
    int command(const std::string& line, int withinMs = 5000) {
        const std::string text = line + "\n";
        if (::write(toHost_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return -100;
        const std::string word = line.substr(0, line.find(' '));
        const std::string answer = waitFor("ok " + word + " ", withinMs);
        return answer.empty() ? -100 : std::stoi(answer.substr(4 + word.size()));
    }
    // The first line beginning with prefix that no earlier wait returned, read within the time, or "".
    // Lines read while waiting for another prefix stay available (an event may come before a command's
    // "ok" line).
    std::string waitFor(const std::string& prefix, int withinMs) {
        const long long end = nowMs() + withinMs;
        for (;;) {
            for (std::size_t at; (at = pending_.find('\n')) != std::string::npos;) {
                lines_.push_back(pending_.substr(0, at));
                taken_.push_back(false);
                pending_.erase(0, at + 1);
            }
            for (std::size_t i = 0; i < lines_.size(); ++i) {
                if (!taken_[i] && lines_[i].rfind(prefix, 0) == 0) {
                    taken_[i] = true;
                    return lines_[i];
                }
            }
            const long long left = end - nowMs();
            if (left <= 0 || fromHost_ < 0) return {};
            pollfd entry{fromHost_, POLLIN, 0};
            if (::poll(&entry, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[1024];
            const ssize_t got = ::read(fromHost_, buffer, sizeof buffer);
            if (got <= 0) return {};
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    bool saw(const std::string& prefix) const {
        for (const std::string& line : lines_)
            if (line.rfind(prefix, 0) == 0) return true;
        return false;
    }
    std::string transcript() const {
        std::string all;
        for (const std::string& line : lines_) all += line + "\n";
        return all;
    }

private:
    pid_t pid_ = -1;
    int toHost_ = -1, fromHost_ = -1;
    std::uint16_t port_ = 0;
    std::string pending_;
    std::vector<std::string> lines_;
    std::vector<bool> taken_;
};

}  // namespace sipphone::peer
