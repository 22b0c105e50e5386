// The single-instance channel: a listening thread per process, one byte per request.
#include "render/windows/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/window.h"
#include "render/windows/MsWindow.h"

namespace single_instance {
namespace {

constexpr int kAnswerTimeoutMs = 2000;
constexpr std::uint8_t kAskPresence = 'P';
constexpr std::uint8_t kAskClose = 'C';
constexpr std::uint8_t kAnswer = 'A';
constexpr UINT kEndMessage = 4358;

bool ownUser(unsigned uid) { return uid == ::getuid(); }
std::atomic<PeerCheck> peerCheck{ownUser};

bool trustedPeer(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return peerCheck.load()(credentials.uid);
}

// The socket's address: a file in the user's runtime folder, else an abstract name with the user id
// in it. The title is hashed (FNV-1a), so any title makes a short, safe name.
socklen_t socketAddress(const std::string& title, sockaddr_un& address) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : std::string(kWindowClassName) + '\n' + title) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[80];
    std::snprintf(name, sizeof name, "qel2-%s-%u-%016llx", kWindowClassName, static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(hash));
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat folder{};
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &folder) == 0 && S_ISDIR(folder.st_mode) &&
        folder.st_uid == ::getuid()) {
        const std::string path = std::string(runtime) + "/" + name;
        if (path.size() < sizeof address.sun_path) {
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            return static_cast<socklen_t>(sizeof address);
        }
    }
    // Abstract: a leading zero byte, no file.
    const std::size_t length = std::strlen(name);
    std::memcpy(address.sun_path + 1, name, length);
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

int connectTo(const sockaddr_un& address, socklen_t length) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool readByte(int fd, std::uint8_t& byte) {
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, kAnswerTimeoutMs) <= 0) return false;
    return ::recv(fd, &byte, 1, 0) == 1;
}

bool writeByte(int fd, std::uint8_t byte) { return ::send(fd, &byte, 1, MSG_NOSIGNAL) == 1; }

class Listener {
public:
    bool start(const std::string& title, HWND window) {
        std::lock_guard lock(mutex_);
        stopLocked();
        sockaddr_un address;
        const socklen_t length = socketAddress(title, address);
        const bool isFile = address.sun_path[0] != '\0';
        // A live instance keeps its socket; a file left by one that ended goes.
        if (const int probe = connectTo(address, length); probe >= 0) {
            ::close(probe);
            return false;
        }
        if (isFile) ::unlink(address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0) {
            ::close(fd);
            return false;
        }
        if (isFile) ::chmod(address.sun_path, 0600);
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            ::close(fd);
            return false;
        }
        listener_ = fd;
        path_ = isFile ? address.sun_path : "";
        thread_ = std::thread([this, fd, window] { serve(fd, window); });
        return true;
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopLocked();
    }

    ~Listener() { stop(); }

private:
    void stopLocked() {
        if (!thread_.joinable()) return;
        const char byte = 0;
        [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
        thread_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        if (!path_.empty()) ::unlink(path_.c_str());
        listener_ = -1;
    }

    void serve(int fd, HWND window) {
        for (;;) {
            pollfd waiting[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(waiting, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waiting[1].revents != 0) return;
            const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            std::uint8_t request = 0;
            // Someone else's process is not answered at all.
            if (trustedPeer(peer) && readByte(peer, request) && (request == kAskPresence || request == kAskClose)) {
                if (request == kAskClose) platform::postMessage(window, kEndMessage, 0, 0);
                writeByte(peer, kAnswer);
            }
            ::close(peer);
        }
    }

    std::mutex mutex_;
    std::thread thread_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
};

Listener& listener() {
    static Listener* instance = new Listener();  // kept to the end of the process: its thread may still run
    return *instance;
}

}  // namespace

bool askEarlier(const std::string& title, bool close) {
    sockaddr_un address;
    const socklen_t length = socketAddress(title, address);
    const int fd = connectTo(address, length);
    if (fd < 0) return false;
    // A socket that another user made under our name is not an instance of ours.
    std::uint8_t answer = 0;
    const bool answered = trustedPeer(fd) && writeByte(fd, close ? kAskClose : kAskPresence) &&
                          readByte(fd, answer) && answer == kAnswer;
    ::close(fd);
    return answered;
}

bool listen(const std::string& title, HWND window) { return listener().start(title, window); }

void stop() { listener().stop(); }

void setPeerCheck(PeerCheck check) { peerCheck.store(check != nullptr ? check : ownUser); }

}  // namespace single_instance
