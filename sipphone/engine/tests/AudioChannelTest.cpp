// The audio channel driven directly: captured PCM in through OnCapturedPcm and the pump run by the test,
// the call's session sending to a loopback listener that stands for the peer.
#include "engine/AudioChannel.h"

#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "engine/DtmfTones.h"
#include "engine/EngineTypes.h"
#include "platform/clock.h"
#include "rtp/G711.h"
#include "testsupport/DanteServer.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace sipphone {
namespace {

using Bytes = std::vector<std::uint8_t>;
using media::testing::freeRun;
using media::testing::loopback;

Bytes toBytes(const std::vector<std::int16_t>& samples) {
    Bytes out;
    for (std::int16_t s : samples) {
        const auto v = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// A 20 ms microphone block: a quiet 440 Hz tone, far from every key frequency.
Bytes microphoneBlock() {
    std::vector<std::int16_t> samples;
    for (int n = 0; n < 160; ++n) samples.push_back(static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * n / 8000)));
    return toBytes(samples);
}

Bytes muLawDecode(const Bytes& payload) {
    std::vector<std::int16_t> samples;
    for (std::uint8_t code : payload) samples.push_back(muLawToLinear(code));
    return toBytes(samples);
}

Bytes muLawRoundTrip(const Bytes& pcm) {
    Bytes codes;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        codes.push_back(linearToMuLaw(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8))));
    }
    return muLawDecode(codes);
}

double power(const Bytes& block, double frequency) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / 8000);
    double previous = 0, beforePrevious = 0;
    for (std::size_t n = 0; n + 1 < block.size(); n += 2) {
        const double sample = static_cast<std::int16_t>(block[n] | (block[n + 1] << 8));
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// "m" for the microphone's block, else the key (of those given) whose pair stands 10 dB over every other
// key frequency (a 20 ms block resolves 50 Hz), else "?".
std::string classify(const Bytes& block, const Bytes& microphone, const std::vector<std::pair<int, char>>& keys) {
    if (block == microphone) return "m";
    for (const auto& [key, name] : keys) {
        const auto pair = DtmfTones::frequencies(key);
        const double own = std::min(power(block, pair.low), power(block, pair.high));
        bool dominant = true;
        for (int other : {697, 770, 852, 941, 1209, 1336, 1477}) {
            if (other == pair.low || other == pair.high) continue;
            if (10 * std::log10(own / power(block, other)) < 10) dominant = false;
        }
        if (dominant) return std::string(1, name);
    }
    return "?";
}

// The peer: an RTP socket and the RTCP socket above it, and the channel's own two sockets.
struct Loopback {
    // Four neighbouring ports; tests running beside this one may take a run first, so the next is tried.
    Loopback() {
        std::uint16_t from = 27000;
        for (int attempt = 0; attempt < 40 && !ok; ++attempt) {
            const auto base = freeRun(from, 4);
            if (!base) return;
            from = static_cast<std::uint16_t>(*base + 4);
            for (auto* socket : {&rtp, &rtcp, &peerRtp, &peerRtcp}) {
                *socket = std::make_unique<media::NetSocket>(media::Variant::Roomlink);  // exactly the port asked
            }
            ours = *base;
            peer = static_cast<std::uint16_t>(*base + 2);
            ok = rtp->Open(ours, 0) == 1 && rtcp->Open(static_cast<std::uint16_t>(ours + 1), 0) == 1 &&
                 peerRtp->Open(peer, 0) == 1 && peerRtcp->Open(static_cast<std::uint16_t>(peer + 1), 0) == 1;
        }
    }
    MediaStart start(int payloadType) const {
        MediaStart s;
        s.remoteAddress = "127.0.0.1";
        s.remotePort = peer;
        s.payloadType = payloadType;
        return s;
    }
    // Every RTP packet waiting at the peer (each wait at most 200 ms once the first came).
    std::vector<RtpPacket> received(std::size_t atMost) {
        std::vector<RtpPacket> packets;
        std::uint8_t buffer[2048];
        while (packets.size() < atMost) {
            const int got = peerRtp->RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 200000);
            if (got <= 0) break;
            if (auto packet = RtpPacket::parse(buffer, static_cast<std::size_t>(got))) packets.push_back(*packet);
        }
        return packets;
    }
    // Drops whatever waits at the peer, without waiting.
    void drain() {
        std::uint8_t buffer[2048];
        for (int i = 0; i < 100000 && peerRtp->RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 0) > 0; ++i) {
        }
    }
    // A datagram from the peer to the channel's RTP port.
    void sendToChannel(int type, std::uint16_t sequence, const Bytes& payload) {
        RtpPacket packet(payload.size());
        packet.setPayloadType(type);
        packet.setSequence(sequence);
        packet.setTimestamp(1000u + 160u * sequence);
        packet.setSsrc(0x51A7E);
        if (!payload.empty()) packet.setPayload(payload.data(), payload.size());
        const auto datagram = packet.datagram();
        peerRtp->SendTo(datagram.data(), static_cast<int>(datagram.size()), loopback(ours));
    }

    bool ok = false;
    std::uint16_t ours = 0, peer = 0;
    std::unique_ptr<media::NetSocket> rtp, rtcp, peerRtp, peerRtcp;
};

