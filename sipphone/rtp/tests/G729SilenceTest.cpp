// The G.729 concealment frame is silence to a real decoder (bcg729), where zeros are not.
#include <gtest/gtest.h>

extern "C" {
#include <bcg729/decoder.h>
}

#include <cstdlib>
#include <vector>

#include "rtp/RtpPacket.h"

namespace sipphone {
namespace {

// One decoder runs through the whole payload, because G.729 decoding carries state from frame to
// frame. Each 10-byte frame gives 80 samples, and a shorter tail is skipped.
int loudestSample(const std::vector<std::uint8_t>& payload) {
    bcg729DecoderChannelContextStruct* decoder = initBcg729DecoderChannel();
    int loudest = 0;
    for (std::size_t at = 0; at + 10 <= payload.size(); at += 10) {
        std::int16_t samples[80];
        // The three zeros mark the frame as neither erased nor comfort noise, so its bytes are
        // decoded as speech.
        bcg729Decoder(decoder, const_cast<std::uint8_t*>(payload.data() + at), 10, 0, 0, 0, samples);
        for (std::int16_t sample : samples) loudest = std::max(loudest, std::abs(static_cast<int>(sample)));
    }
    closeBcg729DecoderChannel(decoder);
    return loudest;
}

// 200 bytes are 20 frames, enough for a disturbance that builds up to show.
TEST(G729SilenceTest, ConcealmentFrameDecodesToSilence) {
    std::vector<std::uint8_t> frame(200);
    findConcealment(18, "", 200).fill(frame.data(), 200);
    EXPECT_LE(loudestSample(frame), 8);
    EXPECT_GT(loudestSample(std::vector<std::uint8_t>(200, 0)), 1000) << "why zeros will not do";
}

}  // namespace
}  // namespace sipphone
