/*
 * Converts single samples between 16-bit linear and mu-law, and runs whole payloads through those
 * two conversions. Nothing is kept between calls.
 */
#include "rtp/G711.h"

namespace sipphone {

namespace {
constexpr int kBias = 0x84;
// 32635 + 132 is 32767, so the loudest sample with the bias added still has bit 14 as its top bit.
constexpr int kClip = 32635;
}  // namespace

std::uint8_t linearToMuLaw(std::int16_t sample) {
    int value = sample;
    const int sign = value < 0 ? 0x80 : 0;
    if (sign != 0) value = -value;
    if (value > kClip) value = kClip;
    value += kBias;
    // The bias ensures a set bit at 7 or above, and its place gives the exponent. 1000 becomes
    // 1132, top bit 10: exponent 3, mantissa 1, byte 0xCE, which decodes to 988.
    int exponent = 7;
    for (int mask = 0x4000; (value & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (value >> (exponent + 3)) & 0x0F;
    return static_cast<std::uint8_t>(~(sign | exponent << 4 | mantissa));
}

std::int16_t muLawToLinear(std::uint8_t code) {
    const int u = static_cast<std::uint8_t>(~code);
    const int exponent = (u >> 4) & 7;
    const int mantissa = u & 0x0F;
    const int magnitude = (((mantissa << 3) + kBias) << exponent) - kBias;
    return static_cast<std::int16_t>((u & 0x80) != 0 ? -magnitude : magnitude);
}

bool transcodePayload(int fromType, int toType, const std::uint8_t* payload, std::size_t length,
                      std::vector<std::uint8_t>& out) {
    // payload must not point into out, which is overwritten from here on.
    out.clear();
    if (fromType == 0 && isLinearType(toType)) {
        out.reserve(length * 2);
        for (std::size_t i = 0; i < length; ++i) {
            const auto sample = static_cast<std::uint16_t>(muLawToLinear(payload[i]));
            out.push_back(static_cast<std::uint8_t>(sample & 0xff));
            out.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
        return true;
    }
    if (isLinearType(fromType) && toType == 0) {
        out.reserve(length / 2);
        // An odd last byte is dropped.
        for (std::size_t i = 0; i + 1 < length; i += 2) {
            out.push_back(linearToMuLaw(static_cast<std::int16_t>(payload[i] | payload[i + 1] << 8)));
        }
        return true;
    }
    return false;
}

}  // namespace sipphone
