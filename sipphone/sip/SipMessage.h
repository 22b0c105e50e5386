#pragma once
// One SIP request or response: start line, ordered headers, SDP body and the two addresses.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sdp/SdpDescription.h"
#include "sip/SipHeaderRegistry.h"
#include "sip/SipHeaders.h"
#include "sip/SipUri.h"

namespace sipphone {

enum class SipMethod : std::int32_t {
    None = 0, Invite, Ack, Options, Bye, Cancel, Register, Info, Transfer, Refer, Response, Subscribe, Notify,
    Message
};

// A peer's address as the host hands it over with a datagram.
struct SipAddress {
    FixedText<63> text{"127.0.0.1"};
    std::uint32_t address = 0x0100007F;  // network order
    std::uint16_t port = 65534;
};

// The start-line word of a request type; empty for None, Response and unknown values.
std::string_view sipMethodName(SipMethod method);
// The reason phrase of a status code; empty for a code that has none.
std::string_view sipReasonPhrase(std::int32_t status);

// Start-line words to message types: exact and case-sensitive.
class SipMethodTable {
public:
    void fill();
    void clear() { byWord_.clear(); }
    std::optional<SipMethod> find(std::string_view word) const;

private:
    std::unordered_map<std::string_view, SipMethod> byWord_;
};

class SipMessage {
public:
    SipAddress source;
    SipAddress destination;
    SipMethod type = SipMethod::None;
    std::int32_t status = -1;
    SipUri requestUri;
    std::vector<std::shared_ptr<SipHeader>> headers;  // in the order parsed or added
    SdpDescription body;
    bool hasBody = false;  // set by the sender that attaches an SDP body; parsing never sets it

    void clear();
    void addHeader(std::shared_ptr<SipHeader> header) { headers.push_back(std::move(header)); }

    // The first header of a kind, or nothing.
    template <typename Header>
    Header* first(SipHeaderKind kind) const {
        for (const auto& header : headers)
            if (header->kind() == kind)
                return static_cast<Header*>(header.get());
        return nullptr;
    }

    std::int32_t contentLength() const;
    void setContentLength(std::int32_t length);
    std::int32_t cseqNumber() const;
    void setCseqNumber(std::int64_t number);
    // The first Call-ID's local id, or nothing.
    std::optional<std::string_view> callId() const;

    // The header lines and the body that follow the start line.
    bool parseHeadersAndBody(const SipHeaderRegistry& registry, std::string_view text);
    // The whole message as zero-terminated text; the caller sets Content-Length first.
    bool build(char* buffer, std::size_t capacity) const;
};

// One received datagram into a message, or nothing when it is dropped. The bytes are changed in place
// (folded continuation lines) and never read past length.
std::unique_ptr<SipMessage> parseSipDatagram(const SipMethodTable& methods, const SipHeaderRegistry& registry,
                                             char* bytes, std::size_t length, const SipAddress& sender);

}  // namespace sipphone
