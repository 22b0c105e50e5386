// The engine with its real media side: the audio channel's start boxes, a send with no route raising
// 1168 at the engine's next tick, and a media thread that cannot be made failing the start with 4100.
#include <pthread.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <thread>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AudioTestSupport.h"
#include "engine/MediaPorts.h"
#include "engine/tests/EngineHarness.h"
#include "graph/MediaTypes.h"
#include "platform/msgbox.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace sipphone::testing {
namespace {

using namespace audiotest;

// A capture device whose filter has its input but no output pin: nothing can be suggested or connected.
class CaptureWithoutOutput : public media::SoundCaptureFilter {
public:
    CaptureWithoutOutput() : SoundCaptureFilter(std::vector<Input>{{"麦克风", ""}}) {}
    int pinCount() const override { return 1; }
    media::Pin* GetPin(int index) override { return index == 0 ? SoundCaptureFilter::GetPin(0) : nullptr; }
};

// A capture device that offers only 11025 Hz, which the network sink refuses.
class CaptureAt11025 : public media::SoundCaptureFilter {
public:
    CaptureAt11025() : SoundCaptureFilter(std::vector<Input>{{"麦克风", ""}}), output_(*this) {}
    media::Pin* GetPin(int index) override { return index == 1 ? &output_ : SoundCaptureFilter::GetPin(index); }

private:
    class Output : public media::OutputPin {
    public:
        explicit Output(Filter& owner) : OutputPin(owner, "Capture") {}
        HRESULT CheckMediaType(const media::MediaType& type) override {
            return media::matchesWave(type, 1, 11025, 16) ? S_OK : media::kTypeNotAccepted;
        }
        HRESULT GetMediaType(int position, media::MediaType* type) override {
            if (position != 0) return media::kNoMoreItems;
            *type = media::waveType(1, 11025, 16);
            return S_OK;
        }
        HRESULT DecideBufferSize(media::SampleAllocator&) override { return S_OK; }
    };
    Output output_;
};

// Start shows nothing itself (the call control holds its lock around it); the pump shows the boxes, in
// the order of the steps that failed, and the call's audio still goes out.
TEST(AudioChannelBoxesTest, CaptureGraphFailuresAreShownByThePumpTable) {
    testsupport::TemporaryFolder folder;
    testsupport::ScopedSetting driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedSetting in("SDL_DISKAUDIOFILEIN", folder.write("mic.raw", std::string(3200, '\0')));
    testsupport::ScopedSetting out("SDL_DISKAUDIOFILE", folder / "speaker.raw");
    struct Case {
        const char* name;
        std::function<std::shared_ptr<media::SoundCaptureFilter>()> make;
        std::vector<std::pair<std::string, std::string>> boxes;  // caption, text
    } cases[] = {
        {"no output pin", [] { return std::make_shared<CaptureWithoutOutput>(); },
         {{"SetCapturePinBuffer 错误", ""}, {"SetSendFilter 错误", "无法找到输出 Pin"}}},
        {"a format the sink refuses", [] { return std::make_shared<CaptureAt11025>(); },
         {{"SetSendFilter 错误", media::resultText(media::kNoAcceptableTypes)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::clearRecordedMessageBoxes();
        Loopback net;
        ASSERT_TRUE(net.ok);
        AudioChannel audio;
        audio.setSockets(net.rtp.get(), net.rtcp.get());
        audio.setCaptureFilterMaker([&c](const std::string&) { return c.make(); });
        ASSERT_EQ(audio.start(net.start(kPcmuType)), 0);
        EXPECT_TRUE(platform::recordedMessageBoxes().empty()) << "no box under the caller's locks";
        EXPECT_EQ(audio.pump(), 5);
        const auto boxes = platform::recordedMessageBoxes();
        ASSERT_EQ(boxes.size(), c.boxes.size());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].caption, c.boxes[i].first);
            EXPECT_EQ(boxes[i].text, c.boxes[i].second);
            EXPECT_EQ(boxes[i].type, static_cast<UINT>(MB_OK));
            EXPECT_EQ(boxes[i].owner, nullptr);
        }
        audio.pump();
        EXPECT_EQ(platform::recordedMessageBoxes().size(), c.boxes.size()) << "each box once";
        // No capture graph runs, the playback graph does, and the call's session sends what comes in.
        EXPECT_EQ(audio.captureHolder().mediaControl(), nullptr);
        ASSERT_NE(audio.playbackHolder().mediaControl(), nullptr);
        EXPECT_EQ(audio.playbackHolder().mediaControl()->state(), media::FilterState::Running);
        const Bytes block = microphoneBlock();
        audio.OnCapturedPcm(block.data(), 320);
        EXPECT_EQ(net.received(2).size(), 1u);
        EXPECT_EQ(audio.stop(), 0);
    }
    platform::clearRecordedMessageBoxes();
}

const CallDevices kMediaDevices{"", "", nullptr, nullptr};

// Boxes no one closes until the test lets them go, released on every way out of the test.
struct HeldBoxes {
    HeldBoxes() { platform::holdMessageBoxes(true); }
    ~HeldBoxes() { platform::holdMessageBoxes(false); }
};

// A capture graph that fails shows its boxes while the call's audio runs; a person may leave them open.
// The received audio still plays, and the engine's stop (behind QVSP_Uninit) is not held by them.
TEST(EngineMediaTest, AnOpenBoxStopsNeitherTheReceivedAudioNorTheEnginesStop) {
    testsupport::TemporaryFolder folder;
    testsupport::ScopedSetting driver("SDL_AUDIODRIVER", "disk");
    testsupport::ScopedSetting in("SDL_DISKAUDIOFILEIN", folder.write("mic.raw", std::string(3200, '\0')));
    testsupport::ScopedSetting out("SDL_DISKAUDIOFILE", folder / "speaker.raw");
    platform::clearRecordedMessageBoxes();
    AudioChannel audio;
    audio.setCaptureFilterMaker([](const std::string&) { return std::make_shared<CaptureWithoutOutput>(); });
    std::mutex lock;
    std::condition_variable playedSignal;
    int played = 0;
    audio.setPlaybackObserver([&](const std::uint8_t*, int) {
        std::lock_guard<std::mutex> guard(lock);
        ++played;
        playedSignal.notify_all();
    });
    MediaPorts ports(audio);
    auto h = std::make_unique<Harness>(&ports, 1);
    h->startRegistered(1);
    h->deliver(Harness::responseTo(h->firstRegister(), 200, "r1"));
    Loopback net;
    ASSERT_TRUE(net.ok);
    HeldBoxes held;
    ASSERT_EQ(h->agent().startCall("Bob", "8002", &kMediaDevices, 0), 1);
    const std::string invite = h->sent().back();
    h->deliver(Harness::responseTo(invite, 200, "peer", {},
                                   "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                                   "m=audio " + std::to_string(net.peer) + " RTP/AVP 0\r\n"));
    ASSERT_TRUE(audio.running());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (platform::recordedMessageBoxes().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(platform::recordedMessageBoxes().empty()) << "the failed capture graph's box is up";
    EXPECT_EQ(platform::recordedMessageBoxes()[0].caption, "SetCapturePinBuffer 错误");

    // The peer's audio keeps coming and keeps being played while the box stays open.
    for (std::uint16_t sequence = 1; sequence <= 5; ++sequence) {
        RtpPacket packet(160);
        packet.setPayloadType(0);
        packet.setSequence(sequence);
        packet.setTimestamp(160u * sequence);
        packet.setSsrc(0x51A7E);
        const Bytes codes(160, 0x2A);
        packet.setPayload(codes.data(), codes.size());
        const auto datagram = packet.datagram();
        net.peerRtp->SendTo(datagram.data(), static_cast<int>(datagram.size()), loopback(ports.rtpPort()));
        std::unique_lock<std::mutex> guard(lock);
        EXPECT_TRUE(playedSignal.wait_for(guard, std::chrono::seconds(2), [&] { return played >= sequence; }))
            << "frame " << sequence << " not played";
    }

    // The engine stops with the box still open: about half a second, its own pause, when the machine is
    // idle. A stop that waited for the box would never end while the box is held, so the bound only has
    // to outlast a busy machine.
    constexpr auto kStopBound = std::chrono::seconds(5);
    auto stopped = std::async(std::launch::async, [&] { h->agent().uninit(); });
    const bool inTime = stopped.wait_for(kStopBound) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "the stop waited for the box";
    if (!inTime) platform::holdMessageBoxes(false);
    stopped.get();
    audio.setPlaybackObserver(nullptr);
    h.reset();
}

// A socket whose every send finds no route, as the network would answer it.
class UnreachableSocket : public media::NetSocket {
public:
    int SendTo(const void*, int, const media::NetAddress&) override { return media::kHostUnreachable; }
};

// The engine's ports and thread as they are, with the channel's RTP socket one that has no route.
class UnroutedPath : public AudioPath {
public:
    explicit UnroutedPath(AudioChannel& audio) : audio_(audio) { opened_ = unrouted_.Open(0, 0) == 1; }
    void setSockets(media::NetSocket* rtp, media::NetSocket* rtcp) override {
        audio_.setSockets(rtp != nullptr ? &unrouted_ : nullptr, rtcp);
    }
    int start(const MediaStart& start) override { return audio_.start(start); }
    int stop() override { return audio_.stop(); }
    int pump() override { return audio_.pump(); }
    void setRecordLevel(double level) override { audio_.setRecordLevel(level); }
    void setPlayVolume(int volume) override { audio_.setPlayVolume(volume); }
    void sendDtmf(int key) override { audio_.sendDtmf(key); }
    bool opened_ = false;

private:
    AudioChannel& audio_;
    UnreachableSocket unrouted_;
};


TEST(EngineMediaTest, SendWithNoRouteRaises1168AtTheNextTick) {
    AudioChannel audio;
    audio.useDevices(false);
    UnroutedPath path(audio);
    ASSERT_TRUE(path.opened_);
    MediaPorts ports(path);
    Harness h(&ports, 1);
    audio.setMediaState(&h.agent().mediaState());
    h.startRegistered(1);
    h.deliver(Harness::responseTo(h.firstRegister(), 200, "r1"));
    ASSERT_EQ(h.agent().startCall("Bob", "8002", &kMediaDevices, 0), 1);
    ASSERT_EQ(h.sent().size(), 1u);
    const std::string invite = h.sent()[0];
    const std::string answer = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                               "m=audio 7078 RTP/AVP 0\r\n";
    h.deliver(Harness::responseTo(invite, 200, "peer", {}, answer));
    ASSERT_EQ(h.codes(), std::vector<std::uint32_t>{event::kAnswered});
    ASSERT_TRUE(audio.running()) << "the call's audio started on the engine's ports";
    h.advanceTo(h.now() + 1000);
    EXPECT_EQ(h.codes(), std::vector<std::uint32_t>{event::kAnswered}) << "nothing sent yet, nothing wrong";

    // The microphone's first block finds no route; the engine tells at its next tick, and at every
    // tick after.
    const Bytes block = microphoneBlock();
    audio.OnCapturedPcm(block.data(), 320);
    const std::int64_t sentAt = h.now();
    h.advanceTo(sentAt + 400);
    ASSERT_EQ(h.codes().size(), 2u);
    EXPECT_EQ(h.codes()[1], event::kMediaUnreachable);
    EXPECT_LE(h.eventTimes()[1] - sentAt, 400);
    EXPECT_EQ(h.agent().registrationState(), regstate::kNotRegistered);
    EXPECT_EQ(h.agent().callState(), callstate::kIdle) << "the call is back to idle";
    // The state stays until the engine starts again: every tick in the next 800 ms tells again.
    h.advanceTo(h.now() + 800);
    ASSERT_GE(h.codes().size(), 4u);
    for (std::size_t i = 1; i < h.codes().size(); ++i) EXPECT_EQ(h.codes()[i], event::kMediaUnreachable) << i;
}

// The engine's own open from 10000 upwards, with the port it would take held by another socket: the
// offer names the port RTP got, and the call's start keeps it after the held port is free again.
TEST(EngineMediaTest, OfferNamesThePortRtpBoundAndTheCallKeepsIt) {
    auto other = std::make_unique<media::NetSocket>();
    ASSERT_EQ(other->Open(MediaPorts::kRtpPort, 0), 1);
    const std::uint16_t held = other->boundPort();
    AudioChannel audio;
    audio.useDevices(false);
    MediaPorts ports(audio);
    Harness h(&ports, 1);
    h.startRegistered(1);
    h.deliver(Harness::responseTo(h.firstRegister(), 200, "r1"));
    const std::uint16_t bound = ports.rtpPort();
    ASSERT_GT(bound, held);
    ASSERT_EQ(h.agent().startCall("Bob", "8002", &kMediaDevices, 0), 1);
    ASSERT_EQ(h.sent().size(), 1u);
    const std::string invite = h.sent()[0];
    EXPECT_NE(invite.find("m=audio " + std::to_string(bound) + " RTP/AVP 0\r\n"), std::string::npos) << invite;

    other.reset();  // the lower port is free again before the answer
    Loopback net;
    ASSERT_TRUE(net.ok);
    const std::string answer = "v=0\r\no=peer 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio " +
                               std::to_string(net.peer) + " RTP/AVP 0\r\n";
    h.deliver(Harness::responseTo(invite, 200, "peer", {}, answer));
    ASSERT_TRUE(audio.running());
    EXPECT_EQ(ports.rtpPort(), bound);
    ASSERT_NE(ports.rtpSocket(), nullptr);
    EXPECT_EQ(ports.rtpSocket()->boundPort(), bound);
    // The peer's audio sent to the offered port is played by the engine's media thread.
    std::mutex lock;
    std::condition_variable playedSignal;
    std::vector<Bytes> played;
    audio.setPlaybackObserver([&](const std::uint8_t* pcm, int length) {
        std::lock_guard<std::mutex> guard(lock);
        played.emplace_back(pcm, pcm + length);
        playedSignal.notify_all();
    });
    Bytes codes(160, 0x2A);
    RtpPacket packet(codes.size());
    packet.setPayloadType(0);
    packet.setSequence(1);
    packet.setSsrc(0x51A7E);
    packet.setPayload(codes.data(), codes.size());
    const auto datagram = packet.datagram();
    net.peerRtp->SendTo(datagram.data(), static_cast<int>(datagram.size()), loopback(bound));
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(playedSignal.wait_for(guard, std::chrono::seconds(5), [&] { return !played.empty(); }));
        EXPECT_EQ(played[0], muLawDecode(codes));
    }
    audio.setPlaybackObserver(nullptr);
}

// Threads made from now on ask for a stack no address space holds, so making one fails in the C
// library as it would when the process runs out of memory or threads.
class NoThreadsCanStart {
public:
    NoThreadsCanStart() {
        pthread_getattr_default_np(&previous_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t{1} << 62);
        set_ = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~NoThreadsCanStart() {
        pthread_setattr_default_np(&previous_);
        pthread_attr_destroy(&previous_);
    }
    bool set_ = false;

private:
    pthread_attr_t previous_;
};

TEST(EngineMediaTest, MediaThreadThatCannotStartFailsTheStartWith4100) {
    AudioChannel audio;
    audio.useDevices(false);
    MediaPorts ports(audio);
    Harness h(&ports);
    {
        NoThreadsCanStart noThreads;
        ASSERT_TRUE(noThreads.set_);
        EXPECT_FALSE(h.init());
        EXPECT_EQ(h.agent().lastError(), 4100u);
        EXPECT_FALSE(ports.threadRunning());
        EXPECT_EQ(ports.rtpPort(), 0) << "the ports opened for the thread are closed again";
        EXPECT_EQ(ports.rtpSocket(), nullptr);
    }
    ASSERT_TRUE(h.init()) << "the next start works";
    EXPECT_EQ(h.agent().lastError(), 0u);
    EXPECT_TRUE(ports.threadRunning());
    EXPECT_NE(ports.rtpPort(), 0);
}

}  // namespace
}  // namespace sipphone::testing
