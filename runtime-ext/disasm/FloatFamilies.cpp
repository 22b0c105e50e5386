#include "disasm/Family.h"

namespace disasm {

std::span<const InstructionFamily* const> floatFamilies() { return {}; }

}  // namespace disasm
