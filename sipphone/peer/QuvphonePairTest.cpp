// Two engines, each Quvphone.dll in a test host of its own, calling each other on 127.0.0.1: A's
// microphone (SDL's disk driver reading a file of samples) is heard in B's speaker file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/DtmfTones.h"
#include "engine/G729Codec.h"
#include "peer/QuvphoneHostProcess.h"
#include "rtp/G711.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace sipphone::peer {
namespace {

using Block = std::vector<std::uint8_t>;  // 20 ms: 320 bytes of 16-bit samples

std::string speech(int count) {
    std::string out;
    for (int n = 0; n < count; ++n) {
        const double t = n / 8000.0;
        const double value = 5000 * std::sin(2 * M_PI * (420 + 80 * t) * t) + 1500 * std::sin(2 * M_PI * 180 * t) + 3;
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    return out;
}

std::vector<Block> blocksOf(const std::string& bytes) {
    std::vector<Block> out;
    for (std::size_t at = 0; at + 320 <= bytes.size(); at += 320) out.emplace_back(bytes.begin() + at, bytes.begin() + at + 320);
    return out;
}

Block muLawRoundTrip(const Block& block) {
    Block out;
    for (std::size_t i = 0; i < block.size(); i += 2) {
        const std::int16_t sample = muLawToLinear(linearToMuLaw(static_cast<std::int16_t>(block[i] | block[i + 1] << 8)));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) & 0xFF));
        out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8));
    }
    return out;
}

