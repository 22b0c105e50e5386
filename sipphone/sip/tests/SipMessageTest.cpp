#include <gtest/gtest.h>

#include <string>

#include "sip/SipMessage.h"

using namespace sipphone;

namespace {

struct Parser {
    SipMethodTable methods;
    SipHeaderRegistry registry;
    Parser() {
        methods.fill();
        registry.fill();
    }
    std::unique_ptr<SipMessage> parse(std::string datagram, const SipAddress& sender = {}) {
        return parseSipDatagram(methods, registry, datagram.data(), datagram.size(), sender);
    }
};

std::string built(const SipMessage& message, std::size_t capacity = 4096) {
    std::string buffer(capacity, '\0');
    if (!message.build(buffer.data(), capacity))
        return "<build failed>";
    return buffer.c_str();
}

const std::string sdpBody = "v=0\r\nm=audio 5004 RTP/AVP 0\r\n";  // 29 bytes

}  // namespace

TEST(SipDatagram, StartLines) {
    struct Case {
        std::string datagram;
        bool accepted;
        SipMethod type;
        std::int32_t status;
    } cases[] = {
        {"INVITE sip:b@h SIP/2.0\r\n\r\n", true, SipMethod::Invite, -1},
        {"REGISTER sip:h SIP/2.0\r\n", true, SipMethod::Register, -1},
        {"MESSAGE sip:b@h sip/2.0\r\n", true, SipMethod::Message, -1},
        {"INVITE\tsip:b@h\tSIP/2.0\r\n", true, SipMethod::Invite, -1},
        {"INVITE  sip:b@h SIP/2.0\r\n", false},
        {"invite sip:b@h SIP/2.0\r\n", false},
        {"PRACK sip:b@h SIP/2.0\r\n", false},
        {"INVITE sip:b@h\r\n", false},
        {"INVITE sip:b@h HTTP/1.1\r\n", false},
        {"INVITE sip:b@h SIP/2.0", false},
        {"SIP/2.0 200 OK\r\n", true, SipMethod::Response, 200},
        {"SIP/2.0 700 Whatever\r\n", true, SipMethod::Response, 700},
        {"SIP/2.0 100 Trying\r\n", true, SipMethod::Response, 100},
        {"SIP/2.0 099 Low\r\n", false},
        {"SIP/2.0 701 High\r\n", false},
        {"sip/2.0 200 OK\r\n", false},
        {"SIP/2.0 200\r\n", false},
        {"\r\n\r\n\n", false},
        {" \t\r\n", false},
        {"", false},
        {"\r\n  SIP/2.0 180 Ringing\r\n", true, SipMethod::Response, 180},
    };
    Parser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.datagram);
        auto message = parser.parse(c.datagram);
        ASSERT_EQ(message != nullptr, c.accepted);
        if (!message)
            continue;
        EXPECT_EQ(message->type, c.type);
        EXPECT_EQ(message->status, c.status);
    }
}

TEST(SipDatagram, RequestUriThatDoesNotParseLeavesItEmpty) {
    Parser parser;
    auto message = parser.parse("OPTIONS tel:123 SIP/2.0\r\n\r\n");
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->requestUri.isEmpty());
    message = parser.parse("OPTIONS sip:a@h:5070 SIP/2.0\r\n\r\n");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->requestUri.port.view(), "5070");
}

TEST(SipDatagram, HeadersAndBody) {
    Parser parser;
    SipAddress sender;
    sender.text = "10.1.2.3";
    sender.port = 5062;
    auto message = parser.parse("SIP/2.0 200 OK\r\n"
                                "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9\r\n"
                                "Call-ID: abc@h\r\n"
                                "CSeq: 12 INVITE\r\n"
                                "Server: Asterisk\r\n"
                                "Content-Length: 29\r\n"
                                "\r\n" + sdpBody + " ",
                                sender);
    ASSERT_TRUE(message);
    EXPECT_EQ(message->headers.size(), 5u);
    EXPECT_EQ(message->callId(), "abc");
    EXPECT_EQ(message->cseqNumber(), 12);
    EXPECT_EQ(message->contentLength(), 29);
    ASSERT_EQ(message->body.media.size(), 1u) << "trailing spaces are not body bytes";
    EXPECT_EQ(message->body.media[0].port, 5004);
    EXPECT_EQ(message->source.text.view(), "10.1.2.3");
    EXPECT_EQ(message->source.port, 5062);
    EXPECT_FALSE(message->hasBody);
}

