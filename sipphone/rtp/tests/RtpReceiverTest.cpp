/*
 * Drives the receiver with queued datagrams in place of a socket and looks at which frames come
 * out, in which order, and whom it follows. A test pushes packets, then reads one frame or drains
 * the receiver; frames carry a distinct fill byte so that the first payload byte tells them apart.
 * The order of pushes and reads is part of each case, because a packet that arrives before its
 * slot is played is treated differently from one that arrives after. The last tests cover the
 * links between member table and receivers.
 */
#include "rtp/RtpReceiver.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace sipphone {
namespace {

constexpr std::uint32_t kPeerIp = 0x0100007f;  // 127.0.0.1 in network order
constexpr std::uint16_t kPeerPort = 0x8813;

// Datagrams the test queues, as a socket would hand them over.
class ScriptedDatagrams : public DatagramSource {
public:
    // Address and port default to the peer's, so a test changes only the one it is about.
    struct Datagram {
        std::vector<std::uint8_t> bytes;
        std::uint32_t ip = kPeerIp;
        std::uint16_t port = kPeerPort;
    };
    std::deque<Datagram> queue;

    // -1 stands for an empty socket. A datagram longer than the buffer is cut, and its rest is
    // lost with the queue entry, as with UDP.
    int next(std::uint8_t* buffer, int size, std::uint32_t* ip, std::uint16_t* port) override {
        if (queue.empty()) return -1;
        Datagram d = std::move(queue.front());
        queue.pop_front();
        const int count = std::min<int>(size, static_cast<int>(d.bytes.size()));
        std::copy(d.bytes.begin(), d.bytes.begin() + count, buffer);
        *ip = d.ip;
        *port = d.port;
        return count;
    }
    // The packet class writes version 2 by itself, so the first byte is replaced afterwards.
    // Version 1 becomes 0x40, with no padding, extension or CSRCs.
    void push(std::uint32_t ssrc, std::uint16_t sequence, std::uint32_t timestamp, std::vector<std::uint8_t> payload,
              int type = 0, std::uint8_t version = 2) {
        RtpPacket packet;
        packet.setSsrc(ssrc);
        packet.setSequence(sequence);
        packet.setTimestamp(timestamp);
        packet.setPayloadType(type);
        packet.payload() = std::move(payload);
        auto bytes = packet.datagram();
        bytes[0] = static_cast<std::uint8_t>(version << 6);
        queue.push_back({bytes});
    }
};

std::vector<std::uint8_t> frame(std::uint8_t fill, int bytes = 160) { return std::vector<std::uint8_t>(bytes, fill); }

// Every frame the receiver gives until it has none, by its first payload byte.
std::vector<int> drain(RtpReceiver& receiver) {
    std::vector<int> fills;
    // The limit keeps a receiver that never runs dry from hanging the test.
    for (int i = 0; i < 100; ++i) {
        const auto packet = receiver.readNextFrame();
        if (!packet) {
            EXPECT_EQ(receiver.status(), RtpReceiver::kNothingReady);
            break;
        }
        EXPECT_EQ(receiver.status(), RtpReceiver::kFrameReady);
        // -1 cannot be a byte value, so an empty payload stands out in a comparison.
        fills.push_back(packet->payload().empty() ? -1 : packet->payload()[0]);
    }
    return fills;
}

// A rejected packet must not make its source the followed one. Type 13 is comfort noise; here its
// payload comes out unchanged under type 0.
TEST(RtpReceiverTest, VersionOneIsDroppedAndComfortNoisePlaysAsMuLaw) {
    ScriptedDatagrams datagrams;
    RtpReceiver receiver(&datagrams, 0, 0, -1, kPeerIp);
    datagrams.push(1, 10, 1600, frame(0x11), 0, 1);
    EXPECT_FALSE(receiver.readNextFrame());
    EXPECT_FALSE(receiver.followsSource());
    datagrams.push(1, 11, 1760, frame(0x22), 13);
    const auto packet = receiver.readNextFrame();
    ASSERT_TRUE(packet);
    EXPECT_EQ(packet->payloadType(), 0);
    EXPECT_EQ(packet->payload(), frame(0x22));
}

// A new SSRC must send five packets before it displaces the followed one. The first four give no
// frame and only raise the probation count, while the fifth is played itself.
TEST(RtpReceiverTest, FifthPacketOfAnotherSourceTakesOver) {
    ScriptedDatagrams datagrams;
    RtpMemberTable members;
    RtpReceiver receiver(&datagrams, 0, 0, -1, kPeerIp);
    receiver.setMemberTable(&members);
    datagrams.push(0xA, 1, 160, frame(0xA0));
    ASSERT_TRUE(receiver.readNextFrame());
    EXPECT_EQ(receiver.sourceSsrc(), 0xAu);
    for (int i = 0; i < 4; ++i) {
        datagrams.push(0xB, static_cast<std::uint16_t>(100 + i), 9000, frame(0xB0));
        EXPECT_FALSE(receiver.readNextFrame()) << "packet " << i + 1 << " of the other source";
        EXPECT_EQ(receiver.probation(), i + 1);
    }
    // This packet does not reset the count of four: the very next packet of the other source
    // completes the takeover.
    datagrams.push(0xA, 2, 320, frame(0xA1));
    EXPECT_TRUE(receiver.readNextFrame()) << "the followed source still plays";
    datagrams.push(0xB, 104, 9160, frame(0xB1));
    const auto taken = receiver.readNextFrame();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->ssrc(), 0xBu);
    EXPECT_EQ(receiver.sourceSsrc(), 0xBu);
    // The old source's member is gone, not merely joined by the new one.
    ASSERT_EQ(members.count(), 1);
    EXPECT_EQ(members.memberAt(0)->ssrc, 0xBu);
    EXPECT_EQ(members.memberAt(0)->owner, &receiver);
    datagrams.push(0xA, 3, 480, frame(0xA2));
    EXPECT_FALSE(receiver.readNextFrame()) << "the source given up stays out";
}

