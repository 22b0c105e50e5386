#pragma once
// The envelope key: the XOR of two 8-byte halves that belong to the deployment. Both come from the
// setting QEL_ENVELOPE_KEY (32 hex digits: the fixed half, then the replaceable half);
// File::setDESKey replaces the second half. The key is never printed.
#include <cstdint>
#include <optional>

namespace files {

// The key, or empty when neither the setting nor setDESKey gave one.
std::optional<std::uint64_t> envelopeKey();
void setReplaceableKeyHalf(const std::uint8_t half[8]);
// Reads the setting again (and forgets a replaced half); the setting is otherwise read once.
void reloadEnvelopeKeySetting();

}  // namespace files
