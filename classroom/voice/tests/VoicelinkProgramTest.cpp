// "Voicelink.dll" as a real process against the voice side of the classroom test server on 127.0.0.1:
// how it is started, what it sends, what it plays under SDL's disk audio driver, how it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "CodedSpeech.h"
#include "IlbcCodec.h"
#include "platform/process.h"
#include "testsupport/ClassroomVoiceServer.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

using classroomtest::ClassroomVoiceServer;
using Bytes = std::vector<std::uint8_t>;
using testsupport::ScopedSetting;
using testsupport::TemporaryFolder;
using voicetest::soundedSamples;

const std::filesystem::path kVoicelink = VOICELINK_FILE;
const std::string kToken = "token-of-the-class-0123456789";

Bytes expectedLogin(std::uint32_t userId, const std::string& token) {
    Bytes out{1};
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(userId >> (8 * i)));
    Bytes field(41, 0);
    std::copy(token.begin(), token.end(), field.begin());
    out.insert(out.end(), field.begin(), field.end());
    return out;
}

std::string launchText(std::uint16_t port, std::uint32_t userId) {
    return "addr=127.0.0.1&port=" + std::to_string(port) + "&token=" + kToken + "&userid=" + std::to_string(userId);
}

bool isLogin(const ClassroomVoiceServer::Datagram& d) { return !d.bytes.empty() && d.bytes[0] == 1; }

std::vector<std::int16_t> speech(std::size_t samples) {
    std::ifstream in(std::filesystem::path(std::getenv("QEL_TEST_DATA")) / "speech_female.raw", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i + 1 < bytes.size() && out.size() < samples; i += 2) {
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                                static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    }
    return out;
}

// Ends the process the way the room control does, and says how it ended.
int terminate(platform::Process& process) {
    process.signal(SIGTERM);
    if (auto code = process.waitFor(3000)) return *code;
    process.signal(SIGKILL);
    return process.wait();
}

TEST(Voicelink, StandardInputLaunchLogsInPlaysTheServersFramesAndEndsOnSigterm) {
    TemporaryFolder folder;
    ScopedSetting driver("SDL_AUDIODRIVER", "disk");
    ScopedSetting out("SDL_DISKAUDIOFILE", (folder.path() / "speaker.raw").string());
    ClassroomVoiceServer server;
    auto process = platform::Process::start(kVoicelink, {}, launchText(server.voicePort(0), 77) + "\n");
    ASSERT_TRUE(process);

    ASSERT_TRUE(server.waitFor([&] { return server.count(isLogin) >= 1; }));
    const auto login = server.received().front();
    EXPECT_EQ(login.bytes, expectedLogin(77, kToken));
    EXPECT_GE(login.fromPort, 14000);
    EXPECT_LE(login.fromPort, 15000);
    const std::string commandLine = testsupport::readFile("/proc/" + std::to_string(process->pid()) + "/cmdline");
    EXPECT_FALSE(commandLine.empty());
    EXPECT_EQ(commandLine.find(kToken), std::string::npos);

    // Speech coded by our encoder; the reply and the frames leave one socket in order, so the client
    // reads the reply first.
    const voicetest::CodedSpeech coded = voicetest::codeSpeech(speech(25 * 160), 25);
    ASSERT_EQ(coded.frames.size(), 25u);
    server.send(0, login.fromPort, {2, 0});
    server.forge(login.fromPort, ClassroomVoiceServer::voice(99, Bytes(38, 0x55).data()));  // not played
    for (std::size_t f = 0; f < coded.frames.size(); ++f)
        server.send(0, login.fromPort, ClassroomVoiceServer::voice(static_cast<std::uint32_t>(f + 1), coded.frames[f].data()));

    // The disk driver writes at the pace of real time, silence before the sound and wherever a frame
    // came late on a busy machine: the sounded samples are those our decoder gave, in order.
    const auto wanted = soundedSamples(coded.pcm);
    ASSERT_GT(wanted.size(), 3000u);
    std::vector<std::int16_t> played;
    for (int i = 0; i < 250 && played.size() < wanted.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        played = soundedSamples(testsupport::readFile(folder.path() / "speaker.raw"));
    }
    EXPECT_EQ(played, wanted);

    EXPECT_EQ(terminate(*process), 0);
    const std::size_t datagrams = server.received().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(server.received().size(), datagrams);
}

TEST(Voicelink, ArgumentLaunchSendsTheSameLoginAndARefusalEndsIt) {
    TemporaryFolder folder;
    const auto boxes = folder.path() / "boxes.log";
    ScopedSetting log("QEL_MSGBOX_LOG", boxes.string());
    ClassroomVoiceServer server;
    server.answerLogins(1);
    auto process = platform::Process::start(kVoicelink, {launchText(server.voicePort(0), 77)});
    ASSERT_TRUE(process);
    const auto code = process->waitFor(5000);
    if (!code) terminate(*process);
    ASSERT_TRUE(code) << "a refused login ends the program";
    EXPECT_EQ(*code, 0);
    ASSERT_GE(server.received().size(), 1u);
    EXPECT_EQ(server.received().front().bytes, expectedLogin(77, kToken));
    // The log is UTF-8: "caption\ttext".
    const std::string box = reinterpret_cast<const char*>(u8"错误\t登陆语音端口失败\n");
    EXPECT_EQ(testsupport::readFile(boxes), box);
}

// A classroom that dies without ending its voice processes: they end too (the parent's death ends them).
TEST(Voicelink, EndsWhenItsParentDies) {
    TemporaryFolder folder;
    const auto pidFile = folder.path() / "pid";
    ClassroomVoiceServer server;
    auto parent = platform::Process::start(
        "/bin/sh", {"-c", "\"$0\" \"$1\" & echo $! > \"$2\"; wait", kVoicelink.string(),
                    launchText(server.voicePort(0), 5), pidFile.string()});
    ASSERT_TRUE(parent);
    ASSERT_TRUE(server.waitFor([&] { return !server.received().empty(); })) << "it logs in";
    const int child = std::atoi(testsupport::readFile(pidFile).c_str());
    ASSERT_GT(child, 0);
    parent->signal(SIGKILL);
    parent->wait();
    // Gone, or a zombie waiting for whoever adopted it: either way no longer running.
    auto ended = [child] {
        const std::string stat = testsupport::readFile("/proc/" + std::to_string(child) + "/stat");
        const auto close = stat.rfind(')');
        return stat.empty() || (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z');
    };
    bool done = false;
    for (int i = 0; i < 300 && !done; ++i) {
        done = ended();
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!done) ::kill(child, SIGKILL);
    EXPECT_TRUE(done);
}

TEST(Voicelink, IncompleteLaunchTextsEndAtOnceWithoutSending) {
    ClassroomVoiceServer server;
    const std::string port = std::to_string(server.voicePort(0));
    const std::string texts[] = {
        "addr=127.0.0.1&port=0&token=t&userid=1",
        "addr=127.0.0.1&port=65535&token=t&userid=1",
        "addr=127.0.0.1&port=" + port + "&token=" + std::string(41, 't') + "&userid=1",
        "addr=127.0.0.1&port=" + port + "&token=t",
        "",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        auto process = platform::Process::start(kVoicelink, {}, text + "\n");
        ASSERT_TRUE(process);
        const auto code = process->waitFor(3000);
        if (!code) terminate(*process);
        EXPECT_EQ(code, std::optional<int>(0));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(server.received().empty());
}

}  // namespace