// Two filters are tested: the sender's IP address against the one given at construction, and the
// port against that of the first accepted packet.
TEST(RtpReceiverTest, OnlyThePeerAddressAndItsFirstPortCount) {
    ScriptedDatagrams datagrams;
    RtpReceiver receiver(&datagrams, 0, 0, -1, kPeerIp);
    datagrams.push(7, 1, 160, frame(0x01));
    datagrams.queue.back().ip = 0x0200007f;  // 127.0.0.2
    EXPECT_FALSE(receiver.readNextFrame());
    EXPECT_FALSE(receiver.followsSource()) << "a stranger cannot start the stream";
    datagrams.push(7, 2, 320, frame(0x02));
    ASSERT_TRUE(receiver.readNextFrame());
    datagrams.push(8, 3, 480, frame(0x03));
    datagrams.queue.back().port = 0x1111;
    // Six packets of one SSRC are more than the five a takeover needs, so a count still at 0 means
    // they were not counted.
    for (int i = 0; i < 6; ++i) {
        datagrams.push(9, static_cast<std::uint16_t>(10 + i), 0, frame(0x09));
        datagrams.queue.back().port = 0x1111;
    }
    EXPECT_FALSE(receiver.readNextFrame());
    EXPECT_EQ(receiver.sourceSsrc(), 7u);
    EXPECT_EQ(receiver.probation(), 0) << "other ports take no part in the probation";
}

