/*
 * Checks the DES routines against published results, against themselves (deciphering must undo
 * enciphering), against references assembled from the lower-level calls, and against the openssl
 * command. A typical test builds a schedule from a key, runs a block or buffer through it and
 * compares the bytes or their hex text. Random keys and data come from generators with fixed
 * seeds, local to each test, so the tests share no changing state, may run in any order and repeat
 * the same inputs. The openssl comparison also needs a shell and temporary files, and is skipped
 * when the command fails.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/crypto/Des.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

using namespace crypto;

namespace {

using Block = std::array<std::uint8_t, 8>;

// Turns each pair of digits into one byte, so "4e6f" gives 0x4E, 0x6F. Testing i + 1 against the
// size avoids subtracting from an unsigned zero when the string is empty, and drops a last digit
// that has no partner.
std::vector<std::uint8_t> fromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// Writes the high half of each byte first and in lower case, so 0x4E becomes "4e". This is the
// spelling of the vector table, which lets results be compared as text and makes a failure
// readable.
std::string toHex(const std::uint8_t* bytes, std::size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Each member is 16 hex digits, that is 8 bytes. New entries must be in lower case: plain and
// cipher are compared with the text from toHex, so an upper-case digit would fail even when the
// bytes agree.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Published single-DES vectors: the FIPS 81 example, the classic textbook key, and entries of the
// SP 800-17 variable-plaintext, variable-key, permutation and S-box tables.
constexpr Vector kPublishedVectors[] = {
    {"0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    {"0123456789abcdef", "68652074696d6520", "6a271787ab8883f9"},
    {"0123456789abcdef", "666f7220616c6c20", "893d51ec4b563b53"},
    {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
    {"0101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
    {"0101010101010101", "4000000000000000", "dd7f121ca5015619"},
    {"0101010101010101", "2000000000000000", "2e8653104f3834ea"},
    {"0101010101010101", "0000000000000001", "166b40b44aba4bd6"},
    {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
    {"4001010101010101", "0000000000000000", "0eec1487dd8c26d5"},
    {"1046913489980131", "0000000000000000", "88d55e54f54c97b4"},
    {"7ca110454a1a6e57", "01a1d6d039776742", "690f5b0d9a26939b"},
    {"0131d9619dc1376e", "5cd54ca83def57da", "7a389d10354bd271"},
};

}  // namespace

TEST(Des, PublishedVectorsEncipherAndDecipher) {
    for (const auto& vector : kPublishedVectors) {
        SCOPED_TRACE(std::string("key ") + vector.key + " plain " + vector.plain);
        auto key = fromHex(vector.key);
        auto plain = fromHex(vector.plain);
        std::uint32_t encipher[32];
        std::uint32_t decipher[32];
        deskey(encipher, key.data(), kEncipher);
        deskey(decipher, key.data(), kDecipher);
        Block out{};
        des(encipher, plain.data(), out.data());
        EXPECT_EQ(toHex(out.data(), 8), vector.cipher);
        Block back{};
        // Deciphers the block just produced, not the published cipher text. The check therefore
        // shows that the two schedules undo each other, and can pass even when the one above
        // fails.
        des(decipher, out.data(), back.data());
        EXPECT_EQ(toHex(back.data(), 8), vector.plain);
    }
}

TEST(Des, ParityBitsOfTheKeyAreIgnored) {
    auto key = fromHex("0123456789abcdef");
    std::vector<std::uint8_t> flipped = key;
    for (auto& byte : flipped) {
        // Flips the lowest bit, for example 0x01 to 0x00 and 0x23 to 0x22. The keys then differ in
        // all eight bytes but in none of the 56 bits that count.
        byte ^= 1;
    }
    std::uint32_t a[32];
    std::uint32_t b[32];
    deskey(a, key.data(), kEncipher);
    deskey(b, flipped.data(), kEncipher);
    // Comparing schedules is stricter than comparing one enciphered block, because it covers all
    // 32 words directly.
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
}

TEST(Des, ScheduleWordsKeepOnlyTheSixBitGroups) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 20; ++trial) {
        std::uint8_t key[8];
        for (auto& byte : key) {
            byte = static_cast<std::uint8_t>(random());
        }
        std::uint32_t schedule[32];
        deskey(schedule, key, kEncipher);
        for (std::uint32_t word : schedule) {
            // The inverted mask selects the top two bits of each byte, which lie outside the 6-bit
            // groups: 0x3F000000 would pass and 0x40000000 would fail.
            EXPECT_EQ(0u, word & ~0x3F3F3F3Fu);
        }
    }
}

TEST(Des, InPlaceBlockAndModeOneUndoesModeZero) {
    std::mt19937 random(11);
    for (int trial = 0; trial < 50; ++trial) {
        std::uint8_t key[8];
        Block block;
        for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
        for (auto& byte : block) byte = static_cast<std::uint8_t>(random());
        Block original = block;
        std::uint32_t encipher[32];
        std::uint32_t decipher[32];
        deskey(encipher, key, kEncipher);
        deskey(decipher, key, kDecipher);
        Block separate{};
        // The separate output has to come first, since the in-place call below overwrites the
        // plain text.
        des(encipher, block.data(), separate.data());
        des(encipher, block.data(), block.data());
        EXPECT_EQ(separate, block);
        // Without this check a routine that merely copied its input would pass the rest of the
        // test.
        EXPECT_NE(original, block);
        des(decipher, block.data(), block.data());
        EXPECT_EQ(original, block);
    }
}

TEST(Des, BufferLengthsRoundUpToWholeBlocks) {
    auto key = fromHex("0123456789abcdef");
    std::uint32_t schedule[32];
    deskey(schedule, key.data(), kEncipher);
    std::vector<std::uint8_t> input(24);
    // The bytes run 1, 8, 15 and so on up to 162, all different, so a block taken from the wrong
    // offset gives a different result.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i * 7 + 1);
    struct Case {
        std::uint32_t length;
        std::size_t blocksWritten;
    };
    // The lengths sit on and just past the block boundaries. For example, 9 gives (9 + 7) / 8 = 2
    // blocks, while 8 still gives 1.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{8, 1}, Case{9, 2}, Case{16, 2}, Case{17, 3}}) {
        SCOPED_TRACE(c.length);
        // The filler shows which bytes were left alone: blocks beyond the rounded length must
        // still hold 0xEE, so writing too far is caught as well as writing too little.
        std::vector<std::uint8_t> output(24, 0xEE);
        deslen(schedule, input.data(), output.data(), c.length);
        for (std::size_t block = 0; block < 3; ++block) {
            Block expected;
            if (block < c.blocksWritten) {
                des(schedule, input.data() + block * 8, expected.data());
            } else {
                expected.fill(0xEE);
            }
            EXPECT_EQ(0, std::memcmp(expected.data(), output.data() + block * 8, 8)) << "block " << block;
        }
    }
}

// The file envelope deciphers every block into the 8 bytes in front of it.
TEST(Des, OverlappedDecipheringEqualsCopyThenDecipher) {
    std::mt19937 random(3);
    for (std::uint32_t length : {1u, 8u, 13u, 64u, 1000u}) {
        SCOPED_TRACE(length);
        std::uint8_t key[8];
        for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
        std::uint32_t schedule[32];
        deskey(schedule, key, kDecipher);
        std::uint32_t rounded = (length + 7) / 8 * 8;
        // The 8 extra bytes in front receive the first deciphered block. The rest has the rounded
        // length, because a length of 13 still makes the routine read and write 16 bytes.
        std::vector<std::uint8_t> buffer(8 + rounded);
        for (auto& byte : buffer) byte = static_cast<std::uint8_t>(random());
        // The copy must be taken before the overlapped call, which overwrites its own source as it
        // advances.
        std::vector<std::uint8_t> body(buffer.begin() + 8, buffer.end());
        std::vector<std::uint8_t> expected(rounded);
        deslen(schedule, body.data(), expected.data(), length);

        // Writing a block here covers the source of the block before it, which has already been
        // read. This works only from the first block to the last; in the other direction a source
        // would be lost before its turn.
        deslen(schedule, buffer.data() + 8, buffer.data(), length);
        EXPECT_EQ(0, std::memcmp(expected.data(), buffer.data(), rounded));
    }
}

// With the same key in all three places, stage 2 undoes stage 1 and only stage 3 remains, which is
// single DES. The 24 key bytes serve both builders: des2key takes the first 16, des3key all of
// them.
TEST(Des, TripleWithEqualKeysIsSingleDes) {
    std::mt19937 random(5);
    for (int trial = 0; trial < 20; ++trial) {
        std::uint8_t key[24];
        for (int i = 0; i < 8; ++i) key[i] = key[i + 8] = key[i + 16] = static_cast<std::uint8_t>(random());
        Block block;
        for (auto& byte : block) byte = static_cast<std::uint8_t>(random());
        std::uint32_t single[32];
        deskey(single, key, kEncipher);
        Block expected{};
        des(single, block.data(), expected.data());

        std::uint32_t triple[96];
        des2key(triple, key, kEncipher);
        Block two{};
        Ddes(triple, block.data(), two.data());
        EXPECT_EQ(expected, two);
        des3key(triple, key, kEncipher);
        Block three{};
        Ddes(triple, block.data(), three.data());
        EXPECT_EQ(expected, three);
    }
}

TEST(Des, TripleModeOneUndoesModeZeroForEveryUnitSize) {
    std::mt19937 random(9);
    std::uint8_t key[24];
    for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
    // 48 is the smallest length divisible by 8, 16 and 24, giving 6, 3 or 2 whole units. A length
    // that had to be rounded up would run past the end of the vector.
    std::vector<std::uint8_t> data(48);
    for (auto& byte : data) byte = static_cast<std::uint8_t>(random());
    using Length = void (*)(const std::uint32_t*, const std::uint8_t*, std::uint8_t*, std::uint32_t);
    // The two schedule builders share one signature and so do the three buffer routines, so plain
    // function pointers can cover every pairing of key size and unit size.
    struct Case {
        const char* name;
        void (*makeSchedule)(std::uint32_t*, const std::uint8_t*, std::uint16_t);
        Length run;
    };
    const Case cases[] = {{"2 keys, 8", des2key, Ddeslen},  {"3 keys, 8", des3key, Ddeslen},
                          {"2 keys, 16", des2key, D2deslen}, {"3 keys, 16", des3key, D2deslen},
                          {"2 keys, 24", des2key, D3deslen}, {"3 keys, 24", des3key, D3deslen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t encipher[96];
        std::uint32_t decipher[96];
        c.makeSchedule(encipher, key, kEncipher);
        c.makeSchedule(decipher, key, kDecipher);
        std::vector<std::uint8_t> work = data;
        c.run(encipher, work.data(), work.data(), 48);
        EXPECT_NE(data, work);
        c.run(decipher, work.data(), work.data(), 48);
        EXPECT_EQ(data, work);
    }
}

// The wide units exchange halves between passes, so they differ from three separate blocks.
TEST(Des, WideUnitsMixTheirBlocks) {
    std::uint8_t key[24];
    for (int i = 0; i < 24; ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 5);
    std::uint32_t schedule[96];
    des3key(schedule, key, kEncipher);
    std::uint8_t in[24] = {};
    std::uint8_t wide[24];
    std::uint8_t separate[24];
    D3des(schedule, in, wide);
    Ddeslen(schedule, in, separate, 24);
    EXPECT_NE(0, std::memcmp(wide, separate, 24));
    // Changing only the last block changes the first block of the output too.
    std::uint8_t changed[24] = {};
    // Byte 23 belongs to the third block, while the comparison below looks only at bytes 0 to 7. A
    // difference there can come only from the exchange of halves between passes.
    changed[23] = 1;
    std::uint8_t wideChanged[24];
    D3des(schedule, changed, wideChanged);
    EXPECT_NE(0, std::memcmp(wide, wideChanged, 8));
}

TEST(Des, KeyFromEmptyTextIsOneRoundOfTheDefaultKey) {
    const auto defaultKey = fromHex("0123456789abcdeffedcba987654321089abcdef01234567");
    std::uint32_t reference[96];
    // Only the first 16 of the 24 default bytes are used here, since des2key repeats the first key
    // in stage 3.
    des2key(reference, defaultKey.data(), kEncipher);
    Block expected{};
    Ddes(reference, defaultKey.data(), expected.data());

    std::uint32_t schedule[96];
    // Fills the buffer with a known pattern, so that the final comparison holds only if makekey
    // itself has written the schedule.
    std::memset(schedule, 0x5A, sizeof schedule);
    char text[] = "";
    Block key{};
    makekey(schedule, text, key.data());
    EXPECT_EQ(expected, key);
    EXPECT_EQ(0, std::memcmp(schedule, reference, sizeof schedule));
}

TEST(Des, KeyFromTextTakesEightCharactersPerRound) {
    const auto defaultKey = fromHex("0123456789abcdeffedcba987654321089abcdef01234567");
    std::uint32_t reference[96];
    des2key(reference, defaultKey.data(), kEncipher);
    // Nine characters: a first round with eight of them and a second round with the ninth.
    Block expected;
    std::memcpy(expected.data(), defaultKey.data(), 8);
    const char* source = "password9";
    // Each character is XORed into the default key byte at the same position: 'p' (0x70) with 0x01
    // gives 0x71.
    for (int i = 0; i < 8; ++i) expected[i] ^= static_cast<std::uint8_t>(source[i]);
    Ddes(reference, expected.data(), expected.data());
    // The second round continues from the enciphered result of the first. One character is left,
    // so only byte 0 changes before the next pass.
    expected[0] ^= '9';
    Ddes(reference, expected.data(), expected.data());

    std::uint32_t schedule[96];
    char text[] = "password9";
    Block key{};
    makekey(schedule, text, key.data());
    EXPECT_EQ(expected, key);
    // sizeof counts the terminator, so all 10 bytes are checked. Passing the length matters,
    // because a string built from the pointer alone would stop at the first zero byte and check
    // nothing.
    for (char c : std::string(text, sizeof text)) EXPECT_EQ('\0', c);

    // Characters above 0x7F count with their low seven bits only.
    char high[] = "\xF0\xE1sswor\xE4\xB9";
    // Clearing the top bit turns 0xF0 into 'p', 0xE1 into 'a', 0xE4 into 'd' and 0xB9 into '9', so
    // the text counts as "password9" again and must give the same key.
    Block highKey{};
    makekey(schedule, high, highKey.data());
    EXPECT_EQ(expected, highKey);
}

TEST(Des, WideKeysFromTextUseTheirOwnDefaultSchedules) {
    const auto defaultKey = fromHex("0123456789abcdeffedcba987654321089abcdef01234567");
    std::uint32_t reference2[96];
    des2key(reference2, defaultKey.data(), kEncipher);
    std::uint8_t expected2[16];
    D2des(reference2, defaultKey.data(), expected2);
    std::uint32_t schedule[96];
    char empty2[] = "";
    std::uint8_t key2[16];
    make2key(schedule, empty2, key2);
    EXPECT_EQ(toHex(expected2, 16), toHex(key2, 16));
    EXPECT_EQ(0, std::memcmp(schedule, reference2, sizeof schedule));

    std::uint32_t reference3[96];
    des3key(reference3, defaultKey.data(), kEncipher);
    std::uint8_t expected3[24];
    D3des(reference3, defaultKey.data(), expected3);
    char empty3[] = "";
    std::uint8_t key3[24];
    // The buffer still holds the two-key schedule, whose third stage repeats the first. The
    // comparison below passes only if make3key replaces it with the three-key one.
    make3key(schedule, empty3, key3);
    EXPECT_EQ(toHex(expected3, 24), toHex(key3, 24));
    EXPECT_EQ(0, std::memcmp(schedule, reference3, sizeof schedule));
}

namespace {

// Runs the openssl command over a file of blocks; empty when the command or the cipher is missing.
std::optional<std::vector<std::uint8_t>> opensslEcb(const std::string& cipher, const std::string& keyHex,
                                                    const std::vector<std::uint8_t>& input) {
    // Must stay in scope until the output has been read, as both files live in it.
    testsupport::TemporaryFolder folder;
    const std::string in = folder.write("in.bin", std::string(input.begin(), input.end()));
    const std::string out = folder / "out.bin";
    // Without padding the output is as long as the input, which must then be whole blocks. Naming
    // one provider stops OpenSSL 3 from loading the default one by itself, so both are listed. The
    // quotes keep paths with spaces in one piece.
    std::string command = "openssl enc -" + cipher + " -K " + keyHex +
                          " -nopad -provider legacy -provider default -in '" + in + "' -out '" + out +
                          "' 2>/dev/null";
    int status = std::system(command.c_str());
    std::optional<std::vector<std::uint8_t>> result;
    // Any non-zero status, whatever its cause, leaves the result empty, and the caller then skips.
    if (status == 0) {
        const std::string bytes = testsupport::readFile(out);
        result.emplace(bytes.begin(), bytes.end());
    }
    return result;
}

}  // namespace

TEST(Des, AgreesWithOpensslOnRandomBlocks) {
    std::mt19937 random(2024);
    struct Case {
        const char* cipher;
        int keyBytes;
    };
    for (Case c : {Case{"des-ecb", 8}, Case{"des-ede", 16}, Case{"des-ede3", 24}}) {
        SCOPED_TRACE(c.cipher);
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<std::uint8_t> key(c.keyBytes);
            for (auto& byte : key) byte = static_cast<std::uint8_t>(random());
            std::vector<std::uint8_t> plain(8 * 32);
            for (auto& byte : plain) byte = static_cast<std::uint8_t>(random());
            auto reference = opensslEcb(c.cipher, toHex(key.data(), key.size()), plain);
            if (!reference) {
                // GTEST_SKIP returns from the whole test, so the ciphers later in the list are not
                // tried either.
                GTEST_SKIP() << "the openssl command is missing or lacks " << c.cipher
                             << " (OpenSSL 3 keeps DES in its legacy provider)";
            }
            // Large enough for both kinds of schedule; the single-DES branch fills and uses only
            // the first 32 words.
            std::uint32_t schedule[96];
            std::vector<std::uint8_t> ours(plain.size());
            if (c.keyBytes == 8) {
                deskey(schedule, key.data(), kEncipher);
                deslen(schedule, plain.data(), ours.data(), static_cast<std::uint32_t>(plain.size()));
            } else {
                (c.keyBytes == 16 ? des2key : des3key)(schedule, key.data(), kEncipher);
                Ddeslen(schedule, plain.data(), ours.data(), static_cast<std::uint32_t>(plain.size()));
            }
            EXPECT_EQ(toHex(reference->data(), reference->size()), toHex(ours.data(), ours.size()));
        }
    }
}