// A channel without sound devices on the loopback sockets; what the pump plays is kept.
struct Channel {
    explicit Channel(Loopback& net) {
        audio.useDevices(false);
        audio.setSockets(net.rtp.get(), net.rtcp.get());
        audio.setPlaybackObserver([this](const std::uint8_t* pcm, int length) { played.emplace_back(pcm, pcm + length); });
    }
    AudioChannel audio;
    std::vector<Bytes> played;
};

TEST(AudioChannelTest, NoCallMeansNothingQueuedNothingStoppedAndTheIdleWait) {
    Loopback net;
    ASSERT_TRUE(net.ok);
    Channel channel(net);
    EXPECT_EQ(channel.audio.stop(), 1) << "stop before any start";
    EXPECT_EQ(channel.audio.pump(), 500);
    channel.audio.sendDtmf(3);
    EXPECT_EQ(channel.audio.tonesWaiting(), 0) << "a key without a call is dropped";
    const Bytes block = microphoneBlock();
    channel.audio.OnCapturedPcm(block.data(), 320);
    EXPECT_TRUE(net.received(1).empty()) << "nothing is sent without a call";
    // The first key of a call plays at once; nothing from before the call was kept.
    ASSERT_EQ(channel.audio.start(net.start(kPcmuType)), 0);
    channel.audio.sendDtmf(3);
    EXPECT_EQ(channel.audio.tonesWaiting(), 0);
    EXPECT_EQ(channel.audio.stop(), 0);
    EXPECT_EQ(channel.audio.stop(), 1);
}

TEST(AudioChannelTest, ThreeKeysGiveFiveToneBlocksThenOneOfTheMicrophoneEach) {
    Loopback net;
    ASSERT_TRUE(net.ok);
    Channel channel(net);
    ASSERT_EQ(channel.audio.start(net.start(kPcmuType)), 0);
    for (int key : {1, 12, 5}) channel.audio.sendDtmf(key);
    const Bytes block = microphoneBlock();
    for (int i = 0; i < 20; ++i) channel.audio.OnCapturedPcm(block.data(), 320);
    const auto packets = net.received(20);
    ASSERT_EQ(packets.size(), 20u);
    const Bytes heard = muLawRoundTrip(block);
    std::string pattern;
    for (const RtpPacket& packet : packets) {
        ASSERT_EQ(packet.payloadType(), 0);
        ASSERT_EQ(packet.payload().size(), 160u) << "one frame per packet";
        pattern += classify(muLawDecode(packet.payload()), heard, {{1, '0'}, {12, '#'}, {5, '4'}});
    }
    EXPECT_EQ(pattern, "00000m#####m44444mmm");
    // One stream: sequence + 1, timestamp + 160, one SSRC, the marker on the first packet only.
    for (std::size_t i = 1; i < packets.size(); ++i) {
        EXPECT_EQ(packets[i].sequence(), static_cast<std::uint16_t>(packets[i - 1].sequence() + 1));
        EXPECT_EQ(packets[i].timestamp(), packets[i - 1].timestamp() + 160);
        EXPECT_EQ(packets[i].ssrc(), packets[0].ssrc());
        EXPECT_FALSE(packets[i].marker());
    }
    EXPECT_TRUE(packets[0].marker());
    EXPECT_EQ(channel.audio.stop(), 0);
}

