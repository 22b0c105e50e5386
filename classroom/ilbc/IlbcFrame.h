// One 20 ms iLBC frame: its parameters and their 304-bit layout (38 bytes).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "IlbcTables.h"

namespace ilbc {

// Every parameter of a frame, as transmitted. Codebook indices are the transmitted values: for the
// second and third stage of the first coded sub-block they are the compacted 7-bit form.
struct FrameParameters {
    std::array<std::uint16_t, 3> lsf{};                  // 6, 7, 7 bits
    std::uint16_t startBlock = 1;                         // 2 bits, 1..3: first sub-block of the state
    std::uint16_t stateFirst = 0;                         // 1 bit: the 57 samples open the state
    std::uint16_t scale = 0;                              // 6 bits
    std::array<std::uint16_t, kStateShortLength> state{}; // 3 bits each
    std::array<std::uint16_t, kStages> extraIndex{};      // 7 bits each
    std::array<std::uint16_t, kStages> extraGain{};       // 5, 4, 3 bits
    std::array<std::array<std::uint16_t, kStages>, kCodedSubBlocks> index{};  // 8,7,7 / 8,8,8
    std::array<std::array<std::uint16_t, kStages>, kCodedSubBlocks> gain{};   // 5,4,3 / 5,4,3
    std::uint16_t emptyFrame = 0;                         // 1 bit, the last of the frame

    bool operator==(const FrameParameters&) const = default;
};

// The bits each field sends in each of the three significance classes (its most significant bits go
// to the earliest class that has any).
using ClassBits = std::array<std::uint8_t, 3>;

// Calls visit(value, classBits) for every field in transmission order (the empty-frame bit apart).
template <typename Parameters, typename Visit>
void forEachField(Parameters& p, Visit&& visit);

// Total bits of a field over the three classes.
constexpr int fieldWidth(const ClassBits& bits) { return bits[0] + bits[1] + bits[2]; }

void packFrame(const FrameParameters& parameters, std::span<std::uint8_t, kFrameBytes> frame);
FrameParameters unpackFrame(std::span<const std::uint8_t, kFrameBytes> frame);

// Bits the layout spends in all, and per class (checked by the tests against 304).
int allocatedBits();
std::array<int, 3> classBits();

// ---------------------------------------------------------------------------------------------------

// RFC 3951 3.8, Table 3.2: bits of each parameter per class in the 20 ms mode.
inline constexpr std::array<ClassBits, 3> kLsfBits{{{6, 0, 0}, {7, 0, 0}, {7, 0, 0}}};
inline constexpr ClassBits kStartBits{2, 0, 0};
inline constexpr ClassBits kStateFirstBits{1, 0, 0};
inline constexpr ClassBits kScaleBits{6, 0, 0};
inline constexpr ClassBits kStateSampleBits{0, 1, 2};
inline constexpr std::array<ClassBits, kStages> kExtraIndexBits{{{6, 0, 1}, {0, 0, 7}, {0, 0, 7}}};
inline constexpr std::array<ClassBits, kStages> kExtraGainBits{{{2, 0, 3}, {1, 1, 2}, {0, 0, 3}}};
inline constexpr std::array<std::array<ClassBits, kStages>, kCodedSubBlocks> kIndexBits{{
    {{{7, 0, 1}, {0, 0, 7}, {0, 0, 7}}},
    {{{0, 0, 8}, {0, 0, 8}, {0, 0, 8}}},
}};
inline constexpr std::array<std::array<ClassBits, kStages>, kCodedSubBlocks> kGainBits{{
    {{{1, 2, 2}, {1, 1, 2}, {0, 0, 3}}},
    {{{1, 1, 3}, {0, 2, 2}, {0, 0, 3}}},
}};

template <typename Parameters, typename Visit>
void forEachField(Parameters& p, Visit&& visit) {
    for (int k = 0; k < 3; ++k) visit(p.lsf[k], kLsfBits[k]);
    visit(p.startBlock, kStartBits);
    visit(p.stateFirst, kStateFirstBits);
    visit(p.scale, kScaleBits);
    for (auto& sample : p.state) visit(sample, kStateSampleBits);
    for (int k = 0; k < kStages; ++k) visit(p.extraIndex[k], kExtraIndexBits[k]);
    for (int k = 0; k < kStages; ++k) visit(p.extraGain[k], kExtraGainBits[k]);
    for (int b = 0; b < kCodedSubBlocks; ++b)
        for (int k = 0; k < kStages; ++k) visit(p.index[b][k], kIndexBits[b][k]);
    for (int b = 0; b < kCodedSubBlocks; ++b)
        for (int k = 0; k < kStages; ++k) visit(p.gain[b][k], kGainBits[b][k]);
}

}  // namespace ilbc