// Packets 11 and 12 are missing when 13 arrives, so their places are filled with copies of 13. In
// the first half 12 comes before its place is played and replaces its copy, giving 10, 13, 12, 13.
// In the second half the places have been played out by then, and 12 is dropped.
TEST(RtpReceiverTest, SequenceGapTakesCopiesThatALatePacketReplaces) {
    ScriptedDatagrams datagrams;
    RtpReceiver receiver(&datagrams, 0, 0, 0, kPeerIp);
    datagrams.push(5, 10, 1600, frame(10));
    datagrams.push(5, 13, 1600 + 3 * 160, frame(13));
    datagrams.push(5, 12, 1600 + 2 * 160, frame(12));
    EXPECT_EQ(drain(receiver), (std::vector<int>{10, 13, 12, 13}));

    ScriptedDatagrams again;
    RtpReceiver copies(&again, 0, 0, 0, kPeerIp);
    again.push(5, 10, 1600, frame(10));
    again.push(5, 13, 1600 + 3 * 160, frame(13));
    EXPECT_EQ(drain(copies), (std::vector<int>{10, 13, 13, 13}));
    again.push(5, 12, 1600 + 2 * 160, frame(12));
    EXPECT_EQ(drain(copies), (std::vector<int>{})) << "a frame already played out is not taken back";
}

// Sequence 11 follows 10, so nothing was lost, yet the timestamp moves three frames on. The two
// frames between become mu-law silence, 0xFF, instead of copies of a neighbour.
TEST(RtpReceiverTest, TimestampJumpInAContinuousSequenceIsFilledWithSilence) {
    ScriptedDatagrams datagrams;
    RtpReceiver receiver(&datagrams, 0, 0, 0, kPeerIp);
    datagrams.push(5, 10, 1600, frame(0x10));
    datagrams.push(5, 11, 1600 + 3 * 160, frame(0x11));
    EXPECT_EQ(drain(receiver), (std::vector<int>{0x10, 0xFF, 0xFF, 0x11}));
}

// Sequence 0 after 65535 is the next packet, not a very late one. With a delay of 0 the wrap adds
// 65536 to the cycles; with -1 they stay at 0, though the frame plays in both cases.
TEST(RtpReceiverTest, SequenceWrapByDelay) {
    for (int delay : {0, -1}) {
        SCOPED_TRACE(delay);
        ScriptedDatagrams datagrams;
        RtpReceiver receiver(&datagrams, 0, 0, delay, kPeerIp);
        datagrams.push(5, 65535, 1600, frame(1));
        drain(receiver);
        datagrams.push(5, 0, 1760, frame(2));
        EXPECT_EQ(drain(receiver), (std::vector<int>{2}));
        EXPECT_EQ(receiver.highestSequence(), 0);
        EXPECT_EQ(receiver.cycles(), delay == 0 ? 65536u : 0u);
    }
}

// A 20-byte frame covers 160 timestamp units, so the 40-byte packet at 320 reaches to 640. If it
// counted as one frame, the packet at 640 would appear to follow a gap.
TEST(RtpReceiverTest, MultiFramePayloadCountsEachFrame) {
    ScriptedDatagrams datagrams;
    RtpReceiver receiver(&datagrams, 18, 18, 0, kPeerIp);
    datagrams.push(5, 1, 160, frame(1, 20), 18);
    datagrams.push(5, 2, 320, frame(2, 40), 18);  // two 20-byte frames in one packet
    datagrams.push(5, 3, 640, frame(3, 20), 18);
    EXPECT_EQ(drain(receiver), (std::vector<int>{1, 2, 2, 3}));
    EXPECT_EQ(receiver.inputSide().step, 160) << "the doubled step served that packet only";
}