TEST(AudioChannelTest, CapturedBuffersTable) {
    // Buffer sizes as a device may deliver them: whole blocks go out, a tail waits for the next buffer,
    // and a call with no agreed codec sends nothing at all.
    struct Case {
        int type;
        std::vector<int> buffers;
        std::size_t packets;
        std::size_t payload;
    } cases[] = {
        {kPcmuType, {700}, 2, 160},       // two frames; the 60 bytes wait
        {kPcmuType, {700, 260}, 3, 160},  // ...and complete the third
        {kG729Type, {320, 320}, 2, 20},
        {kG729Type, {100, 100, 100, 20}, 1, 20},
        {-1, {320, 640}, 0, 0},           // undecided: nothing
        {8, {320}, 0, 0},                 // A-law is never sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Loopback net;
        ASSERT_TRUE(net.ok);
        Channel channel(net);
        ASSERT_EQ(channel.audio.start(net.start(c.type)), 0);
        Bytes stream;
        for (int size : c.buffers) {
            Bytes buffer(static_cast<std::size_t>(size));
            for (int i = 0; i < size; ++i) buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((stream.size() + i) * 13);
            channel.audio.OnCapturedPcm(buffer.data(), size);
            stream.insert(stream.end(), buffer.begin(), buffer.end());
        }
        const auto packets = net.received(c.packets + 1);
        ASSERT_EQ(packets.size(), c.packets);
        G729Codec reference;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            ASSERT_EQ(packets[i].payload().size(), c.payload);
            // Each payload is its block encoded: the blocks are the stream's bytes in order.
            const auto expected = encodeBlock(c.type, stream.data() + 320 * i, reference);
            EXPECT_EQ(packets[i].payload(), expected) << "packet " << i;
        }
        EXPECT_EQ(channel.audio.packetsSent(), c.packets);
        EXPECT_EQ(channel.audio.stop(), 0);
    }
}

TEST(AudioChannelTest, ThirtyOneKeysWaitAndTheNextIsDropped) {
    Loopback net;
    ASSERT_TRUE(net.ok);
    Channel channel(net);
    ASSERT_EQ(channel.audio.start(net.start(kPcmuType)), 0);
    for (int i = 0; i < 33; ++i) channel.audio.sendDtmf(1 + i % 12);
    EXPECT_EQ(channel.audio.tonesWaiting(), 31) << "the first plays, 31 wait, the 33rd was dropped";
    // 32 tones of five blocks each, then the microphone only.
    const Bytes block = microphoneBlock();
    int tones = 0;
    for (int i = 0; i < 200; ++i) {
        channel.audio.OnCapturedPcm(block.data(), 320);
        for (const RtpPacket& packet : net.received(1)) tones += muLawDecode(packet.payload()) != muLawRoundTrip(block);
    }
    EXPECT_EQ(tones, 32 * 5);
    EXPECT_EQ(channel.audio.tonesWaiting(), 0);
    EXPECT_EQ(channel.audio.stop(), 0);
}

