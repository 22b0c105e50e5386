#pragma once
// DES (FIPS 46-3) and Triple DES in the encrypt-decrypt-encrypt order, electronic code book only.
//
// Key schedules live in buffers the caller owns and passes to every call, so the routines keep no
// state and may run on several threads at once. A single schedule is 32 words, two per round in the
// order the rounds are applied; the first word of a round holds the 6-bit subkey groups of S-boxes 1,
// 3, 5 and 7 in bits 29-24, 21-16, 13-8 and 5-0, the second those of S-boxes 2, 4, 6 and 8. A triple
// schedule is three single schedules back to back (stages 1, 2, 3, applied in that order).
//
// Blocks are 8 bytes read as two big-endian 32-bit halves. Buffer routines process whole units (8, 16
// or 24 bytes): the length is rounded up, so both buffers must reach the rounded length. Input and
// output may be the same buffer; `deslen` also allows the output to start before the input (the file
// envelope deciphers each block into the 8 bytes in front of it), because every unit is read whole
// before any byte of it is written.
#include <cstdint>

#include "core/Qel2Export.h"

namespace crypto {

// Mode of a schedule.
constexpr std::uint16_t kEncipher = 0;
constexpr std::uint16_t kDecipher = 1;

constexpr int kSingleScheduleWords = 32;
constexpr int kTripleScheduleWords = 96;

// Builds a single schedule from an 8-byte key: deciphering order for mode 1, enciphering for any other
// value. The low (parity) bit of every key byte is not used.
QEL2_API void deskey(std::uint32_t* schedule, const std::uint8_t* key, std::uint16_t mode);
// One 8-byte block through a single schedule.
QEL2_API void des(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);
// `des` on each 8-byte block; blocks = length / 8 rounded up; length 0 does nothing.
QEL2_API void deslen(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out,
                     std::uint32_t length);

// Triple schedules from a 16-byte key (third key = first) or a 24-byte key. Stage 2 always runs in the
// opposite direction to the mode, so that `Ddes` is E-D-E for mode 0 and its inverse for mode 1.
QEL2_API void des2key(std::uint32_t* schedule, const std::uint8_t* key, std::uint16_t mode);
QEL2_API void des3key(std::uint32_t* schedule, const std::uint8_t* key, std::uint16_t mode);

// One 8-byte block through stages 1, 2 and 3.
QEL2_API void Ddes(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);
QEL2_API void Ddeslen(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out,
                      std::uint32_t length);
// 16-byte and 24-byte units whose blocks exchange halves between the three passes.
QEL2_API void D2des(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);
QEL2_API void D2deslen(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out,
                       std::uint32_t length);
QEL2_API void D3des(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out);
QEL2_API void D3deslen(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out,
                       std::uint32_t length);

// Derive an 8, 16 or 24-byte key from a NUL-terminated text. The text's characters are consumed
// (overwritten with zero bytes); the schedule buffer (96 words) is left holding the default key's
// schedule.
QEL2_API void makekey(std::uint32_t* schedule, char* text, std::uint8_t* key);
QEL2_API void make2key(std::uint32_t* schedule, char* text, std::uint8_t* key);
QEL2_API void make3key(std::uint32_t* schedule, char* text, std::uint8_t* key);

}  // namespace crypto
