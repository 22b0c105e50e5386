#pragma once
// The two codecs a call's audio uses, chosen by payload type: 0 PCMU (G.711 mu-law), 18 G.729 Annex A.
// Any other type is neither sent nor played; A-law (8) included, which no call agrees on.
#include <cstdint>
#include <vector>

#include "engine/G729Codec.h"

namespace sipphone {

constexpr int kPcmuType = 0;
constexpr int kG729Type = 18;

// One 20 ms block (320 bytes of 16-bit little-endian PCM) as the payload of the call's type: 160 mu-law
// bytes, 20 bytes of two G.729 frames, or nothing.
std::vector<std::uint8_t> encodeBlock(int payloadType, const std::uint8_t* block, G729Codec& g729);
// A received payload decoded by the packet's own type into 16-bit little-endian PCM; nothing for other types.
std::vector<std::uint8_t> decodePayload(int payloadType, const std::uint8_t* payload, int length, G729Codec& g729);

}  // namespace sipphone
