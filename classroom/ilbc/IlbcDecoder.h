// The 20 ms iLBC decoder: residual reconstruction, optional enhancement, synthesis and concealment of
// frames that are lost or cannot be used.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "IlbcDsp.h"
#include "IlbcFrame.h"

namespace ilbc {

enum class Enhancement { Off, On };

// Whether a frame's fields lie inside what the 20 ms mode allows (and its empty-frame bit is clear).
bool frameUsable(const FrameParameters& parameters);

// The excitation of one frame from its parameters and its four sub-block filters.
void decodeResidual(const FrameParameters& parameters, const std::array<Lpc, kSubBlocks>& filters,
                    float* residual);

// Pitch-synchronous smoothing of the decoded excitation. It looks 40 samples ahead, so its output
// lags the plain decoder's by that much.
class Enhancer {
public:
    Enhancer();
    // Takes one frame of excitation and gives the smoothed excitation of the 160 samples that end
    // 40 samples before the newest.
    void process(const float* residual, float* out);
    static constexpr int kDelay = 40;

private:
    static constexpr int kBlock = 80;
    static constexpr int kBuffer = 640;
    void upsample();
    void smoothBlock(int start, float* out) const;
    float periodAt(int position) const;

    std::array<float, kBuffer> buffer_{};
    std::array<float, kBuffer / kBlock> periods_{};
    std::array<std::array<float, kBuffer>, kUpsampling> upsampled_{};
};

class Decoder {
public:
    explicit Decoder(Enhancement enhancement);
    // Decodes one frame to 160 samples (before clamping); a frame that cannot be used is concealed.
    void decode(std::span<const std::uint8_t, kFrameBytes> frame, float* out);
    // Conceals one frame that never arrived.
    void decodeLost(float* out);
    bool lastFrameConcealed() const { return previousLost_; }

private:
    void decodeParameters(const FrameParameters& parameters, float* out);
    void conceal(float* residual);
    void smoothAfterLoss(float* residual) const;
    void finish(const float* residual, const std::array<Lpc, kSubBlocks>& filters, float* out);
    int estimateLag(const float* residual) const;

    Enhancement enhancement_;
    Lsf lsfOld_;
    std::array<float, kOrder> synthesisMemory_{};
    std::array<float, 4> highPassMemory_{};
    std::array<Lpc, kSubBlocks> oldFilters_{};
    Enhancer enhancer_;

    // Concealment state: the last excitation and filter, the pitch lag and how long the loss lasts.
    std::array<float, kBlockLength> previousResidual_{};
    std::array<float, kBlockLength> olderResidual_{};
    Lpc previousLpc_{};
    bool previousLost_ = false;
    int lostCount_ = 0;
    int lastLag_ = 20;
    int concealLag_ = 20;
    float voicing_ = 0.0f;
    std::uint32_t seed_ = 777;
};

}  // namespace ilbc
