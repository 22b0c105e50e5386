// The voice datagrams byte by byte, the voice program's launch text, and its voice client on the
// manual clock between two loopback sockets (the client's and one standing for the voice server).
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <cstdint>
#include <vector>

#include "IlbcCodec.h"
#include "VoiceClient.h"
#include "VoiceLaunch.h"
#include "VoiceProtocol.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

namespace voice {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The encoder is new on each call, so one seed gives the same frame every time; the playing test
// relies on this when it builds someFrame(4) a second time.
std::array<std::uint8_t, kFrameLength> someFrame(std::uint8_t seed) {
    // A real frame of our encoder, so that playing it decodes speech-like samples.
    IlbcCodec codec;
    codec.initialise(20);
    std::int16_t samples[160];
    // The remainder less 100 lies in -100 .. 99, so samples run from -6000 to 5940 and fit 16
    // bits. With seed 4 the first is (44 - 100) * 60 = -3360.
    for (int i = 0; i < 160; ++i) samples[i] = static_cast<std::int16_t>(((i * 37 + seed * 11) % 200 - 100) * 60);
    std::array<std::uint8_t, kFrameLength> frame{};
    codec.encode(samples, frame);
    return frame;
}

TEST(VoiceProtocol, LoginIsFortySixBytesWithTheTokenInAZeroFilledField) {
    // Four different bytes in the number make a wrong byte order show: 0x04030201 goes out low
    // byte first as 1, 2, 3, 4. The length is 1 + 4 + 41 = 46.
    const LoginDatagram login = loginDatagram(0x04030201, "abc");
    Bytes expected(46, 0);
    expected[0] = 1;
    expected[1] = 1, expected[2] = 2, expected[3] = 3, expected[4] = 4;
    expected[5] = 'a', expected[6] = 'b', expected[7] = 'c';
    EXPECT_EQ(Bytes(login.begin(), login.end()), expected);

    // A token of 41 characters keeps 40 and the field's last byte stays its terminator.
    const LoginDatagram cut = loginDatagram(7, std::string(41, 'x'));
    EXPECT_EQ(Bytes(cut.begin() + 5, cut.begin() + 45), Bytes(40, 'x'));
    EXPECT_EQ(cut[45], 0);
}

TEST(VoiceProtocol, KeepAliveAndVoiceLayouts) {
    EXPECT_EQ(keepAliveDatagram()[0], 3);
    std::array<std::uint8_t, kFrameLength> frame{};
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(0xA0 + i);
    const VoiceDatagram voice = voiceDatagram(0x01020304, frame);
    const Bytes head(voice.begin(), voice.begin() + 8);
    // The number again goes low byte first, and the 38 equals the length of the frame that follows
    // the 8 bytes of header.
    EXPECT_EQ(head, (Bytes{4, 0x04, 0x03, 0x02, 0x01, 1, 38, 0}));
    EXPECT_EQ(Bytes(voice.begin() + 8, voice.end()), Bytes(frame.begin(), frame.end()));
}

TEST(VoiceProtocol, ClassifyByKindAndLength) {
    struct Case {
        Bytes bytes;
        Incoming::Kind kind;
        std::uint8_t result;
    };
    // The lengths sit around 8 + 38 = 46, the shortest whole voice datagram. Bytes(46, 4) has 4 in
    // every header byte and still counts as voice, so only the first byte and the length decide;
    // surplus bytes at the end are allowed.
    const Case cases[] = {
        {{}, Incoming::Kind::Ignored, 0},
        {{2}, Incoming::Kind::Ignored, 0},          // a reply needs its result byte
        {{2, 0}, Incoming::Kind::LoginReply, 0},
        {{2, 1, 9, 9}, Incoming::Kind::LoginReply, 1},
        {Bytes(8, 4), Incoming::Kind::Ignored, 0},  // header alone
        {Bytes(45, 4), Incoming::Kind::Ignored, 0}, // a frame short of one byte
        {Bytes(46, 4), Incoming::Kind::Voice, 0},
        {Bytes(400, 4), Incoming::Kind::Voice, 0},
        {{1, 0, 0, 0}, Incoming::Kind::Ignored, 0},
        {{3}, Incoming::Kind::Ignored, 0},
        {Bytes(46, 9), Incoming::Kind::Ignored, 0},
    };
    for (const Case& c : cases) {
        const Incoming in = classify(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(in.kind, c.kind) << "length " << c.bytes.size();
        if (c.kind == Incoming::Kind::LoginReply) {
            EXPECT_EQ(in.result, c.result);
        }
        if (c.kind == Incoming::Kind::Voice) {
            // The frame is a pointer into the received bytes, not a copy, so it is good only as
            // long as that buffer is.
            EXPECT_EQ(in.frame, c.bytes.data() + 8);
        }
    }
}

// --- the launch text ---

TEST(VoiceLaunch, TableOfTexts) {
    struct Case {
        const char* text;
        bool parsed;
        bool ready;
        const char* addr;
        std::uint16_t port;
        const char* token;
        std::uint32_t userid;
    };
    // The table keeps bare c_str() pointers, so these strings need names and must outlive it; a
    // temporary in a row would leave its pointer dangling.
    const std::string addr63(63, 'a'), addr64(64, 'a'), token40(40, 't'), token41(41, 't');
    const std::string long63 = "addr=" + addr63 + "&port=1&token=t&userid=1";
    const std::string long64 = "addr=" + addr64 + "&port=1&token=t&userid=1";
    const std::string tok40 = "addr=h&port=1&token=" + token40 + "&userid=1";
    const std::string tok41 = "addr=h&port=1&token=" + token41 + "&userid=1";
    // A failed parse keeps the fields read before the failure, and the rows pin that down. With
    // room=5 last, the parse fails though the launch is ready; with a token of 41 characters it
    // succeeds though the launch is not ready. So neither answer can stand for the other.
    const Case cases[] = {
        {"addr=10.0.0.5&port=7001&token=abc&userid=42", true, true, "10.0.0.5", 7001, "abc", 42},
        {"ADDR=10.0.0.5&PORT=7001&TOKEN=abc&USERID=42", true, true, "10.0.0.5", 7001, "abc", 42},
        {"Addr=h&pOrt=1&Token=x&UserId=1&", true, true, "h", 1, "x", 1},
        {"addr=h&port=0&token=x&userid=1", false, false, "h", 0, "", 0},
        {"addr=h&port=65535&token=x&userid=1", false, false, "h", 0, "", 0},
        {"addr=h&port=65534&token=x&userid=1", true, true, "h", 65534, "x", 1},
        {"addr=h&port=80x&token=x&userid=1", true, true, "h", 80, "x", 1},
        {"addr=h&port=1&token=x&userid=1&room=5", false, true, "h", 1, "x", 1},
        {"addr=h&room=5&port=1&token=x&userid=1", false, false, "h", 0, "", 0},
        {long63.c_str(), true, true, addr63.c_str(), 1, "t", 1},
        {long64.c_str(), false, false, "", 0, "", 0},
        {tok40.c_str(), true, true, "h", 1, token40.c_str(), 1},
        {tok41.c_str(), true, false, "h", 1, token41.c_str(), 1},
        {"addr=h&port=1&&token=x&userid=1", false, false, "h", 1, "", 0},
        {"addr=h&port=1&token=x", true, false, "h", 1, "x", 0},
        {"addr=h&port=1&token=x&userid=99999999999", false, false, "h", 1, "x", 0},
        {"", true, false, "", 0, "", 0},
    };
    for (const Case& c : cases) {
        // A new launch for each row, so that no field left by the row before can pass for a parsed
        // one.
        VoiceLaunch launch;
        EXPECT_EQ(parseVoiceLaunch(c.text, launch), c.parsed) << c.text;
        EXPECT_EQ(launchReady(launch), c.ready) << c.text;
        EXPECT_STREQ(launch.addr, c.addr) << c.text;
        EXPECT_EQ(launch.port, c.port) << c.text;
        EXPECT_STREQ(launch.token, c.token) << c.text;
        EXPECT_EQ(launch.userid, c.userid) << c.text;
    }
}

TEST(VoiceLaunch, FormattedTextParsesBack) {
    VoiceLaunch launch;
    ASSERT_TRUE(parseVoiceLaunch(formatVoiceLaunch("127.0.0.1", 14002, "tok&en?", 9), launch) == false);
    // The token's own '&' would split it: the control's tokens never hold one, and the parse says so.
    VoiceLaunch plain;
    EXPECT_TRUE(parseVoiceLaunch(formatVoiceLaunch("127.0.0.1", 14002, "token-1", 9), plain));
    EXPECT_TRUE(launchReady(plain));
    EXPECT_STREQ(plain.token, "token-1");
    EXPECT_EQ(plain.port, 14002);
}

TEST(VoiceLaunch, LineFromAPipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string text = "addr=127.0.0.1&port=7&token=abc&userid=5\r\nignored\n";
    // The text is far smaller than a pipe's buffer, so this write completes with nobody reading
    // yet.
    ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    // The line stops at the first newline and loses its carriage return too, which would otherwise
    // end up behind the last value.
    EXPECT_EQ(readLaunchLine(fds[0]), "addr=127.0.0.1&port=7&token=abc&userid=5");
    ::close(fds[0]);
}

// --- the voice client on the manual clock ---

class VoiceClientTest : public ::testing::Test {
protected:
    // The sockets must be open before their bound ports can go into the addresses, and the client
    // is built last from both. Its player only counts starts and copies the samples, so the tests
    // need no audio device.
    void SetUp() override {
        platform::useManualClock(1'000'000);
        platform::clearRecordedMessageBoxes();
        ASSERT_EQ(clientSocket_.Open(kVoiceProgramLowPort, kVoiceProgramHighPort), 1);
        ASSERT_EQ(server_.Open(20000, 30000), 1);
        // The forger sends from the same host as the server and differs from it only by port, so a
        // client that compared hosts alone would take its datagrams.
        ASSERT_EQ(forger_.Open(20000, 30000), 1);
        serverAddress_ = media::NetAddress::fromText("127.0.0.1", server_.boundPort());
        clientAddress_ = media::NetAddress::fromText("127.0.0.1", clientSocket_.boundPort());
        client_ = std::make_unique<VoiceClient>(
            clientSocket_, serverAddress_, 0x11223344, "secret-token",
            VoiceClient::Player{[this] { ++starts_; },
                                [this](const std::uint8_t* pcm, int length) { played_.emplace_back(pcm, pcm + length); }});
    }
    // The manual clock is set for the whole process, so it must not stay on for tests that run
    // afterwards.
    void TearDown() override { platform::useRealClock(); }

    // Every datagram the server has been sent by now (loopback delivers at once).
    std::vector<Bytes> serverReceived() {
        // Reading empties the queue: each call returns only what came since the last one, at most
        // 64 datagrams, and tests call it without using the result just to discard earlier
        // traffic.
        std::vector<Bytes> out;
        for (int i = 0; i < 64; ++i) {
            std::uint8_t buffer[2048];
            const int n = server_.RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 1000);
            if (n <= 0) break;
            out.emplace_back(buffer, buffer + n);
        }
        return out;
    }
    void fromServer(const Bytes& bytes) { fromSocket(server_, bytes); }
    // One datagram, then one turn of the client, so its effect can be checked on return. The
    // manual clock does not move here, so nothing becomes due merely by sending.
    void fromSocket(media::NetSocket& socket, const Bytes& bytes) {
        ASSERT_EQ(socket.SendTo(bytes.data(), static_cast<int>(bytes.size()), clientAddress_), media::kSentWhole);
        client_->turn(20);
    }
    // The clock jumps the whole way and the client then gets a single turn: advance(10'000) is one
    // look at the new time, not ten seconds of turns.
    void advance(std::int64_t ms) {
        platform::advanceManualClock(ms);
        client_->turn(0);
    }
    // Starts from a whole datagram of 46 bytes and cuts it or pads it with zeros: 45 leaves the
    // frame one byte short, 8 leaves the header alone. The seed also serves as the datagram's
    // number.
    Bytes voiceBytes(std::size_t length, std::uint8_t seed) {
        const auto frame = someFrame(seed);
        const VoiceDatagram whole = voiceDatagram(seed, frame);
        Bytes out(whole.begin(), whole.end());
        out.resize(length, 0);
        return out;
    }
    // The first turn sends the login, then the server accepts it. The last line discards that
    // login, so later checks see only what the client sends once logged in.
    void logIn() {
        client_->turn(0);
        fromServer({2, 0});
        ASSERT_EQ(client_->state(), VoiceClient::State::LoggedIn);
        serverReceived();
    }

    // Members are destroyed in reverse order, so the client, declared below the sockets, goes
    // before the one it was given.
    media::NetSocket clientSocket_{media::Variant::Voicelink};
    media::NetSocket server_;
    media::NetSocket forger_;
    media::NetAddress serverAddress_, clientAddress_;
    std::unique_ptr<VoiceClient> client_;
    int starts_ = 0;
    std::vector<Bytes> played_;
};

TEST_F(VoiceClientTest, LoginAtOnceThenEveryThreeSeconds) {
    client_->turn(0);
    auto sent = serverReceived();
    ASSERT_EQ(sent.size(), 1u);
    const LoginDatagram expected = loginDatagram(0x11223344, "secret-token");
    EXPECT_EQ(sent[0], Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(sent[0].size(), 46u);

    // The repeat is due at exactly 3000 ms, reached here in two steps. The next pair, 2999 and 1,
    // shows that the wait is counted anew from the second login, which puts the third at 6000.
    advance(2900);
    EXPECT_TRUE(serverReceived().empty());
    advance(100);
    EXPECT_EQ(serverReceived().size(), 1u);
    advance(2999);
    EXPECT_TRUE(serverReceived().empty());
    advance(1);
    sent = serverReceived();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0], 1);
    EXPECT_EQ(starts_, 0);
}

