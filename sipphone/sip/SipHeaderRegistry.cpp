#include "sip/SipHeaderRegistry.h"

namespace sipphone {

namespace {

constexpr SipHeaderRow rows[sipHeaderKindCount] = {
    {SipHeaderKind(0), "accept", "Accept", ""},
    {SipHeaderKind(1), "accept-encoding", "Accept-Encoding", ""},
    {SipHeaderKind(2), "accept-language", "Accept-Language", ""},
    {SipHeaderKind(3), "allow", "Allow", ""},
    {SipHeaderKind(4), "also", "Also", ""},
    {SipHeaderKind(5), "authorization", "Authorization", ""},
    {SipHeaderKind(6), "call-id", "Call-ID", "i"},
    {SipHeaderKind(7), "call-leg", "Call-Leg", ""},
    {SipHeaderKind(8), "contact", "Contact", "m"},
    {SipHeaderKind(9), "content-data", "Content-Data", ""},
    {SipHeaderKind(10), "content-disposition", "Content-Disposition", ""},
    {SipHeaderKind(11), "content-encoding", "Content-Encoding", "e"},
    {SipHeaderKind(12), "content-language", "Content-Language", ""},
    {SipHeaderKind(13), "content-length", "Content-Length", "l"},
    {SipHeaderKind(14), "content-type", "Content-Type", "c"},
    {SipHeaderKind(15), "cseq", "CSeq", ""},
    {SipHeaderKind(16), "date", "Date", ""},
    {SipHeaderKind(17), "diversion", "Diversion", ""},
    {SipHeaderKind(18), "encryption", "Encryption", ""},
    {SipHeaderKind(19), "expires", "Expires", ""},
    {SipHeaderKind(20), "event", "Event", ""},
    {SipHeaderKind(21), "from", "From", "f"},
    {SipHeaderKind(22), "hide", "Hide", ""},
    {SipHeaderKind(23), "in-reply-to", "In-Reply-To", ""},
    {SipHeaderKind(24), "max-forwards", "Max-Forwards", ""},
    {SipHeaderKind(25), "mime-version", "Mime-Version", ""},
    {SipHeaderKind(26), "organization", "Organization", ""},
    {SipHeaderKind(27), "osp-authorization-token", "OSP-Authorization-Token", ""},
    {SipHeaderKind(28), "priority", "Priority", ""},
    {SipHeaderKind(29), "proxy-authenticate", "Proxy-Authenticate", ""},
    {SipHeaderKind(30), "proxy-authorization", "Proxy-Authorization", ""},
    {SipHeaderKind(31), "proxy-require", "Proxy-Require", ""},
    {SipHeaderKind(32), "record-route", "Record-Route", ""},
    {SipHeaderKind(33), "referred-by", "Referred-By", "b"},
    {SipHeaderKind(34), "refer-to", "Refer-To", "r"},
    {SipHeaderKind(35), "replaces", "Replaces", ""},
    {SipHeaderKind(36), "require", "Require", ""},
    {SipHeaderKind(37), "response-key", "Response-Key", ""},
    {SipHeaderKind(38), "retry-after", "Retry-After", ""},
    {SipHeaderKind(39), "route", "Route", ""},
    {SipHeaderKind(40), "server", "Server", ""},
    {SipHeaderKind(41), "session", "Session", ""},
    {SipHeaderKind(42), "subject", "Subject", "s"},
    {SipHeaderKind(43), "subscription-notify", "Subscription-Notify", ""},
    {SipHeaderKind(44), "supported", "Supported", "k"},
    {SipHeaderKind(45), "timestamp", "Timestamp", ""},
    {SipHeaderKind(46), "to", "To", "t"},
    {SipHeaderKind(47), "transfer-to", "Transfer-To", ""},
    {SipHeaderKind(48), "unsupported", "Unsupported", ""},
    {SipHeaderKind(49), "user-agent", "User-Agent", ""},
    {SipHeaderKind(50), "via", "Via", "v"},
    {SipHeaderKind(51), "warning", "Warning", ""},
    {SipHeaderKind(52), "www-authenticate", "WWW-Authenticate", ""},
    {SipHeaderKind(53), "session-expires", "Session-Expires", "x"},
    {SipHeaderKind(54), "min-se", "Min-SE", ""},
    {SipHeaderKind(55), "min-expires", "Min-Expires", ""},
    {SipHeaderKind::Unknown, "", "", ""},
};

constexpr std::size_t longestName = 1023;

}  // namespace

const SipHeaderRow& sipHeaderRow(SipHeaderKind kind) {
    auto index = static_cast<std::size_t>(kind);
    return rows[index < sipHeaderKindCount ? index : sipHeaderKindCount - 1];
}

std::unique_ptr<SipHeader> makeSipHeader(SipHeaderKind kind) {
    using K = SipHeaderKind;
    switch (kind) {
    case K::Accept: return std::make_unique<SipAcceptHeader>();
    case K::Allow: return std::make_unique<SipAllowHeader>();
    case K::Authorization: return std::make_unique<SipAuthorizationHeader>();
    case K::CallId: return std::make_unique<SipCallIdHeader>();
    case K::Contact: return std::make_unique<SipContactHeader>();
    case K::ContentLength: return std::make_unique<SipContentLengthHeader>();
    case K::ContentType: return std::make_unique<SipContentTypeHeader>();
    case K::CSeq: return std::make_unique<SipCSeqHeader>();
    case K::Date: return std::make_unique<SipDateHeader>();
    case K::Expires: return std::make_unique<SipExpiresHeader>();
    case K::From: return std::make_unique<SipFromHeader>();
    case K::MaxForwards: return std::make_unique<SipMaxForwardsHeader>();
    case K::MinExpires: return std::make_unique<SipMinExpiresHeader>();
    case K::ProxyAuthenticate: return std::make_unique<SipProxyAuthenticateHeader>();
    case K::ProxyAuthorization: return std::make_unique<SipProxyAuthorizationHeader>();
    case K::RecordRoute: return std::make_unique<SipRecordRouteHeader>();
    case K::Route: return std::make_unique<SipRouteHeader>();
    case K::Supported: return std::make_unique<SipSupportedHeader>();
    case K::To: return std::make_unique<SipToHeader>();
    case K::UserAgent: return std::make_unique<SipUserAgentHeader>();
    case K::Via: return std::make_unique<SipViaHeader>();
    case K::WwwAuthenticate: return std::make_unique<SipWwwAuthenticateHeader>();
    default: return nullptr;
    }
}

void SipHeaderRegistry::fill() {
    clear();
    for (const SipHeaderRow& row : rows) {
        byLowerName_.emplace(row.lowerName, row.kind);
        byCanonicalName_.emplace(row.canonicalName, row.kind);
    }
}

void SipHeaderRegistry::clear() {
    byLowerName_.clear();
    byCanonicalName_.clear();
}

SipHeaderKind SipHeaderRegistry::kindOf(std::string_view name) const {
    if (auto found = byLowerName_.find(name); found != byLowerName_.end())
        return found->second;
    if (auto found = byCanonicalName_.find(name); found != byCanonicalName_.end())
        return found->second;
    return SipHeaderKind::Unknown;
}

std::unique_ptr<SipHeader> SipHeaderRegistry::createHeader(std::string_view line) const {
    std::size_t delimiter = line.find_first_of(": \t");
    if (delimiter == std::string_view::npos || delimiter == 0 || delimiter > longestName)
        return nullptr;
    SipHeaderKind kind = kindOf(line.substr(0, delimiter));
    std::unique_ptr<SipHeader> header = kind == SipHeaderKind::Unknown ? nullptr : makeSipHeader(kind);
    if (!header) {
        // Servers add lines of kinds the engine has no use for (Server, Require, Event...); they are
        // kept whole rather than refusing the message.
        auto raw = std::make_unique<SipRawHeader>();
        raw->parse(line);
        return raw;
    }
    if (!header->parse(skipBlanks(line.substr(delimiter + 1))))
        return nullptr;
    return header;
}

}  // namespace sipphone