TEST(AudioChannelTest, PumpPlaysOneFrameARunByTheFramesOwnType) {
    Loopback net;
    ASSERT_TRUE(net.ok);
    Channel channel(net);
    ASSERT_EQ(channel.audio.start(net.start(kPcmuType)), 0);
    Bytes codes(160);
    for (int i = 0; i < 160; ++i) codes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i + 40);
    for (std::uint16_t sequence = 1; sequence <= 3; ++sequence) net.sendToChannel(0, sequence, codes);
    platform::sleepMs(50);  // on loopback all three are waiting by now
    EXPECT_EQ(channel.audio.pump(), 5);
    ASSERT_EQ(channel.played.size(), 1u) << "one frame per run";
    EXPECT_EQ(channel.played[0], muLawDecode(codes)) << "a PCMU payload decoded sample by sample";
    EXPECT_EQ(channel.audio.pump(), 5);
    EXPECT_EQ(channel.audio.pump(), 5);
    EXPECT_EQ(channel.played.size(), 3u);
    EXPECT_EQ(channel.audio.pump(), 5);
    EXPECT_EQ(channel.played.size(), 3u) << "nothing more arrived";

    // A-law and empty payloads are not played; the stream goes on afterwards.
    net.sendToChannel(8, 4, codes);
    net.sendToChannel(0, 5, {});
    net.sendToChannel(0, 6, codes);
    platform::sleepMs(50);
    for (int i = 0; i < 4; ++i) channel.audio.pump();
    ASSERT_EQ(channel.played.size(), 4u);
    EXPECT_EQ(channel.played[3], muLawDecode(codes));

    EXPECT_EQ(channel.audio.stop(), 0);
    EXPECT_EQ(channel.audio.pump(), 500) << "no session after the stop";

    // A G.729 call: frames decoded with the channel's codec, 20 bytes to 320, as bcg729 decodes them.
    ASSERT_EQ(channel.audio.start(net.start(kG729Type)), 0);
    G729Codec reference;
    const Bytes block = microphoneBlock();
    Bytes frames;
    for (int i = 0; i < 3; ++i) {
        const Bytes encoded = reference.encode(block.data(), 320);
        frames.insert(frames.end(), encoded.begin(), encoded.end());
    }
    for (std::uint16_t sequence = 0; sequence < 3; ++sequence) {
        net.sendToChannel(18, static_cast<std::uint16_t>(100 + sequence),
                          Bytes(frames.begin() + 20 * sequence, frames.begin() + 20 * (sequence + 1)));
    }
    platform::sleepMs(50);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(channel.audio.pump(), 5);
    ASSERT_EQ(channel.played.size(), 7u);
    G729Codec decoder;
    const Bytes expected = decoder.decode(frames.data(), 60);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(channel.played[4 + static_cast<std::size_t>(i)],
                  Bytes(expected.begin() + 320 * i, expected.begin() + 320 * (i + 1))) << i;
    }
    EXPECT_EQ(channel.audio.stop(), 0);
}

TEST(AudioChannelTest, StopSendsTheFinalReportToTheRtcpPortCountingThePackets) {
    Loopback net;
    ASSERT_TRUE(net.ok);
    Channel channel(net);
    ASSERT_EQ(channel.audio.start(net.start(kPcmuType)), 0);
    const Bytes block = microphoneBlock();
    for (int i = 0; i < 7; ++i) channel.audio.OnCapturedPcm(block.data(), 320);
    EXPECT_EQ(net.received(8).size(), 7u);
    ASSERT_EQ(channel.audio.stop(), 0);
    std::uint8_t report[2048];
    const int got = net.peerRtcp->RecvFromTimeout(report, sizeof report, nullptr, 1, 0);
    ASSERT_GE(got, 28);
    EXPECT_EQ(report[1], 200) << "a sender report first";
    const std::uint32_t packets = static_cast<std::uint32_t>(report[20]) << 24 | report[21] << 16 | report[22] << 8 | report[23];
    EXPECT_EQ(packets, 7u);
    const std::string text(reinterpret_cast<const char*>(report), static_cast<std::size_t>(got));
    EXPECT_NE(text.find("Program Ended."), std::string::npos);
}

// A socket whose every send finds no route, as the network would answer it.
class UnreachableSocket : public media::NetSocket {
public:
    int SendTo(const void*, int, const media::NetAddress&) override { return media::kHostUnreachable; }
};

TEST(AudioChannelTest, NoRouteMarksTheEnginesMediaState) {
    Loopback net;
    ASSERT_TRUE(net.ok);
    UnreachableSocket rtp;
    ASSERT_EQ(rtp.Open(0, 0), 1);
    AudioChannel audio;
    audio.useDevices(false);
    std::atomic<int> state{kMediaRunning};
    audio.setMediaState(&state);
    audio.setSockets(&rtp, net.rtcp.get());
    ASSERT_EQ(audio.start(net.start(kPcmuType)), 0);
    const Bytes block = microphoneBlock();
    audio.OnCapturedPcm(block.data(), 320);
    EXPECT_EQ(state.load(), 40961);
    audio.stop();
}

