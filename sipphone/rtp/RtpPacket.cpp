#include "rtp/RtpPacket.h"

#include "rtp/G711.h"

namespace sipphone {

namespace {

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

// Silence of each codec where one byte repeated is a silent frame; the codec rows whose silence is a
// coded frame have no such byte here and are filled with zeros.
constexpr ConcealmentFrame kRows[] = {
    {0, "PCMU", 80, 0xFF},     {0, "PCMU", 160, 0xFF},     {0, "PCMU", 240, 0xFF},   {8, "PCMA", 80, 0x55},
    {8, "PCMA", 160, 0x55},    {8, "PCMA", 240, 0x55},     {3, "GSMFR", 34, 0},      {20, "GSMEFR", 32, 0},
    {4, "G723R53", 20, 0},     {4, "G723R63", 24, 0},      {15, "G728", 40, 0},      {23, "G726R16", 40, 0},
    {23, "G726R16", 200, 0},   {22, "G726R24", 60, 0xFF},  {2, "G726R32", 80, 0},    {18, "G729", 200, 0},
    {128, "UNKNOWN", 480, 0},
};

}  // namespace

RtpPacket::RtpPacket(std::size_t payloadLength) : payload_(payloadLength, 0) { header_[0] = 0x80; }

std::optional<RtpPacket> RtpPacket::parse(const std::uint8_t* datagram, std::size_t length) {
    if (datagram == nullptr || length < kHeaderSize || (datagram[0] >> 6) != 2) return std::nullopt;
    std::size_t offset = kHeaderSize + 4u * (datagram[0] & 0x0F);
    if (offset > length) return std::nullopt;
    if ((datagram[0] & 0x10) != 0) {
        if (offset + 4 > length) return std::nullopt;
        offset += 4 + 4u * (static_cast<std::size_t>(datagram[offset + 2]) << 8 | datagram[offset + 3]);
        if (offset > length) return std::nullopt;
    }
    std::size_t end = length;
    if ((datagram[0] & 0x20) != 0) {
        const std::size_t pad = datagram[length - 1];
        if (pad == 0 || pad > length - offset) return std::nullopt;
        end = length - pad;
    }
    RtpPacket packet;
    for (std::size_t i = 0; i < kHeaderSize; ++i) packet.header_[i] = datagram[i];
    packet.header_[0] &= 0xC0;  // CSRCs, extension and padding are not carried on
    packet.payload_.assign(datagram + offset, datagram + end);
    packet.sequenceSet_ = packet.timestampSet_ = true;
    return packet;
}

std::uint16_t RtpPacket::sequence() const { return static_cast<std::uint16_t>(header_[2] << 8 | header_[3]); }
std::uint32_t RtpPacket::timestamp() const { return read32(header_ + 4); }
std::uint32_t RtpPacket::ssrc() const { return read32(header_ + 8); }

void RtpPacket::setMarker(bool on) { header_[1] = static_cast<std::uint8_t>((header_[1] & 0x7F) | (on ? 0x80 : 0)); }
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
    bytes[0] &= 0xC0;
    bytes.insert(bytes.end(), payload_.begin(), payload_.end());
    return bytes;
}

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
    for (std::size_t i = 0; i + 1 < payload.size(); i += 2) std::swap(payload[i], payload[i + 1]);
}

const ConcealmentFrame& findConcealment(int payloadType, std::string_view name, int frameBytes) {
    const bool dynamic = payloadType >= 96 && payloadType <= 127;
    for (const ConcealmentFrame& row : kRows) {
        if (row.frameBytes != frameBytes) continue;
        if (dynamic ? (!name.empty() && row.name == name) : row.payloadType == payloadType) return row;
    }
    return kRows[std::size(kRows) - 1];
}

bool isUnknownConcealment(const ConcealmentFrame& row) { return row.payloadType == 128; }

}  // namespace sipphone
