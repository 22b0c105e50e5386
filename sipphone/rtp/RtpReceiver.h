#pragma once
// The receiving side of a call's audio: drains the RTP socket, follows one remote source, puts the
// payloads in order into a playout ring, fills gaps and returns one frame at a time; and the table of
// the sources followed, with the counters the reception reports need.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "rtp/MediaTime.h"
#include "rtp/RtpPacket.h"

namespace media {
class NetSocket;
}

namespace sipphone {

// Where received datagrams come from: the RTP socket, or a test's list.
class DatagramSource {
public:
    virtual ~DatagramSource() = default;
    // One waiting datagram (its length, 0 for an empty one) with its sender; -1 when none waits.
    virtual int next(std::uint8_t* buffer, int size, std::uint32_t* ip, std::uint16_t* port) = 0;
};

// Reads a NetSocket without waiting.
class SocketDatagramSource : public DatagramSource {
public:
    explicit SocketDatagramSource(media::NetSocket* socket) : socket_(socket) {}
    int next(std::uint8_t* buffer, int size, std::uint32_t* ip, std::uint16_t* port) override;

private:
    media::NetSocket* socket_;
};

// Frame geometry of one payload type.
struct PayloadSide {
    int payloadType = 0;
    int step = 160;  // timestamp units per frame
    int channels = 1;
    int clockRate = 8000;
    int frameBytes = 160;
    static PayloadSide of(int payloadType);
};

class RtpReceiver;

struct RtpMember {
    std::uint32_t ssrc = 0;
    RtpReceiver* owner = nullptr;
    std::uint32_t expectedPrior = 0;  // at the last report
    std::uint32_t receivedPrior = 0;
    MediaTime created;
};

class RtpMemberTable {
public:
    ~RtpMemberTable();
    // A new member, or the existing one of that SSRC, given the owner.
    RtpMember& add(std::uint32_t ssrc, RtpReceiver* owner);
    // Unless silent, the owner forgets the source first.
    void remove(std::uint32_t ssrc, bool silent);
    RtpMember& findOrAdd(std::uint32_t ssrc);
    // In SSRC order; null past the end.
    RtpMember* memberAt(int index);
    int count() const { return static_cast<int>(members_.size()); }
    void destroy();
    // A receiver that goes away is no member's owner any more.
    void releaseOwner(const RtpReceiver* owner);

private:
    std::map<std::uint32_t, RtpMember> members_;
};

class RtpReceiver {
public:
    static constexpr int kRingSize = 24576;
    static constexpr int kFrameReady = 0;
    static constexpr int kNothingReady = 20;

    // Only datagrams from remoteIp (network order; 0 takes any host) count; the port is latched from the
    // first one taken.
    RtpReceiver(DatagramSource* source, int outputType, int inputType, int playoutDelayMs, std::uint32_t remoteIp = 0);
    ~RtpReceiver();
    RtpReceiver(const RtpReceiver&) = delete;
    RtpReceiver& operator=(const RtpReceiver&) = delete;

    // The next frame, or nothing (status kNothingReady).
    std::optional<RtpPacket> readNextFrame();
    int status() const { return status_; }
    void setMemberTable(RtpMemberTable* table) { members_ = table; }
    void setEncodingName(std::string name) { encodingName_ = std::move(name); }

    // What the reception reports read.
    bool followsSource() const { return haveSource_; }
    std::uint32_t sourceSsrc() const { return source_; }
    int probation() const { return probation_; }
    std::uint32_t cycles() const { return cycles_; }
    std::uint16_t highestSequence() const { return static_cast<std::uint16_t>(highest_); }
    std::uint16_t baseSequence() const { return baseSequence_; }
    std::uint32_t received() const { return received_; }
    std::uint32_t receivedOctets() const { return receivedOctets_; }
    // Interarrival jitter in timestamp units.
    std::uint32_t jitter() const { return jitter_ / 16; }
    const PayloadSide& inputSide() const { return input_; }
    const PayloadSide& outputSide() const { return output_; }

    // The member table tells the receiver that its source is gone.
    void forgetSource();

private:
    std::optional<RtpPacket> receive(bool& waiting);
    bool accept(RtpPacket& packet);
    void restart(const RtpPacket& packet);
    bool use(RtpPacket& packet, std::optional<RtpPacket>& immediate);
    void writeRing(int position, const std::uint8_t* bytes, int length);
    int pendingBytes() const;
    void writeSilence(int length);
    std::int64_t timestampMs(std::uint32_t timestamp) const;
    void countArrival(const RtpPacket& packet, int length);

    DatagramSource* datagrams_;
    std::uint32_t remoteIp_;
    std::uint16_t remotePort_ = 0;  // network order; 0 until the first datagram taken
    bool haveSource_ = false;
    std::uint32_t source_ = 0;
    std::uint32_t removedSsrc_ = 0;
    bool removed_ = false;
    int probation_ = -2;
    std::uint16_t baseSequence_ = 0;
    MediaTime restartTime_;
    std::uint32_t restartTimestamp_ = 0;
    std::uint32_t expected_ = 0;
    std::uint32_t outputTimestamp_ = 0;
    int highest_ = 0;
    int outputSequence_ = 0;
    std::uint32_t cycles_ = 0;
    std::uint32_t outputCycles_ = 0;
    std::uint32_t received_ = 0;
    std::uint32_t receivedOctets_ = 0;
    int configuredDelay_;
    int delay_;
    MediaTime playoutTime_;
    MediaTime lastOutput_;
    PayloadSide output_;
    PayloadSide input_;
    int packetStep_ = 160;  // the input step for the packet in hand
    const ConcealmentFrame* concealment_ = nullptr;
    std::string encodingName_;
    RtpMemberTable* members_ = nullptr;
    std::uint8_t ring_[kRingSize] = {};
    int write_ = 0;
    int read_ = 0;
    int status_ = kNothingReady;
    std::int64_t lastTransit_ = 0;
    bool haveTransit_ = false;
    std::uint32_t jitter_ = 0;  // x16
};

}  // namespace sipphone