TEST(SipDatagram, BodyOnlyWhenItsLengthMatches) {
    struct Case {
        std::string lengthLine;
        std::string body;
        bool accepted;
        std::size_t media;
    } cases[] = {
        {"Content-Length: 29\r\n", sdpBody, true, 1},
        {"Content-Length: 10\r\n", sdpBody, true, 0},
        {"", sdpBody, true, 0},
        {"Content-Length: 29\r\n", "", true, 0},
        {"Content-Length: 7\r\n", "r=1 2\r\n", false, 0},
        {"Content-Length: 7\r\n", "v=0\r\nm=", true, 0},  // a last line without a line feed is not read
    };
    Parser parser;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lengthLine + c.body);
        auto message = parser.parse("SIP/2.0 200 OK\r\n" + c.lengthLine + "\r\n" + c.body);
        ASSERT_EQ(message != nullptr, c.accepted);
        if (message) {
            EXPECT_EQ(message->body.media.size(), c.media);
        }
    }
}

TEST(SipDatagram, HeaderLineRules) {
    Parser parser;
    // A continuation line that begins with a tab joins its header line with spaces.
    auto folded = parser.parse("SIP/2.0 401 Unauthorized\r\n"
                               "WWW-Authenticate: Digest realm=\"r\",\r\n\tnonce=\"n\"\r\n\r\n");
    ASSERT_TRUE(folded);
    auto* challenge = folded->first<SipWwwAuthenticateHeader>(SipHeaderKind::WwwAuthenticate);
    ASSERT_TRUE(challenge);
    EXPECT_EQ(challenge->nonce.view(), "n");

    // Without an empty line the headers read so far are kept.
    auto open = parser.parse("SIP/2.0 200 OK\r\nCall-ID: a@h\r\nCSeq: 1 BYE");
    ASSERT_TRUE(open);
    EXPECT_EQ(open->headers.size(), 1u);

    // Only the start line: accepted with no headers and no Call-ID.
    auto bare = parser.parse("SIP/2.0 200 OK\n");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->callId());

    EXPECT_FALSE(parser.parse("SIP/2.0 200 OK\r\n: x\r\n\r\n"));
    EXPECT_FALSE(parser.parse("SIP/2.0 200 OK\r\nCSeq: 1\r\n\r\n"));
    auto kept = parser.parse("SIP/2.0 200 OK\r\nVIA: x\r\nv: y\r\nCall-Id: z\r\nSubject: s\r\n\r\n");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->headers.size(), 4u);
    for (const auto& header : kept->headers)
        EXPECT_EQ(header->kind(), SipHeaderKind::Unknown);
}

TEST(SipDatagram, NeverReadsPastTheGivenLength) {
    Parser parser;
    // The datagram is one "SIP/2.0 200 OK\r\n" in a buffer whose next bytes would add a header.
    std::string bytes = "SIP/2.0 200 OK\r\nCall-ID: hidden@h\r\n\r\n";
    std::size_t length = std::string("SIP/2.0 200 OK\r\n").size();
    auto message = parseSipDatagram(parser.methods, parser.registry, bytes.data(), length, {});
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->headers.empty());
}

