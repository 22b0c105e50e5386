// The receiving side follows one source at a time. A source change needs five packets from other
// sources in a row while one is followed; the playout ring holds frames in sequence order, a late
// packet replacing the copy that stood in for it.
#include "rtp/RtpReceiver.h"

#include <algorithm>
#include <cstdlib>

#include "net/NetSocket.h"

namespace sipphone {

namespace {

// Equals ten steps of 160 units, or 200 ms on an 8000 Hz clock.
constexpr std::uint32_t kTimestampWrapZone = 1600;

// a newer than b: numbers above 65516 count as older than numbers below 20.
bool sequenceNewer(int a, int b) {
    // After 65530, number 3 is newer by this line, although the plain comparison would call it
    // older.
    if (a < 20 && b > 65516) return true;
    if (a > 65516 && b < 20) return false;
    return a > b;
}

// a later than b: values of 2^32 - 1600 and above count as older than values below 1600.
bool timestampAfter(std::uint32_t a, std::uint32_t b) {
    // Works out to 4294965696; written this way because 2^32 itself does not fit the type.
    const std::uint32_t high = 0xFFFFFFFFu - kTimestampWrapZone + 1;
    if (a < kTimestampWrapZone && b >= high) return true;
    if (a >= high && b < kTimestampWrapZone) return false;
    return a > b;
}

}  // namespace

int SocketDatagramSource::next(std::uint8_t* buffer, int size, std::uint32_t* ip, std::uint16_t* port) {
    // An error reads as nothing waiting: the next run tries again.
    const int count = socket_->RecvWaiting(buffer, size, ip, port);
    // Error codes collapse to -1, while 0 stays an empty datagram, so receive() can tell "nothing
    // waits" from "skip this one and go on".
    return count >= 0 ? count : -1;
}

// Type 18 gets 20 bytes, two coded 10-byte frames, for the same 160 units that take 160 bytes in
// type 0. So frameBytes and step must be carried separately, and neither can be derived from the
// other.
PayloadSide PayloadSide::of(int payloadType) {
    PayloadSide side;
    side.payloadType = payloadType;
    side.step = 160;  // 20 ms on the 8000 Hz clock, G.729 included (RFC 3551)
    side.channels = payloadType == 11 ? 2 : 1;
    side.clockRate = payloadType == 11 ? 44100 : 8000;
    side.frameBytes = payloadType == 18 ? 20 : side.step * side.channels;
    return side;
}

RtpMemberTable::~RtpMemberTable() { destroy(); }

// SSRC and creation time are written only for a new entry, while the owner is replaced on each
// call, so the report counters of an existing member survive. The reference stays valid until that
// member is erased, whatever else is inserted.
RtpMember& RtpMemberTable::add(std::uint32_t ssrc, RtpReceiver* owner) {
    auto [it, inserted] = members_.try_emplace(ssrc);
    if (inserted) {
        it->second.ssrc = ssrc;
        it->second.created = MediaTime::now();
    }
    it->second.owner = owner;
    return it->second;
}

// The owner is copied out before the erase because the iterator dies with the entry. accept()
// passes silent, having already cleared its own source state.
void RtpMemberTable::remove(std::uint32_t ssrc, bool silent) {
    const auto it = members_.find(ssrc);
    if (it == members_.end()) return;
    RtpReceiver* owner = it->second.owner;
    members_.erase(it);
    if (owner != nullptr && !silent) owner->forgetSource();
}

// A member created here has no owner, so removing it notifies nobody until add() assigns one.
RtpMember& RtpMemberTable::findOrAdd(std::uint32_t ssrc) {
    const auto it = members_.find(ssrc);
    return it != members_.end() ? it->second : add(ssrc, nullptr);
}

// Walks the map from the start, so the cost grows with the index, and an index can mean another
// member after an add or remove.
RtpMember* RtpMemberTable::memberAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    auto it = members_.begin();
    std::advance(it, index);
    return &it->second;
}

// Called when a receiver is destroyed, so that a later remove() or destroy() does not call into a
// dead object. The members and their counters stay.
void RtpMemberTable::releaseOwner(const RtpReceiver* owner) {
    for (auto& [ssrc, member] : members_) {
        if (member.owner == owner) member.owner = nullptr;
    }
}

