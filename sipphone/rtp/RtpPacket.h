#pragma once
// One RTP packet (RFC 3550 header, network byte order) with its payload, and the silence frames that
// stand in for lost audio.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace sipphone {

class RtpPacket {
public:
    static constexpr std::size_t kHeaderSize = 12;
    static constexpr std::size_t kPayloadRoom = 1012;

    // Version 2, every other field 0, no CSRC, a zeroed payload of the given length.
    explicit RtpPacket(std::size_t payloadLength = 0);
    // A received datagram: nothing unless version 2 and the header, CSRCs and extension fit, and the
    // padding lies within what follows them. Extension and padding are not payload.
    static std::optional<RtpPacket> parse(const std::uint8_t* datagram, std::size_t length);

    int version() const { return header_[0] >> 6; }
    bool padding() const { return (header_[0] & 0x20) != 0; }
    bool extension() const { return (header_[0] & 0x10) != 0; }
    int csrcCount() const { return header_[0] & 0x0F; }
    bool marker() const { return (header_[1] & 0x80) != 0; }
    int payloadType() const { return header_[1] & 0x7F; }
    std::uint16_t sequence() const;
    std::uint32_t timestamp() const;
    std::uint32_t ssrc() const;
    bool sequenceSet() const { return sequenceSet_; }
    bool timestampSet() const { return timestampSet_; }

    void setMarker(bool on);
    void setPayloadType(int type);
    void setSequence(std::uint16_t sequence);
    void setTimestamp(std::uint32_t timestamp);
    void setSsrc(std::uint32_t ssrc);

    const std::vector<std::uint8_t>& payload() const { return payload_; }
    std::vector<std::uint8_t>& payload() { return payload_; }
    void setPayload(const std::uint8_t* bytes, std::size_t length) { payload_.assign(bytes, bytes + length); }

    // The datagram: header without CSRCs, extension or padding, then the payload.
    std::vector<std::uint8_t> datagram() const;

private:
    std::uint8_t header_[kHeaderSize] = {};
    std::vector<std::uint8_t> payload_;
    bool sequenceSet_ = false;
    bool timestampSet_ = false;
};

// A copy with another payload type and the payload converted (mu-law and 16-bit linear); the SSRC is not
// copied. Nothing for a pair of types that cannot be converted.
std::optional<RtpPacket> transcode(int targetType, const RtpPacket& packet);

// Swaps the two bytes of every 16-bit sample (type 11 travels big-endian).
void swapSampleBytes(std::vector<std::uint8_t>& payload);

struct ConcealmentFrame {
    int payloadType;
    std::string_view name;
    int frameBytes;
    // One unit of silence, repeated over the frame: a byte for G.711, a coded frame for G.729; empty
    // where zeros stand in.
    std::basic_string_view<std::uint8_t> unit;

    // A silent frame of length bytes.
    void fill(std::uint8_t* frame, int length) const;
};

// By payload type and frame bytes, or for a dynamic type (96 to 127) by encoding name and frame bytes;
// the first match wins; no match gives the "UNKNOWN" row. G.729 frames of any whole number of 10-byte
// frames take the G.729 row: zeros would decode to loud noise there.
const ConcealmentFrame& findConcealment(int payloadType, std::string_view name, int frameBytes);
bool isUnknownConcealment(const ConcealmentFrame& row);

}  // namespace sipphone
