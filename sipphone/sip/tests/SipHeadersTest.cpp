#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sip/SipHeaderRegistry.h"

using namespace sipphone;

namespace {

SipHeaderRegistry filledRegistry() {
    SipHeaderRegistry registry;
    registry.fill();
    return registry;
}

std::string built(const SipHeader& header) {
    char buffer[1024];
    TextWriter out(buffer, sizeof buffer);
    if (!header.build(out))
        return "<build failed>";
    return std::string(out.written());
}

template <typename Header>
const Header& as(const std::unique_ptr<SipHeader>& header) {
    return static_cast<const Header&>(*header);
}

}  // namespace

// Each received line and the line the engine writes back for it ("" when the header writes nothing).
TEST(SipHeaders, ReceivedLinesBuildBackAsSent) {
    struct Case {
        const char* line;
        const char* built;
    } cases[] = {
        {"Allow: INVITE, ACK, BYE", "Allow: INVITE,ACK,BYE\r\n"},
        {"Call-ID: abc", "Call-ID: abc@\r\n"},
        {"Call-ID: 1234@10.0.0.1", "Call-ID: 1234@10.0.0.1\r\n"},
        {"Call-ID: ", ""},
        {"Contact: <sip:a@10.0.0.1:5060>;expires=3600", "Contact: <sip:a@10.0.0.1:5060>;expires=3600\r\n"},
        {"Contact: sip:a@h;expires=60", "Contact: <sip:a@h>;expires=60\r\n"},
        {"Contact: <tel:123>", ""},
        // Parameters that leave the address too long to hold are dropped rather than the address.
        {"Contact: <sip:bob@127.0.0.1:38727;transport=UDP>", "Contact: <sip:bob@127.0.0.1:38727>\r\n"},
        {"Contact: <sip:b@h:5060;lr>", "Contact: <sip:b@h:5060;lr>\r\n"},
        {"Record-Route: <sip:p.example.com;lr>;x=y", "Record-Route: <sip:p.example.com;lr>\r\n"},
        {"Route: <sip:proxy:5060>;lr", "Route: <sip:proxy:5060>\r\n"},
        {"Content-Length: 12", "Content-Length: 12\r\n"},
        {"Content-Length: many", "Content-Length: 0\r\n"},
        {"Content-Type: text/plain;charset=x", "Content-Type: text/plain\r\n"},
        {"Accept: application/sdp;level=1", "Accept: application/sdp;level=1\r\n"},
        {"Accept: text", "Accept: text/*\r\n"},
        {"CSeq: 1 INVITE", "CSeq: 1 INVITE\r\n"},
        {"CSeq: 7 REGISTER  x", "CSeq: 7 REGISTER  x\r\n"},
        {"Expires: 3600", "Expires: 3600\r\n"},
        {"Expires: -1", ""},
        {"Max-Forwards: 70", "Max-Forwards: 70\r\n"},
        {"Min-Expires: 60", "Min-Expires: 60\r\n"},
        {"Date: Sat, 13 Nov 2010 23:29:00 GMT", ""},
        {"From: \"Bob\"<sip:b@h>;tag=1", "From: \"Bob\"<sip:b@h>;tag=1\r\n"},
        {"From: \"Bob\" <sip:b@h>;tag=1", "From: \"Bob\"<sip:b@h>;tag=1\r\n"},
        {"To: <sip:b@h>;tag=abc;other=1", "To: <sip:b@h>;tag=abc\r\n"},
        {"To: <sip:b@10.0.0.2:5060;user=phone>;tag=7", "To: <sip:b@10.0.0.2:5060>;tag=7\r\n"},
        {"To: sip:b@h", "To: <sip:b@h>\r\n"},
        {"To: Bob <sip:b@h>", "To: \"Bob \"<sip:b@h>\r\n"},
        {"To: Bob sip:b@h;tag=9", "To: \"Bob\"<sip:b@h>;tag=9\r\n"},
        {"Supported: replaces", "Supported: replaces\r\n"},
        {"User-Agent: qel phone 1.0", "User-Agent: qel phone 1.0\r\n"},
        {"Via: SIP/2.0/UDP 10.0.0.1:5060;rport;branch=z9hG4bK1;received=1.2.3.4",
         "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1;received=1.2.3.4\r\n"},
        {"via: SIPS/2.00/TCP h;a=1;b=2;c=3", "Via: SIPS/2.00/TCP h;a=1;b=2\r\n"},
        {"WWW-Authenticate: Digest realm=\"asterisk\", nonce=\"5f2a\"",
         "WWW-Authenticate: Digest realm=\"asterisk\",\r\n\tnonce=\"5f2a\",\r\n"},
        {"Proxy-Authenticate: DIGEST realm=\"r\",nonce=\"n1\"", "Proxy-Authenticate: Digest nonce=\"n1\",\r\n"},
        {"Authorization: Digest username=\"alice\",realm=\"r\",nonce=\"n\",uri=\"sip:h\",response=\"abc\",accounttype=3",
         "Authorization: Digest username=\"alice\",\r\n\taccounttype=3,\r\n\trealm=\"r\",\r\n\tnonce=\"n\",\r\n"
         "\turi=\"sip:h\",\r\n\tresponse=\"abc\"\r\n"},
        {"Proxy-Authorization: Digestx username=\"u\", realm=\"r\", nonce=\"n\", uri=\"sip:h\", response=\"x\"",
         "Proxy-Authorization: Digest username=\"u\",\r\n\trealm=\"r\",\r\n\tnonce=\"n\",\r\n\turi=\"sip:h\",\r\n"
         "\tresponse=\"x\"\r\n"},
        // Kinds the engine keeps without writing them.
        {"Server: Asterisk PBX", ""},
        {"Subject: hello", ""},
        {"VIA: SIP/2.0/UDP h", ""},
        {"v: SIP/2.0/UDP h", ""},
        {"Call-Id: abc@h", ""},
        {"X-Extension: 1", ""},
    };
    SipHeaderRegistry registry = filledRegistry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        auto header = registry.createHeader(c.line);
        ASSERT_TRUE(header);
        EXPECT_EQ(built(*header), c.built);
    }
}

