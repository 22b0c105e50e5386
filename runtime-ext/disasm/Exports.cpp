// The exported listing diagnostics. Words of the variable arguments are pointer-sized here: a function
// pointer, or the {ptr, adj} pair of a member-function pointer.
#include "disasm/Disassembler.h"
#include "disasm/InstructionFamily.h"

#include <cstdarg>
#include <cstring>

namespace {

// A chain of jump thunks is followed a bounded number of hops, so a jump onto itself cannot hang the
// listing; it then starts where the chain stopped.
constexpr int maxJumpHops = 64;
constexpr int listingBudget = 3000;

const std::uint8_t* followJumps(const std::uint8_t* code) {
    for (int hop = 0; code != nullptr && hop < maxJumpHops && code[0] == 0xE9; ++hop) {
        std::int32_t rel;
        std::memcpy(&rel, code + 1, sizeof rel);  // IA-32 code is little-endian, as is this host
        code = code + 5 + rel;
    }
    return code;
}

std::uintptr_t readWord(const std::uint8_t* at) {
    std::uintptr_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// An IA-32 style thunk: a load of the table pointer from the object, then a jump through a slot.
const std::uint8_t* resolveThunk(std::ostream* out, const std::uint8_t* object, const std::uint8_t* code) {
    disasm::DecodeContext context(*out, code, SIZE_MAX, reinterpret_cast<std::uintptr_t>(code));
    if (!disasm::tableFamilyWithoutSib().Match(context)) return code;
    disasm::tableFamilyWithoutSib().Print(context);
    const std::uint8_t* table = reinterpret_cast<const std::uint8_t*>(readWord(object + context.displacement));
    context.displacement = 0;
    if (!disasm::indirectJumpFamily().Match(context)) return code + context.cursor;
    return reinterpret_cast<const std::uint8_t*>(readWord(table + context.displacement));
}

}  // namespace

bool Analyse_Code(std::ostream* out, ...) {
    va_list args;
    va_start(args, out);
    auto code = reinterpret_cast<const std::uint8_t*>(va_arg(args, std::uintptr_t));
    va_end(args);
    return disasm::Analyse_Listing(out, followJumps(code), listingBudget);
}

bool Analyse_Virtual(std::ostream* out, unsigned char* object, int pointerSize, ...) {
    va_list args;
    va_start(args, pointerSize);
    std::uintptr_t ptr = va_arg(args, std::uintptr_t);
    std::uintptr_t adjustment = 0;
    if (pointerSize == 2 * static_cast<int>(sizeof(std::uintptr_t))) adjustment = va_arg(args, std::uintptr_t);
    va_end(args);
    const std::uint8_t* self = object + adjustment;
    const std::uint8_t* code;
    if (ptr & 1) {
        // A virtual member: 1 + the slot's byte offset in the object's table.
        auto table = reinterpret_cast<const std::uint8_t*>(readWord(self));
        code = reinterpret_cast<const std::uint8_t*>(readWord(table + (ptr - 1)));
    } else {
        code = reinterpret_cast<const std::uint8_t*>(ptr);
        if (code != nullptr) code = resolveThunk(out, self, followJumps(code));
    }
    return disasm::Analyse_Listing(out, followJumps(code), listingBudget);
}
