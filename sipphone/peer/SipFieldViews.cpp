/*
 * Reads one SIP datagram twice, through parseSipDatagram and through libosip2, and lists where the
 * two readings disagree. Both readers fill a flat map of names and texts, and the small helpers
 * bring the two models to one spelling, so that a difference comes from the parsing and not from
 * the formatting. A header the message lacks gets no entry, because differences() reports a name
 * that only one side has. A refused datagram gives nullopt, so a caller checks both results before
 * comparing them. Each reader does its one-time setup on its first call.
 */
#include "peer/SipFieldViews.h"

#include <osipparser2/osip_message.h>
#include <osipparser2/osip_parser.h>
#include <osipparser2/sdp_message.h>

#include <memory>
#include <mutex>
#include <vector>

#include "sip/SipMessage.h"

namespace sipphone::peer {
namespace {

std::string uriText(const SipUri& uri) {
    return std::string(uri.user.view()) + "|" + std::string(uri.host.view()) + "|" + std::string(uri.port.view());
}

// libosip2 leaves a part that is not there as a null pointer, from which a std::string must not be
// made.
std::string text(const char* value) { return value ? value : ""; }

// A missing URI reads "||", the same text an empty SipUri gives, so the two compare as equal.
std::string uriText(const osip_uri_t* uri) {
    if (!uri) return "||";
    return text(uri->username) + "|" + text(uri->host) + "|" + text(uri->port);
}

// libosip2 keeps the quotes around realm and nonce, so they are taken off for the comparison:
// "test.local" with its quotes is 12 characters and comes back as 10. The size check keeps a
// single quote character from counting as both ends.
std::string unquoted(const char* value) {
    std::string out = text(value);
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return out;
}

// The caller vouches that count slots exist. Names are compared with their case, and a missing
// parameter gives the same empty text as one without a value.
std::string paramValue(const SipParam* slots, int count, std::string_view name) {
    for (int i = 0; i < count; ++i)
        if (slots[i].used() && slots[i].name.view() == name) return std::string(slots[i].value.view());
    return {};
}

std::string paramValue(osip_list_t* list, const char* name) {
    // The pointer stays null when the list has no such parameter, so it is tested in place of the
    // return code. The cast is there because the C function takes a plain char*.
    osip_generic_param_t* param = nullptr;
    osip_generic_param_get_byname(list, const_cast<char*>(name), &param);
    return param ? text(param->gvalue) : std::string();
}

void addNameAddress(SipFields& fields, const std::string& prefix, const SipNameAddressHeader* header) {
    if (!header) return;
    fields[prefix + ".uri"] = uriText(header->uri);
    // Our header holds a single parameter, hence the count of 1. An untagged To, as in a first
    // INVITE, gets no ".tag" entry.
    if (std::string tag = paramValue(&header->param, 1, "tag"); !tag.empty()) fields[prefix + ".tag"] = tag;
}

// Serves From and To alike, as libosip2 uses one type for both.
void addNameAddress(SipFields& fields, const std::string& prefix, osip_from_t* header) {
    if (!header) return;
    fields[prefix + ".uri"] = uriText(header->url);
    if (std::string tag = paramValue(&header->gen_params, "tag"); !tag.empty()) fields[prefix + ".tag"] = tag;
}

}  // namespace

std::optional<SipFields> ourFields(std::string_view datagram) {
    // Filled on the first call and shared by all later ones; the initialisation of a local static
    // is guarded against threads that arrive together.
    static const auto tables = [] {
        auto both = std::make_shared<std::pair<SipMethodTable, SipHeaderRegistry>>();
        both->first.fill();
        both->second.fill();
        return both;
    }();
    // The parser wants a writable buffer, so it works on a copy. That copy ends with this
    // function, which is why every value goes into the map as a string of its own.
    std::vector<char> bytes(datagram.begin(), datagram.end());
    auto message = parseSipDatagram(tables->first, tables->second, bytes.data(), bytes.size(), SipAddress{});
    if (!message) return std::nullopt;
    SipFields fields;
    if (message->type == SipMethod::Response) {
        fields["status"] = std::to_string(message->status);
    } else {
        fields["method"] = std::string(sipMethodName(message->type));
        fields["uri"] = uriText(message->requestUri);
    }
    // Only the topmost Via is compared, and the branch is looked for in its two parameter slots.
    if (auto* via = message->first<SipViaHeader>(SipHeaderKind::Via))
        fields["via"] = std::string(via->host.view()) + ":" + std::string(via->port.view()) +
                        " branch=" + paramValue(via->params, 2, "branch");
    addNameAddress(fields, "from", message->first<SipNameAddressHeader>(SipHeaderKind::From));
    addNameAddress(fields, "to", message->first<SipNameAddressHeader>(SipHeaderKind::To));
    // Our model splits the Call-ID at the "@". It is joined again here, and an id without a host
    // gets no "@".
    if (auto* callId = message->first<SipCallIdHeader>(SipHeaderKind::CallId)) {
        fields["call-id"] = std::string(callId->localId.view());
        if (!callId->host.empty()) fields["call-id"] += "@" + std::string(callId->host.view());
    }
    if (auto* cseq = message->first<SipCSeqHeader>(SipHeaderKind::CSeq))
        fields["cseq"] = std::string(cseq->number.view()) + " " + std::string(cseq->method.view());
    if (auto* contact = message->first<SipContactHeader>(SipHeaderKind::Contact))
        fields["contact"] = uriText(contact->uri);
    if (auto* length = message->first<SipContentLengthHeader>(SipHeaderKind::ContentLength))
        fields["content-length"] = std::to_string(length->value);
    auto* challenge = message->first<SipChallengeHeader>(SipHeaderKind::WwwAuthenticate);
    if (challenge) {
        fields["realm"] = std::string(challenge->realm.view());
        fields["nonce"] = std::string(challenge->nonce.view());
    }
    if (!message->body.connections.empty()) fields["sdp.c"] = std::string(message->body.connections[0].address.view());
    // Only the first media line is read: "m=audio 4000 RTP/AVP 0 18" becomes "4000 0 18".
    if (!message->body.media.empty()) {
        std::string media = std::to_string(message->body.media[0].port);
        for (std::int32_t format : message->body.media[0].formats) media += " " + std::to_string(format);
        fields["sdp.m"] = media;
    }
    return fields;
}

std::optional<SipFields> osipFields(std::string_view datagram) {
    static std::once_flag started;
    // libosip2 needs its parser tables set up before the first parse, and once is enough for the
    // process.
    std::call_once(started, [] { parser_init(); });
    osip_message_t* message = nullptr;
    if (osip_message_init(&message) != 0) return std::nullopt;
    // Frees the message on each way out, also when the parse refuses it.
    const std::unique_ptr<osip_message_t, void (*)(osip_message_t*)> owner(message, osip_message_free);
    if (osip_message_parse(message, datagram.data(), datagram.size()) != 0) return std::nullopt;
    SipFields fields;
    // libosip2 sets a method only for requests; a null one marks a response.
    if (message->sip_method) {
        fields["method"] = message->sip_method;
        fields["uri"] = uriText(message->req_uri);
    } else {
        fields["status"] = std::to_string(message->status_code);
    }
    osip_via_t* via = nullptr;
    if (osip_message_get_via(message, 0, &via) >= 0 && via)
        fields["via"] = text(via->host) + ":" + text(via->port) + " branch=" + paramValue(&via->via_params, "branch");
    addNameAddress(fields, "from", message->from);
    addNameAddress(fields, "to", message->to);
    if (message->call_id) {
        fields["call-id"] = text(message->call_id->number);
        if (message->call_id->host) fields["call-id"] += "@" + text(message->call_id->host);
    }
    if (message->cseq) fields["cseq"] = text(message->cseq->number) + " " + text(message->cseq->method);
    osip_contact_t* contact = nullptr;
    if (osip_message_get_contact(message, 0, &contact) >= 0 && contact) fields["contact"] = uriText(contact->url);
    // This is the text as it was sent, while ours has been through a number, so a length written
    // with leading zeros would show as a difference.
    if (message->content_length) fields["content-length"] = text(message->content_length->value);
    osip_www_authenticate_t* challenge = nullptr;
    if (osip_message_get_www_authenticate(message, 0, &challenge) >= 0 && challenge) {
        fields["realm"] = unquoted(challenge->realm);
        fields["nonce"] = unquoted(challenge->nonce);
    }
    osip_body_t* body = nullptr;
    if (osip_message_get_body(message, 0, &body) >= 0 && body && body->body) {
        sdp_message_t* sdp = nullptr;
        if (sdp_message_init(&sdp) == 0) {
            const std::unique_ptr<sdp_message_t, void (*)(sdp_message_t*)> sdpOwner(sdp, sdp_message_free);
            // A body that does not parse as SDP only leaves the "sdp." entries out; the datagram
            // still counts as read.
            if (sdp_message_parse(sdp, body->body) == 0) {
                // Position -1 is the session's c= line. The first media's own line is the
                // fallback, so the one that comes first in the body is taken, as with
                // connections[0] in ours.
                const char* address = sdp_message_c_addr_get(sdp, -1, 0);
                if (!address) address = sdp_message_c_addr_get(sdp, 0, 0);
                if (address) fields["sdp.c"] = address;
                if (const char* port = sdp_message_m_port_get(sdp, 0)) {
                    std::string media = port;
                    for (int i = 0; const char* format = sdp_message_m_payload_get(sdp, 0, i); ++i)
                        media += std::string(" ") + format;
                    fields["sdp.m"] = media;
                }
            }
        }
    }
    return fields;
}

// The first pass covers each name of ours, with or without a partner, and the second adds only
// names we lack, so no entry is written twice. An empty result means the readings agree; otherwise
// an entry reads like "ours '1 ACK', osip '2 ACK'".
std::map<std::string, std::string> differences(const SipFields& ours, const SipFields& osip) {
    std::map<std::string, std::string> out;
    for (const auto& [name, value] : ours) {
        auto other = osip.find(name);
        if (other == osip.end())
            out[name] = "ours '" + value + "', osip none";
        else if (other->second != value)
            out[name] = "ours '" + value + "', osip '" + other->second + "'";
    }
    for (const auto& [name, value] : osip)
        if (!ours.count(name)) out[name] = "ours none, osip '" + value + "'";
    return out;
}

}  // namespace sipphone::peer
