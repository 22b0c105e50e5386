#pragma once
// The address record of the request URI and of the name-address headers: scheme "sip" or "sips" only.
#include <cstddef>
#include <string_view>

#include "text/FixedText.h"
#include "text/TextRules.h"

namespace sipphone {

struct SipParam {
    FixedText<15> name;
    FixedText<47> value;
    bool used() const { return !name.empty(); }
};

struct SipUri {
    FixedText<7> scheme{"sip"};
    FixedText<31> user;
    FixedText<15> password;
    FixedText<31> host;
    FixedText<7> port;  // kept as text
    SipParam param;     // never filled by parsing

    void clear() { *this = SipUri{}; }
    // Parameters are not separated here: callers cut them off first, and one left in the text stays
    // part of the host or port.
    bool parse(std::string_view text);
    bool build(TextWriter& out) const;
    bool build(char* buffer, std::size_t capacity) const;
    // The scheme is not compared.
    bool equals(const SipUri& other) const;
    bool isEmpty() const { return user.empty() && password.empty() && host.empty() && port.empty(); }
};

}  // namespace sipphone
