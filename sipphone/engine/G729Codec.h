#pragma once
// G.729 Annex A for one audio channel: one encoder and one decoder whose state runs on from frame to
// frame and from call to call. Voice activity detection is off, so every 10 ms frame is 10 bytes.
#include <cstdint>
#include <vector>

struct bcg729EncoderChannelContextStruct_struct;
struct bcg729DecoderChannelContextStruct_struct;

namespace sipphone {

class G729Codec {
public:
    static constexpr int kFrameSamples = 80;
    static constexpr int kFramePcmBytes = kFrameSamples * 2;
    static constexpr int kFrameBytes = 10;

    G729Codec();
    ~G729Codec();
    G729Codec(const G729Codec&) = delete;
    G729Codec& operator=(const G729Codec&) = delete;

    // 16-bit little-endian PCM at 8000 Hz: count / 160 frames of 10 bytes; a shorter rest is ignored.
    std::vector<std::uint8_t> encode(const std::uint8_t* pcm, int count);
    // count / 10 frames, each 80 samples as 160 PCM bytes; a shorter rest is ignored.
    std::vector<std::uint8_t> decode(const std::uint8_t* frames, int count);

private:
    bcg729EncoderChannelContextStruct_struct* encoder_;
    bcg729DecoderChannelContextStruct_struct* decoder_;
};

}  // namespace sipphone
