#pragma once
// Dante (Debian's dante-server) as the SOCKS5 proxy of a test: it relays TCP and UDP ASSOCIATE between
// 127.0.0.1 addresses, listening on a port the test gives, with a configuration and log in a folder of
// the test. Started by the test and stopped, by its process id, when the object goes out of scope.
// danted changes user, so it must start as root; skipReason says why a test cannot run it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/FileContents.h"

extern char** environ;

namespace testsupport {

class DanteServer {
public:
    static constexpr const char* kProgram = "/usr/sbin/danted";

    // Empty when danted can run here.
    static std::string skipReason() {
        if (!std::filesystem::exists(kProgram)) return "dante-server is not installed";
        if (::geteuid() != 0) return "danted changes user and needs to start as root";
        return {};
    }

    // The port should be free for TCP; danted checks it itself and ends when it cannot listen.
    DanteServer(const std::filesystem::path& folder, std::uint16_t port) : folder_(folder), port_(port) {
        const std::string config =
            "logoutput: " + (folder_ / "danted.log").string() + "\n"
            "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
            "external: 127.0.0.1\n"
            "clientmethod: none\nsocksmethod: none\n"
            "user.privileged: root\nuser.unprivileged: nobody\n"
            "client pass {\n    from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
            "socks pass {\n    from: 127.0.0.0/8 to: 127.0.0.0/8\n"
            "    command: connect udpassociate udpreply bind bindreply\n}\n";
        std::ofstream(folder_ / "danted.conf") << config;
        const std::string configFile = (folder_ / "danted.conf").string();
        const std::string pidFile = (folder_ / "danted.pid").string();
        std::string args[] = {kProgram, "-f", configFile, "-N", "1", "-p", pidFile};
        char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                        args[4].data(), args[5].data(), args[6].data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (::posix_spawn(&pid_, kProgram, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~DanteServer() { stop(); }
    DanteServer(const DanteServer&) = delete;
    DanteServer& operator=(const DanteServer&) = delete;

    bool started() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }
    std::string log() const { return readFile(folder_ / "danted.log"); }

    // Its main process ends its children; killed after five seconds.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            ::usleep(10000);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    std::filesystem::path folder_;
    std::uint16_t port_;
    pid_t pid_ = -1;
};

}  // namespace testsupport
