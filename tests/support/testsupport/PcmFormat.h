#pragma once
// A plain PCM wave format (no extra bytes) as the sound buffers take it, for test programs that link
// the platform library.
#include <cstdint>

#include "platform/sound.h"

namespace testsupport {

inline platform::WAVEFORMATEX pcmFormat(int channels, int rate, int bits) {
    platform::WAVEFORMATEX format;
    format.wFormatTag = platform::WAVE_FORMAT_PCM;
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    format.wBitsPerSample = static_cast<std::uint16_t>(bits);
    format.nBlockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    return format;
}

}  // namespace testsupport