TEST(RtpReceiverTest, ALatePacketIsCheckedAgainstTheSlotItIsWrittenTo) {
    // Mu-law frames of 160 bytes arrive and are kept as linear samples, 320 bytes a frame: a late
    // frame's slot is 320 bytes, not the 160 it arrived with.
    ScriptedDatagrams datagrams;
    RtpReceiver receiver(&datagrams, 11, 0, 0, kPeerIp);
    // Each frame has its own fill, from 0x10 to 0x40, so a frame written to the wrong place can be
    // recognised.
    for (std::uint8_t sequence = 1; sequence <= 4; ++sequence) {
        datagrams.push(5, sequence, 160u * sequence, frame(static_cast<std::uint8_t>(0x10 * sequence)));
    }
    // Two frames out: sequences 1 and 2 have been played.
    for (int frames = 0; frames < 2; ++frames) ASSERT_TRUE(receiver.readNextFrame());
    // All four packets were taken in during two reads, so frames 3 and 4 are waiting in the ring.
    ASSERT_EQ(receiver.received(), 4u);
    datagrams.push(5, 2, 320, frame(0x77));
    const auto third = receiver.readNextFrame();
    ASSERT_TRUE(third);
    EXPECT_EQ(receiver.received(), 4u) << "a late frame that was played out already was taken";
    const std::vector<std::uint8_t>& samples = third->payload();
    ASSERT_EQ(samples.size(), 320u);
    // The third frame was made from one repeated mu-law code, so its two halves must be equal. 160
    // bytes of the late frame written into one half would make them differ.
    EXPECT_EQ(std::vector<std::uint8_t>(samples.begin() + 160, samples.end()),
              std::vector<std::uint8_t>(samples.begin(), samples.begin() + 160))
        << "the third frame was overwritten by the late one";
    // Sequence 4 is still in the ring: a copy of it that comes again is taken.
    datagrams.push(5, 4, 640, frame(0x40));
    EXPECT_TRUE(receiver.readNextFrame());
    // A repeated packet counts as received again. That is how the count can exceed the number
    // expected and make the reported loss negative.
    EXPECT_EQ(receiver.received(), 5u);
}

// A third of 160 is 53.3, so 50 bytes fall short and 60 are enough.
TEST(RtpReceiverTest, ShortPayloadsAreDropped) {
    ScriptedDatagrams datagrams;
    RtpReceiver receiver(&datagrams, 0, 0, -1, kPeerIp);
    datagrams.push(5, 1, 160, frame(1, 19));
    datagrams.push(5, 2, 320, frame(2, 50));  // under a third of a 160-byte frame
    EXPECT_FALSE(receiver.readNextFrame());
    datagrams.push(5, 3, 480, frame(3, 60));
    EXPECT_TRUE(receiver.readNextFrame());
}

// Members are kept in SSRC order: 30 was entered first, by the receiver, yet ends up last. An
// index past the end gives null.
TEST(RtpMemberTableTest, AddRemoveAndDestroyTellOwners) {
    ScriptedDatagrams datagrams;
    RtpReceiver receiver(&datagrams, 0, 0, -1, kPeerIp);
    RtpMemberTable members;
    receiver.setMemberTable(&members);
    datagrams.push(30, 1, 160, frame(1));
    ASSERT_TRUE(receiver.readNextFrame());
    members.add(10, nullptr);
    members.findOrAdd(20);
    EXPECT_EQ(&members.add(20, nullptr), &members.findOrAdd(20)) << "no second member of one SSRC";
    ASSERT_EQ(members.count(), 3);
    EXPECT_EQ(members.memberAt(0)->ssrc, 10u);
    EXPECT_EQ(members.memberAt(2)->ssrc, 30u);
    EXPECT_EQ(members.memberAt(3), nullptr);
    members.remove(30, true);
    EXPECT_TRUE(receiver.followsSource()) << "a silent removal leaves the owner alone";
    // The silent removal took the entry away, so the receiver is entered again for destroy() to
    // have an owner to tell.
    members.add(30, &receiver);
    members.destroy();
    EXPECT_EQ(members.count(), 0);
    EXPECT_FALSE(receiver.followsSource());
}

// The receiver goes out of scope first and must clear itself from its member, which stays in the
// table. Otherwise destroy() would call into a dead object.
TEST(RtpMemberTableTest, ReceiverGoneBeforeTheTableOwnsNothing) {
    RtpMemberTable members;
    {
        ScriptedDatagrams datagrams;
        RtpReceiver receiver(&datagrams, 0, 0, -1, kPeerIp);
        receiver.setMemberTable(&members);
        datagrams.push(30, 1, 160, frame(1));
        ASSERT_TRUE(receiver.readNextFrame());
        ASSERT_EQ(members.memberAt(0)->owner, &receiver);
    }
    ASSERT_EQ(members.count(), 1);
    EXPECT_EQ(members.memberAt(0)->owner, nullptr);
    members.destroy();  // tells no owner: there is none
}

}  // namespace
}  // namespace sipphone
