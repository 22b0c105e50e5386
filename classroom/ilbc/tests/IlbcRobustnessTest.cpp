// Frames the decoder cannot use, lost frames, extreme input, the codec object and its threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "IlbcCodec.h"
#include "IlbcDecoder.h"
#include "IlbcEncoder.h"
#include "support/IlbcMeasures.h"

using namespace ilbc;
using namespace ilbc::measures;

namespace {

using FrameBytes = std::array<std::uint8_t, kFrameBytes>;
using Block = std::array<float, kBlockLength>;

// A voiced vowel-like signal: a pulse train of the given period through two resonances.
Samples voicedSignal(int frames, int period) {
    Samples out(static_cast<std::size_t>(frames) * kBlockLength);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        double x = (n % period == 0) ? 8000.0 : 0.0;
        double y = x + 2 * 0.97 * std::cos(2 * M_PI * 700 / 8000) * y1 - 0.97 * 0.97 * y2;
        y2 = y1;
        y1 = y;
        double z = y + 2 * 0.95 * std::cos(2 * M_PI * 1200 / 8000) * z1 - 0.95 * 0.95 * z2;
        z2 = z1;
        z1 = z;
        out[n] = static_cast<std::int16_t>(std::clamp(z * 0.05, -30000.0, 30000.0));
    }
    return out;
}

// Pitch of one block: the shortest lag (20..150) whose normalised autocorrelation comes within 10 %
// of the highest, so that multiples of the period do not count.
int pitchOf(const Block& x) {
    std::vector<double> score(151, -2.0);
    double highest = -2.0;
    for (int lag = 20; lag <= 150; ++lag) {
        double cross = 0, e1 = 0, e2 = 0;
        for (int n = lag; n < kBlockLength; ++n) {
            cross += x[n] * x[n - lag];
            e1 += x[n] * x[n];
            e2 += x[n - lag] * x[n - lag];
        }
        score[lag] = (e1 > 0 && e2 > 0) ? cross / std::sqrt(e1 * e2) : 0;
        highest = std::max(highest, score[lag]);
    }
    for (int lag = 20; lag <= 150; ++lag) {
        bool peak = score[lag] >= score[lag - 1] && (lag == 150 || score[lag] >= score[lag + 1]);
        if (peak && score[lag] >= 0.9 * highest) return lag;
    }
    return 150;
}

double blockDbfs(const Block& x) {
    double e = 0;
    for (float v : x) e += v * v;
    double rms = std::sqrt(e / kBlockLength);
    return rms > 0 ? 20 * std::log10(rms / 32768) : -200;
}

bool allFinite(const Block& x) {
    return std::all_of(x.begin(), x.end(), [](float v) { return std::isfinite(v); });
}

// Decodes the voiced fixture frame by frame and leaves the decoder after its last good frame.
Block decodeVoiced(Decoder& decoder, const Frames& frames) {
    Block out{};
    for (std::size_t f = 0; f < frames.size() / kFrameBytes; ++f)
        decoder.decode(std::span<const std::uint8_t, kFrameBytes>(frames.data() + f * kFrameBytes, kFrameBytes),
                       out.data());
    return out;
}

}  // namespace

TEST(IlbcRobustness, BadFramesAreConcealedWithFiniteSamples) {
    Frames speech = encodeOurs(loadFixture("speech_male.raw"));
    ASSERT_GT(speech.size(), 60u * kFrameBytes);
    std::mt19937 random(38);
    FrameBytes withEmptyBit;
    std::copy(speech.begin() + 50 * kFrameBytes, speech.begin() + 51 * kFrameBytes, withEmptyBit.begin());
    withEmptyBit[kFrameBytes - 1] |= 1;
    struct Case {
        const char* name;
        FrameBytes frame;
        bool concealed;
    };
    std::vector<Case> cases = {{"all zero", {}, true}, {"empty-frame bit", withEmptyBit, true}};
    FrameBytes ones;
    ones.fill(0xFF);
    cases.push_back({"all 0xFF", ones, true});
    for (int i = 0; i < 20; ++i) {
        FrameBytes r;
        for (auto& b : r) b = static_cast<std::uint8_t>(random());
        cases.push_back({"random", r, unpackFrame(r).emptyFrame != 0 || !frameUsable(unpackFrame(r))});
    }
    for (Enhancement enhancement : {Enhancement::Off, Enhancement::On}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            Decoder decoder(enhancement);
            Block out{};
            for (int f = 40; f < 50; ++f)
                decoder.decode(std::span<const std::uint8_t, kFrameBytes>(speech.data() + f * kFrameBytes, kFrameBytes),
                               out.data());
            for (int repeat = 0; repeat < 3; ++repeat) {
                out.fill(NAN);
                decoder.decode(c.frame, out.data());
                EXPECT_TRUE(allFinite(out));
                EXPECT_EQ(decoder.lastFrameConcealed(), c.concealed);
            }
        }
    }
}

