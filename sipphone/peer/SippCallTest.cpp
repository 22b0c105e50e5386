// A whole call against SIPp acting as registrar and answering phone: registration refused for a wrong
// password and accepted for the right one, an INVITE with our offer, SIPp's audio read frame by frame,
// BYE. Afterwards tshark reads the SIP texts we sent and libosip2 parses every text of the exchange.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/NetSocket.h"
#include "peer/SipFieldViews.h"
#include "peer/SippRunner.h"
#include "peer/WireCapture.h"
#include "rtp/G711.h"
#include "rtp/RtpSession.h"
#include "sip/SipTransport.h"
#include "testsupport/FileContents.h"
#include "testsupport/LoopbackPort.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"


namespace sipphone {
namespace {

using media::NetAddress;
using media::NetSocket;
using peer::Sipp;
using peer::unusedUdpPort;

constexpr int kToneFrames = 20;  // 0.4 s of audio, one 160-byte frame every 20 ms

// Sixteen digest bytes become 32 lowercase digits. The case matters, because digest authentication
// hashes these texts again and upper case would give another result.
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    // Two digits and the zero byte snprintf adds.
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// The user agent: our SIP layer over a UDP socket, every text kept for the checks afterwards.
class Phone {
public:
    // The registry has to be filled before header() can make a header from a line.
    explicit Phone(std::uint16_t peerPort) : peerPort_(peerPort) {
        methods_.fill();
        registry_.fill();
    }
    // Binds a port the system picks, so port() and the requests built from it mean something only
    // after this. The transport keeps the address of this object for sendText, so a Phone must
    // stay where it was started.
    bool start() {
        if (socket_.Open(0, 0) != 1) return false;
        return transport_.start(&Phone::sendText, this, "127.0.0.1");
    }
    std::uint16_t port() const { return socket_.boundPort(); }
    const std::string& address() const { return transport_.localAddress(); }

    // A header from its line, as the engine's factory makes it.
    std::shared_ptr<SipHeader> header(const std::string& line) const {
        std::shared_ptr<SipHeader> made = registry_.createHeader(line);
        // Only an EXPECT, since a function that returns a value cannot use ASSERT; a line that is
        // refused fails the test but comes back as null.
        EXPECT_TRUE(made) << line;
        return made;
    }
    SipMessage request(SipMethod type, const std::string& uri, const std::string& callId, int cseq,
                       const std::string& toTag = {}) {
        // Builds a request with the headers that all of them share; a body or further headers are
        // added by the caller. A dialog holds together through callId, which also gives the From
        // tag ("call1f" for "call1"), and through the toTag taken from the answer.
        SipMessage message;
        message.type = type;
        EXPECT_TRUE(message.requestUri.parse(uri)) << uri;
        const std::string local = address() + ":" + std::to_string(port());
        const std::string word(sipMethodName(type));
        // Call-ID, method and number make the branch different for each request, for example
        // "z9hG4bKcall1INVITE1". The ACK for a 200 thus gets a branch of its own, as it must,
        // being a transaction of its own. The prefix is the one SIP asks of every branch.
        const std::string branch = "z9hG4bK" + callId + word + std::to_string(cseq);
        message.addHeader(header("Via: SIP/2.0/UDP " + local + ";branch=" + branch));
        message.addHeader(header("From: <sip:alice@test.local>;tag=" + callId + "f"));
        // A REGISTER names the registering user in its To as well; the other requests go to bob.
        message.addHeader(header("To: <sip:" + std::string(type == SipMethod::Register ? "alice" : "bob") +
                                 "@test.local>" + (toTag.empty() ? "" : ";tag=" + toTag)));
        message.addHeader(header("Call-ID: " + callId + "@" + address()));
        message.addHeader(header("CSeq: " + std::to_string(cseq) + " " + word));
        message.addHeader(header("Contact: <sip:alice@" + local + ">"));
        message.addHeader(header("Max-Forwards: 70"));
        // Right for the requests without a body; the INVITE sets its length once its offer is
        // built.
        message.addHeader(header("Content-Length: 0"));
        return message;
    }
    bool send(const SipMessage& message) { return transport_.send(message); }