// With the sound devices on SDL's disk driver: the record level reaches the capture holder and the play
// volume reaches the running playback graph at once.
TEST(AudioChannelTest, LevelsReachTheRunningGraphs) {
    testsupport::TemporaryFolder folder;
    const std::string microphone = folder.write("mic.raw", std::string(3200, '\0'));
    testsupport::ScopedSetting driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedSetting in("SDL_DISKAUDIOFILEIN", microphone);
    testsupport::ScopedSetting out("SDL_DISKAUDIOFILE", folder / "speaker.raw");
    Loopback net;
    ASSERT_TRUE(net.ok);
    AudioChannel audio;
    audio.setSockets(net.rtp.get(), net.rtcp.get());
    ASSERT_EQ(audio.start(net.start(kPcmuType)), 0);
    audio.setRecordLevel(0.5);
    EXPECT_DOUBLE_EQ(audio.captureHolder().micVolume(), 0.5);
    ASSERT_NE(audio.renderer(), nullptr);
    ASSERT_NE(audio.playbackHolder().mediaControl(), nullptr);
    EXPECT_EQ(audio.playbackHolder().mediaControl()->state(), media::FilterState::Running);
    audio.setPlayVolume(-5000);
    EXPECT_EQ(audio.renderer()->volume(), -5000);
    // The microphone's silence goes out as the call's audio.
    EXPECT_FALSE(net.received(1).empty());
    EXPECT_EQ(audio.stop(), 0);
    EXPECT_EQ(audio.playbackHolder().mediaControl()->state(), media::FilterState::Stopped);
}

}  // namespace
}  // namespace sipphone

