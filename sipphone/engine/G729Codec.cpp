/*
 * Converts between PCM bytes and G.729 frames through two bcg729 contexts, opened by the
 * constructor and closed by the destructor. Each direction handles its frames in stream order,
 * because its context carries state from one to the next.
 */
#include "engine/G729Codec.h"

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

namespace sipphone {

// The 0 keeps voice activity detection off; with it on, frames could be shorter than the fixed
// step encode uses.
G729Codec::G729Codec()
    : encoder_(initBcg729EncoderChannel(0)), decoder_(initBcg729DecoderChannel()) {}

G729Codec::~G729Codec() {
    closeBcg729EncoderChannel(encoder_);
    closeBcg729DecoderChannel(decoder_);
}

std::vector<std::uint8_t> G729Codec::encode(const std::uint8_t* pcm, int count) {
    std::vector<std::uint8_t> out;
    if (pcm == nullptr || count < kFramePcmBytes) return out;
    // 400 bytes make two frames; the last 80 bytes are not kept for the next call.
    const int frames = count / kFramePcmBytes;
    out.resize(static_cast<std::size_t>(frames) * kFrameBytes);
    std::int16_t samples[kFrameSamples];
    for (int frame = 0; frame < frames; ++frame) {
        const std::uint8_t* block = pcm + frame * kFramePcmBytes;
        for (int i = 0; i < kFrameSamples; ++i) {
            // Low byte first whatever the host's byte order: 0x34, 0x12 become 0x1234.
            samples[i] = static_cast<std::int16_t>(block[2 * i] | (block[2 * i + 1] << 8));
        }
        std::uint8_t length = 0;
        bcg729Encoder(encoder_, samples, out.data() + frame * kFrameBytes, &length);
    }
    return out;
}

std::vector<std::uint8_t> G729Codec::decode(const std::uint8_t* frames, int count) {
    std::vector<std::uint8_t> out;
    if (frames == nullptr || count < kFrameBytes) return out;
    const int total = count / kFrameBytes;
    out.resize(static_cast<std::size_t>(total) * kFramePcmBytes);
    std::int16_t samples[kFrameSamples];
    for (int frame = 0; frame < total; ++frame) {
        // The three zeros mark the frame as received, not a silence descriptor and not comfort
        // noise.
        bcg729Decoder(decoder_, frames + frame * kFrameBytes, kFrameBytes, 0, 0, 0, samples);
        std::uint8_t* block = out.data() + frame * kFramePcmBytes;
        for (int i = 0; i < kFrameSamples; ++i) {
            const auto value = static_cast<std::uint16_t>(samples[i]);
            block[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
            block[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
    }
    return out;
}

}  // namespace sipphone
