#include "IlbcDsp.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

namespace ilbc {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// The longest signal filtered in one call: a codebook memory with its target.
constexpr int kMaxFiltered = kCodebookMemory + kSubLength;

// Multiplies poly (degree `degree`) by (1 + c z^-1 + z^-2).
void multiplyQuadratic(float* poly, int degree, float c) {
    for (int k = degree + 2; k >= 0; --k) {
        float v = poly[k];
        if (k >= 1) v += c * poly[k - 1];
        if (k >= 2) v += poly[k - 2];
        poly[k] = v;
    }
}

// Value on the unit circle of a symmetric polynomial of degree 10, without its linear phase, at
// x = cos(w): the cosines of multiples of w come from the Chebyshev recurrence.
float symmetricValue(const float* p, float x) {
    float previous = 1.0f;  // cos(0 w)
    float current = x;      // cos(1 w)
    float v = p[5] + 2.0f * p[4] * current;
    for (int n = 2; n <= 5; ++n) {
        float next = 2.0f * x * current - previous;
        previous = current;
        current = next;
        v += 2.0f * p[5 - n] * current;
    }
    return v;
}

float findRoot(const float* p, float low, float high) {
    float fLow = symmetricValue(p, std::cos(low));
    for (int i = 0; i < 20; ++i) {
        float mid = 0.5f * (low + high);
        float fMid = symmetricValue(p, std::cos(mid));
        if ((fMid < 0.0f) == (fLow < 0.0f)) {
            low = mid;
            fLow = fMid;
        } else {
            high = mid;
        }
    }
    return 0.5f * (low + high);
}

}  // namespace

Lpc lsfToLpc(const Lsf& lsf) {
    // A(z) = (P(z) + Q(z)) / 2; P holds the even-numbered LSFs and a root at z = -1, Q the odd ones
    // and a root at z = 1.
    float p[13] = {1.0f};
    float q[13] = {1.0f};
    for (int i = 0; i < 5; ++i) {
        multiplyQuadratic(p, 2 * i, -2.0f * std::cos(lsf[2 * i]));
        multiplyQuadratic(q, 2 * i, -2.0f * std::cos(lsf[2 * i + 1]));
    }
    Lpc a{};
    for (int k = 0; k <= kOrder; ++k) {
        float pk = p[k] + (k > 0 ? p[k - 1] : 0.0f);
        float qk = q[k] - (k > 0 ? q[k - 1] : 0.0f);
        a[k] = 0.5f * (pk + qk);
    }
    a[0] = 1.0f;
    return a;
}

bool lpcToLsf(const Lpc& a, Lsf& lsf) {
    float p[11];
    float q[11];
    for (int k = 0; k <= kOrder; ++k) {
        float mirrored = (k >= 1) ? a[kOrder + 1 - k] : 0.0f;
        float pk = a[k] + mirrored;
        float qk = a[k] - mirrored;
        p[k] = pk - (k > 0 ? p[k - 1] : 0.0f);
        q[k] = qk + (k > 0 ? q[k - 1] : 0.0f);
    }
    constexpr int kGrid = 256;
    float roots[2][5];
    int found[2] = {0, 0};
    const float* polys[2] = {p, q};
    for (int which = 0; which < 2; ++which) {
        float previousW = 0.0f;
        float previous = symmetricValue(polys[which], 1.0f);
        for (int g = 1; g <= kGrid && found[which] < 5; ++g) {
            float w = kPi * static_cast<float>(g) / kGrid;
            float v = symmetricValue(polys[which], std::cos(w));
            if ((v < 0.0f) != (previous < 0.0f)) roots[which][found[which]++] = findRoot(polys[which], previousW, w);
            previous = v;
            previousW = w;
        }
    }
    if (found[0] != 5 || found[1] != 5) return false;
    for (int i = 0; i < 5; ++i) {
        lsf[2 * i] = roots[0][i];
        lsf[2 * i + 1] = roots[1][i];
    }
    for (int i = 1; i < kOrder; ++i)
        if (!(lsf[i] > lsf[i - 1])) return false;
    return true;
}

void stabiliseLsf(Lsf& lsf) {
    constexpr float kMinDistance = 0.039f;  // about 50 Hz
    constexpr float kHalf = kMinDistance / 2.0f;
    constexpr float kLowest = 0.01f;
    constexpr float kHighest = 3.14f;
    for (int pass = 0; pass < 2; ++pass) {
        for (int k = 0; k < kOrder - 1; ++k) {
            if (lsf[k + 1] - lsf[k] < kMinDistance) {
                if (lsf[k + 1] < lsf[k]) {
                    lsf[k + 1] = lsf[k] + kHalf;
                    lsf[k] = lsf[k + 1] - kHalf;
                } else {
                    lsf[k] -= kHalf;
                    lsf[k + 1] += kHalf;
                }
            }
            lsf[k] = std::clamp(lsf[k], kLowest, kHighest);
        }
        lsf[kOrder - 1] = std::clamp(lsf[kOrder - 1], kLowest, kHighest);
    }
}

