/*
 * Turns 320-byte PCM blocks into RTP payloads and received payloads back into PCM, sample by
 * sample for PCMU and through the caller's codec object for G.729.
 */
#include "engine/AudioPayload.h"

#include "rtp/G711.h"

namespace sipphone {

namespace {
constexpr int kBlockBytes = 320;
}

// The block's length is not passed, so the caller must supply a full 320 bytes.
std::vector<std::uint8_t> encodeBlock(int payloadType, const std::uint8_t* block, G729Codec& g729) {
    std::vector<std::uint8_t> out;
    if (block == nullptr) return out;
    if (payloadType == kPcmuType) {
        out.reserve(kBlockBytes / 2);
        for (int i = 0; i < kBlockBytes; i += 2) {
            // Low byte first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1.
            out.push_back(linearToMuLaw(static_cast<std::int16_t>(block[i] | (block[i + 1] << 8))));
        }
    } else if (payloadType == kG729Type) {
        out = g729.encode(block, kBlockBytes);
    }
    return out;
}

std::vector<std::uint8_t> decodePayload(int payloadType, const std::uint8_t* payload, int length, G729Codec& g729) {
    std::vector<std::uint8_t> out;
    if (payload == nullptr || length <= 0) return out;
    if (payloadType == kPcmuType) {
        out.reserve(static_cast<std::size_t>(length) * 2);
        for (int i = 0; i < length; ++i) {
            // Unsigned, so the split is plain bits: -2 is 0xFFFE and goes out as 0xFE, 0xFF.
            const auto sample = static_cast<std::uint16_t>(muLawToLinear(payload[i]));
            out.push_back(static_cast<std::uint8_t>(sample & 0xFF));
            out.push_back(static_cast<std::uint8_t>(sample >> 8));
        }
    } else if (payloadType == kG729Type) {
        out = g729.decode(payload, length);
    }
    return out;
}

}  // namespace sipphone
