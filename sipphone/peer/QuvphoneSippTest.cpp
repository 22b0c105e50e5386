// Quvphone.dll in the test host against SIPp on 127.0.0.1: registration with a challenge and a
// password, a refusing registrar, a challenged INVITE, refusals acknowledged, calls coming in.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "peer/QuvphoneHostProcess.h"
#include "peer/SippRunner.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

namespace sipphone::peer {
namespace {

// How long a peer's message, an event or SIPp's end may take. A passing run waits far less; the bound
// only has to outlast a machine busy with other tests (a few seconds were seen to run out at a high load).
constexpr int kPeerWaitMs = 15000;

// The host binds the local port it is given, so a peer that sends to it reaches the engine: an OPTIONS
// from the server is answered, back to the server, and the host hears 1164.
TEST(QuvphoneHostPort, BindsTheLocalPortItIsGiven) {
    for (const bool withAddress : {false, true}) {
        SCOPED_TRACE(withAddress);
        const int server = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // The port in the zeroed address is 0, so the kernel picks a free one; getsockname reads
        // it back in network order, hence the ntohs.
        ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
        const std::uint16_t serverPort = ntohs(address.sin_port);
        const std::uint16_t local = unusedUdpPort();
        Host host(std::to_string(serverPort), (withAddress ? "127.0.0.1:" : "") + std::to_string(local));
        ASSERT_EQ(host.port(), local);
        ASSERT_EQ(host.command("init 2"), 1);
        ASSERT_EQ(host.command("direction 1 127.0.0.1"), 1);
        // The Via carries the server's own port, because a SIP response over UDP goes back to
        // where the Via points. With another port there the poll below would run out.
        const std::string options =
            "OPTIONS sip:alice@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" + std::to_string(serverPort) +
            ";branch=z9hG4bKo1\r\nFrom: <sip:probe@127.0.0.1>;tag=o1\r\nTo: <sip:alice@127.0.0.1>\r\n"
            "Call-ID: probe@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
        sockaddr_in to = address;
        to.sin_port = htons(local);
        ASSERT_EQ(::sendto(server, options.data(), options.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(options.size()));
        EXPECT_NE(host.waitFor("event 1164 ", kPeerWaitMs), "") << host.transcript();
        pollfd entry{server, POLLIN, 0};
        ASSERT_EQ(::poll(&entry, 1, kPeerWaitMs), 1);
        // The buffer is zeroed and one byte is held back from recv, so the text ends in a zero
        // byte whatever the length of the answer.
        char answer[2048] = {};
        ASSERT_GT(::recv(server, answer, sizeof answer - 1, 0), 0);
        // Fifteen characters reach up to and including the carriage return, so a longer reason
        // phrase after "OK" would not pass.
        EXPECT_EQ(std::string(answer).substr(0, 15), "SIP/2.0 200 OK\r");
        ::close(server);
    }
}

// Runs SIPp in a folder of its own and gives each test two ports for it. A test writes its
// scenario first, because both start functions name scenario.xml, then starts SIPp and a host, and
// ends with expectSippSucceeded(), which turns the checks inside the scenario into checks of the
// test. sipp_ is declared after folder_, so it is destroyed before the folder it was started in.
class QuvphoneSipp : public ::testing::Test {
protected:
    void SetUp() override {
        // A machine without SIPp skips the tests, while a missing environment variable fails them;
        // in both cases the test body does not run.
        if (!std::filesystem::exists("/usr/bin/sipp")) GTEST_SKIP() << "SIPp (sip-tester) is not installed";
        ASSERT_TRUE(std::getenv("QEL_TEST_DATA"));
        ASSERT_TRUE(std::getenv("QEL_QUVPHONE_HOST"));
        sippPort_ = unusedUdpPort();
        mediaPort_ = unusedUdpPort();
    }
    // The scenario copied into the folder as scenario.xml, a word replaced when asked.
    void scenario(const std::string& file, const std::string& word = {}, const std::string& by = {}) {
        // Only the first place where the word stands is replaced, and the word has to be in the
        // file: replace() throws when find() comes back with npos.
        std::string text = testsupport::readFile(std::string(std::getenv("QEL_TEST_DATA")) + "/" + file);
        if (!word.empty()) text.replace(text.find(word), word.size(), by);
        folder_.write("scenario.xml", text);
        // At one byte a sample and 8000 samples a second, 1600 bytes are 0.2 s of audio.
        folder_.write("tone.ul", std::string(1600, '\x7f'));
    }
    // Returns once SIPp listens on both ports. The tests make their host after this, so the
    // REGISTER that setUpPhone sets off finds a peer.
    bool startUas(int calls, std::vector<std::string> extra = {}) {
        auto args = Sipp::uasArguments("scenario.xml", sippPort_, mediaPort_, calls);
        args.insert(args.end(), extra.begin(), extra.end());
        sipp_ = std::make_unique<Sipp>(folder_.path(), args);
        return sipp_->waitListening(sippPort_, mediaPort_);
    }
    // Here SIPp is the caller and needs the host's port, so the host is made first. It places one
    // call (-m 1), and -timeout_error makes running into the 30 s a failing exit status, which
    // expectSippSucceeded() then sees.
    bool startUac(std::uint16_t hostPort) {
        sipp_ = std::make_unique<Sipp>(folder_.path(), std::vector<std::string>{
            "-sf", "scenario.xml", "127.0.0.1:" + std::to_string(hostPort), "-i", "127.0.0.1", "-p",
            std::to_string(sippPort_), "-mi", "127.0.0.1", "-mp", std::to_string(mediaPort_), "-m", "1",
            "-nostdin", "-timeout", "30", "-timeout_error"});
        return true;
    }
    // Init, password, both server slots and the account alice: the first REGISTER leaves.
    static void setUpPhone(Host& host, int codecMode = 2) {
        // An ASSERT in this helper leaves only the helper; the calling test goes on to its next
        // line.
        ASSERT_NE(host.port(), 0) << "the test host did not start";
        ASSERT_EQ(host.command("init " + std::to_string(codecMode)), 1);
        // The password comes before the account, since the account sends the REGISTER whose
        // challenge is answered with it.
        ASSERT_EQ(host.command("password secret"), 1);
        ASSERT_EQ(host.command("direction 2 127.0.0.1"), 1);
        ASSERT_EQ(host.command("direction 1 127.0.0.1"), 1);
        ASSERT_EQ(host.command("account 2 Alice alice"), 1);
    }
    void expectSippSucceeded() {
        // The status counts only once the process has ended, so the wait is an ASSERT and comes
        // first. SIPp ends with 0 when all its calls went as the scenario says.
        ASSERT_TRUE(sipp_->exited(kPeerWaitMs)) << log();
        EXPECT_EQ(sipp_->status(), 0) << log();
    }
    std::string log() { return testsupport::readFile(folder_.path() / "sipp.log"); }

    testsupport::TemporaryFolder folder_;
    std::unique_ptr<Sipp> sipp_;
    std::uint16_t sippPort_ = 0, mediaPort_ = 0;
};

// SIPp counts calls by Call-ID, so the registration and the INVITE make the two calls it is
// started for. The look for 1124 comes after SIPp's end, when the exchange is over and a refusal
// would have shown.
TEST_F(QuvphoneSipp, RegistersWithThePasswordCallsAndHangsUp) {
    scenario("sipp-uas-register-invite.xml");
    ASSERT_TRUE(startUas(2)) << log();
    Host host(sippPort_);
    setUpPhone(host);
    ASSERT_EQ(host.command("call Bob 8002"), 1);
    EXPECT_NE(host.waitFor("event 1129 200", kPeerWaitMs), "") << host.transcript() << log();
    ASSERT_EQ(host.command("stop"), 1);
    expectSippSucceeded();
    EXPECT_FALSE(host.saw("event 1124")) << "the challenge answered with the password\n" << host.transcript();
}

// One SIPp call is enough, as nothing but the registration happens. waitFor takes the start of a
// line and returns the whole line, so the comparison covers the status and the last number too.
TEST_F(QuvphoneSipp, RefusingRegistrarRaises1124With403) {
    scenario("sipp-uas-register-403.xml");
    ASSERT_TRUE(startUas(1)) << log();
    Host host(sippPort_);
    setUpPhone(host);
    EXPECT_EQ(host.waitFor("event 1124", kPeerWaitMs), "event 1124 403 0") << host.transcript();
    expectSippSucceeded();
}

// 1127 is what a refused call raises in the 480 case below. Its absence at the end shows that the
// challenge was answered and not passed on as a refusal.
TEST_F(QuvphoneSipp, ChallengedInviteIsAnsweredAndTheCallEnded) {
    scenario("sipp-uas-challenge-invite.xml");
    ASSERT_TRUE(startUas(2)) << log();
    Host host(sippPort_);
    setUpPhone(host);
    ASSERT_EQ(host.command("call Bob 8002"), 1);
    EXPECT_NE(host.waitFor("event 1129 200", kPeerWaitMs), "") << host.transcript() << log();
    ASSERT_EQ(host.command("stop"), 1);
    expectSippSucceeded();
    EXPECT_FALSE(host.saw("event 1127")) << host.transcript();
}

// A busy peer (486) and an unavailable one (480) raise different events. The ACK for a refusal
// belongs to the INVITE's transaction, so it must repeat the INVITE's branch; with another one the
// peer could not match it and would go on repeating the refusal.
TEST_F(QuvphoneSipp, RefusalsAreAcknowledgedWithTheInvitesBranch) {
    struct Case {
        const char* status;
        const char* event;
    } cases[] = {{"486", "event 1140 486 0"}, {"480", "event 1127 480 0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Each round takes new ports in place of those from SetUp, so the second SIPp does not
        // depend on the first one's being free again.
        sippPort_ = unusedUdpPort();
        mediaPort_ = unusedUdpPort();
        scenario("sipp-uas-refuse.xml", "REFUSAL_STATUS", c.status);
        ASSERT_TRUE(startUas(2, {"-trace_msg", "-message_file", "messages.log"})) << log();
        Host host(sippPort_);
        setUpPhone(host);
        ASSERT_EQ(host.command("call Bob 8002"), 1);
        // The first ten characters are the event's name, "event 1140" for the 486 case. Waiting
        // for those alone lets a wrong status show up as a difference and not as a timeout.
        EXPECT_EQ(host.waitFor(std::string(c.event).substr(0, 10), kPeerWaitMs), c.event) << host.transcript();
        expectSippSucceeded();
        // Read after SIPp has ended, so that the trace is complete.
        const std::string messages = testsupport::readFile(folder_.path() / "messages.log");
        const std::size_t invite = messages.find("INVITE sip:8002@127.0.0.1 SIP/2.0");
        const std::size_t ack = messages.find("ACK sip:8002@127.0.0.1 SIP/2.0");
        ASSERT_NE(invite, std::string::npos) << messages;
        ASSERT_NE(ack, std::string::npos) << messages;
        // Gives "branch=" and its value, up to the end of the line or the next parameter, for the
        // first branch at or after the given place.
        auto branchAfter = [&](std::size_t at) {
            const std::size_t start = messages.find("branch=", at);
            return messages.substr(start, messages.find_first_of("\r\n;", start) - start);
        };
        EXPECT_EQ(branchAfter(ack), branchAfter(invite));
        // The search stops at the blank line that ends the ACK, so a Max-Forwards in a later
        // message cannot satisfy it.
        const std::size_t ackEnd = messages.find("\r\n\r\n", ack);
        EXPECT_NE(messages.substr(ack, ackEnd - ack).find("Max-Forwards: 0"), std::string::npos) << messages;
        sipp_.reset();
    }
}

// The peer answers the INVITE as our CANCEL is on its way: the answer is acknowledged and the call
// ended with a BYE to the tag the answer gave (the scenario checks the tags); the host hears its own
// hang-up and no answer.
TEST_F(QuvphoneSipp, AnswerThatCrossesOurCancelIsAcknowledgedAndEndedWithBye) {
    scenario("sipp-uas-cancel-crossed.xml");
    ASSERT_TRUE(startUas(2, {"-trace_msg", "-message_file", "messages.log"})) << log();
    Host host(sippPort_);
    setUpPhone(host);
    ASSERT_EQ(host.command("call Bob 8002"), 1);
    // The hang-up follows 1126, while the call has no answer yet, so that it leaves as a CANCEL;
    // after an answer it would be a BYE.
    ASSERT_NE(host.waitFor("event 1126", kPeerWaitMs), "") << host.transcript() << log();
    ASSERT_EQ(host.command("stop"), 1);
    expectSippSucceeded();
    const std::string messages = testsupport::readFile(folder_.path() / "messages.log");
    const std::size_t invite = messages.find("INVITE sip:8002@127.0.0.1 SIP/2.0");
    const std::size_t cancel = messages.find("CANCEL sip:8002@127.0.0.1 SIP/2.0");
    // This request line has no user part, unlike the other three, so a search for the 8002 address
    // would miss it.
    const std::size_t ack = messages.find("ACK sip:127.0.0.1 SIP/2.0");
    const std::size_t bye = messages.find("BYE sip:8002@127.0.0.1 SIP/2.0");
    ASSERT_NE(invite, std::string::npos) << messages;
    ASSERT_NE(cancel, std::string::npos) << messages;
    ASSERT_NE(ack, std::string::npos) << messages;
    ASSERT_NE(bye, std::string::npos) << messages;
    // The trace is written in the order of the exchange, so a smaller offset means an earlier
    // message.
    EXPECT_LT(invite, cancel);
    EXPECT_LT(cancel, ack);
    EXPECT_LT(ack, bye) << "the answer acknowledged before the call is ended";
    // The newline in front keeps the name from matching inside another line. The 3 skips that
    // newline, the colon and the space: for "CSeq" the value starts 4 + 3 = 7 characters after the
    // match.
    auto field = [&](std::size_t at, const std::string& name) {
        const std::size_t start = messages.find("\n" + name + ": ", at) + name.size() + 3;
        return messages.substr(start, messages.find_first_of("\r\n", start) - start);
    };
    // The ACK repeats the INVITE's number and the BYE takes the next one: after "1 INVITE" come "1
    // ACK" and "2 BYE".
    const std::string number = field(invite, "CSeq").substr(0, field(invite, "CSeq").find(' '));
    EXPECT_EQ(field(ack, "CSeq"), number + " ACK");
    EXPECT_EQ(field(bye, "CSeq"), std::to_string(std::stoi(number) + 1) + " BYE");
    EXPECT_EQ(field(bye, "Call-ID"), field(invite, "Call-ID"));
    EXPECT_TRUE(host.saw("event 1134 ")) << host.transcript();
    EXPECT_FALSE(host.saw("event 1129")) << host.transcript();
}

// The whole lines are compared, so the caller's number and display name must arrive in this order
// and in quotes, and the hang-up must carry two zeros.
TEST_F(QuvphoneSipp, IncomingCallIsAnsweredWithG729AndEndedByTheCaller) {
    scenario("sipp-uac-call-in.xml");
    Host host(sippPort_);
    setUpPhone(host);
    ASSERT_TRUE(startUac(host.port()));
    EXPECT_EQ(host.waitFor("event 1148", kPeerWaitMs), "event 1148 \"8003\" \"Carol\"") << host.transcript() << log();
    ASSERT_EQ(host.command("answer"), 1);
    EXPECT_EQ(host.waitFor("event 1130", kPeerWaitMs), "event 1130 0 0") << host.transcript() << log();
    expectSippSucceeded();
}

// Codec mode 0 leaves the phone only G.729. SIPp's end is awaited first, so the missing 1148 is
// not just a look taken too early.
TEST_F(QuvphoneSipp, G729OnlyPhoneRefusesAPcmuOffer) {
    scenario("sipp-uac-pcmu-only.xml");
    Host host(sippPort_);
    setUpPhone(host, 0);
    ASSERT_TRUE(startUac(host.port()));
    expectSippSucceeded();
    EXPECT_FALSE(host.saw("event 1148")) << host.transcript();
}

}  // namespace
}  // namespace sipphone::peer