Lpc bandwidthExpand(const Lpc& a, float chirp) {
    Lpc out;
    float factor = 1.0f;
    for (int k = 0; k <= kOrder; ++k) {
        out[k] = a[k] * factor;
        factor *= chirp;
    }
    return out;
}

bool levinson(const float* r, Lpc& a) {
    a.fill(0.0f);
    a[0] = 1.0f;
    if (!(r[0] > 1e-6f)) return false;
    float error = r[0];
    float tmp[kOrder + 1];
    for (int i = 1; i <= kOrder; ++i) {
        float acc = r[i];
        for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
        float k = -acc / error;
        if (!(std::fabs(k) < 1.0f)) break;  // keep the stable part found so far
        for (int j = 1; j < i; ++j) tmp[j] = a[j] + k * a[i - j];
        for (int j = 1; j < i; ++j) a[j] = tmp[j];
        a[i] = k;
        error *= (1.0f - k * k);
        if (!(error > 0.0f)) break;
    }
    return true;
}

std::array<Lpc, kSubBlocks> interpolatedFilters(const Lsf& previous, const Lsf& current) {
    std::array<Lpc, kSubBlocks> out;
    for (int s = 0; s < kSubBlocks; ++s) {
        Lsf mixed;
        float w = kLsfInterpolationWeight[s];
        for (int k = 0; k < kOrder; ++k) mixed[k] = w * previous[k] + (1.0f - w) * current[k];
        out[s] = lsfToLpc(mixed);
    }
    return out;
}

Lsf dequantiseLsf(const std::array<std::uint16_t, 3>& indices) {
    Lsf lsf;
    int offset = 0;
    int position = 0;
    for (int split = 0; split < 3; ++split) {
        int dim = kLsfSplitDimension[split];
        int index = std::min<int>(indices[split], kLsfSplitSize[split] - 1);
        for (int k = 0; k < dim; ++k) lsf[position + k] = kLsfCodebook[offset + index * dim + k];
        offset += kLsfSplitSize[split] * dim;
        position += dim;
    }
    return lsf;
}

void synthesisFilter(float* signal, int length, const Lpc& a, float* memory) {
    // history[0..kOrder) = the previous outputs, oldest first.
    float history[kOrder + kMaxFiltered];
    assert(length <= kMaxFiltered);
    std::copy(memory, memory + kOrder, history);
    for (int n = 0; n < length; ++n) {
        float v = signal[n];
        for (int k = 1; k <= kOrder; ++k) v -= a[k] * history[kOrder + n - k];
        history[kOrder + n] = v;
        signal[n] = v;
    }
    std::copy(history + length, history + length + kOrder, memory);
}

void analysisFilter(const float* in, int length, const Lpc& a, float* out, float* memory) {
    float history[kOrder + kMaxFiltered];
    assert(length <= kMaxFiltered);
    std::copy(memory, memory + kOrder, history);
    std::copy(in, in + length, history + kOrder);
    for (int n = 0; n < length; ++n) {
        float v = history[kOrder + n];
        for (int k = 1; k <= kOrder; ++k) v += a[k] * history[kOrder + n - k];
        out[n] = v;
    }
    std::copy(history + length, history + length + kOrder, memory);
}

void highPass(const float* in, int length, const float* zeros, const float* poles, float* out,
              float* memory) {
    for (int n = 0; n < length; ++n) {
        float x = in[n];
        float y = zeros[0] * x + zeros[1] * memory[0] + zeros[2] * memory[1] - poles[1] * memory[2] -
                  poles[2] * memory[3];
        memory[1] = memory[0];
        memory[0] = x;
        memory[3] = memory[2];
        memory[2] = y;
        out[n] = y;
    }
}

Codebook::Codebook(const float* memory, int memoryLength, int length)
    : memory_(memory), memoryLength_(memoryLength), length_(length) {
    baseSize_ = memoryLength - length + 1 + (length == kSubLength ? kSubLength / 2 : 0);
    // The expanded half is the memory through a fractional-delay filter, zero outside the memory.
    for (int n = 0; n < memoryLength; ++n) {
        float acc = 0.0f;
        for (int j = 0; j < 2 * kFilterHalf; ++j) {
            int m = n + j - (kFilterHalf - 1);
            if (m >= 0 && m < memoryLength) acc += kCodebookFilter[j] * memory[m];
        }
        filtered_[n] = acc;
    }
}

