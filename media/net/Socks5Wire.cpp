/*
 * Builds and parses the SOCKS5 messages without doing any input or output itself. The builders
 * return finished bytes; the parsers check length and fixed fields first and give an empty result
 * or false when something does not fit. Addresses and ports stay in network byte order throughout,
 * copied byte by byte in memory order, so callers convert host values beforehand.
 */
#include "net/Socks5Wire.h"

namespace media::socks5 {

namespace {

std::uint32_t readAddress(const std::uint8_t* p) {
    std::uint32_t ip = 0;
    auto* out = reinterpret_cast<std::uint8_t*>(&ip);  // keeps the bytes in travel order
    for (int i = 0; i < 4; ++i) out[i] = p[i];
    return ip;
}

std::uint16_t readPort(const std::uint8_t* p) {
    std::uint16_t port = 0;
    auto* out = reinterpret_cast<std::uint8_t*>(&port);
    out[0] = p[0];
    out[1] = p[1];
    return port;
}

// Writes six bytes at p, the mirror of readAddress and readPort.
void writeEndpoint(std::uint8_t* p, Endpoint endpoint) {
    const auto* ip = reinterpret_cast<const std::uint8_t*>(&endpoint.ip);
    const auto* port = reinterpret_cast<const std::uint8_t*>(&endpoint.port);
    for (int i = 0; i < 4; ++i) p[i] = ip[i];
    p[4] = port[0];
    p[5] = port[1];
}

}  // namespace

std::vector<std::uint8_t> greeting(std::string_view user, std::string_view password) {
    // Login is offered only when both texts are present, since userNameRequest refuses an empty
    // one.
    if (!user.empty() && !password.empty()) return {kVersion, 2, kMethodNone, kMethodUserName};
    return {kVersion, 1, kMethodNone};
}

std::optional<std::uint8_t> chosenMethod(const std::uint8_t* reply, std::size_t length) {
    if (reply == nullptr || length != 2 || reply[0] != kVersion) return std::nullopt;
    return reply[1];
}

std::optional<std::vector<std::uint8_t>> userNameRequest(std::string_view user, std::string_view password) {
    // Each length travels in a single byte, hence the limit of 255.
    if (user.empty() || password.empty() || user.size() > 255 || password.size() > 255) return std::nullopt;
    std::vector<std::uint8_t> request;
    // The 3 covers the version and two length bytes: "bob" and "pw" make 01 03 bob 02 pw, 8 bytes.
    request.reserve(3 + user.size() + password.size());
    request.push_back(1);
    request.push_back(static_cast<std::uint8_t>(user.size()));
    request.insert(request.end(), user.begin(), user.end());
    request.push_back(static_cast<std::uint8_t>(password.size()));
    request.insert(request.end(), password.begin(), password.end());
    return request;
}

bool userNameAccepted(const std::uint8_t* reply, std::size_t length) {
    return reply != nullptr && length == 2 && reply[1] == 0;
}

std::array<std::uint8_t, 10> associateRequest(std::uint16_t localPort) {
    // Version, command 3 (UDP associate), reserved 0, address type 1 (IPv4).
    std::array<std::uint8_t, 10> request{kVersion, 3, 0, 1};
    writeEndpoint(request.data() + 4, Endpoint{0, localPort});
    return request;
}

std::optional<Endpoint> associateReply(const std::uint8_t* reply, std::size_t length) {
    // Ten bytes is the size of an IPv4 answer: 4 fixed, 4 address, 2 port.
    if (reply == nullptr || length != 10 || reply[0] != kVersion || reply[1] != 0 || reply[3] != 1) {
        return std::nullopt;
    }
    return Endpoint{readAddress(reply + 4), readPort(reply + 8)};
}

std::array<std::uint8_t, kRelayHeaderSize> relayHeader(Endpoint destination) {
    std::array<std::uint8_t, kRelayHeaderSize> header{0, 0, 0, 1};
    writeEndpoint(header.data() + 4, destination);
    return header;
}

std::optional<Endpoint> relayedSender(const std::uint8_t* datagram, std::size_t length) {
    if (datagram == nullptr || length < kRelayHeaderSize) return std::nullopt;
    // A non-zero third byte marks a fragment; nothing here reassembles those, so they are refused.
    if (datagram[0] != 0 || datagram[1] != 0 || datagram[2] != 0 || datagram[3] != 1) return std::nullopt;
    return Endpoint{readAddress(datagram + 4), readPort(datagram + 8)};
}

}  // namespace media::socks5
