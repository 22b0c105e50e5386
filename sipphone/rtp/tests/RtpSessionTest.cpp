/*
 * Tests the sending half and the RTCP report, mostly over real loopback sockets, so what is
 * checked is the bytes that arrive. Where a network failure is needed, a socket with a fixed send
 * result takes over. Received reports are cut into their RTCP packets and read field by field at
 * fixed offsets; report blocks are read straight from the built buffer. Building a report moves
 * the loss counters on, so the number and order of those calls matter in the last test.
 */
#include "rtp/RtpSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "net/NetSocket.h"

namespace sipphone {
namespace {

using media::NetAddress;
using media::NetSocket;

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t read32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// Every datagram that reaches a socket within a short wait.
std::vector<std::vector<std::uint8_t>> collect(NetSocket& socket, int count) {
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (int i = 0; i < count; ++i) {
        std::uint8_t buffer[2048];
        const int got = socket.RecvFromTimeout(buffer, sizeof buffer, nullptr, 2, 0);
        // Ends at the first wait without data, so the result may be shorter than asked; callers
        // check its size before indexing.
        if (got <= 0) break;
        datagrams.emplace_back(buffer, buffer + got);
    }
    return datagrams;
}

// Port 0 lets the system choose a free port, so tests do not collide, and boundPort() then tells
// which it was. Expectations are used because a fatal assertion cannot return from a constructor.
struct Loopback {
    NetSocket local;
    NetSocket peer;
    Loopback() {
        EXPECT_EQ(local.Open(0, 0), 1);
        EXPECT_EQ(peer.Open(0, 0), 1);
    }
};

TEST(RtpSenderTest, FramesLeaveAsPacketsOfOneFrame) {
    struct Case {
        int sourceType;
        int wireType;
        int given;         // bytes handed over at once
        int packets;       // packets sent
        int payloadBytes;  // each
    };
    // Whole frames are cut from what is handed over: 400 bytes hold two of 160, and 60 hold three
    // of 20. 640 bytes of 16-bit samples are 320 samples, which make two mu-law frames of 160
    // bytes.
    const Case cases[] = {
        {0, 0, 400, 2, 160},    // 80 bytes wait for the next call
        {18, 18, 60, 3, 20},    // G.729: 20-byte frames, a 160 timestamp step
        {11, 0, 640, 2, 160},   // linear samples become mu-law on the wire
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wireType);
        Loopback sockets;
        RtpSender sender(&sockets.local, "127.0.0.1", sockets.peer.boundPort(), c.sourceType, c.wireType);
        EXPECT_NE(sender.ssrc(), 0u);
        const std::vector<std::uint8_t> audio(static_cast<std::size_t>(c.given), 0x33);
        EXPECT_EQ(sender.addPayload(audio.data(), c.given), c.packets * c.payloadBytes);
        const auto datagrams = collect(sockets.peer, c.packets);
        ASSERT_EQ(static_cast<int>(datagrams.size()), c.packets);
        for (int i = 0; i < c.packets; ++i) {
            SCOPED_TRACE(i);
            const auto packet = RtpPacket::parse(datagrams[static_cast<std::size_t>(i)].data(),
                                                 datagrams[static_cast<std::size_t>(i)].size());
            ASSERT_TRUE(packet);
            EXPECT_EQ(packet->payloadType(), c.wireType);
            EXPECT_EQ(packet->marker(), i == 0) << "the first packet only";
            EXPECT_EQ(packet->ssrc(), sender.ssrc());
            EXPECT_EQ(static_cast<int>(packet->payload().size()), c.payloadBytes);
            // The step is added before a packet is stamped: the first one carries the first
            // timestamp plus 160, not the first timestamp itself.
            EXPECT_EQ(packet->timestamp(), sender.firstTimestamp() + 160u * static_cast<std::uint32_t>(i + 1));
            if (i > 0) {
                const auto previous = RtpPacket::parse(datagrams[static_cast<std::size_t>(i - 1)].data(),
                                                       datagrams[static_cast<std::size_t>(i - 1)].size());
                // The first sequence number is random, so it may wrap in the middle of the test:
                // 65535 + 1 must compare as 0.
                EXPECT_EQ(static_cast<std::uint16_t>(previous->sequence() + 1), packet->sequence());
            }
        }
        EXPECT_EQ(sender.packetsSent(), static_cast<std::uint32_t>(c.packets));
        EXPECT_EQ(sender.octetsSent(), static_cast<std::uint32_t>(c.packets * c.payloadBytes));
    }
}

// One byte over the room is refused even for a raw packet, before it can count as sent.
TEST(RtpSenderTest, OversizedPacketIsRefused) {
    Loopback sockets;
    RtpSender sender(&sockets.local, "127.0.0.1", sockets.peer.boundPort(), 0, 0);
    RtpPacket packet(RtpPacket::kPayloadRoom + 1);
    packet.setPayloadType(0);
    EXPECT_EQ(sender.sendPacket(packet, true), -1);
    EXPECT_EQ(sender.packetsSent(), 0u);
}

// A socket whose sends end with a chosen outcome, as the network would report it.
class OutcomeSocket : public NetSocket {
public:
    int outcome = media::kSentWhole;
    int sends = 0;
    int SendTo(const void*, int, const NetAddress&) override {
        ++sends;
        return outcome;
    }
};

TEST(RtpSenderTest, TimeOutOrNoRouteMarksTheMediaUnreachable) {
    struct Case {
        int outcome;
        int state;
    };
    // 40960 is just a starting value other than kMediaUnreachable. A timeout or a missing route
    // replaces it; a reset or another error leaves it alone.
    const Case cases[] = {{media::kTimedOut, kMediaUnreachable},
                          {media::kHostUnreachable, kMediaUnreachable},
                          {media::kConnectionReset, 40960},
                          {media::kOtherError, 40960},
                          {media::kSentWhole, 40960}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        OutcomeSocket rtpSocket;
        OutcomeSocket rtcpSocket;
        rtpSocket.outcome = rtcpSocket.outcome = c.outcome;
        std::atomic<int> state{40960};
        RtpSender sender(&rtpSocket, "127.0.0.1", 5004, 0, 0, &state);
        const std::vector<std::uint8_t> audio(160, 0xFF);
        // A failed send is still reported as 160 bytes sent, so a caller learns of the failure
        // only through the state.
        EXPECT_EQ(sender.addPayload(audio.data(), 160), 160);
        EXPECT_EQ(state.load(), c.state);
        EXPECT_EQ(sender.packetsSent(), 1u) << "the counters advance whatever the outcome";

        std::atomic<int> reportState{40960};
        RtpMemberTable members;
        RtcpSession rtcp(&rtcpSocket, "127.0.0.1", 5005, &members, &reportState);
        // The table is empty and there is no receiver, so this report has no blocks but must still
        // go out.
        rtcp.link(&sender, nullptr);
        EXPECT_EQ(rtcp.finalReport(), 0);
        EXPECT_EQ(rtcpSocket.sends, 1);
        EXPECT_EQ(reportState.load(), c.state);
    }
}

// Reads the compound report into its packets: type, count bits, and the bytes of each.
struct RtcpPart {
    int type;
    int count;
    std::vector<std::uint8_t> bytes;
};
std::vector<RtcpPart> split(const std::vector<std::uint8_t>& datagram) {
    std::vector<RtcpPart> parts;
    std::size_t at = 0;
    while (at + 4 <= datagram.size()) {
        // The length field holds 32-bit words less one: 12 gives 12 * 4 + 4 = 52 bytes.
        const std::size_t length = (static_cast<std::size_t>(datagram[at + 2]) << 8 | datagram[at + 3]) * 4 + 4;
        EXPECT_EQ(datagram[at] >> 6, 2);
        // Stops before copying, since the range would reach past the end of the vector.
        if (at + length > datagram.size()) {
            ADD_FAILURE() << "a packet runs past the datagram";
            break;
        }
        parts.push_back({datagram[at + 1], datagram[at] & 0x1F,
                         std::vector<std::uint8_t>(datagram.begin() + static_cast<std::ptrdiff_t>(at),
                                                   datagram.begin() + static_cast<std::ptrdiff_t>(at + length))});
        at += length;
    }
    // The lengths must add up to the datagram exactly, with no stray bytes after the last packet.
    EXPECT_EQ(at, datagram.size());
    return parts;
}

std::string hostName() {
    // One byte is held back so that a cut-off name still ends in zero, the same way the session
    // reads it.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

// Follows one session from open to close: two frames are sent, none received, and the report is
// requested while the session is still open.
TEST(RtpSessionTest, FinalReportWithoutReceivedAudio) {
    Loopback rtp;
    NetSocket rtcpLocal;
    NetSocket rtcpPeer;
    ASSERT_EQ(rtcpLocal.Open(0, 0), 1);
    ASSERT_EQ(rtcpPeer.Open(0, 0), 1);
    RtpSession session;
    ASSERT_EQ(session.open(&rtp.local, &rtcpLocal, "127.0.0.1", rtp.peer.boundPort(), rtcpPeer.boundPort(), 0, 0, -1),
              1);
    EXPECT_EQ(session.state(), RtpSession::kOpen);
    // Two mu-law frames of 160 bytes, which the sender report must show as 2 packets and 320
    // octets.
    const std::vector<std::uint8_t> audio(320, 0xFF);
    EXPECT_EQ(session.send(audio.data(), 320), 320);
    EXPECT_EQ(session.finalReport(), 0);
    const auto datagrams = collect(rtcpPeer, 1);
    ASSERT_EQ(datagrams.size(), 1u) << "one compound datagram";
    const auto parts = split(datagrams[0]);
    ASSERT_EQ(parts.size(), 3u);

    EXPECT_EQ(parts[0].type, 200);
    EXPECT_EQ(parts[0].count, 0) << "no RTP received: no report block";
    // Without blocks a sender report is 8 bytes of header and SSRC plus 20 of times and counters.
    ASSERT_EQ(parts[0].bytes.size(), 28u);
    const std::uint32_t ssrc = session.sender()->ssrc();
    EXPECT_EQ(read32(parts[0].bytes.data() + 4), ssrc);
    // Plain seconds since 1970 would stay far below this bound, so it proves that the offset to
    // 1900 was added.
    EXPECT_GT(read32(parts[0].bytes.data() + 8), 2208988800u + 1600000000u) << "NTP seconds since 1900";
    EXPECT_EQ(read32(parts[0].bytes.data() + 20), 2u);
    EXPECT_EQ(read32(parts[0].bytes.data() + 24), 320u);

    EXPECT_EQ(parts[1].type, 202);
    EXPECT_EQ(parts[1].count, 1);
    const std::string cname = "unknown_user." + std::to_string(::getpid()) + "@" + hostName();
    EXPECT_EQ(read32(parts[1].bytes.data() + 4), ssrc);
    EXPECT_EQ(parts[1].bytes[8], 1);
    EXPECT_EQ(parts[1].bytes[9], cname.size());
    EXPECT_EQ(std::string(parts[1].bytes.begin() + 10, parts[1].bytes.begin() + 10 + static_cast<std::ptrdiff_t>(cname.size())),
              cname);
    EXPECT_EQ(parts[1].bytes[10 + cname.size()], 0) << "the item list ends";

    EXPECT_EQ(parts[2].type, 203);
    EXPECT_EQ(parts[2].count, 1);
    EXPECT_EQ(read32(parts[2].bytes.data() + 4), ssrc);
    // The reason is 14 characters long and starts after its length byte, so it occupies bytes 9 to
    // 22.
    EXPECT_EQ(parts[2].bytes[8], 14);
    EXPECT_EQ(std::string(parts[2].bytes.begin() + 9, parts[2].bytes.begin() + 23), "Program Ended.");
    session.close();
    EXPECT_EQ(session.state(), 0);
}

TEST(RtpSessionTest, ReportBlockForTheFollowedSourceOnly) {
    Loopback rtp;
    NetSocket rtcpLocal;
    ASSERT_EQ(rtcpLocal.Open(0, 0), 1);
    // A member whose receiver never took a packet is on probation (-2): no block.
    RtpReceiver idle(nullptr, 0, 0, -1);
    // Declared after the idle receiver, so it is destroyed first: closing it reaches the table's
    // owners, and the idle receiver must still exist then.
    RtpSession session;
    ASSERT_EQ(session.open(&rtp.local, &rtcpLocal, "127.0.0.1", rtp.peer.boundPort(), 9, 0, 0, -1), 1);
    session.members()->add(0x0000FFFF, &idle);
    // The low five bits of the first byte are the block count.
    EXPECT_EQ(session.rtcp()->buildFinalReport().data()[0] & 0x1F, 0);

    // Packets 1, 2 and 4 from the peer: one lost.
    const NetAddress to = NetAddress::fromText("127.0.0.1", rtp.local.boundPort());
    // Sequence 3 is never sent, and the timestamps leave its place free as well.
    for (std::uint16_t sequence : {1, 2, 4}) {
        RtpPacket packet(160);
        packet.setSsrc(0x5150);
        packet.setSequence(sequence);
        packet.setTimestamp(sequence * 160u);
        const auto bytes = packet.datagram();
        ASSERT_EQ(rtp.peer.SendTo(bytes.data(), static_cast<int>(bytes.size()), to), media::kSentWhole);
    }
    int frames = 0;
    // Datagrams may take a moment to arrive even on loopback, so an empty read waits 5 ms and
    // tries again, for about a second at most.
    for (int i = 0; i < 200 && frames < 3; ++i) {
        if (session.nextFrame()) {
            ++frames;
        } else {
            ::usleep(5000);
        }
    }
    ASSERT_EQ(frames, 3);
    const RtcpBuffer report = session.rtcp()->buildFinalReport();
    const std::uint8_t* sr = report.data();
    ASSERT_EQ(sr[0] & 0x1F, 1);
    // 52 bytes are 13 words, stored as 12.
    EXPECT_EQ((sr[2] << 8 | sr[3]), 12) << "28 + 24 bytes";
    const std::uint8_t* block = sr + 28;
    EXPECT_EQ(read32(block), 0x5150u);
    // Sequences 1 to 4 make four expected and three arrived, so 1 * 256 / 4 is 64.
    EXPECT_EQ(block[4], 64) << "one lost of four expected: 64/256";
    EXPECT_EQ(read32(block + 4) & 0xFFFFFF, 1u);
    EXPECT_EQ(read32(block + 8), 4u);
    // The first report stored its counts as the new starting point, so this interval expects
    // nothing and its fraction is 0. The cumulative loss runs from the start of the stream and
    // remains 1.
    const RtcpBuffer next = session.rtcp()->buildFinalReport();
    EXPECT_EQ(next.data()[28 + 4], 0) << "nothing lost since the last report";
    EXPECT_EQ(read32(next.data() + 28 + 4) & 0xFFFFFF, 1u) << "the cumulative count stays";
}

}  // namespace
}  // namespace sipphone
