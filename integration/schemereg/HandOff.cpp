// The launch hand-off between instances: the bytes travel over the user's own Unix socket and are
// copied into memory the receiver allocates itself, so no process writes into another's memory and
// only processes of the same user are heard.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "Schemereg.h"
#include "platform/window.h"

namespace schemereg {
namespace {

constexpr std::size_t kHeaderSize = 16;  // window number (8), message (4), size (4), little-endian
constexpr int kReadTimeoutMs = 2000;

bool ownUser(unsigned uid) { return uid == ::getuid(); }
std::atomic<PeerCheck> peerCheck{ownUser};

void putLe(std::uint8_t* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}
std::uint64_t getLe(const std::uint8_t* in, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return value;
}

bool socketAddress(sockaddr_un& address) {
    const std::string path = handOffSocket().string();
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Reads exactly size bytes, waiting at most the timeout for each read.
bool readAll(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, kReadTimeoutMs) <= 0) return false;
        const ssize_t n = ::read(fd, out + got, size - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

class Receiver {
public:
    bool start(HWND window, UINT message) {
        std::lock_guard lock(mutex_);
        stopLocked();
        sockaddr_un address;
        if (!socketAddress(address)) return false;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        // Another instance that still listens keeps its socket; one left by an instance that ended goes.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool live = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        if (probe >= 0) ::close(probe);
        if (live) {
            ::close(fd);
            return false;
        }
        ::unlink(address.sun_path);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
            ::close(fd);
            return false;
        }
        ::chmod(address.sun_path, 0600);
        if (::pipe2(wake_, O_CLOEXEC) != 0) {
            ::close(fd);
            return false;
        }
        listener_ = fd;
        path_ = address.sun_path;
        thread_ = std::thread([this, fd, window, message] { serve(fd, window, message); });
        return true;
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopLocked();
    }

    ~Receiver() { stop(); }

private:
    void stopLocked() {
        if (!thread_.joinable()) return;
        const char byte = 0;
        [[maybe_unused]] ssize_t ignored = ::write(wake_[1], &byte, 1);
        thread_.join();
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
        ::unlink(path_.c_str());
        listener_ = -1;
    }

    void serve(int fd, HWND window, UINT message) {
        for (;;) {
            pollfd waiting[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(waiting, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (waiting[1].revents != 0) return;
            const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) continue;
            receive(peer, window, message);
            ::close(peer);
        }
    }

    // One hand-off per connection; anything out of order ends the connection without a message.
    void receive(int peer, HWND window, UINT message) {
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return;
        if (!peerCheck.load()(credentials.uid)) return;
        std::uint8_t header[kHeaderSize];
        if (!readAll(peer, header, sizeof header)) return;
        const auto number = static_cast<std::intptr_t>(getLe(header, 8));
        const auto asked = static_cast<UINT>(getLe(header + 8, 4));
        const auto size = static_cast<std::uint32_t>(getLe(header + 12, 4));
        if (number != platform::windowNumber(window) || asked != message || size > kMaxHandOff) return;
        auto* block = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
        if (block == nullptr) return;
        if (!readAll(peer, block, size) ||
            !platform::postMessage(window, message, reinterpret_cast<WPARAM>(block), static_cast<LPARAM>(size))) {
            std::free(block);
        }
    }

    std::mutex mutex_;
    std::thread thread_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
};

Receiver& receiver() {
    static Receiver instance;
    return instance;
}

}  // namespace

std::filesystem::path handOffSocket() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') return std::filesystem::path(runtime) / "qel2-handoff";
    // Without a runtime folder: a folder of the user's own, refused when someone else made it.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qel2-" + std::to_string(::getuid()));
    ::mkdir(folder.c_str(), 0700);
    struct stat status{};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::getuid() ||
        (status.st_mode & 077) != 0) {
        return {};
    }
    return folder / "handoff";
}

void setPeerCheck(PeerCheck check) { peerCheck.store(check != nullptr ? check : ownUser); }

}  // namespace schemereg

extern "C" void UP_SendDataToWindow(HWND window, UINT message, const void* data, std::uint32_t size) {
    using namespace schemereg;
    // A window of this process is never a hand-off's target.
    if (window == nullptr || platform::isWindow(window)) return;
    if (size > kMaxHandOff || (data == nullptr && size > 0)) return;
    sockaddr_un address;
    if (!socketAddress(address)) return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    std::uint8_t header[kHeaderSize];
    putLe(header, static_cast<std::uint64_t>(platform::windowNumber(window)), 8);
    putLe(header + 8, message, 4);
    putLe(header + 12, size, 4);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && writeAll(fd, header, sizeof header) &&
        writeAll(fd, static_cast<const std::uint8_t*>(data), size)) {
        // Wait (bounded) until the receiver has taken the block and closed, so a sender that ends at
        // once does not race the receiver.
        ::shutdown(fd, SHUT_WR);
        std::uint8_t ignored;
        readAll(fd, &ignored, 1);
    }
    ::close(fd);
}

extern "C" int UP_ReceiveDataForWindow(HWND window, UINT message) {
    return schemereg::receiver().start(window, message) ? 1 : 0;
}

extern "C" void UP_StopReceivingData() { schemereg::receiver().stop(); }

extern "C" void UP_FreeData(void* block) { std::free(block); }
