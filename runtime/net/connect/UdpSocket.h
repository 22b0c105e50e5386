#pragma once
// The runtime's datagram socket: IPv4 UDP on a given or a free port, sends and receives by IPADDRESS
// or socket address, a zero-wait readability test and the system buffer sizes.
#include <cstdint>

#include "core/Qel2Export.h"
#include "net/connect/IoConnect.h"

// An IPv4 socket address as the socket layer takes it (network byte order).
struct SocketAddress {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
};

class QEL2_API UdpSocket {
public:
    UdpSocket() = default;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // --- Virtual operations, in table order ---
    virtual ~UdpSocket();
    virtual int sendTo(const char* buf, int len, IPADDRESS* to);
    // The bytes sent when more than 0, otherwise minus the socket error.
    virtual int sendToSockaddr(const char* buf, int len, SocketAddress* to);
    virtual int recvFrom(char* buf, int len, IPADDRESS* from, int ignored);
    // One datagram of at most len bytes; buf must hold len + 2 bytes (the two behind it are zeroed).
    // A longer datagram gives -10040 and is dropped.
    virtual int recvFromSockaddr(char* buf, int len, SocketAddress* from, int ignored);

    int open(int port);
    int openTo(const char* host, int port);
    static int resolveAddress(const char* host, int port, IPADDRESS* out);
    bool readable();
    void close();
    bool setSendBufferSize(int bytes);
    bool setRecvBufferSize(int bytes);

    int handle() const { return m_socket; }
    IPADDRESS& address() { return m_addr; }
    std::uint32_t localPort() const { return m_localPort; }

private:
    bool setBuffer(int bytes, int (*set)(int, int), int (*get)(int));

    int m_socket = -1;
    IPADDRESS m_addr;
    std::uint32_t m_localPort = 0;
};
