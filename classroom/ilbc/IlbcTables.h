// The numeric tables of the iLBC codec (RFC 3951). Decoders everywhere use the same values, so frames
// interoperate only when every entry is exact; each table names the place of the RFC it comes from.
#pragma once

#include <array>
#include <cstdint>

namespace ilbc {

inline constexpr int kOrder = 10;                 // LPC filter order
inline constexpr int kBlockLength = 160;          // samples per 20 ms frame
inline constexpr int kSubBlocks = 4;              // 40-sample sub-blocks per frame
inline constexpr int kSubLength = 40;
inline constexpr int kStateLength = 80;           // the two sub-blocks that hold the start state
inline constexpr int kStateShortLength = 57;      // scalar-quantised part of the start state
inline constexpr int kExtraLength = kStateLength - kStateShortLength;  // 23 samples, codebook coded
inline constexpr int kCodedSubBlocks = 2;         // sub-blocks outside the start state
inline constexpr int kStages = 3;                 // adaptive codebook stages
inline constexpr int kCodebookMemory = 147;       // memory of a 40-sample sub-block's codebook
inline constexpr int kExtraMemory = 85;           // memory of the 23-sample block's codebook
inline constexpr int kFilterHalf = 4;             // half length of the codebook expansion filter
inline constexpr int kFrameBytes = 38;
inline constexpr int kFrameBits = 304;

// Split vector quantiser of the LSFs: three splits of 3, 3 and 4 coefficients (RFC 3951 3.2.4).
inline constexpr std::array<int, 3> kLsfSplitDimension{3, 3, 4};
inline constexpr std::array<int, 3> kLsfSplitSize{64, 128, 128};
extern const float kLsfCodebook[64 * 3 + 128 * 3 + 128 * 4];
extern const float kLsfMean[kOrder];
// Weight of the previous frame's LSFs in each sub-block's interpolation (20 ms mode).
extern const float kLsfInterpolationWeight[kSubBlocks];

extern const float kLpcAsymmetricWindow[240];
extern const float kLpcLagWindow[kOrder + 1];
inline constexpr float kChirpSynthesis = 0.9025f;
inline constexpr float kChirpWeighting = 0.4222f;

extern const float kStateScale[64];       // log10 of the start state's maximum, 6-bit index
extern const float kStateQuantiser[8];    // 3-bit start state samples

extern const float kCodebookFilter[2 * kFilterHalf];
extern const float kGain5[32];
extern const float kGain4[16];
extern const float kGain3[8];

extern const float kOutputHighPassZeros[3];
extern const float kOutputHighPassPoles[3];

// Quarter-sample interpolation filters of the enhancer: four phases of seven taps.
inline constexpr int kUpsampling = 4;
inline constexpr int kUpsamplingTaps = 7;
extern const float kPolyphase[kUpsampling * kUpsamplingTaps];

}  // namespace ilbc
