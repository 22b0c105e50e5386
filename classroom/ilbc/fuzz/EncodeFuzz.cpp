// Any samples through the encoder: every frame it writes must be one our decoder takes without
// concealment, and decode to finite samples.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "IlbcDecoder.h"
#include "IlbcEncoder.h"

using namespace ilbc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // First byte: 0..127 takes the rest as little-endian samples; otherwise the rest describes square
    // waves at full scale (+32767/-32768), one byte of half period per frame.
    bool squares = data[0] & 0x80;
    Encoder encoder;
    Decoder decoder(Enhancement::On);
    std::size_t at = 1;
    float in[kBlockLength];
    float out[kBlockLength];
    std::uint8_t frame[kFrameBytes];
    int phase = 0;
    for (int frames = 0; frames < 100; ++frames) {
        if (squares) {
            if (at >= size) break;
            int half = 1 + data[at++] % 100;
            for (int n = 0; n < kBlockLength; ++n, ++phase) in[n] = (phase / half) % 2 ? -32768.0f : 32767.0f;
        } else {
            if (size - at < 2 * kBlockLength) break;
            for (int n = 0; n < kBlockLength; ++n, at += 2)
                in[n] = static_cast<float>(static_cast<std::int16_t>(data[at] | (data[at + 1] << 8)));
        }
        encoder.encode(in, frame);
        decoder.decode(frame, out);
        if (decoder.lastFrameConcealed()) std::abort();
        for (float v : out)
            if (!std::isfinite(v)) std::abort();
    }
    return 0;
}
