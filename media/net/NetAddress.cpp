/*
 * Builds IPv4 endpoints that hold an address as both dotted text and binary, with the port in
 * network order. Text is resolved first and then takes the binary route, so the stored text is the
 * resolved address, not the name given.
 */
#include "net/NetAddress.h"

#include <cstdio>
#include <cstring>

#include "platform/socket.h"

namespace media {

NetAddress NetAddress::fromText(const char* dotted, std::uint16_t hostPort) {
    NetAddress address;
    std::uint32_t ip = 0;
    if (dotted != nullptr && platform::net::resolveIPv4(dotted, &ip) == 0) {
        address = fromNetwork(ip, platform::net::swapPort(hostPort));
    } else {
        // The port is kept even when the name is null or unknown.
        address.port = platform::net::swapPort(hostPort);
    }
    return address;
}

NetAddress NetAddress::fromNetwork(std::uint32_t networkIp, std::uint16_t networkPort) {
    NetAddress address;
    address.ip = networkIp;
    address.port = networkPort;
    // The bytes in the order they travel: a.b.c.d.
    const auto* b = reinterpret_cast<const unsigned char*>(&networkIp);
    std::snprintf(address.text, sizeof address.text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return address;
}

std::uint16_t NetAddress::hostPort() const { return platform::net::swapPort(port); }

}  // namespace media
