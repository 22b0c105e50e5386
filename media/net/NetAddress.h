#pragma once
// An IPv4 endpoint shared by the media library, the classroom control and the phone engine.
#include <cstdint>

namespace media {

struct NetAddress {
    char text[64] = {};        // dotted IPv4 address, NUL-terminated (byte 63 is always 0)
    std::uint32_t ip = 0;      // network byte order
    std::uint16_t port = 0;    // network byte order

    // An address from dotted text (or a host name) and a port in host order; an unknown name leaves ip 0.
    static NetAddress fromText(const char* dotted, std::uint16_t hostPort);
    // An address from the binary form; the text becomes the dotted form of ip.
    static NetAddress fromNetwork(std::uint32_t networkIp, std::uint16_t networkPort);

    std::uint16_t hostPort() const;
};

}  // namespace media
