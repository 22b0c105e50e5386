/*
 * Checks encodeBlock and decodePayload against the codecs they build on: PCMU sample by sample
 * against the mu-law functions, G.729 against a second codec instance. A 160-sample ramp goes in
 * as a 320-byte block and comes out as 160 bytes of PCMU or 20 of G.729. Other payload types, null
 * pointers and payloads too short to hold a frame must give an empty result.
 */
#include "engine/AudioPayload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rtp/G711.h"

namespace sipphone {
namespace {

std::vector<std::uint8_t> ramp() {
    // Samples across the whole range, both signs, as little-endian bytes.
    std::vector<std::uint8_t> block;
    // The step of 409 keeps every sample inside 16 bits: n = 0 gives -32700, stored as 0x44 0x80,
    // and n = 159 gives 32331.
    for (int n = 0; n < 160; ++n) {
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(n * 409 - 32700));
        block.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        block.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    return block;
}

TEST(AudioPayloadTest, PcmuIsTheBlockConvertedBothWays) {
    G729Codec g729;
    const auto block = ramp();
    const auto payload = encodeBlock(kPcmuType, block.data(), g729);
    ASSERT_EQ(payload.size(), 160u);
    for (int n = 0; n < 160; ++n) {
        const auto sample = static_cast<std::int16_t>(block[2 * n] | (block[2 * n + 1] << 8));
        ASSERT_EQ(payload[static_cast<std::size_t>(n)], linearToMuLaw(sample)) << n;
    }
    const auto pcm = decodePayload(kPcmuType, payload.data(), static_cast<int>(payload.size()), g729);
    ASSERT_EQ(pcm.size(), 320u);
    for (int n = 0; n < 160; ++n) {
        const auto played = static_cast<std::int16_t>(pcm[2 * n] | (pcm[2 * n + 1] << 8));
        ASSERT_EQ(played, muLawToLinear(payload[static_cast<std::size_t>(n)])) << n;
    }
}

TEST(AudioPayloadTest, G729GoesThroughTheChannelsCodec) {
    // G.729 predicts from earlier frames, so its output depends on what an instance has already
    // coded. Each side therefore starts from a fresh codec and sees the same single block.
    G729Codec ours, reference;
    const auto block = ramp();
    const auto payload = encodeBlock(kG729Type, block.data(), ours);
    EXPECT_EQ(payload, reference.encode(block.data(), 320));
    ASSERT_EQ(payload.size(), 20u);
    G729Codec decoder;
    EXPECT_EQ(decodePayload(kG729Type, payload.data(), 20, ours), decoder.decode(payload.data(), 20));
}

TEST(AudioPayloadTest, OtherTypesAndEmptyPayloadsGiveNothingTable) {
    G729Codec g729;
    const auto block = ramp();
    const std::uint8_t payload[160] = {0xFF, 0x7F, 0x00};
    for (int type : {-1, 8, 13, 11, 101}) {
        EXPECT_TRUE(encodeBlock(type, block.data(), g729).empty()) << "undecided or other type " << type;
        EXPECT_TRUE(decodePayload(type, payload, 160, g729).empty()) << "not played: " << type;
    }
    for (int type : {kPcmuType, kG729Type}) {
        EXPECT_TRUE(decodePayload(type, payload, 0, g729).empty()) << type;
        EXPECT_TRUE(decodePayload(type, nullptr, 160, g729).empty()) << type;
        EXPECT_TRUE(encodeBlock(type, nullptr, g729).empty()) << type;
    }
    // A G.729 frame takes 10 bytes, so 9 hold none.
    EXPECT_TRUE(decodePayload(kG729Type, payload, 9, g729).empty()) << "less than one frame";
}

}  // namespace
}  // namespace sipphone
