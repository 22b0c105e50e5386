// The audio channel on its media thread and under load: a flood of datagrams, start and stop racing the
// capture thread and keys, a call through a SOCKS5 relay, and the media ports' waits over a call.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "NetTestSupport.h"
#include "engine/AudioChannel.h"
#include "engine/MediaPorts.h"
#include "platform/clock.h"
#include "testsupport/DanteServer.h"
#include "testsupport/TemporaryFolder.h"

namespace sipphone {
namespace {

using namespace audiotest;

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

// Opens the peer's RTP and RTCP sockets on the top two ports of a free run of eight between `from` and
// `to`, leaving the six below them for the engine's ports; the peer's RTP port, 0 when no run was found.
std::uint16_t openPeerPorts(media::NetSocket& peerRtp, media::NetSocket& peerRtcp, std::uint16_t from, std::uint16_t to) {
    for (; from < to; from = static_cast<std::uint16_t>(from + 8)) {
        const auto base = freeRun(from, 8);
        if (!base) return 0;
        from = *base;
        const auto candidate = static_cast<std::uint16_t>(*base + 6);
        if (peerRtp.Open(candidate, 0) == 1 && peerRtcp.Open(static_cast<std::uint16_t>(candidate + 1), 0) == 1) return candidate;
        peerRtp.Close();
        peerRtcp.Close();
    }
    return 0;
}

// 1,000 datagrams a second for 2 s at the RTP port while a call runs on the media thread: good PCMU,
// empty payloads, A-law, runts and noise. The pump plays at most one frame per 5 ms run, memory stays

TEST(AudioChannelFloodTest, AThousandDatagramsASecondLeaveSendingAlone) {
    // The peer's two ports, exactly; the engine's ports from below them upwards.
    media::NetSocket peerRtp(media::Variant::Roomlink), peerRtcp(media::Variant::Roomlink);
    const std::uint16_t peerPort = openPeerPorts(peerRtp, peerRtcp, 27600, 28400);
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
    ::usleep(50000);  // the last runs of the pump
    // What has played by now against the time gone by now: the pump plays on what is left in its
    // ring, and on a busy machine the pause above may last well beyond its 50 ms.
    const int playedBy = played.load();
    const long long elapsed = monotonicMs() - began;
    const long grown = residentKb() - before;

    int sent = 0;
    std::uint8_t buffer[2048];
    while (peerRtp.RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 100000) > 0) ++sent;
    EXPECT_EQ(sent, 100) << "every microphone frame left";
    EXPECT_LE(playedBy, 200 * (elapsed + 10) / 1000 + 2) << "one frame per 5 ms run";
    EXPECT_GE(played.load(), 100) << "good frames still play";
    EXPECT_FALSE(partSample.load());
    EXPECT_LT(grown, 4096) << "resident memory grew by " << grown << " KiB";

    platform::useManualClock(0);
    ports.close();
    platform::takeRecordedSleeps();
    platform::useRealClock();
}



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
    const std::uint16_t peerPort = openPeerPorts(peerRtp, peerRtcp, 28400, 29000);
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
    for (int attempt = 0; attempt < 200 && !opened; ++attempt) {  // until danted listens (at most 20 s on a busy machine)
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
