#pragma once
// The frame of every connection kind: an 8-byte header (length times 4 plus type, check code, sequence
// number; little-endian) and a scrambled payload. The scrambler and its constants live here alone; the
// golden vectors of the tests freeze them, since both ends of a link must agree byte for byte.
#include <cstdint>

namespace frame {

inline constexpr int kHeaderSize = 8;
inline constexpr int kMaxFrame = 6144;
inline constexpr int kMaxPayload = kMaxFrame - kHeaderSize;

// Frame types, chosen by the payload's first byte.
inline constexpr std::uint8_t kOrdered = 0;   // anything else
inline constexpr std::uint8_t kExpress = 1;   // '!'
inline constexpr std::uint8_t kUnreliable = 2;  // '-'
inline constexpr std::uint8_t kDatagram = 3;  // '@'

// From this sequence number on, type-0 frames mix in the connection key and choose their swap pattern
// by it. The frames below it (the greeting among them) read without the key.
inline constexpr std::uint32_t kKeyFromIndex = 16;

std::uint8_t typeOfFirstByte(char first);

struct Header {
    int length;          // whole frame, header included
    std::uint8_t type;
    std::uint16_t check;
    std::uint32_t index;
};

Header readHeader(const unsigned char* bytes);
void writeHeader(unsigned char* bytes, int length, std::uint8_t type, std::uint16_t check, std::uint32_t index);

// Scrambles length plain bytes in place for sending; gives the 14-bit check code of the plain bytes.
std::uint16_t scramble(std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length);
// Undoes scramble in place; gives the check code of the restored bytes.
std::uint16_t unscramble(std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length);

namespace detail {
// The scrambler by the baseline vector loop or (wide) the AVX2 one, honoured only where wideAvailable();
// for the tests, which check both against the three-pass form.
bool wideAvailable();
std::uint16_t scramble(bool wide, std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length);
std::uint16_t unscramble(bool wide, std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length);
}  // namespace detail

}  // namespace frame
