#pragma once
// A private session bus for a test: dbus-daemon on a socket in a folder of its own, named by
// DBUS_SESSION_BUS_ADDRESS from start until the bus is destroyed.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

#include "testsupport/TemporaryFolder.h"

namespace testsupport {

class SessionBus {
public:
    SessionBus() = default;
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    ~SessionBus() {
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            waitpid(daemon_, nullptr, 0);
        }
    }

    // Starts the daemon and names it in the environment; false when its socket never appeared.
    bool start() {
        const std::string socket = (folder_.path() / "bus").string();
        daemon_ = fork();
        if (daemon_ == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            const std::string address = "--address=unix:path=" + socket;
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", address.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && !std::filesystem::exists(socket); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!std::filesystem::exists(socket)) return false;
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket).c_str(), 1);
        return true;
    }

    // A connection to the bus (sd_bus_open_user's result). The socket's file is there once the daemon
    // has bound it, a moment before it listens on it: a refused connection is tried again.
    int connect(sd_bus** bus) const {
        int opened = -1;
        for (int i = 0; i < 500 && (opened = sd_bus_open_user(bus)) < 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return opened;
    }

private:
    TemporaryFolder folder_;
    pid_t daemon_ = -1;
};

}  // namespace testsupport
