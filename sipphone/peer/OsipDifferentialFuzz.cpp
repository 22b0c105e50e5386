// Our parser beside libosip2's on well-formed messages made from the fuzzer's bytes: names, numbers,
// tags, branches, addresses and an optional offer are drawn from the input within the limits our fields
// hold, so both must accept the message and agree on every field they both read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "peer/SipFieldViews.h"

namespace {

class Draw {
public:
    Draw(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // Zero once the input is used up.
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned below(unsigned bound) { return byte() % bound; }
    // One to max characters of the alphabet.
    std::string word(std::size_t max, const char* alphabet) {
        const std::string letters(alphabet);
        std::string out(1 + below(static_cast<unsigned>(max)), 'a');
        for (char& c : out) c = letters[below(static_cast<unsigned>(letters.size()))];
        return out;
    }
    std::string token(std::size_t max) { return word(max, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_"); }
    std::string host() {
        if (below(2)) return std::to_string(byte()) + "." + std::to_string(byte()) + "." + std::to_string(byte()) + "." +
                             std::to_string(byte());
        return word(1, "abcdefghijklmnopqrstuvwxyz") + word(20, "abcdefghijklmnopqrstuvwxyz0123456789-.") + "x";
    }
    std::string port() { return std::to_string(1 + (byte() << 8 | byte()) % 65535); }
    std::string hostPort() { return below(2) ? host() : host() + ":" + port(); }
    std::string uri() { return "sip:" + (below(4) ? token(31) + "@" : std::string()) + hostPort(); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

const char* const methods[] = {"INVITE", "ACK", "BYE", "CANCEL", "REGISTER", "OPTIONS", "INFO", "REFER", "NOTIFY",
                               "SUBSCRIBE", "MESSAGE"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Draw draw(data, size);
    const bool request = draw.below(2);
    const std::string method = methods[draw.below(sizeof methods / sizeof methods[0])];
    std::string text = request ? method + " " + draw.uri() + " SIP/2.0\r\n"
                               : "SIP/2.0 " + std::to_string(100 + draw.below(600)) + " " + draw.token(20) + "\r\n";
    text += "Via: SIP/2.0/UDP " + draw.hostPort() + ";branch=z9hG4bK" + draw.token(40) + "\r\n";
    text += "From: <" + draw.uri() + ">;tag=" + draw.token(47) + "\r\n";
    text += "To: " + (draw.below(2) ? "\"" + draw.token(20) + "\" " : std::string()) + "<" + draw.uri() + ">" +
            (draw.below(2) ? ";tag=" + draw.token(47) : std::string()) + "\r\n";
    text += "Call-ID: " + draw.token(63) + (draw.below(2) ? "@" + draw.host() : std::string()) + "\r\n";
    text += "CSeq: " + std::to_string(draw.byte() << 8 | draw.byte()) + " " + method + "\r\n";
    if (draw.below(2)) text += "Contact: <" + draw.uri() + ">" + (draw.below(2) ? ";expires=60" : "") + "\r\n";
    if (!request && draw.below(2))
        text += "WWW-Authenticate: Digest realm=\"" + draw.token(60) + "\", nonce=\"" + draw.token(120) + "\"\r\n";
    std::string body;
    if (draw.below(2)) {
        const std::string address = std::to_string(draw.byte()) + "." + std::to_string(draw.byte()) + ".0.1";
        body = "v=0\r\no=- 1 1 IN IP4 " + address + "\r\ns=-\r\nc=IN IP4 " + address + "\r\nt=0 0\r\nm=audio " +
               std::to_string(1024 + draw.below(60000)) + " RTP/AVP";
        for (unsigned i = 0, n = 1 + draw.below(4); i < n; ++i) body += " " + std::to_string(draw.below(128));
        body += "\r\n";
        text += "Content-Type: application/sdp\r\n";
    }
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;

    const auto ours = sipphone::peer::ourFields(text);
    const auto osip = sipphone::peer::osipFields(text);
    if (!ours || !osip) {
        std::fprintf(stderr, "%s refuses:\n%s\n", ours ? "osip" : "ours", text.c_str());
        std::abort();
    }
    const auto found = sipphone::peer::differences(*ours, *osip);
    if (!found.empty()) {
        std::fprintf(stderr, "%s\n", text.c_str());
        for (const auto& [name, detail] : found) std::fprintf(stderr, "%s: %s\n", name.c_str(), detail.c_str());
        std::abort();
    }
    return 0;
}
