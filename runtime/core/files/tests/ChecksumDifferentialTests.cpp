// The vector checksum (baseline and, where the processor has it, the wide copy) against the plain byte
// loop: random bytes, every length 0..6144, every start alignment within 32 bytes, start indices that
// wrap, and a 1 MiB file fed whole and in odd pieces.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ChecksumReference.h"
#include "core/files/Checksum.h"

namespace {

using files_test::plainFold;

// The values of the wide argument to test: false comes first on every machine, and true follows
// only where the wide code can run.
std::vector<bool> paths() {
    std::vector<bool> wide{false};
    if (files::detail::wideFoldAvailable()) wide.push_back(true);
    return wide;
}

// The generator is taken by reference, so successive calls continue one sequence. Each test seeds
// it with a constant, which makes a failing input reproducible.
std::vector<unsigned char> randomBytes(std::size_t count, std::mt19937& random) {
    std::vector<unsigned char> bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

TEST(FileChecksumDifferential, EveryLengthAndAlignmentAgreesWithThePlainLoop) {
    std::mt19937 random(3);
    // The last two lie 16 below 2^31 and 16 below 2^32, so even short inputs can carry the index
    // across the sign bit or back to zero.
    const std::uint32_t indices[] = {0, 1, 12345, 0x7FFFFFF0u, 0xFFFFFFF0u};
    // The spare 64 bytes leave room for the largest shift: 31 + 6144 = 6175 of 6208.
    std::vector<unsigned char> buffer(6144 + 64);
    for (bool wide : paths()) {
        for (std::size_t length = 0; length <= 6144; ++length) {
            // Alignment and index both follow from the length, which keeps this sweep to one
            // comparison per length. As 32 and 5 share no factor, each pairing recurs every 160
            // lengths.
            const std::size_t align = length % 32;
            const auto bytes = randomBytes(length, random);
            // An empty vector may return a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (length > 0) std::memcpy(buffer.data() + align, bytes.data(), length);
            const std::uint32_t index = indices[length % std::size(indices)];
            ASSERT_EQ(files::detail::foldBytes(buffer.data() + align, length, index, wide), plainFold(bytes.data(), length, index))
                << "wide " << wide << " length " << length << " index " << index;
        }
        // The second sweep tries every combination of 32 alignments, 16 lengths and 5 indices. The
        // lengths sit on and beside multiples of 8, 16, 32 and 64, where block loops hand over to
        // their tails.
        for (std::size_t align = 0; align < 32; ++align) {
            for (std::size_t length : {1, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 4095, 6144}) {
                const auto bytes = randomBytes(length, random);
                std::memcpy(buffer.data() + align, bytes.data(), length);
                for (std::uint32_t index : indices) {
                    ASSERT_EQ(files::detail::foldBytes(buffer.data() + align, length, index, wide),
                              plainFold(bytes.data(), length, index))
                        << "wide " << wide << " length " << length << " align " << align << " index " << index;
                }
            }
        }
    }
}

// Bytes at the ends of the signed range, where the signed division and the widening show first.
TEST(FileChecksumDifferential, ExtremeBytesAgreeWithThePlainLoop) {
    for (bool wide : paths()) {
        for (unsigned char fill : {0x00, 0x01, 0x7F, 0x80, 0x81, 0xFF}) {
            // 4099 is 4096 + 3, so bytes are left over after any power-of-two block up to 4096.
            // The start index 0xFFFFF000 lies exactly 4096 below the wrap, which puts it just
            // before those three.
            const std::vector<unsigned char> bytes(4099, fill);
            for (std::uint32_t index : {0u, 3u, 0xFFFFF000u}) {
                EXPECT_EQ(files::detail::foldBytes(bytes.data(), bytes.size(), index, wide), plainFold(bytes.data(), bytes.size(), index))
                    << "wide " << wide << " fill " << int(fill);
            }
        }
    }
}

TEST(FileChecksumDifferential, OneMebibyteWholeAndInPiecesAgreesWithThePlainLoop) {
    std::mt19937 random(5);
    const auto bytes = randomBytes(std::size_t{1} << 20, random);
    const std::uint32_t expected = plainFold(bytes.data(), bytes.size(), 0);
    EXPECT_EQ(files::checksumOf(bytes.data(), bytes.size()), expected);
    files::FileChecksum pieces;
    std::size_t at = 0;
    // Pieces grow as 1, 4, 13, 40 and so on, so updates begin at uneven offsets such as 1, 5, 18
    // and 58. The thirteenth would be 797161 bytes and is cut to the 650002 that remain. The sum
    // must not depend on where the input was split.
    for (std::size_t piece = 1; at < bytes.size(); piece = piece * 3 + 1) {
        const std::size_t count = std::min(piece, bytes.size() - at);
        pieces.update(bytes.data() + at, count);
        at += count;
    }
    EXPECT_EQ(pieces.value(), expected);
}

}  // namespace
