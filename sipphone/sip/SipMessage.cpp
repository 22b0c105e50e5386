#include "sip/SipMessage.h"

#include <utility>

namespace sipphone {

namespace {

constexpr std::pair<SipMethod, std::string_view> methodWords[] = {
    {SipMethod::Invite, "INVITE"},     {SipMethod::Ack, "ACK"},         {SipMethod::Options, "OPTIONS"},
    {SipMethod::Bye, "BYE"},           {SipMethod::Cancel, "CANCEL"},   {SipMethod::Register, "REGISTER"},
    {SipMethod::Info, "INFO"},         {SipMethod::Transfer, "TRANSFER"}, {SipMethod::Refer, "REFER"},
    {SipMethod::Response, "SIP/2.0"}, {SipMethod::Subscribe, "SUBSCRIBE"}, {SipMethod::Notify, "NOTIFY"},
    {SipMethod::Message, "MESSAGE"},
};

constexpr std::pair<std::int32_t, std::string_view> reasonPhrases[] = {
    {100, "Trying"}, {180, "Ringing"}, {181, "Call Is Being Forwarded"}, {182, "Queued"},
    {183, "Session Progress"}, {200, "OK"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
    {302, "Moved Temporarily"}, {305, "Use Proxy"}, {380, "Alternative Service"}, {400, "Bad Request"},
    {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"},
    {405, "Method Not Allowed"}, {406, "Not Acceptable"}, {407, "Proxy Authentication Required"},
    {408, "Request Timeout"}, {409, "Need Encoded Password"}, {410, "Gone"}, {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"}, {415, "Unsupported Media Type"}, {416, "Unsupported URI Scheme"},
    {420, "Bad Extension"}, {421, "Extension Required"}, {423, "Interval Too Brief"},
    {480, "Temporarily Unavailable"}, {481, "Call/Transaction Does Not Exist"}, {482, "Loop Detected"},
    {483, "Too Many Hops"}, {484, "Address Incomplete"}, {485, "Ambiguous"}, {486, "Busy Here"},
    {487, "Request Terminated"}, {488, "Not Acceptable Here"}, {491, "Request Pending"}, {493, "Undecipherable"},
};

// The kinds a message writes, in this order; every other kind stays in the list unwritten.
constexpr SipHeaderKind buildOrder[] = {
    SipHeaderKind::Via, SipHeaderKind::To, SipHeaderKind::From, SipHeaderKind::CallId, SipHeaderKind::CSeq,
    SipHeaderKind::Contact, SipHeaderKind::RecordRoute, SipHeaderKind::Allow, SipHeaderKind::ProxyAuthenticate,
    SipHeaderKind::ProxyAuthorization, SipHeaderKind::WwwAuthenticate, SipHeaderKind::Authorization,
    SipHeaderKind::Expires, SipHeaderKind::Supported, SipHeaderKind::MaxForwards, SipHeaderKind::Route,
    SipHeaderKind::UserAgent, SipHeaderKind::ContentType, SipHeaderKind::ContentLength,
};

}  // namespace

std::string_view sipMethodName(SipMethod method) {
    if (method == SipMethod::Response)
        return {};
    for (const auto& [value, word] : methodWords)
        if (value == method)
            return word;
    return {};
}

std::string_view sipReasonPhrase(std::int32_t status) {
    for (const auto& [code, phrase] : reasonPhrases)
        if (code == status)
            return phrase;
    return {};
}

void SipMethodTable::fill() {
    clear();
    for (const auto& [value, word] : methodWords)
        byWord_.emplace(word, value);
}

std::optional<SipMethod> SipMethodTable::find(std::string_view word) const {
    if (auto found = byWord_.find(word); found != byWord_.end())
        return found->second;
    return std::nullopt;
}

void SipMessage::clear() {
    headers.clear();
    body.clear();
}

std::int32_t SipMessage::contentLength() const {
    auto* header = first<SipContentLengthHeader>(SipHeaderKind::ContentLength);
    return header ? header->value : 0;
}

void SipMessage::setContentLength(std::int32_t length) {
    if (auto* header = first<SipContentLengthHeader>(SipHeaderKind::ContentLength))
        header->value = length;
}

std::int32_t SipMessage::cseqNumber() const {
    auto* header = first<SipCSeqHeader>(SipHeaderKind::CSeq);
    return header ? decimalValue(header->number.view()) : 0;
}

void SipMessage::setCseqNumber(std::int64_t number) {
    if (auto* header = first<SipCSeqHeader>(SipHeaderKind::CSeq))
        header->setNumber(number);
}

std::optional<std::string_view> SipMessage::callId() const {
    if (auto* header = first<SipCallIdHeader>(SipHeaderKind::CallId))
        return header->localId.view();
    return std::nullopt;
}

bool SipMessage::parseHeadersAndBody(const SipHeaderRegistry& registry, std::string_view text) {
    std::string_view line;
    for (;;) {
        if (!takeLine(text, line))
            return true;  // no end of the header block: the headers so far, no body
        if (line.empty())
            break;
        std::unique_ptr<SipHeader> header = registry.createHeader(line);
        if (!header)
            return false;
        headers.push_back(std::move(header));
    }
    if (text.empty() || text.size() != static_cast<std::size_t>(contentLength()) || contentLength() < 0)
        return true;
    while (takeLine(text, line))
        if (!line.empty() && !body.parseLine(line))
            return false;
    return true;
}

bool SipMessage::build(char* buffer, std::size_t capacity) const {
    TextWriter out(buffer, capacity);
    if (type == SipMethod::Response) {
        if (!(out.text("SIP/2.0 ") && out.number(status) && out.text(" ") && out.text(sipReasonPhrase(status)) &&
              out.text("\r\n")))
            return false;
    } else {
        std::string_view word = sipMethodName(type);
        if (word.empty())
            return false;
        if (!(out.text(word) && out.text(" ") && requestUri.build(out) && out.text(" SIP/2.0\r\n")))
            return false;
    }
    for (SipHeaderKind kind : buildOrder)
        for (const auto& header : headers)
            if (header->kind() == kind && !header->build(out))
                return false;
    if (out.remaining() < 3 || !out.text("\r\n"))
        return false;
    if (hasBody && !(body.text.size() + 2 < out.remaining() && out.text(body.text.view())))
        return false;
    return out.ok();
}

std::unique_ptr<SipMessage> parseSipDatagram(const SipMethodTable& methods, const SipHeaderRegistry& registry,
                                             char* bytes, std::size_t length, const SipAddress& sender) {
    std::size_t start = 0;
    while (start < length && (bytes[start] == ' ' || bytes[start] == '\t' || bytes[start] == '\r' || bytes[start] == '\n'))
        ++start;
    if (length - start < 3)
        return nullptr;
    // A line that begins with a blank continues the one before: the line end becomes two spaces.
    for (std::size_t i = start; i + 3 <= length - 1; ++i) {
        if (bytes[i] == '\r' && bytes[i + 1] == '\n' && (bytes[i + 2] == ' ' || bytes[i + 2] == '\t')) {
            bytes[i] = ' ';
            bytes[i + 1] = ' ';
            i += 2;
        }
    }
    while (start < length && bytes[start] == ' ')
        ++start;
    std::size_t end = length;
    while (end > start && bytes[end - 1] == ' ')
        bytes[--end] = 0;
    if (end == start)
        return nullptr;

    std::string_view rest(bytes + start, end - start);
    std::string_view startLine;
    if (!takeLine(rest, startLine))
        return nullptr;
    auto tokens = splitEvery(startLine, " \t");
    if (tokens.size() < 3)
        return nullptr;
    std::optional<SipMethod> method = methods.find(tokens[0]);
    if (!method)
        return nullptr;
    // The protocol word is checked with its slash, so that a URI moved into its place by a doubled
    // blank ("sip:...") is not taken for it.
    std::string_view protocol = *method == SipMethod::Response ? tokens[0] : tokens[2];
    if (!startsWithNoCase(protocol, "SIP/"))
        return nullptr;
    auto message = std::make_unique<SipMessage>();
    message->type = *method;
    if (*method == SipMethod::Response) {
        message->status = decimalValue(tokens[1]);
        if (message->status < 100 || message->status > 700)
            return nullptr;
    } else if (!message->requestUri.parse(tokens[1])) {
        message->requestUri.clear();
    }
    if (!message->parseHeadersAndBody(registry, rest))
        return nullptr;
    message->source = sender;
    return message;
}

}  // namespace sipphone
