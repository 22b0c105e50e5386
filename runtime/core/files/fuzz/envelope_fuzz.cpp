// Opens arbitrary bytes as an envelope in a buffer of exactly size + 1 bytes; the sanitizers catch
// any read or write outside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/files/Envelope.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    for (std::uint64_t key : {0x0123456789ABCDEFull, 0ull}) {
        std::vector<std::uint8_t> buffer(data, data + size);
        buffer.push_back(0);
        auto result = files::openEnvelope(buffer.data(), size, key);
        if (result.ok && (result.size > size || buffer[result.size] != 0)) {
            std::abort();
        }
        if (result.ok && files::envelopeKindOf(data, size) == files::EnvelopeKind::None &&
            std::memcmp(buffer.data(), data, size) != 0) {
            std::abort();
        }
    }
    std::vector<std::uint8_t> buffer(data, data + size);
    buffer.push_back(0);
    auto keyless = files::openEnvelope(buffer.data(), size, std::nullopt);
    if (keyless.ok && files::envelopeKindOf(data, size) == files::EnvelopeKind::Des) {
        std::abort();
    }
    return 0;
}
