#pragma once
// nginx (Debian's nginx-light) as the HTTP peer of a test: it serves the files of a folder on
// 127.0.0.1 at a free port, in the foreground with one worker, from a prefix folder of its own. Started
// by the test and stopped, by its process id, when the object goes out of scope. On request it logs
// each request as one line "$request|$http_user_agent" (access.log in the prefix folder).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "testsupport/FileContents.h"
#include "testsupport/LoopbackPort.h"

extern char** environ;

namespace testsupport {

class NginxServer {
public:
    static constexpr const char* kProgram = "/usr/sbin/nginx";

    // Serves root (a folder the test fills, before or after the start).
    explicit NginxServer(const std::filesystem::path& prefix, bool logRequests = false)
        : prefix_(prefix), logRequests_(logRequests) {
        std::filesystem::create_directories(prefix_ / "www");
        std::filesystem::create_directories(prefix_ / "tmp");
        // A port may be taken between the probe and nginx's bind: then nginx ends and another is tried.
        for (int attempt = 0; attempt < 5 && pid_ <= 0; ++attempt) start();
    }
    ~NginxServer() { stop(); }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool running() const { return pid_ > 0; }
    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The folder served at "/".
    std::filesystem::path root() const { return prefix_ / "www"; }
    // The request lines logged so far, each "$request|$http_user_agent" (with logRequests; nginx writes
    // a line once it has answered).
    std::string accessLog() const { return readFile(prefix_ / "access.log"); }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    void start() {
        port_ = unusedLoopbackPort();
        writeFile(prefix_ / "nginx.conf",
                  "daemon off; master_process off; worker_processes 1; pid nginx.pid; error_log stderr warn;\n"
                  "events { worker_connections 64; }\n"
                  "http { " +
                      std::string(logRequests_ ? "log_format requests '$request|$http_user_agent'; "
                                                 "access_log access.log requests;"
                                               : "access_log off;") +
                      " client_body_temp_path tmp; proxy_temp_path tmp; fastcgi_temp_path tmp;\n"
                  "  uwsgi_temp_path tmp; scgi_temp_path tmp; types { application/octet-stream bin; text/html htm html; }\n"
                  "  server { listen 127.0.0.1:" +
                      std::to_string(port_) + "; root www; } }\n");
        const std::string prefix = prefix_.string() + "/";
        const char* argv[] = {"nginx", "-p", prefix.c_str(), "-c", "nginx.conf", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, kProgram, &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return;
        // Ready once it accepts a connection; at most 5 s.
        for (int waited = 0; waited < 5000; waited += 10) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) return;  // ended: the port was taken
            if (accepts()) {
                pid_ = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }

    bool accepts() const {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        const bool connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        return connected;
    }

    std::filesystem::path prefix_;
    bool logRequests_ = false;
    pid_t pid_ = 0;
    int port_ = 0;
};

}  // namespace testsupport
