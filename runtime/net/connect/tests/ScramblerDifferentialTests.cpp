// The one-pass scrambler against the three-pass reference: random bytes, every length 0..6144, every
// start alignment within 32 bytes, both directions, every frame type, sequence numbers on both sides
// of the key threshold and both swap patterns; the baseline loop and, where the processor has it, the
// wide one. Output bytes and check codes must agree exactly.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ScramblerReference.h"
#include "net/connect/Frame.h"

namespace {

struct Case {
    std::uint8_t type;
    std::uint32_t index;
    std::uint32_t key;
};

// Keyed and unkeyed, pattern 0 and pattern 1 (key * index odd), sequence numbers that wrap.
const Case kCases[] = {
    {frame::kOrdered, 0, 0x5EC0FFEEu},        {frame::kOrdered, frame::kKeyFromIndex, 0x12345678u},
    {frame::kOrdered, 17, 0x12345679u},       {frame::kOrdered, 0xFFFFFFFFu, 0xFFFFFFFFu},
    {frame::kExpress, 99, 0xABCDEF01u},       {frame::kUnreliable, 0x80000001u, 3},
    {frame::kDatagram, 0xFFFFFFF0u, 0x77u},
};

// Runs one case at one length and alignment; false (with a message) on the first difference.
std::vector<bool> paths() {
    std::vector<bool> wide{false};
    if (frame::detail::wideAvailable()) wide.push_back(true);
    return wide;
}

::testing::AssertionResult agrees(bool wide, const Case& c, int length, int align, std::mt19937& random) {
    std::vector<unsigned char> plain(static_cast<std::size_t>(length));
    for (auto& b : plain) b = static_cast<unsigned char>(random());
    std::vector<unsigned char> ours(static_cast<std::size_t>(length) + 64);
    std::vector<unsigned char> reference(plain);
    unsigned char* at = ours.data() + align;
    if (length > 0) std::memcpy(at, plain.data(), plain.size());
    const std::uint16_t check = frame::detail::scramble(wide, c.type, c.index, c.key, at, length);
    const std::uint16_t referenceCheck = scramblerreference::scramble(c.type, c.index, c.key, reference.data(), length);
    if (check != referenceCheck || (length > 0 && std::memcmp(at, reference.data(), plain.size()) != 0)) {
        return ::testing::AssertionFailure() << "wide " << wide << " scramble differs: type " << int(c.type) << " index " << c.index
                                             << " length " << length << " align " << align;
    }
    const std::uint16_t back = frame::detail::unscramble(wide, c.type, c.index, c.key, at, length);
    const std::uint16_t referenceBack = scramblerreference::unscramble(c.type, c.index, c.key, reference.data(), length);
    if (back != referenceBack || back != check || (length > 0 && std::memcmp(at, plain.data(), plain.size()) != 0)) {
        return ::testing::AssertionFailure() << "wide " << wide << " unscramble differs: type " << int(c.type) << " index " << c.index
                                             << " length " << length << " align " << align;
    }
    return ::testing::AssertionSuccess();
}

TEST(net_scrambler, EveryLengthAgreesWithTheReference) {
    std::mt19937 random(7);
    for (bool wide : paths()) {
        for (int length = 0; length <= frame::kMaxFrame; ++length) {
            const Case& c = kCases[static_cast<std::size_t>(length) % std::size(kCases)];
            ASSERT_TRUE(agrees(wide, c, length, length % 32, random));
        }
    }
}

TEST(net_scrambler, EveryAlignmentAgreesWithTheReference) {
    std::mt19937 random(11);
    std::vector<int> lengths;
    for (int length = 0; length <= 80; ++length) lengths.push_back(length);
    for (int length : {255, 256, 257, 1023, 4096, frame::kMaxPayload, frame::kMaxFrame}) lengths.push_back(length);
    for (bool wide : paths()) {
        for (int align = 0; align < 32; ++align) {
            for (int length : lengths) {
                for (const Case& c : kCases) ASSERT_TRUE(agrees(wide, c, length, align, random));
            }
        }
    }
}

// Bytes at their extremes, where a wrong lane width or a signed widening would show first.
TEST(net_scrambler, ExtremeBytesAgreeWithTheReference) {
    for (unsigned char fill : {0x00, 0x7F, 0x80, 0xFF}) {
        for (int length : {16, 31, 4096, frame::kMaxFrame}) {
            for (const Case& c : kCases) {
                // The public entry, with whichever loop the processor gets.
                std::vector<unsigned char> ours(static_cast<std::size_t>(length), fill);
                std::vector<unsigned char> reference(ours);
                EXPECT_EQ(frame::scramble(c.type, c.index, c.key, ours.data(), length),
                          scramblerreference::scramble(c.type, c.index, c.key, reference.data(), length));
                EXPECT_EQ(ours, reference) << int(fill) << " " << length;
            }
        }
    }
}

}  // namespace
