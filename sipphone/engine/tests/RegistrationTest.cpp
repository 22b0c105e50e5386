// Registration with digest on driven timers: the first REGISTER, challenges, refusals, the
// retransmission and refresh, and the media-state check of every engine timer.
#include <set>

#include "engine/Digest.h"
#include "engine/tests/EngineHarness.h"

namespace sipphone::testing {
namespace {

// The event codes a host may be given during registration. A new code raised on that path has to
// be added here, or expectTableEventsOnly fails.
const std::set<std::uint32_t> kTableEvents = {1124, 1125, 1126, 1127, 1128, 1129, 1130, 1131, 1134, 1135,
                                              1137, 1138, 1139, 1140, 1141, 1142, 1148, 1164, 1168};

// Passes when no event was raised, so the caller checks separately that the expected ones came.
void expectTableEventsOnly(Harness& h) {
    for (const Event& e : h.events()) EXPECT_TRUE(kTableEvents.count(e.code)) << e.code;
}

// A 407 carries its challenge in another header than a 401. The default nonce and the realm are
// those of the Digest test below, so the hash computed there can be expected again when the engine
// answers this challenge.
std::string challenge(const std::string& request, int status, const std::string& nonce = "4f1b") {
    const std::string name = status == 407 ? "Proxy-Authenticate" : "WWW-Authenticate";
    return Harness::responseTo(request, status, "r1",
                               name + ": Digest realm=\"test.local\", nonce=\"" + nonce + "\", algorithm=MD5\r\n");
}

// Fixed inputs with an empty password give a known hash. The same values come back in the
// challenge test, where the account has no password set, so a change to the hashing shows in both
// places.
TEST(Digest, AnswersAsRfc2617WithoutQop) {
    EXPECT_EQ(digestResponse("8001", "", "4f1b", "REGISTER", "test.local", "sip:127.0.0.1"),
              "3e81547854704b3d43bda54380d47e8c");
    // HA1 covers the password: another password, another answer.
    EXPECT_NE(digestResponse("8001", "x", "4f1b", "REGISTER", "test.local", "sip:127.0.0.1"),
              "3e81547854704b3d43bda54380d47e8c");
}

TEST(Registration, FirstRegisterNamesTheAccountOnceRunningWithAccountAndServer) {
    Harness h;
    ASSERT_TRUE(h.init());
    EXPECT_EQ(h.agent().setAccount(2, "Tester", "8001"), 1);
    EXPECT_TRUE(h.sent().empty()) << "no server address yet";
    // The state counts as registered before any REGISTER has gone out. It leaves that value on a
    // refusal, a missing answer or unreachable media, not for want of a first 200.
    EXPECT_EQ(h.agent().registrationState(), regstate::kRegistered);
    EXPECT_EQ(h.agent().updateDirection(1, "127.0.0.1"), 1);
    // The account came first and sent nothing, so the address is what completes the conditions and
    // triggers the one REGISTER.
    ASSERT_EQ(h.sent().size(), 1u);
    const std::string& text = h.sent()[0];
    EXPECT_EQ(Harness::startLine(text), "REGISTER sip:127.0.0.1 SIP/2.0");
    EXPECT_NE(Harness::header(text, "To").find("<sip:8001@127.0.0.1>"), std::string::npos) << text;
    // Just the fixed start of the tag is compared here, and the fixed end of the Call-ID below;
    // the remaining part is left open.
    EXPECT_NE(Harness::header(text, "From").find("<sip:8001@127.0.0.1>;tag=0a1b2c3d-"), std::string::npos) << text;
    EXPECT_EQ(Harness::header(text, "Contact"), "<sip:8001@127.0.0.1:5060>");
    EXPECT_EQ(Harness::header(text, "Expires"), "300");
    EXPECT_NE(Harness::header(text, "Call-ID").find("-0a1b2c3d@127.0.0.1"), std::string::npos) << text;
    // A missing header reads as an empty string, so this says the first REGISTER carries no
    // credentials.
    EXPECT_EQ(Harness::header(text, "Authorization"), "");
    // Setting the address again sends nothing more.
    EXPECT_EQ(h.agent().updateDirection(2, "127.0.0.1"), 1);
    EXPECT_EQ(h.sent().size(), 1u);
}

TEST(Registration, ChallengeAnsweredWithDigestAccountTypeAndSlotTwoUri) {
    struct Case {
        int type;
        const char* slot1;
        bool accountTypeItem;
    } cases[] = {{2, "127.0.0.1", false}, {1, "127.0.0.1", true}, {2, "10.0.0.9", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Harness h;
        ASSERT_TRUE(h.init());
        ASSERT_EQ(h.agent().updateDirection(2, "127.0.0.1"), 1);
        ASSERT_EQ(h.agent().updateDirection(1, c.slot1), 1);
        ASSERT_EQ(h.agent().setAccount(c.type, "Tester", "8001"), 1);
        // Both addresses were set before the account, so this time setAccount triggers the single
        // REGISTER.
        ASSERT_EQ(h.sent().size(), 1u);
        const std::string first = h.sent()[0];
        in_addr server{};
        inet_pton(AF_INET, c.slot1, &server);
        // inet_pton leaves the address in network byte order, the form deliver takes. It must be
        // the slot 1 address, because a response from another sender is ignored.
        h.deliver(challenge(first, 401), server.s_addr);
        ASSERT_EQ(h.sent().size(), 2u);
        const std::string& second = h.sent()[1];
        auto message = h.parse(second);
        ASSERT_TRUE(message);
        auto* answer = message->first<SipAuthorizationHeader>(SipHeaderKind::Authorization);
        ASSERT_TRUE(answer) << second;
        EXPECT_EQ(answer->username.view(), "8001");
        EXPECT_EQ(answer->uri.view(), "sip:127.0.0.1");
        EXPECT_EQ(answer->nonce.view(), "4f1b");
        // The Digest test's value fits as user, realm, nonce, method and uri are the same and the
        // password is empty. For type 1 the hash is not compared.
        if (c.type == 2) {
            EXPECT_EQ(answer->response.view(), "3e81547854704b3d43bda54380d47e8c");
        }
        EXPECT_EQ(second.find("accounttype=1,") != std::string::npos, c.accountTypeItem) << second;
        // The answer is a new request in the same sequence, so its number is one higher; repeating
        // the old number would make it look like a retransmission.
        EXPECT_EQ(message->cseqNumber(), h.parse(first)->cseqNumber() + 1);
        EXPECT_TRUE(h.events().empty());
    }
}

// Each case starts from a fresh harness whose first REGISTER is kept apart, so sent() counts what
// the response caused. A 407 refuses even though it carries a complete challenge; among these
// cases a 401 alone is answered.
TEST(Registration, ResponsesTable) {
    // status (or a response shape), then the event's a (-1: none), and the registration state after.
    struct Case {
        const char* name;
        int status;
        int eventA;
        int state;
        int sends;
    } cases[] = {
        {"100 is ignored", 100, -1, regstate::kRegistered, 0},
        {"180 is ignored", 180, -1, regstate::kRegistered, 0},
        {"200 while registered", 200, -1, regstate::kRegistered, 0},
        {"403 refuses", 403, 403, regstate::kRefused, 0},
        {"407 refuses", 407, 407, regstate::kRefused, 0},
        {"401 is answered", 401, -1, regstate::kRegistered, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.startRegistered();
        // Only 401 and 407 need a challenge header; the others are plain responses to the same
        // request.
        h.deliver(c.status == 401 || c.status == 407 ? challenge(h.firstRegister(), c.status)
                                                      : Harness::responseTo(h.firstRegister(), c.status, "r1"));
        EXPECT_EQ(h.sent().size(), static_cast<std::size_t>(c.sends));
        if (c.eventA < 0) {
            EXPECT_TRUE(h.events().empty());
        } else {
            ASSERT_EQ(h.events().size(), 1u);
            EXPECT_EQ(h.events()[0].code, event::kRegistration);
            EXPECT_EQ(h.events()[0].a, static_cast<std::uintptr_t>(c.eventA));
            EXPECT_EQ(h.events()[0].b, 0u);
        }
        EXPECT_EQ(h.agent().registrationState(), c.state);
    }
}

// Each 403 here would refuse the account if it were accepted, so an unchanged state proves it was
// dropped. The cases differ from a valid response in one point each: CSeq number, CSeq method,
// sender, or being a request.
TEST(Registration, BadResponsesChangeNothing) {
    struct Case {
        const char* name;
        std::string (*make)(const std::string& reg);
        std::uint32_t from;
    } cases[] = {
        {"another CSeq", [](const std::string& r) {
             std::string t = Harness::responseTo(r, 403, "x");
             const std::string cseq = Harness::header(r, "CSeq");
             return t.replace(t.find(cseq), cseq.size(), "1 REGISTER");
         }, htonl(INADDR_LOOPBACK)},
        {"a CSeq of another method", [](const std::string& r) {
             std::string t = Harness::responseTo(r, 403, "x");
             // The 11 characters are the blank, the eight letters of REGISTER and the line end.
             // The CSeq number stays right, so the method alone has to give the mismatch away.
             return t.replace(t.find(" REGISTER\r\n"), 11, " INVITE\r\n");
         }, htonl(INADDR_LOOPBACK)},
        {"a foreign sender", [](const std::string& r) { return Harness::responseTo(r, 403, "x"); }, htonl(0x0A000001)},
        {"a request with the REGISTER's Call-ID", [](const std::string& r) {
             // Call-ID and CSeq are both those of the REGISTER, so matching on these two headers
             // is not enough: a request must not pass for the response.
             return "NOTIFY sip:8001@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bKn\r\n"
                    "From: <sip:s@127.0.0.1>;tag=a\r\nTo: <sip:8001@127.0.0.1>\r\nCall-ID: " +
                    Harness::header(r, "Call-ID") + "\r\nCSeq: " + Harness::header(r, "CSeq") + "\r\n\r\n";
         }, htonl(INADDR_LOOPBACK)},
        {"a nonce with a quote", [](const std::string& r) { return challenge(r, 401, "4f\"1b"); }, htonl(INADDR_LOOPBACK)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.startRegistered();
        h.deliver(c.make(h.firstRegister()), c.from);
        // This is the one case that does change something, so it is picked out by name and checked
        // on its own.
        if (std::string(c.name) == "a nonce with a quote") {
            // It cannot be answered: refused as a 401, nothing sent.
            ASSERT_EQ(h.events().size(), 1u);
            EXPECT_EQ(h.events()[0].a, 401u);
            EXPECT_EQ(h.agent().registrationState(), regstate::kRefused);
        } else {
            EXPECT_TRUE(h.events().empty());
            EXPECT_EQ(h.agent().registrationState(), regstate::kRegistered);
        }
        EXPECT_TRUE(h.sent().empty());
    }
}

// Follows one account through challenge, answer, refusal and late acceptance. The 401 makes the
// engine send a second REGISTER with the next CSeq, and from then on only responses to that one
// are matched.
TEST(Registration, TwoHundredAfterRefusalRegistersAndNamesTheUser) {
    Harness h;
    h.startRegistered(1);
    h.deliver(challenge(h.firstRegister(), 401));
    ASSERT_EQ(h.sent().size(), 1u);
    const std::string answered = h.sent()[0];
    h.deliver(Harness::responseTo(answered, 403, "r1"));
    EXPECT_EQ(h.agent().registrationState(), regstate::kRefused);
    // A stale 200 to the first REGISTER no longer counts; one to the answered REGISTER does.
    h.deliver(Harness::responseTo(h.firstRegister(), 200, "r1"));
    EXPECT_EQ(h.agent().registrationState(), regstate::kRefused);
    // A 200 is still taken after a 403 to the same request. Leaving the refused state raises an
    // event with a = 0 and the user, whereas a 200 while already registered raises none.
    h.deliver(Harness::responseTo(answered, 200, "r1"));
    ASSERT_EQ(h.events().size(), 2u);
    EXPECT_EQ(h.events()[1].code, event::kRegistration);
    EXPECT_EQ(h.events()[1].a, 0u);
    EXPECT_EQ(h.events()[1].textB, "8001");
    EXPECT_EQ(h.agent().registrationState(), regstate::kRegistered);
    expectTableEventsOnly(h);
}

// The REGISTER goes out again every 2 seconds, at about 2, 4, 6 and 8, and is given up at about
// 10.
TEST(Registration, UnansweredRegisterIsRepeatedFourTimesThenGivenUp) {
    Harness h;
    h.startRegistered(1);  // type 1: no refresh in the way
    h.advanceTo(12000);
    ASSERT_EQ(h.sent().size(), 4u);
    const std::vector<std::int64_t> expected = {2000, 4000, 6000, 8000};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_GE(h.sendTimes()[i], expected[i]);
        // Timers may fire late and each repeat is timed from the one before, so the allowance
        // grows by 200 ms a step: the first may come up to 2200, the fourth up to 8800.
        EXPECT_LT(h.sendTimes()[i], expected[i] + 200 * static_cast<std::int64_t>(i + 1));
        // A repeat is the same request, so it keeps the CSeq; a refresh or an answer to a
        // challenge takes the next one.
        EXPECT_EQ(Harness::header(h.sent()[i], "CSeq"), Harness::header(h.firstRegister(), "CSeq"));
    }
    ASSERT_EQ(h.codes(), std::vector<std::uint32_t>{event::kRegisterUnanswered});
    EXPECT_GE(h.eventTimes()[0], 10000);
    EXPECT_LT(h.eventTimes()[0], 11000);
    // Silence leads to a different state than a refusal: not registered, where a 403 gives
    // refused.
    EXPECT_EQ(h.agent().registrationState(), regstate::kNotRegistered);
}

TEST(Registration, AnsweredRegisterIsNotRepeatedAndRefreshesEvery120sWithTheNextCseq) {
    Harness h;
    h.startRegistered(2);
    h.deliver(Harness::responseTo(h.firstRegister(), 200, "r1"));
    // Just past twice 120 s, so exactly two refreshes fit. The test answers neither, yet the total
    // stays two and no event comes: a refresh is not repeated or given up the way the first
    // REGISTER is.
    h.advanceTo(241000);
    ASSERT_EQ(h.sent().size(), 2u);
    const int first = h.parse(h.firstRegister())->cseqNumber();
    EXPECT_EQ(h.parse(h.sent()[0])->cseqNumber(), first + 1);
    EXPECT_EQ(h.parse(h.sent()[1])->cseqNumber(), first + 2);
    EXPECT_GE(h.sendTimes()[0], 120000);
    EXPECT_LT(h.sendTimes()[0], 120400);
    EXPECT_GE(h.sendTimes()[1], 240000);
    EXPECT_TRUE(h.events().empty());

    Harness typeOne;
    typeOne.startRegistered(1);
    typeOne.deliver(Harness::responseTo(typeOne.firstRegister(), 200, "r1"));
    // Far enough past 120 s that a refresh would have shown.
    typeOne.advanceTo(130000);
    EXPECT_TRUE(typeOne.sent().empty()) << "type 1 accounts are not refreshed";
}

TEST(Registration, MediaUnreachableRaises1168AtEveryTick) {
    Harness h;
    h.startRegistered(1);
    h.deliver(Harness::responseTo(h.firstRegister(), 200, "r1"));
    h.advanceTo(3000);  // past the REGISTER's retransmission timer, which checks the state too
    EXPECT_TRUE(h.events().empty());
    // The accessor returns a reference, so the test puts the value straight into the engine, with
    // no media object involved.
    h.agent().mediaState() = 40961;
    h.advanceTo(4300);
    // 1300 ms pass at one check about every 400 ms, for example at 3400, 3800 and 4200, which
    // gives at least three events. The event repeats for as long as the state lasts and is not
    // raised just once on the change.
    ASSERT_GE(h.events().size(), 3u);
    for (std::size_t i = 0; i < h.events().size(); ++i) {
        EXPECT_EQ(h.events()[i].code, event::kMediaUnreachable);
        if (i > 0) {
            EXPECT_NEAR(h.eventTimes()[i] - h.eventTimes()[i - 1], 400, 200);
        }
    }
    EXPECT_LE(h.eventTimes()[0], 3000 + 400 + 200);
    // Lost media also ends the registration, although the server had accepted it with a 200.
    EXPECT_EQ(h.agent().registrationState(), regstate::kNotRegistered);
}

// None of these calls needs a running engine: the harness is never started here, and valid
// arguments are still accepted.
TEST(Registration, AccountAndDirectionArgumentsTable) {
    Harness h;
    EXPECT_EQ(h.agent().setAccount(3, "a", "b"), 0);
    EXPECT_EQ(h.agent().setAccount(1, nullptr, "b"), 0);
    EXPECT_EQ(h.agent().setAccount(1, "a", nullptr), 0);
    EXPECT_EQ(h.agent().updateDirection(3, "127.0.0.1"), 0);
    EXPECT_EQ(h.agent().updateDirection(1, nullptr), 0);
    // An address may have 15 characters, the longest dotted IPv4 form. One more is refused
    // outright and not cut, while an empty address is accepted.
    EXPECT_EQ(h.agent().updateDirection(1, "1234567890123456"), 0);
    EXPECT_EQ(h.agent().updateDirection(1, "123456789012345"), 1);
    EXPECT_EQ(h.agent().updateDirection(1, ""), 1);
    // A long user name is treated differently from a long address: the call succeeds and 24 of the
    // 26 characters are kept.
    EXPECT_EQ(h.agent().setAccount(1, "a", "12345678901234567890123456"), 1);
    EXPECT_EQ(h.agent().account().user.view(), "123456789012345678901234");
}

}  // namespace
}  // namespace sipphone::testing