double power(const Block& block, double frequency) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / 8000);
    double previous = 0, beforePrevious = 0;
    for (std::size_t n = 0; n + 1 < block.size(); n += 2) {
        const double current = static_cast<std::int16_t>(block[n] | block[n + 1] << 8) + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// The key (of those given) whose pair stands 10 dB over every other key frequency, else '?'.
char keyOf(const Block& block, const std::vector<std::pair<int, char>>& keys) {
    for (const auto& [key, name] : keys) {
        const auto pair = DtmfTones::frequencies(key);
        const double own = std::min(power(block, pair.low), power(block, pair.high));
        bool dominant = true;
        for (int other : {697, 770, 852, 941, 1209, 1336, 1477}) {
            if (other != pair.low && other != pair.high && 10 * std::log10(own / power(block, other)) < 10) dominant = false;
        }
        if (dominant) return name;
    }
    return '?';
}

// The speaker file in 20 ms blocks without the silent ones (the queue's under-runs; the device takes
// 20 ms at a time, so every block is one pushed frame or silence).
std::vector<Block> heardBlocks(const std::string& file) {
    std::vector<Block> out;
    for (Block& block : blocksOf(testsupport::readFile(file))) {
        bool silent = true;
        for (std::uint8_t b : block) silent = silent && b == 0;
        if (!silent) out.push_back(std::move(block));
    }
    return out;
}

struct Mode {
    const char* name;
    int codecMode;  // 1: PCMU only, 0: G.729 only
    bool keys;
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

class QuvphonePair : public ::testing::TestWithParam<Mode> {};

TEST_P(QuvphonePair, BHearsTheMicrophoneAndKeysOfAAndItsHangUp) {
    const Mode mode = GetParam();
    testsupport::TemporaryFolder folder;
    const std::string microphone = speech(8000 * 3 / 2);  // 1.5 s
    folder.write("a-mic.raw", microphone);
    folder.write("b-mic.raw", std::string(320, '\0'));
    testsupport::ScopedSetting driver("SDL_AUDIODRIVER", "disk");

    std::unique_ptr<Host> a, b;
    {
        testsupport::ScopedSetting in("SDL_DISKAUDIOFILEIN", folder / "a-mic.raw");
        testsupport::ScopedSetting out("SDL_DISKAUDIOFILE", folder / "a-speaker.raw");
        a = std::make_unique<Host>(9);  // its peer follows once B runs
    }
    ASSERT_NE(a->port(), 0);
    {
        testsupport::ScopedSetting in("SDL_DISKAUDIOFILEIN", folder / "b-mic.raw");
        testsupport::ScopedSetting out("SDL_DISKAUDIOFILE", folder / "b-speaker.raw");
        b = std::make_unique<Host>(a->port());
    }
    ASSERT_NE(b->port(), 0);
    ASSERT_EQ(a->command("server " + std::to_string(b->port())), 1);
    for (auto [host, name] : {std::pair{a.get(), "Alice alice"}, std::pair{b.get(), "Bob bob"}}) {
        ASSERT_EQ(host->command("init " + std::to_string(mode.codecMode)), 1);
        ASSERT_EQ(host->command("password secret"), 1);
        ASSERT_EQ(host->command("direction 2 127.0.0.1"), 1);
        ASSERT_EQ(host->command("direction 1 127.0.0.1"), 1);
        ASSERT_EQ(host->command(std::string("account 2 ") + name), 1);
    }

    ASSERT_EQ(a->command("call Bob 8002"), 1);
    ASSERT_NE(b->waitFor("event 1148 ", 3000), "") << b->transcript() << a->transcript();
    ASSERT_EQ(b->command("answer"), 1);
    ASSERT_NE(a->waitFor("event 1129 ", 3000), "") << a->transcript() << b->transcript();
    // Both engines bind from 10000 upwards: the offer and the answer name different ports.
    const std::string offer = a->waitFor("media ", 1000), answer = b->waitFor("media ", 1000);
    ASSERT_FALSE(offer.empty());
    ASSERT_FALSE(answer.empty());
    EXPECT_NE(offer, answer);

    // 0.3 s into the call A presses "0" and "#".
    const long long answered = nowMs();
    while (nowMs() < answered + 300) ::usleep(10000);
    if (mode.keys) {
        ASSERT_EQ(a->command("key 1"), 1);
        ASSERT_EQ(a->command("key 12"), 1);
    }
    // B has heard the whole microphone (at most 4 s).
    const std::vector<Block> spoken = blocksOf(microphone);
    std::vector<Block> heard;
    for (const long long end = nowMs() + 4000; nowMs() < end; ::usleep(50000)) {
        heard = heardBlocks(folder / "b-speaker.raw");
        if (heard.size() >= spoken.size()) break;
    }
    ASSERT_EQ(a->command("stop"), 1);
    EXPECT_NE(b->waitFor("event 1130 ", 3000), "") << "A's hang-up ends B's call\n" << b->transcript();
    heard = heardBlocks(folder / "b-speaker.raw");
    ASSERT_GE(heard.size(), spoken.size());

    if (mode.codecMode == 1) {
        // Every block is A's block through mu-law and back, or a key's tone in its place.
        std::string pattern;
        for (std::size_t i = 0; i < spoken.size(); ++i) {
            pattern += heard[i] == muLawRoundTrip(spoken[i]) ? 'm' : keyOf(heard[i], {{1, '0'}, {12, '#'}});
        }
        const std::size_t first = pattern.find_first_not_of('m');
        ASSERT_NE(first, std::string::npos) << pattern;
        EXPECT_EQ(pattern.substr(first, 12), "00000m#####m") << pattern;
        EXPECT_EQ(pattern.find_first_not_of('m', first + 12), std::string::npos) << pattern;
    } else {
        // A fresh bcg729 encoder at A and decoder at B, frame after frame.
        G729Codec encoder, decoder;
        for (std::size_t i = 0; i < spoken.size(); ++i) {
            const auto frames = encoder.encode(spoken[i].data(), 320);
            EXPECT_EQ(heard[i], decoder.decode(frames.data(), 20)) << "block " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, QuvphonePair,
                         ::testing::Values(Mode{"PcmuWithKeys", 1, true}, Mode{"G729", 0, false}),
                         [](const ::testing::TestParamInfo<Mode>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace sipphone::peer
