// The 20 ms iLBC encoder: analysis, quantisation of the LSFs, the start state and the adaptive
// codebook stages, and the frame parameters that the decoder rebuilds the same excitation from.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "IlbcDsp.h"
#include "IlbcFrame.h"

namespace ilbc {

class Encoder {
public:
    Encoder();
    // 160 samples (16-bit range, as float) to the parameters of one frame.
    FrameParameters encodeParameters(const float* samples);
    void encode(const float* samples, std::span<std::uint8_t, kFrameBytes> frame);

private:
    Lsf analyse(const float* block);
    void searchCodebook(const float* memory, int memoryLength, const float* target, int length,
                        const Lpc& weighting, const std::array<int, kStages>& searchedLags, std::uint16_t* indices,
                        std::uint16_t* gains) const;

    float dcInput_ = 0.0f;   // DC blocker: last input and output
    float dcOutput_ = 0.0f;
    std::array<float, kOrder> analysisMemory_{};
    std::array<float, 80> lookBack_{};  // the previous frame's last samples for the LPC window
    Lsf lsfOld_;                        // unquantised, for the weighting filters
    Lsf lsfQuantisedOld_;
};

}  // namespace ilbc
