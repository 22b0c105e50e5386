// What Wireshark's dissectors make of our RTP and final RTCP report: the datagrams a call sends are
// written to a capture file and read back with tshark.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "net/NetSocket.h"
#include "peer/WireCapture.h"
#include "rtp/RtpSession.h"
#include "testsupport/TemporaryFolder.h"

namespace sipphone {
namespace {

using media::NetAddress;
using media::NetSocket;
using wire::Captured;
using wire::captureFile;
using wire::lines;
using wire::run;

// Peer sockets on the loopback stand in for the other phone. The peer sends three packets, the
// session plays them, sends ten of its own and then its report, and both peer sockets are drained
// into one capture. The order matters, since the report's counts and its reception block reflect
// what went before it.
TEST(RtpWireTest, TsharkReadsOurRtpAndFinalReportAsSent) {
    const std::filesystem::path tshark = "/usr/bin/tshark";
    if (!std::filesystem::exists(tshark)) GTEST_SKIP() << "tshark is not installed";
    NetSocket rtpLocal, rtpPeer, rtcpLocal, rtcpPeer;
    // Port numbers are not chosen here; boundPort() supplies them later, so both the session's
    // targets and tshark's decoding rules must be built from it.
    for (NetSocket* socket : {&rtpLocal, &rtpPeer, &rtcpLocal, &rtcpPeer}) ASSERT_EQ(socket->Open(0, 0), 1);
    RtpSession session;
    ASSERT_EQ(session.open(&rtpLocal, &rtcpLocal, "127.0.0.1", rtpPeer.boundPort(), rtcpPeer.boundPort(), 0, 0, -1), 1);

    // The peer's stream, so that the report carries a block.
    const NetAddress toUs = NetAddress::fromText("127.0.0.1", rtpLocal.boundPort());
    // Sequences 100, 101 and 102 carry timestamps 16000, 16160 and 16320, one 160-byte payload
    // apart. The report must later name 102 as the highest and nothing lost.
    for (std::uint16_t sequence = 100; sequence < 103; ++sequence) {
        RtpPacket packet(160);
        packet.setSsrc(0xCAFE);
        packet.setSequence(sequence);
        packet.setTimestamp(sequence * 160u);
        const auto bytes = packet.datagram();
        ASSERT_EQ(rtpPeer.SendTo(bytes.data(), static_cast<int>(bytes.size()), toUs), media::kSentWhole);
    }
    int frames = 0;
    // Datagrams may not be readable at once, so up to 200 tries with 5 ms pauses give them about a
    // second.
    for (int i = 0; i < 200 && frames < 3; ++i) {
        if (session.nextFrame()) {
            ++frames;
        } else {
            ::usleep(5000);
        }
    }
    ASSERT_EQ(frames, 3);

    std::vector<std::uint8_t> tone(1600);
    // 1600 bytes make ten packets of 160 bytes, the number received below.
    for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<std::uint8_t>(0x80 + i % 64);
    ASSERT_EQ(session.send(tone.data(), 1600), 1600);
    session.finalReport();

    std::vector<Captured> captured;
    for (int i = 0; i < 10; ++i) {
        std::uint8_t buffer[2048];
        const int got = rtpPeer.RecvFromTimeout(buffer, sizeof buffer, nullptr, 2, 0);
        ASSERT_GT(got, 0);
        captured.push_back({rtpLocal.boundPort(), rtpPeer.boundPort(), {buffer, buffer + got}});
    }
    std::uint8_t report[2048];
    const int reportLength = rtcpPeer.RecvFromTimeout(report, sizeof report, nullptr, 2, 0);
    ASSERT_GT(reportLength, 0);
    // The report goes in last, so it becomes row 10 after the RTP rows 0 to 9.
    captured.push_back({rtcpLocal.boundPort(), rtcpPeer.boundPort(), {report, report + reportLength}});

    testsupport::TemporaryFolder folder;
    const std::string file = folder.write("call.pcap", captureFile(captured));
    // The ports carry no protocol that tshark could infer, so each is bound to its dissector by
    // hand.
    const std::string decode = " -d udp.port==" + std::to_string(rtpPeer.boundPort()) + ",rtp -d udp.port==" +
                               std::to_string(rtcpPeer.boundPort()) + ",rtcp";
    const std::string base = "'" + tshark.string() + "' -n -r '" + file + "'" + decode;

    // One run: a line per datagram, its fields split by ';', repeated fields joined by ','.
    const auto rows = lines(run(base + " -T fields -E separator=';' -E aggregator=, -e _ws.malformed"
                                       " -e _ws.expert.severity -e rtp.version -e rtp.p_type -e rtp.marker -e rtp.seq"
                                       " -e rtp.timestamp -e rtp.ssrc -e rtcp.pt -e rtcp.senderssrc"
                                       " -e rtcp.sender.packetcount -e rtcp.sender.octetcount -e rtcp.ssrc.identifier"
                                       " -e rtcp.ssrc.cum_nr -e rtcp.ssrc.high_seq -e rtcp.sdes.text 2>/dev/null"));
    // A wrong count stops the test here, before the fixed row indexes below are used.
    ASSERT_EQ(rows.size(), 11u) << "ten RTP datagrams and one compound report";
    std::vector<std::vector<std::string>> fields;
    // Sixteen cells match the sixteen -e options: 0 and 1 are diagnostics, 2 to 7 RTP, 8 to 15
    // RTCP.
    for (const auto& row : rows) fields.push_back(wire::cells(row, 16));
    const std::uint32_t ssrc = session.sender()->ssrc();
    char ssrcText[16];
    // Padded to eight digits because the comparison with tshark's cell is made on text.
    std::snprintf(ssrcText, sizeof ssrcText, "0x%08x", ssrc);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(rows[i]);
        EXPECT_EQ(fields[i][0], "") << "malformed";
        // Expert items of error level (0x00800000) and above.
        std::istringstream severities(fields[i][1]);
        // An empty cell gives no turns of the loop. Base 0 lets stoul read either decimal or 0x
        // notation.
        for (std::string severity; std::getline(severities, severity, ',');) {
            EXPECT_LT(std::stoul(severity, nullptr, 0), 8388608u) << "an error-level expert item";
        }
        // The report row has no RTP values to compare, and stoul throws on an empty cell.
        if (i == 10) break;
        EXPECT_EQ(fields[i][2], "2");
        EXPECT_EQ(fields[i][3], "0");
        EXPECT_EQ(fields[i][4], i == 0 ? "1" : "0") << "the marker on the first packet only";
        if (i > 0) {
            // The starting sequence is not fixed, so only the step is checked; the modulo lets
            // 65535 be followed by 0.
            EXPECT_EQ(std::stoul(fields[i][5]), (std::stoul(fields[i - 1][5]) + 1) % 65536);
        }
        // The first packet is already one step past firstTimestamp(): offsets run from 160 to
        // 1600.
        EXPECT_EQ(std::stoul(fields[i][6]), session.sender()->firstTimestamp() + 160u * static_cast<unsigned>(i + 1));
        EXPECT_EQ(fields[i][7], ssrcText);
    }
    const auto& compound = fields[10];
    // Sender report, source description and goodbye, in that order.
    EXPECT_EQ(compound[8], "200,202,203");
    EXPECT_EQ(compound[9], ssrcText);
    EXPECT_EQ(compound[10], "10");
    // Payload bytes only: 10 times 160, without the RTP headers.
    EXPECT_EQ(compound[11], "1600");
    // 0xCAFE is the peer's source set above; the comma shows that further identifiers follow it in
    // the same cell.
    EXPECT_EQ(compound[12].rfind("0x0000cafe,", 0), 0u) << "the block names the peer's source first";
    EXPECT_EQ(compound[13], "0");
    EXPECT_EQ(compound[14], "102");
    const std::string cname = "unknown_user." + std::to_string(::getpid()) + "@";
    // Only the start is compared, so whatever follows the @ is left open.
    EXPECT_EQ(compound[15].rfind(cname, 0), 0u) << compound[15];
    EXPECT_NE(compound[15].find("Program Ended."), std::string::npos) << compound[15];
}

}  // namespace
}  // namespace sipphone