// The entries are moved out before the owners are told, so a callback that looks at the table
// finds it empty and cannot disturb this loop.
void RtpMemberTable::destroy() {
    auto members = std::move(members_);
    members_.clear();
    for (auto& [ssrc, member] : members) {
        if (member.owner != nullptr) member.owner->forgetSource();
    }
}

// A delay of -1 bypasses the ring: use() then hands each packet straight back. The configured
// delay is kept apart from the working one so that restart() can restore it. packetStep_ reads
// input_, which must stay declared before it.
RtpReceiver::RtpReceiver(DatagramSource* source, int outputType, int inputType, int playoutDelayMs,
                         std::uint32_t remoteIp)
    : datagrams_(source),
      remoteIp_(remoteIp),
      configuredDelay_(playoutDelayMs),
      delay_(playoutDelayMs),
      output_(PayloadSide::of(outputType)),
      input_(PayloadSide::of(inputType)),
      packetStep_(input_.step) {}

RtpReceiver::~RtpReceiver() {
    if (members_ != nullptr) members_->releaseOwner(this);
}

// Frames already in the ring are kept and still play out; only a restart empties it.
void RtpReceiver::forgetSource() {
    if (!haveSource_) return;
    removedSsrc_ = source_;
    removed_ = true;
    haveSource_ = false;
}

// An empty result with waiting true means a datagram was read and dropped, so the caller keeps
// draining; waiting false ends the drain.
std::optional<RtpPacket> RtpReceiver::receive(bool& waiting) {
    std::uint8_t buffer[2048];
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    const int count = datagrams_ != nullptr ? datagrams_->next(buffer, sizeof buffer, &ip, &port) : -1;
    waiting = count >= 0;
    if (count < 1) return std::nullopt;
    // Only the call's peer: its address from the session, its port from the first packet taken.
    if (remoteIp_ != 0 && ip != remoteIp_) return std::nullopt;
    if (remotePort_ != 0 && port != remotePort_) return std::nullopt;
    auto packet = RtpPacket::parse(buffer, static_cast<std::size_t>(count));
    if (!packet) return std::nullopt;
    if (packet->payloadType() == 13) packet->setPayloadType(0);  // comfort noise plays as mu-law
    if (!accept(*packet)) return std::nullopt;
    // Latched only after accept() agrees, so a refused datagram cannot fix the port for the rest
    // of the call.
    if (remotePort_ == 0) remotePort_ = port;
    return packet;
}

// Decides whether use() gets the packet, and keeps the source, the learned step and the expected
// position up to date on the way. True does not promise that the packet is played: use() can still
// refuse it as too old or not convertible.
bool RtpReceiver::accept(RtpPacket& packet) {
    const int length = static_cast<int>(packet.payload().size());
    const std::uint32_t ssrc = packet.ssrc();
    const int sequence = packet.sequence();
    // Stragglers of a source just replaced stop here, before they could add to the probation count
    // and win the stream back.
    if (haveSource_ && removed_ && ssrc == removedSsrc_) return false;
    // With 160-byte frames the least accepted payload is 54 bytes, since 53 * 3 is 159; with
    // 20-byte frames the fixed floor of 20 decides.
    if (length * 3 < input_.frameBytes || length < 20) {
        highest_ = sequence;
        return false;
    }
    if (!haveSource_ || ssrc != source_) {
        // Four foreign packets take the count from 0 to 4 and are dropped; the fifth takes over.
        // readNextFrame() takes one back for each frame it plays from the ring, so occasional
        // strays do not add up to a switch.
        if (haveSource_ && probation_ < 4) {
            ++probation_;
            return false;
        }
        if (haveSource_) {
            removedSsrc_ = source_;
            removed_ = true;
            haveSource_ = false;
            if (members_ != nullptr) members_->remove(source_, true);
        }
        source_ = ssrc;
        haveSource_ = true;
        probation_ = 0;
        received_ = 0;
        receivedOctets_ = 0;
        if (members_ != nullptr) members_->add(ssrc, this);
        restart(packet);
        return true;
    }
    // Returns before the type comparison, so such a packet neither restarts the stream nor changes
    // the learned step.
    if (packet.payloadType() == 19) return true;
    if (packet.payloadType() != input_.payloadType) {
        restart(packet);
        return true;
    }
    // expected_ is the timestamp of the last frame taken. The signed 32-bit difference survives
    // the wrap: 0x50 after 0xFFFFFFB0 gives 160.
    const std::int64_t difference = static_cast<std::int32_t>(packet.timestamp() - expected_);
    if (difference != input_.step && input_.step > 0) {
        const double ratio = static_cast<double>(difference) / input_.step;
        // From a step of 160, differences of 81 to 239 are adopted as the sender's real step. A
        // lost packet shows as 320 and leaves the step alone.
        if (ratio > 0.5 && ratio < 1.5) input_.step = static_cast<int>(difference);
    }
    if (sequenceNewer(sequence, highest_)) {
        const int jump = (sequence - highest_) & 0xFFFF;
        // Up to five missing packets are left for use() to fill. From a jump of 7 on, the position
        // moves to just before this packet: with highest_ 100 and sequence 107 it becomes 106, so
        // the long gap is skipped and not filled.
        if (jump >= 7) {
            highest_ = (sequence - 1) & 0xFFFF;
            expected_ = packet.timestamp() - static_cast<std::uint32_t>(input_.step);
        }
        return true;
    }
    // Older (or the same): whether its frame is still in the ring is known only once its payload has
    // the length it is written with (cut to whole frames, transcoded), see use().
    return true;
}

