// The audio channel driven directly: captured PCM in through OnCapturedPcm and the pump run by the test,
// the call's session sending to a loopback listener that stands for the peer.
#include "engine/AudioChannel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "engine/EngineTypes.h"
#include "platform/clock.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace sipphone {
namespace {

using namespace audiotest;

// A channel on loopback sockets with a PCMU call started.
class AudioChannelCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(net.ok);
        ASSERT_EQ(channel.audio.start(net.start(kPcmuType)), 0);
    }

    Loopback net;
    Channel channel{net};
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

TEST_F(AudioChannelCallTest, ThreeKeysGiveFiveToneBlocksThenOneOfTheMicrophoneEach) {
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

TEST_F(AudioChannelCallTest, ThirtyOneKeysWaitAndTheNextIsDropped) {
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

TEST_F(AudioChannelCallTest, PumpPlaysOneFrameARunByTheFramesOwnType) {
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

TEST_F(AudioChannelCallTest, StopSendsTheFinalReportToTheRtcpPortCountingThePackets) {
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
