#include "net/connect/Frame.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QEL_WIDE_SCRAMBLER 1
#endif

namespace frame {

namespace {

// Mixing constants of the mask, the sum and the check code.
constexpr std::uint32_t kMaskIndexFactor = 0x9E3779B1u;
constexpr std::uint32_t kMaskLengthFactor = 0x85EBCA77u;
constexpr std::uint32_t kCheckIndexFactor = 0x27D4EB2Fu;
constexpr std::uint16_t kCheckMask = 0x3FFF;

std::uint8_t startMask(std::uint32_t index, int length) {
    const std::uint32_t mixed = index * kMaskIndexFactor ^ static_cast<std::uint32_t>(length) * kMaskLengthFactor;
    return static_cast<std::uint8_t>(mixed >> 24 ^ mixed >> 8 ^ 0x5A);
}

bool usesKey(std::uint8_t type, std::uint32_t index) { return type == kOrdered && index >= kKeyFromIndex; }

// Pattern 0 swaps the pairs at positions 0, 4, 8, ...; pattern 1 those at 2, 6, 10, ...
int swapPattern(std::uint8_t type, std::uint32_t index, std::uint32_t key) {
    if (!usesKey(type, index)) {
        return 0;
    }
    return static_cast<int>((key * index) & 1u);
}

// The scrambler in one pass: the running sum of the plain bytes (each byte once, and once more weighted
// by its position plus the sequence number), the XOR with the mask byte plus the position and with the
// key byte (0 when the key does not enter), and the swap of the pairs at 0, 4, 8, ... (pattern 0) or
// 2, 6, 10, ... (pattern 1). Sending sums, masks, then swaps; receiving swaps, masks, then sums the
// restored bytes. The sum splits into index + (index + 1) * plain sum + sum of position times byte,
// all wrapping at 32 bits, so the pieces can be gathered in any order.
struct Sums {
    std::uint32_t plain = 0;     // sum of the plain bytes
    std::uint32_t weighted = 0;  // sum of position times plain byte
};

// The byte loop: the whole scrambler on processors without SSE2, the tail of the vector loop elsewhere.
// from is a multiple of 4, so the swap pattern stays in step.
template <bool Sending>
void scrambleBytes(unsigned char* data, int from, int length, std::uint8_t mask, unsigned char keyByte, int pattern,
                   Sums& sums) {
    auto swapPairs = [&] {
        for (int i = from + pattern * 2; i + 1 < length; i += 4) {
            const unsigned char t = data[i];
            data[i] = data[i + 1];
            data[i + 1] = t;
        }
    };
    if (!Sending) swapPairs();
    for (int i = from; i < length; ++i) {
        const unsigned char masked = static_cast<unsigned char>(data[i] ^ static_cast<unsigned char>(mask + i) ^ keyByte);
        const unsigned char plain = Sending ? data[i] : masked;
        sums.plain += plain;
        sums.weighted += plain * static_cast<std::uint32_t>(i);
        data[i] = masked;
    }
    if (Sending) swapPairs();
}

#if defined(__SSE2__)
// 16 bytes a step: the mask bytes advance as a vector, the pair swap is a byte rotation of the 16-bit
// lanes it selects, the plain sum comes from SAD and the position sum from the byte weights 0..15 of
// the step plus 16 times the step number times the step's plain sum (gathered as running prefix sums).
template <bool Sending>
int scrambleVector(unsigned char* data, int length, std::uint8_t mask, unsigned char keyByte, int pattern, Sums& sums) {
    const int steps = length / 16;
    if (steps == 0) return 0;
    const __m128i zero = _mm_setzero_si128();
    const __m128i sixteen = _mm_set1_epi8(16);
    const __m128i key = _mm_set1_epi8(static_cast<char>(keyByte));
    const __m128i swapLanes = pattern == 0 ? _mm_set1_epi32(0x0000FFFF) : _mm_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m128i weightsLow = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i weightsHigh = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
    __m128i masks = _mm_add_epi8(_mm_set1_epi8(static_cast<char>(mask)),
                                 _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    __m128i plainSum = zero;   // sum of the plain bytes of the steps so far
    __m128i prefixSum = zero;  // sum over the steps of plainSum before the step
    __m128i inStepSum = zero;  // sum of byte weight in its step times byte
    for (int step = 0; step < steps; ++step) {
        unsigned char* at = data + step * 16;
        const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        const __m128i keyed = _mm_xor_si128(masks, key);
        __m128i plain;
        __m128i out;
        if (Sending) {
            plain = in;
            const __m128i masked = _mm_xor_si128(in, keyed);
            const __m128i rotated = _mm_or_si128(_mm_slli_epi16(masked, 8), _mm_srli_epi16(masked, 8));
            out = _mm_or_si128(_mm_and_si128(swapLanes, rotated), _mm_andnot_si128(swapLanes, masked));
        } else {
            const __m128i rotated = _mm_or_si128(_mm_slli_epi16(in, 8), _mm_srli_epi16(in, 8));
            const __m128i swapped = _mm_or_si128(_mm_and_si128(swapLanes, rotated), _mm_andnot_si128(swapLanes, in));
            plain = _mm_xor_si128(swapped, keyed);
            out = plain;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), out);
        prefixSum = _mm_add_epi32(prefixSum, plainSum);
        plainSum = _mm_add_epi32(plainSum, _mm_sad_epu8(plain, zero));
        inStepSum = _mm_add_epi32(inStepSum, _mm_madd_epi16(_mm_unpacklo_epi8(plain, zero), weightsLow));
        inStepSum = _mm_add_epi32(inStepSum, _mm_madd_epi16(_mm_unpackhi_epi8(plain, zero), weightsHigh));
        masks = _mm_add_epi8(masks, sixteen);
    }
    auto lanes = [](__m128i v) {
        alignas(16) std::uint32_t lane[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
        return lane[0] + lane[1] + lane[2] + lane[3];
    };
    const std::uint32_t plainTotal = lanes(plainSum);
    // sum of step * plain sum of the step = (steps - 1) * total - sum of the prefixes
    const std::uint32_t stepWeighted = static_cast<std::uint32_t>(steps - 1) * plainTotal - lanes(prefixSum);
    sums.plain += plainTotal;
    sums.weighted += 16u * stepWeighted + lanes(inStepSum);
    return steps * 16;
}
#endif

#if QEL_WIDE_SCRAMBLER
// The same step on 32 bytes for processors with AVX2, chosen once; the byte unpacking works within
// each 16-byte half, hence the byte weights 0..7, 16..23 and 8..15, 24..31.
__attribute__((target("avx2"))) std::uint32_t laneSum(__m256i v) {
    alignas(32) std::uint32_t lane[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lane), v);
    return lane[0] + lane[1] + lane[2] + lane[3] + lane[4] + lane[5] + lane[6] + lane[7];
}

template <bool Sending>
__attribute__((target("avx2"))) int scrambleWide(unsigned char* data, int length, std::uint8_t mask, unsigned char keyByte,
                                                 int pattern, Sums& sums) {
    const int steps = length / 32;
    if (steps == 0) return 0;
    const __m256i zero = _mm256_setzero_si256();
    const __m256i step = _mm256_set1_epi8(32);
    const __m256i key = _mm256_set1_epi8(static_cast<char>(keyByte));
    const __m256i swapLanes =
        pattern == 0 ? _mm256_set1_epi32(0x0000FFFF) : _mm256_set1_epi32(static_cast<int>(0xFFFF0000u));
    const __m256i weightsLow = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m256i weightsHigh = _mm256_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    __m256i masks = _mm256_add_epi8(_mm256_set1_epi8(static_cast<char>(mask)),
                                    _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                                     20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31));
    __m256i plainSum = zero, prefixSum = zero, inStepSum = zero;
    for (int s = 0; s < steps; ++s) {
        unsigned char* at = data + s * 32;
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i keyed = _mm256_xor_si256(masks, key);
        __m256i plain;
        __m256i out;
        if (Sending) {
            plain = in;
            const __m256i masked = _mm256_xor_si256(in, keyed);
            const __m256i rotated = _mm256_or_si256(_mm256_slli_epi16(masked, 8), _mm256_srli_epi16(masked, 8));
            out = _mm256_blendv_epi8(masked, rotated, swapLanes);
        } else {
            const __m256i rotated = _mm256_or_si256(_mm256_slli_epi16(in, 8), _mm256_srli_epi16(in, 8));
            plain = _mm256_xor_si256(_mm256_blendv_epi8(in, rotated, swapLanes), keyed);
            out = plain;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), out);
        prefixSum = _mm256_add_epi32(prefixSum, plainSum);
        plainSum = _mm256_add_epi32(plainSum, _mm256_sad_epu8(plain, zero));
        inStepSum = _mm256_add_epi32(inStepSum, _mm256_madd_epi16(_mm256_unpacklo_epi8(plain, zero), weightsLow));
        inStepSum = _mm256_add_epi32(inStepSum, _mm256_madd_epi16(_mm256_unpackhi_epi8(plain, zero), weightsHigh));
        masks = _mm256_add_epi8(masks, step);
    }
    const std::uint32_t plainTotal = laneSum(plainSum);
    const std::uint32_t stepWeighted = static_cast<std::uint32_t>(steps - 1) * plainTotal - laneSum(prefixSum);
    sums.plain += plainTotal;
    sums.weighted += 32u * stepWeighted + laneSum(inStepSum);
    return steps * 32;
}
#endif

