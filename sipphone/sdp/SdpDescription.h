#pragma once
// The session description carried as a SIP message body: one line at a time in, the offer or answer text
// out.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/FixedText.h"

namespace sipphone {

enum class SdpToken : std::int32_t {
    None = 0, RtpAvp, Udp, Ip4, Ip6, In, As, Ct, Rr, Clear, Base64, Uri, Prompt, Audio, Video
};

struct SdpConnection {
    SdpToken networkType = SdpToken::None;
    SdpToken addressType = SdpToken::None;
    FixedText<63> address;
    std::int32_t ttl = 0;
};

struct SdpTime {
    std::int32_t start = 0;
    std::int32_t stop = 0;
    std::vector<std::string> further;
};

struct SdpBandwidth {
    SdpToken modifier = SdpToken::As;
    std::int32_t value = 64;
};

struct SdpAttribute {
    FixedText<31> name;
    FixedText<31> value;
};

struct SdpMedia {
    SdpToken media = SdpToken::None;
    SdpToken protocol = SdpToken::None;
    std::int32_t port = 0;
    std::int32_t portCount = 0;
    std::vector<std::int32_t> formats;
};

struct SdpKey {
    SdpToken method = SdpToken::None;
    FixedText<127> key;
};

class SdpDescription {
public:
    static constexpr std::size_t textLimit = 511;

    FixedText<textLimit> text;  // the built body
    std::int32_t version = 0;
    FixedText<15> originUser, sessionId, sessionVersion;
    FixedText<15> sessionName;
    FixedText<31> information;
    FixedText<31> uri;
    SdpToken originNetworkType = SdpToken::None;
    SdpToken originAddressType = SdpToken::None;
    FixedText<63> originAddress;
    std::vector<std::string> emails, phones, timeZones;
    std::vector<SdpConnection> connections;
    std::vector<SdpTime> times;
    std::vector<SdpBandwidth> bandwidths;
    std::vector<SdpAttribute> attributes;  // every "a=" line, whatever media line it follows
    std::vector<SdpMedia> media;
    SdpKey key;

    void clear();
    // One body line without its line end; a refused line refuses the message that carries it.
    bool parseLine(std::string_view line);
    // Writes text from the model; fails when a value cannot be written or the text passes the limit.
    bool build();
    // Session id and version from the media clock's seconds and fraction: each word with its four bytes
    // in reverse order, in decimal. The caller reads the clock (this library does not link it).
    void setOriginFromClock(std::uint32_t seconds, std::uint32_t fraction);
};

}  // namespace sipphone
