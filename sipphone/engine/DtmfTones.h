#pragma once
// The key tones mixed into the sent audio: about 100 ms of the key's two ITU-T Q.23 frequencies, computed
// once. Keys as the engine numbers them: 1..10 the digits "0".."9", 11 "*", 12 "#".
#include <array>
#include <cstdint>

namespace sipphone {

class DtmfTones {
public:
    static constexpr int kSamples = 801;
    static constexpr int kBytes = kSamples * 2;
    static constexpr int kPeak = 31600;
    static constexpr int kSampleRate = 8000;

    struct Pair {
        int low;
        int high;
    };
    // The key's frequency pair in Hz; {0, 0} for a number that is no key.
    static Pair frequencies(int key);
    // The key's tone as 16-bit samples; null for a number that is no key.
    static const std::int16_t* tone(int key);
};

}  // namespace sipphone
