/*
 * Turns SDP lines into a model and the model back into body text. parseLine picks a helper by the
 * line's first letter; helpers that can refuse fill a local value or check the word count before
 * touching the model, so a refused line leaves it as it was. Network and address words that are
 * not recognised are kept as None and only stop build(), which writes a fixed order of lines
 * whatever order they arrived in. List lines add an entry each time, while single-valued ones
 * replace the earlier value.
 */
#include "sdp/SdpDescription.h"

#include <string>

#include "text/TextRules.h"

namespace sipphone {

namespace {

// Matches by prefix and without regard to case, so "in" counts as IN. Another word gives None
// rather than a refusal.
SdpToken networkType(std::string_view word) { return startsWithNoCase(word, "IN") ? SdpToken::In : SdpToken::None; }

SdpToken addressType(std::string_view word) {
    if (startsWithNoCase(word, "IP4"))
        return SdpToken::Ip4;
    if (startsWithNoCase(word, "IP6"))
        return SdpToken::Ip6;
    return SdpToken::None;
}

// The pieces are views into the caller's text and must not outlive it.
std::vector<std::string_view> words(std::string_view text) { return splitEvery(text, " \t"); }

// All six fields are needed: "- 1 2 IN IP4" has five words and is refused. Words past the sixth
// are ignored.
bool parseOrigin(SdpDescription& sdp, std::string_view text) {
    auto w = words(text);
    if (w.size() < 6)
        return false;
    sdp.originUser = w[0];
    sdp.sessionId = w[1];
    sdp.sessionVersion = w[2];
    sdp.originNetworkType = networkType(w[3]);
    sdp.originAddressType = addressType(w[4]);
    sdp.originAddress = w[5];
    return true;
}

bool parseConnection(SdpDescription& sdp, std::string_view text) {
    auto w = words(text);
    if (w.size() < 3)
        return false;
    SdpConnection connection;
    connection.networkType = networkType(w[0]);
    connection.addressType = addressType(w[1]);
    std::string_view address = w[2];
    if (std::size_t slash = address.find('/'); slash != std::string_view::npos) {
        if (slash + 1 == address.size())
            return false;
        connection.address = address.substr(0, slash);
        connection.ttl = decimalValue(address.substr(slash + 1));
    } else {
        connection.address = address;
    }
    sdp.connections.push_back(connection);
    return true;
}

// Start and stop are required; later words are kept as text. "1 2 3 4" gives start 1, stop 2 and
// further "3" and "4".
bool parseTime(SdpDescription& sdp, std::string_view text) {
    auto w = words(text);
    if (w.size() < 2)
        return false;
    SdpTime time;
    time.start = decimalValue(w[0]);
    time.stop = decimalValue(w[1]);
    for (std::size_t i = 2; i < w.size(); ++i)
        time.further.emplace_back(w[i]);
    sdp.times.push_back(std::move(time));
    return true;
}

bool parseBandwidth(SdpDescription& sdp, std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    // An empty modifier, as in ":64", is refused by the emptiness tests below. A word longer than
    // the known one, such as "ASX", does not match either.
    std::string_view modifier = text.substr(0, colon);
    SdpBandwidth bandwidth;
    // The modifier is compared over its own length, so a shortened "A" still counts as "AS".
    if (!modifier.empty() && startsWithNoCase("AS", modifier))
        bandwidth.modifier = SdpToken::As;
    else if (!modifier.empty() && startsWithNoCase("CT", modifier))
        bandwidth.modifier = SdpToken::Ct;
    else if (!modifier.empty() && startsWithNoCase("RR", modifier))
        bandwidth.modifier = SdpToken::Rr;
    else
        return false;
    bandwidth.value = decimalValue(text.substr(colon + 1));
    sdp.bandwidths.push_back(bandwidth);
    return true;
}

// The colon decides which methods are possible: with one, clear, base64 or uri; without one, only
// prompt. So "prompt:x" is refused.
bool parseKey(SdpDescription& sdp, std::string_view text) {
    SdpKey key;
    if (std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        std::string_view method = text.substr(0, colon);
        if (startsWithNoCase(method, "clear"))
            key.method = SdpToken::Clear;
        else if (startsWithNoCase(method, "base64"))
            key.method = SdpToken::Base64;
        else if (startsWithNoCase(method, "uri"))
            key.method = SdpToken::Uri;
        else
            return false;
        // The key stays as written; base64 text is not decoded here.
        key.key = text.substr(colon + 1);
    } else {
        if (!startsWithNoCase(text, "prompt"))
            return false;
        key.method = SdpToken::Prompt;
    }
    sdp.key = key;
    return true;
}

// Four words are the minimum, so an accepted line has at least one format. Only audio and video
// over RTP/AVP or UDP pass.
bool parseMedia(SdpDescription& sdp, std::string_view text) {
    auto w = words(text);
    if (w.size() < 4)
        return false;
    SdpMedia media;
    if (startsWithNoCase(w[0], "audio"))
        media.media = SdpToken::Audio;
    else if (startsWithNoCase(w[0], "video"))
        media.media = SdpToken::Video;
    else
        return false;
    media.port = decimalValue(w[1]);
    // In "49170/2" the port is 49170 and the count 2; with no slash the count keeps its default of
    // 0.
    if (std::size_t slash = w[1].find('/'); slash != std::string_view::npos)
        media.portCount = decimalValue(w[1].substr(slash + 1));
    if (startsWithNoCase(w[2], "RTP/AVP"))
        media.protocol = SdpToken::RtpAvp;
    else if (startsWithNoCase(w[2], "UDP"))
        media.protocol = SdpToken::Udp;
    else
        return false;
    for (std::size_t i = 3; i < w.size(); ++i)
        media.formats.push_back(decimalValue(w[i]));
    sdp.media.push_back(std::move(media));
    return true;
}

// An empty result means the token has no written form, which build() takes as a reason to fail.
std::string_view networkWord(SdpToken token) { return token == SdpToken::In ? "IN" : ""; }
std::string_view addressWord(SdpToken token) {
    return token == SdpToken::Ip4 ? "IP4" : token == SdpToken::Ip6 ? "IP6" : "";
}

}  // namespace

// Assigning a fresh object restores the defaults of every member, the built text included, and
// covers members added later.
void SdpDescription::clear() { *this = SdpDescription{}; }

bool SdpDescription::parseLine(std::string_view line) {
    std::size_t equals = line.find('=');
    if (line.empty() || equals == std::string_view::npos)
        return false;
    std::string_view value = line.substr(equals + 1);
    switch (line.front()) {
    case 'v':
        // Only version 0 is accepted, and it is not stored, so the version member keeps its own
        // value for build().
        return decimalValue(value) == 0;
    case 'o': return parseOrigin(*this, value);
    case 's': sessionName = value; return true;
    case 'i': information = value; return true;
    case 'u': uri = value; return true;
    case 'e': emails.emplace_back(value); return true;
    case 'p': phones.emplace_back(value); return true;
    case 'z': timeZones.emplace_back(value); return true;
    case 'c': return parseConnection(*this, value);
    case 't': return parseTime(*this, value);
    case 'b': return parseBandwidth(*this, value);
    case 'k': return parseKey(*this, value);
    case 'm': return parseMedia(*this, value);
    case 'a': {
        // The first colon splits name from value: "rtpmap:0 PCMU/8000" gives "rtpmap" and "0
        // PCMU/8000". With no colon, substr takes the whole text as the name and the value stays
        // empty.
        std::size_t colon = value.find(':');
        SdpAttribute attribute;
        attribute.name = value.substr(0, colon);
        if (colon != std::string_view::npos)
            attribute.value = value.substr(colon + 1);
        attributes.push_back(attribute);
        return true;
    }
    default:
        return false;
    }
}

// The old text is cleared first and the new one stored only at the end, so a failed build leaves
// text empty. Results of the && chains are not looked at one by one; out.ok() decides at the end.
bool SdpDescription::build() {
    char buffer[textLimit + 1];
    TextWriter out(buffer, sizeof buffer);
    text.clear();
    out.text("v=") && out.number(version) && out.text("\r\no=") && out.field(originUser.view()) && out.text(" ") &&
        out.field(sessionId.view()) && out.text(" ") && out.field(sessionVersion.view()) && out.text(" ");
    // A default model has None for both tokens and fails here, so an origin must be parsed or set
    // beforehand.
    if (networkWord(originNetworkType).empty() || addressWord(originAddressType).empty())
        return false;
    out.text(networkWord(originNetworkType)) && out.text(" ") && out.text(addressWord(originAddressType)) &&
        out.text(" ") && out.field(originAddress.view()) && out.text("\r\ns=") && out.field(sessionName.view()) &&
        out.text("\r\n");
    // The information line is left out when empty, whereas the session name line above is written
    // even with no name.
    if (!information.empty())
        out.text("i=") && out.field(information.view()) && out.text("\r\n");
    // One connection without a known network and address type fails the whole build instead of
    // being left out.
    for (const SdpConnection& connection : connections) {
        if (networkWord(connection.networkType).empty() || addressWord(connection.addressType).empty())
            return false;
        out.text("c=") && out.text(networkWord(connection.networkType)) && out.text(" ") &&
            out.text(addressWord(connection.addressType)) && out.text(" ") && out.field(connection.address.view()) &&
            out.text("\r\n");
    }
    for (const SdpTime& time : times)
        out.text("t=") && out.number(time.start) && out.text(" ") && out.number(time.stop) && out.text("\r\n");
    for (const SdpMedia& entry : media) {
        std::string_view mediaWord = entry.media == SdpToken::Audio ? "audio" : entry.media == SdpToken::Video ? "video" : "";
        std::string_view protocolWord =
            entry.protocol == SdpToken::RtpAvp ? "RTP/AVP" : entry.protocol == SdpToken::Udp ? "UDP" : "";
        if (mediaWord.empty() || protocolWord.empty())
            return false;
        out.text("m=") && out.text(mediaWord) && out.text(" ") && out.number(entry.port) && out.text(" ") &&
            out.text(protocolWord);
        // The space goes before each number, so formats 0, 18 and 101 follow the protocol as " 0
        // 18 101" with no trailing blank.
        for (std::int32_t format : entry.formats)
            out.text(" ") && out.number(format);
        out.text("\r\n");
    }
    for (const SdpAttribute& attribute : attributes)
        out.text("a=") && out.field(attribute.name.view()) && out.text(":") && out.field(attribute.value.view()) &&
            out.text("\r\n");
    if (!out.ok())
        return false;
    text = out.written();
    return true;
}

void SdpDescription::setOriginFromClock(std::uint32_t seconds, std::uint32_t fraction) {
    auto reversed = [](std::uint32_t word) {
        // The outer bytes need no mask because the shift drops the rest; the middle two are masked
        // to remove their neighbours. 0x01020304 becomes 0x04030201, which is 67305985 in decimal.
        return (word >> 24) | ((word >> 8) & 0xFF00u) | ((word << 8) & 0xFF0000u) | (word << 24);
    };
    sessionId = std::to_string(reversed(seconds));
    sessionVersion = std::to_string(reversed(fraction));
}

}  // namespace sipphone
