// Call control in-process: outgoing and incoming calls, the answers to every response, requests within
// the call, the INVITE retransmission on driven timers, and the SDP offer and answer.
#include "engine/tests/EngineHarness.h"

namespace sipphone::testing {
namespace {

// The first two pointers are non-null, which startCall needs: the argument checks below show that
// a null second one makes it fail. The two null pointers at the end are accepted.
const CallDevices kDevices{"", "", nullptr, nullptr};

// The value is 0x01020304 times a million. The offer's o= line is expected to carry 67305985,
// which is 0x04030201, the same four bytes in reverse order, so four different bytes make the
// order visible.
std::int64_t clockAt0x01020304() { return static_cast<std::int64_t>(0x01020304) * 1000000; }

// Holds the media clock at the fixed value for one scope. The clock is set through a free function
// and so outlives a Harness; the destructor puts nullptr back even when an ASSERT leaves the test
// early, and later tests do not inherit the fixed time.
struct ClockGuard {
    ClockGuard() { setMediaClock(&clockAt0x01020304); }
    ~ClockGuard() { setMediaClock(nullptr); }
};

// Registered, then a call to 8002; returns the INVITE.
std::string placeCall(Harness& h) {
    // The REGISTER is answered with 200 before the call is placed. It is read through
    // firstRegister() and is not counted in sent(), which is why exactly one message, the INVITE,
    // is expected there after startCall.
    h.startRegistered(2);
    h.deliver(Harness::responseTo(h.firstRegister(), 200, "r1"));
    EXPECT_EQ(h.agent().startCall("Bob", "8002", &kDevices, 0), 1);
    EXPECT_EQ(h.sent().size(), 1u);
    EXPECT_EQ(h.agent().callState(), 0x10001u);
    // The checks above are EXPECT because ASSERT cannot be used in a function that returns a
    // value. Execution goes on after a failure, so an empty list has to be handled before the
    // first element is read.
    std::string invite = h.sent().empty() ? std::string() : h.sent()[0];
    // Both lists are emptied together so that they stay in step. The tests can then count from the
    // INVITE: sent()[0] is the first message sent after it, and the INVITE's own send time is not
    // among the repeats.
    h.sent().clear();
    h.sendTimes().clear();
    return invite;
}

std::string offerBody(const std::string& formats, const std::string& connection = "c=IN IP4 127.0.0.2",
                      const std::string& more = {}) {
    return "v=0\r\no=peer 1 1 IN IP4 127.0.0.2\r\ns=-\r\n" + more + connection + "\r\nt=0 0\r\nm=audio 7078 RTP/AVP " +
           formats + "\r\n";
}

// Builds an INVITE from the peer with CSeq 7 and no To tag, as for a new call. fromLine is the
// whole header line, so a test can put a different header in its place. Content-Length is taken
// from body, so extra SDP lines must be added to body before the call, not to the finished text.
std::string incomingInvite(const std::string& body, const std::string& fromLine = "From: \"Carol\" <sip:8003@127.0.0.1>;tag=ctag",
                           const std::string& callId = "in1@127.0.0.1") {
    std::string text = "INVITE sip:8001@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKin\r\n" +
                       fromLine + "\r\nTo: \"Me\" <sip:8001@127.0.0.1>\r\nCall-ID: " + callId +
                       "\r\nCSeq: 7 INVITE\r\nContact: <sip:8003@127.0.0.1:5070>\r\n";
    if (!body.empty()) text += "Content-Type: application/sdp\r\n";
    return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Builds a request from the peer without a body. An empty tag leaves the whole parameter out, as
// in a request sent before our tag is known. The branch is made from cseq, so requests with
// different numbers belong to different transactions.
std::string inCallRequest(const std::string& method, const std::string& callId, const std::string& fromTag,
                          const std::string& toTag, int cseq) {
    return method + " sip:8001@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKr" +
           std::to_string(cseq) + "\r\nFrom: <sip:8003@127.0.0.1>" + (fromTag.empty() ? "" : ";tag=" + fromTag) +
           "\r\nTo: <sip:8001@127.0.0.1>" + (toTag.empty() ? "" : ";tag=" + toTag) + "\r\nCall-ID: " + callId +
           "\r\nCSeq: " + std::to_string(cseq) + " " + method + "\r\nContent-Length: 0\r\n\r\n";
}

// Takes everything after ";tag=" up to the end of the line, so it gives the bare tag only where
// the tag is the last parameter. A line without a tag gives an empty string.
std::string tagIn(const std::string& line) {
    const std::size_t at = line.find(";tag=");
    return at == std::string::npos ? std::string() : line.substr(at + 5);
}

// Walks startCall through its refusals in the order the agent's setup makes them possible: first
// without an account, then with bad arguments. None of the refused calls may leave a call state
// behind, which is checked before the one call that succeeds.
TEST(CallLeg, StartCallArgumentChecks) {
    Harness h;
    ASSERT_TRUE(h.init());
    ASSERT_EQ(h.agent().updateDirection(1, "127.0.0.1"), 1);
    EXPECT_EQ(h.agent().startCall("Bob", "8002", &kDevices, 0), 0);
    EXPECT_EQ(h.agent().lastError(), 8194u) << "before SetAccount";
    ASSERT_EQ(h.agent().setAccount(2, "Tester", "8001"), 1);
    struct Case {
        const char* number;
        const CallDevices* devices;
        // 0 means that only the refusal is checked and lastError is left unread.
        std::uint32_t error;
    } cases[] = {
        {"12a", &kDevices, 8197},
        {"1234567890123456789012345", &kDevices, 8197},
        {"8002", nullptr, 0},
    };
    const CallDevices noPlayback{"", nullptr, nullptr, nullptr};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(h.agent().startCall("Bob", c.number, c.devices, 0), 0);
        if (c.error) {
            EXPECT_EQ(h.agent().lastError(), c.error);
        }
    }
    EXPECT_EQ(h.agent().startCall("Bob", "8002", &noPlayback, 0), 0);
    EXPECT_EQ(h.agent().startCall(nullptr, "8002", &kDevices, 0), 0) << "no peer name";
    EXPECT_EQ(h.agent().callState(), 0u);
    // 24 digits are the longest number accepted; the table's 25 digits give 8197. This check comes
    // last because it starts a real call and so ends the idle state that the checks above rely on.
    EXPECT_EQ(h.agent().startCall("Bob", "123456789012345678901234", &kDevices, 0), 1);
}

TEST(CallLeg, OfferPerCodecModeByteForByte) {
    // Set before any Harness exists, because the o= line of each offer is built from the clock
    // when the INVITE is written.
    ClockGuard clock;
    struct Case {
        int mode;
        const char* media;
        const char* rtpmaps;
    } cases[] = {
        {0, "m=audio 10000 RTP/AVP 18\r\n", "a=rtpmap:18 G729/8000\r\n"},
        {1, "m=audio 10000 RTP/AVP 0\r\n", "a=rtpmap:0 PCMU/8000\r\n"},
        {2, "m=audio 10000 RTP/AVP 18 0\r\n", "a=rtpmap:18 G729/8000\r\na=rtpmap:0 PCMU/8000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Harness h(c.mode);
        const std::string invite = placeCall(h);
        const std::string body = std::string("v=0\r\no=8001 67305985 0 IN IP4 127.0.0.1\r\ns=session SDP\r\n"
                                             "c=IN IP4 127.0.0.1\r\nt=0 0\r\n") +
                                 c.media + "a=ptime:20\r\n" + c.rtpmaps;
        // Without this check a short INVITE would make the unsigned subtraction below wrap round,
        // and substr would throw instead of reporting a failed comparison.
        ASSERT_GE(invite.size(), body.size());
        EXPECT_EQ(invite.substr(invite.size() - body.size()), body);
        EXPECT_EQ(Harness::header(invite, "Content-Length"), std::to_string(body.size()));
        // Checks the expected text itself against a plain number: 83 bytes up to the t= line, 28
        // for the m= line, 12 for ptime and 45 for the two rtpmap lines give 168.
        if (c.mode == 2) {
            EXPECT_EQ(body.size(), 168u);
        }
        EXPECT_EQ(Harness::startLine(invite), "INVITE sip:8002@127.0.0.1 SIP/2.0");
        EXPECT_EQ(Harness::header(invite, "Contact"), "<sip:8001@127.0.0.1:5060>");
        // Only the start of the tag is compared, since what follows the hyphen is not fixed by the
        // test. The display name is the one the account was given, not the number.
        EXPECT_NE(Harness::header(invite, "From").find("\"Tester\"<sip:8001@127.0.0.1>;tag=0a1b2c3d-"),
                  std::string::npos) << invite;
    }
    // The port the media side bound, not a fixed one.
    Harness bound(1);
    // The port has to be set before placeCall, since the offer is written while startCall runs.
    bound.media().setRtpPort(10002);
    EXPECT_NE(placeCall(bound).find("m=audio 10002 RTP/AVP 0\r\n"), std::string::npos);
}

TEST(CallLeg, FinalResponsesToTheInviteTable) {
    // Every final answer but 200 and the challenges ends the call with an ACK.
    struct Case {
        int status;
        // Several statuses share an event: 404 and 481 give 1139, while 480, 500, 302 and even 202
        // give 1127. The host can still tell them apart, because the event's first value carries
        // the status itself.
        std::uint32_t event;
    } cases[] = {
        {402, 1135}, {403, 1138}, {404, 1139}, {481, 1139}, {408, 1137},
        {486, 1140}, {480, 1127}, {500, 1127}, {302, 1127}, {202, 1127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        Harness h;
        const std::string invite = placeCall(h);
        h.deliver(Harness::responseTo(invite, c.status, "peer"));
        ASSERT_EQ(h.codes(), std::vector<std::uint32_t>{c.event});
        EXPECT_EQ(h.events()[0].a, static_cast<std::uintptr_t>(c.status));
        EXPECT_EQ(h.agent().callState(), 0u);
        ASSERT_EQ(h.sent().size(), 1u);
        const std::string& ack = h.sent()[0];
        EXPECT_EQ(Harness::startLine(ack), "ACK sip:8002@127.0.0.1 SIP/2.0");
        // The ACK to a failed INVITE belongs to the INVITE's own transaction: same Via with its
        // branch, same CSeq number, same request URI. Its Max-Forwards of 0 sets it apart from the
        // ACK to a 200, which has no such field.
        EXPECT_EQ(Harness::header(ack, "Max-Forwards"), "0");
        EXPECT_EQ(Harness::header(ack, "Via"), Harness::header(invite, "Via"));
        // Builds the expected value by swapping the method and keeping the number, so "5 INVITE"
        // becomes "5 ACK". The search and the replacement work on two separate but equal copies of
        // the header.
        EXPECT_EQ(Harness::header(ack, "CSeq"), Harness::header(invite, "CSeq").replace(
                                                    Harness::header(invite, "CSeq").find("INVITE"), 6, "ACK"));
    }
}

TEST(CallLeg, ProvisionalRingingAndRepeatedAnswer) {
    Harness h;
    const std::string invite = placeCall(h);
    h.deliver(Harness::responseTo(invite, 100));
    EXPECT_EQ(h.agent().callState(), 0x10003u);
    h.deliver(Harness::responseTo(invite, 180, "peer"));
    EXPECT_EQ(h.agent().callState(), 0x10004u);
    // The peer lists 0 before 18, yet the audio is expected to start with 18: the choice follows
    // our own preference and not the order in the answer.
    const std::string answer = Harness::responseTo(invite, 200, "peer", {}, offerBody("0 18"));
    h.deliver(answer);
    // A peer repeats its 200 until an ACK reaches it, so the same text is delivered twice. The
    // repeat must draw another ACK, and it also raises 1129 again, but it must not start the audio
    // a second time.
    h.deliver(answer);
    EXPECT_EQ(h.codes(), (std::vector<std::uint32_t>{1125, 1126, 1129, 1129}));
    EXPECT_EQ(h.agent().callState(), 0x10005u);
    ASSERT_EQ(h.sent().size(), 2u) << "each 200 is acknowledged";
    for (const std::string& ack : h.sent()) {
        // The ACK to a 200 is addressed to the host alone, without the 8002 that the ACK to a
        // failure and the BYE carry. It still uses the INVITE's branch, which is compared from
        // "branch=" to the end of the Via line.
        EXPECT_EQ(Harness::startLine(ack), "ACK sip:127.0.0.1 SIP/2.0");
        EXPECT_NE(Harness::header(ack, "Via").find(Harness::header(invite, "Via").substr(
                      Harness::header(invite, "Via").find("branch="))), std::string::npos);
        EXPECT_EQ(tagIn(Harness::header(ack, "To")), "peer");
        EXPECT_EQ(Harness::header(ack, "Max-Forwards"), "");
    }
    ASSERT_EQ(h.media().starts().size(), 1u) << "the audio starts once";
    EXPECT_EQ(h.media().starts()[0].payloadType, 18);
    EXPECT_EQ(h.media().starts()[0].remoteAddress, "127.0.0.2");
    EXPECT_EQ(h.media().starts()[0].remotePort, 7078);

    // Our hang-up: BYE with the next CSeq to the peer's tag.
    ASSERT_EQ(h.agent().stopCall(), 1);
    // The two ACKs are still in the list, so the BYE is the third message. Its CSeq is one above
    // the INVITE's, since it is a new request in the same dialog, and the tag in To comes from the
    // peer's answer.
    ASSERT_EQ(h.sent().size(), 3u);
    const std::string& bye = h.sent()[2];
    EXPECT_EQ(Harness::startLine(bye), "BYE sip:8002@127.0.0.1 SIP/2.0");
    EXPECT_EQ(h.parse(bye)->cseqNumber(), h.parse(invite)->cseqNumber() + 1);
    EXPECT_EQ(tagIn(Harness::header(bye, "To")), "peer");
    EXPECT_EQ(h.codes().back(), 1134u);
    EXPECT_EQ(h.agent().callState(), 0u);
    EXPECT_FALSE(h.media().running());
}

TEST(CallLeg, AnswerSdpDecidesTheMedia) {
    struct Case {
        const char* name;
        int mode;
        std::string body;
        // -1 means that no codec was agreed. The media side is still started in that case, with -1
        // as its payload type.
        int payload;
        const char* address;
    } cases[] = {
        {"only PCMA: no codec", 2, offerBody("8"), -1, "127.0.0.2"},
        {"PCMU in mode 1", 1, offerBody("0 18"), 0, "127.0.0.2"},
        {"an IPv6 connection: no audio", 2, offerBody("0 18", "c=IN IP6 ::1"), -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.mode);
        const std::string invite = placeCall(h);
        h.deliver(Harness::responseTo(invite, 200, "peer", {}, c.body));
        // An answer with unusable SDP does not fail the call: every row raises 1129 and starts the
        // media once. What differs is the start's content. For the IPv6 connection both the codec
        // and the address stay unset, while for PCMA alone the address is kept.
        EXPECT_EQ(h.codes(), std::vector<std::uint32_t>{1129});
        ASSERT_EQ(h.media().starts().size(), 1u);
        EXPECT_EQ(h.media().starts()[0].payloadType, c.payload);
        EXPECT_EQ(h.media().starts()[0].remoteAddress, c.address);
    }
}

TEST(CallLeg, EarlyMediaFromRingingWinsUnlessItsPortIsZero) {
    struct Case {
        const char* name;
        std::string ringing;
        int payload;
        int port;
    } cases[] = {
        {"180 with G.729 on 7078", offerBody("18"), 18, 7078},
        {"180 with port 0", [] {
             // Turns the media line into "m=audio 0 RTP/AVP 18". Port 0 marks the stream as not in
             // use, so this SDP must not settle the media and the one in the 200 is taken.
             std::string body = offerBody("18");
             return body.replace(body.find("7078"), 4, "0");
         }(), 0, 9000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const std::string invite = placeCall(h);
        std::string ringingBody = c.ringing;
        h.deliver(Harness::responseTo(invite, 180, "peer", {}, ringingBody));
        // The 200 differs from the ringing SDP in both type and port, so the start shows which of
        // the two was used: 18 on 7078 comes from the 180, 0 on 9000 from the 200.
        std::string answer = offerBody("0");
        answer.replace(answer.find("7078"), 4, "9000");
        h.deliver(Harness::responseTo(invite, 200, "peer", {}, answer));
        EXPECT_EQ(h.codes(), (std::vector<std::uint32_t>{1126, 1129}));
        ASSERT_EQ(h.media().starts().size(), 1u);
        EXPECT_EQ(h.media().starts()[0].payloadType, c.payload);
        EXPECT_EQ(h.media().starts()[0].remotePort, c.port);
    }
}

TEST(CallLeg, AnswerThatCrossesOurCancelIsAcknowledgedAndEndedWithBye) {
    struct Case {
        const char* name;
        bool ringing;          // a 180 with the peer's tag came before our CANCEL
        bool cancelOkFirst;    // the 200 to the CANCEL arrives before the 200 to the INVITE
    } cases[] = {{"unanswered, 200 to the INVITE first", false, false},
                 {"ringing, 200 to the CANCEL first", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const std::string invite = placeCall(h);
        if (c.ringing) h.deliver(Harness::responseTo(invite, 180, "peer"));
        // The INVITE has no final answer yet, so the hang-up sends a CANCEL and not a BYE. The
        // peer may have answered before that CANCEL reaches it, and then it believes the call is
        // up; only a BYE can end it there.
        ASSERT_EQ(h.agent().stopCall(), 1);
        ASSERT_EQ(h.sent().size(), 1u);
        const std::string cancel = h.sent()[0];
        ASSERT_EQ(Harness::startLine(cancel), "CANCEL sip:8002@127.0.0.1 SIP/2.0");
        const std::string inviteOk = Harness::responseTo(invite, 200, "peer", {}, offerBody("18"));
        if (c.cancelOkFirst) h.deliver(Harness::responseTo(cancel, 200, c.ringing ? "peer" : ""));
        h.deliver(inviteOk);
        if (!c.cancelOkFirst) h.deliver(Harness::responseTo(cancel, 200));
        // The CANCEL, the ACK and the BYE. The 200 to the CANCEL draws no message of its own,
        // whichever side of the INVITE's 200 it arrives on, so both rows end with the same list.
        ASSERT_EQ(h.sent().size(), 3u);
        const std::string& ack = h.sent()[1];
        const std::string& bye = h.sent()[2];
        EXPECT_EQ(Harness::startLine(ack), "ACK sip:127.0.0.1 SIP/2.0");
        // The ACK repeats the INVITE's number and the BYE takes the next one, so the call's
        // numbers must survive the hang-up although callState is already 0.
        EXPECT_EQ(h.parse(ack)->cseqNumber(), h.parse(invite)->cseqNumber());
        EXPECT_EQ(Harness::startLine(bye), "BYE sip:8002@127.0.0.1 SIP/2.0");
        EXPECT_EQ(Harness::header(bye, "CSeq"), std::to_string(h.parse(invite)->cseqNumber() + 1) + " BYE");
        EXPECT_EQ(tagIn(Harness::header(bye, "To")), "peer") << "the tag the peer answered with";
        // The BYE's From shows the number as display name where the INVITE showed "Tester". The
        // peer matches the dialog by the tag, so it is the tag that has to equal the INVITE's.
        EXPECT_EQ(Harness::header(bye, "From").substr(0, Harness::header(bye, "From").find(";tag=")),
                  "\"8001\"<sip:8001@127.0.0.1>");
        EXPECT_EQ(tagIn(Harness::header(bye, "From")), tagIn(Harness::header(invite, "From")));
        EXPECT_EQ(Harness::header(bye, "Call-ID"), Harness::header(invite, "Call-ID"));
        // After its hang-up (1134) the host hears nothing more; no audio ever started.
        EXPECT_EQ(h.codes(), c.ringing ? (std::vector<std::uint32_t>{1126, 1134}) : std::vector<std::uint32_t>{1134});
        EXPECT_EQ(h.agent().callState(), 0u);
        EXPECT_TRUE(h.media().starts().empty());
    }
}

// Every request we send without a body says so with "Content-Length: 0", after the fields it had.
TEST(CallLeg, BodilessRequestsEndWithContentLengthZero) {
    Harness h;
    const std::string invite = placeCall(h);
    const std::string firstRegister = h.firstRegister();
    h.deliver(Harness::responseTo(invite, 180, "peer"));
    h.agent().stopCall();  // CANCEL
    // Two more calls produce the remaining kinds: the 200 gives an ACK and, after stopCall, a BYE;
    // the 486 gives the other form of ACK. With the CANCEL from above, the expected order is
    // REGISTER, CANCEL, ACK, BYE, ACK, REGISTER.
    for (int status : {200, 486}) {
        ASSERT_EQ(h.agent().startCall("Bob", "8002", &kDevices, 0), 1);
        const std::string next = h.sent().back();
        h.deliver(Harness::responseTo(next, status, "peer", {}, status == 200 ? offerBody("18") : ""));
        if (status == 200) h.agent().stopCall();  // BYE
    }
    h.advanceTo(120500);  // the refreshed REGISTER
    // The first REGISTER is not in sent(), so it is put in front by hand. The loop then leaves out
    // responses and the INVITEs, which carry a body.
    std::vector<std::string> requests{firstRegister};
    for (const std::string& text : h.sent())
        if (Harness::startLine(text).rfind("SIP/2.0", 0) != 0 && Harness::startLine(text).rfind("INVITE", 0) != 0)
            requests.push_back(text);
    using Names = std::vector<std::string>;
    const Names dialog{"Via", "To", "From", "Call-ID", "CSeq", "Max-Forwards", "User-Agent", "Content-Length"};
    const struct {
        const char* startsWith;
        Names names;
    } expected[] = {
        {"REGISTER", {"Via", "To", "From", "Call-ID", "CSeq", "Contact", "Expires", "Max-Forwards", "User-Agent",
                      "Content-Length"}},
        {"CANCEL", dialog},
        {"ACK", {"Via", "To", "From", "Call-ID", "CSeq", "Content-Length"}},
        {"BYE", dialog},
        {"ACK", {"Via", "To", "From", "Call-ID", "CSeq", "Max-Forwards", "Content-Length"}},
        {"REGISTER", {"Via", "To", "From", "Call-ID", "CSeq", "Contact", "Expires", "Max-Forwards", "User-Agent",
                      "Content-Length"}},
    };
    // Must hold before the loop, which uses the same index for both lists.
    ASSERT_EQ(requests.size(), std::size(expected));
    for (std::size_t i = 0; i < requests.size(); ++i) {
        SCOPED_TRACE(requests[i]);
        EXPECT_EQ(Harness::startLine(requests[i]).rfind(expected[i].startsWith, 0), 0u);
        Names names;
        // Reduces each line to what stands before its colon, so the comparison covers which fields
        // are present and their order, and not their values.
        for (const std::string& line : Harness::lines(requests[i])) names.push_back(line.substr(0, line.find(':')));
        names.erase(names.begin());  // the start line
        EXPECT_EQ(names, expected[i].names);
        EXPECT_EQ(Harness::header(requests[i], "Content-Length"), "0");
        // The blank line that ends the headers is also the end of the text, which agrees with the
        // length of 0.
        EXPECT_EQ(requests[i].substr(requests[i].size() - 4), "\r\n\r\n") << "nothing after the headers";
    }
}

// Hanging up an outgoing call before its answer: a CANCEL of the INVITE's transaction, to the peer's tag
// once one came; then what the peer answers to it.
TEST(CallLeg, HangUpBeforeTheAnswerCancelsTable) {
    struct Case {
        const char* name;
        int provisional;                 // 0: none (phase 1)
        std::uint32_t state;             // the state at the hang-up
        std::vector<int> afterCancel;    // statuses: 200 and 481 answer the CANCEL, 487 the INVITE
        std::vector<std::uint32_t> events;
        std::vector<std::string> sentAfter;  // start lines sent in answer to those
    } cases[] = {
        {"phase 1, 200 then 487", 0, 0x10001, {200, 487}, {1134, 1128}, {"ACK sip:8002@127.0.0.1 SIP/2.0"}},
        {"phase 3, 487 alone", 100, 0x10003, {487}, {1125, 1134, 1128}, {"ACK sip:8002@127.0.0.1 SIP/2.0"}},
        {"phase 4, 200 then 487", 180, 0x10004, {200, 487}, {1126, 1134, 1128}, {"ACK sip:8002@127.0.0.1 SIP/2.0"}},
        {"phase 4, CANCEL refused", 180, 0x10004, {481}, {1126, 1134, 1128}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const std::string invite = placeCall(h);
        // A 100 sets no tag in this table; only the 180 brings one. The CANCEL's To must then
        // carry ";tag=peer" in the phase 4 rows and no tag in the others.
        const bool tagged = c.provisional == 180;
        if (c.provisional) h.deliver(Harness::responseTo(invite, c.provisional, tagged ? "peer" : ""));
        ASSERT_EQ(h.agent().callState(), c.state);
        ASSERT_EQ(h.agent().stopCall(), 1);
        // The state returns to 0 at the hang-up itself, while the cancelled INVITE is still
        // remembered: the answers delivered below are matched to it and raise 1128 although no
        // call is under way.
        EXPECT_EQ(h.agent().callState(), 0u);
        ASSERT_EQ(h.sent().size(), 1u);
        const std::string cancel = h.sent()[0];
        EXPECT_EQ(Harness::startLine(cancel), "CANCEL sip:8002@127.0.0.1 SIP/2.0");
        EXPECT_EQ(Harness::header(cancel, "Via"), Harness::header(invite, "Via")) << "the INVITE's branch";
        EXPECT_EQ(Harness::header(cancel, "To"), std::string("\"8002\"<sip:8002@127.0.0.1>") + (tagged ? ";tag=peer" : ""));
        EXPECT_EQ(Harness::header(cancel, "From"), Harness::header(invite, "From"));
        EXPECT_EQ(Harness::header(cancel, "Call-ID"), Harness::header(invite, "Call-ID"));
        EXPECT_EQ(Harness::header(cancel, "CSeq"), std::to_string(h.parse(invite)->cseqNumber()) + " CANCEL");
        EXPECT_EQ(Harness::header(cancel, "Max-Forwards"), "70");
        EXPECT_EQ(Harness::header(cancel, "User-Agent"), "QUVELLE ICT/V0.70");
        // Each status is delivered as the answer to the request it belongs to: 487 ends the
        // INVITE, the others answer the CANCEL. With 200 then 487 the 200 raises nothing and 1128
        // comes with the 487, so its first value is 487. A refused CANCEL raises 1128 itself, with
        // 481.
        for (int status : c.afterCancel)
            h.deliver(Harness::responseTo(status == 487 ? invite : cancel, status, tagged ? "peer" : "p2"));
        EXPECT_EQ(h.codes(), c.events);
        EXPECT_EQ(h.events().back().a, static_cast<std::uintptr_t>(c.afterCancel.back()));
        std::vector<std::string> after;
        // Starts at 1 to skip the CANCEL, so what is left was sent in reply to the peer.
        for (std::size_t i = 1; i < h.sent().size(); ++i) after.push_back(Harness::startLine(h.sent()[i]));
        EXPECT_EQ(after, c.sentAfter);
        // Only the 487 answers an INVITE and needs an ACK. The row with 481 answers the CANCEL
        // alone, so nothing more is sent and there is no second message to look at.
        if (!c.sentAfter.empty()) {
            EXPECT_EQ(Harness::header(h.sent()[1], "Max-Forwards"), "0");
            EXPECT_EQ(Harness::header(h.sent()[1], "CSeq"), std::to_string(h.parse(invite)->cseqNumber()) + " ACK");
        }
        EXPECT_EQ(h.agent().callState(), 0u);
    }
}

// The BYE of an answered call that the peer refuses: the host hears 1131 with the status after its own
// 1134; a refused BYE that the answer after our CANCEL drew is no failure of the call's audio.
TEST(CallLeg, RefusedByeOfTheCallsAudioRaises1131) {
    for (int status : {481, 500}) {
        SCOPED_TRACE(status);
        Harness h;
        const std::string invite = placeCall(h);
        h.deliver(Harness::responseTo(invite, 200, "peer", {}, offerBody("18")));
        ASSERT_EQ(h.agent().stopCall(), 1);
        const std::string bye = h.sent().back();
        ASSERT_EQ(Harness::startLine(bye), "BYE sip:8002@127.0.0.1 SIP/2.0");
        // Counted before the refusal so that an added ACK would show; in SIP only the final answer
        // to an INVITE is acknowledged.
        const std::size_t sent = h.sent().size();
        h.deliver(Harness::responseTo(bye, status, "peer"));
        EXPECT_EQ(h.codes(), (std::vector<std::uint32_t>{1129, 1134, 1131}));
        EXPECT_EQ(h.events().back().a, static_cast<std::uintptr_t>(status));
        EXPECT_EQ(h.sent().size(), sent) << "no ACK to a BYE's answer";
        EXPECT_EQ(h.agent().callState(), 0u);
    }
    // The other way to a BYE: we hang up first, and the late 200 makes the agent send ACK and BYE
    // by itself. Refusing that BYE raises a second 1134 in place of 1131. The first 1134 came from
    // stopCall.
    Harness h;
    const std::string invite = placeCall(h);
    h.agent().stopCall();
    h.deliver(Harness::responseTo(invite, 200, "peer", {}, offerBody("18")));
    const std::string bye = h.sent().back();
    ASSERT_EQ(Harness::startLine(bye), "BYE sip:8002@127.0.0.1 SIP/2.0");
    h.deliver(Harness::responseTo(bye, 481, "peer"));
    EXPECT_EQ(h.codes(), (std::vector<std::uint32_t>{1134, 1134}));
}

// ForceToIdle: 1134 when a call was under way, never a word on the wire, the audio stopped.
TEST(CallLeg, ForceToIdleRaises1134AndSendsNothing) {
    struct Case {
        const char* name;
        std::vector<int> responses;  // to the INVITE; -1: an incoming call rings instead of ours
        std::uint32_t state;
        std::vector<std::uint32_t> events;
    } cases[] = {
        {"idle", {}, 0, {}},
        {"phase 1", {0}, 0x10001, {1134}},
        {"phase 4", {0, 180}, 0x10004, {1126, 1134}},
        {"answered", {0, 200}, 0x10005, {1129, 1134}},
        {"incoming, ringing", {-1}, 0x20004, {1148, 1134}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.startRegistered();
        h.deliver(Harness::responseTo(h.firstRegister(), 200, "r1"));
        // 0 places our call and a positive number is the status of the answer to its INVITE. So
        // {0, 180} is a call of ours that rings, and the empty list leaves the agent idle.
        for (int response : c.responses) {
            if (response == -1) h.deliver(incomingInvite(offerBody("18")));
            else if (response == 0) ASSERT_EQ(h.agent().startCall("Bob", "8002", &kDevices, 0), 1);
            else h.deliver(Harness::responseTo(h.sent().front(), response, "peer", {}, offerBody("18")));
        }
        ASSERT_EQ(h.agent().callState(), c.state);
        const std::size_t sent = h.sent().size();
        EXPECT_EQ(h.agent().forceToIdle(), 1);
        EXPECT_EQ(h.sent().size(), sent);
        EXPECT_EQ(h.codes(), c.events);
        // The event's first value is 0 here, because no response from the peer caused it. The idle
        // row has no event at all, so the list is tested before its last element is read.
        EXPECT_EQ(h.events().empty() ? 0u : h.events().back().a, 0u);
        EXPECT_EQ(h.agent().callState(), 0u);
        EXPECT_FALSE(h.media().running());
        // Nothing left running: no INVITE repeated, no give-up later.
        h.advanceTo(h.now() + 18000);
        // An unanswered INVITE is given up with 1142 between 17 and 18 seconds after it was sent.
        // Moving the clock on by 18 seconds therefore passes that point, and a timer left running
        // would add a code.
        EXPECT_EQ(h.codes(), c.events);
    }
}

// The INVITE's retransmission timer cannot be set (the timer service has stopped): no INVITE, 8196.
TEST(CallLeg, StartCallWithoutItsRetransmissionTimerFailsWith8196) {
    Harness h;
    h.startRegistered();
    // Stopped after the registration, so that only the call is affected. The timer is needed
    // before the INVITE goes out: an INVITE sent without it could be neither repeated nor given
    // up. The failure must leave no message, no event and no call state.
    h.agent().timers().Stop();
    EXPECT_EQ(h.agent().startCall("Bob", "8002", &kDevices, 0), 0);
    EXPECT_EQ(h.agent().lastError(), 8196u);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_TRUE(h.events().empty());
    EXPECT_EQ(h.agent().callState(), 0u);
}

TEST(CallLeg, ChallengeToTheInviteAnsweredOnce) {
    for (int status : {401, 407}) {
        SCOPED_TRACE(status);
        Harness h;
        const std::string invite = placeCall(h);
        // The two statuses use different header pairs: 401 brings WWW-Authenticate and is answered
        // with Authorization, 407 brings Proxy-Authenticate and is answered with
        // Proxy-Authorization.
        const std::string name = status == 401 ? "WWW-Authenticate" : "Proxy-Authenticate";
        h.deliver(Harness::responseTo(invite, status, "peer", name + ": Digest realm=\"test.local\", nonce=\"n1\"\r\n"));
        ASSERT_EQ(h.sent().size(), 2u);  // ACK, then the INVITE again
        EXPECT_EQ(Harness::startLine(h.sent()[0]).substr(0, 4), "ACK ");
        const std::string again = h.sent()[1];
        auto message = h.parse(again);
        ASSERT_TRUE(message);
        // The INVITE with credentials is a new request and takes the next number. The later checks
        // depend on this, because a response is matched by its CSeq.
        EXPECT_EQ(message->cseqNumber(), h.parse(invite)->cseqNumber() + 1);
        const auto kind = status == 401 ? SipHeaderKind::Authorization : SipHeaderKind::ProxyAuthorization;
        auto* credentials = message->first<SipAuthorizationHeader>(kind);
        ASSERT_TRUE(credentials) << again;
        EXPECT_EQ(credentials->accountType, 2);
        EXPECT_NE(again.find("accounttype=2,"), std::string::npos) << "INVITE always names the account type";
        EXPECT_EQ(credentials->uri.view(), "sip:127.0.0.1");
        EXPECT_TRUE(h.events().empty());
        // A second challenge to the answered INVITE cannot be answered: 1127, the call goes on.
        h.deliver(Harness::responseTo(again, status, "peer", name + ": Digest realm=\"test.local\", nonce=\"n2\"\r\n"));
        // 1127 also comes with failures that end a call, so the code alone does not tell the host
        // that the call is over; here callState stays 0x10001. The three messages are the ACK to
        // the first challenge, the repeated INVITE and the ACK to the second challenge.
        EXPECT_EQ(h.codes(), std::vector<std::uint32_t>{1127});
        EXPECT_EQ(h.agent().callState(), 0x10001u);
        EXPECT_EQ(h.sent().size(), 3u);  // only the ACK
    }
}

TEST(CallLeg, ChallengeWithAnUnwritableNonceIsNotAnswered) {
    Harness h;
    const std::string invite = placeCall(h);
    // The nonce contains a quotation mark and could not be written back inside a quoted string.
    // The challenge is still acknowledged, since it is a final answer to the INVITE, but no second
    // INVITE follows and the host hears 1127.
    h.deliver(Harness::responseTo(invite, 401, "peer", "WWW-Authenticate: Digest realm=\"t\", nonce=\"a\"b\"\r\n"));
    EXPECT_EQ(h.codes(), std::vector<std::uint32_t>{1127});
    ASSERT_EQ(h.sent().size(), 1u);
    EXPECT_EQ(Harness::startLine(h.sent()[0]).substr(0, 4), "ACK ");
}

TEST(CallLeg, ChallengeToOurByeIsAnsweredThoughTheCallEnded) {
    Harness h;
    const std::string invite = placeCall(h);
    h.deliver(Harness::responseTo(invite, 200, "peer", {}, offerBody("18")));
    ASSERT_EQ(h.agent().stopCall(), 1);
    const std::string bye = h.sent().back();
    const std::size_t before = h.sent().size();
    // stopCall has already ended the call for the host, but the peer has not accepted the BYE and
    // would keep the call open. The agent must therefore keep enough of the call to send the BYE
    // again with credentials and the next CSeq.
    h.deliver(Harness::responseTo(bye, 401, "peer", "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"));
    ASSERT_EQ(h.sent().size(), before + 1) << "no ACK to a BYE's response; the BYE again";
    const std::string again = h.sent().back();
    EXPECT_EQ(Harness::startLine(again).substr(0, 4), "BYE ");
    EXPECT_EQ(h.parse(again)->cseqNumber(), h.parse(bye)->cseqNumber() + 1);
    EXPECT_NE(again.find("Authorization: Digest"), std::string::npos);
}

TEST(CallLeg, UnansweredInviteIsRepeatedThenGivenUp) {
    for (bool once : {false, true}) {
        SCOPED_TRACE(once);
        Harness h;
        placeCall(h);  // sent at 0
        // Set after the INVITE has gone out, so the flag must take effect on a retransmission
        // timer that is already running.
        h.agent().setSendOnce(once ? 1 : 0);
        h.advanceTo(18000);
        // The first repeat comes after 2 seconds and the next ones 3 seconds apart, five in all.
        // With the flag set there is no repeat.
        const std::vector<std::int64_t> expected =
            once ? std::vector<std::int64_t>{} : std::vector<std::int64_t>{2000, 5000, 8000, 11000, 14000};
        ASSERT_EQ(h.sendTimes().size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_GE(h.sendTimes()[i], expected[i]);
            // Nothing may be early, but lateness may add up from one repeat to the next, so the
            // margin grows by 200 ms each time: the first is accepted from 2000 to 2199, the fifth
            // from 14000 to 14999.
            EXPECT_LT(h.sendTimes()[i], expected[i] + 200 * static_cast<std::int64_t>(i + 1));
        }
        ASSERT_EQ(h.codes(), std::vector<std::uint32_t>{1142});
        // One more 3 second step after the last repeat. The give-up comes at the same time when
        // nothing was repeated, so the flag silences the repeats without shortening the wait.
        EXPECT_GE(h.eventTimes()[0], 17000);
        EXPECT_LT(h.eventTimes()[0], 18000);
        EXPECT_EQ(h.agent().callState(), 0u);
    }
}

TEST(CallLeg, TryingStopsTheRetransmission) {
    Harness h;
    const std::string invite = placeCall(h);
    h.deliver(Harness::responseTo(invite, 100));
    // Past both the last repeat at 14 seconds and the give-up at 17. A 100 shows that the peer has
    // the INVITE, so it stops both, and the call stays in state 0x10003 with no 1142.
    h.advanceTo(20000);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_EQ(h.agent().callState(), 0x10003u);
    EXPECT_EQ(h.codes(), std::vector<std::uint32_t>{1125});
}

TEST(CallLeg, IncomingCallRingsIsAnsweredAndEndedByThePeer) {
    Harness h(2);
    h.startRegistered();
    // The i= line goes before c= and the ptime line after the m= line. Both are part of the body
    // argument, so the Content-Length counts them.
    h.deliver(incomingInvite(offerBody("0 18", "c=IN IP4 127.0.0.2", "i=call direct\r\n") + "a=ptime:30\r\n"));
    ASSERT_EQ(h.sent().size(), 2u);
    EXPECT_EQ(Harness::startLine(h.sent()[0]), "SIP/2.0 100 Trying");
    const std::string ringing = h.sent()[1];
    EXPECT_EQ(Harness::startLine(ringing), "SIP/2.0 180 Ringing");
    // Our tag first appears in the 180. It is kept because the peer's later requests must carry it
    // in To to be taken as part of this call.
    const std::string ownTag = tagIn(Harness::header(ringing, "To"));
    EXPECT_EQ(ownTag.substr(0, 9), "0a1b2c3d-");
    EXPECT_EQ(Harness::header(ringing, "Contact"), "<sip:8001@127.0.0.1:5060>");
    ASSERT_EQ(h.codes(), std::vector<std::uint32_t>{1148});
    EXPECT_EQ(h.events()[0].textA, "8003");
    EXPECT_EQ(h.events()[0].textB, "Carol");
    // Incoming calls have 0x2 in the upper half where outgoing ones have 0x1; the lower half is 4
    // for ringing and 5 for answered in both directions.
    EXPECT_EQ(h.agent().callState(), 0x20004u);

    // With a call ringing in, startCall answers it and needs neither name nor number. Without one,
    // a null name is refused, as the argument checks show.
    ASSERT_EQ(h.agent().startCall(nullptr, nullptr, &kDevices, 0), 1);
    ASSERT_EQ(h.sent().size(), 3u);
    const std::string answer = h.sent()[2];
    EXPECT_EQ(Harness::startLine(answer), "SIP/2.0 200 OK");
    // Call direct: the caller's own address and port, the offer's 30 ms.
    EXPECT_NE(answer.find("c=IN IP4 127.0.0.2\r\n"), std::string::npos) << answer;
    // The answer names one codec although the offer had two, and it repeats the caller's port 7078
    // and 30 ms, not the 10000 and 20 ms of our own offers.
    EXPECT_NE(answer.find("m=audio 7078 RTP/AVP 18\r\na=ptime:30\r\na=rtpmap:18 G729/8000\r\n"), std::string::npos)
        << answer;
    EXPECT_EQ(h.agent().callState(), 0x20005u);
    ASSERT_EQ(h.events().size(), 2u);
    EXPECT_EQ(h.events()[1].code, 1129u);
    EXPECT_EQ(h.events()[1].textA, "8003");
    ASSERT_EQ(h.media().starts().size(), 1u);
    EXPECT_EQ(h.media().starts()[0].payloadType, 18);
    EXPECT_EQ(h.media().starts()[0].packetTimeMs, 30);

    // INFO is answered and the call goes on; a re-INVITE gets 100 and 488 and changes nothing.
    h.deliver(inCallRequest("INFO", "in1@127.0.0.1", "ctag", ownTag, 8));
    EXPECT_EQ(Harness::startLine(h.sent().back()), "SIP/2.0 200 OK");
    std::string reinvite = incomingInvite(offerBody("0"), "From: \"Carol\" <sip:8003@127.0.0.1>;tag=ctag");
    // incomingInvite writes CSeq 7, which was used by the first INVITE. With the same Call-ID and
    // tag but a higher number this is a new request inside the running call. The 488 refuses the
    // change of media and leaves the call up.
    reinvite.replace(reinvite.find("CSeq: 7"), 7, "CSeq: 9");
    h.deliver(reinvite);
    EXPECT_EQ(Harness::startLine(h.sent()[h.sent().size() - 2]), "SIP/2.0 100 Trying");
    EXPECT_EQ(Harness::startLine(h.sent().back()), "SIP/2.0 488 Not Acceptable Here");
    EXPECT_EQ(h.agent().callState(), 0x20005u);
    // A BYE with a stranger's tags: 481.
    h.deliver(inCallRequest("BYE", "in1@127.0.0.1", "other", ownTag, 10));
    // The Call-ID and our own tag are right, so the caller's tag alone decides that this BYE is
    // not for the call. The call must survive it, or the real BYE below would have nothing to end.
    EXPECT_EQ(Harness::startLine(h.sent().back()), "SIP/2.0 481 Call/Transaction Does Not Exist");
    EXPECT_EQ(h.agent().callState(), 0x20005u);
    // The peer's BYE: 200 with its own headers, 1130.
    const std::string bye = inCallRequest("BYE", "in1@127.0.0.1", "ctag", ownTag, 11);
    h.deliver(bye);
    const std::string ok = h.sent().back();
    EXPECT_EQ(Harness::startLine(ok), "SIP/2.0 200 OK");
    // The peer matches the response to its BYE by these fields, so they have to come back
    // unchanged, tags included.
    for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
        EXPECT_EQ(Harness::header(ok, name), Harness::header(bye, name)) << name;
    // 1130 means that the other side ended the call; our own hang-up raises 1134.
    EXPECT_EQ(h.codes().back(), 1130u);
    EXPECT_EQ(h.agent().callState(), 0u);
    EXPECT_FALSE(h.media().running());
}

TEST(CallLeg, StopCallWhileRingingInSends480WithoutContact) {
    Harness h;
    h.startRegistered();
    h.deliver(incomingInvite(offerBody("18")));
    // The call is not answered yet, so hanging up means refusing the INVITE with a final response
    // and not sending a BYE. The host hears 1134, as for any hang-up of its own.
    ASSERT_EQ(h.agent().stopCall(), 1);
    const std::string refusal = h.sent().back();
    EXPECT_EQ(Harness::startLine(refusal), "SIP/2.0 480 Temporarily Unavailable");
    EXPECT_EQ(Harness::header(refusal, "Contact"), "");
    EXPECT_EQ(h.codes(), (std::vector<std::uint32_t>{1148, 1134}));
    EXPECT_EQ(h.agent().callState(), 0u);
}

TEST(CallLeg, CancelOfARingingCallAnswers200And487) {
    Harness h;
    h.startRegistered();
    h.deliver(incomingInvite(offerBody("18")));
    // The CANCEL has the INVITE's number 7 and no To tag, since it repeats the To of the INVITE it
    // cancels.
    h.deliver(inCallRequest("CANCEL", "in1@127.0.0.1", "ctag", "", 7));
    ASSERT_GE(h.sent().size(), 4u);
    // Two requests of the peer are open and each gets its answer: 200 for the CANCEL, 487 for the
    // INVITE. Messages 0 and 1 are the 100 and the 180 from the ringing. The host gets 1130, the
    // same code as for the peer's BYE.
    EXPECT_EQ(Harness::startLine(h.sent()[2]), "SIP/2.0 200 OK");
    EXPECT_EQ(Harness::startLine(h.sent()[3]), "SIP/2.0 487 Request Terminated");
    EXPECT_EQ(h.codes(), (std::vector<std::uint32_t>{1148, 1130}));
    EXPECT_EQ(h.agent().callState(), 0u);
}

TEST(CallLeg, IncomingInviteRefusals) {
    struct Case {
        const char* name;
        int mode;
        std::string invite;
        const char* answer;
    } cases[] = {
        {"mode 1, offer of 18", 1, incomingInvite(offerBody("18")), "SIP/2.0 415 Unsupported Media Type"},
        {"mode 0, offer of 0", 0, incomingInvite(offerBody("0")), "SIP/2.0 415 Unsupported Media Type"},
        {"an IPv6 connection", 2, incomingInvite(offerBody("18", "c=IN IP6 ::1")), "SIP/2.0 488 Not Acceptable Here"},
        {"no From", 2, incomingInvite(offerBody("18"), "X-From: none"), "SIP/2.0 400 Bad Request"},
        {"an empty From user", 2, incomingInvite(offerBody("18"), "From: <sip:127.0.0.1>;tag=a"), "SIP/2.0 400 Bad Request"},
        // The answers carry no CSeq (an empty one would not read back: the harness parses every text sent).
        {"no CSeq and no From", 2, [] {
             std::string invite = incomingInvite(offerBody("18"), "X-From: none");
             // The 16 characters are "CSeq: 7 INVITE" and its line end, so the whole line goes and
             // no blank line is left to end the headers early.
             return invite.erase(invite.find("CSeq: 7 INVITE\r\n"), 16);
         }(), "SIP/2.0 400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(c.mode);
        h.startRegistered();
        h.deliver(c.invite);
        // The 100 goes out before the INVITE is examined, so even a malformed one gets two
        // responses. No event follows: the host is not told of a call that could not ring.
        ASSERT_EQ(h.sent().size(), 2u);
        EXPECT_EQ(Harness::startLine(h.sent()[0]), "SIP/2.0 100 Trying");
        EXPECT_EQ(Harness::startLine(h.sent()[1]), c.answer);
        EXPECT_TRUE(h.events().empty());
        EXPECT_EQ(h.agent().callState(), 0u);
    }
}

TEST(CallLeg, ModeTwoPicksG729WhateverTheOfferOrderAndKeepsALongTag) {
    Harness h(2);
    h.startRegistered();
    // Long enough to show a tag being cut short. If only part of it were kept, the BYE at the end
    // would not match and would be answered like a stranger's, leaving the call up.
    const std::string tag(47, 't');
    h.deliver(incomingInvite(offerBody("0 18"), "From: \"Carol\" <sip:8003@127.0.0.1>;tag=" + tag));
    ASSERT_EQ(h.codes(), std::vector<std::uint32_t>{1148});
    // A second call while this one rings: 486, nothing else changes.
    h.deliver(incomingInvite(offerBody("18"), "From: <sip:8009@127.0.0.1>;tag=z", "in2@127.0.0.1"));
    EXPECT_EQ(Harness::startLine(h.sent().back()), "SIP/2.0 486 Busy Here");
    // The refused second caller must not overwrite what is stored of the first, which is still
    // waiting to be answered.
    EXPECT_EQ(std::string(h.agent().peerNumber()), "8003");
    ASSERT_EQ(h.agent().startCall(nullptr, nullptr, &kDevices, 0), 1);
    // This offer has no "call direct" line, so the answer gives our own port 10000 and not the
    // caller's.
    EXPECT_NE(h.sent().back().find("m=audio 10000 RTP/AVP 18\r\n"), std::string::npos);
    // The peer's BYE carrying the whole 47-character tag is the peer's.
    const std::string ownTag = tagIn(Harness::header(h.sent().back(), "To"));
    h.deliver(inCallRequest("BYE", "in1@127.0.0.1", tag, ownTag, 8));
    EXPECT_EQ(h.codes().back(), 1130u);
}

TEST(CallLeg, DatagramsThatChangeNothing) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and get the INVITE as an
        // argument: its Call-ID and tag are known only once the call has been placed.
        std::string (*make)(const std::string& invite);
        // The sender's address in network byte order. All rows but the first use the loopback
        // address, so that only the altered field can be the reason for ignoring the response.
        std::uint32_t from;
    } cases[] = {
        {"a foreign sender", [](const std::string& i) { return Harness::responseTo(i, 486, "p"); }, htonl(0x0A000001)},
        {"an unknown Call-ID", [](const std::string& i) {
             std::string t = Harness::responseTo(i, 486, "p");
             const std::string id = Harness::header(i, "Call-ID");
             return t.replace(t.find(id), id.size(), "other@127.0.0.1");
         }, htonl(INADDR_LOOPBACK)},
        {"a response without our From tag", [](const std::string& i) {
             std::string t = Harness::responseTo(i, 486, "p");
             // Replaces just ";tag=" with ";tag=X", which puts an X in front of our tag. The
             // search includes the start of our tag and so cannot hit the peer's tag "p".
             return t.replace(t.find(";tag=0a1b2c3d-"), 5, ";tag=X");
         }, htonl(INADDR_LOOPBACK)},
        {"a lower CSeq", [](const std::string& i) {
             std::string t = Harness::responseTo(i, 486, "p");
             const std::string cseq = Harness::header(i, "CSeq");
             return t.replace(t.find(cseq), cseq.size(), "1 INVITE");
         }, htonl(INADDR_LOOPBACK)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        const std::string invite = placeCall(h);
        h.deliver(c.make(invite), c.from);
        // Each row is a 486, which would normally end the call with an ACK and event 1140. Silence
        // and the unchanged state show that the response was dropped before it was acted on.
        EXPECT_TRUE(h.sent().empty());
        EXPECT_TRUE(h.events().empty());
        EXPECT_EQ(h.agent().callState(), 0x10001u);
    }
    // Byte counts that carry nothing.
    Harness h;
    const std::string invite = placeCall(h);
    std::string text = Harness::responseTo(invite, 486, "p");
    // The text is a valid 486 for this call, so the byte count is the only thing that keeps it
    // from ending the call.
    h.agent().receive(text.data(), 0, htonl(INADDR_LOOPBACK), 5060);
    h.agent().receive(text.data(), -1, htonl(INADDR_LOOPBACK), 5060);
    std::string large(65535, 'x');
    h.agent().receive(large.data(), 65535, htonl(INADDR_LOOPBACK), 5060);
    EXPECT_TRUE(h.sent().empty());
    EXPECT_TRUE(h.events().empty());
    EXPECT_EQ(h.agent().callState(), 0x10001u);
}

TEST(CallLeg, OptionsOutsideACallIsAnswered) {
    Harness h;
    h.startRegistered();
    // There is no call and the To has no tag. The request is answered with 200 all the same, and
    // the host is told with 1164.
    h.deliver(inCallRequest("OPTIONS", "opt@127.0.0.1", "o", "", 1));
    ASSERT_EQ(h.codes(), std::vector<std::uint32_t>{1164});
    ASSERT_EQ(h.sent().size(), 1u);
    EXPECT_EQ(Harness::startLine(h.sent()[0]), "SIP/2.0 200 OK");
    EXPECT_EQ(Harness::header(h.sent()[0], "Allow"), "REGISTER,INVITE,ACK,OPTIONS,BYE,CANCEL,PRACK,MESSAGE");
}

TEST(CallLeg, VolumesReachTheMedia) {
    Harness h;
    ASSERT_TRUE(h.init());
    struct Case {
        std::uint16_t value, min, max;
        // The value's place in its range is mapped to -10000 up to 0. For 30 in 10 to 50 that is
        // 20 of 40, one half, so -5000, the same as for 50 in 0 to 100.
        int volume;
    } cases[] = {{50, 0, 100, -5000}, {0, 0, 100, -10000}, {100, 0, 100, 0}, {30, 10, 50, -5000}};
    for (const Case& c : cases) {
        h.agent().setPlayVolume(c.value, c.min, c.max);
        EXPECT_EQ(h.media().playVolume(), c.volume) << c.value << " " << c.min << " " << c.max;
    }
    // With min equal to max the range is 0 and a share of it cannot be computed. The volume set by
    // the last row has to stay.
    h.agent().setPlayVolume(5, 10, 10);  // no range: ignored
    EXPECT_EQ(h.media().playVolume(), -5000);
    // The record level is a fraction and not a negative volume: 25 of 100 becomes 0.25.
    h.agent().setRecordVolume(25, 0, 100);
    EXPECT_DOUBLE_EQ(h.media().recordLevel(), 0.25);
    // 0 and 13 lie just outside the accepted keys and must not reach the media side; 12 is the
    // highest one that does.
    h.agent().sendDtmf(0);
    h.agent().sendDtmf(13);
    h.agent().sendDtmf(12);
    EXPECT_EQ(h.media().keys(), std::vector<int>{12});
}

}  // namespace
}  // namespace sipphone::testing