    // The next message from the peer within two seconds, its text kept.
    std::unique_ptr<SipMessage> receive() {
        char buffer[4096];
        NetAddress sender;
        const int got = socket_.RecvFromTimeout(buffer, sizeof buffer - 1, &sender, 2, 0);
        // A timeout and a socket error both end in null, and so does a datagram the parser
        // refuses.
        if (got <= 0) return nullptr;
        // Copied before the parse, which gets the buffer itself to work on. A text the parser
        // refuses is kept as well.
        received_.emplace_back(buffer, static_cast<std::size_t>(got));
        SipAddress from;
        from.text = sender.text;
        from.address = sender.ip;
        // The socket gives the port in network order, the SIP layer takes it in host order.
        from.port = ntohs(sender.port);
        return transport_.parseDatagram(buffer, static_cast<std::size_t>(got), from);
    }
    // The final response to the request just sent, skipping provisional ones and repeats of the
    // answer to an earlier request.
    std::unique_ptr<SipMessage> finalResponse(int cseq) {
        // Reads up to six messages with two seconds for each, and gives up at the first silence.
        // Filtering by number matters after the call: a repeated 200 for the INVITE (number 1)
        // must not pass for the answer to the BYE (number 2).
        provisional_.clear();
        for (int i = 0; i < 6; ++i) {
            auto message = receive();
            if (!message) return nullptr;
            if (message->type != SipMethod::Response || message->cseqNumber() != cseq) continue;
            if (message->status >= 200) return message;
            provisional_.push_back(message->status);
        }
        return nullptr;
    }

    // In the order of sending, which checkWithTshark relies on.
    const std::vector<std::string>& sent() const { return sent_; }
    const std::vector<std::string>& received() const { return received_; }
    // The provisional statuses that came before the last final response.
    const std::vector<int>& provisional() const { return provisional_; }

private:
    // The transport calls back through a plain function pointer, so the object comes in as the
    // user pointer. The text is noted before it is sent, exactly as it goes out.
    static void sendText(const char* text, int length, void* user) {
        auto* self = static_cast<Phone*>(user);
        self->sent_.emplace_back(text, static_cast<std::size_t>(length));
        self->socket_.SendTo(text, length, NetAddress::fromText("127.0.0.1", self->peerPort_));
    }