// The signed difference makes a timestamp before the restart point negative. 160 units at 8000 Hz
// give 20 ms.
std::int64_t RtpReceiver::timestampMs(std::uint32_t timestamp) const {
    const std::int64_t units = static_cast<std::int32_t>(timestamp - restartTimestamp_);
    return units * 1000 / std::max(1, output_.clockRate);
}

void RtpReceiver::restart(const RtpPacket& packet) {
    const int length = static_cast<int>(packet.payload().size());
    const int type = packet.payloadType();
    baseSequence_ = packet.sequence();
    restartTime_ = MediaTime::now();
    restartTimestamp_ = packet.timestamp();
    // A type 0 packet of another length keeps the present geometry, which also covers comfort
    // noise that receive() has retyped to 0.
    if ((type != 0 || length == input_.frameBytes) && (type != input_.payloadType || length != input_.frameBytes)) {
        const PayloadSide kind = PayloadSide::of(type);
        // Scales the step by payload length: at 160 units for 160 bytes, a 240-byte packet gives
        // 240 units. The clamp below keeps the step from becoming 0.
        const std::int64_t scaled =
            input_.frameBytes > 0 ? static_cast<std::int64_t>(input_.step) * length / input_.frameBytes : input_.step;
        input_.payloadType = type;
        input_.channels = kind.channels;
        input_.clockRate = kind.clockRate;
        input_.step = static_cast<int>(std::clamp<std::int64_t>(scaled, 1, 65535));
        input_.frameBytes = length;
        // The output side follows a dynamic type, because use() would otherwise ask transcode()
        // for a conversion it does not offer.
        if (type >= 96 && type <= 127 && type != output_.payloadType) {
            output_.payloadType = type;
            output_.step = input_.step;
            output_.frameBytes = length;
        }
    }
    write_ = read_ = 0;
    // One step and one number before the packet, since readNextFrame() adds both before it stamps
    // a frame: the first frame out carries this packet's own timestamp and sequence.
    outputTimestamp_ = packet.timestamp() - static_cast<std::uint32_t>(output_.step);
    expected_ = packet.timestamp() - static_cast<std::uint32_t>(input_.step);
    highest_ = outputSequence_ = (packet.sequence() - 1) & 0xFFFF;
    cycles_ = outputCycles_ = 0;
    if (members_ != nullptr) {
        RtpMember& member = members_->findOrAdd(packet.ssrc());
        // The base sequence and cycles have just begun again, so totals remembered from the last
        // report no longer compare with them.
        member.expectedPrior = member.receivedPrior = 0;
    }
    jitter_ = 0;
    haveTransit_ = false;
    delay_ = configuredDelay_;
    playoutTime_ = restartTime_.plusMs(static_cast<std::uint32_t>(std::max(0, delay_)));
}

// Equal positions mean empty, so the ring can hold at most kRingSize - 1 bytes. With write_ 100
// and read_ 24500 the result is 176.
int RtpReceiver::pendingBytes() const { return (write_ - read_ + kRingSize) % kRingSize; }

