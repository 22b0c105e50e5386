#include "IlbcDecoder.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ilbc {

namespace {

constexpr int kExtraCodebookSize = 2 * (kExtraMemory - kExtraLength + 1);

float dot(const float* a, const float* b, int n) {
    float s = 0.0f;
    for (int i = 0; i < n; ++i) s += a[i] * b[i];
    return s;
}

Lpc flatFilter() {
    Lpc a{};
    a[0] = 1.0f;
    return a;
}

}  // namespace

bool frameUsable(const FrameParameters& p) {
    if (p.emptyFrame != 0) return false;
    if (p.startBlock < 1 || p.startBlock > kSubBlocks - 1) return false;
    for (auto index : p.extraIndex)
        if (index >= kExtraCodebookSize) return false;
    return true;
}

void decodeResidual(const FrameParameters& p, const std::array<Lpc, kSubBlocks>& filters, float* residual) {
    const int start = p.startBlock;
    const int base = (start - 1) * kSubLength;
    const int statePosition = base + (p.stateFirst ? 0 : kExtraLength);
    decodeStartState(p.scale, p.state.data(), filters[start - 1], residual + statePosition);

    std::array<float, kCodebookMemory> memory{};
    // The 23 samples beside the state: after it in time, or before it (coded time-reversed).
    if (p.stateFirst) {
        std::fill(memory.begin(), memory.end(), 0.0f);
        std::copy(residual + statePosition, residual + statePosition + kStateShortLength,
                  memory.begin() + (kExtraMemory - kStateShortLength));
        Codebook codebook(memory.data(), kExtraMemory, kExtraLength);
        constructExcitation(codebook, p.extraIndex.data(), p.extraGain.data(), kExtraLength,
                            residual + statePosition + kStateShortLength);
    } else {
        std::fill(memory.begin(), memory.end(), 0.0f);
        for (int k = 0; k < kStateShortLength; ++k) memory[kExtraMemory - 1 - k] = residual[statePosition + k];
        Codebook codebook(memory.data(), kExtraMemory, kExtraLength);
        float reversed[kExtraLength];
        constructExcitation(codebook, p.extraIndex.data(), p.extraGain.data(), kExtraLength, reversed);
        for (int k = 0; k < kExtraLength; ++k) residual[statePosition - 1 - k] = reversed[k];
    }

    int coded = 0;
    auto indicesOf = [&](int block) {
        std::array<std::uint16_t, kStages> indices = p.index[block];
        if (block == 0) {
            indices[1] = static_cast<std::uint16_t>(expandShortIndex(indices[1]));
            indices[2] = static_cast<std::uint16_t>(expandShortIndex(indices[2]));
        }
        return indices;
    };

    // Sub-blocks after the state, forwards in time.
    const int forward = kSubBlocks - start - 1;
    if (forward > 0) {
        std::fill(memory.begin(), memory.end(), 0.0f);
        std::copy(residual + base, residual + base + kStateLength, memory.end() - kStateLength);
        for (int s = 0; s < forward; ++s, ++coded) {
            float* target = residual + (start + 1 + s) * kSubLength;
            Codebook codebook(memory.data(), kCodebookMemory, kSubLength);
            auto indices = indicesOf(coded);
            constructExcitation(codebook, indices.data(), p.gain[coded].data(), kSubLength, target);
            std::copy(memory.begin() + kSubLength, memory.end(), memory.begin());
            std::copy(target, target + kSubLength, memory.end() - kSubLength);
        }
    }

    // Sub-blocks before the state, coded backwards in time.
    const int backward = start - 1;
    if (backward > 0) {
        int available = std::min(kSubLength * (kSubBlocks + 1 - start), kCodebookMemory);
        std::fill(memory.begin(), memory.end(), 0.0f);
        for (int k = 0; k < available; ++k) memory[kCodebookMemory - 1 - k] = residual[base + k];
        float reversed[kBlockLength];
        for (int s = 0; s < backward; ++s, ++coded) {
            float* target = reversed + s * kSubLength;
            Codebook codebook(memory.data(), kCodebookMemory, kSubLength);
            auto indices = indicesOf(coded);
            constructExcitation(codebook, indices.data(), p.gain[coded].data(), kSubLength, target);
            std::copy(memory.begin() + kSubLength, memory.end(), memory.begin());
            std::copy(target, target + kSubLength, memory.end() - kSubLength);
        }
        for (int i = 0; i < kSubLength * backward; ++i) residual[kSubLength * backward - 1 - i] = reversed[i];
    }
}

