#pragma once
// IPv4 sockets for the connection layer: non-blocking TCP and UDP descriptors, readiness polls and an
// epoll set with a wake-up descriptor. Every operation gives a byte count or 0 on success and minus a
// Windows Sockets error code on failure (-10035 when a call would block), so the callers keep the
// numbers their contracts expose. Addresses and ports are in network byte order throughout.
#include <bit>
#include <cstdint>
#include <vector>

#include "platform/export.h"

namespace platform::net {

inline constexpr int kNoSocket = -1;

// A port or address between host and network byte order (the same swap both ways).
inline constexpr std::uint16_t swapPort(std::uint16_t port) {
    return std::endian::native == std::endian::big ? port : static_cast<std::uint16_t>(port << 8 | port >> 8);
}
inline constexpr std::uint32_t swapAddress(std::uint32_t ip) {
    return std::endian::native == std::endian::big ? ip : __builtin_bswap32(ip);
}

// Windows Sockets codes the callers compare against.
inline constexpr int kWouldBlock = 10035;
inline constexpr int kNotSocket = 10038;
inline constexpr int kMessageSize = 10040;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kHostNotFound = 11001;

// The Windows Sockets code of an errno value (EAGAIN 10035, ECONNRESET 10054, ...); 10107 when the value
// has no counterpart.
PLATFORM_API int wsaFromErrno(int error);
// The symbolic name and the description of a Windows Sockets code; null for a code without a row.
PLATFORM_API const char* socketErrorName(int code);
PLATFORM_API const char* socketErrorDescription(int code);

// New descriptors: non-blocking, closed on exec. The descriptor or minus the error code.
PLATFORM_API int tcpSocket();
PLATFORM_API int udpSocket();
PLATFORM_API void closeSocket(int fd);
// Both directions; the descriptor stays open (its owner closes it later).
PLATFORM_API int shutdownSocket(int fd);

// Starts a connection; 0 also while it is in progress (the outcome is read with pendingError).
PLATFORM_API int connectStart(int fd, std::uint32_t ip, std::uint16_t port);
// SO_ERROR as a Windows Sockets code (0: no error).
PLATFORM_API int pendingError(int fd);

PLATFORM_API int bindSocket(int fd, std::uint32_t ip, std::uint16_t port);
PLATFORM_API int localAddress(int fd, std::uint32_t* ip, std::uint16_t* port);
PLATFORM_API int setOption(int fd, int level, int name, int value);
PLATFORM_API int getOption(int fd, int level, int name, int* value);
// SO_SNDBUF / SO_RCVBUF and SO_BROADCAST, for callers that keep no socket headers.
PLATFORM_API int setSendBuffer(int fd, int bytes);
PLATFORM_API int setReceiveBuffer(int fd, int bytes);
PLATFORM_API int sendBufferSize(int fd);
PLATFORM_API int receiveBufferSize(int fd);
PLATFORM_API int allowBroadcast(int fd);

// Stream transfer; send never raises SIGPIPE. recvBytes gives 0 when the peer closed.
PLATFORM_API int sendBytes(int fd, const void* data, int length);
PLATFORM_API int recvBytes(int fd, void* data, int length);
// One datagram. recvFromAddress gives -10040 for a datagram longer than length (it is dropped).
PLATFORM_API int sendToAddress(int fd, const void* data, int length, std::uint32_t ip, std::uint16_t port);
PLATFORM_API int recvFromAddress(int fd, void* data, int length, std::uint32_t* ip, std::uint16_t* port);

// One zero-or-more-wait poll of one descriptor. Bits of the result: see Ready*.
inline constexpr int kReadyRead = 1;
inline constexpr int kReadyWrite = 2;
inline constexpr int kReadyHangUp = 4;
inline constexpr int kReadyError = 8;
PLATFORM_API int pollSocket(int fd, bool read, bool write, int timeoutMs);

// The IPv4 address of a dotted text or a host name (first address): 0 or -11001 .. -11004.
PLATFORM_API int resolveIPv4(const char* host, std::uint32_t* ip);
// Dotted text of an address.
PLATFORM_API void dottedText(std::uint32_t ip, char out[16]);
// The machine's IPv4 addresses, loopback included.
PLATFORM_API std::vector<std::uint32_t> localIPv4Addresses();

// A listening TCP socket with SO_REUSEADDR; the descriptor or minus the error code.
PLATFORM_API int listenTcp(std::uint32_t ip, std::uint16_t port, int backlog);
// One waiting peer: its descriptor (non-blocking) or minus the error code (-10035 when none waits).
PLATFORM_API int acceptPeer(int listenFd, std::uint32_t* ip, std::uint16_t* port);

// An epoll set with an eventfd that wakes its waiter. Tokens are the caller's; the wake-up event comes
// back with the token kWakeToken.
class PLATFORM_API EventSet {
public:
    static constexpr std::uint64_t kWakeToken = ~std::uint64_t{0};
    struct Ready {
        std::uint64_t token;
        int bits;  // Ready* bits
    };

    EventSet();
    ~EventSet();
    EventSet(const EventSet&) = delete;
    EventSet& operator=(const EventSet&) = delete;

    bool valid() const { return epoll_ >= 0 && wake_ >= 0; }
    // Level-triggered interest in reading, and in writing when write is set.
    bool add(int fd, std::uint64_t token, bool write);
    bool modify(int fd, std::uint64_t token, bool write);
    void remove(int fd);
    // Waits (timeoutMs < 0: without limit) and fills out; the count, 0 on time-out.
    int wait(std::vector<Ready>& out, int maxEvents, int timeoutMs);
    void wake();
    // Reads the wake-up counter back to 0.
    void drainWake();

private:
    int epoll_ = -1;
    int wake_ = -1;
};

}  // namespace platform::net