    std::uint16_t peerPort_;
    NetSocket socket_;
    SipTransport transport_;
    SipMethodTable methods_;
    SipHeaderRegistry registry_;
    std::vector<std::string> sent_, received_;
    std::vector<int> provisional_;
};

// Registers as alice with the password: our REGISTER, the challenge, our REGISTER with the answer.
// Returns the final status, or -1.
int registerWith(Phone& phone, const std::string& callId, const std::string& password) {
    // The same text serves as request line, as the uri of the answer and inside the hash. They
    // must match, because the registrar computes the hash from what it receives.
    const std::string uri = "sip:test.local";
    SipMessage first = phone.request(SipMethod::Register, uri, callId, 1);
    first.addHeader(phone.header("Expires: 60"));
    EXPECT_TRUE(phone.send(first));
    auto challenge = phone.finalResponse(1);
    // -1 stands for an exchange that broke off: no final response, or one without a challenge.
    if (!challenge) return -1;
    EXPECT_EQ(challenge->status, 401);
    auto* offered = challenge->first<SipChallengeHeader>(SipHeaderKind::WwwAuthenticate);
    if (!offered) return -1;
    EXPECT_EQ(offered->realm.view(), "test.local");
    EXPECT_FALSE(offered->nonce.empty());

    // The second try keeps the Call-ID and raises the number to 2, as SIP asks of a request sent
    // again with credentials.
    SipMessage second = phone.request(SipMethod::Register, uri, callId, 2);
    second.addHeader(phone.header("Expires: 60"));
    auto answer = std::make_shared<SipAuthorizationHeader>();
    answer->username = "alice";
    // Realm and nonce go back just as the challenge gave them, since both are part of the hash.
    answer->realm = offered->realm.view();
    answer->nonce = offered->nonce.view();
    answer->uri = uri;
    // RFC 2617 without qop: MD5(MD5(user:realm:password):nonce:MD5(method:uri)).
    const std::string ha1 = md5Hex("alice:" + std::string(offered->realm.view()) + ":" + password);
    // The method is part of the hash, so this answer fits a REGISTER only.
    const std::string ha2 = md5Hex("REGISTER:" + uri);
    answer->response = md5Hex(ha1 + ":" + std::string(offered->nonce.view()) + ":" + ha2);
    second.addHeader(answer);
    EXPECT_TRUE(phone.send(second));
    auto result = phone.finalResponse(2);
    if (result && result->status == 200) {
        // The registrar's 200 must list our contact with the port we sent and with the 60 seconds
        // we asked for.
        auto* contact = result->first<SipContactHeader>(SipHeaderKind::Contact);
        EXPECT_TRUE(contact && contact->uri.port.view() == std::to_string(phone.port()));
        EXPECT_TRUE(contact && contact->param.name.view() == "expires" && contact->param.value.view() == "60");
    }
    return result ? result->status : -1;
}

// Field values tshark gives for each of our SIP texts, one row per datagram.
std::vector<std::vector<std::string>> dissect(const std::vector<std::string>& texts, std::uint16_t from,
                                              std::uint16_t to, const std::vector<std::string>& fields) {
    // The texts are written as UDP datagrams into a capture file, which tshark then reads like
    // recorded traffic. All of them go to one port, and "-d" tells tshark to take that port as
    // SIP, which it would not do by itself for a port picked at random.
    std::vector<wire::Captured> captured;
    for (const std::string& text : texts) captured.push_back({from, to, {text.begin(), text.end()}});
    testsupport::TemporaryFolder folder;
    const std::string file = folder.write("sip.pcap", wire::captureFile(captured));
    std::string command = "/usr/bin/tshark -n -r '" + file + "' -d udp.port==" + std::to_string(to) +
                          ",sip -T fields -E separator=';' -E aggregator=,";
    for (const std::string& field : fields) command += " -e " + field;
    std::vector<std::vector<std::string>> rows;
    // tshark's own messages are thrown away, so a failed run shows up as missing rows, which the
    // caller counts.
    for (const std::string& row : wire::lines(wire::run(command + " 2>/dev/null")))
        rows.push_back(wire::cells(row, fields.size()));
    return rows;
}

// tshark reads every SIP text we sent as SIP, without a malformed packet or an error-level expert
// item, with the fields as we wrote them.
void checkWithTshark(const std::vector<std::string>& sent, std::uint16_t from, std::uint16_t to,
                     std::uint16_t rtpPort) {
    // The checks below address a row by position in this list, so a field put in the middle shifts
    // every index after it.
    const std::vector<std::string> fields = {
        "_ws.malformed",  "_ws.expert.severity",   "sip.Method",    "sip.r-uri",       "sip.Via.branch",
        "sip.from.tag",   "sip.to.tag",            "sip.Call-ID",   "sip.CSeq.seq",    "sip.contact.uri",
        "sip.auth.username", "sip.auth.realm",     "sip.auth.nonce", "sip.auth.uri",   "sip.auth.digest.response",
        "sdp.media.port", "sdp.media.format",      "sdp.connection_info.address", "sip.Content-Length"};
    const auto rows = dissect(sent, from, to, fields);
    // An ASSERT, as the loop uses one index for the rows, the texts and the expected values.
    ASSERT_EQ(rows.size(), sent.size());
    const std::string local = "127.0.0.1:" + std::to_string(from);
    // Two registrations of two requests each, with the wrong and then the right password, and
    // after them the call. The ACK repeats the INVITE's number 1 and the BYE has 2.
    const std::vector<std::string> methods = {"REGISTER", "REGISTER", "REGISTER", "REGISTER", "INVITE", "ACK", "BYE"};
    const std::vector<std::string> sequences = {"1", "2", "1", "2", "1", "1", "2"};
    ASSERT_EQ(rows.size(), methods.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(sent[i]);
        EXPECT_EQ(row[0], "") << "malformed";
        std::istringstream severities(row[1]);
        // One packet can carry several severities, joined by commas; a packet with none skips the
        // loop. Base 0 lets stoul read decimal and 0x notation.
        for (std::string severity; std::getline(severities, severity, ',');)
            EXPECT_LT(std::stoul(severity, nullptr, 0), 8388608u) << "an error-level expert item";
        EXPECT_EQ(row[2], methods[i]);
        EXPECT_EQ(row[8], sequences[i]);
        EXPECT_EQ(row[9], "sip:alice@" + local);
        const auto& message = sent[i];
        // What tshark read is looked up in our text together with the line end after it, so a
        // value cut short does not pass.
        EXPECT_NE(message.find("branch=" + row[4] + "\r\n"), std::string::npos) << row[4];
        EXPECT_NE(message.find(";tag=" + row[5] + "\r\n"), std::string::npos) << row[5];
        EXPECT_NE(message.find("Call-ID: " + row[7] + "\r\n"), std::string::npos) << row[7];
        // Rows 1 and 3, the second REGISTER of each pair, carry credentials. The bound of 4 keeps
        // out row 5, the ACK.
        const bool answered = i % 2 == 1 && i < 4;
        EXPECT_EQ(row[10], answered ? "\"alice\"" : "");  // tshark keeps the quotes
        if (answered) {
            EXPECT_EQ(row[11], "\"test.local\"");
            EXPECT_NE(message.find("nonce=" + row[12] + ",\r\n"), std::string::npos) << row[12];
            EXPECT_EQ(row[13], "\"sip:test.local\"");
            // 32 hex digits and the two quotes.
            EXPECT_EQ(row[14].size(), 34u);
            EXPECT_NE(message.find("response=" + row[14] + "\r\n"), std::string::npos) << row[14];
        }
        if (methods[i] == "INVITE") {
            EXPECT_EQ(row[15], std::to_string(rtpPort));
            // The m= line's formats by name, then the two rtpmap lines' numbers.
            EXPECT_EQ(row[16], "ITU-T G.711 PCMU,ITU-T G.729,0,18");
            EXPECT_EQ(row[17], "127.0.0.1");
            // The body starts after the blank line, four characters on from where the match
            // begins, and its size must be what the header announces.
            const std::size_t body = message.find("\r\n\r\n") + 4;
            EXPECT_EQ(row[18], std::to_string(message.size() - body));
        } else {
            EXPECT_EQ(row[15], "");
            EXPECT_EQ(row[18], "0");
        }
    }
}

// Makes 20 frames of 160 mu-law bytes, 3200 in all. At 1000 Hz a period is 8 samples, so each
// frame holds exactly 20 periods and all frames would be alike. The amplitude therefore steps with
// the frame, 2000, 4000, 6000, 8000 and again from 2000, so that a lost frame or two swapped
// neighbours show in the comparison.
std::string toneFile() {
    std::string tone;
    for (int i = 0; i < kToneFrames * 160; ++i) {
        const double sample = 8000.0 * std::sin(2.0 * M_PI * 1000.0 * i / 8000.0) * (1.0 + (i / 160) % 4) / 4.0;
        tone.push_back(static_cast<char>(linearToMuLaw(static_cast<std::int16_t>(std::lround(sample)))));
    }
    return tone;
}

TEST(SippCall, RegistersCallsHearsTheToneAndHangsUp) {
    if (!std::filesystem::exists("/usr/bin/sipp")) GTEST_SKIP() << "SIPp (sip-tester) is not installed";
    if (!std::filesystem::exists("/usr/bin/tshark")) GTEST_SKIP() << "tshark is not installed";
    const char* data = std::getenv("QEL_TEST_DATA");
    ASSERT_TRUE(data);
    testsupport::ScopedSetting localAddress("QEL_SIP_LOCAL_ADDRESS", "127.0.0.1");
    testsupport::TemporaryFolder folder;
    const std::filesystem::path home =
        folder.write("uas.xml", testsupport::readFile(std::string(data) + "/sipp-uas-register-invite.xml"));
    const std::string tone = toneFile();
    // Has to be in the folder before SIPp starts there, for the scenario to play it.
    folder.write("tone.ul", tone);

    // A port taken between the probe and SIPp's start makes SIPp fail at once: then new ports.
    std::unique_ptr<Sipp> sipp;
    std::uint16_t sippPort = 0, mediaPort = 0;
    for (int attempt = 0; attempt < 3 && !sipp; ++attempt) {
        sippPort = unusedUdpPort();
        mediaPort = unusedUdpPort();
        // Three calls, because each of the two registrations and the call has a Call-ID of its
        // own; after the third SIPp ends by itself.
        sipp = std::make_unique<Sipp>(home.parent_path(), Sipp::uasArguments("uas.xml", sippPort, mediaPort, 3));
        // Dropping the process keeps the loop going, so after it a non-null sipp means one that
        // listens.
        if (!sipp->waitListening(sippPort, mediaPort)) sipp.reset();
    }
    ASSERT_TRUE(sipp) << "SIPp did not start";

    Phone phone(sippPort);
    ASSERT_TRUE(phone.start());
    EXPECT_EQ(phone.address(), "127.0.0.1");

    EXPECT_EQ(registerWith(phone, "regwrong", "wrong"), 403);
    EXPECT_EQ(registerWith(phone, "regright", "secret"), 200);

    // The call: our offer of PCMU and G.729.
    NetSocket rtpSocket, rtcpSocket;
    // Open before the offer is written, since its m= line names the port the system picked.
    ASSERT_EQ(rtpSocket.Open(0, 0), 1);
    ASSERT_EQ(rtcpSocket.Open(0, 0), 1);
    const std::string callId = "call1";
    SipMessage invite = phone.request(SipMethod::Invite, "sip:bob@127.0.0.1:" + std::to_string(sippPort), callId, 1);
    invite.addHeader(phone.header("Content-Type: application/sdp"));
    const std::string media = "m=audio " + std::to_string(rtpSocket.boundPort()) + " RTP/AVP 0 18";
    const std::vector<std::string> offer = {"v=0", "o=alice 1 1 IN IP4 127.0.0.1", "s=call", "c=IN IP4 127.0.0.1",
                                            "t=0 0", media, "a=rtpmap:0 PCMU/8000", "a=rtpmap:18 G729/8000"};
    for (const std::string& line : offer)
        ASSERT_TRUE(invite.body.parseLine(line)) << line;
    // The order counts: build() makes the text from the parsed lines, and only then is there a
    // length to put into the header.
    ASSERT_TRUE(invite.body.build());
    invite.hasBody = true;
    invite.setContentLength(static_cast<std::int32_t>(invite.body.text.size()));
    ASSERT_TRUE(phone.send(invite));

    auto answer = phone.finalResponse(1);
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200);
    // Exactly one 100 and no other provisional answer came before the 200.
    EXPECT_EQ(phone.provisional(), std::vector<int>{100});
    // The tag SIPp adds completes the dialog's identity; the ACK and the BYE must repeat it to
    // belong to this call.
    auto* to = answer->first<SipNameAddressHeader>(SipHeaderKind::To);
    ASSERT_TRUE(to);
    EXPECT_EQ(to->param.name.view(), "tag");
    const std::string toTag(to->param.value.view());
    EXPECT_NE(toTag.find("SIPpTag"), std::string::npos) << toTag;
    ASSERT_EQ(answer->body.media.size(), 1u);
    EXPECT_EQ(answer->body.media[0].port, mediaPort);
    // Of the two formats offered SIPp takes PCMU alone, so the payloads below are mu-law bytes
    // that compare directly with the tone file.
    EXPECT_EQ(answer->body.media[0].formats, (std::vector<std::int32_t>{0}));
    ASSERT_EQ(answer->body.connections.size(), 1u);
    EXPECT_EQ(answer->body.connections[0].address.view(), "127.0.0.1");

