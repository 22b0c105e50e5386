#pragma once
// The developer-server override's pieces: the machine fingerprint, the seed drawn from it, and the
// permutation that scrambles and unscrambles the registry value.
#include <cstdint>
#include <string>

#include "core/Qel2Export.h"

namespace serveroverride {

// Disk serial without blanks, memory in kilobytes, the adapter address twice.
QEL2_API std::string machineFingerprint();
QEL2_API std::uint32_t seedOf(const std::string& fingerprint);
// The permutation of 0 .. n-1 both directions use.
QEL2_API std::string unscramble(const std::string& value, std::uint32_t seed);
QEL2_API std::string scramble(const std::string& text, std::uint32_t seed);
// Forgets the cached answer (shut-down).
void releaseCache();

}  // namespace serveroverride