// Leaves write_ alone: appending callers advance it themselves, and use() also overwrites earlier
// slots through this method.
void RtpReceiver::writeRing(int position, const std::uint8_t* bytes, int length) {
    position %= kRingSize;
    for (int i = 0; i < length; ++i) ring_[(position + i) % kRingSize] = bytes[i];
}

void RtpReceiver::writeSilence(int length) {
    const ConcealmentFrame* row = concealment_;
    if (row == nullptr) {
        row = &findConcealment(output_.payloadType, encodingName_, length);
        // An unknown row serves this silence only; the lookup is made again next time.
        if (!isUnknownConcealment(*row)) concealment_ = row;
    }
    std::uint8_t frame[RtpPacket::kPayloadRoom];
    row->fill(frame, length);
    // The test is >= because a completely full ring would have equal positions and read as empty.
    if (pendingBytes() + length >= kRingSize) read_ = (read_ + length) % kRingSize;  // the oldest gives way
    writeRing(write_, frame, length);
    write_ = (write_ + length) % kRingSize;
}

void RtpReceiver::countArrival(const RtpPacket& packet, int length) {
    ++received_;
    receivedOctets_ += static_cast<std::uint32_t>(length);
    // RFC 3550's interarrival jitter, in timestamp units, kept times 16.
    const std::int64_t arrivalUnits =
        MediaTime::differenceMs(MediaTime::now(), restartTime_) * input_.clockRate / 1000;
    // Both terms count from the restart, and any constant offset between the clocks cancels when
    // two transits are subtracted. The first packet therefore only records its transit.
    const std::int64_t transit = arrivalUnits - static_cast<std::int32_t>(packet.timestamp() - restartTimestamp_);
    if (haveTransit_) {
        const std::int64_t d = std::llabs(transit - lastTransit_);
        // With 160 stored (jitter 10) and a deviation of 26, the result is 160 + 26 - 10 = 176, a
        // jitter of 11. The added 8 rounds the division.
        const std::int64_t next = static_cast<std::int64_t>(jitter_) + d - (static_cast<std::int64_t>(jitter_) + 8) / 16;
        jitter_ = static_cast<std::uint32_t>(std::clamp<std::int64_t>(next, 0, 0x7FFFFFFF));
    }
    lastTransit_ = transit;
    haveTransit_ = true;
}

