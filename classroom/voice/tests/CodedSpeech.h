#pragma once
// What the voice tests send a player and what it should then sound: speech coded by our iLBC encoder,
// what our decoder makes of it, and the sounded samples of what a player wrote.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "IlbcCodec.h"

namespace voicetest {

struct CodedSpeech {
    std::vector<std::array<std::uint8_t, IlbcCodec::kBytesPerFrame>> frames;
    std::string pcm;  // the frames decoded: 16-bit little-endian samples
};

// The first frameCount 20 ms frames of the speech; fewer frames when the speech is shorter or the codec
// fails.
inline CodedSpeech codeSpeech(const std::vector<std::int16_t>& speech, std::size_t frameCount) {
    CodedSpeech coded;
    IlbcCodec encoder, decoder;
    if (!encoder.initialise(20) || !decoder.initialise(20)) return coded;
    constexpr std::size_t kSamples = IlbcCodec::kSamplesPerFrame;
    for (std::size_t f = 0; f < frameCount && (f + 1) * kSamples <= speech.size(); ++f) {
        std::array<std::uint8_t, IlbcCodec::kBytesPerFrame> frame{};
        std::int16_t decoded[kSamples];
        if (encoder.encode(std::span<const std::int16_t, kSamples>(speech.data() + kSamples * f, kSamples), frame) !=
                IlbcCodec::kBytesPerFrame ||
            decoder.decode(frame, decoded) != static_cast<int>(kSamples))
            break;
        for (std::int16_t sample : decoded) {
            coded.pcm.push_back(static_cast<char>(sample & 0xFF));
            coded.pcm.push_back(static_cast<char>((static_cast<std::uint16_t>(sample) >> 8) & 0xFF));
        }
        coded.frames.push_back(frame);
    }
    return coded;
}

// The samples of 16-bit little-endian PCM that are not zero: what a player writes, whatever silence
// its device put between buffers that came late.
inline std::vector<std::int16_t> soundedSamples(const std::string& pcm) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const auto sample = static_cast<std::int16_t>(static_cast<std::uint8_t>(pcm[i]) | static_cast<std::uint8_t>(pcm[i + 1]) << 8);
        if (sample != 0) out.push_back(sample);
    }
    return out;
}

}  // namespace voicetest
