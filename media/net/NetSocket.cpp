// UDP on POSIX sockets. Windows Sockets' outcomes map to errno values: ECONNREFUSED (an ICMP port
// unreachable reported for an earlier datagram) plays WSAECONNRESET's part.
#include "net/NetSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/socket.h"

namespace media {

namespace {

struct PortRange {
    int first;
    int last;
};

// Which ports BindRange tries, by variant.
PortRange portRange(Variant variant, std::uint16_t low, std::uint16_t high) {
    if (variant == Variant::MediaLibrary) {
        if (low == 0 && high == 0) return {6988, 32766};
        return {low, high == 0 ? 32766 : high};
    }
    if (low == 0 && high == 0) return {5060, 65534};
    if (high == 0) return {low, low};
    return {low, high};
}

bool isResetError(int error) { return error == ECONNREFUSED || error == ECONNRESET; }

}  // namespace

NetSocket::NetSocket(Variant variant) : variant_(variant) {}

NetSocket::~NetSocket() {
    if (fd_ >= 0) ::close(fd_);
}

void NetSocket::setError(const char* what, int error) {
    const int code = platform::net::wsaFromErrno(error);
    const char* description = platform::net::socketErrorDescription(code);
    std::snprintf(errorText_, sizeof errorText_, "err(%s): %s", what,
                  description != nullptr ? description : std::strerror(error));
    error_ = true;
}

int NetSocket::Close() {
    if (fd_ < 0) return -1;
    const int result = ::close(fd_);
    fd_ = -1;
    boundPort_ = 0;
    return result;
}

int NetSocket::openAndBind(std::uint16_t lowPort, std::uint16_t highPort) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        setError("socket", errno);
        return 0;
    }
    // No SO_REUSEADDR in any variant: on Linux it lets a second UDP socket bind the same port, so one
    // socket would take the other's datagrams (RTCP landing on RTP's socket).
    if (BindRange(lowPort, highPort) == 0) {
        NetSocket::Close();
        return 0;
    }
    return 1;
}

int NetSocket::Open(std::uint16_t lowPort, std::uint16_t highPort) {
    NetSocket::Close();
    lowPort_ = lowPort;
    highPort_ = highPort;
    nonBlocking_ = false;
    return openAndBind(lowPort, highPort);
}

int NetSocket::BindRange(std::uint16_t lowPort, std::uint16_t highPort) {
    if (fd_ < 0) return 0;
    const PortRange range = portRange(variant_, lowPort, highPort);
    int lastError = EADDRINUSE;
    for (int port = range.first; port <= range.last; ++port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            sockaddr_in bound{};
            socklen_t length = sizeof bound;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
            boundPort_ = ntohs(bound.sin_port);
            return 1;
        }
        lastError = errno;
        if (lastError != EADDRINUSE && lastError != EACCES) break;
    }
    setError("bind", lastError);
    return 0;
}

int NetSocket::SetNonBlocking(bool on) {
    if (fd_ < 0) return 0;
    if (on == nonBlocking_) return 1;
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) < 0) {
        setError("ioctlsocket", errno);
        return 0;
    }
    nonBlocking_ = on;
    return 1;
}

int NetSocket::Reopen() {
    const bool wantNonBlocking = nonBlocking_;
    NetSocket::Close();
    nonBlocking_ = false;
    if (openAndBind(lowPort_, highPort_) == 0) return 0;
    return wantNonBlocking ? SetNonBlocking(true) : 1;
}

int NetSocket::ReopenOnBoundPort() {
    const std::uint16_t port = boundPort_;
    const bool wantNonBlocking = nonBlocking_;
    NetSocket::Close();
    nonBlocking_ = false;
    if (port == 0) {
        setError("bind", EADDRNOTAVAIL);
        return 0;
    }
    // The range stays as opened: only this bind is narrowed to the one port.
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        setError("socket", errno);
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        setError("bind", errno);
        NetSocket::Close();
        return 0;
    }
    boundPort_ = port;
    return wantNonBlocking ? SetNonBlocking(true) : 1;
}