TEST_F(VoiceClientTest, KeepAliveEveryFiveSecondsAfterTheReply) {
    logIn();
    EXPECT_EQ(starts_, 1);
    advance(4999);
    EXPECT_TRUE(serverReceived().empty());
    advance(1);
    auto sent = serverReceived();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], Bytes{3});
    // This is 8000 ms after the reply, past the time of two login repeats but short of the second
    // keep-alive, due at 10000.
    advance(3000);
    EXPECT_TRUE(serverReceived().empty());  // neither a login nor an early keep-alive
    advance(2000);
    EXPECT_EQ(serverReceived(), std::vector<Bytes>{Bytes{3}});
}

TEST_F(VoiceClientTest, VoiceBeforeTheReplyIsDroppedShortOnesTooWholeOnesPlay) {
    client_->turn(0);
    fromServer(voiceBytes(46, 1));
    EXPECT_TRUE(played_.empty());
    fromServer({2, 0});
    fromServer(voiceBytes(8, 2));
    fromServer(voiceBytes(45, 3));
    EXPECT_TRUE(played_.empty());
    fromServer(voiceBytes(46, 4));
    ASSERT_EQ(played_.size(), 1u);

    // What is played is what our decoder makes of the frame, as 16-bit little-endian samples.
    IlbcCodec reference;
    // An iLBC decoder carries state from frame to frame. This one sees only the frame of seed 4,
    // so the samples match only if the client never decoded the datagrams it dropped.
    reference.initialise(20);
    const auto frame = someFrame(4);
    std::int16_t samples[160];
    ASSERT_EQ(reference.decode(frame, samples), 160);
    Bytes expected;
    for (std::int16_t s : samples) {
        expected.push_back(static_cast<std::uint8_t>(s));
        // The cast to unsigned keeps the sign out of the shift: -2 is 0xFFFE and gives the bytes
        // FE, FF. The 160 samples make 320 bytes.
        expected.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    EXPECT_EQ(played_[0], expected);
}

TEST_F(VoiceClientTest, OversizedAndRandomDatagramsFromTheServerPlayNothing) {
    // The login must come first: junk that happens to start with 2 and a nonzero byte would count
    // as a refusal while the client is still logging in.
    logIn();
    Bytes oversized = voiceBytes(46, 6);
    oversized.resize(kReceiveBuffer + 1, 0x33);  // cut by the receive: dropped whole
    fromServer(oversized);
    // A fixed seed gives the same junk on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int i = 0; i < 50; ++i) {
        // Lengths run from 0 to 45, so none can hold a whole voice frame, whatever its first byte.
        Bytes junk(random() % 46);
        for (auto& b : junk) b = static_cast<std::uint8_t>(random());
        if (!junk.empty() && i % 2 == 0) junk[0] = 4;  // voice short of a frame
        fromServer(junk);
    }
    EXPECT_TRUE(played_.empty());
    EXPECT_EQ(client_->state(), VoiceClient::State::LoggedIn);
    fromServer(voiceBytes(kReceiveBuffer, 7));  // the largest that fits plays its frame
    EXPECT_EQ(played_.size(), 1u);
}

