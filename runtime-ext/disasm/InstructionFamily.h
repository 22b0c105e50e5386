#pragma once
// The recogniser interface and the decode state of one listing. Each listing owns its state, so two
// listings on two threads do not disturb each other.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <span>

namespace disasm {

struct DecodeContext {
    DecodeContext(std::ostream& stream, const std::uint8_t* bytes, std::size_t size, std::uint64_t at)
        : out(stream), code(bytes), length(size), origin(at) {}

    std::ostream& out;
    const std::uint8_t* code;
    std::size_t length;
    std::uint64_t origin;
    std::size_t cursor = 0;
    // Set by a read past the end; the listing then stops as at an unknown byte.
    bool overrun = false;

    std::uint32_t opcode = 0;
    std::uint32_t mod = 0, reg = 0, rm = 0;
    std::uint32_t scale = 0, index = 0, base = 0;
    bool sib = false;
    std::uint32_t displacement = 0;
    std::uint32_t immediate = 0;
    std::uint32_t width = 0;
    std::uint32_t direction = 0;
    std::uint32_t operandSize = 0;
    const char* mnemonic = "";

    std::uint8_t byte(std::size_t offset) {
        if (offset >= length) {
            overrun = true;
            return 0;
        }
        return code[offset];
    }
    std::uint32_t word16(std::size_t offset) {
        return byte(offset) | static_cast<std::uint32_t>(byte(offset + 1)) << 8;
    }
    std::uint32_t word32(std::size_t offset) { return word16(offset) | word16(offset + 2) << 16; }
    std::uint64_t addressOf(std::size_t offset) const { return origin + offset; }
    // The match is taken only when every byte it read was inside the code.
    bool accept(std::size_t end) {
        if (overrun) return false;
        cursor = end;
        return true;
    }
};

class InstructionFamily {
public:
    virtual ~InstructionFamily() = default;
    virtual void Print(DecodeContext& context) const = 0;
    virtual bool Match(DecodeContext& context) const = 0;
};

enum class SibRule { Forbidden, Allowed, Required };

// Reads ModRM, the SIB byte and the displacement at `at`, filling the state; false when the rule
// rejects the form.
bool readOperand(DecodeContext& context, std::size_t& at, SibRule rule);
std::uint32_t readImmediate(DecodeContext& context, std::size_t& at, int bytes);
inline std::uint32_t low16(std::uint64_t value) { return static_cast<std::uint32_t>(value & 0xFFFF); }

extern const char* const fullNames[8];
extern const char* const byteNames[8];

std::span<const InstructionFamily* const> integerFamiliesBeforeFloat();
std::span<const InstructionFamily* const> floatFamilies();
std::span<const InstructionFamily* const> integerFamiliesAfterFloat();
const InstructionFamily& tableFamilyWithoutSib();
const InstructionFamily& indirectJumpFamily();

}  // namespace disasm
