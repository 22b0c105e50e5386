/*
 * Checks the G.729 codec against the bcg729 library and the stored DTMF tones against their
 * frequencies. A synthetic PCM signal goes through the codec under test and through a bcg729
 * channel driven directly, and the two results must match exactly. Both sides keep state from
 * frame to frame, so a comparison holds only if each has been fed the same audio in the same
 * order. The tones have no reference to compare with, so their energy is measured one frequency at
 * a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/DtmfTones.h"
#include "engine/G729Codec.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace sipphone {
namespace {

// A speech-like test signal: two gliding tones with an envelope, as little-endian PCM bytes.
std::vector<std::uint8_t> speechLike(int samples, int offset) {
    std::vector<std::uint8_t> pcm;
    // Time runs from the offset, so a block of 160 samples at 0 and one of 480 at 160 join without
    // a jump.
    for (int n = offset; n < offset + samples; ++n) {
        const double t = n / 8000.0;
        // The first tone's phase grows as 3(300t + 40t²), a pitch of 900 + 240t Hz, while the
        // second stays at 1100 Hz. The sum never exceeds 9000 + 4000 = 13000, so the cast to 16
        // bits cannot overflow.
        const double value = 9000 * std::sin(2 * 3.14159265 * (300 + 40 * t) * t * 3) * (0.6 + 0.4 * std::sin(7 * t)) +
                             4000 * std::sin(2 * 3.14159265 * 1100 * t);
        const auto sample = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        pcm.push_back(static_cast<std::uint8_t>(sample & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>(sample >> 8));
    }
    return pcm;
}

// What bcg729 itself makes of the same bytes, frame by frame, from the given encoder state.
std::vector<std::uint8_t> referenceEncode(bcg729EncoderChannelContextStruct* encoder, const std::vector<std::uint8_t>& pcm) {
    std::vector<std::uint8_t> out;
    // A tail shorter than 160 bytes (80 samples) is dropped.
    for (std::size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        std::int16_t frame[80];
        for (int i = 0; i < 80; ++i) frame[i] = static_cast<std::int16_t>(pcm[at + 2 * i] | (pcm[at + 2 * i + 1] << 8));
        std::uint8_t bits[10];
        std::uint8_t length = 0;
        bcg729Encoder(encoder, frame, bits, &length);
        EXPECT_EQ(length, 10);
        out.insert(out.end(), bits, bits + 10);
    }
    return out;
}

TEST(G729CodecTest, EncodeEqualsAFreshBcg729EncoderAcrossCalls) {
    G729Codec codec;
    // The 0 turns voice activity detection off, so every frame comes out as a full 10 bytes, even
    // in silence.
    bcg729EncoderChannelContextStruct* reference = initBcg729EncoderChannel(0);
    const auto first = speechLike(160, 0);
    const auto second = speechLike(480, 160);

    const auto frames = codec.encode(first.data(), 320);
    ASSERT_EQ(frames.size(), 20u) << "320 bytes are two 10-byte frames";
    EXPECT_EQ(frames, referenceEncode(reference, first));
    // The state runs on into the next call, as one continuous encoder's would.
    const auto more = codec.encode(second.data(), static_cast<int>(second.size()));
    EXPECT_EQ(more, referenceEncode(reference, second));
    closeBcg729EncoderChannel(reference);
}

TEST(G729CodecTest, PartialFramesAreIgnoredBothWays) {
    G729Codec codec;
    const auto pcm = speechLike(200, 0);  // 400 bytes
    struct Case {
        int encodeBytes;
        std::size_t encoded;
        int decodeBytes;
        std::size_t decoded;
    } cases[] = {{159, 0, 9, 0}, {160, 10, 10, 160}, {330, 20, 25, 320}, {400, 20, 20, 320}};
    const auto frames = G729Codec().encode(pcm.data(), 320);
    // One codec serves all the cases, so a remainder carried over would show: 159 bytes, then 160,
    // then 330 would make three frames in the third case instead of two.
    for (const Case& c : cases) {
        EXPECT_EQ(codec.encode(pcm.data(), c.encodeBytes).size(), c.encoded) << c.encodeBytes;
        EXPECT_EQ(codec.decode(frames.data(), c.decodeBytes).size(), c.decoded) << c.decodeBytes;
    }
    EXPECT_TRUE(codec.encode(nullptr, 320).empty());
    EXPECT_TRUE(codec.decode(nullptr, 20).empty());
}

TEST(G729CodecTest, DecodeEqualsBcg729) {
    const auto pcm = speechLike(800, 0);
    const auto frames = G729Codec().encode(pcm.data(), static_cast<int>(pcm.size()));
    ASSERT_EQ(frames.size(), 100u);

    G729Codec codec;
    const auto decoded = codec.decode(frames.data(), static_cast<int>(frames.size()));
    // Must stop the test on a mismatch, since the loop below indexes the decoded bytes without a
    // check.
    ASSERT_EQ(decoded.size(), pcm.size());
    bcg729DecoderChannelContextStruct* reference = initBcg729DecoderChannel();
    double signal = 0;
    for (std::size_t frame = 0; frame < 10; ++frame) {
        std::int16_t samples[80];
        // The three zeros mark a frame that arrived, holds speech and is not comfort noise.
        bcg729Decoder(reference, frames.data() + frame * 10, 10, 0, 0, 0, samples);
        for (int i = 0; i < 80; ++i) {
            const std::size_t at = frame * 160 + 2 * static_cast<std::size_t>(i);
            const auto ours = static_cast<std::int16_t>(decoded[at] | (decoded[at + 1] << 8));
            ASSERT_EQ(ours, samples[i]) << "frame " << frame << " sample " << i;
            signal += std::abs(ours);
        }
    }
    // Two silent decoders would also agree, so the mean absolute sample must exceed 500.
    EXPECT_GT(signal / 800, 500) << "the decode carries the signal, not silence";
    closeBcg729DecoderChannel(reference);
}

// Goertzel's algorithm: a two-term recurrence gives the squared magnitude at one frequency. It
// grows with the sample count, so only results over equal counts compare.
double goertzelPower(const std::int16_t* samples, int count, double frequency) {
    const double coefficient = 2 * std::cos(2 * 3.14159265358979 * frequency / 8000);
    double previous = 0, beforePrevious = 0;
    for (int n = 0; n < count; ++n) {
        const double current = samples[n] + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

TEST(DtmfTonesTest, EveryKeyIsItsPairAtTheRightLevel) {
    const int all[] = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
    // Indexed by key - 1: key 1 is the digit 0, keys 2 to 10 are the digits 1 to 9, 11 is star and
    // 12 is pound.
    const DtmfTones::Pair expected[] = {{941, 1336}, {697, 1209}, {697, 1336}, {697, 1477}, {770, 1209}, {770, 1336},
                                        {770, 1477}, {852, 1209}, {852, 1336}, {852, 1477}, {941, 1209}, {941, 1477}};
    for (int key = 1; key <= 12; ++key) {
        const DtmfTones::Pair pair = DtmfTones::frequencies(key);
        EXPECT_EQ(pair.low, expected[key - 1].low) << key;
        EXPECT_EQ(pair.high, expected[key - 1].high) << key;
        const std::int16_t* tone = DtmfTones::tone(key);
        ASSERT_NE(tone, nullptr) << key;
        int peak = 0;
        for (int n = 0; n < DtmfTones::kSamples; ++n) peak = std::max(peak, std::abs(static_cast<int>(tone[n])));
        EXPECT_NEAR(peak, 31600, 100) << key;
        // The whole 801 samples carry the tone: its last 100 samples are as loud as its first.
        const double head = goertzelPower(tone, 100, pair.low);
        const double tail = goertzelPower(tone + DtmfTones::kSamples - 100, 100, pair.low);
        EXPECT_NEAR(tail / head, 1.0, 0.2) << key;
        const double low = goertzelPower(tone, DtmfTones::kSamples, pair.low);
        const double high = goertzelPower(tone, DtmfTones::kSamples, pair.high);
        EXPECT_NEAR(10 * std::log10(low / high), 0, 1) << "two equal sines, key " << key;
        for (int other : all) {
            if (other == pair.low || other == pair.high) continue;
            const double power = goertzelPower(tone, DtmfTones::kSamples, other);
            // 20 dB means each foreign DTMF frequency holds at most a hundredth of the weaker
            // tone's power.
            EXPECT_GE(10 * std::log10(std::min(low, high) / power), 20) << "key " << key << " against " << other;
        }
    }
    // Keys run from 1 to 12; just outside, the tone is null and the low frequency 0.
    EXPECT_EQ(DtmfTones::tone(0), nullptr);
    EXPECT_EQ(DtmfTones::tone(13), nullptr);
    EXPECT_EQ(DtmfTones::frequencies(13).low, 0);
}

}  // namespace
}  // namespace sipphone