TEST(IlbcRobustness, ConcealmentRepeatsThePitchAndFadesToSilence) {
    for (int period : {45, 64, 90, 100}) {
        for (Enhancement enhancement : {Enhancement::Off, Enhancement::On}) {
            SCOPED_TRACE(period);
            Frames frames = encodeOurs(voicedSignal(30, period));
            Decoder decoder(enhancement);
            Block good = decodeVoiced(decoder, frames);
            int goodPitch = pitchOf(good);
            EXPECT_NEAR(goodPitch, period, 2);
            Block lost{};
            decoder.decodeLost(lost.data());
            EXPECT_TRUE(allFinite(lost));
            EXPECT_NEAR(pitchOf(lost), goodPitch, 2);
            EXPECT_GT(blockDbfs(lost), blockDbfs(good) - 10.0);
            for (int i = 1; i < 20; ++i) decoder.decodeLost(lost.data());
            EXPECT_LT(blockDbfs(lost), -60.0);
        }
    }
}

// After a few lost frames the decoder finds its way back: a little later its output is the one of a
// decoder that lost nothing, and the first good frame is no louder than both the concealment before
// it and the same frame decoded without the loss.
TEST(IlbcRobustness, DecodingRecoversAfterLosses) {
    Frames frames = encodeOurs(loadFixture("speech_female.raw"));
    const int count = static_cast<int>(frames.size() / kFrameBytes);
    ASSERT_GT(count, 80);
    for (Enhancement enhancement : {Enhancement::Off, Enhancement::On}) {
        Decoder intact(enhancement);
        Decoder lossy(enhancement);
        Samples a, b;
        Block out;
        for (int f = 0; f < count; ++f) {
            std::span<const std::uint8_t, kFrameBytes> frame(frames.data() + f * kFrameBytes, kFrameBytes);
            intact.decode(frame, out.data());
            for (float v : out) a.push_back(toSample(v));
            if (f >= 40 && f < 43) {
                lossy.decodeLost(out.data());
            } else {
                lossy.decode(frame, out.data());
            }
            for (float v : out) b.push_back(toSample(v));
        }
        Samples tailA(a.begin() + 50 * kBlockLength, a.end());
        Samples tailB(b.begin() + 50 * kBlockLength, b.end());
        double snr = segmentalSnr(tailA, tailB);
        EXPECT_GT(snr, 25.0);
        Samples lostEnd(b.begin() + 42 * kBlockLength + 80, b.begin() + 43 * kBlockLength);
        Samples backStart(b.begin() + 43 * kBlockLength, b.begin() + 43 * kBlockLength + 80);
        double intactStart = levelDbfs(Samples(a.begin() + 43 * kBlockLength, a.begin() + 43 * kBlockLength + 80));
        EXPECT_LT(levelDbfs(backStart), std::max(intactStart, levelDbfs(lostEnd)) + 1.0);
        std::printf("after three lost frames: %.1f dB from seven frames on; resumes at %.1f dBFS after %.1f dBFS\n",
                    snr, levelDbfs(backStart), levelDbfs(lostEnd));
    }
}