TEST_F(VoiceClientTest, ASecondReplyIsIgnored) {
    logIn();
    // The same bytes end a client that is still logging in, as the next test shows.
    fromServer({2, 1});
    EXPECT_EQ(client_->state(), VoiceClient::State::LoggedIn);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
    EXPECT_EQ(starts_, 1);
}

TEST_F(VoiceClientTest, RefusalShowsTheBoxAndEnds) {
    client_->turn(0);
    serverReceived();
    fromServer({2, 1});
    EXPECT_EQ(client_->state(), VoiceClient::State::Refused);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "登陆语音端口失败");
    EXPECT_EQ(boxes[0].caption, "错误");
    // Long enough for both the login repeat at three seconds and the keep-alive at five, had
    // either timer survived the refusal.
    advance(10'000);
    EXPECT_TRUE(serverReceived().empty());  // an ended client sends nothing more
}

TEST_F(VoiceClientTest, AnotherPortChangesNothing) {
    client_->turn(0);
    serverReceived();
    // The forger tries a refusal, an acceptance and then, after the real login, a voice frame. The
    // server finally sends that same frame and it plays, so the sender was the only reason it was
    // dropped before.
    fromSocket(forger_, {2, 1});
    EXPECT_EQ(client_->state(), VoiceClient::State::LoggingIn);
    fromSocket(forger_, {2, 0});
    EXPECT_EQ(client_->state(), VoiceClient::State::LoggingIn);
    fromServer({2, 0});
    fromSocket(forger_, voiceBytes(46, 5));
    EXPECT_TRUE(played_.empty());
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
    fromServer(voiceBytes(46, 5));
    EXPECT_EQ(played_.size(), 1u);
}

}  // namespace
}  // namespace voice