template <bool Sending>
std::uint32_t scrambleAll(std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length,
                          bool wide) {
    const std::uint8_t mask = startMask(index, length);
    const unsigned char keyByte = usesKey(type, index) ? static_cast<unsigned char>(key) : 0;
    const int pattern = swapPattern(type, index, key);
    Sums sums;
    int done = 0;
#if QEL_WIDE_SCRAMBLER
    if (wide) done = scrambleWide<Sending>(data, length, mask, keyByte, pattern, sums);
#else
    (void)wide;
#endif
#if defined(__SSE2__)
    if (done == 0) done = scrambleVector<Sending>(data, length, mask, keyByte, pattern, sums);
#endif
    scrambleBytes<Sending>(data, done, length, mask, keyByte, pattern, sums);
    return index + (index + 1u) * sums.plain + sums.weighted;
}

std::uint16_t checkCode(std::uint32_t index, std::uint32_t sum) {
    const std::uint32_t mixed = sum ^ index * kCheckIndexFactor;
    return static_cast<std::uint16_t>((mixed ^ mixed >> 14 ^ mixed >> 28) & kCheckMask);
}

}  // namespace

std::uint8_t typeOfFirstByte(char first) {
    switch (first) {
        case '!': return kExpress;
        case '-': return kUnreliable;
        case '@': return kDatagram;
        default: return kOrdered;
    }
}

