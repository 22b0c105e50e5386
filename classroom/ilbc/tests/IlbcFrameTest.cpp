// The 38-byte frame: where every parameter's bits go, and that nothing is lost on the way.
#include <gtest/gtest.h>

#include <random>
#include <span>
#include <vector>

#include "IlbcFrame.h"

using namespace ilbc;

namespace {

using FrameBytes = std::array<std::uint8_t, kFrameBytes>;

FrameBytes pack(const FrameParameters& p) {
    FrameBytes bytes{};
    packFrame(p, bytes);
    return bytes;
}

std::vector<int> setBits(const FrameBytes& bytes) {
    std::vector<int> bits;
    for (int i = 0; i < kFrameBits; ++i)
        if ((bytes[i / 8] >> (7 - i % 8)) & 1) bits.push_back(i);
    return bits;
}

FrameParameters zeroParameters() {
    FrameParameters p;
    forEachField(p, [](std::uint16_t& v, const ClassBits&) { v = 0; });
    return p;
}

std::vector<int> range(int first, int count) {
    std::vector<int> r;
    for (int i = 0; i < count; ++i) r.push_back(first + i);
    return r;
}

}  // namespace

TEST(IlbcFrame, AllocationFillsThe304BitsInThreeClasses) {
    EXPECT_EQ(allocatedBits(), kFrameBits);
    EXPECT_EQ(classBits(), (std::array<int, 3>{48, 64, 192}));
}

// Each row sets one field to all ones and names the frame bits that must then be set: the first
// class carries the most significant bits, the empty-frame bit is the very last.
TEST(IlbcFrame, FieldsLandOnTheirBits) {
    struct Case {
        const char* name;
        void (*set)(FrameParameters&);
        std::vector<int> bits;
    };
    const std::vector<Case> cases = {
        {"first LSF split", [](FrameParameters& p) { p.lsf[0] = 63; }, range(0, 6)},
        {"third LSF split", [](FrameParameters& p) { p.lsf[2] = 127; }, range(13, 7)},
        {"start block", [](FrameParameters& p) { p.startBlock = 3; }, range(20, 2)},
        {"state first", [](FrameParameters& p) { p.stateFirst = 1; }, {22}},
        {"scale", [](FrameParameters& p) { p.scale = 63; }, range(23, 6)},
        // 6 bits in class 1 after the 29 bits before it, the last bit opens the codebook part of class 3
        // (after 114 state bits from bit 112).
        {"extra index stage 1", [](FrameParameters& p) { p.extraIndex[0] = 127; }, {29, 30, 31, 32, 33, 34, 226}},
        {"first state sample", [](FrameParameters& p) { p.state[0] = 7; }, {48, 112, 113}},
        {"last state sample", [](FrameParameters& p) { p.state[56] = 5; }, {104, 225}},
        {"second sub-block stage 1 index", [](FrameParameters& p) { p.index[1][0] = 0x81; }, {264, 271}},
        {"second sub-block stage 3 gain", [](FrameParameters& p) { p.gain[1][2] = 4; }, {300}},
        {"empty frame", [](FrameParameters& p) { p.emptyFrame = 1; }, {303}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameParameters p = zeroParameters();
        c.set(p);
        EXPECT_EQ(setBits(pack(p)), c.bits);
        EXPECT_EQ(unpackFrame(pack(p)), p);
    }
}

TEST(IlbcFrame, RandomParametersSurviveARoundTrip) {
    std::mt19937 random(27);
    for (int trial = 0; trial < 500; ++trial) {
        FrameParameters p;
        forEachField(p, [&](std::uint16_t& v, const ClassBits& bits) {
            v = static_cast<std::uint16_t>(random() & ((1u << fieldWidth(bits)) - 1u));
        });
        p.emptyFrame = static_cast<std::uint16_t>(random() & 1u);
        FrameBytes bytes = pack(p);
        ASSERT_EQ(unpackFrame(bytes), p);
        ASSERT_EQ(pack(unpackFrame(bytes)), bytes);
    }
}

TEST(IlbcFrame, EveryFrameOfBytesRepacksToItself) {
    std::mt19937 random(3951);
    for (int trial = 0; trial < 500; ++trial) {
        FrameBytes bytes;
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        ASSERT_EQ(pack(unpackFrame(bytes)), bytes);
    }
}