    RtpSession session;
    // RTCP is expected one port above RTP, as is the custom when the answer names no other.
    ASSERT_EQ(session.open(&rtpSocket, &rtcpSocket, "127.0.0.1", static_cast<std::uint16_t>(answer->body.media[0].port),
                           static_cast<std::uint16_t>(answer->body.media[0].port + 1), 0, 0, -1),
              1);
    auto* contact = answer->first<SipContactHeader>(SipHeaderKind::Contact);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->uri.port.view(), std::to_string(sippPort)) << "the answer's Contact names SIPp";
    // Within the call, requests go to the address from the answer's Contact and no longer to the
    // one the INVITE was sent to.
    const std::string target = "sip:" + std::string(contact->uri.user.view()) + "@" +
                               std::string(contact->uri.host.view()) + ":" + std::string(contact->uri.port.view());
    SipMessage ack = phone.request(SipMethod::Ack, target, callId, 1, toTag);
    ASSERT_TRUE(phone.send(ack));

    // SIPp's stream, frame by frame, equals the tone file.
    std::vector<std::vector<std::uint8_t>> frames;
    // Up to 500 rounds with 10 ms of sleep when no frame is ready, about 5 s for a stream of 0.4
    // s.
    for (int i = 0; i < 500 && frames.size() < kToneFrames; ++i) {
        if (auto frame = session.nextFrame()) {
            frames.push_back(frame->payload());
        } else {
            ::usleep(10000);
        }
    }
    // An ASSERT, because the loop below indexes all twenty frames.
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(kToneFrames));
    for (int i = 0; i < kToneFrames; ++i) {
        // Frame i starts at byte i * 160, so frame 3 is compared with bytes 480 to 639.
        const std::string expected = tone.substr(static_cast<std::size_t>(i) * 160, 160);
        EXPECT_EQ(std::string(frames[i].begin(), frames[i].end()), expected) << "frame " << i;
    }
    // The receiver's own count must agree, so no packet beyond the twenty was taken in.
    EXPECT_EQ(session.receiver()->received(), static_cast<std::uint32_t>(kToneFrames));

    SipMessage bye = phone.request(SipMethod::Bye, target, callId, 2, toTag);
    ASSERT_TRUE(phone.send(bye));
    auto byeAnswer = phone.finalResponse(2);
    ASSERT_TRUE(byeAnswer);
    EXPECT_EQ(byeAnswer->status, 200);
    // Leaving by itself within 5 s means SIPp saw its third call end; the status then tells
    // whether all three went by the scenario.
    ASSERT_TRUE(sipp->exited(5000)) << testsupport::readFile(home.parent_path() / "sipp.log");
    EXPECT_EQ(sipp->status(), 0) << testsupport::readFile(home.parent_path() / "sipp.log");

    // This needs the seven texts and no more, so it comes after the last request.
    checkWithTshark(phone.sent(), phone.port(), sippPort, rtpSocket.boundPort());

    // libosip2 reads every text of the exchange, ours and SIPp's, as we do.
    std::vector<std::string> texts = phone.sent();
    texts.insert(texts.end(), phone.received().begin(), phone.received().end());
    // Seven are ours. SIPp sends at least seven: 401 and 403, 401 and 200 for the registrations,
    // 100 and 200 for the INVITE, 200 for the BYE.
    EXPECT_GE(texts.size(), 7u + 7u);  // SIPp may repeat its answer before our ACK reaches it
    for (const std::string& text : texts) {
        const auto ours = peer::ourFields(text);
        const auto osip = peer::osipFields(text);
        // Both readings must exist before they are dereferenced, so a text that either parser
        // refuses ends the test here.
        ASSERT_TRUE(ours && osip) << text;
        const auto found = peer::differences(*ours, *osip);
        EXPECT_TRUE(found.empty()) << text << testing::PrintToString(found);
    }
}

}  // namespace
}  // namespace sipphone