namespace sipphone {
namespace {

long residentKb() {
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(file);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

long long monotonicMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void sleepUntil(long long ms) {
    const long long left = ms - monotonicMs();
    if (left > 0) ::usleep(static_cast<useconds_t>(left * 1000));
}

// 1,000 datagrams a second for 2 s at the RTP port while a call runs on the media thread: good PCMU,
// empty payloads, A-law, runts and noise. The pump plays at most one frame per 5 ms run, memory stays
// flat, and the microphone's frames all leave as they would without the flood.
TEST(AudioChannelFloodTest, AThousandDatagramsASecondLeaveSendingAlone) {
    // The peer's two ports, exactly; the engine's ports from below them upwards.
    media::NetSocket peerRtp(media::Variant::Roomlink), peerRtcp(media::Variant::Roomlink);
    std::uint16_t peerPort = 0;
    for (std::uint16_t from = 27600; peerPort == 0 && from < 28400; from = static_cast<std::uint16_t>(from + 8)) {
        const auto base = freeRun(from, 8);
        if (!base) break;
        from = *base;
        const auto candidate = static_cast<std::uint16_t>(*base + 6);
        if (peerRtp.Open(candidate, 0) == 1 && peerRtcp.Open(static_cast<std::uint16_t>(candidate + 1), 0) == 1) {
            peerPort = candidate;
        } else {
            peerRtp.Close();
            peerRtcp.Close();
        }
    }
    ASSERT_NE(peerPort, 0);
    const std::optional<std::uint16_t> base = static_cast<std::uint16_t>(peerPort - 6);
    AudioChannel audio;
    audio.useDevices(false);
    std::atomic<int> played{0};
    std::atomic<bool> partSample{false};
    audio.setPlaybackObserver([&](const std::uint8_t*, int length) {
        ++played;
        if (length % 2 != 0) partSample = true;
    });
    MediaPorts ports(audio);
    ASSERT_TRUE(ports.open(*base, static_cast<std::uint16_t>(*base + 1), nullptr));
    MediaStart start;
    start.remoteAddress = "127.0.0.1";
    start.remotePort = peerPort;
    start.payloadType = kPcmuType;
    ASSERT_TRUE(ports.startMedia(start));
    const std::uint16_t ourPort = ports.rtpPort();

    const long before = residentKb();
    const long long began = monotonicMs();
    std::thread flood([&] {
        media::NetSocket sender(media::Variant::Roomlink);
        if (sender.Open(0, 0) != 1) return;
        std::uint32_t noise = 12345;
        for (int i = 0; i < 2000; ++i) {
            RtpPacket packet(160);
            packet.setSsrc(0xF100D);
            packet.setSequence(static_cast<std::uint16_t>(i));
            packet.setTimestamp(160u * static_cast<std::uint32_t>(i));
            std::vector<std::uint8_t> datagram;
            switch (i % 5) {
                case 0:
                case 1: datagram = packet.datagram(); break;
                case 2: packet.payload().clear(); datagram = packet.datagram(); break;  // empty payload
                case 3: packet.setPayloadType(8); datagram = packet.datagram(); break;
                default:
                    datagram.resize(1 + i % 40);  // runts and noise
                    for (auto& byte : datagram) byte = static_cast<std::uint8_t>((noise = noise * 1103515245u + 12345u) >> 24);
            }
            sender.SendTo(datagram.data(), static_cast<int>(datagram.size()), loopback(ourPort));
            sleepUntil(began + i + 1);
        }
    });
    const Bytes block = microphoneBlock();
    for (int i = 0; i < 100; ++i) {
        audio.OnCapturedPcm(block.data(), 320);
        sleepUntil(began + 20 * (i + 1));
    }
    flood.join();
    const long long elapsed = monotonicMs() - began;
    ::usleep(50000);  // the last runs of the pump
    const long grown = residentKb() - before;

    int sent = 0;
    std::uint8_t buffer[2048];
    while (peerRtp.RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 100000) > 0) ++sent;
    EXPECT_EQ(sent, 100) << "every microphone frame left";
    EXPECT_LE(played.load(), 200 * (elapsed + 60) / 1000 + 2) << "one frame per 5 ms run";
    EXPECT_GE(played.load(), 100) << "good frames still play";
    EXPECT_FALSE(partSample.load());
    EXPECT_LT(grown, 4096) << "resident memory grew by " << grown << " KiB";

    platform::useManualClock(0);
    ports.close();
    platform::takeRecordedSleeps();
    platform::useRealClock();
}

}  // namespace
}  // namespace sipphone

namespace sipphone {
namespace {

// Start and stop over and over while the capture thread feeds buffers, another thread presses keys and
// the media thread pumps: nothing is sent through a session that stop has freed (run it under the tsan
// preset too).
TEST(AudioChannelThreadTest, StartAndStopWhileTheMicrophoneFeedsAndKeysArrive) {
    Loopback net;
    ASSERT_TRUE(net.ok);
    Channel channel(net);
    std::atomic<bool> done{false};
    const Bytes block = microphoneBlock();
    std::thread microphone([&] {
        while (!done) {
            channel.audio.OnCapturedPcm(block.data(), 300);  // tails carried from buffer to buffer
            std::this_thread::yield();
        }
    });
    std::thread keys([&] {
        for (int key = 1; !done; key = key % 12 + 1) {
            channel.audio.sendDtmf(key);
            std::this_thread::yield();
        }
    });
    std::thread pump([&] {
        while (!done) channel.audio.pump();
    });
    int started = 0;
    for (int cycle = 0; cycle < 200; ++cycle) {
        started += channel.audio.start(net.start(cycle % 2 == 0 ? kPcmuType : kG729Type)) == 0;
        EXPECT_EQ(channel.audio.stop(), 0);
        // The peer's side drained now and then, so its socket never fills.
        if (cycle % 20 == 19) net.drain();
    }
    done = true;
    microphone.join();
    keys.join();
    pump.join();
    EXPECT_EQ(started, 200);
    EXPECT_FALSE(channel.audio.running());
    EXPECT_EQ(channel.audio.tonesWaiting(), 0);
}

}  // namespace
}  // namespace sipphone