// Brings the packet to the output format, then appends it, overwrites an earlier slot, or hands it
// back through immediate when the delay is -1. False leaves the ring and the counters untouched,
// though the packet itself may already be cut or converted.
bool RtpReceiver::use(RtpPacket& packet, std::optional<RtpPacket>& immediate) {
    const std::uint32_t ssrc = packet.ssrc();
    int length = static_cast<int>(packet.payload().size());
    // A payload of several frames is cut to whole frames; the step of this packet grows with them.
    packetStep_ = input_.step;
    // With 160-byte frames, a 400-byte payload is cut to 320 bytes and covers two steps, 320
    // units.
    if (input_.frameBytes > 0 && length > input_.frameBytes) {
        const int frames = length / input_.frameBytes;
        length = frames * input_.frameBytes;
        packet.payload().resize(static_cast<std::size_t>(length));
        packetStep_ = input_.step * frames;
    }
    // Must come before the conversion, after which the type may no longer be 11.
    if (packet.payloadType() == 11) swapSampleBytes(packet.payload());
    const int type = packet.payloadType();
    if (type != output_.payloadType && type != 100 && type != 121) {
        auto converted = transcode(output_.payloadType, packet);
        if (!converted) return false;
        converted->setSsrc(ssrc);
        packet = std::move(*converted);
    }
    // Measured again because conversion can change the byte count; slot arithmetic below uses this
    // length.
    length = static_cast<int>(packet.payload().size());
    if (length < 1 || length > static_cast<int>(RtpPacket::kPayloadRoom)) return false;

    const int sequence = packet.sequence();
    if (sequence != highest_ && !sequenceNewer(sequence, highest_)) {
        // Older: kept only while its slot, counted in the lengths it is written with, still lies
        // between the read and the write position (its frame has not been played out yet).
        const int back = (highest_ - sequence) & 0xFFFF;
        // With highest_ 50 and 160-byte slots, packet 48 needs 480 bytes still pending. A repeat
        // of 50 needs 160 and simply rewrites the last slot.
        if (static_cast<std::int64_t>(back + 1) * length > pendingBytes()) return false;
    }
    // The ring stays empty in this mode, so older packets and repeats have already failed the test
    // above.
    if (delay_ == -1) {
        highest_ = outputSequence_ = sequence;
        countArrival(packet, length);
        immediate = std::move(packet);
        return true;
    }
    const std::uint32_t timestamp = packet.timestamp();
    const std::uint32_t step = static_cast<std::uint32_t>(packetStep_);
    if (sequenceNewer(sequence, highest_)) {
        // Each missing number gets a slot filled with this packet's payload: after 10, packet 13
        // is written as 11, 12 and 13. The slots keep the positions countable, so a late 11 or 12
        // can replace its copy.
        while (highest_ != sequence) {
            const int next = (highest_ + 1) & 0xFFFF;
            // With expected_ 1000, step 160 and timestamp 1480, silence goes in for 1160 and 1320.
            // After filled sequence gaps expected_ already equals timestamp - step, so no silence
            // is added on top of the copies.
            if (next == sequence) {
                // A timestamp gap in a continuous sequence: silence, at most a ring's worth.
                for (int frames = 0; timestampAfter(timestamp - step, expected_) && frames < kRingSize / length; ++frames) {
                    writeSilence(length);
                    expected_ += step;
                }
            }
            expected_ = timestamp - step;
            if (pendingBytes() + length >= kRingSize) read_ = (read_ + length) % kRingSize;
            writeRing(write_, packet.payload().data(), length);
            write_ = (write_ + length) % kRingSize;
            highest_ = next;
            if (next == 0) cycles_ += 65536;
        }
        // The packet's last frame: a packet of several frames covers several steps.
        expected_ = timestamp + step - static_cast<std::uint32_t>(input_.step);
    } else {
        const int back = (highest_ - sequence) & 0xFFFF;
        // With write_ 480, back 1 and length 160 the slot starts at 160. A negative result is
        // wrapped on the next line, -60 becoming 24516.
        const std::int64_t position = write_ - static_cast<std::int64_t>(back + 1) * length;
        writeRing(static_cast<int>(((position % kRingSize) + kRingSize) % kRingSize), packet.payload().data(), length);
    }
    countArrival(packet, length);
    return true;
}

// Each call first drains the socket into the ring, then takes at most one frame out. With a delay
// of -1 it returns at the first usable packet and leaves further datagrams for the next call.
std::optional<RtpPacket> RtpReceiver::readNextFrame() {
    status_ = kNothingReady;
    // Bounded: a flood cannot hold the media thread.
    for (int round = 0; round < 4096; ++round) {
        bool waiting = false;
        auto packet = receive(waiting);
        if (!waiting) break;
        if (!packet || probation_ < 0 || !haveSource_) continue;
        std::optional<RtpPacket> immediate;
        if (use(*packet, immediate) && immediate) {
            status_ = kFrameReady;
            return immediate;
        }
    }
    const int frameBytes = output_.frameBytes;
    // A partial frame stays in the ring until more bytes arrive.
    if ((write_ == 0 && read_ == 0) || frameBytes < 1 || pendingBytes() < frameBytes) return std::nullopt;
    RtpPacket frame(static_cast<std::size_t>(frameBytes));
    for (int i = 0; i < frameBytes; ++i) frame.payload()[static_cast<std::size_t>(i)] = ring_[(read_ + i) % kRingSize];
    read_ = (read_ + frameBytes) % kRingSize;
    frame.setSsrc(source_);
    frame.setPayloadType(output_.payloadType);
    // Timestamp and sequence are generated here, not taken from the packets, so the output runs on
    // evenly through losses and reordering.
    frame.setTimestamp(outputTimestamp_ + static_cast<std::uint32_t>(output_.step));
    frame.setSequence(static_cast<std::uint16_t>(outputSequence_ + 1));
    if (probation_ > 0) --probation_;
    outputTimestamp_ += static_cast<std::uint32_t>(output_.step);
    outputSequence_ = (outputSequence_ + 1) & 0xFFFF;
    if (outputSequence_ == 0) outputCycles_ += 65536;
    lastOutput_ = MediaTime::now();
    playoutTime_ = restartTime_.plusMs(static_cast<std::uint32_t>(std::max<std::int64_t>(0, timestampMs(frame.timestamp()) + std::max(0, delay_))));
    status_ = kFrameReady;
    return frame;
}

}  // namespace sipphone