void Codebook::vector(int index, float* out) const {
    if (index < baseSize_)
        build(memory_, index, out);
    else
        build(filtered_.data(), index - baseSize_, out);
}

void Codebook::build(const float* memory, int index, float* out) const {
    const float* end = memory + memoryLength_;
    int lags = lagVectors();
    if (index < lags) {
        int lag = index + length_;
        std::copy(end - lag, end - lag + length_, out);
        return;
    }
    // Augmented vectors: the last `lag` samples (20..39) repeated to fill 40, with the five samples
    // before the repetition blended towards the period before, so the join does not click.
    int lag = index - lags + kSubLength / 2;
    int blendStart = lag - 5;
    std::copy(end - lag, end, out);
    float alpha = 0.0f;
    for (int n = blendStart; n < lag; ++n) {
        out[n] = (1.0f - alpha) * end[n - lag] + alpha * end[n - 2 * lag];
        alpha += 0.2f;
    }
    std::copy(end - lag, end - lag + (length_ - lag), out + lag);
}

float dequantiseGain(int stage, int index, float previousGain) {
    float scale = 1.0f;
    if (stage > 0) scale = std::max(std::fabs(previousGain), 0.1f);
    switch (stage) {
    case 0: return scale * kGain5[std::clamp(index, 0, 31)];
    case 1: return scale * kGain4[std::clamp(index, 0, 15)];
    default: return scale * kGain3[std::clamp(index, 0, 7)];
    }
}

int quantiseGain(int stage, float gain, float previousGain, float* quantised) {
    float scale = 1.0f;
    if (stage > 0) scale = std::max(std::fabs(previousGain), 0.1f);
    const float* table = stage == 0 ? kGain5 : stage == 1 ? kGain4 : kGain3;
    int levels = kGainLevels[stage];
    int best = 0;
    float bestError = std::fabs(gain - scale * table[0]);
    for (int i = 1; i < levels; ++i) {
        float e = std::fabs(gain - scale * table[i]);
        if (e < bestError) {
            bestError = e;
            best = i;
        }
    }
    *quantised = scale * table[best];
    return best;
}

void constructExcitation(const Codebook& codebook, const std::uint16_t* indices,
                         const std::uint16_t* gains, int length, float* out) {
    std::fill(out, out + length, 0.0f);
    float gain = 1.0f;
    float vec[kSubLength];
    for (int stage = 0; stage < kStages; ++stage) {
        gain = dequantiseGain(stage, gains[stage], gain);
        int index = std::min<int>(indices[stage], codebook.size() - 1);
        codebook.vector(index, vec);
        for (int n = 0; n < length; ++n) out[n] += gain * vec[n];
    }
}

namespace {

// Pole-zero filter with the reversed polynomial as numerator: an all-pass, from rest.
void allPass(const float* in, int length, const Lpc& a, float* out) {
    for (int n = 0; n < length; ++n) {
        float v = 0.0f;
        for (int k = 0; k <= kOrder && k <= n; ++k) v += a[kOrder - k] * in[n - k];
        for (int k = 1; k <= kOrder && k <= n; ++k) v -= a[k] * out[n - k];
        out[n] = v;
    }
}

}  // namespace

void decodeStartState(int scaleIndex, const std::uint16_t* samples, const Lpc& a, float* out) {
    constexpr int n = kStateShortLength;
    float maximum = std::pow(10.0f, kStateScale[std::clamp(scaleIndex, 0, 63)]) / 4.5f;
    float reversed[2 * n] = {};
    for (int k = 0; k < n; ++k) reversed[k] = maximum * kStateQuantiser[samples[n - 1 - k] & 7];
    float filtered[2 * n];
    allPass(reversed, 2 * n, a, filtered);
    for (int k = 0; k < n; ++k) out[k] = filtered[n - 1 - k] + filtered[2 * n - 1 - k];
}

void startStateForward(const float* x, const Lpc& a, float* out) {
    constexpr int n = kStateShortLength;
    float padded[2 * n] = {};
    std::copy(x, x + n, padded);
    float filtered[2 * n];
    allPass(padded, 2 * n, a, filtered);
    for (int k = 0; k < n; ++k) out[k] = filtered[k] + filtered[k + n];
}

int expandShortIndex(int transmitted) {
    if (transmitted >= kShortSearch && transmitted < 108) return transmitted + 64;
    if (transmitted >= 108 && transmitted < 128) return transmitted + 128;
    return transmitted;
}

int compactShortIndex(int full) {
    if (full >= 108 && full < 172) return full - 64;
    if (full >= 236) return full - 128;
    return full;
}

}  // namespace ilbc
