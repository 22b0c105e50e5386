#pragma once
// An imserver for one test program: started on free loopback ports with a world file, steered through
// its control port, stopped by its pid. Every wait is bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

extern char** environ;

namespace imtest {

// Reads one line from fd within timeoutMs; false on time-out or end.
inline bool readLine(int fd, std::string& line, int timeoutMs) {
    line.clear();
    for (int waited = 0; waited < timeoutMs;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            waited += 50;
            continue;
        }
        char c;
        if (::read(fd, &c, 1) != 1) return false;
        if (c == '\n') return true;
        line += c;
    }
    return false;
}

inline int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class ImServerProcess {
public:
    // Starts the server, its request log into logFile when one is named; check started() after.
    explicit ImServerProcess(const std::string& worldFile, int port = 0, const std::string& logFile = "") {
        std::string portText = std::to_string(port);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string program = IMSERVER_PATH;
        std::string world = worldFile;
        std::string log = logFile;
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--world"), world.data(),
                        const_cast<char*>("--port"), portText.data(), const_cast<char*>("--control-port"),
                        const_cast<char*>("0"), const_cast<char*>("--exit-with-parent"),
                        log.empty() ? nullptr : const_cast<char*>("--log"), log.empty() ? nullptr : log.data(),
                        nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        std::string line;
        // A sanitized server on a busy machine may take seconds to start: the wait only ends early.
        if (pid_ > 0 && readLine(out[0], line, kStartWaitMs) && line.rfind("port ", 0) == 0)
            port_ = std::stoi(line.substr(5));
        if (pid_ > 0 && readLine(out[0], line, kStartWaitMs) && line.rfind("control-port ", 0) == 0)
            controlPort_ = std::stoi(line.substr(13));
        ::close(out[0]);
        if (controlPort_ > 0) control_ = connectLoopback(controlPort_);
    }
    ~ImServerProcess() { stop(); }
    static constexpr int kStartWaitMs = 60000;
    ImServerProcess(const ImServerProcess&) = delete;
    ImServerProcess& operator=(const ImServerProcess&) = delete;

    bool started() const { return port_ > 0 && control_ >= 0; }
    int port() const { return port_; }
    pid_t pid() const { return pid_; }

    // One control line; the server's answer ("ok" or "error ...").
    std::string control(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(control_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "write failed";
        std::string answer;
        return readLine(control_, answer, kStartWaitMs) ? answer : "no answer";
    }

    void stop() {
        if (control_ >= 0) ::close(control_);
        control_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int controlPort_ = 0;
    int control_ = -1;
};

}  // namespace imtest
