/*
 * Turns received datagrams into packets and packets back into datagrams, converts packets between
 * mu-law and linear payloads, and supplies filler bytes for missing audio. parse checks each
 * length before it reads further and keeps only the fixed header and the payload, so datagram can
 * write the two back to back. Filler is separate from the packets: findConcealment picks a row of
 * a constant table, and that row's fill writes the bytes.
 */
#include "rtp/RtpPacket.h"

#include <algorithm>

#include "rtp/G711.h"

namespace sipphone {

namespace {

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int.
std::uint32_t read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void write32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

using Unit = std::basic_string_view<std::uint8_t>;
constexpr std::uint8_t kMuLawSilence[] = {0xFF};
constexpr std::uint8_t kALawSilence[] = {0x55};
// What bcg729's encoder settles on for silent input; its decoder gives back samples of at most +-2.
constexpr std::uint8_t kG729Silence[] = {0x78, 0xbe, 0xc0, 0xa0, 0x00, 0xfa, 0xc2, 0x00, 0x07, 0xd6};

// Lengths are given explicitly because the arrays have no terminator and the G729 one contains a
// zero byte.
constexpr Unit kMuLaw{kMuLawSilence, 1};
constexpr Unit kALaw{kALawSilence, 1};
constexpr Unit kG729{kG729Silence, 10};
constexpr Unit kZeros{};

// The codec rows without a silence of their own here (GSM, G.723, G.728, most of G.726) are zeros.
constexpr ConcealmentFrame kRows[] = {
    {0, "PCMU", 80, kMuLaw},     {0, "PCMU", 160, kMuLaw},    {0, "PCMU", 240, kMuLaw},   {8, "PCMA", 80, kALaw},
    {8, "PCMA", 160, kALaw},     {8, "PCMA", 240, kALaw},     {3, "GSMFR", 34, kZeros},   {20, "GSMEFR", 32, kZeros},
    {4, "G723R53", 20, kZeros},  {4, "G723R63", 24, kZeros},  {15, "G728", 40, kZeros},   {23, "G726R16", 40, kZeros},
    {23, "G726R16", 200, kZeros}, {22, "G726R24", 60, kMuLaw}, {2, "G726R32", 80, kZeros}, {18, "G729", 200, kG729},
    {128, "UNKNOWN", 480, kZeros},
};
// Index of the G729 row in kRows, counted from 0; it must follow when rows are added or removed
// before it.
constexpr std::size_t kG729Row = 15;

}  // namespace

// 0x80 is RTP version 2 with no padding, extension or CSRCs.
RtpPacket::RtpPacket(std::size_t payloadLength) : payload_(payloadLength, 0) { header_[0] = 0x80; }

std::optional<RtpPacket> RtpPacket::parse(const std::uint8_t* datagram, std::size_t length) {
    if (datagram == nullptr || length < kHeaderSize || (datagram[0] >> 6) != 2) return std::nullopt;
    // The low four bits count CSRCs of four bytes each, so a count of 2 moves the payload 8 bytes
    // on.
    std::size_t offset = kHeaderSize + 4u * (datagram[0] & 0x0F);
    if (offset > length) return std::nullopt;
    if ((datagram[0] & 0x10) != 0) {
        if (offset + 4 > length) return std::nullopt;
        // The extension's length field counts 32-bit words after its own four-byte header: a value
        // of 3 skips 4 + 12 = 16 bytes.
        offset += 4 + 4u * (static_cast<std::size_t>(datagram[offset + 2]) << 8 | datagram[offset + 3]);
        if (offset > length) return std::nullopt;
    }
    std::size_t end = length;
    if ((datagram[0] & 0x20) != 0) {
        // The last byte counts the padding including itself, so 0 is invalid, and a count reaching
        // back past the payload's start is refused. Padding may fill the whole payload, which
        // leaves it empty.
        const std::size_t pad = datagram[length - 1];
        if (pad == 0 || pad > length - offset) return std::nullopt;
        end = length - pad;
    }
    RtpPacket packet;
    for (std::size_t i = 0; i < kHeaderSize; ++i) packet.header_[i] = datagram[i];
    packet.header_[0] &= 0xC0;  // CSRCs, extension and padding are not carried on
    packet.payload_.assign(datagram + offset, datagram + end);
    // Both values came off the wire, so transcode will copy them.
    packet.sequenceSet_ = packet.timestampSet_ = true;
    return packet;
}

std::uint16_t RtpPacket::sequence() const { return static_cast<std::uint16_t>(header_[2] << 8 | header_[3]); }
std::uint32_t RtpPacket::timestamp() const { return read32(header_ + 4); }
std::uint32_t RtpPacket::ssrc() const { return read32(header_ + 8); }

void RtpPacket::setMarker(bool on) { header_[1] = static_cast<std::uint8_t>((header_[1] & 0x7F) | (on ? 0x80 : 0)); }
// Only seven bits are stored, beside the marker: 128 would become 0.
void RtpPacket::setPayloadType(int type) {
    header_[1] = static_cast<std::uint8_t>((header_[1] & 0x80) | (type & 0x7F));
}
void RtpPacket::setSequence(std::uint16_t sequence) {
    header_[2] = static_cast<std::uint8_t>(sequence >> 8);
    header_[3] = static_cast<std::uint8_t>(sequence);
    sequenceSet_ = true;
}
void RtpPacket::setTimestamp(std::uint32_t timestamp) {
    write32(header_ + 4, timestamp);
    timestampSet_ = true;
}
void RtpPacket::setSsrc(std::uint32_t ssrc) { write32(header_ + 8, ssrc); }

std::vector<std::uint8_t> RtpPacket::datagram() const {
    std::vector<std::uint8_t> bytes(header_, header_ + kHeaderSize);
    // The payload follows the fixed header directly, so a CSRC, extension or padding bit left set
    // would make a receiver misread it.
    bytes[0] &= 0xC0;
    bytes.insert(bytes.end(), payload_.begin(), payload_.end());
    return bytes;
}

// Sequence and timestamp are copied only if set, so the copy's flags match the source's. The SSRC
// is not carried over. The timestamp needs no scaling, as both forms hold the same number of
// samples.
std::optional<RtpPacket> transcode(int targetType, const RtpPacket& packet) {
    RtpPacket copy;
    std::vector<std::uint8_t> converted;
    if (!transcodePayload(packet.payloadType(), targetType, packet.payload().data(), packet.payload().size(),
                          converted)) {
        return std::nullopt;
    }
    copy.setMarker(packet.marker());
    copy.setPayloadType(targetType);
    if (packet.sequenceSet()) copy.setSequence(packet.sequence());
    if (packet.timestampSet()) copy.setTimestamp(packet.timestamp());
    copy.payload() = std::move(converted);
    return copy;
}

void swapSampleBytes(std::vector<std::uint8_t>& payload) {
    // An odd last byte stays in place, and a second call restores the original order.
    for (std::size_t i = 0; i + 1 < payload.size(); i += 2) std::swap(payload[i], payload[i + 1]);
}

const ConcealmentFrame& findConcealment(int payloadType, std::string_view name, int frameBytes) {
    const bool dynamic = payloadType >= 96 && payloadType <= 127;
    const bool g729 = dynamic ? name == "G729" : payloadType == 18;
    // The G729 row serves every multiple of 10 bytes, so its own frameBytes of 200 may differ from
    // the size asked for; fill needs the real length.
    if (g729 && frameBytes > 0 && frameBytes % 10 == 0) return kRows[kG729Row];
    for (const ConcealmentFrame& row : kRows) {
        if (row.frameBytes != frameBytes) continue;
        // Types 96 to 127 have no fixed codec and go by name, the others by number. The size must
        // match too: PCMU with 100 bytes ends at the last row.
        if (dynamic ? (!name.empty() && row.name == name) : row.payloadType == payloadType) return row;
    }
    return kRows[std::size(kRows) - 1];
}

void ConcealmentFrame::fill(std::uint8_t* frame, int length) const {
    // A repeated coded frame covers the whole length; a byte pattern the row's frame, zeros after it.
    const int covered = unit.size() > 1 ? length : std::min(length, frameBytes);
    // With the 160-byte PCMU row and length 200, 160 bytes of 0xFF are followed by 40 zeros. The
    // empty test must come before the modulo, which would otherwise divide by zero.
    for (int i = 0; i < length; ++i) {
        frame[i] = i < covered && !unit.empty() ? unit[static_cast<std::size_t>(i) % unit.size()] : 0;
    }
}

// 128 does not fit RTP's seven-bit type field, so it cannot be mistaken for a packet's type.
bool isUnknownConcealment(const ConcealmentFrame& row) { return row.payloadType == 128; }

}  // namespace sipphone
