/*
 * Opens a TCP connection to the server, either straight or by way of a proxy that is asked to
 * forward to it. connectServer picks the address to dial, waits for the connection, then hands the
 * descriptor to socks5 or httpConnect, which talk to the proxy through sendAll and receiveExactly
 * until the tunnel stands. One deadline, fixed at the start, is passed along, so time spent in one
 * step is missing from the next. The two handshakes leave the descriptor open when they fail;
 * connectServer closes it.
 */
#include "im/Proxy.h"

#include <algorithm>
#include <thread>  // for steady_clock; <chrono> itself has literals that do not convert to GBK

#include "platform/socket.h"

namespace wobbin {

namespace {

namespace net = platform::net;
using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

// A send may take part of the bytes or none, so sent keeps the place, and a full buffer waits for
// writability until the deadline. On false some bytes may already be out, so the connection cannot
// be used for another attempt.
bool sendAll(int fd, const std::string& bytes, Clock::time_point deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = net::sendBytes(fd, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n == -net::kWouldBlock && remainingMs(deadline) > 0) {
            net::pollSocket(fd, false, true, remainingMs(deadline));
        } else {
            return false;
        }
    }
    return true;
}

// Exactly size bytes, never more: what follows the handshake belongs to the IM stream.
bool receiveExactly(int fd, std::uint8_t* out, std::size_t size, Clock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
        const int n = net::recvBytes(fd, out + got, static_cast<int>(size - got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n == -net::kWouldBlock && remainingMs(deadline) > 0) {
            net::pollSocket(fd, true, false, remainingMs(deadline));
        } else {
            return false;
        }
    }
    return true;
}

const char* const kNoAnswer = "代理服务器没有正确应答";

bool socks5(int fd, const ProxySettings& proxy, std::uint32_t ip, std::uint16_t port, Clock::time_point deadline,
            std::string& error) {
    const bool withUser = !proxy.user.empty();
    // Each length travels in a single byte of the login message below, so 255 is the longest that
    // fits.
    if (proxy.user.size() > 255 || proxy.password.size() > 255) {
        error = "代理服务器用户名或密码太长";
        return false;
    }
    // The lengths are explicit because the literals contain zero bytes, at which a plain C string
    // would end. With a user the offer is method 0 (none) and 2 (user name and password),
    // otherwise method 0 alone.
    std::string greeting = withUser ? std::string("\x05\x02\x00\x02", 4) : std::string("\x05\x01\x00", 3);
    std::uint8_t answer[4];
    if (!sendAll(fd, greeting, deadline) || !receiveExactly(fd, answer, 2, deadline) || answer[0] != 5) {
        error = kNoAnswer;
        return false;
    }
    if (answer[1] == 2 && withUser) {
        std::string login = "\x01";
        login += static_cast<char>(proxy.user.size());
        login += proxy.user;
        login += static_cast<char>(proxy.password.size());
        login += proxy.password;
        if (!sendAll(fd, login, deadline) || !receiveExactly(fd, answer, 2, deadline)) {
            error = kNoAnswer;
            return false;
        }
        if (answer[1] != 0) {
            error = "代理服务器用户名或密码错误";
            return false;
        }
    } else if (answer[1] != 0) {
        error = withUser || answer[1] != 2 ? "代理服务器不接受这种验证方式" : "代理服务器需要用户名和密码";
        return false;
    }
    std::string connect("\x05\x01\x00\x01", 4);
    connect.append(reinterpret_cast<const char*>(&ip), 4);  // already in network order
    // port is in host order, so the high byte goes first by hand: 8080 is 0x1F90 and is sent as 1F
    // 90.
    connect += static_cast<char>(port >> 8);
    connect += static_cast<char>(port & 0xFF);
    if (!sendAll(fd, connect, deadline) || !receiveExactly(fd, answer, 4, deadline) || answer[0] != 5) {
        error = kNoAnswer;
        return false;
    }
    if (answer[1] != 0) {
        error = "代理服务器无法连接到服务器";
        return false;
    }
    // The bound address: IPv4, a name or IPv6, then the port.
    std::uint8_t rest[256 + 2];
    // The rest of the reply has to be read off, or it would be taken for the start of the IM
    // stream. A name of 11 bytes gives 13 with its port; the longest, 255, gives 257 and fits
    // rest. 0 stands for an unknown address type or a length that did not arrive.
    std::size_t restSize = 0;
    if (answer[3] == 1) restSize = 4 + 2;
    else if (answer[3] == 4) restSize = 16 + 2;
    else if (answer[3] == 3 && receiveExactly(fd, rest, 1, deadline)) restSize = rest[0] + 2u;
    if (restSize == 0 || !receiveExactly(fd, rest, restSize, deadline)) {
        error = kNoAnswer;
        return false;
    }
    return true;
}

bool httpConnect(int fd, const ProxySettings& proxy, std::uint32_t ip, std::uint16_t port, Clock::time_point deadline,
                 std::string& error) {
    char dotted[16];
    net::dottedText(ip, dotted);
    const std::string target = std::string(dotted) + ":" + std::to_string(port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!proxy.user.empty()) request += "Proxy-Authorization: Basic " + base64(proxy.user + ":" + proxy.password) + "\r\n";
    request += "\r\n";
    if (!sendAll(fd, request, deadline)) {
        error = kNoAnswer;
        return false;
    }
    // The answer's head, byte by byte up to its blank line (at most 4 KiB).
    std::string head;
    // The size test comes first so that size() - 4 cannot wrap below zero.
    while (head.size() < 4096 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
        std::uint8_t byte;
        if (!receiveExactly(fd, &byte, 1, deadline)) break;
        head += static_cast<char>(byte);
    }
    // "HTTP/1.1 200" is 12 characters. A head cut off by the deadline or the 4096 limit lacks the
    // blank line and is refused here.
    if (head.size() < 12 || head.compare(0, 5, "HTTP/") != 0 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
        error = kNoAnswer;
        return false;
    }
    const std::size_t space = head.find(' ');
    const std::string status = space == std::string::npos ? "" : head.substr(space + 1, 3);
    if (status == "200") return true;
    error = status == "407" ? "代理服务器用户名或密码错误" : "代理服务器无法连接到服务器";
    return false;
}

}  // namespace

