#include "IlbcEncoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ilbc {

namespace {

float dot(const float* a, const float* b, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

// Nearest entry of each split codebook (squared error).
std::array<std::uint16_t, 3> quantiseLsf(const Lsf& lsf) {
    std::array<std::uint16_t, 3> indices{};
    int offset = 0;
    int position = 0;
    for (int split = 0; split < 3; ++split) {
        int dim = kLsfSplitDimension[split];
        float best = std::numeric_limits<float>::max();
        for (int i = 0; i < kLsfSplitSize[split]; ++i) {
            const float* entry = kLsfCodebook + offset + i * dim;
            float e = 0.0f;
            for (int k = 0; k < dim; ++k) {
                float d = lsf[position + k] - entry[k];
                e += d * d;
            }
            if (e < best) {
                best = e;
                indices[split] = static_cast<std::uint16_t>(i);
            }
        }
        offset += kLsfSplitSize[split] * dim;
        position += dim;
    }
    return indices;
}

// All-pole weighting filter from rest: the codebook search compares in this domain.
void weight(float* signal, int length, const Lpc& a) {
    std::array<float, kOrder> memory{};
    synthesisFilter(signal, length, a, memory.data());
}

}  // namespace

Encoder::Encoder() {
    std::copy(kLsfMean, kLsfMean + kOrder, lsfOld_.begin());
    lsfQuantisedOld_ = lsfOld_;
}

Lsf Encoder::analyse(const float* block) {
    // 240 samples: 80 of the last frame and this frame, under the asymmetric window.
    float windowed[240];
    for (int n = 0; n < 80; ++n) windowed[n] = lookBack_[n] * kLpcAsymmetricWindow[n];
    for (int n = 0; n < kBlockLength; ++n) windowed[80 + n] = block[n] * kLpcAsymmetricWindow[80 + n];
    std::copy(block + kBlockLength - 80, block + kBlockLength, lookBack_.begin());
    float r[kOrder + 1];
    for (int k = 0; k <= kOrder; ++k) r[k] = dot(windowed, windowed + k, 240 - k) * kLpcLagWindow[k];
    Lpc a;
    levinson(r, a);
    a = bandwidthExpand(a, kChirpSynthesis);
    Lsf lsf;
    if (!lpcToLsf(a, lsf)) lsf = lsfOld_;
    return lsf;
}

void Encoder::searchCodebook(const float* memory, int memoryLength, const float* target, int length,
                             const Lpc& weighting, const std::array<int, kStages>& searchedLags,
                             std::uint16_t* indices,
                             std::uint16_t* gains) const {
    // Memory and target through the weighting filter together, so the target continues the memory.
    float buffer[kCodebookMemory + kSubLength];
    std::copy(memory, memory + memoryLength, buffer);
    std::copy(target, target + length, buffer + memoryLength);
    weight(buffer, memoryLength + length, weighting);
    const float* weightedMemory = buffer;
    float residualTarget[kSubLength];
    std::copy(buffer + memoryLength, buffer + memoryLength + length, residualTarget);

    // Every candidate vector and its energy once; the stages differ only in their targets.
    Codebook codebook(weightedMemory, memoryLength, length);
    const int half = codebook.baseSize();
    const int lags = codebook.lagVectors();
    const int size = codebook.size();
    float vectors[2 * (kCodebookMemory - kSubLength + 1 + kSubLength / 2)][kSubLength];
    float energies[2 * (kCodebookMemory - kSubLength + 1 + kSubLength / 2)];
    for (int index = 0; index < size; ++index) {
        codebook.vector(index, vectors[index]);
        energies[index] = dot(vectors[index], vectors[index], length);
    }
    auto searched = [&](int stage, int index) {
        int inHalf = index % half;
        return inHalf >= lags || inHalf < searchedLags[stage];
    };
    float previousGain = 1.0f;
    for (int stage = 0; stage < kStages; ++stage) {
        float bestError = std::numeric_limits<float>::max();
        int bestIndex = 0;
        int bestGain = 0;
        float bestQuantised = 0.0f;
        for (int index = 0; index < size; ++index) {
            if (!searched(stage, index)) continue;
            float energy = energies[index];
            float cross = dot(vectors[index], residualTarget, length);
            // No quantised gain does better than the exact one: skip what cannot win.
            if (energy > 1e-6f && -cross * cross / energy >= bestError) continue;
            float gain = energy > 1e-6f ? cross / energy : 0.0f;
            float quantised;
            int gainIndex = quantiseGain(stage, gain, previousGain, &quantised);
            float error = quantised * quantised * energy - 2.0f * quantised * cross;
            if (error < bestError) {
                bestError = error;
                bestIndex = index;
                bestGain = gainIndex;
                bestQuantised = quantised;
            }
        }
        for (int n = 0; n < length; ++n) residualTarget[n] -= bestQuantised * vectors[bestIndex][n];
        indices[stage] = static_cast<std::uint16_t>(bestIndex);
        gains[stage] = static_cast<std::uint16_t>(bestGain);
        previousGain = bestQuantised;
    }
}

FrameParameters Encoder::encodeParameters(const float* samples) {
    FrameParameters p;
    float block[kBlockLength];
    // Only DC is taken out here: every decoder high-passes its output already, and a second
    // high-pass at the input would double the phase shift that low voices suffer from it.
    for (int n = 0; n < kBlockLength; ++n) {
        float x = samples[n];
        float y = x - dcInput_ + 0.995f * dcOutput_;
        dcInput_ = x;
        dcOutput_ = y;
        block[n] = y;
    }
    for (float& v : block)
        if (!std::isfinite(v)) v = 0.0f;

    // LSFs: analysis, split quantisation, and the filters of each sub-block.
    Lsf lsf = analyse(block);
    p.lsf = quantiseLsf(lsf);
    Lsf quantised = dequantiseLsf(p.lsf);
    stabiliseLsf(quantised);
    auto synthesis = interpolatedFilters(lsfQuantisedOld_, quantised);
    auto weighting = interpolatedFilters(lsfOld_, lsf);
    for (auto& a : weighting) a = bandwidthExpand(a, kChirpWeighting);
    lsfOld_ = lsf;
    lsfQuantisedOld_ = quantised;

    float residual[kBlockLength];
    for (int s = 0; s < kSubBlocks; ++s)
        analysisFilter(block + s * kSubLength, kSubLength, synthesis[s], residual + s * kSubLength,
                       analysisMemory_.data());

    // The start state goes where two neighbouring sub-blocks hold the most energy; edges count less
    // (their samples lean on the neighbouring blocks), and the middle position a little more.
    static constexpr float kEdge[5] = {1.0f / 6, 2.0f / 6, 3.0f / 6, 4.0f / 6, 5.0f / 6};
    static constexpr float kPositionWeight[3] = {0.9f, 1.0f, 0.9f};
    float bestEnergy = -1.0f;
    for (int start = 1; start < kSubBlocks; ++start) {
        const float* x = residual + (start - 1) * kSubLength;
        float e = 0.0f;
        for (int n = 0; n < kStateLength; ++n) {
            float w = 1.0f;
            if (n < 5) w = kEdge[n];
            if (n >= kStateLength - 5) w = kEdge[kStateLength - 1 - n];
            e += w * x[n] * x[n];
        }
        e *= kPositionWeight[start - 1];
        if (e > bestEnergy) {
            bestEnergy = e;
            p.startBlock = static_cast<std::uint16_t>(start);
        }
    }
    const int start = p.startBlock;
    const int base = (start - 1) * kSubLength;
    float firstEnergy = dot(residual + base, residual + base, kStateShortLength);
    float lastEnergy = dot(residual + base + kExtraLength, residual + base + kExtraLength, kStateShortLength);
    p.stateFirst = firstEnergy > lastEnergy ? 1 : 0;
    const int statePosition = base + (p.stateFirst ? 0 : kExtraLength);

    // Start state: the scale from the largest filtered sample, then each sample to three bits.
    float filtered[kStateShortLength];
    startStateForward(residual + statePosition, synthesis[start - 1], filtered);
    float maximum = 0.0f;
    for (float v : filtered) maximum = std::max(maximum, std::fabs(v));
    float logMaximum = maximum > 10.0f ? std::log10(maximum) : 1.0f;
    int scaleIndex = 0;
    for (int i = 1; i < 64; ++i)
        if (std::fabs(kStateScale[i] - logMaximum) < std::fabs(kStateScale[scaleIndex] - logMaximum)) scaleIndex = i;
    p.scale = static_cast<std::uint16_t>(scaleIndex);
    // Each sample is chosen in turn so that the error, seen through the weighting filter, stays
    // small: the weighted error so far is fed back into the next decision.
    float scale = 4.5f / std::pow(10.0f, kStateScale[scaleIndex]);
    std::array<float, kOrder> errorHistory{};  // weighted error, newest first
    for (int k = 0; k < kStateShortLength; ++k) {
        const Lpc& w = weighting[(statePosition + k) / kSubLength];
        float feedback = 0.0f;
        for (int j = 1; j <= kOrder; ++j) feedback -= w[j] * errorHistory[j - 1];
        float wanted = filtered[k] * scale + feedback;
        int best = 0;
        for (int q = 1; q < 8; ++q)
            if (std::fabs(kStateQuantiser[q] - wanted) < std::fabs(kStateQuantiser[best] - wanted)) best = q;
        p.state[k] = static_cast<std::uint16_t>(best);
        std::copy_backward(errorHistory.begin(), errorHistory.end() - 1, errorHistory.end());
        errorHistory[0] = wanted - kStateQuantiser[best];
    }

    // From here on the encoder builds the decoder's excitation alongside, since each codebook reads
    // what the decoder will have.
    float decoded[kBlockLength] = {};
    decodeStartState(p.scale, p.state.data(), synthesis[start - 1], decoded + statePosition);

    std::array<float, kCodebookMemory> memory{};
    constexpr std::array<int, kStages> kExtraSearch{58, 58, 58};
    if (p.stateFirst) {
        std::copy(decoded + statePosition, decoded + statePosition + kStateShortLength,
                  memory.begin() + (kExtraMemory - kStateShortLength));
        const float* target = residual + statePosition + kStateShortLength;
        searchCodebook(memory.data(), kExtraMemory, target, kExtraLength, weighting[start - 1], kExtraSearch,
                       p.extraIndex.data(), p.extraGain.data());
        Codebook codebook(memory.data(), kExtraMemory, kExtraLength);
        constructExcitation(codebook, p.extraIndex.data(), p.extraGain.data(), kExtraLength,
                            decoded + statePosition + kStateShortLength);
    } else {
        for (int k = 0; k < kStateShortLength; ++k) memory[kExtraMemory - 1 - k] = decoded[statePosition + k];
        float target[kExtraLength];
        for (int k = 0; k < kExtraLength; ++k) target[k] = residual[statePosition - 1 - k];
        searchCodebook(memory.data(), kExtraMemory, target, kExtraLength, weighting[start - 1], kExtraSearch,
                       p.extraIndex.data(), p.extraGain.data());
        Codebook codebook(memory.data(), kExtraMemory, kExtraLength);
        float reversed[kExtraLength];
        constructExcitation(codebook, p.extraIndex.data(), p.extraGain.data(), kExtraLength, reversed);
        for (int k = 0; k < kExtraLength; ++k) decoded[statePosition - 1 - k] = reversed[k];
    }

    int coded = 0;
    // The first coded sub-block's later stages see only the state in their memory.
    auto searchSubBlock = [&](const float* target, const Lpc& w, float* out) {
        std::array<std::uint16_t, kStages> indices{};
        std::array<std::uint16_t, kStages> gains{};
        constexpr int kAll = kCodebookMemory - kSubLength + 1;
        std::array<int, kStages> lags{kAll, kAll, kAll};
        if (coded == 0) lags = {kAll, kShortSearch, kShortSearch};
        searchCodebook(memory.data(), kCodebookMemory, target, kSubLength, w, lags, indices.data(), gains.data());
        Codebook codebook(memory.data(), kCodebookMemory, kSubLength);
        constructExcitation(codebook, indices.data(), gains.data(), kSubLength, out);
        p.index[coded] = indices;
        p.gain[coded] = gains;
        if (coded == 0) {
            p.index[0][1] = static_cast<std::uint16_t>(compactShortIndex(indices[1]));
            p.index[0][2] = static_cast<std::uint16_t>(compactShortIndex(indices[2]));
        }
        std::copy(memory.begin() + kSubLength, memory.end(), memory.begin());
        std::copy(out, out + kSubLength, memory.end() - kSubLength);
        ++coded;
    };

    const int forward = kSubBlocks - start - 1;
    if (forward > 0) {
        std::fill(memory.begin(), memory.end(), 0.0f);
        std::copy(decoded + base, decoded + base + kStateLength, memory.end() - kStateLength);
        for (int s = 0; s < forward; ++s) {
            int sub = start + 1 + s;
            searchSubBlock(residual + sub * kSubLength, weighting[sub], decoded + sub * kSubLength);
        }
    }
    const int backward = start - 1;
    if (backward > 0) {
        int available = std::min(kSubLength * (kSubBlocks + 1 - start), kCodebookMemory);
        std::fill(memory.begin(), memory.end(), 0.0f);
        for (int k = 0; k < available; ++k) memory[kCodebookMemory - 1 - k] = decoded[base + k];
        float reversedTarget[kBlockLength];
        float reversedDecoded[kBlockLength];
        for (int i = 0; i < kSubLength * backward; ++i) reversedTarget[i] = residual[kSubLength * backward - 1 - i];
        for (int s = 0; s < backward; ++s) {
            int sub = backward - 1 - s;
            searchSubBlock(reversedTarget + s * kSubLength, weighting[sub], reversedDecoded + s * kSubLength);
        }
    }
    p.emptyFrame = 0;
    return p;
}

void Encoder::encode(const float* samples, std::span<std::uint8_t, kFrameBytes> frame) {
    packFrame(encodeParameters(samples), frame);
}

}  // namespace ilbc
