#pragma once
// G.711 mu-law from the ITU algorithm, and the conversions between mu-law and 16-bit linear payloads.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sipphone {

std::uint8_t linearToMuLaw(std::int16_t sample);
std::int16_t muLawToLinear(std::uint8_t code);

// Payload types whose payload is 16-bit linear samples (host order inside the engine).
inline bool isLinearType(int payloadType) { return payloadType == 11 || payloadType == 122; }

// A payload of one type converted to another: mu-law (0) to linear (11, 122) and back. Any other pair
// gives nothing.
bool transcodePayload(int fromType, int toType, const std::uint8_t* payload, std::size_t length,
                      std::vector<std::uint8_t>& out);

}  // namespace sipphone
