#pragma once
// A recogniser made of a match function and a print function, so that each family of instructions is
// one static object in the dispatch table.
#include "disasm/Disassembler.h"
#include "disasm/InstructionFamily.h"

namespace disasm {

class FunctionFamily final : public InstructionFamily {
public:
    using MatchFunction = bool (*)(DecodeContext&);
    using PrintFunction = void (*)(DecodeContext&);
    constexpr FunctionFamily(MatchFunction match, PrintFunction print) : match_(match), print_(print) {}
    void Print(DecodeContext& context) const override {
        if (print_ != nullptr) print_(context);
    }
    bool Match(DecodeContext& context) const override { return match_(context); }

private:
    MatchFunction match_;
    PrintFunction print_;
};

// The size of a full-size immediate: two bytes under the operand-size prefix, else four.
inline int fullImmediateSize(const DecodeContext& c) { return c.operandSize ? 2 : 4; }
inline const char* full(std::uint32_t n) { return fullNames[n & 7]; }
inline const char* byteName(std::uint32_t n) { return byteNames[n & 7]; }
inline int decimal(std::uint32_t value) { return static_cast<int>(value); }

}  // namespace disasm
