// Any sequence of 38-byte frames, some of them lost, through the decoder with and without the
// enhancer: every sample it gives must be a finite number.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "IlbcDecoder.h"

using namespace ilbc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // First byte: bit 0 chooses the enhancer. Then each frame is one byte of loss flag (bit 0) and,
    // unless lost, 38 bytes of frame.
    Decoder decoder(data[0] & 1 ? Enhancement::On : Enhancement::Off);
    std::size_t at = 1;
    float out[kBlockLength];
    for (int frames = 0; at < size && frames < 200; ++frames) {
        bool lost = data[at++] & 1;
        if (lost) {
            decoder.decodeLost(out);
        } else {
            if (size - at < static_cast<std::size_t>(kFrameBytes)) break;
            decoder.decode(std::span<const std::uint8_t, kFrameBytes>(data + at, kFrameBytes), out);
            at += kFrameBytes;
        }
        for (float v : out)
            if (!std::isfinite(v)) std::abort();
    }
    return 0;
}
