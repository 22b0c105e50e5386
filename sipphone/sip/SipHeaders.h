#pragma once
// The header lines the phone engine understands, one class per kind: each parses the value of a received
// line into fixed-size fields and builds the complete line for sending.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sip/SipUri.h"
#include "text/FixedText.h"
#include "text/TextRules.h"

namespace sipphone {

// Rows of the header table; the values are the table's indexes.
enum class SipHeaderKind : std::int32_t {
    Accept = 0, AcceptEncoding, AcceptLanguage, Allow, Also, Authorization, CallId, CallLeg, Contact,
    ContentData, ContentDisposition, ContentEncoding, ContentLanguage, ContentLength, ContentType, CSeq, Date,
    Diversion, Encryption, Expires, Event, From, Hide, InReplyTo, MaxForwards, MimeVersion, Organization,
    OspAuthorizationToken, Priority, ProxyAuthenticate, ProxyAuthorization, ProxyRequire, RecordRoute,
    ReferredBy, ReferTo, Replaces, Require, ResponseKey, RetryAfter, Route, Server, Session, Subject,
    SubscriptionNotify, Supported, Timestamp, To, TransferTo, Unsupported, UserAgent, Via, Warning,
    WwwAuthenticate, SessionExpires, MinSe, MinExpires, Unknown
};
constexpr int sipHeaderKindCount = 57;

class SipHeader {
public:
    explicit SipHeader(SipHeaderKind kind) : kind_(kind) {}
    virtual ~SipHeader() = default;
    SipHeaderKind kind() const { return kind_; }

