#include "core/files/Envelope.h"

#include <cstring>

#include "core/crypto/Des.h"
#include "core/files/PackFormat.h"

namespace files {

std::uint64_t envelopeKeyFromBytes(const std::uint8_t bytes[8]) {
    std::uint64_t key = 0;
    for (int i = 0; i < 8; ++i) {
        key |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    }
    return key;
}

void envelopeKeyToBytes(std::uint64_t key, std::uint8_t bytes[8]) {
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<std::uint8_t>(key >> (8 * i));
    }
}

EnvelopeKind envelopeKindOf(const std::uint8_t* bytes, std::size_t size) {
    if (size < 8) {
        return EnvelopeKind::None;
    }
    if (std::memcmp(bytes, "DES\0", 4) == 0) {
        return EnvelopeKind::Des;
    }
    if (std::memcmp(bytes, "XOR\0", 4) == 0) {
        return EnvelopeKind::Xor;
    }
    return EnvelopeKind::None;
}

EnvelopeResult openEnvelope(std::uint8_t* buffer, std::size_t size, const std::optional<std::uint64_t>& key) {
    EnvelopeResult result;
    result.size = size;
    EnvelopeKind kind = envelopeKindOf(buffer, size);
    if (kind == EnvelopeKind::None) {
        return result;
    }
    std::uint64_t length = getU32(buffer + 4);
    std::uint64_t processed = (length + 7) / 8 * 8;
    if (processed > size - 8) {
        result.ok = false;
        result.error = "envelope length " + std::to_string(length) + " beyond its body of " +
                       std::to_string(size - 8) + " bytes";
        return result;
    }
    if (!key) {
        result.ok = false;
        result.error = "no envelope key is set";
        return result;
    }
    std::uint8_t keyBytes[8];
    envelopeKeyToBytes(*key, keyBytes);
    if (kind == EnvelopeKind::Des) {
        std::uint32_t schedule[crypto::kSingleScheduleWords];
        crypto::deskey(schedule, keyBytes, crypto::kDecipher);
        crypto::deslen(schedule, buffer + 8, buffer, static_cast<std::uint32_t>(length));
        std::memset(schedule, 0, sizeof schedule);
    } else {
        std::uint32_t low = getU32(keyBytes);
        std::uint32_t high = getU32(keyBytes + 4);
        for (std::uint64_t block = 0; block < processed; block += 8) {
            std::uint32_t first = getU32(buffer + 8 + block) ^ low;
            std::uint32_t second = getU32(buffer + 12 + block) ^ high;
            for (int i = 0; i < 4; ++i) {
                buffer[block + i] = static_cast<std::uint8_t>(first >> (8 * i));
                buffer[block + 4 + i] = static_cast<std::uint8_t>(second >> (8 * i));
            }
        }
    }
    std::memset(keyBytes, 0, sizeof keyBytes);
    buffer[length] = 0;
    result.size = static_cast<std::size_t>(length);
    return result;
}

}  // namespace files
