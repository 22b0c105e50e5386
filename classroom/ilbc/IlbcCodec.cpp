#include "IlbcCodec.h"

#include <cmath>

#include "IlbcDecoder.h"
#include "IlbcEncoder.h"

namespace ilbc {

namespace {
// The frame lengths the codec knows, in milliseconds, with what each needs.
struct Mode {
    int milliseconds;
    int samples;
    int bytes;
};
constexpr Mode kModes[] = {{20, kBlockLength, kFrameBytes}};
}  // namespace

std::int16_t toSample(float value) {
    if (!std::isfinite(value)) return 0;
    float rounded = std::nearbyint(value);
    if (rounded > 32767.0f) return 32767;
    if (rounded < -32768.0f) return -32768;
    return static_cast<std::int16_t>(rounded);
}

}  // namespace ilbc

IlbcCodec::IlbcCodec() = default;
IlbcCodec::~IlbcCodec() = default;

bool IlbcCodec::initialise(int frameMilliseconds) {
    encoder_.reset();
    decoder_.reset();
    for (const auto& mode : ilbc::kModes) {
        if (mode.milliseconds != frameMilliseconds) continue;
        static_assert(kSamplesPerFrame == ilbc::kBlockLength && kBytesPerFrame == ilbc::kFrameBytes);
        encoder_ = std::make_unique<ilbc::Encoder>();
        decoder_ = std::make_unique<ilbc::Decoder>(ilbc::Enhancement::On);
        return true;
    }
    return false;
}

int IlbcCodec::encode(std::span<const std::int16_t, kSamplesPerFrame> samples,
                      std::span<std::uint8_t, kBytesPerFrame> frame) {
    if (!encoder_) return 0;
    float block[kSamplesPerFrame];
    for (int i = 0; i < kSamplesPerFrame; ++i) block[i] = static_cast<float>(samples[i]);
    encoder_->encode(block, frame);
    return kBytesPerFrame;
}

int IlbcCodec::decode(std::span<const std::uint8_t, kBytesPerFrame> frame,
                      std::span<std::int16_t, kSamplesPerFrame> samples) {
    if (!decoder_) return 0;
    float block[kSamplesPerFrame];
    decoder_->decode(frame, block);
    for (int i = 0; i < kSamplesPerFrame; ++i) samples[i] = ilbc::toSample(block[i]);
    return kSamplesPerFrame;
}