// --- enhancer ---------------------------------------------------------------------------------------

Enhancer::Enhancer() { periods_.fill(40.0f); }

float Enhancer::periodAt(int position) const {
    int block = std::clamp(position / kBlock, 0, static_cast<int>(periods_.size()) - 1);
    return periods_[block];
}

void Enhancer::upsample() {
    // upsampled_[q][m] is the excitation at m + q/4, from the quarter-sample filters; samples outside
    // the buffer count as zero.
    static constexpr int kRow[kUpsampling] = {0, 3, 2, 1};     // filter row of each quarter
    static constexpr int kCentre[kUpsampling] = {0, 0, 1, 1};  // its centre relative to m
    std::copy(buffer_.begin(), buffer_.end(), upsampled_[0].begin());
    for (int quarter = 1; quarter < kUpsampling; ++quarter) {
        const float* taps = kPolyphase + kRow[quarter] * kUpsamplingTaps;
        for (int m = 0; m < kBuffer; ++m) {
            int centre = m + kCentre[quarter];
            float acc = 0.0f;
            for (int t = 0; t < kUpsamplingTaps; ++t) {
                int at = centre + t - kUpsamplingTaps / 2;
                if (at >= 0 && at < kBuffer) acc += taps[t] * buffer_[at];
            }
            upsampled_[quarter][m] = acc;
        }
    }
}

void Enhancer::smoothBlock(int start, float* out) const {
    const float* centre = buffer_.data() + start;
    constexpr int kHalfSpan = 3;     // periods on each side
    constexpr int kSlop = 2;         // refinement range in samples
    constexpr float kAlpha = 0.05f;  // allowed change: 5 % of the block's energy
    std::array<float, kBlock> surround{};
    bool any = false;
    for (int direction = -1; direction <= 1; direction += 2) {
        float position = static_cast<float>(start);
        for (int step = 1; step <= kHalfSpan; ++step) {
            float estimate = position + direction * periodAt(static_cast<int>(position) + kBlock / 2);
            // Refine in quarter samples around the estimate by correlation with the centre block.
            float best = -1.0f;
            float bestPosition = estimate;
            const float* chosen = nullptr;
            int base = static_cast<int>(std::floor(estimate));
            for (int offset = -kSlop * 4; offset <= kSlop * 4; ++offset) {
                int quarters = base * 4 + offset;
                int integer = quarters >= 0 ? quarters / 4 : -((-quarters + 3) / 4);
                int quarter = quarters - integer * 4;
                if (integer < 0 || integer + kBlock > kBuffer) continue;
                const float* segment = upsampled_[quarter].data() + integer;
                float energy = dot(segment, segment, kBlock);
                float cross = dot(segment, centre, kBlock);
                float score = energy > 0.0f ? cross / std::sqrt(energy) : 0.0f;
                if (score > best) {
                    best = score;
                    bestPosition = static_cast<float>(integer) + 0.25f * static_cast<float>(quarter);
                    chosen = segment;
                }
            }
            if (best < 0.0f) break;  // the chain left the buffer
            // Hann weights over the seven periods; the centre itself takes no part.
            float weight = 0.5f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> *
                                                   static_cast<float>(kHalfSpan + 1 + direction * step) /
                                                   (2 * kHalfSpan + 2)));
            for (int n = 0; n < kBlock; ++n) surround[n] += weight * chosen[n];
            any = true;
            position = bestPosition;
        }
    }
    if (!any) {
        std::copy(centre, centre + kBlock, out);
        return;
    }
    float w00 = dot(centre, centre, kBlock);
    float w11 = dot(surround.data(), surround.data(), kBlock);
    float w10 = dot(surround.data(), centre, kBlock);
    if (std::fabs(w11) < 1.0f) w11 = 1.0f;
    float c = std::sqrt(w00 / w11);
    float error = 0.0f;
    for (int n = 0; n < kBlock; ++n) {
        float d = centre[n] - c * surround[n];
        error += d * d;
    }
    if (error <= kAlpha * w00) {
        for (int n = 0; n < kBlock; ++n) out[n] = c * surround[n];
        return;
    }
    // Mix the block with its surround so that the change uses exactly the allowed energy.
    if (w00 < 1.0f) w00 = 1.0f;
    float denominator = (w11 * w00 - w10 * w10) / (w00 * w00);
    float a = 0.0f;
    float b = 1.0f;
    if (denominator > 0.0001f) {
        a = std::sqrt((kAlpha - kAlpha * kAlpha / 4.0f) / denominator);
        b = 1.0f - kAlpha / 2.0f - a * w10 / w00;
    }
    for (int n = 0; n < kBlock; ++n) out[n] = a * surround[n] + b * centre[n];
}

