#pragma once
// Reaching the IM server directly or through a proxy on this machine: SOCKS5 (RFC 1928, with the
// user name and password of RFC 1929 when a user is set) or an HTTP CONNECT tunnel. Every step is
// bounded by the proxy's time-out.
#include <cstdint>
#include <string>

namespace wobbin {

struct ProxySettings {
    std::int32_t type = 0;  // 0 none, 1 SOCKS5, 2 HTTP CONNECT, 3 direct
    std::string address;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
    std::uint32_t timeoutSeconds = 0;  // 0: 5 s
};

// A connected non-blocking TCP descriptor to the server (ip in network order, port in host order),
// through the proxy when the type is 1 or 2; -1 with the reason, a text to show, in error.
int connectServer(const ProxySettings& proxy, std::uint32_t ip, std::uint16_t port, std::string& error);

// Base64 of RFC 4648 with padding (the HTTP Basic credentials).
std::string base64(const std::string& bytes);

}  // namespace wobbin