TEST(SipMessage, BuildsRequestsInTheFixedHeaderOrder) {
    Parser parser;
    auto message = parser.parse("REGISTER sip:10.0.0.9 SIP/2.0\r\n"
                                "Date: Sat, 13 Nov 2010 23:29:00 GMT\r\n"
                                "Content-Length: 0\r\n"
                                "To: <sip:alice@10.0.0.9>\r\n"
                                "Accept: application/sdp\r\n"
                                "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=b1\r\n"
                                "Min-Expires: 60\r\n"
                                "CSeq: 1 REGISTER\r\n"
                                "Via: SIP/2.0/UDP 10.0.0.2;branch=b2\r\n"
                                "Call-ID: c1@10.0.0.1\r\n"
                                "From: <sip:alice@10.0.0.9>;tag=f\r\n"
                                "Server: x\r\n"
                                "\r\n");
    ASSERT_TRUE(message);
    message->setCseqNumber(2);
    EXPECT_EQ(built(*message), "REGISTER sip:10.0.0.9 SIP/2.0\r\n"
                               "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=b1\r\n"
                               "Via: SIP/2.0/UDP 10.0.0.2;branch=b2\r\n"
                               "To: <sip:alice@10.0.0.9>\r\n"
                               "From: <sip:alice@10.0.0.9>;tag=f\r\n"
                               "Call-ID: c1@10.0.0.1\r\n"
                               "CSeq: 2 REGISTER\r\n"
                               "Content-Length: 0\r\n"
                               "\r\n");
}

TEST(SipMessage, BuildsResponsesAndBodies) {
    SipMessage message;
    message.type = SipMethod::Response;
    message.status = 486;
    auto length = std::make_shared<SipContentLengthHeader>();
    message.addHeader(length);
    message.hasBody = true;
    ASSERT_TRUE(message.body.parseLine("v=0"));
    ASSERT_TRUE(message.body.parseLine("o=- 1 2 IN IP4 10.0.0.1"));
    ASSERT_TRUE(message.body.build());
    message.setContentLength(static_cast<std::int32_t>(message.body.text.size()));
    std::string sdp = "v=0\r\no=- 1 2 IN IP4 10.0.0.1\r\ns=\r\n";
    EXPECT_EQ(built(message), "SIP/2.0 486 Busy Here\r\nContent-Length: " + std::to_string(sdp.size()) +
                                  "\r\n\r\n" + sdp);

    message.status = 503;  // no phrase
    message.hasBody = false;
    std::string head = "SIP/2.0 503 \r\nContent-Length: " + std::to_string(sdp.size()) + "\r\n\r\n";
    EXPECT_EQ(built(message), head);

    // The body must leave two bytes spare besides itself.
    message.hasBody = true;
    EXPECT_EQ(built(message, head.size() + sdp.size() + 2), "<build failed>");
    EXPECT_NE(built(message, head.size() + sdp.size() + 3), "<build failed>");

    SipMessage noType;
    EXPECT_EQ(built(noType), "<build failed>");
}

TEST(SipMessage, Tables) {
    EXPECT_EQ(sipMethodName(SipMethod::Transfer), "TRANSFER");
    EXPECT_EQ(sipMethodName(SipMethod::Response), "");
    EXPECT_EQ(sipMethodName(SipMethod::None), "");
    EXPECT_EQ(sipMethodName(static_cast<SipMethod>(14)), "");
    EXPECT_EQ(sipReasonPhrase(481), "Call/Transaction Does Not Exist");
    EXPECT_EQ(sipReasonPhrase(409), "Need Encoded Password");
    EXPECT_EQ(sipReasonPhrase(500), "");

    SipMethodTable methods;
    EXPECT_FALSE(methods.find("INVITE")) << "empty until filled";
    methods.fill();
    EXPECT_EQ(methods.find("SIP/2.0"), SipMethod::Response);
    EXPECT_FALSE(methods.find("Invite"));
}

TEST(SipMessage, AccessorsWithoutTheirHeaders) {
    SipMessage message;
    EXPECT_EQ(message.contentLength(), 0);
    EXPECT_EQ(message.cseqNumber(), 0);
    EXPECT_FALSE(message.callId());
    message.setContentLength(5);
    message.setCseqNumber(5);
    EXPECT_TRUE(message.headers.empty());
}
