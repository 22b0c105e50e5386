#pragma once
// The classroom's voice datagrams over UDP. Every datagram begins with its kind; integers are
// little-endian. The voice program logs in on one voice port (kind 1), is answered (kind 2), keeps the
// login alive (kind 3) and receives voice (kind 4); the room control sends the microphone as kind 4.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace voice {

inline constexpr std::uint8_t kLogin = 1;
inline constexpr std::uint8_t kLoginReply = 2;
inline constexpr std::uint8_t kKeepAlive = 3;
inline constexpr std::uint8_t kVoice = 4;

inline constexpr std::size_t kLoginLength = 46;
inline constexpr std::size_t kTokenField = 41;   // the token, NUL-terminated
inline constexpr std::size_t kTokenLimit = 40;
inline constexpr std::size_t kLoginReplyLeast = 2;
inline constexpr std::size_t kVoiceHeader = 8;
inline constexpr std::size_t kFrameLength = 38;  // one iLBC frame of 20 ms
inline constexpr std::size_t kVoiceLength = kVoiceHeader + kFrameLength;
inline constexpr std::size_t kReceiveBuffer = 16384;

// Ports: the voice program binds the first free one of 14000..15000, the control's sender 12000..15000.
inline constexpr std::uint16_t kVoiceProgramLowPort = 14000;
inline constexpr std::uint16_t kVoiceProgramHighPort = 15000;
inline constexpr std::uint16_t kSenderLowPort = 12000;
inline constexpr std::uint16_t kSenderHighPort = 15000;

using LoginDatagram = std::array<std::uint8_t, kLoginLength>;
using VoiceDatagram = std::array<std::uint8_t, kVoiceLength>;

// Kind 1: user id, then the token in a zero-filled 41-byte field (a longer token is cut at 40).
LoginDatagram loginDatagram(std::uint32_t userId, std::string_view token);
// Kind 3: the kind byte alone.
std::array<std::uint8_t, 1> keepAliveDatagram();
// Kind 4: sequence number, byte 5 = 1, frame length 38, the frame.
VoiceDatagram voiceDatagram(std::uint32_t sequence, std::span<const std::uint8_t, kFrameLength> frame);

// What one received datagram is to the voice program.
struct Incoming {
    enum class Kind { Ignored, LoginReply, Voice };
    Kind kind = Kind::Ignored;
    std::uint8_t result = 0;                // LoginReply: 0 accepted
    const std::uint8_t* frame = nullptr;    // Voice: kFrameLength bytes
};
// A login reply needs 2 bytes; voice needs a whole frame (46 bytes): a shorter one would be decoded
// from bytes of an earlier datagram. Other kinds are ignored.
Incoming classify(const std::uint8_t* bytes, std::size_t length);

}  // namespace voice
