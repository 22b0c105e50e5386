// IPv4 sockets on the C library: errno values become Windows Sockets codes in one table.
#include "platform/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::net {

namespace {

struct ErrnoRow {
    int error;
    int code;
};

constexpr ErrnoRow errnoRows[] = {
    {EAGAIN, 10035},          {EINTR, 10004},          {EACCES, 10013},         {EFAULT, 10014},
    {EINVAL, 10022},          {EMFILE, 10024},         {ENFILE, 10024},         {EINPROGRESS, 10036},
    {EALREADY, 10037},        {ENOTSOCK, 10038},       {EBADF, 10038},          {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},     {ENOPROTOOPT, 10042},    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},     {EPFNOSUPPORT, 10046},   {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049},  {ENETDOWN, 10050},       {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},   {ECONNRESET, 10054},     {EPIPE, 10054},
    {ENOBUFS, 10055},         {EISCONN, 10056},        {ENOTCONN, 10057},       {ESHUTDOWN, 10058},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},   {EHOSTDOWN, 10064},      {EHOSTUNREACH, 10065},
    {ENOMEM, 8},              {ECANCELED, 995},
};

struct ErrorRow {
    int code;
    const char* name;
    const char* description;
};

// The rows the trace names; descriptions say what each code means to a caller.
constexpr ErrorRow errorRows[] = {
    {6, "WSA_INVALID_HANDLE", "OS dependent \nSpecified event object handle is invalid. \nAn application attempts to use an event object, but the specified handle is not valid."},
    {8, "WSA_NOT_ENOUGH_MEMORY", "OS dependent \nInsufficient memory available. \nThe system could not allocate the memory the call needed."},
    {87, "WSA_INVALID_PARAMETER", "OS dependent \nOne or more parameters are invalid. \nThe call was given a parameter it cannot accept."},
    {995, "WSA_OPERATION_ABORTED", "OS dependent \nOverlapped operation aborted. \nThe operation was cancelled because its socket closed or the request was withdrawn."},
    {996, "WSA_IO_INCOMPLETE", "OS dependent \nOverlapped I/O event object not in signaled state. \nThe result of an operation was asked for before the operation finished."},
    {997, "WSA_IO_PENDING", "OS dependent \nOverlapped operations will complete later. \nThe operation was started and finishes later."},
    {10004, "WSAEINTR", "Interrupted function call. \nA blocking operation was interrupted before it finished."},
    {10013, "WSAEACCES", "Permission denied. \nThe socket was used in a way its access rights forbid."},
    {10014, "WSAEFAULT", "Bad address. \nA pointer argument of the call was not valid."},
    {10022, "WSAEINVAL", "Invalid argument. \nAn argument was not valid, or the socket is not in a state that allows the call."},
    {10024, "WSAEMFILE", "Too many open files. \nNo more sockets can be opened."},
    {10035, "WSAEWOULDBLOCK", "Resource temporarily unavailable. \nThe non-blocking operation cannot finish at once; try again later."},
    {10036, "WSAEINPROGRESS", "Operation now in progress. \nA blocking operation is already running."},
    {10037, "WSAEALREADY", "Operation already in progress. \nAn operation was started on a socket that already has one running."},
    {10038, "WSAENOTSOCK", "Socket operation on nonsocket. \nThe handle given is not a socket."},
    {10039, "WSAEDESTADDRREQ", "Destination address required. \nThe operation needs a destination address and none was given."},
    {10040, "WSAEMSGSIZE", "Message too long. \nThe datagram was larger than the buffer or the protocol's limit."},
    {10041, "WSAEPROTOTYPE", "Protocol wrong type for socket. \nThe protocol does not fit the socket type."},
    {10042, "WSAENOPROTOOPT", "Bad protocol option. \nThe option or level is unknown or not supported."},
    {10043, "WSAEPROTONOSUPPORT", "Protocol not supported. \nThe protocol is not available on this system."},
    {10044, "WSAESOCKTNOSUPPORT", "Socket type not supported. \nThe socket type is not available in this address family."},
    {10045, "WSAEOPNOTSUPP", "Operation not supported. \nThe socket type does not support the operation."},
    {10046, "WSAEPFNOSUPPORT", "Protocol family not supported. \nThe protocol family is not available."},
    {10047, "WSAEAFNOSUPPORT", "Address family not supported by protocol family. \nThe address does not fit the protocol."},
    {10048, "WSAEADDRINUSE", "Address already in use. \nAnother socket already uses the address and port."},
    {10049, "WSAEADDRNOTAVAIL", "Cannot assign requested address. \nThe address is not valid on this machine."},
    {10050, "WSAENETDOWN", "Network is down. \nThe network subsystem or interface failed."},
    {10051, "WSAENETUNREACH", "Network is unreachable. \nNo route leads to the destination network."},
    {10052, "WSAENETRESET", "Network dropped connection on reset. \nThe connection broke while an operation ran."},
    {10053, "WSAECONNABORTED", "Software caused connection abort. \nThe local system ended the connection."},
    {10054, "WSAECONNRESET", "Connection reset by peer. \nThe remote side closed the connection abruptly."},
    {10055, "WSAENOBUFS", "No buffer space available. \nThe system lacks buffer space or a queue is full."},
    {10056, "WSAEISCONN", "Socket is already connected. \nA connect was asked for on a connected socket."},
    {10057, "WSAENOTCONN", "Socket is not connected. \nData cannot be sent or received before the socket is connected."},
    {10058, "WSAESHUTDOWN", "Cannot send after socket shutdown. \nThat direction of the socket was already shut down."},
    {10060, "WSAETIMEDOUT", "Connection timed out. \nThe peer did not answer in time."},
    {10061, "WSAECONNREFUSED", "Connection refused. \nNothing listens at the destination address and port."},
    {10064, "WSAEHOSTDOWN", "Host is down. \nThe destination host does not answer."},
    {10065, "WSAEHOSTUNREACH", "No route to host. \nThe destination host cannot be reached."},
    {10067, "WSAEPROCLIM", "Too many processes. \nThe socket layer has too many users."},
    {10091, "WSASYSNOTREADY", "Network subsystem is unavailable. \nThe socket layer is not ready."},
    {10092, "WSAVERNOTSUPPORTED", "Winsock.dll version out of range. \nThe requested socket layer version is not available."},
    {10093, "WSANOTINITIALISED", "Successful WSAStartup not yet performed. \nThe socket layer was not started."},
    {10101, "WSAEDISCON", "Graceful shutdown in progress. \nThe peer is closing the connection."},
    {10107, "WSASYSCALLFAILURE", "OS dependent \nSystem call failure. \nA system call that should never fail failed."},
    {10109, "WSATYPE_NOT_FOUND", "Class type not found. \nThe service type is unknown."},
    {11001, "WSAHOST_NOT_FOUND", "Host not found. \nNo host of that name is known."},
    {11002, "WSATRY_AGAIN", "Nonauthoritative host not found. \nThe name lookup failed for now; try again later."},
    {11003, "WSANO_RECOVERY", "This is a nonrecoverable error. \nThe name lookup failed for good."},
    {11004, "WSANO_DATA", "Valid name, no data record of requested type. \nThe name exists but has no IPv4 address."},
};