TEST(SipHeaders, LinesThatAreRefused) {
    const char* lines[] = {
        ": value",                               // empty name
        "NoDelimiter",                           // no name end within the line
        "CSeq: 12",                              // number without method
        "CSeq: 1234567890123456 INVITE",         // number of 16 characters
        "Content-Type: text",                    // no subtype
        "Via: S/2.0/UDP h",                      // protocol of one character
        "Via: SIP/2/UDP h",                      // version of one character
        "Via: SIP/2.0/UDP",                      // no host
        "Via: SIP/2.0/TRANSPORT h",              // transport of 9 characters
        "Via: SIP/2.0/UDP   ",                   // nothing after the blanks
        "Authorization: Digestx username=\"u\"",  // the scheme word must end at the first space
        "WWW-Authenticate: Basic realm=\"r\"",
        "From: <sip:b@h",                        // no closing '>'
        "To: <tel:1>",                           // From and To need a SIP URI
        "Contact: <sip:a@h",
        "Route: <sip:h",
        "Date: 13 Nov 2010",                     // no comma
        "Date: Sat, 13 Foo 2010 23:29:00 GMT",   // not a month
    };
    SipHeaderRegistry registry = filledRegistry();
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(registry.createHeader(line));
    }
    EXPECT_FALSE(registry.createHeader(std::string(1024, 'X') + ": v"));
    EXPECT_TRUE(registry.createHeader(std::string(1023, 'X') + ": v"));
}