    virtual void setParameter(std::string_view name, std::string_view value) {}
    virtual void addListItem(std::string_view item) {}
    // value: the text after the name, its delimiter and the blanks that follow.
    virtual bool parse(std::string_view value) = 0;
    // Writes the whole line, name included; a header with nothing to say writes nothing and succeeds.
    virtual bool build(TextWriter& out) const = 0;

private:
    SipHeaderKind kind_;
};

// Stores the name and value of each "name=value" item of a ';' list; flag items are ignored.
void parseParameterList(SipHeader& header, std::string_view text);
// Writes "name=value" for each used slot, joined by ';'.
bool buildParameters(TextWriter& out, const SipParam* slots, int count);

class SipAcceptHeader : public SipHeader {
public:
    SipAcceptHeader() : SipHeader(SipHeaderKind::Accept) {}
    FixedText<15> type{"application"}, subtype{"sdp"};
    SipParam param;
    void setParameter(std::string_view name, std::string_view value) override;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};

class SipContentTypeHeader : public SipHeader {
public:
    SipContentTypeHeader() : SipHeader(SipHeaderKind::ContentType) {}
    FixedText<15> type{"application"}, subtype{"sdp"};
    SipParam param;
    void setParameter(std::string_view name, std::string_view value) override;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};

class SipAllowHeader : public SipHeader {
public:
    static constexpr int maxMethods = 10;
    SipAllowHeader() : SipHeader(SipHeaderKind::Allow) {}
    FixedText<15> methods[maxMethods];
    int count = 0;
    void addListItem(std::string_view item) override;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};

// Realm and nonce hold 127 characters: a nonce cut shorter could not be answered.
class SipAuthorizationHeader : public SipHeader {
public:
    explicit SipAuthorizationHeader(SipHeaderKind kind = SipHeaderKind::Authorization) : SipHeader(kind) {}
    bool withAccountType = true;
    std::int32_t accountType = 0;
    FixedText<24> username;
    FixedText<127> realm;
    FixedText<31> uri;
    FixedText<127> nonce;
    FixedText<32> response;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};

class SipProxyAuthorizationHeader : public SipAuthorizationHeader {
public:
    SipProxyAuthorizationHeader() : SipAuthorizationHeader(SipHeaderKind::ProxyAuthorization) { withAccountType = false; }
};

// WWW-Authenticate and Proxy-Authenticate: a challenge.
class SipChallengeHeader : public SipHeader {
public:
    explicit SipChallengeHeader(SipHeaderKind kind) : SipHeader(kind) {}
    FixedText<127> realm;
    FixedText<127> nonce;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};
class SipWwwAuthenticateHeader : public SipChallengeHeader {
public:
    SipWwwAuthenticateHeader() : SipChallengeHeader(SipHeaderKind::WwwAuthenticate) {}
};
class SipProxyAuthenticateHeader : public SipChallengeHeader {
public:
    SipProxyAuthenticateHeader() : SipChallengeHeader(SipHeaderKind::ProxyAuthenticate) {}
};

class SipCallIdHeader : public SipHeader {
public:
    SipCallIdHeader() : SipHeader(SipHeaderKind::CallId) {}
    FixedText<63> localId;
    FixedText<31> host;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};

// Contact and Record-Route: a URI and one parameter slot.
class SipContactHeader : public SipHeader {
public:
    explicit SipContactHeader(SipHeaderKind kind = SipHeaderKind::Contact) : SipHeader(kind) {}
    SipUri uri;
    SipParam param;
    void setParameter(std::string_view name, std::string_view value) override;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};
class SipRecordRouteHeader : public SipContactHeader {
public:
    SipRecordRouteHeader() : SipContactHeader(SipHeaderKind::RecordRoute) {}
};

class SipRouteHeader : public SipHeader {
public:
    SipRouteHeader() : SipHeader(SipHeaderKind::Route) {}
    SipUri uri;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};

// Content-Length, Expires, Max-Forwards, Min-Expires: one decimal number.
class SipNumberHeader : public SipHeader {
public:
    SipNumberHeader(SipHeaderKind kind, std::int32_t initial) : SipHeader(kind), value(initial) {}
    std::int32_t value;
    bool parse(std::string_view text) override;
    bool build(TextWriter& out) const override;
};
class SipContentLengthHeader : public SipNumberHeader {
public:
    SipContentLengthHeader() : SipNumberHeader(SipHeaderKind::ContentLength, 0) {}
};
class SipExpiresHeader : public SipNumberHeader {
public:
    SipExpiresHeader() : SipNumberHeader(SipHeaderKind::Expires, -1) {}
};
class SipMaxForwardsHeader : public SipNumberHeader {
public:
    SipMaxForwardsHeader() : SipNumberHeader(SipHeaderKind::MaxForwards, 0) {}
};
class SipMinExpiresHeader : public SipNumberHeader {
public:
    SipMinExpiresHeader() : SipNumberHeader(SipHeaderKind::MinExpires, 0) {}
};

class SipCSeqHeader : public SipHeader {
public:
    SipCSeqHeader() : SipHeader(SipHeaderKind::CSeq) {}
    FixedText<15> number;
    FixedText<15> method;
    void setNumber(std::int64_t value);
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};

class SipDateHeader : public SipHeader {
public:
    SipDateHeader() : SipHeader(SipHeaderKind::Date) {}
    std::int32_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    FixedText<7> zone;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override { return true; }  // never sent
};

// From and To: display name, URI and the tag slot.
class SipNameAddressHeader : public SipHeader {
public:
    explicit SipNameAddressHeader(SipHeaderKind kind) : SipHeader(kind) {}
    FixedText<31> displayName;
    SipUri uri;
    SipParam param;
    void setParameter(std::string_view name, std::string_view value) override;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};
class SipFromHeader : public SipNameAddressHeader {
public:
    SipFromHeader() : SipNameAddressHeader(SipHeaderKind::From) {}
};
class SipToHeader : public SipNameAddressHeader {
public:
    SipToHeader() : SipNameAddressHeader(SipHeaderKind::To) {}
};

// Supported and User-Agent: one text.
class SipTextHeader : public SipHeader {
public:
    explicit SipTextHeader(SipHeaderKind kind) : SipHeader(kind) {}
    FixedText<63> text;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};
class SipSupportedHeader : public SipTextHeader {
public:
    SipSupportedHeader() : SipTextHeader(SipHeaderKind::Supported) {}
};
class SipUserAgentHeader : public SipTextHeader {
public:
    SipUserAgentHeader() : SipTextHeader(SipHeaderKind::UserAgent) {}
};

class SipViaHeader : public SipHeader {
public:
    SipViaHeader() : SipHeader(SipHeaderKind::Via) {}
    FixedText<7> protocol{"SIP"}, version{"2.0"}, transport{"UDP"};
    FixedText<31> host;
    FixedText<7> port;
    SipParam params[2];
    // Replaces the branch slot's value, frees it when value is empty, or takes a slot for it.
    void setBranch(std::string_view value);
    void setParameter(std::string_view name, std::string_view value) override;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override;
};

// A line of any other kind: kept whole, never written.
class SipRawHeader : public SipHeader {
public:
    SipRawHeader() : SipHeader(SipHeaderKind::Unknown) {}
    std::string line;
    bool parse(std::string_view value) override;
    bool build(TextWriter& out) const override { return true; }
};

}  // namespace sipphone
