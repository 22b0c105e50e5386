/*
 * Wraps a content in the layout that openEnvelope reads: a four-byte tag, the length in four bytes
 * with the lowest first, then the body in whole blocks of eight.
 */
#pragma once
// Test envelopes: the runtime holds no writer, so the tests encipher their own with a test key.
#include <cstdint>
#include <string>

#include "core/crypto/Des.h"
#include "core/files/Envelope.h"

inline std::string makeEnvelope(files::EnvelopeKind kind, const std::string& content, std::uint64_t key) {
    std::uint32_t length = static_cast<std::uint32_t>(content.size());
    // The outer % 8 leaves a content of whole blocks unpadded: 8 bytes give (8 - 0) % 8 = 0 zeros,
    // 5 bytes give 3.
    std::string padded = content + std::string((8 - content.size() % 8) % 8, '\0');
    std::string body(padded.size(), '\0');
    std::uint8_t keyBytes[8];
    files::envelopeKeyToBytes(key, keyBytes);
    if (kind == files::EnvelopeKind::Des) {
        std::uint32_t schedule[32];
        crypto::deskey(schedule, keyBytes, crypto::kEncipher);
        crypto::deslen(schedule, reinterpret_cast<const std::uint8_t*>(padded.data()),
                       reinterpret_cast<std::uint8_t*>(body.data()), length);
    } else {
        for (std::size_t i = 0; i < padded.size(); ++i) {
            body[i] = static_cast<char>(padded[i] ^ keyBytes[i % 8]);
        }
    }
    std::string header = kind == files::EnvelopeKind::Des ? std::string("DES\0", 4) : std::string("XOR\0", 4);
    for (int i = 0; i < 4; ++i) header += static_cast<char>(length >> (8 * i));
    return header + body;
}
