// DES after the arrangement of the public-domain d3des package: the key schedule is pre-rotated so
// that each round needs two table lookups per S-box pair, and the S-boxes are folded together with
// the P permutation into eight 64-word tables, built once at compile time from the FIPS 46-3 tables.
#include "core/crypto/Des.h"

#include <array>
#include <cstring>

namespace crypto {
namespace {

// Permuted choice 1, 0-based key bit numbers (bit n is 0x80 >> (n % 8) of byte n / 8).
constexpr std::uint8_t kPermutedChoice1[56] = {
    56, 48, 40, 32, 24, 16, 8,  0,  57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42,
    34, 26, 18, 10, 2,  59, 51, 43, 35, 62, 54, 46, 38, 30, 22, 14, 6,  61, 53,
    45, 37, 29, 21, 13, 5,  60, 52, 44, 36, 28, 20, 12, 4,  27, 19, 11, 3};

// Cumulative left rotations of the two 28-bit key halves before each round.
constexpr std::uint8_t kTotalRotations[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

// Permuted choice 2, 0-based positions in the rotated 56 bits.
constexpr std::uint8_t kPermutedChoice2[48] = {
    13, 16, 10, 23, 0,  4,  2,  27, 14, 5,  20, 9,  22, 18, 11, 3,  25, 7,  15, 6,  26, 19, 12, 1,
    40, 51, 30, 36, 46, 54, 29, 39, 50, 44, 32, 47, 43, 48, 38, 55, 33, 52, 45, 41, 49, 35, 28, 31};

// The eight S-boxes, row by row (row = outer input bits, column = inner four).
constexpr std::uint8_t kSBoxes[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0,  6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0,  5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5,  8, 12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4,  2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7,  4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6,  8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8,  10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6,  10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// The P permutation, 1-based bit numbers counted from the most significant bit.
constexpr std::uint8_t kPermutation[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                           2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

using SBoxTables = std::array<std::array<std::uint32_t, 64>, 8>;

// Entry i of table n: S-box n's output for the 6-bit input i, put in its place in the 32-bit word,
// sent through P and rotated left by one (the block halves are kept rotated by one bit).
constexpr SBoxTables makeSBoxTables() {
    SBoxTables tables{};
    for (int box = 0; box < 8; ++box) {
        for (int input = 0; input < 64; ++input) {
            // The outer two of the six bits choose the row and the inner four the column. For
            // input 0x2B, binary 101011, the row is 3 and the column 5, which is entry 53 of the
            // box; in the first box that is 9.
            int row = ((input >> 4) & 2) | (input & 1);
            int column = (input >> 1) & 0xF;
            // The first box fills the top four bits and the eighth the lowest four, so the 9 from
            // the first box becomes 0x90000000.
            std::uint32_t beforeP = static_cast<std::uint32_t>(kSBoxes[box][row * 16 + column]) << (28 - 4 * box);
            std::uint32_t afterP = 0;
            for (int bit = 0; bit < 32; ++bit) {
                // The table says for each output bit which input bit it takes. 0x90000000 has bits
                // 1 and 4 set; they go to places 9 and 31, giving 0x00800002, and the rotation
                // below makes that 0x01000004.
                if (beforeP & (0x80000000u >> (kPermutation[bit] - 1))) {
                    afterP |= 0x80000000u >> bit;
                }
            }
            tables[box][input] = (afterP << 1) | (afterP >> 31);
        }
    }
    return tables;
}

constexpr SBoxTables kSBoxTables = makeSBoxTables();

// The default key that text-derived keys start from.
constexpr std::uint8_t kDefaultKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                          0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                                          0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};

// One 8-byte block as two big-endian words: the first bit in the standard's count is the top bit
// of left.
struct Halves {
    std::uint32_t left;
    std::uint32_t right;
};

// The words are put together by shifts, so the result does not depend on the machine's byte order
// and the input needs no alignment.
Halves readBlock(const std::uint8_t* bytes) {
    auto word = [](const std::uint8_t* p) {
        return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
               (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
    };
    return {word(bytes), word(bytes + 4)};
}

// The exact reverse of readBlock, top byte first.
void writeBlock(const Halves& block, std::uint8_t* bytes) {
    auto put = [](std::uint32_t value, std::uint8_t* p) {
        p[0] = static_cast<std::uint8_t>(value >> 24);
        p[1] = static_cast<std::uint8_t>(value >> 16);
        p[2] = static_cast<std::uint8_t>(value >> 8);
        p[3] = static_cast<std::uint8_t>(value);
    };
    put(block.left, bytes);
    put(block.right, bytes + 4);
}

// One round's function. The half comes in rotated left by one, which places the overlapping
// six-bit groups of the expansion in the low six bits of each byte: after a further rotation right
// by four they are those for boxes 1, 3, 5 and 7, and without it those for 2, 4, 6 and 8. No
// separate expansion step is needed, but the two round key words must be packed in that same
// order, as deskey does.
std::uint32_t feistel(std::uint32_t half, const std::uint32_t* roundKeys) {
    std::uint32_t work = ((half << 28) | (half >> 4)) ^ roundKeys[0];
    std::uint32_t value = kSBoxTables[6][work & 0x3F] | kSBoxTables[4][(work >> 8) & 0x3F] |
                          kSBoxTables[2][(work >> 16) & 0x3F] | kSBoxTables[0][(work >> 24) & 0x3F];
    work = half ^ roundKeys[1];
    value |= kSBoxTables[7][work & 0x3F] | kSBoxTables[5][(work >> 8) & 0x3F] |
             kSBoxTables[3][(work >> 16) & 0x3F] | kSBoxTables[1][(work >> 24) & 0x3F];
    // The parts can be joined with OR because each box owns four output bits that no other box
    // sets.
    return value;
}

// The block function: initial permutation by masked swaps, sixteen rounds, final permutation; the
// output halves come out exchanged as DES requires.
Halves transform(Halves block, const std::uint32_t* schedule) {
    std::uint32_t left = block.left;
    std::uint32_t right = block.right;
    // A masked swap: work holds the bits in which the two places differ, and XORing it into both
    // exchanges them. With left 0xF0 and right 0, work is 0x0F, right becomes 0x0F and left 0. The
    // next four blocks do the same with other distances and masks.
    std::uint32_t work = ((left >> 4) ^ right) & 0x0F0F0F0Fu;
    right ^= work;
    left ^= work << 4;
    work = ((left >> 16) ^ right) & 0x0000FFFFu;
    right ^= work;
    left ^= work << 16;
    work = ((right >> 2) ^ left) & 0x33333333u;
    left ^= work;
    right ^= work << 2;
    work = ((right >> 8) ^ left) & 0x00FF00FFu;
    left ^= work;
    right ^= work << 8;
    // The rotations are woven into the last swap, right before it and left after it, so that both
    // halves enter the rounds rotated left by one, as feistel and its tables expect.
    right = (right << 1) | (right >> 31);
    work = (left ^ right) & 0xAAAAAAAAu;
    left ^= work;
    right ^= work;
    left = (left << 1) | (left >> 31);

    // Two rounds a turn. The halves change roles instead of being moved, and each round takes two
    // key words, so the eight turns use all 32.
    for (int round = 0; round < 8; ++round) {
        left ^= feistel(right, schedule + round * 4);
        right ^= feistel(left, schedule + round * 4 + 2);
    }

    // Undoes the opening steps in reverse order, with left and right in exchanged roles because
    // the last round is not followed by a swap. The order of these steps must mirror the one above
    // exactly.
    right = (right << 31) | (right >> 1);
    work = (left ^ right) & 0xAAAAAAAAu;
    left ^= work;
    right ^= work;
    left = (left << 31) | (left >> 1);
    work = ((left >> 8) ^ right) & 0x00FF00FFu;
    right ^= work;
    left ^= work << 8;
    work = ((left >> 2) ^ right) & 0x33333333u;
    right ^= work;
    left ^= work << 2;
    work = ((right >> 16) ^ left) & 0x0000FFFFu;
    left ^= work;
    right ^= work << 16;
    work = ((right >> 4) ^ left) & 0x0F0F0F0Fu;
    left ^= work;
    right ^= work << 4;
    return {right, left};
}

// Three passes over one block with 32 schedule words each, 96 in all. The direction of a pass is
// not chosen here: it lies in the order in which deskey stored the round keys.
Halves transformTriple(Halves block, const std::uint32_t* schedule) {
    block = transform(block, schedule);
    block = transform(block, schedule + 32);
    return transform(block, schedule + 64);
}

// Swaps the right half of each block with the left half of the next one.
template <std::size_t N>
void exchangeNeighbours(std::array<Halves, N>& blocks) {
    // For three blocks this swaps the halves at the two inner borders; the outermost halves stay.
    // No half is touched twice, so running it again restores the blocks, which is why deciphering
    // can use the same path.
    for (std::size_t i = 0; i + 1 < N; ++i) {
        std::swap(blocks[i].right, blocks[i + 1].left);
    }
}

template <std::size_t N>
void transformUnit(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out) {
    std::array<Halves, N> blocks;
    for (std::size_t i = 0; i < N; ++i) {
        blocks[i] = readBlock(in + 8 * i);
    }
    // The exchange comes only between passes, not before the first or after the last. After three
    // passes each output block depends on the whole unit, so data must be deciphered in the same
    // unit size it was enciphered in.
    for (int stage = 0; stage < 3; ++stage) {
        if (stage > 0) {
            exchangeNeighbours(blocks);
        }
        for (auto& block : blocks) {
            block = transform(block, schedule + 32 * stage);
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        writeBlock(blocks[i], out + 8 * i);
    }
}

// Every unit is read whole into locals before it is written, so the output may lie over the input
// or start before it.
template <typename UnitFunction>
void forEachUnit(std::uint32_t unitBytes, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length,
                 UnitFunction&& unit) {
    // Rounds up to whole units: 17 bytes in units of 8 are (17 + 7) / 8 = 3 units, so 24 bytes are
    // read and written and both buffers must hold that many. The 64-bit sum keeps lengths near the
    // 32-bit limit from wrapping, and length 0 does nothing.
    std::uint64_t units = (static_cast<std::uint64_t>(length) + unitBytes - 1) / unitBytes;
    for (std::uint64_t i = 0; i < units; ++i) {
        unit(in + i * unitBytes, out + i * unitBytes);
    }
}

// Folds a text of any length into a key by XORing it in, piece by piece, and enciphering the key
// after each piece. The schedule needs 96 words even for an 8-byte key. On return it still belongs
// to the default key and key holds the derived bytes, so the schedule for the new key has to be
// made separately.
void deriveKey(std::uint32_t* schedule, char* text, std::uint8_t* key, int keyBytes) {
    des2key(schedule, kDefaultKey, kEncipher);
    if (keyBytes == 24) {
        // des2key has filled the last third with the first key again. Replacing it with the third
        // 8 bytes gives a three-key schedule.
        deskey(schedule + 64, kDefaultKey + 16, kEncipher);
    }
    std::memcpy(key, kDefaultKey, keyBytes);
    bool first = true;
    // The flag forces one pass even for an empty text, so the default key is never handed out as
    // it stands. For an 8-byte key a text of 20 characters takes three passes, with 8, 8 and 4 of
    // them.
    while (first || *text != '\0') {
        for (int i = 0; i < keyBytes && *text != '\0'; ++i) {
            // Only the low seven bits of a character count. The character is then overwritten with
            // zero, so the caller's text must be writable and is gone afterwards.
            key[i] ^= static_cast<std::uint8_t>(*text & 0x7F);
            *text++ = '\0';
        }
        if (keyBytes == 8) {
            // The key is input and output at once, which works because a unit is read completely
            // before it is written.
            Ddes(schedule, key, key);
        } else if (keyBytes == 16) {
            D2des(schedule, key, key);
        } else {
            D3des(schedule, key, key);
        }
        first = false;
    }
}

}  // namespace

// Expands an 8-byte key into the 32 words that transform reads. Only kDecipher reverses the order
// of the rounds; other mode values give the enciphering order.
void deskey(std::uint32_t* schedule, const std::uint8_t* key, std::uint16_t mode) {
    std::uint8_t selected[56];
    for (int j = 0; j < 56; ++j) {
        int bit = kPermutedChoice1[j];
        // Bit 56, the first in the table, is the top bit of byte 7. The lowest bit of each key
        // byte is not in the table, so keys that differ only there give the same schedule.
        selected[j] = (key[bit >> 3] & (0x80 >> (bit & 7))) ? 1 : 0;
    }
    std::uint32_t raw[32];
    for (int round = 0; round < 16; ++round) {
        // Deciphering is the same rounds with the keys backwards, so round 0 goes to words 30 and
        // 31 and round 15 to words 0 and 1.
        int target = (mode == kDecipher) ? (15 - round) * 2 : round * 2;
        raw[target] = 0;
        raw[target + 1] = 0;
        std::uint8_t rotated[56];
        // The two 28-bit halves rotate separately: place 27 wraps to 0 and place 55 to 28. Each
        // round starts again from the unrotated bits, hence the cumulative counts.
        for (int j = 0; j < 28; ++j) {
            int from = j + kTotalRotations[round];
            rotated[j] = selected[from < 28 ? from : from - 28];
        }
        for (int j = 28; j < 56; ++j) {
            int from = j + kTotalRotations[round];
            rotated[j] = selected[from < 56 ? from : from - 28];
        }
        for (int j = 0; j < 24; ++j) {
            // Each word takes 24 key bits, four groups of six, from bit 23 down: boxes 1 to 4 in
            // the first and 5 to 8 in the second.
            if (rotated[kPermutedChoice2[j]]) {
                raw[target] |= 0x800000u >> j;
            }
            if (rotated[kPermutedChoice2[j + 24]]) {
                raw[target + 1] |= 0x800000u >> j;
            }
        }
    }
    // Regroups the bits for feistel: the first word gets the groups for boxes 1, 3, 5 and 7, the
    // second those for 2, 4, 6 and 8, each in the low six bits of a byte. A change here has to go
    // with one in feistel.
    for (int round = 0; round < 16; ++round) {
        std::uint32_t a = raw[round * 2];
        std::uint32_t b = raw[round * 2 + 1];
        schedule[round * 2] = ((a & 0x00FC0000u) << 6) | ((a & 0x00000FC0u) << 10) | ((b & 0x00FC0000u) >> 10) |
                              ((b & 0x00000FC0u) >> 6);
        schedule[round * 2 + 1] = ((a & 0x0003F000u) << 12) | ((a & 0x0000003Fu) << 16) |
                                  ((b & 0x0003F000u) >> 4) | (b & 0x0000003Fu);
    }
}

// Handles one 8-byte block; the schedule decides whether it is enciphered or deciphered. The input
// may be the output, since the block is read before it is written.
void des(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out) {
    writeBlock(transform(readBlock(in), schedule), out);
}

void deslen(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length) {
    forEachUnit(8, in, out, length, [schedule](const std::uint8_t* from, std::uint8_t* to) { des(schedule, from, to); });
}

// Turns 16 key bytes into 96 words. The middle pass runs in the opposite direction, and the third
// repeats the first and is therefore copied.
void des2key(std::uint32_t* schedule, const std::uint8_t* key, std::uint16_t mode) {
    std::uint16_t reverse = (mode == kEncipher) ? kDecipher : kEncipher;
    deskey(schedule + 32, key + 8, reverse);
    deskey(schedule, key, mode);
    std::memcpy(schedule + 64, schedule, 32 * sizeof(std::uint32_t));
}

void des3key(std::uint32_t* schedule, const std::uint8_t* key, std::uint16_t mode) {
    std::uint16_t reverse = (mode == kEncipher) ? kDecipher : kEncipher;
    deskey(schedule + 32, key + 8, reverse);
    // To undo three passes the last key must come first, so the outer keys change places when
    // deciphering, while the middle one stays and only turns its direction.
    if (mode == kEncipher) {
        deskey(schedule + 64, key + 16, mode);
        deskey(schedule, key, mode);
    } else {
        deskey(schedule + 64, key, mode);
        deskey(schedule, key + 16, mode);
    }
}

void Ddes(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out) {
    writeBlock(transformTriple(readBlock(in), schedule), out);
}

void Ddeslen(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length) {
    forEachUnit(8, in, out, length, [schedule](const std::uint8_t* from, std::uint8_t* to) { Ddes(schedule, from, to); });
}

// Works on 16 bytes as one unit with halves exchanged between passes, so the result differs from
// two Ddes calls on the same bytes.
void D2des(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out) {
    transformUnit<2>(schedule, in, out);
}

// The length is rounded up to units of 16 here, so 17 bytes take up 32 in both buffers.
void D2deslen(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length) {
    forEachUnit(16, in, out, length, [schedule](const std::uint8_t* from, std::uint8_t* to) { D2des(schedule, from, to); });
}

void D3des(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out) {
    transformUnit<3>(schedule, in, out);
}

// Here the unit is 24 bytes, and 25 bytes take up 48.
void D3deslen(const std::uint32_t* schedule, const std::uint8_t* in, std::uint8_t* out, std::uint32_t length) {
    forEachUnit(24, in, out, length, [schedule](const std::uint8_t* from, std::uint8_t* to) { D3des(schedule, from, to); });
}

// These three differ only in the key length, and with it in the cipher that mixes the key: Ddes
// for 8 bytes, D2des for 16 and D3des for 24.
void makekey(std::uint32_t* schedule, char* text, std::uint8_t* key) { deriveKey(schedule, text, key, 8); }
void make2key(std::uint32_t* schedule, char* text, std::uint8_t* key) { deriveKey(schedule, text, key, 16); }
void make3key(std::uint32_t* schedule, char* text, std::uint8_t* key) { deriveKey(schedule, text, key, 24); }

}  // namespace crypto
