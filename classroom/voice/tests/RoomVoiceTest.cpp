// Roomlink's voice side inside the room control, against the classroom test server and its voice side
// on 127.0.0.1: real Voicelink processes per voice port, and the microphone (SDL's disk capture
// playing a speech fixture) sent as voice datagrams that libavcodec's iLBC decoder turns back into the
// fixture.
#include <gtest/gtest.h>

#include <future>
#include <signal.h>

#include <cerrno>
#include <future>
#include <set>
#include <thread>

#include "ClassroomCtrl.h"
#include "CodedSpeech.h"
#include "support/IlbcMeasures.h"
#include "IlbcCodec.h"
#include "RoomVoiceSide.h"
#include "VoiceProtocol.h"
#include "platform/msgbox.h"
#include "testsupport/ClassroomServer.h"
#include "testsupport/ClassroomVoiceServer.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

namespace ct = classroomtest;
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A Stop that waits for a box held open never ends while it is held; one that does not wait ends in well
// under a second. The bound only has to outlast a busy machine.
constexpr auto kStopBound = std::chrono::seconds(5);
using testsupport::ScopedSetting;
using voicetest::soundedSamples;

const std::string kToken = "room-token-secret-4711";


bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

struct Events {
    std::mutex mutex;
    std::vector<int> codes;
    static void collect(int code, std::intptr_t, std::intptr_t, std::intptr_t user) {
        auto* self = reinterpret_cast<Events*>(user);
        std::lock_guard guard(self->mutex);
        self->codes.push_back(code);
    }
    std::size_t count(int code) {
        std::lock_guard guard(mutex);
        return static_cast<std::size_t>(std::count(codes.begin(), codes.end(), code));
    }
};

// The control with the real voice side: Voicelink from the build's program folder, a device list the
// test chooses, the Pellvid stand-in beside it.
class RoomVoice : public ::testing::Test {
protected:
    // Voicelink is looked for in programFolder.
    void build(voice::MediaDevices devices, const fs::path& programFolder = fs::path(VOICELINK_FILE).parent_path()) {
        fs::copy_file(PELLVID_STUB_FILE, folder.path() / "Pellvid.dll");
        side = std::make_unique<voice::RoomVoiceSide>(programFolder, [devices] { return devices; });
        control = std::make_unique<room::ClassroomCtrl>(*side, folder.path());
        side->bindEvents(control.get());
        ASSERT_EQ(control->SetNotifyCallback(Events::collect, reinterpret_cast<std::intptr_t>(&events)), 1);
        ASSERT_EQ(control->Start(0), 1);
    }
    void TearDown() override {
        control.reset();
        side.reset();
    }
    void logInAndEnter(const std::uint16_t (&ports)[3]) {
        server.answerLogin(0, 42);
        ct::EnterAnswer answer;
        for (int i = 0; i < 3; ++i) answer.ports[i] = ports[i];
        server.answerEnter(answer);
        ASSERT_EQ(control->session().Connect("127.0.0.1", server.port(), kToken.c_str()), 1);
        ASSERT_TRUE(waitUntil([&] { return events.count(room::RE_LOGIN_RESULT) == 1; }));
        ASSERT_EQ(control->session().EnterRoom(7), 1);
        ASSERT_TRUE(waitUntil([&] { return events.count(room::RE_ENTER_RESULT) == 1; }));
        side->drain();
    }

    testsupport::TemporaryFolder folder;
    ct::ClassroomServer server;
    ct::ClassroomVoiceServer voiceServer{3};
    Events events;
    std::unique_ptr<voice::RoomVoiceSide> side;
    std::unique_ptr<room::ClassroomCtrl> control;
};

const voice::MediaDevices kBoth{{"Microphone"}, {"Speakers"}};

TEST_F(RoomVoice, OneVoicelinkPerPortLogsInAndLeavingEndsThemAll) {
    build(kBoth);
    voiceServer.answerLogins(0);
    const std::uint16_t ports[3] = {voiceServer.voicePort(0), voiceServer.voicePort(1), voiceServer.voicePort(2)};
    logInAndEnter(ports);
    const auto processes = side->processes();
    ASSERT_EQ(processes.size(), 3u);

    auto isLogin = [](const ct::ClassroomVoiceServer::Datagram& d) { return !d.bytes.empty() && d.bytes[0] == 1; };
    ASSERT_TRUE(voiceServer.waitFor([&] { return voiceServer.count(isLogin) >= 3; }));
    std::set<std::uint16_t> reached, from;
    for (const auto& d : voiceServer.received()) {
        if (!isLogin(d)) continue;
        reached.insert(d.voicePort);
        from.insert(d.fromPort);
        EXPECT_GE(d.fromPort, 14000);
        EXPECT_LE(d.fromPort, 15000);
        ASSERT_EQ(d.bytes.size(), 46u);
        EXPECT_EQ(ct::getLe(d.bytes, 1, 4), 42u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(d.bytes.data()) + 5), kToken);
    }
    EXPECT_EQ(reached, (std::set<std::uint16_t>(ports, ports + 3)));
    EXPECT_EQ(from.size(), 3u);
    for (const auto& [port, pid] : processes) {
        const std::string commandLine = testsupport::readFile("/proc/" + std::to_string(pid) + "/cmdline");
        EXPECT_EQ(commandLine.find(kToken), std::string::npos) << "port " << port;
    }

    EXPECT_EQ(control->session().LeaveRoom(), 1);
    EXPECT_TRUE(side->processes().empty());
    for (const auto& [port, pid] : processes) EXPECT_TRUE(gone(pid)) << "ended and reaped: port " << port;
    const std::size_t before = voiceServer.received().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(voiceServer.received().size(), before);
}