TEST(SipHeaders, ParsedFields) {
    SipHeaderRegistry registry = filledRegistry();

    auto type = registry.createHeader("Content-Type: text/plain");
    EXPECT_EQ(as<SipContentTypeHeader>(type).type.view(), "text");
    EXPECT_EQ(as<SipContentTypeHeader>(type).subtype.view(), "plain");

    auto via = registry.createHeader("Via: SIP/2.0/UDP 10.0.0.1:5060;rport;branch=z9;received=1.2.3.4");
    const auto& v = as<SipViaHeader>(via);
    EXPECT_EQ(v.host.view(), "10.0.0.1");
    EXPECT_EQ(v.port.view(), "5060");
    EXPECT_EQ(v.params[0].name.view(), "branch");
    EXPECT_EQ(v.params[1].value.view(), "1.2.3.4");

    auto to = registry.createHeader("To: \"Bob\" <sip:b@h:5060>;tag=t1");
    const auto& t = as<SipToHeader>(to);
    EXPECT_EQ(t.displayName.view(), "Bob");
    EXPECT_EQ(t.uri.user.view(), "b");
    EXPECT_EQ(t.uri.port.view(), "5060");
    EXPECT_EQ(t.param.value.view(), "t1");

    auto expires = registry.createHeader("Expires: -1");
    EXPECT_EQ(as<SipExpiresHeader>(expires).value, -1);

    auto date = registry.createHeader("Date: Sat, 13 nov 2010 23:29:05 GMT");
    const auto& d = as<SipDateHeader>(date);
    EXPECT_EQ((std::array{d.day, d.month, d.year, d.hour, d.minute, d.second}),
              (std::array{13, 11, 2010, 23, 29, 5}));
    EXPECT_EQ(d.zone.view(), "GMT");

    // A nonce longer than 32 characters is kept whole: a cut one could not be answered.
    std::string nonce(100, 'n');
    auto challenge = registry.createHeader("WWW-Authenticate: Digest realm=\"r\", nonce=\"" + nonce + "\"");
    EXPECT_EQ(as<SipWwwAuthenticateHeader>(challenge).nonce.view(), nonce);

    // An unclosed quote or an empty value leaves the field as it was.
    auto unclosed = registry.createHeader("WWW-Authenticate: Digest realm=\"r, nonce=, NONCE=\"n2\"");
    EXPECT_EQ(as<SipWwwAuthenticateHeader>(unclosed).realm.view(), "");
    EXPECT_EQ(as<SipWwwAuthenticateHeader>(unclosed).nonce.view(), "n2");

    auto raw = registry.createHeader("Server: Asterisk PBX");
    EXPECT_EQ(raw->kind(), SipHeaderKind::Unknown);
    EXPECT_EQ(as<SipRawHeader>(raw).line, "Server: Asterisk PBX");

    auto allow = registry.createHeader("Allow: A,B,C,D,E,F,G,H,I,J,K");
    EXPECT_EQ(as<SipAllowHeader>(allow).count, 10);
}

TEST(SipHeaders, RegistryMatchesNamesExactly) {
    SipHeaderRegistry registry;
    EXPECT_EQ(registry.kindOf("Via"), SipHeaderKind::Unknown) << "empty until filled";
    registry.fill();
    struct Case {
        const char* name;
        SipHeaderKind kind;
    } cases[] = {
        {"Via", SipHeaderKind::Via}, {"via", SipHeaderKind::Via}, {"VIA", SipHeaderKind::Unknown},
        {"v", SipHeaderKind::Unknown}, {"Call-ID", SipHeaderKind::CallId}, {"call-id", SipHeaderKind::CallId},
        {"Call-Id", SipHeaderKind::Unknown}, {"WWW-Authenticate", SipHeaderKind::WwwAuthenticate},
        {"Min-Expires", SipHeaderKind::MinExpires}, {"", SipHeaderKind::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registry.kindOf(c.name), c.kind);
    }
    EXPECT_EQ(sipHeaderRow(SipHeaderKind::Session).canonicalName, "Session");
    EXPECT_EQ(sipHeaderRow(SipHeaderKind::ContentLength).compactForm, "l");
    registry.clear();
    EXPECT_EQ(registry.kindOf("Via"), SipHeaderKind::Unknown);
}

TEST(SipHeaders, OutgoingHeadersFromSetters) {
    SipAuthorizationHeader authorization;
    authorization.username = "alice";
    authorization.realm = "r";
    authorization.nonce = "n";
    authorization.uri = "sip:h";
    authorization.response = "abc";
    authorization.withAccountType = false;
    EXPECT_EQ(built(authorization), "Authorization: Digest username=\"alice\",\r\n\trealm=\"r\",\r\n\tnonce=\"n\",\r\n"
                                    "\turi=\"sip:h\",\r\n\tresponse=\"abc\"\r\n");

    SipViaHeader via;
    EXPECT_EQ(built(via), "<build failed>") << "a Via needs a host";
    via.host = "10.0.0.1";
    via.setBranch("z9hG4bKa");
    EXPECT_EQ(built(via), "Via: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bKa\r\n");
    via.setBranch("z9hG4bKb");
    via.setParameter("rport", "1");
    EXPECT_EQ(built(via), "Via: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bKb;rport=1\r\n");
    via.setBranch("");
    EXPECT_EQ(built(via), "Via: SIP/2.0/UDP 10.0.0.1;rport=1\r\n");

    SipCSeqHeader cseq;
    cseq.setNumber(42);
    cseq.method = "BYE";
    EXPECT_EQ(built(cseq), "CSeq: 42 BYE\r\n");

    SipFromHeader from;
    EXPECT_EQ(built(from), "<build failed>") << "From needs a URI";

    // Received text must never add lines to what the engine sends.
    SipUserAgentHeader agent;
    agent.text = "x\r\nVia: evil";
    EXPECT_EQ(built(agent), "<build failed>");
    from.uri.host = "h";
    from.displayName = "say \"hi\"";
    EXPECT_EQ(built(from), "<build failed>");
}
