// How the codec sounds, measured: against the input, against libavcodec's decoder of the same frames,
// and against a G.729 round trip of the same audio.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "IlbcDecoder.h"
#include "IlbcFrame.h"
#include "support/IlbcMeasures.h"

using namespace ilbc;
using namespace ilbc::measures;

namespace {

// libavcodec's decoder starts from a different filter state than the RFC's, and its first frame can
// come out loud when the frame is near silence; comparisons with it start at the second frame.
Samples fromSecondFrame(const Samples& x) { return Samples(x.begin() + kBlockLength, x.end()); }

FrameParameters frameAt(const Frames& frames, std::size_t index) {
    return unpackFrame(std::span<const std::uint8_t, kFrameBytes>(frames.data() + index * kFrameBytes, kFrameBytes));
}

void appendFrame(Frames& frames, const FrameParameters& p) {
    std::size_t at = frames.size();
    frames.resize(at + kFrameBytes);
    packFrame(p, std::span<std::uint8_t, kFrameBytes>(frames.data() + at, kFrameBytes));
}

}  // namespace

TEST(IlbcQuality, SpeechAndSweepMeetTheirFloors) {
    ReferenceDecoder probe;
    if (!probe.ready()) GTEST_SKIP() << "libavcodec has no iLBC decoder here";
    for (const char* name : {"speech_male.raw", "speech_female.raw", "sweep.raw"}) {
        SCOPED_TRACE(name);
        Samples input = loadFixture(name);
        ASSERT_GE(input.size(), 100u * kBlockLength);
        Frames frames = encodeOurs(input);
        ASSERT_EQ(frames.size(), input.size() / kBlockLength * kFrameBytes);
        for (std::size_t f = 0; f < frames.size() / kFrameBytes; ++f) {
            FrameParameters p = frameAt(frames, f);
            ASSERT_EQ(p.emptyFrame, 0);
            ASSERT_TRUE(frameUsable(p)) << "frame " << f;
        }

        int refused = -1;
        Samples reference = decodeReference(frames, &refused);
        EXPECT_EQ(refused, 0);
        Samples g729 = g729RoundTrip(input);
        int g729Delay = bestDelay(input, g729, 80);
        double ours = segmentalSnr(fromSecondFrame(input), fromSecondFrame(reference));
        double theirs = segmentalSnr(input, g729, g729Delay);
        EXPECT_GE(ours, 6.0);
        EXPECT_GE(ours, theirs);

        Samples plain = decodeOurs(frames, false);
        double agreement = segmentalSnr(fromSecondFrame(reference), fromSecondFrame(plain));
        EXPECT_GE(agreement, 20.0);

        Samples enhanced = decodeOurs(frames, true);
        int delay = bestDelay(plain, enhanced, 80);
        EXPECT_EQ(delay, Enhancer::kDelay);
        double smoothing = segmentalSnr(plain, enhanced, delay);
        EXPECT_GE(smoothing, 5.0);
        EXPECT_LT(smoothing, 40.0);  // the enhancer does change the signal
        // libavcodec's decoder does not enhance: the plain setting is the one that matches it.
        double enhancedAgreement = segmentalSnr(fromSecondFrame(reference), fromSecondFrame(enhanced), delay);
        EXPECT_GT(agreement, enhancedAgreement);

        std::printf("%s: ours via libavcodec %.2f dB, G.729 %.2f dB (delay %d); our plain decoder vs libavcodec "
                    "%.2f dB (enhanced: %.2f dB); enhanced vs plain %.2f dB at delay %d\n",
                    name, ours, theirs, g729Delay, agreement, enhancedAgreement, smoothing, delay);
    }
}

TEST(IlbcQuality, SilenceStaysSilent) {
    Samples input = loadFixture("silence.raw");
    ASSERT_FALSE(input.empty());
    Frames frames = encodeOurs(input);
    EXPECT_LT(levelDbfs(decodeOurs(frames, true)), -60.0);
    EXPECT_LT(levelDbfs(decodeOurs(frames, false)), -60.0);
    ReferenceDecoder probe;
    if (probe.ready()) {
        // libavcodec's loud first frame (see above) rings on through the next two.
        Samples reference = decodeReference(frames);
        EXPECT_LT(levelDbfs(Samples(reference.begin() + 3 * kBlockLength, reference.end())), -60.0);
    }
}

// Walks each field through every value the 20 ms mode allows, the other fields taken from speech
// frames, and compares our plain decoder with libavcodec's over the whole walk. A wrong table entry or
// bit position shows as a field whose walk disagrees.
TEST(IlbcQuality, EveryFieldValueDecodesLikeTheReference) {
    ReferenceDecoder probe;
    if (!probe.ready()) GTEST_SKIP() << "libavcodec has no iLBC decoder here";
    Samples input = loadFixture("speech_female.raw");
    Frames speech = encodeOurs(input);
    const std::size_t speechFrames = speech.size() / kFrameBytes;
    constexpr std::size_t kLeadIn = 10;

    FrameParameters shape;
    int fieldCount = 0;
    forEachField(shape, [&](std::uint16_t&, const ClassBits&) { ++fieldCount; });

    double worst = 1e9;
    double worstFrame = 1e9;
    std::string report;
    for (int field = 0; field < fieldCount; ++field) {
        Frames walk(speech.begin(), speech.begin() + kLeadIn * kFrameBytes);
        int values = 0;
        int first = 0;
        {
            int at = 0;
            FrameParameters p = shape;
            forEachField(p, [&](std::uint16_t& v, const ClassBits& bits) {
                if (at++ != field) return;
                values = 1 << fieldWidth(bits);
                if (&v == &p.startBlock) first = 1;
                for (auto& extra : p.extraIndex)
                    if (&v == &extra) values = 2 * (kExtraMemory - kExtraLength + 1);
            });
        }
        for (int value = first; value < values; ++value) {
            std::size_t source = kLeadIn + static_cast<std::size_t>(value) % (speechFrames - kLeadIn);
            FrameParameters p = frameAt(speech, source);
            int at = 0;
            forEachField(p, [&](std::uint16_t& v, const ClassBits&) {
                if (at++ == field) v = static_cast<std::uint16_t>(value);
            });
            appendFrame(walk, p);
        }
        Samples reference = decodeReference(walk);
        Samples ours = decodeOurs(walk, false);
        double snr = segmentalSnr(fromSecondFrame(reference), fromSecondFrame(ours));
        worst = std::min(worst, snr);
        // The weakest single frame of the walk, so that one wrong entry cannot hide in the mean.
        double weakest = 50.0;
        for (std::size_t f = kLeadIn; f < walk.size() / kFrameBytes; ++f) {
            Samples r(reference.begin() + f * kBlockLength, reference.begin() + (f + 1) * kBlockLength);
            Samples o(ours.begin() + f * kBlockLength, ours.begin() + (f + 1) * kBlockLength);
            if (levelDbfs(r) > -40.0) weakest = std::min(weakest, segmentalSnr(r, o));
        }
        worstFrame = std::min(worstFrame, weakest);
        EXPECT_GE(snr, 20.0) << "field " << field;
        EXPECT_GE(weakest, 10.0) << "field " << field;
        char line[64];
        std::snprintf(line, sizeof line, "%d:%.1f/%.1f ", field, snr, weakest);
        report += line;
    }
    std::printf("field walk, dB per field (0-2 LSF, 3 start, 4 position, 5 scale, 6-62 state, 63-68 "
                "23-sample block, 69-80 sub-blocks; mean/weakest frame): %s\nworst %.2f dB, weakest frame %.2f dB\n",
                report.c_str(), worst, worstFrame);
}
