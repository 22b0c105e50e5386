#include "engine/SendAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/DtmfTones.h"

namespace sipphone {
namespace {

using Block = std::vector<std::uint8_t>;

// Captured bytes numbered by position, so every block shows where in the stream it came from.
std::vector<std::uint8_t> numbered(int count, int from = 0) {
    std::vector<std::uint8_t> bytes;
    for (int i = from; i < from + count; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
    return bytes;
}

TEST(PcmBlockerTest, TailsWaitForTheNextBufferTable) {
    // Buffer sizes as a capture device delivers them; every byte reaches a block, in order.
    struct Case {
        std::vector<int> buffers;
        int blocks;
        int waiting;
    } cases[] = {
        {{700}, 2, 60},             // two frames, the 60 bytes start the third
        {{700, 260}, 3, 0},         // ...and complete it with the next buffer
        {{320}, 1, 0},
        {{319}, 0, 319},
        {{100, 100, 100, 100}, 1, 80},
        {{1, 639, 1}, 2, 1},
        {{0}, 0, 0},
    };
    for (const Case& c : cases) {
        PcmBlocker blocker;
        std::vector<Block> blocks;
        int offset = 0;
        for (int size : c.buffers) {
            const auto bytes = numbered(size, offset);
            blocker.feed(bytes.data(), size, [&](std::uint8_t* block) { blocks.emplace_back(block, block + 320); });
            offset += size;
        }
        ASSERT_EQ(static_cast<int>(blocks.size()), c.blocks) << c.buffers.size() << " buffers";
        EXPECT_EQ(blocker.waiting(), c.waiting);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            EXPECT_EQ(blocks[b], numbered(320, static_cast<int>(b) * 320)) << "block " << b;
        }
    }
    PcmBlocker blocker;
    int calls = 0;
    blocker.feed(nullptr, 320, [&](std::uint8_t*) { ++calls; });
    EXPECT_EQ(calls, 0);
}

double power(const std::uint8_t* block, double frequency) {
    const double coefficient = 2 * std::cos(2 * 3.14159265358979 * frequency / 8000);
    double previous = 0, beforePrevious = 0;
    for (int n = 0; n < 160; ++n) {
        const double sample = static_cast<std::int16_t>(block[2 * n] | (block[2 * n + 1] << 8));
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// "m" for a microphone block (left as captured), else the digit whose pair dominates the block.
std::string classify(const std::uint8_t* block, const Block& captured) {
    if (Block(block, block + 320) == captured) return "m";
    const int keys[] = {1, 12, 5};
    const char names[] = {'0', '#', '4'};
    for (int i = 0; i < 3; ++i) {
        const auto pair = DtmfTones::frequencies(keys[i]);
        const double own = std::min(power(block, pair.low), power(block, pair.high));
        bool dominant = true;
        for (int other : {697, 770, 852, 941, 1209, 1336, 1477}) {
            if (other == pair.low || other == pair.high) continue;
            // 160 samples resolve 50 Hz: neighbours leak, so a block asks 10 dB, the whole tone 20.
            if (10 * std::log10(own / power(block, other)) < 10) dominant = false;
        }
        if (dominant) return std::string(1, names[i]);
    }
    return "?";
}

TEST(ToneQueueTest, ThreeKeysAtOnceGiveFiveToneBlocksThenOneCaptured) {
    ToneQueue tones;
    ASSERT_TRUE(tones.add(1));
    ASSERT_TRUE(tones.add(12));
    ASSERT_TRUE(tones.add(5));
    const Block captured = numbered(320);
    std::string pattern;
    for (int i = 0; i < 20; ++i) {
        Block block = captured;
        const bool replaced = tones.mix(block.data());
        const std::string kind = classify(block.data(), captured);
        EXPECT_EQ(replaced, kind != "m") << i;
        pattern += kind;
    }
    EXPECT_EQ(pattern, "00000m#####m44444mmm");
    EXPECT_FALSE(tones.playing());
}

TEST(ToneQueueTest, QueueLimitAndBadKeys) {
    ToneQueue tones;
    EXPECT_FALSE(tones.add(0));
    EXPECT_FALSE(tones.add(13));
    EXPECT_FALSE(tones.playing());
    ASSERT_TRUE(tones.add(2));  // plays at once
    for (int i = 0; i < 31; ++i) ASSERT_TRUE(tones.add(3)) << i;
    EXPECT_EQ(tones.waiting(), 31);
    EXPECT_FALSE(tones.add(4)) << "dropped while 31 wait";
    EXPECT_EQ(tones.waiting(), 31);
    // A block later a key fits again, as soon as the playing tone has ended and the next one started.
    Block block(320);
    for (int i = 0; i < 6; ++i) tones.mix(block.data());
    EXPECT_EQ(tones.waiting(), 30);
    EXPECT_TRUE(tones.add(4));
    tones.clear();
    EXPECT_FALSE(tones.playing());
    EXPECT_EQ(tones.waiting(), 0);
    Block untouched = numbered(320);
    EXPECT_FALSE(tones.mix(untouched.data()));
    EXPECT_EQ(untouched, numbered(320));
}

}  // namespace
}  // namespace sipphone
