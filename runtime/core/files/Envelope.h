#pragma once
// Envelopes of cached files (little-endian):
//   0 4 tag: "DES\0" (DES, electronic code book) or "XOR\0"
//   4 4 u32 length of the plain content
//   8 .. body: the content, enciphered in 8-byte blocks (length rounded up to a multiple of 8)
// Anything else, and any file shorter than 8 bytes, is plain content.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace files {

enum class EnvelopeKind { None, Des, Xor };

EnvelopeKind envelopeKindOf(const std::uint8_t* bytes, std::size_t size);

struct EnvelopeResult {
    bool ok = true;
    std::size_t size = 0;  // content bytes after opening
    std::string error;
};

// Opens an envelope in place: each plain block is written 8 bytes before its cipher block, so the
// content starts at offset 0, and a NUL is put after it (the buffer has size + 1 bytes, the last one
// spare). Plain content is left as it is. An envelope whose body is shorter than its length rounded
// up to 8, or a DES envelope without a key, fails and leaves the buffer unusable.
EnvelopeResult openEnvelope(std::uint8_t* buffer, std::size_t size, const std::optional<std::uint64_t>& key);

// The 8 key bytes as one value, byte 0 in the lowest bits.
std::uint64_t envelopeKeyFromBytes(const std::uint8_t bytes[8]);
void envelopeKeyToBytes(std::uint64_t key, std::uint8_t bytes[8]);

}  // namespace files
