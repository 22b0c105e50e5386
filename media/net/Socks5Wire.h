#pragma once
// The SOCKS5 messages the UDP relay socket exchanges (RFC 1928, user name method of RFC 1929), as
// bytes: built and read field by field, never by casting.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace media::socks5 {

inline constexpr std::uint8_t kVersion = 5;
inline constexpr std::uint8_t kMethodNone = 0;
inline constexpr std::uint8_t kMethodUserName = 2;
inline constexpr std::uint8_t kMethodRefused = 255;
inline constexpr std::size_t kRelayHeaderSize = 10;

// An IPv4 endpoint as it travels: both in network byte order.
struct Endpoint {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
};

// Greeting: version 5 and the methods offered. With no user name (or no password) only method 0.
std::vector<std::uint8_t> greeting(std::string_view user, std::string_view password);
// The two-byte answer to the greeting: the chosen method, or nothing when the version is not 5.
std::optional<std::uint8_t> chosenMethod(const std::uint8_t* reply, std::size_t length);
// RFC 1929 request; nothing when either text is empty or longer than 255 bytes.
std::optional<std::vector<std::uint8_t>> userNameRequest(std::string_view user, std::string_view password);
// The two-byte answer to it: true when the status is 0.
bool userNameAccepted(const std::uint8_t* reply, std::size_t length);
// UDP ASSOCIATE from address 0.0.0.0 and the given port (network order).
std::array<std::uint8_t, 10> associateRequest(std::uint16_t localPort);
// The ten-byte answer: the relay's endpoint when version 5, reply 0 and address type 1.
std::optional<Endpoint> associateReply(const std::uint8_t* reply, std::size_t length);
// The header in front of every relayed datagram.
std::array<std::uint8_t, kRelayHeaderSize> relayHeader(Endpoint destination);
// The sending host a relayed datagram names; nothing unless it is at least a whole header with
// reserved 0, fragment 0 and address type 1.
std::optional<Endpoint> relayedSender(const std::uint8_t* datagram, std::size_t length);

}  // namespace media::socks5