const ErrorRow* findRow(int code) {
    for (const ErrorRow& row : errorRows) {
        if (row.code == code) {
            return &row;
        }
    }
    return nullptr;
}

int lastError() { return -wsaFromErrno(errno); }

sockaddr_in makeAddress(std::uint32_t ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ip;
    address.sin_port = port;
    return address;
}

int newSocket(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd < 0 ? lastError() : fd;
}

int result(int value) { return value < 0 ? lastError() : value; }

}  // namespace

int wsaFromErrno(int error) {
    if (error == EWOULDBLOCK) {
        return 10035;
    }
    for (const ErrnoRow& row : errnoRows) {
        if (row.error == error) {
            return row.code;
        }
    }
    return 10107;
}

const char* socketErrorName(int code) {
    const ErrorRow* row = findRow(code);
    return row ? row->name : nullptr;
}

const char* socketErrorDescription(int code) {
    const ErrorRow* row = findRow(code);
    return row ? row->description : nullptr;
}

int tcpSocket() { return newSocket(SOCK_STREAM); }
int udpSocket() { return newSocket(SOCK_DGRAM); }

void closeSocket(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

int shutdownSocket(int fd) { return result(::shutdown(fd, SHUT_RDWR)); }

int connectStart(int fd, std::uint32_t ip, std::uint16_t port) {
    const sockaddr_in address = makeAddress(ip, port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EINPROGRESS) {
        return 0;
    }
    return lastError();
}

int pendingError(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return wsaFromErrno(errno);
    }
    return error == 0 ? 0 : wsaFromErrno(error);
}

