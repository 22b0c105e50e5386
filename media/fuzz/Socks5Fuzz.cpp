// The proxy's replies and relayed datagrams come from the network: any bytes are read without
// reading past them, and whatever a header names is what a rebuilt header holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/Socks5Wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace media::socks5;
    (void)chosenMethod(data, size);
    (void)userNameAccepted(data, size);
    if (const auto relay = associateReply(data, size)) {
        if (size != 10 || data[0] != kVersion || data[1] != 0 || data[3] != 1) std::abort();
    }
    if (const auto sender = relayedSender(data, size)) {
        if (size < kRelayHeaderSize) std::abort();
        const auto header = relayHeader(*sender);
        if (std::memcmp(header.data(), data, kRelayHeaderSize) != 0) std::abort();
    }
    return 0;
}