// The voice server sends speech coded by our encoder to the Voicelink of one port; under SDL's disk
// driver that process writes what our decoder makes of the frames (the output's gain is 1).
TEST_F(RoomVoice, TheServersFramesPlayFromThatPortsVoicelink) {
    ScopedSetting driver("SDL_AUDIODRIVER", "disk");
    ScopedSetting out("SDL_DISKAUDIOFILE", (folder.path() / "speaker.raw").string());
    build(kBoth);
    const std::uint16_t port = voiceServer.voicePort(1);
    const std::uint16_t ports[3] = {port, port, port};  // one process, so one writer of the file
    logInAndEnter(ports);
    ASSERT_EQ(side->processes().size(), 1u);
    auto isLogin = [](const ct::ClassroomVoiceServer::Datagram& d) { return !d.bytes.empty() && d.bytes[0] == 1; };
    ASSERT_TRUE(voiceServer.waitFor([&] { return voiceServer.count(isLogin) >= 1; }));
    const std::uint16_t client = voiceServer.received().front().fromPort;

    const voicetest::CodedSpeech coded = voicetest::codeSpeech(ilbc::measures::loadFixture("speech_male.raw"), 25);
    ASSERT_EQ(coded.frames.size(), 25u);
    voiceServer.send(1, client, {2, 0});
    for (std::size_t f = 0; f < coded.frames.size(); ++f)
        voiceServer.send(1, client, ct::ClassroomVoiceServer::voice(static_cast<std::uint32_t>(f + 1), coded.frames[f].data()));
    // Silence before the sound, and wherever a frame came late on a busy machine, is the device's: the
    // sounded samples are those our decoder gave, in order.
    const auto wanted = soundedSamples(coded.pcm);
    ASSERT_GT(wanted.size(), 3000u);
    std::vector<std::int16_t> played;
    waitUntil([&] {
        played = soundedSamples(testsupport::readFile(folder.path() / "speaker.raw"));
        return played.size() >= wanted.size();
    });
    EXPECT_EQ(played, wanted);
}

TEST_F(RoomVoice, APortListedTwiceStartsOneProcess) {
    build(kBoth);
    const std::uint16_t ports[3] = {voiceServer.voicePort(0), voiceServer.voicePort(0), voiceServer.voicePort(1)};
    logInAndEnter(ports);
    EXPECT_EQ(side->processes().size(), 2u);
    control->Stop();
    EXPECT_TRUE(side->processes().empty());
}

TEST_F(RoomVoice, WithoutAnOutputDeviceNoneStarts) {
    build(voice::MediaDevices{{"Microphone"}, {}});
    const std::uint16_t ports[3] = {voiceServer.voicePort(0), voiceServer.voicePort(1), voiceServer.voicePort(2)};
    logInAndEnter(ports);
    EXPECT_TRUE(side->processes().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(voiceServer.received().empty());
}

TEST_F(RoomVoice, AProgramThatCannotStartShowsABoxForEachPortAndTheRoomIsEntered) {
    platform::clearRecordedMessageBoxes();
    fs::create_directories(folder.path() / "empty");
    build(kBoth, folder.path() / "empty");
    const std::uint16_t ports[3] = {voiceServer.voicePort(0), voiceServer.voicePort(1), voiceServer.voicePort(2)};
    logInAndEnter(ports);
    EXPECT_TRUE(side->processes().empty());
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 3u) << "every port is tried";
    for (const auto& box : boxes) {
        EXPECT_EQ(box.caption, "错误");
        EXPECT_FALSE(box.text.empty());
    }
    EXPECT_TRUE(control->session().IsInRoom());
}

