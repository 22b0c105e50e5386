#include "sip/SipHeaders.h"

namespace sipphone {

namespace {

bool line(TextWriter& out, std::string_view name, std::string_view separator = ": ") {
    return out.text(name) && out.text(separator);
}

void fillSingleSlot(SipParam& slot, std::string_view name, std::string_view value) {
    if (slot.used())
        return;
    slot.name = name;
    slot.value = value;
}

// A digest value: blanks skipped; an empty value, or a quoted one whose quote is never closed, leaves the
// field as it was.
template <std::size_t N>
void takeDigestValue(FixedText<N>& field, std::string_view value) {
    value = skipBlanks(value);
    if (value.empty())
        return;
    if (value.front() == '"') {
        if (value.size() < 2 || value.back() != '"')
            return;
        value = value.substr(1, value.size() - 2);
    }
    field = value;
}

// The scheme word must be "Digest". strict: the first space follows it directly; otherwise the first space
// only may not come before its end. Returns the digest list after that space.
bool takeScheme(std::string_view value, bool strict, std::string_view& list) {
    if (!startsWithNoCase(value, "Digest"))
        return false;
    std::size_t space = value.find(' ');
    if (space == std::string_view::npos || (strict ? space != 6 : space < 6))
        return false;
    list = value.substr(space + 1);
    return true;
}

// Calls take(name, value) for each "name=value" item of a ',' list; names up to 15 and values up to 127
// characters take part.
template <typename Take>
void forEachDigestItem(std::string_view list, Take take) {
    for (std::string_view item : splitEvery(list, ",")) {
        item = skipBlanks(item);
        std::size_t equals = item.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string_view name = item.substr(0, equals);
        take(name.substr(0, cutLength(name, 15)), item.substr(equals + 1, cutLength(item.substr(equals + 1), 129)));
    }
}

// The URI between angle brackets. Its parameters stay in the text (a route's ";lr" must survive), but
// when they make the address too long to hold, the address alone is taken rather than none: peers
// write "<sip:bob@10.0.0.2:5062;transport=UDP>".
bool parseBracketUri(SipUri& uri, std::string_view text) {
    if (uri.parse(text))
        return true;
    std::size_t semicolon = text.find(';');
    return semicolon != std::string_view::npos && uri.parse(text.substr(0, semicolon));
}

}  // namespace

void parseParameterList(SipHeader& header, std::string_view text) {
    for (std::string_view item : splitEvery(text, ";")) {
        item = skipBlanks(item);
        std::size_t equals = item.find('=');
        if (equals != std::string_view::npos)
            header.setParameter(item.substr(0, equals), item.substr(equals + 1));
    }
}

bool buildParameters(TextWriter& out, const SipParam* slots, int count) {
    bool first = true;
    for (int i = 0; i < count; ++i) {
        if (!slots[i].used())
            continue;
        if (!first && !out.text(";"))
            return false;
        first = false;
        if (!(out.field(slots[i].name.view()) && out.text("=") && out.field(slots[i].value.view())))
            return false;
    }
    return out.ok();
}

// Accept and Content-Type share one value form: type '/' subtype ';' parameters.
template <typename Header>
static bool parseMediaType(Header& header, std::string_view value, bool subtypeRequired) {
    std::size_t slash = value.find('/');
    if (slash == std::string_view::npos) {
        if (subtypeRequired)
            return false;
        header.type = value;
        header.subtype = "*";
        return true;
    }
    header.type = value.substr(0, slash);
    std::string_view rest = value.substr(slash + 1);
    std::size_t semicolon = rest.find(';');
    header.subtype = rest.substr(0, semicolon);
    if (semicolon != std::string_view::npos)
        parseParameterList(header, rest.substr(semicolon + 1));
    return true;
}

void SipAcceptHeader::setParameter(std::string_view name, std::string_view value) { fillSingleSlot(param, name, value); }
bool SipAcceptHeader::parse(std::string_view value) { return parseMediaType(*this, value, false); }
bool SipAcceptHeader::build(TextWriter& out) const {
    if (type.empty())
        return true;
    if (!(line(out, "Accept") && out.field(type.view()) && out.text("/") && out.field(subtype.view())))
        return false;
    if (param.used() && !(out.text(";") && buildParameters(out, &param, 1)))
        return false;
    return out.text("\r\n");
}

void SipContentTypeHeader::setParameter(std::string_view name, std::string_view value) { fillSingleSlot(param, name, value); }
bool SipContentTypeHeader::parse(std::string_view value) { return parseMediaType(*this, value, true); }
bool SipContentTypeHeader::build(TextWriter& out) const {
    if (type.empty())
        return true;
    return line(out, "Content-Type") && out.field(type.view()) && out.text("/") && out.field(subtype.view()) &&
           out.text("\r\n");
}

void SipAllowHeader::addListItem(std::string_view item) {
    if (count < maxMethods)
        methods[count++] = item;
}
bool SipAllowHeader::parse(std::string_view value) {
    for (std::string_view item : splitEvery(value, ","))
        addListItem(skipBlanks(item));
    return true;
}
bool SipAllowHeader::build(TextWriter& out) const {
    if (count == 0)
        return true;
    if (!line(out, "Allow"))
        return false;
    for (int i = 0; i < count; ++i)
        if (!((i == 0 || out.text(",")) && out.field(methods[i].view())))
            return false;
    return out.text("\r\n");
}

bool SipAuthorizationHeader::parse(std::string_view value) {
    std::string_view list;
    if (!takeScheme(value, kind() == SipHeaderKind::Authorization, list))
        return false;
    forEachDigestItem(list, [this](std::string_view name, std::string_view item) {
        if (equalNoCase(name, "username"))
            takeDigestValue(username, item);
        else if (equalNoCase(name, "realm"))
            takeDigestValue(realm, item);
        else if (equalNoCase(name, "uri"))
            takeDigestValue(uri, item);
        else if (equalNoCase(name, "nonce"))
            takeDigestValue(nonce, item);
        else if (equalNoCase(name, "response"))
            takeDigestValue(response, item);
        else if (equalNoCase(name, "accounttype"))
            accountType = decimalValue(item);
    });
    return true;
}
bool SipAuthorizationHeader::build(TextWriter& out) const {
    std::string_view name = kind() == SipHeaderKind::Authorization ? "Authorization" : "Proxy-Authorization";
    if (!(line(out, name) && out.text("Digest username=") && out.quoted(username.view()) && out.text(",\r\n\t")))
        return false;
    if (withAccountType && !(out.text("accounttype=") && out.number(accountType) && out.text(",\r\n\t")))
        return false;
    return out.text("realm=") && out.quoted(realm.view()) && out.text(",\r\n\tnonce=") && out.quoted(nonce.view()) &&
           out.text(",\r\n\turi=") && out.quoted(uri.view()) && out.text(",\r\n\tresponse=") &&
           out.quoted(response.view()) && out.text("\r\n");
}

bool SipChallengeHeader::parse(std::string_view value) {
    std::string_view list;
    if (!takeScheme(value, kind() == SipHeaderKind::WwwAuthenticate, list))
        return false;
    forEachDigestItem(list, [this](std::string_view name, std::string_view item) {
        if (equalNoCase(name, "realm"))
            takeDigestValue(realm, item);
        else if (equalNoCase(name, "nonce"))
            takeDigestValue(nonce, item);
    });
    return true;
}
bool SipChallengeHeader::build(TextWriter& out) const {
    if (kind() == SipHeaderKind::ProxyAuthenticate)
        return line(out, "Proxy-Authenticate") && out.text("Digest nonce=") && out.quoted(nonce.view()) &&
               out.text(",\r\n");
    return line(out, "WWW-Authenticate") && out.text("Digest realm=") && out.quoted(realm.view()) &&
           out.text(",\r\n\tnonce=") && out.quoted(nonce.view()) && out.text(",\r\n");
}

bool SipCallIdHeader::parse(std::string_view value) {
    value = skipBlanks(value);
    if (value.empty())
        return true;
    std::size_t at = value.find('@');
    localId = value.substr(0, at);
    if (at != std::string_view::npos)
        host = value.substr(at + 1);
    return true;
}
bool SipCallIdHeader::build(TextWriter& out) const {
    if (localId.empty())
        return true;
    return line(out, "Call-ID") && out.field(localId.view()) && out.text("@") && out.field(host.view()) &&
           out.text("\r\n");
}

void SipContactHeader::setParameter(std::string_view name, std::string_view value) { fillSingleSlot(param, name, value); }
bool SipContactHeader::parse(std::string_view value) {
    std::string_view uriText, parameters;
    const bool bracketed = value.find('<') != std::string_view::npos;
    if (std::size_t open = value.find('<'); open != std::string_view::npos) {
        std::size_t close = value.find('>', open);
        if (close == std::string_view::npos)
            return false;
        uriText = value.substr(open + 1, close - open - 1);
        parameters = value.substr(close + 1);
    } else {
        std::size_t semicolon = value.find(';');
        uriText = value.substr(0, semicolon);
        if (semicolon != std::string_view::npos)
            parameters = value.substr(semicolon + 1);
    }
    // An address the engine cannot read leaves the URI empty; the line itself is accepted.
    if (!(bracketed ? parseBracketUri(uri, uriText) : uri.parse(uriText)))
        uri.clear();
    parseParameterList(*this, parameters);
    return true;
}
bool SipContactHeader::build(TextWriter& out) const {
    if (uri.isEmpty())
        return true;
    if (!(line(out, kind() == SipHeaderKind::Contact ? "Contact" : "Record-Route") && out.text("<") && uri.build(out) &&
          out.text(">")))
        return false;
    if (kind() == SipHeaderKind::Contact && param.used() && !(out.text(";") && buildParameters(out, &param, 1)))
        return false;
    return out.text("\r\n");
}

bool SipRouteHeader::parse(std::string_view value) {
    std::string_view uriText;
    if (std::size_t open = value.find('<'); open != std::string_view::npos) {
        std::size_t close = value.find('>', open);
        if (close == std::string_view::npos)
            return false;
        uriText = value.substr(open + 1, close - open - 1);
    } else {
        uriText = value.substr(0, value.find(';'));
    }
    if (!uri.parse(uriText))
        uri.clear();
    return true;
}
bool SipRouteHeader::build(TextWriter& out) const {
    if (uri.isEmpty())
        return true;
    return line(out, "Route") && out.text("<") && uri.build(out) && out.text(">\r\n");
}

bool SipNumberHeader::parse(std::string_view text) {
    value = decimalValue(text);
    return true;
}
bool SipNumberHeader::build(TextWriter& out) const {
    std::string_view name;
    switch (kind()) {
    case SipHeaderKind::ContentLength: name = "Content-Length"; break;
    case SipHeaderKind::MaxForwards: name = "Max-Forwards"; break;
    case SipHeaderKind::MinExpires: name = "Min-Expires"; break;
    default:
        if (value < 0)
            return true;
        name = "Expires";
    }
    return line(out, name) && out.number(value) && out.text("\r\n");
}

void SipCSeqHeader::setNumber(std::int64_t value) {
    char digits[24];
    TextWriter out(digits, sizeof digits);
    out.number(value);
    number = out.written();
}
bool SipCSeqHeader::parse(std::string_view value) {
    std::size_t blank = value.find_first_of(" \t");
    if (blank == std::string_view::npos || blank == 0 || blank >= 16)
        return false;
    number = value.substr(0, blank);
    method = value.substr(blank + 1);
    return true;
}
bool SipCSeqHeader::build(TextWriter& out) const {
    return line(out, "CSeq") && out.field(number.view()) && out.text(" ") && out.field(method.view()) &&
           out.text("\r\n");
}

bool SipDateHeader::parse(std::string_view value) {
    static constexpr std::string_view monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::size_t comma = value.find(',');
    if (comma == std::string_view::npos)
        return false;
    auto tokens = splitEvery(skipBlanks(value.substr(comma + 1)), " :");
    if (tokens.size() < 7)
        return false;
    int monthNumber = 0;
    for (int i = 0; i < 12; ++i)
        if (equalNoCase(tokens[1], monthNames[i]))
            monthNumber = i + 1;
    if (monthNumber == 0)
        return false;
    day = decimalValue(tokens[0]);
    month = monthNumber;
    year = decimalValue(tokens[2]);
    hour = decimalValue(tokens[3]);
    minute = decimalValue(tokens[4]);
    second = decimalValue(tokens[5]);
    zone = tokens[6];
    return true;
}

void SipNameAddressHeader::setParameter(std::string_view name, std::string_view value) {
    fillSingleSlot(param, name, value);
}
bool SipNameAddressHeader::parse(std::string_view value) {
    std::string_view rest = value;
    std::size_t closingQuote = value.size() > 1 ? value.find('"', 1) : std::string_view::npos;
    if (!value.empty() && value.front() == '"' && closingQuote != std::string_view::npos) {
        displayName = value.substr(1, closingQuote - 1);
        // Blanks between the quoted name and '<' are the usual form of peers.
        rest = skipBlanks(value.substr(closingQuote + 1));
    } else if (std::size_t open = value.find('<'); open != std::string_view::npos) {
        if (open > 0)
            displayName = value.substr(0, open);
        rest = value.substr(open);
    } else if (std::size_t blank = value.find_first_of(" \t"); blank != std::string_view::npos) {
        displayName = value.substr(0, blank);
        rest = value.substr(blank + 1);
    }
    std::string_view uriText, parameters;
    const bool bracketed = !rest.empty() && rest.front() == '<';
    if (bracketed) {
        std::size_t close = rest.find('>');
        if (close == std::string_view::npos)
            return false;
        uriText = rest.substr(1, close - 1);
        parameters = rest.substr(close + 1);
    } else {
        std::size_t semicolon = rest.find(';');
        uriText = rest.substr(0, semicolon);
        if (semicolon != std::string_view::npos)
            parameters = rest.substr(semicolon + 1);
    }
    if (!(bracketed ? parseBracketUri(uri, uriText) : uri.parse(uriText)))
        return false;
    parseParameterList(*this, parameters);
    return true;
}
bool SipNameAddressHeader::build(TextWriter& out) const {
    if (!line(out, kind() == SipHeaderKind::From ? "From" : "To"))
        return false;
    if (!displayName.empty() && !out.quoted(displayName.view()))
        return false;
    if (uri.isEmpty())
        return out.fail();
    if (!(out.text("<") && uri.build(out) && out.text(">")))
        return false;
    if (param.used() && !(out.text(";") && buildParameters(out, &param, 1)))
        return false;
    return out.text("\r\n");
}

bool SipTextHeader::parse(std::string_view value) {
    text = value;
    return true;
}
bool SipTextHeader::build(TextWriter& out) const {
    if (text.empty())
        return true;
    return line(out, kind() == SipHeaderKind::Supported ? "Supported" : "User-Agent") && out.field(text.view()) &&
           out.text("\r\n");
}

void SipViaHeader::setBranch(std::string_view value) {
    for (SipParam& slot : params) {
        if (slot.name == std::string_view("branch")) {
            if (value.empty())
                slot = SipParam{};
            else
                slot.value = value;
            return;
        }
    }
    if (value.empty())
        return;
    SipParam& slot = params[0].used() && !params[1].used() ? params[1] : params[0];
    slot.name = "branch";
    slot.value = value;
}
void SipViaHeader::setParameter(std::string_view name, std::string_view value) {
    for (SipParam& slot : params) {
        if (!slot.used()) {
            slot.name = name;
            slot.value = value;
            return;
        }
    }
}
bool SipViaHeader::parse(std::string_view value) {
    std::size_t slash = value.find('/');
    if (slash == std::string_view::npos || slash < 3 || slash > 4)
        return false;
    std::string_view rest = value.substr(slash + 1);
    std::size_t secondSlash = rest.find('/');
    if (secondSlash == std::string_view::npos || secondSlash < 3 || secondSlash > 4)
        return false;
    protocol = value.substr(0, slash);
    version = rest.substr(0, secondSlash);
    rest.remove_prefix(secondSlash + 1);
    std::size_t blank = rest.find_first_of(" \t");
    if (blank == std::string_view::npos || blank >= 8)
        return false;
    transport = rest.substr(0, blank);
    rest = skipBlanks(rest.substr(blank));
    if (rest.empty())
        return false;
    std::size_t semicolon = rest.find(';');
    std::string_view address = rest.substr(0, semicolon);
    if (std::size_t colon = address.find(':'); colon != std::string_view::npos) {
        host = address.substr(0, colon);
        port = address.substr(colon + 1);
    } else {
        host = address;
    }
    if (semicolon != std::string_view::npos)
        parseParameterList(*this, rest.substr(semicolon + 1));
    return true;
}
bool SipViaHeader::build(TextWriter& out) const {
    if (protocol.empty() || version.empty() || transport.empty() || host.empty())
        return out.fail();
    if (!(line(out, "Via") && out.field(protocol.view()) && out.text("/") && out.field(version.view()) &&
          out.text("/") && out.field(transport.view()) && out.text(" ") && out.field(host.view())))
        return false;
    if (!port.empty() && !(out.text(":") && out.field(port.view())))
        return false;
    if ((params[0].used() || params[1].used()) && !(out.text(";") && buildParameters(out, params, 2)))
        return false;
    return out.text("\r\n");
}

bool SipRawHeader::parse(std::string_view value) {
    line = value;
    return true;
}

}  // namespace sipphone
