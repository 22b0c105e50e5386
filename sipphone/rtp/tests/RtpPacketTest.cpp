/*
 * Checks the packet-level building blocks without a socket: mu-law conversion, RTP parsing and
 * writing, transcoding between payload types, the choice of silent frames and media time
 * arithmetic. Most cases are tables of literal bytes with the expected result beside them, so a
 * new case is usually one more row. The clock test is the one that touches shared state, the
 * process-wide media clock, and it takes its own clock away again.
 */
#include "rtp/RtpPacket.h"

#include <gtest/gtest.h>

#include <vector>

#include "rtp/G711.h"
#include "rtp/MediaTime.h"

namespace sipphone {
namespace {

// Mu-law has two codes for zero, 0xFF and 0x7F. Encoding gives 0xFF for 0 and 0x7F for -1, and
// full-scale input ends at the outermost codes, so 32767 comes back as 32124.
TEST(G711Test, MuLawCodesAndSamples) {
    const std::pair<std::uint8_t, std::int16_t> decoded[] = {
        {0x00, -32124}, {0xFF, 0}, {0x7F, 0}, {0x80, 32124}, {0xF0, 120}, {0x70, -120}, {0xEF, 132}};
    for (const auto& [code, sample] : decoded) EXPECT_EQ(muLawToLinear(code), sample) << int(code);
    const std::pair<std::int16_t, std::uint8_t> encoded[] = {
        {-1, 0x7F}, {0, 0xFF}, {32767, 0x80}, {-32768, 0x00}, {120, 0xF0}, {-120, 0x70}, {1, 0xFF}};
    for (const auto& [sample, code] : encoded) EXPECT_EQ(linearToMuLaw(sample), code) << sample;
    for (int code = 0; code < 256; ++code) {
        const std::int16_t sample = muLawToLinear(static_cast<std::uint8_t>(code));
        // Samples are compared, not codes: 0x7F decodes to 0, which encodes to 0xFF, so the code
        // itself would not survive.
        EXPECT_EQ(muLawToLinear(linearToMuLaw(sample)), sample) << code;
    }
}

TEST(RtpPacketTest, ParseKeepsOnlyThePayload) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> datagram;
        bool parses;
        std::vector<std::uint8_t> payload;
    };
    // Sequence 0x000a is 10 and timestamp 0x0140 is 320, as checked for each row that parses.
    const std::vector<std::uint8_t> header{0x80, 0x00, 0x00, 0x0a, 0, 0, 0x01, 0x40, 0x11, 0x22, 0x33, 0x44};
    // The first byte holds the version in its top two bits, then the padding flag (0x20), the
    // extension flag (0x10) and the CSRC count in the low four.
    auto with = [&](std::uint8_t first, std::vector<std::uint8_t> rest) {
        std::vector<std::uint8_t> d = header;
        d[0] = first;
        d.insert(d.end(), rest.begin(), rest.end());
        return d;
    };
    // An extension's length counts 32-bit words after its own 4-byte head: length 1 skips 8 bytes
    // in all and leaves the 8. The last padding byte counts itself, so 3 removes {0, 0, 3}, while
    // 0 is impossible and 5 exceeds the two bytes there.
    const Case cases[] = {
        {"plain", with(0x80, {1, 2, 3}), true, {1, 2, 3}},
        {"version 1", with(0x40, {1, 2, 3}), false, {}},
        {"shorter than a header", std::vector<std::uint8_t>(header.begin(), header.begin() + 11), false, {}},
        {"one CSRC", with(0x81, {9, 9, 9, 9, 5, 6}), true, {5, 6}},
        {"CSRCs past the end", with(0x82, {9, 9, 9, 9, 5}), false, {}},
        {"extension", with(0x90, {0xbe, 0xde, 0, 1, 7, 7, 7, 7, 8}), true, {8}},
        {"extension past the end", with(0x90, {0xbe, 0xde, 0, 2, 7, 7, 7, 7}), false, {}},
        {"padding", with(0xA0, {1, 2, 0, 0, 3}), true, {1, 2}},
        {"padding beyond the payload", with(0xA0, {1, 5}), false, {}},
        {"padding count 0", with(0xA0, {1, 0}), false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto packet = RtpPacket::parse(c.datagram.data(), c.datagram.size());
        ASSERT_EQ(packet.has_value(), c.parses);
        // A rejected row has no fields to check.
        if (!packet) continue;
        EXPECT_EQ(packet->payload(), c.payload);
        EXPECT_EQ(packet->sequence(), 10);
        EXPECT_EQ(packet->timestamp(), 320u);
        EXPECT_EQ(packet->ssrc(), 0x11223344u);
        EXPECT_EQ(packet->datagram()[0], 0x80) << "sent on without CSRCs, extension or padding";
    }
}

TEST(RtpPacketTest, NewPacketAndFields) {
    RtpPacket packet(3);
    EXPECT_EQ(packet.datagram(), (std::vector<std::uint8_t>{0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The bytes alone cannot tell an unset sequence from sequence 0, so the packet tracks that
    // separately.
    EXPECT_FALSE(packet.sequenceSet());
    packet.setMarker(true);
    packet.setPayloadType(18);
    packet.setSequence(0xABCD);
    packet.setTimestamp(0x01020304);
    packet.setSsrc(0xDEADBEEF);
    EXPECT_TRUE(packet.sequenceSet() && packet.timestampSet());
    // 0x92 is the marker bit 0x80 plus type 18 (0x12). The multi-byte fields are written high byte
    // first.
    const std::vector<std::uint8_t> expected{0x80, 0x92, 0xAB, 0xCD, 1, 2, 3, 4, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0};
    EXPECT_EQ(packet.datagram(), expected);
}

TEST(RtpPacketTest, TranscodeBetweenMuLawAndLinear) {
    RtpPacket mu(2);
    mu.payload() = {0x00, 0xFF};
    mu.setSequence(7);
    mu.setTimestamp(99);
    mu.setSsrc(5);
    const auto linear = transcode(11, mu);
    ASSERT_TRUE(linear);
    EXPECT_EQ(linear->payloadType(), 11);
    // Samples lie low byte first: -32124 is 0x8284, stored as 0x84, 0x82.
    EXPECT_EQ(linear->payload(), (std::vector<std::uint8_t>{0x84, 0x82, 0, 0}));  // -32124, 0
    EXPECT_EQ(linear->sequence(), 7);
    EXPECT_EQ(linear->timestamp(), 99u);
    EXPECT_EQ(linear->ssrc(), 0u) << "the SSRC is not copied";
    const auto back = transcode(0, *linear);
    ASSERT_TRUE(back);
    // The round trip is exact for these two codes; 0x7F would have come back as 0xFF.
    EXPECT_EQ(back->payload(), mu.payload());
    EXPECT_FALSE(transcode(18, mu)) << "mu-law to G.729 cannot be converted";
}

// A row must match by type or by name and also suit the frame length: type 0 is PCMU at 160 bytes
// but UNKNOWN at 100. Type 97 is dynamic, so only the name can identify it.
TEST(ConcealmentTest, RowsByTypeOrName) {
    struct Case {
        int type;
        const char* name;
        int bytes;
        const char* found;
        std::vector<std::uint8_t> frameStart;  // the first bytes of a silent frame of that length
    };
    // The last two bytes repeat the first two, which shows that the 10-byte pattern starts over.
    const std::vector<std::uint8_t> g729{0x78, 0xbe, 0xc0, 0xa0, 0x00, 0xfa, 0xc2, 0x00, 0x07, 0xd6, 0x78, 0xbe};
    const Case cases[] = {
        {0, "", 160, "PCMU", {0xFF, 0xFF, 0xFF}},   {8, "", 240, "PCMA", {0x55, 0x55, 0x55}},
        {22, "", 60, "G726R24", {0xFF, 0xFF}},      {0, "", 100, "UNKNOWN", {0, 0, 0}},
        {97, "PCMA", 80, "PCMA", {0x55}},           {97, "", 80, "UNKNOWN", {0}},
        {18, "", 200, "G729", g729},                {18, "", 20, "G729", g729},
        {97, "G729", 40, "G729", g729},             {18, "", 25, "UNKNOWN", {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + "/" + std::to_string(c.bytes));
        const auto& row = findConcealment(c.type, c.name, c.bytes);
        EXPECT_EQ(row.name, c.found);
        // Filled with 0xEE beforehand, so the zeros expected of an UNKNOWN row must really have
        // been written.
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(c.bytes), 0xEE);
        row.fill(frame.data(), c.bytes);
        EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(c.frameStart.size())),
                  c.frameStart);
    }
}

// Microseconds since 1970, a quarter of a second past a whole second.
std::int64_t fixedClock() { return 1700000000LL * 1000000 + 250000; }

TEST(MediaTimeTest, ArithmeticAndTheSetClock) {
    setMediaClock(&fixedClock);
    const MediaTime now = MediaTime::now();
    // Taken away before the checks, so that a failing one cannot leave the fixed clock to later
    // tests.
    setMediaClock(nullptr);
    EXPECT_EQ(now.seconds, 1700000000u);
    // A microsecond is about 4294.97 units of 1/2^32 second; the whole number 4294 is used, so
    // fractions come out slightly low.
    EXPECT_EQ(now.fraction, 250000u * 4294);
    const MediaTime later = now.plusMs(1800);
    // 0.25 s plus 1.8 s is 2.05 s, two whole seconds on.
    EXPECT_EQ(later.seconds, 1700000002u) << "the fraction carries into the seconds";
    EXPECT_EQ(MediaTime::differenceMs(later, now), 1800);
    EXPECT_EQ(MediaTime::differenceMs(now, later), -1800);
    EXPECT_TRUE(later.laterThan(now));
    EXPECT_EQ(later.minusMs(1800), now) << "back where it was";
    // The fields are unsigned, so going below zero would otherwise wrap to a huge time.
    EXPECT_EQ((MediaTime{0, 5}).minusMs(10), (MediaTime{0, 0})) << "never below zero";
}

}  // namespace
}  // namespace sipphone
