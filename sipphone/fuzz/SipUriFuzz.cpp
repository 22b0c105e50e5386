// Feeds any bytes to the URI parser. A URI that parses and builds must parse again from its own text to
// the same fields.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sip/SipUri.h"

using namespace sipphone;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    SipUri uri;
    if (!uri.parse(text))
        return 0;
    char buffer[256];
    if (!uri.build(buffer, sizeof buffer))
        return 0;
    SipUri again;
    if (std::string(buffer).empty()) {
        if (!uri.isEmpty())
            std::abort();
        return 0;
    }
    if (!again.parse(buffer) || !again.equals(uri) || !(again.scheme == uri.scheme))
        std::abort();
    return 0;
}
