#pragma once
// SIPp started by a test on 127.0.0.1 in a folder of its own and stopped by its pid; free loopback
// ports for it. For tests only.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/FileContents.h"
#include "testsupport/LoopbackPort.h"

extern char** environ;

namespace sipphone::peer {

inline std::uint16_t unusedUdpPort() {
    return static_cast<std::uint16_t>(testsupport::unusedLoopbackPort(SOCK_DGRAM));
}

// Whether some process has a UDP socket bound to 127.0.0.1 at port.
inline bool udpPortBound(std::uint16_t port) {
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    return testsupport::readFile("/proc/net/udp").find(wanted) != std::string::npos;
}

class Sipp {
public:
    // sipp with these arguments (the program name not included), run in folder, output to sipp.log there.
    Sipp(const std::filesystem::path& folder, const std::vector<std::string>& arguments) {
        std::vector<std::string> args = {"sipp"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        const std::string log = (folder / "sipp.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, "sipp", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    // A UAS of the scenario file in folder, ending after calls calls or 30 s.
    static std::vector<std::string> uasArguments(const std::string& scenario, std::uint16_t port,
                                                 std::uint16_t mediaPort, int calls) {
        return {"-sf", scenario, "-i", "127.0.0.1", "-p", std::to_string(port), "-mi", "127.0.0.1", "-mp",
                std::to_string(mediaPort), "-m", std::to_string(calls), "-nostdin", "-timeout", "30",
                "-timeout_error"};
    }
    ~Sipp() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Sipp(const Sipp&) = delete;
    Sipp& operator=(const Sipp&) = delete;

    // Whether it still runs after waiting for both ports to be bound (at most five seconds).
    bool waitListening(std::uint16_t port, std::uint16_t mediaPort) {
        for (int i = 0; i < 250 && pid_ > 0; ++i) {
            if (exited(0)) return false;
            if (udpPortBound(port) && udpPortBound(mediaPort)) return true;
            ::usleep(20000);
        }
        return false;
    }
    // Whether it ended within the time; its exit status then in status().
    bool exited(int withinMs) {
        for (int waited = 0;; waited += 10) {
            int status = 0;
            if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            if (pid_ <= 0) return true;
            if (waited >= withinMs) return false;
            ::usleep(10000);
        }
    }
    int status() const { return status_; }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

}  // namespace sipphone::peer