// The voice worker's box may stay open: the room's Stop, which joins the worker, does not wait for it.
TEST_F(RoomVoice, AnOpenBoxDoesNotHoldTheRoomsStop) {
    platform::clearRecordedMessageBoxes();
    struct Held {
        Held() { platform::holdMessageBoxes(true); }
        ~Held() { platform::holdMessageBoxes(false); }
    } held;
    fs::create_directories(folder.path() / "empty");
    build(kBoth, folder.path() / "empty");
    server.answerLogin(0, 42);
    ct::EnterAnswer answer;
    for (int i = 0; i < 3; ++i) answer.ports[i] = voiceServer.voicePort(i);
    server.answerEnter(answer);
    ASSERT_EQ(control->session().Connect("127.0.0.1", server.port(), kToken.c_str()), 1);
    ASSERT_TRUE(waitUntil([&] { return events.count(room::RE_LOGIN_RESULT) == 1; }));
    ASSERT_EQ(control->session().EnterRoom(7), 1);
    // Every port is tried, each with its own box, while no box is answered (they are held open).
    ASSERT_TRUE(waitUntil([&] { return platform::recordedMessageBoxes().size() == 3u; }))
        << platform::recordedMessageBoxes().size() << " of the three ports' boxes are up";
    auto stopped = std::async(std::launch::async, [&] { control->Stop(); });
    const bool inTime = stopped.wait_for(kStopBound) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "Stop waited for the box";
    if (!inTime) platform::holdMessageBoxes(false);
    stopped.get();
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 3u);
}

// The microphone's box comes on the voice worker as well: with no input that is a microphone (no sound
// system at all here, so the capture filter has no input) the box stays open, and neither the room's
// Stop nor the worker waits for it; sending never started.
TEST_F(RoomVoice, AnOpenMicrophoneBoxDoesNotHoldTheRoomsStop) {
    ScopedSetting driver("SDL_AUDIODRIVER", "no-such-driver");
    platform::clearRecordedMessageBoxes();
    struct Held {
        Held() { platform::holdMessageBoxes(true); }
        ~Held() { platform::holdMessageBoxes(false); }
    } held;
    build(kBoth);
    server.answerLogin(0, 42);
    ASSERT_EQ(control->session().Connect("127.0.0.1", server.port(), kToken.c_str()), 1);
    ASSERT_TRUE(waitUntil([&] { return events.count(room::RE_LOGIN_RESULT) == 1; }));
    server.push(0, ct::voiceTarget("127.0.0.1", voiceServer.voicePort(0)));
    ASSERT_TRUE(waitUntil([&] { return !platform::recordedMessageBoxes().empty(); })) << "the microphone's box is up";
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "无法找到麦克风输入端");
    EXPECT_EQ(boxes[0].caption, "错误");
    auto stopped = std::async(std::launch::async, [&] { control->Stop(); });
    const bool inTime = stopped.wait_for(kStopBound) == std::future_status::ready;
    EXPECT_TRUE(inTime) << "Stop waited for the box";
    if (!inTime) platform::holdMessageBoxes(false);
    stopped.get();
    EXPECT_EQ(events.count(room::RE_MICROPHONE_ON), 0u);
}

TEST(RoomVoiceDevices, NamesAreGbkOfAtMost127Bytes) {
    EXPECT_EQ(voice::deviceName("Built-in Audio"), "Built-in Audio");
    EXPECT_EQ(voice::deviceName(std::string(200, 'a')), std::string(127, 'a'));
    // 126 ASCII bytes and a two-byte character: the character does not fit and is left out whole.
    const std::string utf8 = std::string(126, 'a') + reinterpret_cast<const char*>(u8"麦");
    EXPECT_EQ(voice::deviceName(utf8), std::string(126, 'a'));
    const std::string fits = std::string(125, 'a') + reinterpret_cast<const char*>(u8"麦");
    EXPECT_EQ(voice::deviceName(fits), std::string(125, 'a') + "麦");
}

// --- the microphone ---

class RoomMicrophone : public RoomVoice {
protected:
    void SetUp() override {
        input = ilbc::measures::loadFixture("speech_female.raw");
        input.resize(8000 * 3);  // 3 s: more than the test listens to
        std::string bytes;
        for (std::int16_t s : input) {
            bytes.push_back(static_cast<char>(s & 0xFF));
            bytes.push_back(static_cast<char>((static_cast<std::uint16_t>(s) >> 8) & 0xFF));
        }
        const std::string file = folder.write("mic.raw", bytes);
        settings.push_back(std::make_unique<ScopedSetting>("SDL_AUDIODRIVER", "disk"));
        settings.push_back(std::make_unique<ScopedSetting>("SDL_DISKAUDIOFILEIN", file));
        settings.push_back(std::make_unique<ScopedSetting>("SDL_DISKAUDIOFILE", (folder.path() / "out.raw").string()));
        build(kBoth);
        server.answerLogin(0, 42);
        ASSERT_EQ(control->session().Connect("127.0.0.1", server.port(), kToken.c_str()), 1);
        ASSERT_TRUE(waitUntil([&] { return events.count(room::RE_LOGIN_RESULT) == 1; }));
    }
    // The voice datagrams the target (voice port 0 of the voice server) has had so far.
    std::vector<Bytes> sentVoice() {
        std::vector<Bytes> out;
        for (const auto& d : voiceServer.received()) {
            if (d.voicePort == voiceServer.voicePort(0)) out.push_back(d.bytes);
        }
        return out;
    }
    void target() { server.push(0, ct::voiceTarget("127.0.0.1", voiceServer.voicePort(0))); }

