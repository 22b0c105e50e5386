// The classroom's voice codec: iLBC (RFC 3951) in its 20 ms mode, 160 samples at 8 kHz to one
// 38-byte frame and back. Each object keeps all of its own state, so codecs on different threads
// never touch each other.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace ilbc {
class Encoder;
class Decoder;
}  // namespace ilbc

class IlbcCodec {
public:
    static constexpr int kSamplesPerFrame = 160;
    static constexpr int kBytesPerFrame = 38;

    IlbcCodec();
    ~IlbcCodec();
    IlbcCodec(const IlbcCodec&) = delete;
    IlbcCodec& operator=(const IlbcCodec&) = delete;

    // Sets up the encoder and the decoder (with enhancement) for frames of that many milliseconds.
    // Only 20 is supported; any other value fails and leaves the codec unusable.
    bool initialise(int frameMilliseconds);
    // 160 samples to one frame; the result is the frame's length (38), or 0 before initialise.
    int encode(std::span<const std::int16_t, kSamplesPerFrame> samples,
               std::span<std::uint8_t, kBytesPerFrame> frame);
    // One frame to 160 samples; a frame that cannot be used is concealed. The result is the number of
    // samples (160), or 0 before initialise.
    int decode(std::span<const std::uint8_t, kBytesPerFrame> frame,
               std::span<std::int16_t, kSamplesPerFrame> samples);

private:
    std::unique_ptr<ilbc::Encoder> encoder_;
    std::unique_ptr<ilbc::Decoder> decoder_;
};

namespace ilbc {
// Rounds and clamps decoded samples to 16 bits (anything not finite becomes 0).
std::int16_t toSample(float value);
}  // namespace ilbc