void Enhancer::process(const float* residual, float* out) {
    std::copy(buffer_.begin() + kBlockLength, buffer_.end(), buffer_.begin());
    std::copy(residual, residual + kBlockLength, buffer_.end() - kBlockLength);
    constexpr int kNewBlocks = kBlockLength / kBlock;
    std::copy(periods_.begin() + kNewBlocks, periods_.end(), periods_.begin());
    // Pitch of each new block: the lag of highest normalised correlation.
    for (int b = 0; b < kNewBlocks; ++b) {
        int start = kBuffer - kBlockLength + b * kBlock;
        const float* x = buffer_.data() + start;
        float bestScore = 0.0f;
        int bestLag = 40;
        for (int lag = 20; lag < 120; ++lag) {
            const float* y = x - lag;
            float cross = dot(x, y, kBlock);
            if (cross <= 0.0f) continue;
            float energy = dot(y, y, kBlock);
            if (energy <= 0.0f) continue;
            float score = cross * cross / energy;
            if (score > bestScore) {
                bestScore = score;
                bestLag = lag;
            }
        }
        periods_[periods_.size() - kNewBlocks + b] = static_cast<float>(bestLag);
    }
    const int first = kBuffer - kBlockLength - kDelay;
    upsample();
    for (int b = 0; b < kNewBlocks; ++b) smoothBlock(first + b * kBlock, out + b * kBlock);
}

// --- decoder ----------------------------------------------------------------------------------------

Decoder::Decoder(Enhancement enhancement) : enhancement_(enhancement) {
    std::copy(kLsfMean, kLsfMean + kOrder, lsfOld_.begin());
    oldFilters_.fill(flatFilter());
    previousLpc_ = flatFilter();
}

void Decoder::decode(std::span<const std::uint8_t, kFrameBytes> frame, float* out) {
    FrameParameters parameters = unpackFrame(frame);
    if (!frameUsable(parameters)) {
        decodeLost(out);
        return;
    }
    decodeParameters(parameters, out);
}

void Decoder::decodeParameters(const FrameParameters& p, float* out) {
    Lsf lsf = dequantiseLsf(p.lsf);
    stabiliseLsf(lsf);
    auto filters = interpolatedFilters(lsfOld_, lsf);
    lsfOld_ = lsf;

    float residual[kBlockLength];
    decodeResidual(p, filters, residual);
    for (float& v : residual)
        if (!std::isfinite(v)) v = 0.0f;
    if (previousLost_) smoothAfterLoss(residual);

    olderResidual_ = previousResidual_;
    std::copy(residual, residual + kBlockLength, previousResidual_.begin());
    previousLpc_ = filters[kSubBlocks - 1];
    previousLost_ = false;
    lostCount_ = 0;
    lastLag_ = estimateLag(residual);
    finish(residual, filters, out);
}

void Decoder::decodeLost(float* out) {
    float residual[kBlockLength];
    conceal(residual);
    std::array<Lpc, kSubBlocks> filters;
    filters.fill(previousLpc_);
    olderResidual_ = previousResidual_;
    std::copy(residual, residual + kBlockLength, previousResidual_.begin());
    finish(residual, filters, out);
}

