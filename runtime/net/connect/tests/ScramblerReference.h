/*
 * Masks a buffer in place, undoes it, and returns a 14-bit check code over the plain bytes.
 * Outbound, the sum comes first, then the mask, then the pair swap. Inbound, the swap and mask are
 * undone in reverse order before summing, so matching type, index, key and length give the same
 * code both ways.
 */
#pragma once
// The scrambler as three plain passes over the bytes (pair swap, weighted sum, mask), the form it was
// first written in: the reference the one-pass scrambler is checked and measured against.
#include <cstdint>

#include "net/connect/Frame.h"

namespace scramblerreference {

inline std::uint8_t startMask(std::uint32_t index, int length) {
    const std::uint32_t mixed = index * 0x9E3779B1u ^ static_cast<std::uint32_t>(length) * 0x85EBCA77u;
    return static_cast<std::uint8_t>(mixed >> 24 ^ mixed >> 8 ^ 0x5A);
}

inline bool usesKey(std::uint8_t type, std::uint32_t index) { return type == frame::kOrdered && index >= frame::kKeyFromIndex; }

// Unkeyed frames take pattern 0; for keyed ones the product is odd only when key and index are
// both odd.
inline int swapPattern(std::uint8_t type, std::uint32_t index, std::uint32_t key) {
    return usesKey(type, index) ? static_cast<int>((key * index) & 1u) : 0;
}

// Its own inverse. At length 7, pattern 0 swaps bytes 0-1 and 4-5, while pattern 1 swaps 2-3 and
// leaves byte 6 without a partner.
inline void swapPairs(unsigned char* data, int length, int pattern) {
    for (int i = pattern * 2; i + 1 < length; i += 4) {
        const unsigned char t = data[i];
        data[i] = data[i + 1];
        data[i + 1] = t;
    }
}

inline std::uint32_t sumOf(std::uint32_t index, const unsigned char* data, int length) {
    std::uint32_t sum = index;
    for (int i = 0; i < length; ++i) sum += data[i] * (static_cast<std::uint32_t>(i) + index + 1u);
    return sum;
}

// The position term is cut to a byte, so it repeats every 256 bytes. XOR makes a second call with
// the same arguments restore the data.
inline void maskBytes(unsigned char* data, int length, std::uint8_t mask, unsigned char keyByte) {
    for (int i = 0; i < length; ++i) data[i] = static_cast<unsigned char>(data[i] ^ static_cast<unsigned char>(mask + i) ^ keyByte);
}

inline std::uint16_t checkCode(std::uint32_t index, std::uint32_t sum) {
    const std::uint32_t mixed = sum ^ index * 0x27D4EB2Fu;
    return static_cast<std::uint16_t>((mixed ^ mixed >> 14 ^ mixed >> 28) & 0x3FFF);
}

inline std::uint16_t scramble(std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length) {
    const std::uint32_t sum = sumOf(index, data, length);
    maskBytes(data, length, startMask(index, length), usesKey(type, index) ? static_cast<unsigned char>(key) : 0);
    swapPairs(data, length, swapPattern(type, index, key));
    return checkCode(index, sum);
}

inline std::uint16_t unscramble(std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length) {
    swapPairs(data, length, swapPattern(type, index, key));
    maskBytes(data, length, startMask(index, length), usesKey(type, index) ? static_cast<unsigned char>(key) : 0);
    return checkCode(index, sumOf(index, data, length));
}

}  // namespace scramblerreference
