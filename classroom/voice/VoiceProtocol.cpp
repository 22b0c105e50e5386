/*
 * Builds the outgoing datagrams as fixed-size arrays returned by value and sorts received bytes
 * into an Incoming. The builders start from zeroed arrays, so bytes they do not write go out as 0.
 */
#include "VoiceProtocol.h"

#include <algorithm>

namespace voice {

namespace {

void putU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

LoginDatagram loginDatagram(std::uint32_t userId, std::string_view token) {
    LoginDatagram out{};
    out[0] = kLogin;
    putU32(out.data() + 1, userId);
    // At most 40 bytes land in 5..44, so byte 45 stays 0 and ends even a cut token.
    const std::size_t length = std::min(token.size(), kTokenLimit);
    std::copy_n(token.begin(), length, out.begin() + 5);
    return out;
}

std::array<std::uint8_t, 1> keepAliveDatagram() { return {kKeepAlive}; }

VoiceDatagram voiceDatagram(std::uint32_t sequence, std::span<const std::uint8_t, kFrameLength> frame) {
    VoiceDatagram out{};
    out[0] = kVoice;
    putU32(out.data() + 1, sequence);
    out[5] = 1;
    out[6] = static_cast<std::uint8_t>(kFrameLength);
    out[7] = 0;
    std::copy(frame.begin(), frame.end(), out.begin() + kVoiceHeader);
    return out;
}

Incoming classify(const std::uint8_t* bytes, std::size_t length) {
    Incoming in;
    if (bytes == nullptr || length == 0) return in;
    if (bytes[0] == kLoginReply && length >= kLoginReplyLeast) {
        in.kind = Incoming::Kind::LoginReply;
        in.result = bytes[1];
    } else if (bytes[0] == kVoice && length >= kVoiceLength) {
        in.kind = Incoming::Kind::Voice;
        // Points into the caller's buffer, so the frame lasts only until that buffer is reused.
        in.frame = bytes + kVoiceHeader;
    }
    return in;
}

}  // namespace voice
