#include "net/connect/Frame.h"

namespace frame {

namespace {

// Mixing constants of the mask, the sum and the check code.
constexpr std::uint32_t kMaskIndexFactor = 0x9E3779B1u;
constexpr std::uint32_t kMaskLengthFactor = 0x85EBCA77u;
constexpr std::uint32_t kCheckIndexFactor = 0x27D4EB2Fu;
constexpr std::uint16_t kCheckMask = 0x3FFF;

std::uint8_t startMask(std::uint32_t index, int length) {
    const std::uint32_t mixed = index * kMaskIndexFactor ^ static_cast<std::uint32_t>(length) * kMaskLengthFactor;
    return static_cast<std::uint8_t>(mixed >> 24 ^ mixed >> 8 ^ 0x5A);
}

bool usesKey(std::uint8_t type, std::uint32_t index) { return type == kOrdered && index >= kKeyFromIndex; }

// Pattern 0 swaps the pairs at positions 0, 4, 8, ...; pattern 1 those at 2, 6, 10, ...
int swapPattern(std::uint8_t type, std::uint32_t index, std::uint32_t key) {
    if (!usesKey(type, index)) {
        return 0;
    }
    return static_cast<int>((key * index) & 1u);
}

void swapPairs(unsigned char* data, int length, int pattern) {
    for (int i = pattern * 2; i + 1 < length; i += 4) {
        const unsigned char t = data[i];
        data[i] = data[i + 1];
        data[i + 1] = t;
    }
}

// The running sum of the plain bytes: each byte once, and once more weighted by its position plus the
// sequence number. Its own loop, apart from the masking, so the compiler can vectorise both.
std::uint32_t sumOf(std::uint32_t index, const unsigned char* data, int length) {
    std::uint32_t sum = index;
    for (int i = 0; i < length; ++i) {
        sum += data[i] * (static_cast<std::uint32_t>(i) + index + 1u);
    }
    return sum;
}

// XOR with the mask byte plus the position, and with the key byte (0 when the key does not enter):
// its own inverse.
void maskBytes(unsigned char* data, int length, std::uint8_t mask, unsigned char keyByte) {
    for (int i = 0; i < length; ++i) {
        data[i] = static_cast<unsigned char>(data[i] ^ static_cast<unsigned char>(mask + i) ^ keyByte);
    }
}

std::uint16_t checkCode(std::uint32_t index, std::uint32_t sum) {
    const std::uint32_t mixed = sum ^ index * kCheckIndexFactor;
    return static_cast<std::uint16_t>((mixed ^ mixed >> 14 ^ mixed >> 28) & kCheckMask);
}

}  // namespace

std::uint8_t typeOfFirstByte(char first) {
    switch (first) {
        case '!': return kExpress;
        case '-': return kUnreliable;
        case '@': return kDatagram;
        default: return kOrdered;
    }
}

Header readHeader(const unsigned char* b) {
    const std::uint16_t lenType = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    Header h;
    h.length = lenType / 4;
    h.type = static_cast<std::uint8_t>(lenType & 3);
    h.check = static_cast<std::uint16_t>(b[2] | b[3] << 8);
    h.index = static_cast<std::uint32_t>(b[4]) | static_cast<std::uint32_t>(b[5]) << 8 |
              static_cast<std::uint32_t>(b[6]) << 16 | static_cast<std::uint32_t>(b[7]) << 24;
    return h;
}

void writeHeader(unsigned char* b, int length, std::uint8_t type, std::uint16_t check, std::uint32_t index) {
    const std::uint16_t lenType = static_cast<std::uint16_t>(length * 4 + type);
    b[0] = static_cast<unsigned char>(lenType);
    b[1] = static_cast<unsigned char>(lenType >> 8);
    b[2] = static_cast<unsigned char>(check);
    b[3] = static_cast<unsigned char>(check >> 8);
    b[4] = static_cast<unsigned char>(index);
    b[5] = static_cast<unsigned char>(index >> 8);
    b[6] = static_cast<unsigned char>(index >> 16);
    b[7] = static_cast<unsigned char>(index >> 24);
}

std::uint16_t scramble(std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length) {
    const std::uint32_t sum = sumOf(index, data, length);
    maskBytes(data, length, startMask(index, length), usesKey(type, index) ? static_cast<unsigned char>(key) : 0);
    swapPairs(data, length, swapPattern(type, index, key));
    return checkCode(index, sum);
}

std::uint16_t unscramble(std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length) {
    swapPairs(data, length, swapPattern(type, index, key));
    maskBytes(data, length, startMask(index, length), usesKey(type, index) ? static_cast<unsigned char>(key) : 0);
    return checkCode(index, sumOf(index, data, length));
}

}  // namespace frame
