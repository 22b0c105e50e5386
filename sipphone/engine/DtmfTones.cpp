/*
 * Builds the twelve key tones on first use and lends out pointers into one shared table. A valid
 * key passed to tone reaches the table in tones, which makeTone fills from the pairs that
 * frequencies gives.
 */
#include "engine/DtmfTones.h"

#include <cmath>
#include <cstdlib>

namespace sipphone {

namespace {

constexpr int kKeys = 12;
constexpr double kPi = 3.14159265358979323846;

using Tone = std::array<std::int16_t, DtmfTones::kSamples>;

// Takes two passes because the scale depends on the largest magnitude in the whole tone. Both
// sines start at phase zero, so the first sample is 0.
Tone makeTone(DtmfTones::Pair pair) {
    Tone tone{};
    double raw[DtmfTones::kSamples];
    double peak = 0;
    for (int n = 0; n < DtmfTones::kSamples; ++n) {
        const double t = static_cast<double>(n) / DtmfTones::kSampleRate;
        raw[n] = std::sin(2 * kPi * pair.low * t) + std::sin(2 * kPi * pair.high * t);
        peak = std::fmax(peak, std::fabs(raw[n]));
    }
    // Two equal sines scaled so the largest sample is the peak exactly.
    const double scale = peak > 0 ? DtmfTones::kPeak / peak : 0;
    for (int n = 0; n < DtmfTones::kSamples; ++n) {
        tone[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(std::lround(raw[n] * scale));
    }
    return tone;
}

const std::array<Tone, kKeys>& tones() {
    // A local static is filled once even when threads arrive together, and it stays in place, so
    // lent pointers remain valid between calls.
    static const std::array<Tone, kKeys> table = [] {
        std::array<Tone, kKeys> made{};
        for (int key = 1; key <= kKeys; ++key) made[static_cast<std::size_t>(key - 1)] = makeTone(DtmfTones::frequencies(key));
        return made;
    }();
    return table;
}

}  // namespace

DtmfTones::Pair DtmfTones::frequencies(int key) {
    // Rows 697 770 852 941, columns 1209 1336 1477 of the keypad.
    static constexpr Pair kPairs[kKeys] = {
        {941, 1336},                                        // 0
        {697, 1209}, {697, 1336}, {697, 1477},              // 1 2 3
        {770, 1209}, {770, 1336}, {770, 1477},              // 4 5 6
        {852, 1209}, {852, 1336}, {852, 1477},              // 7 8 9
        {941, 1209}, {941, 1477},                           // * #
    };
    // Keys count from 1: key 6, the digit 5, reads kPairs[5], 770 and 1336 Hz.
    if (key < 1 || key > kKeys) return {0, 0};
    return kPairs[key - 1];
}

const std::int16_t* DtmfTones::tone(int key) {
    if (key < 1 || key > kKeys) return nullptr;
    return tones()[static_cast<std::size_t>(key - 1)].data();
}

}  // namespace sipphone