int Decoder::estimateLag(const float* residual) const {
    // The pitch of the newest 80 samples over the last two frames of excitation.
    float history[2 * kBlockLength];
    std::copy(olderResidual_.begin(), olderResidual_.end(), history);
    std::copy(residual, residual + kBlockLength, history + kBlockLength);
    const float* x = history + 2 * kBlockLength - 80;
    float best = -2.0f;
    int bestLag = 20;
    for (int lag = 20; lag < 120; ++lag) {
        const float* y = x - lag;
        float energy = dot(y, y, 80);
        float cross = dot(x, y, 80);
        float score = energy > 0.0f ? cross / std::sqrt(energy) : 0.0f;
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    return bestLag;
}

void Decoder::conceal(float* residual) {
    const float* previous = previousResidual_.data();
    if (!previousLost_) {
        // Refine the pitch around the last estimate on the newest 60 samples and measure voicing.
        constexpr int kSpan = 60;
        float history[2 * kBlockLength];
        std::copy(olderResidual_.begin(), olderResidual_.end(), history);
        std::copy(previousResidual_.begin(), previousResidual_.end(), history + kBlockLength);
        const float* x = history + 2 * kBlockLength - kSpan;
        float best = -1.0f;
        concealLag_ = lastLag_;
        voicing_ = 0.0f;
        for (int lag = lastLag_ - 3; lag <= lastLag_ + 3; ++lag) {
            if (lag < 20 || lag > 2 * kBlockLength - kSpan) continue;
            const float* y = x - lag;
            float cross = dot(x, y, kSpan);
            float ex = dot(x, x, kSpan);
            float ey = dot(y, y, kSpan);
            float score = (ex > 0.0f && ey > 0.0f) ? cross / std::sqrt(ex * ey) : 0.0f;
            if (score > best) {
                best = score;
                concealLag_ = lag;
                voicing_ = std::max(0.0f, score);
            }
        }
    }
    ++lostCount_;
    // The longer the loss, the weaker the concealment, down to silence.
    int lostSamples = (lostCount_ - 1) * kBlockLength;
    float gain = 1.0f;
    if (lostSamples > 4 * 320)
        gain = 0.0f;
    else if (lostSamples > 3 * 320)
        gain = 0.5f;
    else if (lostSamples > 2 * 320)
        gain = 0.7f;
    else if (lostSamples > 320)
        gain = 0.9f;

    float pitchShare = 0.0f;
    if (voicing_ > 0.7f)
        pitchShare = 1.0f;
    else if (voicing_ > 0.4f)
        pitchShare = (voicing_ - 0.4f) / 0.3f;
    // Repeating a short period twice over keeps one pitch cycle from buzzing.
    int lag = concealLag_ < 80 ? 2 * concealLag_ : concealLag_;

    float noise[kBlockLength];
    float energy = 0.0f;
    for (int i = 0; i < kBlockLength; ++i) {
        seed_ = (seed_ * 69069u + 1u) & 0x7fffffffu;
        int randomLag = 50 + static_cast<int>(seed_ % 70u);
        int pick = i - randomLag;
        noise[i] = pick < 0 ? previous[kBlockLength + pick] : noise[pick];
        pick = i - lag;
        float periodic = pick < 0 ? previous[kBlockLength + pick] : residual[pick];
        residual[i] = periodic;
    }
    for (int i = 0; i < kBlockLength; ++i) {
        float fade = i < 80 ? 1.0f : 0.95f;
        residual[i] = gain * fade * (pitchShare * residual[i] + (1.0f - pitchShare) * noise[i]);
        energy += residual[i] * residual[i];
    }
    // A weak periodic part is only noise.
    if (std::sqrt(energy / kBlockLength) < 30.0f)
        for (int i = 0; i < kBlockLength; ++i) residual[i] = gain * noise[i];
    previousLost_ = true;
}

void Decoder::smoothAfterLoss(float* residual) const {
    // After concealment, let the new frame's level grow from the concealed level over 80 samples
    // instead of jumping to it.
    float concealed = dot(previousResidual_.data() + kBlockLength - 80, previousResidual_.data() + kBlockLength - 80, 80);
    float fresh = dot(residual, residual, 80);
    if (!(fresh > concealed) || fresh <= 0.0f) return;
    float startScale = std::sqrt(concealed / fresh);
    for (int i = 0; i < 80; ++i) {
        float t = static_cast<float>(i) / 80.0f;
        residual[i] *= startScale + (1.0f - startScale) * t;
    }
}

void Decoder::finish(const float* residual, const std::array<Lpc, kSubBlocks>& filters, float* out) {
    float signal[kBlockLength];
    if (enhancement_ == Enhancement::On) {
        enhancer_.process(residual, signal);
        // The enhanced excitation lags one sub-block: its first sub-block belongs to the last frame.
        synthesisFilter(signal, kSubLength, oldFilters_[kSubBlocks - 1], synthesisMemory_.data());
        for (int s = 1; s < kSubBlocks; ++s)
            synthesisFilter(signal + s * kSubLength, kSubLength, filters[s - 1], synthesisMemory_.data());
    } else {
        std::copy(residual, residual + kBlockLength, signal);
        for (int s = 0; s < kSubBlocks; ++s)
            synthesisFilter(signal + s * kSubLength, kSubLength, filters[s], synthesisMemory_.data());
    }
    oldFilters_ = filters;
    for (float& v : synthesisMemory_)
        if (!std::isfinite(v)) v = 0.0f;
    highPass(signal, kBlockLength, kOutputHighPassZeros, kOutputHighPassPoles, out, highPassMemory_.data());
    for (float& v : highPassMemory_)
        if (!std::isfinite(v)) v = 0.0f;
}

}  // namespace ilbc