namespace sipphone {
namespace {

// A call through Dante with the engine's SOCKS5 settings: our RTP reaches the peer from the relay, and
// the peer's stream, sent back to where ours came from, plays.
TEST(AudioChannelSocksTest, CallThroughDanteReachesThePeerAndPlaysItsStream) {
    if (const std::string why = testsupport::DanteServer::skipReason(); !why.empty()) GTEST_SKIP() << why;
    const auto proxyPort = freeRun(31180, 1);
    ASSERT_TRUE(proxyPort);
    testsupport::TemporaryFolder folder;
    testsupport::DanteServer dante(folder.path(), *proxyPort);
    ASSERT_TRUE(dante.started());

    media::NetSocket peerRtp(media::Variant::Roomlink), peerRtcp(media::Variant::Roomlink);
    std::uint16_t peerPort = 0;
    for (std::uint16_t from = 28400; peerPort == 0 && from < 29000; from = static_cast<std::uint16_t>(from + 8)) {
        const auto base = freeRun(from, 8);
        if (!base) break;
        from = *base;
        const auto candidate = static_cast<std::uint16_t>(*base + 6);
        if (peerRtp.Open(candidate, 0) == 1 && peerRtcp.Open(static_cast<std::uint16_t>(candidate + 1), 0) == 1) {
            peerPort = candidate;
        } else {
            peerRtp.Close();
            peerRtcp.Close();
        }
    }
    ASSERT_NE(peerPort, 0);

    AudioChannel audio;
    audio.useDevices(false);
    std::mutex playedLock;
    std::vector<Bytes> played;
    audio.setPlaybackObserver([&](const std::uint8_t* pcm, int length) {
        std::lock_guard<std::mutex> guard(playedLock);
        played.emplace_back(pcm, pcm + length);
    });
    MediaPorts ports(audio);
    media::SocksServer_t settings;
    std::strcpy(settings.ip, "127.0.0.1");
    settings.port = *proxyPort;
    settings.timeoutSeconds = 2;
    bool opened = false;
    for (int attempt = 0; attempt < 50 && !opened; ++attempt) {  // until danted listens (at most 5 s)
        opened = ports.open(static_cast<std::uint16_t>(peerPort - 6), static_cast<std::uint16_t>(peerPort - 5), &settings);
        if (!opened) ::usleep(100000);
    }
    ASSERT_TRUE(opened) << "danted did not answer; its log:\n" << dante.log();
    MediaStart start;
    start.remoteAddress = "127.0.0.1";
    start.remotePort = peerPort;
    start.payloadType = kPcmuType;
    ASSERT_TRUE(ports.startMedia(start));

    const Bytes block = microphoneBlock();
    for (int i = 0; i < 5; ++i) audio.OnCapturedPcm(block.data(), 320);
    media::NetAddress relay;
    std::vector<RtpPacket> packets;
    std::uint8_t buffer[2048];
    for (int i = 0; i < 5; ++i) {
        const int got = peerRtp.RecvFromTimeout(buffer, sizeof buffer, &relay, 2, 0);
        ASSERT_GT(got, 0) << "packet " << i << "; danted's log:\n" << dante.log();
        auto packet = RtpPacket::parse(buffer, static_cast<std::size_t>(got));
        ASSERT_TRUE(packet);
        packets.push_back(*packet);
    }
    EXPECT_NE(relay.hostPort(), ports.rtpPort()) << "it came from the relay, not from our socket";
    EXPECT_EQ(packets[0].payload().size(), 160u);

    // The peer's stream back to where ours came from.
    Bytes codes(160);
    for (int i = 0; i < 160; ++i) codes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(3 * i + 1);
    for (std::uint16_t sequence = 1; sequence <= 3; ++sequence) {
        RtpPacket packet(160);
        packet.setPayload(codes.data(), codes.size());
        packet.setSequence(sequence);
        packet.setTimestamp(160u * sequence);
        packet.setSsrc(0xD47E);
        const auto datagram = packet.datagram();
        ASSERT_EQ(peerRtp.SendTo(datagram.data(), static_cast<int>(datagram.size()), relay), media::kSentWhole);
    }
    for (int i = 0; i < 200; ++i) {  // the media thread pumps every 5 ms; at most 2 s
        {
            std::lock_guard<std::mutex> guard(playedLock);
            if (played.size() >= 3) break;
        }
        ::usleep(10000);
    }
    {
        std::lock_guard<std::mutex> guard(playedLock);
        ASSERT_EQ(played.size(), 3u);
        for (const Bytes& frame : played) EXPECT_EQ(frame, muLawDecode(codes));
    }
    platform::useManualClock(0);
    ports.close();
    platform::takeRecordedSleeps();
    platform::useRealClock();
}

}  // namespace
}  // namespace sipphone