int bindSocket(int fd, std::uint32_t ip, std::uint16_t port) {
    const sockaddr_in address = makeAddress(ip, port);
    return result(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int localAddress(int fd, std::uint32_t* ip, std::uint16_t* port) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return lastError();
    }
    *ip = address.sin_addr.s_addr;
    *port = address.sin_port;
    return 0;
}

int setOption(int fd, int level, int name, int value) {
    return result(::setsockopt(fd, level, name, &value, sizeof value));
}

int getOption(int fd, int level, int name, int* value) {
    socklen_t length = sizeof *value;
    return result(::getsockopt(fd, level, name, value, &length));
}

int setSendBuffer(int fd, int bytes) { return setOption(fd, SOL_SOCKET, SO_SNDBUF, bytes); }
int setReceiveBuffer(int fd, int bytes) { return setOption(fd, SOL_SOCKET, SO_RCVBUF, bytes); }

int sendBufferSize(int fd) {
    int value = 0;
    const int r = getOption(fd, SOL_SOCKET, SO_SNDBUF, &value);
    return r < 0 ? r : value;
}

int receiveBufferSize(int fd) {
    int value = 0;
    const int r = getOption(fd, SOL_SOCKET, SO_RCVBUF, &value);
    return r < 0 ? r : value;
}

int allowBroadcast(int fd) { return setOption(fd, SOL_SOCKET, SO_BROADCAST, 1); }

int sendBytes(int fd, const void* data, int length) {
    return result(static_cast<int>(::send(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL)));
}

int recvBytes(int fd, void* data, int length) {
    return result(static_cast<int>(::recv(fd, data, static_cast<std::size_t>(length), 0)));
}

int sendToAddress(int fd, const void* data, int length, std::uint32_t ip, std::uint16_t port) {
    const sockaddr_in address = makeAddress(ip, port);
    return result(static_cast<int>(::sendto(fd, data, static_cast<std::size_t>(length), MSG_NOSIGNAL,
                                            reinterpret_cast<const sockaddr*>(&address), sizeof address)));
}

int recvFromAddress(int fd, void* data, int length, std::uint32_t* ip, std::uint16_t* port) {
    sockaddr_in address{};
    socklen_t addressLength = sizeof address;
    // MSG_TRUNC gives the datagram's real length, so a cut datagram is reported instead of delivered.
    const ssize_t n = ::recvfrom(fd, data, static_cast<std::size_t>(length), MSG_TRUNC,
                                 reinterpret_cast<sockaddr*>(&address), &addressLength);
    if (n < 0) {
        return lastError();
    }
    if (ip) {
        *ip = address.sin_addr.s_addr;
    }
    if (port) {
        *port = address.sin_port;
    }
    if (n > length) {
        return -kMessageSize;
    }
    return static_cast<int>(n);
}

