#pragma once
// The same datagram read by our parser and by libosip2's, reduced to the fields both models hold, so
// that a test can compare them. libosip2 is a reference for tests only.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace sipphone::peer {

// Field name to value; a field the message does not carry is absent. Names: "method", "status",
// "uri", "via", "from.uri", "from.tag", "to.uri", "to.tag", "call-id", "cseq", "contact",
// "content-length", "realm", "nonce", "sdp.c", "sdp.m". URIs read "user|host|port".
using SipFields = std::map<std::string, std::string>;

// Nothing when the parser refuses the datagram.
std::optional<SipFields> ourFields(std::string_view datagram);
std::optional<SipFields> osipFields(std::string_view datagram);

// The names whose values differ or that only one side has.
std::map<std::string, std::string> differences(const SipFields& ours, const SipFields& osip);

}  // namespace sipphone::peer
