// Our parser beside libosip2's on the same datagrams: every field both models hold must agree, except
// where our engine deliberately reads a message otherwise (the table below, which the test also holds
// to: a listed difference that disappears fails as well).
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "peer/SipFieldViews.h"
#include "testsupport/FileContents.h"

namespace sipphone::peer {
namespace {

const std::string offer =
    "v=0\r\no=- 1 2 IN IP4 10.0.0.2\r\ns=call\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\n"
    "m=audio 8000 RTP/AVP 0 18 101\r\na=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n";

std::string withBody(const std::string& head, const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Why our reading differs, by the fields it touches.
const std::map<std::string, std::string> deliberate = {
    {"compact", "compact header names (v, f, t, i, m, l) are unknown lines to us: only full names are read"},
    {"case", "header names are matched exactly (lower-case or canonical form); other spellings are unknown"},
    {"start-line", "the start line is read strictly: one space after the method, a status from 100 to 700, "
                   "\"SIP/2.0\" as written; anything else drops the datagram"},
    {"blanks", "a folded line's end becomes blanks that stay in the field they end (here the Via port; its "
               "number still reads up to the first non-digit)"},
    {"no-length", "a message without Content-Length has none to us; libosip2 reports 0"},
    {"uri-params", "a URI's parameters are not split off: they stay part of its host or port (unless the "
                   "address would not fit with them)"},
};

struct Case {
    const char* name;
    std::string datagram;
    std::set<std::string> differ;  // fields expected to differ
    const char* why;               // a key of deliberate, or "" when nothing differs
};

// The dialog headers of a response to an INVITE, after the start line.
const std::string dialog =
    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKe\r\nFrom: <sip:alice@10.0.0.1>;tag=1\r\n"
    "To: <sip:bob@10.0.0.2>;tag=2\r\nCall-ID: edge@10.0.0.1\r\nCSeq: 5 INVITE\r\n";

const std::string dialogAfterVia = dialog.substr(dialog.find("From"));
const std::string noBody = "Content-Length: 0\r\n\r\n";
// What a refusal of ours shows against libosip2's reading of the same message.
const std::set<std::string> refusedResponse = {"accepted", "status", "via",     "from.uri", "from.tag",
                                               "to.uri",   "to.tag", "call-id", "cseq",     "content-length"};
const std::set<std::string> refusedRequest = {"accepted", "method", "uri",     "via",  "from.uri",      "from.tag",
                                              "to.uri",   "to.tag", "call-id", "cseq", "content-length"};

const Case cases[] = {
    {"invite_with_offer",
     withBody("INVITE sip:bob@10.0.0.2:5060 SIP/2.0\r\n"
              "Via: SIP/2.0/UDP 10.0.0.1:5060;rport;branch=z9hG4bK776asdhds\r\nMax-Forwards: 70\r\n"
              "To: \"Bob\" <sip:bob@10.0.0.2>\r\nFrom: \"Alice\" <sip:alice@10.0.0.1>;tag=1928301774\r\n"
              "Call-ID: a84b4c76e66710@10.0.0.1\r\nCSeq: 314159 INVITE\r\n"
              "Contact: <sip:alice@10.0.0.1:5060>\r\nAllow: INVITE, ACK, BYE, CANCEL, OPTIONS\r\n"
              "Content-Type: application/sdp\r\n",
              offer),
     {},
     ""},
    {"ok_with_answer_and_server_line",
     withBody("SIP/2.0 200 OK\r\n"
              "Via: SIP/2.0/UDP 10.0.0.1:5060;rport=5060;branch=z9hG4bK776asdhds;received=10.0.0.1\r\n"
              "To: \"Bob\" <sip:bob@10.0.0.2>;tag=a6c85cf\r\nFrom: \"Alice\" <sip:alice@10.0.0.1>;tag=1928301774\r\n"
              "Call-ID: a84b4c76e66710@10.0.0.1\r\nCSeq: 314159 INVITE\r\nContact: <sip:bob@10.0.0.2:5060>\r\n"
              "Server: Asterisk PBX 18\r\nContent-Type: application/sdp\r\n",
              offer),
     {},
     ""},
    {"asterisk_challenge",
     "SIP/2.0 401 Unauthorized\r\n"
     "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1;received=10.0.0.1\r\n"
     "From: <sip:alice@10.0.0.9>;tag=a\r\nTo: <sip:alice@10.0.0.9>;tag=as5\r\nCall-ID: reg1@10.0.0.1\r\n"
     "CSeq: 1 REGISTER\r\nServer: Asterisk PBX 18\r\n"
     "WWW-Authenticate: Digest algorithm=MD5, realm=\"asterisk\", nonce=\"6a3e1f0b\"\r\nContent-Length: 0\r\n\r\n",
     {},
     ""},
    {"challenge_with_qop_and_folded_line",
     "SIP/2.0 401 Unauthorized\r\n"
     "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKr1\r\nFrom: <sip:alice@test.local>;tag=f1\r\n"
     "To: <sip:alice@test.local>;tag=4242SIPpTag011\r\nCall-ID: r1@127.0.0.1\r\nCSeq: 1 REGISTER\r\n"
     "WWW-Authenticate: Digest realm=\"test.local\",\r\n\tnonce=\"4242n1\", algorithm=MD5, qop=\"auth\"\r\n"
     "Content-Length: 0\r\n\r\n",
     {},
     ""},
    {"register_without_user_in_request_uri",
     "REGISTER sip:10.0.0.9 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKreg\r\n"
     "From: \"Alice\"<sip:alice@10.0.0.9>;tag=77\r\nTo: <sip:alice@10.0.0.9>\r\nCall-ID: 3c26700@10.0.0.1\r\n"
     "CSeq: 2 REGISTER\r\nContact: <sip:alice@10.0.0.1:5060>;expires=3600\r\nExpires: 3600\r\n"
     "User-Agent: phone\r\nContent-Length: 0\r\n\r\n",
     {},
     ""},
    {"bye_with_call_id_without_host",
     "BYE sip:alice@10.0.0.1:5060 SIP/2.0\r\nVia: SIP/2.0/UDP 10.0.0.2:5062;branch=z9hG4bKb\r\n"
     "From: <sip:bob@10.0.0.2>;tag=b\r\nTo: <sip:alice@10.0.0.1>;tag=a\r\nCall-ID: 12345\r\nCSeq: 2 BYE\r\n"
     "Content-Length: 0\r\n\r\n",
     {},
     ""},
    {"compact_forms",
     withBody("SIP/2.0 200 OK\r\n"
              "v: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKc\r\nf: <sip:alice@10.0.0.1>;tag=1\r\n"
              "t: <sip:bob@10.0.0.2>;tag=2\r\ni: compact@10.0.0.1\r\nCSeq: 7 INVITE\r\nm: <sip:bob@10.0.0.2>\r\n"
              "c: application/sdp\r\n",
              offer),
     {"via", "from.uri", "from.tag", "to.uri", "to.tag", "call-id", "contact"},
     "compact"},
    {"other_spelling_of_call_id",
     "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKs\r\n"
     "From: <sip:alice@10.0.0.1>;tag=1\r\nTo: <sip:bob@10.0.0.2>;tag=2\r\nCall-Id: spelled@10.0.0.1\r\n"
     "CSeq: 7 INVITE\r\nContent-Length: 0\r\n\r\n",
     {"call-id"},
     "case"},
    {"contact_with_port_and_uri_parameter",
     "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKi\r\n"
     "From: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1:5060;user=phone>;tag=2\r\n"
     "Call-ID: c@127.0.0.1\r\nCSeq: 1 INVITE\r\nContact: <sip:bob@127.0.0.1:5062;transport=UDP>\r\n"
     "Content-Length: 0\r\n\r\n",
     {},
     ""},
    {"uri_parameter_after_host",
     "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bKj\r\n"
     "From: <sip:alice@127.0.0.1>;tag=1\r\nTo: <sip:bob@127.0.0.1>;tag=2\r\nCall-ID: d@127.0.0.1\r\n"
     "CSeq: 1 INVITE\r\nContact: <sip:bob@pbx.example;transport=udp>\r\nContent-Length: 0\r\n\r\n",
     {"contact"},
     "uri-params"},
    // Edge cases of the start line, the header names and the body.
    {"two_spaces_after_method", "INVITE  sip:bob@10.0.0.2 SIP/2.0\r\n" + dialog + noBody, refusedRequest, "start-line"},
    {"status_099", "SIP/2.0 099 Early\r\n" + dialog + noBody, refusedResponse, "start-line"},
    {"status_700", "SIP/2.0 700 Beyond\r\n" + dialog + noBody, {}, ""},
    {"status_701", "SIP/2.0 701 Beyond\r\n" + dialog + noBody, refusedResponse, "start-line"},
    {"lower_case_version", "sip/2.0 200 OK\r\n" + dialog + noBody, {}, ""},
    {"content_length_short_of_body", "SIP/2.0 200 OK\r\n" + dialog + "Content-Length: 10\r\n\r\nv=0\r\ns=-\r\nc=",
     {}, ""},
    {"upper_case_via", "SIP/2.0 200 OK\r\nVIA: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bKu\r\n" + dialogAfterVia + noBody,
     {"via"}, "case"},
    {"line_starting_with_colon", "SIP/2.0 200 OK\r\n" + dialog + ": value\r\n" + noBody, {}, ""},
    {"folded_via",
     "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.0.0.1:5060\r\n\t;branch=z9hG4bKf\r\n" + dialogAfterVia + noBody,
     {"via"}, "blanks"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::string caseName(const ::testing::TestParamInfo<Case>& param) { return param.param.name; }

class OsipDifferential : public ::testing::TestWithParam<Case> {};

// A refused datagram reads as the one field "accepted".
SipFields fieldsOrRefusal(const std::optional<SipFields>& parsed) {
    if (!parsed) return {{"accepted", "no"}};
    SipFields fields = *parsed;
    fields["accepted"] = "yes";
    return fields;
}

// Checks the differences against the listed ones; a listed one that does not occur fails as well.
void expectListedDifferences(const std::string& datagram, const std::set<std::string>& listed, const std::string& why) {
    const SipFields ours = fieldsOrRefusal(ourFields(datagram));
    const SipFields osip = fieldsOrRefusal(osipFields(datagram));
    std::set<std::string> names;
    for (const auto& [name, detail] : differences(ours, osip)) {
        names.insert(name);
        if (!listed.count(name)) ADD_FAILURE() << name << ": " << detail;
    }
    for (const auto& name : listed) EXPECT_TRUE(names.count(name)) << name << " was listed as differing but agrees";
    if (!listed.empty()) {
        EXPECT_TRUE(deliberate.count(why)) << "every difference has its reason";
    }
}

TEST_P(OsipDifferential, FieldsAgreeButForTheListedDifferences) {
    const std::size_t read = std::max(fieldsOrRefusal(ourFields(GetParam().datagram)).size(),
                                      fieldsOrRefusal(osipFields(GetParam().datagram)).size());
    // Both refusing is agreement too; otherwise the case must carry the fields compared.
    if (read > 1) {
        EXPECT_GE(read, 9u) << "the case carries the fields compared";
    }
    expectListedDifferences(GetParam().datagram, GetParam().differ, GetParam().why);
}

INSTANTIATE_TEST_SUITE_P(Cases, OsipDifferential, ::testing::ValuesIn(cases), caseName);

// The fuzz targets' saved datagrams written by hand, each with the differences it shows.
TEST(OsipDifferentialCorpus, SavedDatagramsAgreeButForTheListedDifferences) {
    struct Expected {
        std::set<std::string> differ;
        const char* why;
    };
    const std::map<std::string, Expected> listed = {
        {"folded_blanks.txt", {{"accepted", "status", "call-id"}, "blanks"}},
        {"register_all_kinds.txt", {{"content-length"}, "no-length"}},
    };
    const char* folder = std::getenv("QEL_SIP_CORPUS");
    ASSERT_TRUE(folder);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // The others are fuzzer-made crash inputs: garbage to both parsers in different ways.
        if (entry.path().extension() != ".txt") continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const auto found = listed.find(name);
        const Expected none{{}, ""};
        const Expected& expected = found == listed.end() ? none : found->second;
        expectListedDifferences(testsupport::readFile(entry.path()), expected.differ, expected.why);
        ++files;
    }
    EXPECT_GE(files, 6);
}

}  // namespace
}  // namespace sipphone::peer
