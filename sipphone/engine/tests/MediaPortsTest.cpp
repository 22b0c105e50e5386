#include "engine/MediaPorts.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "platform/clock.h"

namespace sipphone {
namespace {

using media::testing::freeRun;
using media::testing::holdPort;

// The audio behind the ports: answers the pump as the channel does (5 ms with a call's media, 500 without)
// and keeps what it was asked.
class TestAudio : public AudioPath {
public:
    void setSockets(media::NetSocket* rtpSocket, media::NetSocket* rtcpSocket) override {
        std::lock_guard<std::mutex> guard(lock);
        rtp = rtpSocket;
        rtcp = rtcpSocket;
    }
    int start(const MediaStart& request) override {
        std::lock_guard<std::mutex> guard(lock);
        starts.push_back(request);
        running = true;
        return 0;
    }
    int stop() override {
        std::lock_guard<std::mutex> guard(lock);
        ++stops;
        const bool was = running;
        running = false;
        return was ? 0 : 1;
    }
    int pump() override {
        std::lock_guard<std::mutex> guard(lock);
        ++pumps;
        return running ? 5 : 500;
    }
    void setRecordLevel(double) override {}
    void setPlayVolume(int) override {}
    void sendDtmf(int) override {}

    std::mutex lock;
    media::NetSocket* rtp = nullptr;
    media::NetSocket* rtcp = nullptr;
    std::vector<MediaStart> starts;
    int stops = 0;
    int pumps = 0;
    bool running = false;
};

// The waits the media thread announced, safe to read from the test.
class WaitRecord {
public:
    void add(int ms) {
        std::lock_guard<std::mutex> guard(lock_);
        waits_.push_back(ms);
    }
    std::vector<int> waits() const {
        std::lock_guard<std::mutex> guard(lock_);
        return waits_;
    }
    // Bounded: at most two seconds.
    bool waitFor(std::size_t count) const {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < end) {
            if (waits().size() >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

private:
    mutable std::mutex lock_;
    std::vector<int> waits_;
};

bool received(media::NetSocket& socket, std::uint16_t port) {
    media::NetSocket sender;
    if (sender.Open(0, 0) != 1) return false;
    if (sender.SendTo("rtp", 3, media::NetAddress::fromText("127.0.0.1", port)) != media::kSentWhole) return false;
    char buffer[8];
    return socket.RecvFromTimeout(buffer, sizeof buffer, nullptr, 2, 0) == 3;
}

TEST(MediaPortsTest, HeldPortIsSkippedAndReopenKeepsTheAdvertisedPort) {
    const auto base = freeRun(26000, 4);
    ASSERT_TRUE(base);
    auto other = holdPort(*base);
    ASSERT_TRUE(other);
    TestAudio audio;
    MediaPorts ports(audio);
    ASSERT_TRUE(ports.open(*base, static_cast<std::uint16_t>(*base + 1), nullptr));
    EXPECT_EQ(ports.rtpPort(), *base + 1) << "the next free port, which the SDP then names";
    ASSERT_NE(ports.rtcpSocket(), nullptr);
    EXPECT_EQ(ports.rtcpSocket()->boundPort(), *base + 2) << "RTCP takes the next one RTP left";
    EXPECT_EQ(audio.rtp, ports.rtpSocket());
    EXPECT_EQ(audio.rtcp, ports.rtcpSocket());

    other.reset();  // the lower port is free again
    MediaStart start;
    start.remoteAddress = "127.0.0.1";
    start.remotePort = 4000;
    start.payloadType = 0;
    ASSERT_TRUE(ports.startMedia(start));
    EXPECT_EQ(ports.rtpPort(), *base + 1);
    EXPECT_EQ(ports.rtpSocket()->boundPort(), *base + 1);
    EXPECT_EQ(ports.rtcpSocket()->boundPort(), *base + 2);
    ASSERT_EQ(audio.starts.size(), 1u);
    EXPECT_EQ(audio.starts[0].remotePort, 4000);
    // The reopened socket is the one the audio reads: a datagram to the advertised port arrives.
    EXPECT_TRUE(received(*audio.rtp, static_cast<std::uint16_t>(*base + 1)));
    ports.close();
}

TEST(MediaPortsTest, ReopenFailureMeansNoAudio) {
    const auto base = freeRun(26100, 2);
    ASSERT_TRUE(base);
    TestAudio audio;
    MediaPorts ports(audio);
    ASSERT_TRUE(ports.open(*base, static_cast<std::uint16_t>(*base + 1), nullptr));
    // A socket that lost its port (closed under the ports' feet) cannot come back on it.
    audio.rtcp->Close();
    EXPECT_FALSE(ports.startMedia(MediaStart{}));
    EXPECT_TRUE(audio.starts.empty());
    EXPECT_EQ(ports.rtpPort(), *base) << "the advertised port stays what the SDP said";
    ports.close();
}

TEST(MediaPortsTest, OpenFailsWhenNoPortCanBeBound) {
    TestAudio audio;
    MediaPorts ports(audio);
    // Above the range's top nothing is tried, so nothing binds.
    EXPECT_FALSE(ports.open(40000, 40001, nullptr));
    EXPECT_EQ(ports.rtpPort(), 0);
    EXPECT_FALSE(ports.threadRunning());
    EXPECT_EQ(audio.rtp, nullptr);
}

TEST(MediaPortsTest, ThreadWaitsFollowThePumpAndCloseFreesEverything) {
    const auto base = freeRun(26200, 2);
    ASSERT_TRUE(base);
    TestAudio audio;
    MediaPorts ports(audio);
    WaitRecord record;
    ports.setWaitObserver([&record](int ms) { record.add(ms); });
    ASSERT_TRUE(ports.open(*base, static_cast<std::uint16_t>(*base + 1), nullptr));
    ASSERT_TRUE(ports.threadRunning());
    ASSERT_TRUE(record.waitFor(2));  // 10, then the idle pump's 500
    ASSERT_TRUE(ports.startMedia(MediaStart{}));
    ASSERT_TRUE(record.waitFor(5));  // the 500 ends, then the call's 5s
    ports.stopMedia();
    const auto stoppedAt = record.waits().size();
    ASSERT_TRUE(record.waitFor(stoppedAt + 2));

    platform::useManualClock(0);
    ports.close();
    const auto sleeps = platform::takeRecordedSleeps();
    platform::useRealClock();
    EXPECT_EQ(sleeps, std::vector<std::int64_t>{500}) << "the pause at close";
    EXPECT_FALSE(ports.threadRunning());

    const auto waits = record.waits();
    ASSERT_GE(waits.size(), 5u);
    EXPECT_EQ(waits[0], 10);
    EXPECT_EQ(waits[1], 500);
    // The shape of a call: idle 500s, the call's 5s, idle again.
    std::size_t i = 1;
    while (i < waits.size() && waits[i] == 500) ++i;
    std::size_t fives = 0;
    while (i < waits.size() && waits[i] == 5) ++i, ++fives;
    EXPECT_GE(fives, 1u);
    ASSERT_LT(i, waits.size());
    for (; i < waits.size(); ++i) EXPECT_EQ(waits[i], 500) << "after the stop, at " << i;

    // Both ports are free for anyone, the audio has no sockets and was stopped.
    EXPECT_TRUE(holdPort(*base));
    EXPECT_TRUE(holdPort(static_cast<std::uint16_t>(*base + 1)));
    EXPECT_EQ(audio.rtp, nullptr);
    EXPECT_EQ(audio.rtcp, nullptr);
    EXPECT_EQ(audio.stops, 2);
    EXPECT_EQ(ports.rtpPort(), 0);
    EXPECT_EQ(record.waits().size(), waits.size()) << "no wait after the join";
}

TEST(MediaPortsTest, OpenTwiceIsRefusedAndReopenAfterCloseWorks) {
    const auto base = freeRun(26300, 2);
    ASSERT_TRUE(base);
    TestAudio audio;
    MediaPorts ports(audio);
    platform::useManualClock(0);  // the close pauses on the manual clock
    ASSERT_TRUE(ports.open(*base, static_cast<std::uint16_t>(*base + 1), nullptr));
    EXPECT_FALSE(ports.open(*base, static_cast<std::uint16_t>(*base + 1), nullptr));
    EXPECT_EQ(ports.rtpPort(), *base) << "the first open's sockets stay";
    ports.close();
    ASSERT_TRUE(ports.open(*base, static_cast<std::uint16_t>(*base + 1), nullptr));
    EXPECT_EQ(ports.rtpPort(), *base) << "close gave the port back";
    ports.close();
    platform::takeRecordedSleeps();
    platform::useRealClock();
}

}  // namespace
}  // namespace sipphone
