#include "net/connect/UdpSocket.h"

#include <cstring>
#include <string>

#include "core/system/System.h"
#include "platform/socket.h"

namespace pn = platform::net;

namespace {

void printUdpError(const std::string& text) { System::Print("udp err %s\n", text.c_str()); }

// A buffer counts as set when it reads back as asked or as twice that (Linux doubles what it is given).
bool bufferHolds(int got, int asked) { return got == asked || got == asked * 2; }

void printSocketError(const char* what, int code) {
    const char* description = pn::socketErrorDescription(code);
    System::Print("err(%s): %s\n", what, description ? description : "unknown error");
}

}  // namespace

UdpSocket::~UdpSocket() { close(); }

int UdpSocket::sendTo(const char* buf, int len, IPADDRESS* to) {
    SocketAddress address;
    if (to) {
        address.ip = to->ip;
        address.port = to->port;
    }
    return sendToSockaddr(buf, len, &address);
}

int UdpSocket::sendToSockaddr(const char* buf, int len, SocketAddress* to) {
    if (m_socket < 0) {
        return -pn::kNotSocket;
    }
    const int r = pn::sendToAddress(m_socket, buf, len, to ? to->ip : 0, to ? to->port : 0);
    if (r > 0) {
        return r;
    }
    return r < 0 ? r : -10022;
}

int UdpSocket::recvFrom(char* buf, int len, IPADDRESS* from, int ignored) {
    SocketAddress address;
    const int r = recvFromSockaddr(buf, len, &address, ignored);
    if (from) {
        from->ip = address.ip;
        from->port = address.port;
        from->spare[0] = from->spare[1] = 0;
    }
    return r;
}

int UdpSocket::recvFromSockaddr(char* buf, int len, SocketAddress* from, int) {
    if (m_socket < 0) {
        return -pn::kNotSocket;
    }
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    const int r = pn::recvFromAddress(m_socket, buf, len, &ip, &port);
    if (from) {
        from->ip = ip;
        from->port = port;
    }
    if (r > 0) {
        buf[r] = 0;
        buf[r + 1] = 0;
        return r;
    }
    return r < 0 ? r : -pn::kWouldBlock;
}

int UdpSocket::open(int port) {
    if (m_socket >= 0) {
        printUdpError("Create udp socket failed  m_socket!=null port=" + std::to_string(port) + ".");
        return 0;
    }
    const int fd = pn::udpSocket();
    if (fd < 0) {
        printUdpError("Create udp socket failed.");
        return 0;
    }
    m_socket = fd;
    // Linux never reports an ICMP port-unreachable as a reset on an unconnected datagram socket, so
    // there is nothing to switch off.
    if (port >= 0) {
        const std::uint16_t networkPort = pn::swapPort(static_cast<std::uint16_t>(port));
        if (pn::bindSocket(fd, 0, networkPort) < 0) {
            System::Print("[错误:udp 无法打开端口 %d]", port);
            return 0;
        }
        m_addr = IPADDRESS();
        m_addr.port = networkPort;
        std::uint32_t boundIp = 0;
        std::uint16_t boundPort = 0;
        if (pn::localAddress(fd, &boundIp, &boundPort) < 0) {
            System::Alert("getsockname 失败");
            close();
            return 0;
        }
        m_localPort = boundPort;
    }
    pn::allowBroadcast(fd);
    return 1;
}

int UdpSocket::openTo(const char* host, int port) {
    if (!open(0)) {
        return 0;
    }
    return resolveAddress(host, port, &m_addr);
}

int UdpSocket::resolveAddress(const char* host, int port, IPADDRESS* out) {
    const std::uint16_t networkPort = pn::swapPort(static_cast<std::uint16_t>(port));
    *out = IPADDRESS();
    out->port = networkPort;
    System::Print("connect port=%d %d", port, networkPort);
    if (!host) {
        return 1;
    }
    std::uint32_t ip = 0;
    if (pn::resolveIPv4(host, &ip) != 0) {
        return 0;
    }
    out->ip = ip;
    return 1;
}

bool UdpSocket::readable() {
    if (m_socket < 0) {
        return false;
    }
    const int ready = pn::pollSocket(m_socket, true, false, 0);
    return ready > 0 && (ready & pn::kReadyRead);
}

void UdpSocket::close() {
    if (m_socket >= 0) {
        pn::closeSocket(m_socket);
    }
    m_socket = -1;
}

bool UdpSocket::setSendBufferSize(int bytes) { return setBuffer(bytes, pn::setSendBuffer, pn::sendBufferSize); }

bool UdpSocket::setRecvBufferSize(int bytes) {
    return setBuffer(bytes, pn::setReceiveBuffer, pn::receiveBufferSize);
}

bool UdpSocket::setBuffer(int bytes, int (*set)(int, int), int (*get)(int)) {
    if (m_socket < 0) {
        return false;
    }
    int r = set(m_socket, bytes);
    if (r < 0) {
        printSocketError("setsockopt", -r);
        return false;
    }
    r = get(m_socket);
    if (r < 0) {
        printSocketError("socket", -r);
        return false;
    }
    return bufferHolds(r, bytes);
}