std::string base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte keeps values above 0x7F from spreading sign bits over the
        // group. "Ma" becomes 0x4D6100, whose six-bit parts 19, 22 and 4 give "TWE", and "=" fills
        // the fourth place.
        std::uint32_t group = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += alphabet[group >> 18 & 63];
        out += alphabet[group >> 12 & 63];
        out += i + 1 < bytes.size() ? alphabet[group >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
    }
    return out;
}

int connectServer(const ProxySettings& proxy, std::uint32_t ip, std::uint16_t port, std::string& error) {
    const bool through = proxy.type == 1 || proxy.type == 2;
    const auto deadline = Clock::now() + std::chrono::seconds(proxy.timeoutSeconds ? proxy.timeoutSeconds : 5);
    std::uint32_t connectIp = ip;
    std::uint16_t connectPort = port;
    // Resolving replaces connectIp alone; ip and port stay the final destination that the proxy is
    // told later.
    if (through && (net::resolveIPv4(proxy.address.c_str(), &connectIp) != 0 || proxy.port == 0)) {
        error = "代理服务器地址错误";
        return -1;
    }
    if (through) connectPort = proxy.port;
    const int fd = net::tcpSocket();
    if (fd < 0) {
        error = "无法建立网络连接";
        return -1;
    }
    // Writability says that the attempt has ended, not that it succeeded, so the pending error
    // decides. The wait is one second at most, even with a longer time-out.
    if (net::connectStart(fd, connectIp, net::swapPort(connectPort)) != 0 ||
        (net::pollSocket(fd, false, true, std::min(remainingMs(deadline), 1000)) & net::kReadyWrite) == 0 ||
        net::pendingError(fd) != 0) {
        net::closeSocket(fd);
        error = through ? "无法连接到代理服务器" : "无法连接到服务器";
        return -1;
    }
    if (through && !(proxy.type == 1 ? socks5(fd, proxy, ip, port, deadline, error)
                                     : httpConnect(fd, proxy, ip, port, deadline, error))) {
        net::closeSocket(fd);
        return -1;
    }
    return fd;
}

}  // namespace wobbin