namespace sipphone {
namespace {

// The engine's media side with the real channel: the media thread's waits over a call, the final
// report at stop, and close giving everything back.
TEST(AudioChannelPortsTest, WaitsOfACallFinalReportAndClose) {
    Loopback net;  // the peer's two ports; the channel's pair goes to MediaPorts
    ASSERT_TRUE(net.ok);
    const std::uint16_t first = net.ours;
    net.rtp.reset();
    net.rtcp.reset();
    AudioChannel audio;
    audio.useDevices(false);
    MediaPorts ports(audio);
    std::mutex waitLock;
    std::vector<int> waits;
    auto recorded = [&] {
        std::lock_guard<std::mutex> guard(waitLock);
        return waits;
    };
    auto waitFor = [&](std::size_t count) {
        for (int i = 0; i < 400 && recorded().size() < count; ++i) ::usleep(5000);  // at most 2 s
        return recorded().size() >= count;
    };
    ports.setWaitObserver([&](int ms) {
        std::lock_guard<std::mutex> guard(waitLock);
        waits.push_back(ms);
    });
    ASSERT_TRUE(ports.open(first, static_cast<std::uint16_t>(first + 1), nullptr));
    ASSERT_TRUE(waitFor(2));
    ASSERT_TRUE(ports.startMedia(net.start(kPcmuType)));
    const Bytes block = microphoneBlock();
    for (int i = 0; i < 4; ++i) audio.OnCapturedPcm(block.data(), 320);
    ASSERT_TRUE(waitFor(recorded().size() + 4));
    ports.stopMedia();
    const std::size_t stoppedAt = recorded().size();
    ASSERT_TRUE(waitFor(stoppedAt + 2));

    EXPECT_EQ(net.received(5).size(), 4u);
    std::uint8_t report[2048];
    const int got = net.peerRtcp->RecvFromTimeout(report, sizeof report, nullptr, 1, 0);
    ASSERT_GE(got, 28) << "the final report at the peer's RTP port + 1";
    EXPECT_EQ(report[1], 200);
    EXPECT_EQ(static_cast<std::uint32_t>(report[20]) << 24 | report[21] << 16 | report[22] << 8 | report[23], 4u)
        << "its packet count is the RTP packets sent";

    platform::useManualClock(0);
    ports.close();
    const auto sleeps = platform::takeRecordedSleeps();
    platform::useRealClock();
    EXPECT_EQ(sleeps, std::vector<std::int64_t>{500});
    EXPECT_FALSE(ports.threadRunning());
    EXPECT_TRUE(media::testing::holdPort(first)) << "both ports are free again";
    EXPECT_TRUE(media::testing::holdPort(static_cast<std::uint16_t>(first + 1)));

    // 10 first, idle 500s, the call's 5s, then 500s again.
    const auto all = recorded();
    ASSERT_GE(all.size(), 6u);
    EXPECT_EQ(all[0], 10);
    std::size_t i = 1;
    while (i < all.size() && all[i] == 500) ++i;
    EXPECT_GE(i, 2u);
    std::size_t fives = 0;
    while (i < all.size() && all[i] == 5) ++i, ++fives;
    EXPECT_GE(fives, 2u);
    ASSERT_LT(i, all.size());
    for (; i < all.size(); ++i) EXPECT_EQ(all[i], 500) << "after the stop, at " << i;
}

}  // namespace
}  // namespace sipphone
