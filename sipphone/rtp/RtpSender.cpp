/*
 * Takes audio in pieces of any size, converts it to the wire's payload type and sends it as RTP
 * packets of one fixed frame size. addPayload() collects bytes in a ring and passes each whole
 * frame to sendPacket(), which can also be given a ready packet. Sequence and timestamp continue
 * from the last packet sent, so the order of calls is the order of numbering. Raw packets share
 * the sequence but not the audio timestamps.
 */
#include "rtp/RtpSender.h"

#include <sys/random.h>

#include <algorithm>
#include <vector>

#include "net/NetSocket.h"
#include "rtp/G711.h"

namespace sipphone {

// getrandom() can be interrupted or return short, so it is repeated until a whole word is filled.
std::uint32_t randomWord() {
    std::uint32_t value = 0;
    while (::getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    }
    return value;
}

RtpSender::RtpSender(media::NetSocket* socket, const char* remoteText, std::uint16_t remotePort, int sourceType,
                     int wireType, std::atomic<int>* mediaState)
    : socket_(socket),
      remote_(media::NetAddress::fromText(remoteText != nullptr ? remoteText : "127.0.0.1", remotePort)),
      mediaState_(mediaState),
      source_(PayloadSide::of(sourceType)),
      wire_(PayloadSide::of(wireType)) {
    // Zero is drawn again, so this sender's SSRC is nonzero.
    do {
        ssrc_ = randomWord();
    } while (ssrc_ == 0);
    // The first packet without its own values goes out one wire step after this timestamp and one
    // number after the random sequence.
    firstTimestamp_ = randomWord();
    lastTimestamp_ = firstTimestamp_;
    lastSequence_ = static_cast<std::uint16_t>(randomWord());
    created_ = lastSend_ = MediaTime::now();
}

// Returns payload bytes sent, not bytes taken in: with 160-byte frames, 100 bytes return 0 and
// another 100 return 160, leaving 40 waiting.
int RtpSender::addPayload(const std::uint8_t* bytes, int length) {
    if (bytes == nullptr || length <= 0) return 0;
    std::vector<std::uint8_t> converted;
    if (source_.payloadType != wire_.payloadType) {
        if (!transcodePayload(source_.payloadType, wire_.payloadType, bytes, static_cast<std::size_t>(length), converted)) {
            return 0;
        }
        // Converted audio beyond 1012 bytes in one call is cut off. The vector must outlive the
        // copy into the ring, since bytes now points into it.
        if (converted.size() > RtpPacket::kPayloadRoom) converted.resize(RtpPacket::kPayloadRoom);
        bytes = converted.data();
        length = static_cast<int>(converted.size());
    }
    const int pending = (write_ - read_ + kRingSize) % kRingSize;
    // What does not fit is dropped from the end of the new audio, not from what already waits.
    length = std::min(length, kRingSize - 1 - pending);  // at most 8191 bytes wait
    for (int i = 0; i < length; ++i) ring_[(write_ + i) % kRingSize] = bytes[i];
    write_ = (write_ + length) % kRingSize;

    int sent = 0;
    const int frame = wire_.frameBytes;
    while (frame > 0 && (write_ - read_ + kRingSize) % kRingSize >= frame) {
        RtpPacket packet(static_cast<std::size_t>(frame));
        for (int i = 0; i < frame; ++i) packet.payload()[static_cast<std::size_t>(i)] = ring_[(read_ + i) % kRingSize];
        // Advanced before the send, so a frame that fails is not tried again.
        read_ = (read_ + frame) % kRingSize;
        packet.setSsrc(ssrc_);
        packet.setPayloadType(wire_.payloadType);
        const int result = sendPacket(packet, false);
        if (result > 0) sent += result;
    }
    return sent;
}

int RtpSender::sendPacket(RtpPacket& packet, bool raw) {
    if (!raw && packet.payloadType() != wire_.payloadType) {
        auto converted = transcode(wire_.payloadType, packet);
        if (!converted) return -1;
        converted->setSsrc(packet.ssrc());
        packet = std::move(*converted);
    }
    // The set flags, not the values, decide, so a caller can preset 0. Otherwise 1000 is followed
    // by 1160 at a step of 160.
    if (!packet.timestampSet()) packet.setTimestamp(lastTimestamp_ + static_cast<std::uint32_t>(wire_.step));
    if (!packet.sequenceSet()) packet.setSequence(static_cast<std::uint16_t>(lastSequence_ + 1));
    const std::size_t length = packet.payload().size();
    // Checked before the marker is used up, so a refused packet does not consume it.
    if (length > RtpPacket::kPayloadRoom) return -1;
    if (markerPending_) {
        packet.setMarker(true);
        markerPending_ = false;
    }
    const auto datagram = packet.datagram();
    const int result = socket_ != nullptr
                           ? socket_->SendTo(datagram.data(), static_cast<int>(datagram.size()), remote_)
                           : media::kOtherError;
    if ((result == media::kTimedOut || result == media::kHostUnreachable) && mediaState_ != nullptr) {
        *mediaState_ = kMediaUnreachable;
    }
    // Counts and numbers advance whatever SendTo() returned, so a failed packet's number is not
    // reused and the far side sees a gap.
    ++packetsSent_;
    lastSequence_ = packet.sequence();
    // A raw packet leaves the audio clock where it was, so the next frame continues from the last
    // audio timestamp.
    if (!raw) {
        octetsSent_ += static_cast<std::uint32_t>(length);
        lastSend_ = MediaTime::now();
        lastTimestamp_ = packet.timestamp();
    }
    return static_cast<int>(length);
}

}  // namespace sipphone