Header readHeader(const unsigned char* b) {
    const std::uint16_t lenType = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    Header h;
    h.length = lenType / 4;
    h.type = static_cast<std::uint8_t>(lenType & 3);
    h.check = static_cast<std::uint16_t>(b[2] | b[3] << 8);
    h.index = static_cast<std::uint32_t>(b[4]) | static_cast<std::uint32_t>(b[5]) << 8 |
              static_cast<std::uint32_t>(b[6]) << 16 | static_cast<std::uint32_t>(b[7]) << 24;
    return h;
}

void writeHeader(unsigned char* b, int length, std::uint8_t type, std::uint16_t check, std::uint32_t index) {
    const std::uint16_t lenType = static_cast<std::uint16_t>(length * 4 + type);
    b[0] = static_cast<unsigned char>(lenType);
    b[1] = static_cast<unsigned char>(lenType >> 8);
    b[2] = static_cast<unsigned char>(check);
    b[3] = static_cast<unsigned char>(check >> 8);
    b[4] = static_cast<unsigned char>(index);
    b[5] = static_cast<unsigned char>(index >> 8);
    b[6] = static_cast<unsigned char>(index >> 16);
    b[7] = static_cast<unsigned char>(index >> 24);
}

namespace detail {

bool wideAvailable() {
#if QEL_WIDE_SCRAMBLER
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
#else
    return false;
#endif
}

std::uint16_t scramble(bool wide, std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length) {
    return checkCode(index, scrambleAll<true>(type, index, key, data, length, wide && wideAvailable()));
}

std::uint16_t unscramble(bool wide, std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data,
                         int length) {
    return checkCode(index, scrambleAll<false>(type, index, key, data, length, wide && wideAvailable()));
}

}  // namespace detail

std::uint16_t scramble(std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length) {
    return detail::scramble(true, type, index, key, data, length);
}

std::uint16_t unscramble(std::uint8_t type, std::uint32_t index, std::uint32_t key, unsigned char* data, int length) {
    return detail::unscramble(true, type, index, key, data, length);
}

}  // namespace frame
