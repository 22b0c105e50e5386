#pragma once
// The sending side of a call's audio: cuts the encoded audio it is handed into packets of one frame
// and sends them to the peer's RTP port.
#include <atomic>
#include <cstdint>

#include "net/NetAddress.h"
#include "rtp/MediaTime.h"
#include "rtp/RtpPacket.h"
#include "rtp/RtpReceiver.h"

namespace media {
class NetSocket;
}

namespace sipphone {

// The engine's media network state when a send to the peer timed out or found no route.
inline constexpr int kMediaUnreachable = 40961;

// Unpredictable values for SSRCs, first sequence numbers and timestamps.
std::uint32_t randomWord();

class RtpSender {
public:
    static constexpr int kRingSize = 8192;

    // mediaState, when given, becomes kMediaUnreachable when a send times out or finds no route.
    RtpSender(media::NetSocket* socket, const char* remoteText, std::uint16_t remotePort, int sourceType, int wireType,
              std::atomic<int>* mediaState = nullptr);

    // Sends every whole wire frame now pending; the payload bytes sent.
    int addPayload(const std::uint8_t* bytes, int length);
    // The payload length sent, or -1 for a payload that does not fit a packet. Raw packets keep their
    // type and do not count towards the octets, the last timestamp or the last send time.
    int sendPacket(RtpPacket& packet, bool raw);

    std::uint32_t ssrc() const { return ssrc_; }
    std::uint32_t firstTimestamp() const { return firstTimestamp_; }
    std::uint32_t lastTimestamp() const { return lastTimestamp_; }
    std::uint16_t lastSequence() const { return lastSequence_; }
    const MediaTime& created() const { return created_; }
    std::uint32_t packetsSent() const { return packetsSent_; }
    std::uint32_t octetsSent() const { return octetsSent_; }
    const PayloadSide& wireSide() const { return wire_; }
    const media::NetAddress& remote() const { return remote_; }

private:
    media::NetSocket* socket_;
    media::NetAddress remote_;
    std::atomic<int>* mediaState_;
    std::uint32_t ssrc_;
    MediaTime created_;
    std::uint32_t firstTimestamp_;
    std::uint32_t lastTimestamp_;
    MediaTime lastSend_;
    std::uint16_t lastSequence_;
    std::uint32_t packetsSent_ = 0;
    std::uint32_t octetsSent_ = 0;
    PayloadSide source_;
    PayloadSide wire_;
    bool markerPending_ = true;  // the first packet of the stream carries the marker
    std::uint8_t ring_[kRingSize] = {};
    int write_ = 0;
    int read_ = 0;
};

}  // namespace sipphone
