#pragma once
// A small proxy on 127.0.0.1 for tests of clients that reach a server through one: SOCKS5 CONNECT
// (RFC 1928) that demands a user name and password (RFC 1929), or an HTTP CONNECT tunnel that demands
// Basic credentials. It takes connections on its own thread, relays each tunnel on a thread of its own,
// and stops everything when destroyed. Every wait is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ProxyServer {
public:
    enum class Kind { Socks5, Http };

    // basicCredentials: the base64 text of "user:password" an HTTP client must send.
    ProxyServer(Kind kind, std::string user, std::string password, std::string basicCredentials = "")
        : kind_(kind), user_(std::move(user)), password_(std::move(password)), basic_(std::move(basicCredentials)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0) return;
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~ProxyServer() {
        stopping_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        ::close(listener_);
        std::vector<std::thread> tunnels;
        {
            std::lock_guard lock(mutex_);
            tunnels.swap(tunnels_);
        }
        for (std::thread& t : tunnels) t.join();
    }

    int port() const { return port_; }
    // Tunnels opened so far (after a successful handshake).
    int tunnels() const { return opened_; }

private:
    void acceptLoop() {
        while (!stopping_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lock(mutex_);
            tunnels_.emplace_back([this, client] { serve(client); });
        }
    }

    // Reads exactly n bytes within 3 s.
    bool readExactly(int fd, void* out, std::size_t n) {
        auto* p = static_cast<std::uint8_t*>(out);
        for (int waited = 0; n > 0 && waited < 3000 && !stopping_;) {
            pollfd q{fd, POLLIN, 0};
            if (::poll(&q, 1, 50) <= 0) {
                waited += 50;
                continue;
            }
            const ssize_t got = ::read(fd, p, n);
            if (got <= 0) return false;
            p += got;
            n -= static_cast<std::size_t>(got);
        }
        return n == 0;
    }

    static void writeAll(int fd, const void* data, std::size_t n) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        while (n > 0) {
            const ssize_t put = ::send(fd, p, n, MSG_NOSIGNAL);
            if (put <= 0) return;
            p += put;
            n -= static_cast<std::size_t>(put);
        }
    }

    static int connectTo(std::uint32_t ipNetworkOrder, std::uint16_t portNetworkOrder) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = ipNetworkOrder;
        address.sin_port = portNetworkOrder;
        // Loopback targets only: the proxy of a test reaches nothing else.
        if ((ntohl(ipNetworkOrder) >> 24) != 127 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Returns the target's descriptor after a successful handshake, else -1.
    int handshakeSocks(int client) {
        std::uint8_t head[2];
        if (!readExactly(client, head, 2) || head[0] != 5) return -1;
        std::uint8_t methods[255];
        if (!readExactly(client, methods, head[1])) return -1;
        if (std::memchr(methods, 2, head[1]) == nullptr) {
            writeAll(client, "\x05\xFF", 2);
            return -1;
        }
        writeAll(client, "\x05\x02", 2);
        std::uint8_t version, length;
        std::string user, password;
        if (!readExactly(client, &version, 1) || !readExactly(client, &length, 1)) return -1;
        user.resize(length);
        if (!readExactly(client, user.data(), length) || !readExactly(client, &length, 1)) return -1;
        password.resize(length);
        if (!readExactly(client, password.data(), length)) return -1;
        if (version != 1 || user != user_ || password != password_) {
            writeAll(client, "\x01\x01", 2);
            return -1;
        }
        writeAll(client, "\x01\x00", 2);
        std::uint8_t request[10];
        if (!readExactly(client, request, 10) || request[0] != 5 || request[1] != 1 || request[3] != 1) return -1;
        std::uint32_t ip;
        std::uint16_t port;
        std::memcpy(&ip, request + 4, 4);
        std::memcpy(&port, request + 8, 2);
        const int target = connectTo(ip, port);
        const std::uint8_t answer[10] = {5, static_cast<std::uint8_t>(target < 0 ? 5 : 0), 0, 1, 127, 0, 0, 1, 0, 0};
        writeAll(client, answer, sizeof answer);
        return target;
    }

    int handshakeHttp(int client) {
        std::string head;
        while (head.size() < 4096 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
            char c;
            if (!readExactly(client, &c, 1)) return -1;
            head += c;
        }
        if (head.find("Proxy-Authorization: Basic " + basic_ + "\r\n") == std::string::npos) {
            const std::string refusal = "HTTP/1.1 407 Proxy Authentication Required\r\nContent-Length: 0\r\n\r\n";
            writeAll(client, refusal.data(), refusal.size());
            return -1;
        }
        unsigned a, b, c, d, port;
        if (std::sscanf(head.c_str(), "CONNECT %u.%u.%u.%u:%u HTTP/1.1", &a, &b, &c, &d, &port) != 5 || port > 65535) return -1;
        const int target = connectTo(htonl(a << 24 | b << 16 | c << 8 | d), htons(static_cast<std::uint16_t>(port)));
        const std::string answer = target < 0 ? "HTTP/1.1 502 Bad Gateway\r\n\r\n" : "HTTP/1.1 200 Connection established\r\n\r\n";
        writeAll(client, answer.data(), answer.size());
        return target;
    }

    void serve(int client) {
        const int target = kind_ == Kind::Socks5 ? handshakeSocks(client) : handshakeHttp(client);
        if (target >= 0) {
            ++opened_;
            pollfd both[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
            char buffer[8192];
            bool open = true;
            while (open && !stopping_) {
                if (::poll(both, 2, 50) <= 0) continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(both[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                    const ssize_t got = ::read(both[i].fd, buffer, sizeof buffer);
                    if (got <= 0) open = false;
                    else writeAll(both[1 - i].fd, buffer, static_cast<std::size_t>(got));
                }
            }
            ::close(target);
        }
        ::close(client);
    }

    Kind kind_;
    std::string user_, password_, basic_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> opened_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> tunnels_;
};

}  // namespace testsupport