    ilbc::measures::Samples input;
    std::vector<std::unique_ptr<ScopedSetting>> settings;
};

TEST_F(RoomMicrophone, CapturedSpeechGoesOutAsNumberedFramesMuteStopAndRestart) {
    target();
    ASSERT_TRUE(waitUntil([&] { return events.count(room::RE_MICROPHONE_ON) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return sentVoice().size() >= 40; }));
    auto sent = sentVoice();
    ilbc::measures::Frames frames;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const Bytes& d = sent[i];
        ASSERT_EQ(d.size(), 46u);
        EXPECT_EQ(d[0], 4);
        EXPECT_EQ(ct::getLe(d, 1, 4), i + 1);
        EXPECT_EQ(d[5], 1);
        EXPECT_EQ(ct::getLe(d, 6, 2), 38u);
        frames.insert(frames.end(), d.begin() + 8, d.end());
    }
    int refused = -1;
    const auto decoded = ilbc::measures::decodeReference(frames, &refused);
    EXPECT_EQ(refused, 0);
    ilbc::measures::Samples reference(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(decoded.size()));
    const int delay = ilbc::measures::bestDelay(reference, decoded, 160);
    const double snr = ilbc::measures::segmentalSnr(reference, decoded, delay);
    EXPECT_GE(snr, 6.0) << "delay " << delay;
    std::printf("microphone through libavcodec: %.2f dB at delay %d over %zu frames\n", snr, delay, sent.size());

    control->MuteMicrophone();
    side->drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a block on its way may still arrive
    const std::size_t muted = sentVoice().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sentVoice().size(), muted);
    control->UnmuteMicrophone();
    ASSERT_TRUE(waitUntil([&] { return sentVoice().size() >= muted + 3; }));
    sent = sentVoice();
    EXPECT_EQ(ct::getLe(sent.back(), 1, 4), sent.size()) << "numbers go on after the pause";

    server.push(0, ct::voiceStop());
    ASSERT_TRUE(waitUntil([&] { return events.count(room::RE_MICROPHONE_OFF) == 1; }));
    side->drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a block on its way may still arrive
    const std::size_t stopped = sentVoice().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sentVoice().size(), stopped);

    target();
    ASSERT_TRUE(waitUntil([&] { return events.count(room::RE_MICROPHONE_ON) == 2; }));
    ASSERT_TRUE(waitUntil([&] { return sentVoice().size() > stopped; }));
    EXPECT_EQ(ct::getLe(sentVoice()[stopped], 1, 4), 1u) << "a new target counts from 1 again";
}

TEST_F(RoomMicrophone, RendererKeepsTheTailOfABlockForTheNextFrame) {
    media::NetSocket socket(media::Variant::Roomlink);
    ASSERT_EQ(socket.Open(voice::kSenderLowPort, voice::kSenderHighPort), 1);
    voice::VoiceRenderer renderer(socket, media::NetAddress::fromText("127.0.0.1", voiceServer.voicePort(1)));
    std::vector<std::uint8_t> block(480);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 7);
    renderer.OnWaveData(block.data(), 480);  // one frame, 80 samples wait
    EXPECT_EQ(renderer.nextSequence(), 2u);
    renderer.OnWaveData(block.data(), 100);  // 50 more: still short of a frame
    EXPECT_EQ(renderer.nextSequence(), 2u);
    renderer.OnWaveData(block.data(), 60);   // 80 + 50 + 30 = 160
    EXPECT_EQ(renderer.nextSequence(), 3u);
    renderer.OnWaveData(block.data(), 319);  // 159 samples and an odd byte: no frame
    EXPECT_EQ(renderer.nextSequence(), 3u);
    auto fromRenderer = [&](const ct::ClassroomVoiceServer::Datagram& d) { return d.voicePort == voiceServer.voicePort(1); };
    ASSERT_TRUE(voiceServer.waitFor([&] { return voiceServer.count(fromRenderer) == 2; }));
}

}  // namespace