int NetSocket::SendTo(const void* bytes, int length, const NetAddress& destination) {
    // No socket is a failure, not a sent datagram: none of the callers treats it as sent.
    if (fd_ < 0 || length < 0 || (bytes == nullptr && length > 0)) return kOtherError;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = destination.ip;
    address.sin_port = destination.port;
    const ssize_t sent = ::sendto(fd_, bytes, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == length) return kSentWhole;
    if (sent >= 0) return kSentPartly;
    switch (errno) {
        case ECONNRESET:
        case ECONNABORTED:
        case ECONNREFUSED:
            return kConnectionReset;
        case ETIMEDOUT:
            return kTimedOut;
        case EHOSTUNREACH:
            return kHostUnreachable;
        default:
            return kOtherError;
    }
}

int NetSocket::receiveOne(void* buffer, int size, std::uint32_t* ip, std::uint16_t* port, bool dontWait) {
    if (fd_ < 0) return 0;
    if (size < 0 || (buffer == nullptr && size > 0)) return -1;
    // A reset report is cleared once read, so this ends after the reports already queued.
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t count = ::recvfrom(fd_, buffer, static_cast<std::size_t>(size),
                                         MSG_TRUNC | (dontWait ? MSG_DONTWAIT : 0),
                                         reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (count < 0) {
            if (isResetError(errno) || errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return kNothing;
            return -1;
        }
        // MSG_TRUNC gives the datagram's whole length: a longer one than the buffer was cut.
        if (count > size) return -1;
        *ip = from.sin_addr.s_addr;
        *port = from.sin_port;
        return static_cast<int>(count);
    }
}

void NetSocket::reportSender(NetAddress* sender, std::uint32_t ip, std::uint16_t port) const {
    if (sender == nullptr) return;
    // The media library keeps the caller's text while the sender stays the same.
    const bool differs = sender->ip != ip || sender->port != port;
    if (differs || variant_ != Variant::MediaLibrary) *sender = NetAddress::fromNetwork(ip, port);
}

int NetSocket::RecvFrom(void* buffer, int size, NetAddress* sender) {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    const int count = receiveOne(buffer, size, &ip, &port, false);
    if (count < 0) return count == kNothing ? -1 : count;
    reportSender(sender, ip, port);
    return count;
}

std::int64_t NetSocket::deadlineAfter(int seconds, int microseconds) {
    const std::int64_t waitMs = static_cast<std::int64_t>(seconds < 0 ? 0 : seconds) * 1000 +
                                (static_cast<std::int64_t>(microseconds < 0 ? 0 : microseconds) + 999) / 1000;
    return platform::monotonicMs() + waitMs;
}

int NetSocket::waitReadable(std::int64_t deadlineMs) {
    if (fd_ < 0) return -1;
    for (;;) {
        const std::int64_t left = deadlineMs - platform::monotonicMs();
        pollfd entry{fd_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, left <= 0 ? 0 : static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return -1;
        return ready > 0 ? 1 : 0;
    }
}

// The receive never switches the socket's mode (it asks for a non-waiting receive instead), so a
// blocking socket stays blocking for other threads during the wait.
int NetSocket::RecvWaiting(void* buffer, int size, std::uint32_t* ip, std::uint16_t* port) {
    if (fd_ < 0) return kNothingWaiting;
    std::uint32_t fromIp = 0;
    std::uint16_t fromPort = 0;
    const int count = receiveOne(buffer, size, &fromIp, &fromPort, true);
    if (count == kNothing) return kNothingWaiting;
    if (count < 0) return -1;
    if (ip != nullptr) *ip = fromIp;
    if (port != nullptr) *port = fromPort;
    return count;
}

int NetSocket::RecvFromTimeout(void* buffer, int size, NetAddress* sender, int seconds, int microseconds) {
    if (fd_ < 0) return 0;
    const std::int64_t deadline = deadlineAfter(seconds, microseconds);
    for (;;) {
        // A datagram already waiting is taken at once: the wait (a poll) is only for an empty queue,
        // which saves a system call per datagram while they keep coming.
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        const int count = receiveOne(buffer, size, &ip, &port, true);
        if (count == kNothing) {  // nothing yet, or a reset report was all there was
            const int ready = waitReadable(deadline);
            if (ready <= 0) return ready;
            continue;
        }
        if (count < 0) return -1;
        reportSender(sender, ip, port);
        return count;
    }
}

}  // namespace media