TEST(IlbcRobustness, ExtremeInputEncodesToUsableFrames) {
    struct Case {
        const char* name;
        std::function<std::int16_t(int)> sample;
    };
    std::mt19937 random(1);
    const std::vector<Case> cases = {
        {"silence", [](int) { return std::int16_t{0}; }},
        {"DC", [](int) { return std::int16_t{20000}; }},
        {"full-scale square, period 40", [](int n) { return std::int16_t(n % 40 < 20 ? 32767 : -32768); }},
        {"full-scale square, period 2", [](int n) { return std::int16_t(n % 2 ? 32767 : -32768); }},
        {"negative full scale", [](int) { return std::int16_t{-32768}; }},
        {"full-scale noise", [&](int) { return static_cast<std::int16_t>(random()); }},
        {"one click", [](int n) { return std::int16_t(n == 333 ? 32767 : 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Encoder encoder;
        Decoder decoder(Enhancement::On);
        for (int f = 0; f < 12; ++f) {
            Block in;
            for (int n = 0; n < kBlockLength; ++n) in[n] = c.sample(f * kBlockLength + n);
            FrameBytes frame;
            encoder.encode(in.data(), frame);
            EXPECT_TRUE(frameUsable(unpackFrame(frame)));
            Block out;
            decoder.decode(frame, out.data());
            EXPECT_FALSE(decoder.lastFrameConcealed());
            EXPECT_TRUE(allFinite(out));
        }
    }
}

TEST(IlbcRobustness, DecodedSamplesAreRoundedAndClampedTo16Bits) {
    struct Case {
        float value;
        std::int16_t sample;
    };
    const Case cases[] = {{0.0f, 0},          {1.6f, 2},         {-1.6f, -2},        {32766.7f, 32767},
                          {40000.0f, 32767},  {-32768.4f, -32768}, {-1e30f, -32768}, {INFINITY, 0},
                          {-INFINITY, 0},     {NAN, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(toSample(c.value), c.sample);
    }
}

TEST(IlbcRobustness, CodecWorksOnlyIn20msMode) {
    IlbcCodec codec;
    std::array<std::int16_t, 160> samples{};
    std::array<std::uint8_t, 38> frame{};
    EXPECT_EQ(codec.encode(samples, frame), 0);
    EXPECT_FALSE(codec.initialise(30));
    EXPECT_EQ(codec.encode(samples, frame), 0);
    EXPECT_EQ(codec.decode(frame, samples), 0);
    ASSERT_TRUE(codec.initialise(20));
    Samples voiced = voicedSignal(10, 60);
    for (int f = 0; f < 10; ++f) {
        std::copy(voiced.begin() + f * 160, voiced.begin() + (f + 1) * 160, samples.begin());
        EXPECT_EQ(codec.encode(samples, frame), 38);
        EXPECT_EQ(unpackFrame(frame).emptyFrame, 0);
        EXPECT_EQ(codec.decode(frame, samples), 160);
    }
    EXPECT_GT(levelDbfs(Samples(samples.begin(), samples.end())), -40.0);  // sound comes out
}

TEST(IlbcRobustness, TwoCodecsOnTwoThreadsEncodeAsOneAtATime) {
    const Samples inputs[2] = {loadFixture("speech_male.raw"), loadFixture("speech_female.raw")};
    auto run = [](const Samples& input, Frames& out) {
        IlbcCodec codec;
        codec.initialise(20);
        std::array<std::int16_t, 160> block;
        std::array<std::uint8_t, 38> frame;
        for (std::size_t f = 0; f < input.size() / 160; ++f) {
            std::copy(input.begin() + f * 160, input.begin() + (f + 1) * 160, block.begin());
            codec.encode(block, frame);
            out.insert(out.end(), frame.begin(), frame.end());
            codec.decode(frame, block);
        }
    };
    Frames alone[2];
    run(inputs[0], alone[0]);
    run(inputs[1], alone[1]);
    Frames together[2];
    std::thread a(run, std::cref(inputs[0]), std::ref(together[0]));
    std::thread b(run, std::cref(inputs[1]), std::ref(together[1]));
    a.join();
    b.join();
    EXPECT_FALSE(alone[0].empty());
    EXPECT_EQ(together[0], alone[0]);
    EXPECT_EQ(together[1], alone[1]);
}
