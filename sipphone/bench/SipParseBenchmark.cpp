// Parse rate of three typical received datagrams, ours beside libosip2's parser on the same bytes.
#include <benchmark/benchmark.h>
#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>

#include <string>
#include <vector>

#include "sip/SipMessage.h"

using namespace sipphone;

namespace {

const std::string sdp =
    "v=0\r\no=- 1 2 IN IP4 10.0.0.2\r\ns=call\r\nc=IN IP4 10.0.0.2\r\nt=0 0\r\n"
    "m=audio 8000 RTP/AVP 0 18 101\r\na=rtpmap:101 telephone-event/8000\r\na=sendrecv\r\n";

std::string withBody(const std::string& head) {
    return head + "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
}

const std::string datagrams[] = {
    withBody("INVITE sip:bob@10.0.0.2:5060 SIP/2.0\r\n"
             "Via: SIP/2.0/UDP 10.0.0.1:5060;rport;branch=z9hG4bK776asdhds\r\nMax-Forwards: 70\r\n"
             "To: \"Bob\" <sip:bob@10.0.0.2>\r\nFrom: \"Alice\" <sip:alice@10.0.0.1>;tag=1928301774\r\n"
             "Call-ID: a84b4c76e66710@10.0.0.1\r\nCSeq: 314159 INVITE\r\n"
             "Contact: <sip:alice@10.0.0.1:5060>\r\nAllow: INVITE, ACK, BYE, CANCEL, OPTIONS\r\n"
             "Content-Type: application/sdp\r\n"),
    withBody("SIP/2.0 200 OK\r\n"
             "Via: SIP/2.0/UDP 10.0.0.1:5060;rport=5060;branch=z9hG4bK776asdhds;received=10.0.0.1\r\n"
             "To: \"Bob\" <sip:bob@10.0.0.2>;tag=a6c85cf\r\nFrom: \"Alice\" <sip:alice@10.0.0.1>;tag=1928301774\r\n"
             "Call-ID: a84b4c76e66710@10.0.0.1\r\nCSeq: 314159 INVITE\r\nContact: <sip:bob@10.0.0.2:5060>\r\n"
             "Server: Asterisk PBX 18\r\nContent-Type: application/sdp\r\n"),
    "SIP/2.0 401 Unauthorized\r\n"
    "Via: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK1;received=10.0.0.1\r\n"
    "From: <sip:alice@10.0.0.9>;tag=a\r\nTo: <sip:alice@10.0.0.9>;tag=as5\r\nCall-ID: reg1@10.0.0.1\r\n"
    "CSeq: 1 REGISTER\r\nServer: Asterisk PBX 18\r\n"
    "WWW-Authenticate: Digest algorithm=MD5, realm=\"asterisk\", nonce=\"6a3e1f0b\"\r\nContent-Length: 0\r\n\r\n",
};

void ours(benchmark::State& state) {
    SipMethodTable methods;
    SipHeaderRegistry registry;
    methods.fill();
    registry.fill();
    const std::string& datagram = datagrams[state.range(0)];
    std::vector<char> bytes(datagram.size());
    for (auto _ : state) {
        bytes.assign(datagram.begin(), datagram.end());  // parsing folds lines in place
        auto message = parseSipDatagram(methods, registry, bytes.data(), bytes.size(), SipAddress{});
        if (!message)
            state.SkipWithError("refused");
        benchmark::DoNotOptimize(message);
    }
    state.SetItemsProcessed(state.iterations());
}

void osip(benchmark::State& state) {
    parser_init();
    const std::string& datagram = datagrams[state.range(0)];
    for (auto _ : state) {
        osip_message_t* message = nullptr;
        osip_message_init(&message);
        if (osip_message_parse(message, datagram.data(), datagram.size()) != 0)
            state.SkipWithError("refused");
        osip_message_free(message);
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

// 0: INVITE with SDP, 1: 200 with SDP, 2: 401.
BENCHMARK(ours)->DenseRange(0, 2);
BENCHMARK(osip)->DenseRange(0, 2);
BENCHMARK_MAIN();