int pollSocket(int fd, bool read, bool write, int timeoutMs) {
    pollfd entry{fd, static_cast<short>((read ? POLLIN : 0) | (write ? POLLOUT : 0)), 0};
    const int n = ::poll(&entry, 1, timeoutMs);
    if (n < 0) {
        return lastError();
    }
    int bits = 0;
    if (n > 0) {
        if (entry.revents & POLLIN) bits |= kReadyRead;
        if (entry.revents & POLLOUT) bits |= kReadyWrite;
        if (entry.revents & POLLHUP) bits |= kReadyHangUp;
        if (entry.revents & (POLLERR | POLLNVAL)) bits |= kReadyError;
    }
    return bits;
}

int resolveIPv4(const char* host, std::uint32_t* ip) {
    if (!host) {
        return -kHostNotFound;
    }
    in_addr parsed{};
    if (::inet_pton(AF_INET, host, &parsed) == 1) {
        *ip = parsed.s_addr;
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int r = ::getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0 || !found) {
        switch (r) {
            case EAI_AGAIN: return -11002;
            case EAI_FAIL: return -11003;
            case EAI_NODATA: return -11004;
            default: return -kHostNotFound;
        }
    }
    *ip = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(found);
    return 0;
}

void dottedText(std::uint32_t ip, char out[16]) {
    in_addr address{};
    address.s_addr = ip;
    if (!::inet_ntop(AF_INET, &address, out, 16)) {
        out[0] = 0;
    }
}

std::vector<std::uint32_t> localIPv4Addresses() {
    std::vector<std::uint32_t> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return out;
    }
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            out.push_back(reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr);
        }
    }
    ::freeifaddrs(list);
    return out;
}

int listenTcp(std::uint32_t ip, std::uint16_t port, int backlog) {
    const int fd = tcpSocket();
    if (fd < 0) {
        return fd;
    }
    int r = setOption(fd, SOL_SOCKET, SO_REUSEADDR, 1);
    if (r >= 0) r = bindSocket(fd, ip, port);
    if (r >= 0) r = result(::listen(fd, backlog));
    if (r < 0) {
        ::close(fd);
        return r;
    }
    return fd;
}

int acceptPeer(int listenFd, std::uint32_t* ip, std::uint16_t* port) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
        return lastError();
    }
    *ip = address.sin_addr.s_addr;
    *port = address.sin_port;
    return fd;
}

EventSet::EventSet() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_ >= 0 && wake_ >= 0) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = kWakeToken;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &event);
    }
}

EventSet::~EventSet() {
    if (wake_ >= 0) ::close(wake_);
    if (epoll_ >= 0) ::close(epoll_);
}

bool EventSet::add(int fd, std::uint64_t token, bool write) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (write ? EPOLLOUT : 0u);
    event.data.u64 = token;
    return ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
}

bool EventSet::modify(int fd, std::uint64_t token, bool write) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (write ? EPOLLOUT : 0u);
    event.data.u64 = token;
    return ::epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void EventSet::remove(int fd) { ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

int EventSet::wait(std::vector<Ready>& out, int maxEvents, int timeoutMs) {
    out.clear();
    epoll_event events[64];
    if (maxEvents > 64) maxEvents = 64;
    int n = ::epoll_wait(epoll_, events, maxEvents, timeoutMs);
    if (n < 0) {
        return errno == EINTR ? 0 : lastError();
    }
    for (int i = 0; i < n; ++i) {
        int bits = 0;
        if (events[i].events & EPOLLIN) bits |= kReadyRead;
        if (events[i].events & EPOLLOUT) bits |= kReadyWrite;
        if (events[i].events & (EPOLLHUP | EPOLLRDHUP)) bits |= kReadyHangUp;
        if (events[i].events & EPOLLERR) bits |= kReadyError;
        out.push_back({events[i].data.u64, bits});
    }
    return n;
}

void EventSet::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
}

void EventSet::drainWake() {
    std::uint64_t value = 0;
    [[maybe_unused]] const ssize_t n = ::read(wake_, &value, sizeof value);
}

}  // namespace platform::net
