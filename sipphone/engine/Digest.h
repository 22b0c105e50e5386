#pragma once
// The HTTP digest answer (RFC 2617, MD5, no qop) that the engine gives to a registrar's or a callee's
// challenge.
#include <string>
#include <string_view>

namespace sipphone {

// MD5(MD5(user:realm:password) ":" nonce ":" MD5(method:uri)) as 32 lower-case hexadecimal digits.
std::string digestResponse(std::string_view user, std::string_view password, std::string_view nonce,
                           std::string_view method, std::string_view realm, std::string_view uri);

}  // namespace sipphone
