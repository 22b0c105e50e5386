// Signal-processing steps that the encoder and the decoder share: LSF and LPC conversions, the filters,
// the adaptive codebook and the gain quantisers.
#pragma once

#include <array>
#include <cstdint>

#include "IlbcTables.h"

namespace ilbc {

using Lpc = std::array<float, kOrder + 1>;  // a[0] = 1
using Lsf = std::array<float, kOrder>;

// LSFs (radians, rising) to the direct-form polynomial.
Lpc lsfToLpc(const Lsf& lsf);
// The inverse; false when the polynomial does not give ten interleaved roots.
bool lpcToLsf(const Lpc& a, Lsf& lsf);
// Keeps the LSFs ordered, apart and inside (0, pi), so that the synthesis filter stays stable.
void stabiliseLsf(Lsf& lsf);
Lpc bandwidthExpand(const Lpc& a, float chirp);
// Levinson-Durbin recursion; false (and a flat filter) when the autocorrelation has no energy.
bool levinson(const float* r, Lpc& a);

// The interpolated filters of the four sub-blocks between the previous and the current LSFs.
std::array<Lpc, kSubBlocks> interpolatedFilters(const Lsf& previous, const Lsf& current);
// The decoded LSF vector of three split indices (without the stability step).
Lsf dequantiseLsf(const std::array<std::uint16_t, 3>& indices);

// In place: 1/A(z), memory = the last kOrder outputs (oldest first).
void synthesisFilter(float* signal, int length, const Lpc& a, float* memory);
// out = A(z) in, memory = the last kOrder inputs (oldest first).
void analysisFilter(const float* in, int length, const Lpc& a, float* out, float* memory);
// Second-order section; memory = {x[n-1], x[n-2], y[n-1], y[n-2]}.
void highPass(const float* in, int length, const float* zeros, const float* poles, float* out,
              float* memory);

// The adaptive codebook over a memory of `memoryLength` samples for vectors of `length` samples.
class Codebook {
public:
    Codebook(const float* memory, int memoryLength, int length);
    int size() const { return 2 * baseSize_; }
    // The lag vectors (and, for 40-sample vectors, the 20 augmented ones) of one half.
    int baseSize() const { return baseSize_; }
    int lagVectors() const { return memoryLength_ - length_ + 1; }
    void vector(int index, float* out) const;

private:
    void build(const float* memory, int index, float* out) const;

    const float* memory_;
    int memoryLength_;
    int length_;
    int baseSize_;
    std::array<float, kCodebookMemory> filtered_{};
};

// Gain of a stage from its index; later stages scale by the magnitude of the stage before.
float dequantiseGain(int stage, int index, float previousGain);
int quantiseGain(int stage, float gain, float previousGain, float* quantised);
inline constexpr std::array<int, kStages> kGainLevels{32, 16, 8};

// Adds the three stages of a codebook excitation: out = sum of gain * vector.
void constructExcitation(const Codebook& codebook, const std::uint16_t* indices,
                         const std::uint16_t* gains, int length, float* out);

// The start state from its scale and sample indices, filtered back through the sub-block's filter.
void decodeStartState(int scaleIndex, const std::uint16_t* samples, const Lpc& a, float* out);
// The encoder's side: x through the same filter, as a circular convolution of kStateShortLength.
void startStateForward(const float* x, const Lpc& a, float* out);

// Conversions between the 7-bit index of the later stages of the first coded sub-block and the
// codebook's full 8-bit index (the stage searches only the part the memory fills).
inline constexpr int kShortSearch = 44;
int expandShortIndex(int transmitted);
int compactShortIndex(int full);

}  // namespace ilbc
