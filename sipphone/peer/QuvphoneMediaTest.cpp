// A call's audio with a real peer: Quvphone.dll in the test host calls SIPp, whose answer points our RTP
// at a listener of the test while SIPp streams a file to us. The host's microphone and speaker are SDL's
// disk driver: what we send is checked at the listener (and by tshark), what we play in the speaker file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/G729Codec.h"
#include "net/NetSocket.h"
#include "peer/QuvphoneHostProcess.h"
#include "peer/SippRunner.h"
#include "peer/WireCapture.h"
#include "rtp/G711.h"
#include "rtp/RtpPacket.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace sipphone::peer {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

Samples samplesOf(const std::string& bytes) {
    Samples out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    }
    return out;
}
Samples samplesOf(const Bytes& bytes) { return samplesOf(std::string(bytes.begin(), bytes.end())); }

std::string bytesOf(const Samples& samples) {
    std::string out;
    for (std::int16_t s : samples) {
        const auto v = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    return out;
}

// A tone with a slow glide, so that frames differ from one another.
Samples tone(int count, double frequency, double amplitude) {
    Samples out;
    for (int n = 0; n < count; ++n) {
        const double t = n / 8000.0;
        out.push_back(static_cast<std::int16_t>(amplitude * std::sin(2 * M_PI * (frequency + 60 * t) * t) + 7));
    }
    return out;
}

// The speaker file's sound without the silence an empty queue leaves (every zero sample dropped, on
// both sides of a comparison).
Samples withoutSilence(const Samples& samples) {
    Samples out;
    for (std::int16_t s : samples)
        if (s != 0) out.push_back(s);
    return out;
}

struct Heard {
    long long atMs;
    std::uint16_t from;
    std::uint16_t to;
    Bytes datagram;
};

struct Codec {
    const char* name;
    int type;
    const char* answerFormat;
    std::size_t payloadBytes;
};

void PrintTo(const Codec& codec, std::ostream* out) { *out << codec.name; }

class QuvphoneMedia : public ::testing::TestWithParam<Codec> {};

TEST_P(QuvphoneMedia, SendsTheMicrophoneToTheAnsweredPortAndPlaysThePeersStream) {
    const Codec codec = GetParam();
    if (!std::filesystem::exists("/usr/bin/sipp")) GTEST_SKIP() << "SIPp (sip-tester) is not installed";
    const std::filesystem::path tshark = "/usr/bin/tshark";
    ASSERT_TRUE(std::getenv("QEL_TEST_DATA"));
    testsupport::TemporaryFolder folder;

    // The listener: RTP and RTCP on two neighbouring ports.
    // Bound to exactly the port asked (the phone's own sockets search upwards from theirs).
    media::NetSocket listenRtp(media::Variant::Roomlink), listenRtcp(media::Variant::Roomlink);
    std::uint16_t listenPort = 0;
    for (int attempt = 0; attempt < 20 && listenPort == 0; ++attempt) {
        const std::uint16_t port = unusedUdpPort();
        if (port >= 65534 || listenRtp.Open(port, 0) != 1) continue;
        if (listenRtp.boundPort() == port && listenRtcp.Open(static_cast<std::uint16_t>(port + 1), 0) == 1 &&
            listenRtcp.boundPort() == port + 1) {
            listenPort = port;
        } else {
            listenRtp.Close();
            listenRtcp.Close();
        }
    }
    ASSERT_NE(listenPort, 0);

    // The peer's stream: one second, PCMU made by our encoder, or bcg729 frames.
    const Samples streamSound = tone(8000, 900, 9000);
    std::string stream;
    Samples expectedPlay;
    if (codec.type == 0) {
        Bytes codes;
        for (std::int16_t s : streamSound) codes.push_back(linearToMuLaw(s));
        stream.assign(codes.begin(), codes.end());
        for (std::uint8_t c : codes) expectedPlay.push_back(muLawToLinear(c));
    } else {
        G729Codec encoder, decoder;
        const std::string pcm = bytesOf(streamSound);
        const Bytes frames = encoder.encode(reinterpret_cast<const std::uint8_t*>(pcm.data()), static_cast<int>(pcm.size()));
        stream.assign(frames.begin(), frames.end());
        expectedPlay = samplesOf(decoder.decode(frames.data(), static_cast<int>(frames.size())));
    }
    folder.write("stream.raw", stream);

    // Our microphone: half a second of another tone, then the disk driver's silence.
    const Samples microphone = tone(4000, 500, 6000);
    const std::string micFile = folder.write("mic.raw", bytesOf(microphone));
    testsupport::ScopedSetting driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedSetting in("SDL_DISKAUDIOFILEIN", micFile);
    testsupport::ScopedSetting out("SDL_DISKAUDIOFILE", folder / "speaker.raw");

    std::string scenario = testsupport::readFile(std::string(std::getenv("QEL_TEST_DATA")) + "/sipp-uas-media-listener.xml");
    auto replace = [&scenario](const std::string& word, const std::string& by) {
        for (std::size_t at; (at = scenario.find(word)) != std::string::npos;) scenario.replace(at, word.size(), by);
    };
    replace("LISTENER_PORT", std::to_string(listenPort));
    replace("ANSWER_FORMAT", codec.answerFormat);
    replace("STREAM_FILE", "stream.raw,1," + std::to_string(codec.type));
    folder.write("scenario.xml", scenario);
    const std::uint16_t sippPort = unusedUdpPort(), sippMedia = unusedUdpPort();
    Sipp sipp(folder.path(), Sipp::uasArguments("scenario.xml", sippPort, sippMedia, 2));
    ASSERT_TRUE(sipp.waitListening(sippPort, sippMedia)) << testsupport::readFile(folder / "sipp.log");

    Host host(sippPort);
    ASSERT_NE(host.port(), 0);
    ASSERT_EQ(host.command("init 2"), 1);
    ASSERT_EQ(host.command("password secret"), 1);
    ASSERT_EQ(host.command("direction 2 127.0.0.1"), 1);
    ASSERT_EQ(host.command("direction 1 127.0.0.1"), 1);
    ASSERT_EQ(host.command("account 2 Alice alice"), 1);
    ASSERT_EQ(host.command("call Bob 8002"), 1);
    ASSERT_NE(host.waitFor("event 1129 ", 5000), "") << host.transcript();

    // The call runs until SIPp's second of sound has played (at most 3 s); our microphone's half second
    // leaves meanwhile.
    std::vector<Heard> heard;
    const std::size_t toPlay = withoutSilence(expectedPlay).size();
    const long long start = nowMs();
    for (long long now = start; now < start + 3000; now = nowMs()) {
        if (now >= start + 1100 &&
            withoutSilence(samplesOf(testsupport::readFile(folder / "speaker.raw"))).size() >= toPlay) {
            break;
        }
        std::uint8_t buffer[2048];
        media::NetAddress from;
        const int got = listenRtp.RecvFromTimeout(buffer, sizeof buffer, &from, 0, 50000);
        if (got > 0) heard.push_back({nowMs(), from.hostPort(), listenPort, {buffer, buffer + got}});
    }
    ASSERT_EQ(host.command("stop"), 1);
    std::uint8_t report[2048];
    media::NetAddress reportFrom;
    const int reportLength = listenRtcp.RecvFromTimeout(report, sizeof report, &reportFrom, 2, 0);
    // The RTP sent after the listening window ended, up to the stop.
    for (;;) {
        std::uint8_t buffer[2048];
        media::NetAddress from;
        const int got = listenRtp.RecvFromTimeout(buffer, sizeof buffer, &from, 0, 0);
        if (got <= 0) break;
        heard.push_back({nowMs(), from.hostPort(), listenPort, {buffer, buffer + got}});
    }
    ASSERT_TRUE(sipp.exited(5000)) << testsupport::readFile(folder / "sipp.log");
    EXPECT_EQ(sipp.status(), 0) << testsupport::readFile(folder / "sipp.log");

    // At the listener: one frame per packet of one stream, paced at 20 ms, the microphone's encoding.
    ASSERT_GE(heard.size(), 50u);
    std::vector<RtpPacket> packets;
    for (const Heard& h : heard) {
        auto packet = RtpPacket::parse(h.datagram.data(), h.datagram.size());
        ASSERT_TRUE(packet);
        packets.push_back(*packet);
    }
    G729Codec reference;
    const std::string micBytes = bytesOf(microphone);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(packets[i].payloadType(), codec.type);
        ASSERT_EQ(packets[i].payload().size(), codec.payloadBytes);
        EXPECT_EQ(packets[i].marker(), i == 0);
        EXPECT_EQ(packets[i].ssrc(), packets[0].ssrc());
        if (i > 0) {
            EXPECT_EQ(packets[i].sequence(), static_cast<std::uint16_t>(packets[i - 1].sequence() + 1));
            EXPECT_EQ(packets[i].timestamp(), packets[i - 1].timestamp() + 160);
        }
        // The microphone's blocks in order, then its silence.
        std::string block(320, '\0');
        if ((i + 1) * 320 <= micBytes.size()) block = micBytes.substr(i * 320, 320);
        Bytes expected;
        if (codec.type == 0) {
            for (std::int16_t s : samplesOf(block)) expected.push_back(linearToMuLaw(s));
        } else {
            expected = reference.encode(reinterpret_cast<const std::uint8_t*>(block.data()), 320);
        }
        EXPECT_EQ(packets[i].payload(), expected);
    }
    const long long spanMs = heard[49].atMs - heard[0].atMs;
    // One packet per 20 ms capture buffer, never in bursts; the disk driver's own pacing only drifts late
    // on a loaded machine, so the upper bound is loose.
    EXPECT_GE(spanMs, 49 * 20 * 8 / 10) << "paced at 20 ms";
    EXPECT_LE(spanMs, 49 * 20 * 5 / 2) << "paced at 20 ms";

    // The peer's whole stream played, frame for frame.
    const Samples played = withoutSilence(samplesOf(testsupport::readFile(folder / "speaker.raw")));
    EXPECT_EQ(played, withoutSilence(expectedPlay)) << played.size() << " samples played";

    // The final report at the RTP port + 1, and tshark's reading of the capture.
    ASSERT_GT(reportLength, 0);
    if (!std::filesystem::exists(tshark)) return;
    std::vector<wire::Captured> captured;
    for (const Heard& h : heard) captured.push_back({h.from, h.to, h.datagram});
    captured.push_back({reportFrom.hostPort(), static_cast<std::uint16_t>(listenPort + 1), {report, report + reportLength}});
    const std::string file = folder.write("call.pcap", wire::captureFile(captured));
    const std::string base = "'" + tshark.string() + "' -n -r '" + file + "' -d udp.port==" + std::to_string(listenPort) +
                             ",rtp -d udp.port==" + std::to_string(listenPort + 1) + ",rtcp";
    const auto rows = wire::lines(wire::run(base + " -T fields -E separator=';' -E aggregator=, -e _ws.malformed"
                                                   " -e _ws.expert.severity -e rtcp.pt -e rtcp.sender.packetcount"
                                                   " -e rtcp.sdes.text 2>/dev/null"));
    ASSERT_EQ(rows.size(), captured.size());
    for (const std::string& row : rows) {
        const auto cells = wire::cells(row, 5);
        EXPECT_EQ(cells[0], "") << row;
        std::istringstream severities(cells[1]);
        for (std::string severity; std::getline(severities, severity, ',');) {
            EXPECT_LT(std::stoul(severity, nullptr, 0), 8388608u) << "an error-level expert item: " << row;
        }
    }
    const auto compound = wire::cells(rows.back(), 5);
    EXPECT_EQ(compound[2], "200,202,203") << "sender report, source description, goodbye";
    EXPECT_EQ(compound[3], std::to_string(packets.size())) << "the packets sent";
    EXPECT_NE(compound[4].find("unknown_user."), std::string::npos) << compound[4];
    EXPECT_NE(compound[4].find("Program Ended."), std::string::npos) << compound[4];
    const std::string streams = wire::run(base + " -q -z rtp,streams 2>/dev/null");
    const auto lines = wire::lines(streams);
    int streamRows = 0;
    for (const std::string& line : lines) {
        if (line.find("127.0.0.1") == std::string::npos) continue;
        ++streamRows;
        EXPECT_NE(line.find(" 0 (0.0%)"), std::string::npos) << "no loss: " << line;
    }
    EXPECT_EQ(streamRows, 1) << streams;
}

INSTANTIATE_TEST_SUITE_P(Codecs, QuvphoneMedia,
                         ::testing::Values(Codec{"Pcmu", 0, "0\na=rtpmap:0 PCMU/8000", 160},
                                           Codec{"G729", 18, "18\na=rtpmap:18 G729/8000", 20}),
                         [](const ::testing::TestParamInfo<Codec>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace sipphone::peer
