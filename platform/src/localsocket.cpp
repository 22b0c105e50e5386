/*
 * Unix-domain sockets between processes of one machine: stream connections with a listening
 * thread, and single datagrams. An Address is a file path or an abstract name, and AddressBytes
 * turns it into the sockaddr_un that connect, bind and sendto take. Listener's start and stop take
 * turns under one mutex: start launches the accepting thread, stop wakes it through a pipe, joins
 * it and then closes the descriptors. The user at the other end is learned from the kernel, asked
 * of a stream or delivered with a datagram.
 */
#include "platform/localsocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform::local {

// The kernel's form of an address.
struct AddressBytes {
    sockaddr_un address{};
    socklen_t length = 0;

    // The copies below check no size: they fit because Address::file refuses a path of kPathRoom
    // bytes or more and Address::abstract cuts its name one byte short of that.
    explicit AddressBytes(const Address& where) {
        address.sun_family = AF_UNIX;
        if (where.abstract_) {
            // A leading zero byte, then the name; the length says where it ends.
            std::memcpy(address.sun_path + 1, where.name_.data(), where.name_.size());
            // For the name "box" this is the offset of sun_path plus 4; a larger length would make
            // the zero bytes behind it part of the name.
            length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + where.name_.size());
        } else {
            std::memcpy(address.sun_path, where.name_.c_str(), where.name_.size() + 1);
            length = static_cast<socklen_t>(sizeof address);
        }
    }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

namespace {
constexpr std::size_t kPathRoom = sizeof(sockaddr_un::sun_path);
}  // namespace

// Empty for a path that cannot be passed on whole: one without characters, one that leaves no room
// for the final zero, or one with a zero byte inside that would end it early.
std::optional<Address> Address::file(const std::string& path) {
    if (path.empty() || path.size() >= kPathRoom || path.find('\0') != std::string::npos) return std::nullopt;
    return Address(path, false);
}

Address Address::abstract(const std::string& name) { return Address(name.substr(0, kPathRoom - 1), true); }

// Both ends must see the same XDG_RUNTIME_DIR to meet. The abstract name is the fallback, also
// when folder and name together are too long for file().
Address Address::perUser(const std::string& name) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat folder{};
    // Another user's folder could hold a socket of theirs under our name.
    if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &folder) == 0 && S_ISDIR(folder.st_mode) &&
        folder.st_uid == ::getuid()) {
        if (std::optional<Address> inFolder = file(std::string(runtime) + "/" + name)) return *inFolder;
    }
    return abstract(name);
}

// A test that has been set decides alone; without one the uid must be this process's own.
bool TrustedUsers::trusts(unsigned uid) const {
    const Test test = test_.load();
    return test != nullptr ? test(uid) : uid == ::getuid();
}

bool TrustedUsers::trustsPeer(int fd) const {
    const std::optional<unsigned> uid = peerUser(fd);
    return uid && trusts(*uid);
}

// SO_PEERCRED reports the user the kernel noted for the connection, not what the peer says about
// itself.
std::optional<unsigned> peerUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

// The caller owns the returned descriptor and closes it; -1 means no connection, with nothing left
// open.
int connectStream(const Address& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const AddressBytes bytes(address);
    if (::connect(fd, bytes.get(), bytes.length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// timeoutMs limits each wait for more bytes, not the whole read: four bytes arriving singly may
// take almost four times as long. On false, out may already hold a part.
bool readAll(int fd, void* out, std::size_t size, int timeoutMs) {
    auto* to = static_cast<unsigned char*>(out);
    std::size_t got = 0;
    while (got < size) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) <= 0) return false;
        const ssize_t n = ::read(fd, to + got, size - got);
        // Zero here means that the peer closed before all the bytes came.
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* from = static_cast<const unsigned char*>(data);
    std::size_t sent = 0;
    while (sent < size) {
        // A send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a vanished
        // peer into an error instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, from + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

Listener::~Listener() { stop(); }

// An earlier run of this object is stopped first, or the probe would reach its own socket and
// refuse. False leaves the listener stopped.
bool Listener::start(const Address& address, Serve serve) {
    std::lock_guard lock(mutex_);
    stopLocked();
    // A live listener keeps its socket; a file left by one that ended goes.
    if (const int probe = connectStream(address); probe >= 0) {
        ::close(probe);
        return false;
    }
    if (address.isFile()) ::unlink(address.name().c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const AddressBytes bytes(address);
    if (::bind(fd, bytes.get(), bytes.length) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    if (address.isFile()) ::chmod(address.name().c_str(), 0600);
    if (::pipe2(wake_, O_CLOEXEC) != 0) {
        ::close(fd);
        if (address.isFile()) ::unlink(address.name().c_str());
        return false;
    }
    listener_ = fd;
    path_ = address.isFile() ? address.name() : "";
    // The thread gets its own copy of fd and owns serve; wake_ must be filled before this line, as
    // run polls it at once.
    thread_ = std::thread([this, fd, serve = std::move(serve)] { run(fd, serve); });
    return true;
}

void Listener::stop() {
    std::lock_guard lock(mutex_);
    stopLocked();
}

// The caller holds mutex_. A joinable thread is the sign of a started listener, so a second stop
// does nothing.
void Listener::stopLocked() {
    if (!thread_.joinable()) return;
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], &byte, 1);
    // Joining comes before the closes: the thread still polls these descriptors, and a closed
    // number could be reused by another open. It also waits for a running serve, so serve must not
    // call stop itself.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    if (!path_.empty()) ::unlink(path_.c_str());
    listener_ = -1;
    wake_[0] = wake_[1] = -1;
    path_.clear();
}

// Peers are served one after another on this thread, and each is closed here once serve returns,
// so serve must not close it.
void Listener::run(int fd, const Serve& serve) {
    for (;;) {
        pollfd waiting[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is looked at before accepting, so a stop wins over connections still
        // waiting.
        if (waiting[1].revents != 0) return;
        const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        serve(peer);
        ::close(peer);
    }
}

// Unlike Listener::start, this removes no existing socket file: the bind then fails and error says
// why.
int bindDatagram(const Address& address, int& error) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    const AddressBytes bytes(address);
    if (::bind(fd, bytes.get(), bytes.length) != 0) {
        // Saved before the close, which may change errno.
        error = errno;
        ::close(fd);
        return -1;
    }
    error = 0;
    return fd;
}

// One attempt without waiting and without a result: a missing receiver or a full queue loses the
// message.
void sendDatagram(const Address& address, const void* data, std::size_t size) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return;
    const AddressBytes bytes(address);
    ::sendto(fd, data, size, MSG_NOSIGNAL, bytes.get(), bytes.length);
    ::close(fd);
}

// Empty when no datagram waits or the call fails, while a datagram of no bytes gives size 0. One
// longer than capacity is cut and its rest lost. The sender is filled in when credentials come
// along, which SO_PASSCRED in bindDatagram asks for.
std::optional<Datagram> receiveDatagram(int fd, void* out, std::size_t capacity) {
    iovec part{out, capacity};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd, &message, MSG_DONTWAIT);
    if (n < 0) return std::nullopt;
    Datagram got;
    got.size = static_cast<std::size_t>(n);
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_CREDENTIALS) {
            ucred credentials;
            std::memcpy(&credentials, CMSG_DATA(header), sizeof credentials);
            got.sender = credentials.uid;
        }
    }
    return got;
}

}  // namespace platform::local
