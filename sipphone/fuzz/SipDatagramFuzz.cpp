// Feeds any bytes to the datagram parser as one received SIP datagram, in a buffer of exactly its size so
// that a read past its length is caught. A message that is accepted and builds must parse again from its
// own text and build to the same text: every header written keeps its values through the round trip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sip/SipMessage.h"

using namespace sipphone;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static SipMethodTable methods;
    static SipHeaderRegistry registry;
    static bool filled = false;
    if (!filled) {
        methods.fill();
        registry.fill();
        filled = true;
    }
    std::unique_ptr<char[]> bytes(new char[size == 0 ? 1 : size]);
    if (size != 0)
        std::memcpy(bytes.get(), data, size);
    auto message = parseSipDatagram(methods, registry, bytes.get(), size, SipAddress{});
    if (!message)
        return 0;
    if (message->type == SipMethod::None || (message->type == SipMethod::Response) != (message->status != -1))
        std::abort();

    std::vector<char> first(4096), second(4096);
    if (!message->build(first.data(), first.size()))
        return 0;
    std::size_t length = std::strlen(first.data());
    auto again = parseSipDatagram(methods, registry, first.data(), length, SipAddress{});
    // The first build must be rebuilt from scratch: parsing folds the buffer in place.
    message->build(first.data(), first.size());
    if (!again || again->type != message->type || again->status != message->status)
        std::abort();
    if (!again->build(second.data(), second.size()) || std::strcmp(first.data(), second.data()) != 0) {
        std::fprintf(stderr, "built:\n%s\nrebuilt:\n%s\n", first.data(), second.data());
        std::abort();
    }
    return 0;
}
