#include "net/connect/TcpClientConnect.h"

#include <string>

#include "core/system/System.h"
#include "platform/socket.h"

namespace pn = platform::net;

std::string TcpEventSocket::reportError(int code) {
    const char* name = pn::socketErrorName(code);
    if (!name) {
        return {};
    }
    const std::string line = std::string("网络错误[") + name + "] : " + pn::socketErrorDescription(code) + "\r\n";
    System::trace("%s", line.c_str());
    return line;
}

std::int32_t TcpEventSocket::connect(const char* dottedIp, int port) {
    close();
    const int fd = pn::tcpSocket();
    if (fd < 0) {
        return E_FAIL;
    }
    std::uint32_t ip = 0xFFFFFFFFu;
    pn::resolveIPv4(dottedIp, &ip);
    m_sock = fd;
    m_connecting = true;
    m_peerClosed = false;
    m_connectError = 0;
    const int r = pn::connectStart(fd, ip, pn::swapPort(static_cast<std::uint16_t>(port)));
    if (r < 0) {
        // Refused at once: the outcome still arrives as a connect event.
        m_connectError = -r;
    }
    return 0;
}

std::uint32_t TcpEventSocket::poll() {
    if (m_sock < 0) {
        return 0;
    }
    if (m_connecting) {
        int error = m_connectError;
        if (error == 0) {
            const int ready = pn::pollSocket(m_sock, false, true, 0);
            if (ready <= 0) {
                return 0;
            }
            error = pn::pendingError(m_sock);
        }
        m_connecting = false;
        if (error == 0) {
            m_flags |= CONNECTED | WRITABLE;
            return FD_CONNECT | FD_WRITE;
        }
        reportError(error);
        m_flags &= ~CONNECTED;
        return FD_CONNECT;
    }
    std::uint32_t events = 0;
    if (m_peerClosed) {
        m_flags = 0;
        return FD_CLOSE;
    }
    const int ready = pn::pollSocket(m_sock, true, m_watchWrite, 0);
    if (ready < 0) {
        return 0;
    }
    if (ready & pn::kReadyRead) {
        m_flags |= READABLE;
        events |= FD_READ;
    }
    if (ready & pn::kReadyWrite) {
        m_watchWrite = false;
        m_flags |= WRITABLE;
        events |= FD_WRITE;
    }
    if ((ready & (pn::kReadyHangUp | pn::kReadyError)) && !(ready & pn::kReadyRead)) {
        const int error = pn::pendingError(m_sock);
        reportError(error == 0 ? pn::kConnectionReset : error);
        m_flags = 0;
        events |= FD_CLOSE;
    }
    return events;
}

int TcpEventSocket::send(const char* buf, int len) {
    if (!(m_flags & WRITABLE) || m_sock < 0) {
        return -1;
    }
    const int r = pn::sendBytes(m_sock, buf, len);
    if (r == -pn::kWouldBlock) {
        m_watchWrite = true;
        return r;
    }
    if (r < 0) {
        reportError(-r);
        m_flags &= ~WRITABLE;
    }
    return r;
}

int TcpEventSocket::recv(char* buf, int len) {
    if (!(m_flags & READABLE) || m_sock < 0) {
        return -1;
    }
    const int r = pn::recvBytes(m_sock, buf, len);
    if (r < 0) {
        reportError(-r);
        m_flags &= ~READABLE;
        if (r != -pn::kWouldBlock) {
            m_peerClosed = true;
        }
    } else if (r == 0 && len > 0) {
        // The peer closed: the next poll reports it.
        m_peerClosed = true;
        m_flags &= ~READABLE;
    }
    return r;
}

int TcpEventSocket::fill() {
    if (m_recv.readPos > 0) {
        m_recv.compact();
    }
    const int room = m_recv.freeSpace();
    if (room > 0) {
        const int r = recv(m_recv.writePointer(), room);
        if (r > 0) {
            m_recv.commit(r);
        }
    }
    return m_recv.available();
}

void TcpEventSocket::close() {
    if (m_sock >= 0) {
        pn::closeSocket(m_sock);
        m_sock = -1;
    }
    m_flags = 0;
    m_connecting = false;
    m_watchWrite = false;
    m_peerClosed = false;
    m_recv.readPos = m_recv.writePos;
}

void TcpEventSocket::shutdown() {
    if (m_sock >= 0) {
        pn::shutdownSocket(m_sock);
    }
}

TcpClientConnect::TcpClientConnect() : m_tcp(new TcpEventSocket()) {}

TcpClientConnect::~TcpClientConnect() { delete m_tcp; }

IoConnect* TcpClientConnect::clone() { return new TcpClientConnect(); }

int TcpClientConnect::connectto(const char*, int) {
    m_active = STATE_CLOSED;
    m_lastTry = System::currentTimeMillis() - 20000;
    return 1;
}

int TcpClientConnect::send(const char* frame, int len, IPADDRESS*) { return m_tcp->send(frame, len); }

int TcpClientConnect::close() {
    m_tcp->shutdown();
    return 0;
}

void TcpClientConnect::update() {
    IoConnect::update();
    const std::int64_t now = System::currentTimeMillis();
    if (m_active == STATE_DELETED) {
        return;
    }
    if (m_active == STATE_CLOSED && !(m_tcp->flags() & TcpEventSocket::CONNECTED)) {
        if (now - m_lastTry <= RETRY_MS) {
            return;
        }
        m_active = STATE_OPENING;
        m_lastTry = now;
        if (m_tcp->connect(m_host.c_str(), m_port) != 0) {
            // No socket could be made: back to closed, so the next retry applies.
            m_active = STATE_CLOSED;
        }
        return;
    }
    const std::uint32_t events = m_tcp->poll();
    if (events == 0) {
        return;
    }
    if (events & TcpEventSocket::FD_CONNECT) {
        if (m_tcp->flags() & TcpEventSocket::CONNECTED) {
            initData();
            OnConnecting();
        } else {
            m_lastTry = now;
            OnClose();
            m_tcp->close();
            return;
        }
    }
    if (events & TcpEventSocket::FD_CLOSE) {
        m_lastTry = now;
        OnClose();
        m_tcp->close();
        return;
    }
    if (events & TcpEventSocket::FD_READ) {
        TcpRecvBuffer& buffer = m_tcp->buffer();
        m_tcp->fill();
        buffer.consume(deliverStream(buffer.readPointer(), buffer.available()));
    }
}
