#include "disasm/Disassembler.h"
#include "disasm/InstructionFamily.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace disasm {

const char* const fullNames[8] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
const char* const byteNames[8] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};

void PrintLine(std::ostream* out, const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out << line;
}

bool readOperand(DecodeContext& c, std::size_t& at, SibRule rule) {
    std::uint8_t modrm = c.byte(at++);
    c.mod = modrm >> 6;
    c.reg = (modrm >> 3) & 7;
    c.rm = modrm & 7;
    c.sib = false;
    c.scale = 0;
    c.index = 0;
    c.base = 0;
    c.displacement = 0;
    if (c.mod == 3) return rule != SibRule::Required;
    bool sib = c.rm == 4;
    if (sib && rule == SibRule::Forbidden) return false;
    if (!sib && rule == SibRule::Required) return false;
    if (sib) {
        std::uint8_t s = c.byte(at++);
        std::uint32_t ss = s >> 6;
        c.sib = true;
        c.index = (s >> 3) & 7;
        c.base = s & 7;
        c.scale = (ss == 0 && c.index == 4) ? 0 : 1u << ss;
    }
    if (c.mod == 1) {
        c.displacement = c.byte(at++);
    } else if (c.mod == 2) {
        c.displacement = c.word32(at);
        at += 4;
    }
    return true;
}

std::uint32_t readImmediate(DecodeContext& c, std::size_t& at, int bytes) {
    std::uint32_t value = bytes == 1 ? c.byte(at) : bytes == 2 ? c.word16(at) : c.word32(at);
    at += static_cast<std::size_t>(bytes);
    return value;
}

namespace {

const std::vector<const InstructionFamily*>& dispatchOrder() {
    static const std::vector<const InstructionFamily*> order = [] {
        std::vector<const InstructionFamily*> all;
        for (auto part : {integerFamiliesBeforeFloat(), floatFamilies(), integerFamiliesAfterFloat()})
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }();
    return order;
}

bool stopUnknown(DecodeContext& c) {
    PrintLine(&c.out, "\n\n no this opcode\n\n");
    PrintLine(&c.out, "now address 0x%x\n", low16(c.addressOf(c.cursor)));
    return false;
}

bool stopOverBudget(DecodeContext& c) {
    // The text names 3000 whatever the budget was: readers know the line by it.
    PrintLine(&c.out, "\n\n over number:3000\n\n");
    return true;
}

enum class Step { Next, Return, Unknown };

Step decodeOne(DecodeContext& c) {
    c.operandSize = 0;
    if (c.byte(c.cursor) == 0x90) {
        if (c.overrun) return Step::Unknown;
        ++c.cursor;
        return Step::Next;
    }
    for (;;) {
        std::uint8_t prefix = c.byte(c.cursor);
        if (c.overrun) return Step::Unknown;
        if (prefix == 0x66 || prefix == 0x67) {
            c.operandSize = 1;
        } else if (prefix == 0xF3) {
            PrintLine(&c.out, "rep  ");
        } else if (prefix == 0x9B) {
            PrintLine(&c.out, "wait\n");
            c.operandSize = 1;
        } else {
            break;
        }
        ++c.cursor;
    }
    if (c.byte(c.cursor) == 0xD9 && c.cursor + 1 < c.length && c.byte(c.cursor + 1) == 0xD0) {
        PrintLine(&c.out, "fnop\n");
        c.cursor += 2;
        return Step::Next;
    }
    for (const InstructionFamily* family : dispatchOrder()) {
        bool matched = family->Match(c);
        if (c.overrun) return Step::Unknown;
        if (matched) {
            family->Print(c);
            return Step::Next;
        }
    }
    std::uint8_t opcode = c.byte(c.cursor);
    if (opcode == 0xC3) {
        PrintLine(&c.out, "ret near\n");
        return Step::Return;
    }
    if (opcode == 0xC2) {
        std::uint32_t count = c.word16(c.cursor + 1);
        if (c.overrun) return Step::Unknown;
        PrintLine(&c.out, "ret short 0x%x\n", count);
        return Step::Return;
    }
    if (opcode == 0x64) {
        PrintLine(&c.out, "fs:");
        ++c.cursor;
        return Step::Next;
    }
    return Step::Unknown;
}

bool runListing(DecodeContext& c, int maxInstructions, const std::function<void(std::size_t)>& onInstruction) {
    if (maxInstructions <= 0) return stopOverBudget(c);
    for (int remaining = maxInstructions;;) {
        if (onInstruction) onInstruction(c.cursor);
        switch (decodeOne(c)) {
        case Step::Return:
            return true;
        case Step::Unknown:
            return stopUnknown(c);
        case Step::Next:
            break;
        }
        if (--remaining == 0) return stopOverBudget(c);
    }
}

}  // namespace

bool listBounded(std::ostream& out, const std::uint8_t* code, std::size_t length, std::uint64_t origin,
                 int maxInstructions, const std::function<void(std::size_t)>& onInstruction) {
    if (code == nullptr) return false;
    DecodeContext context(out, code, length, origin);
    return runListing(context, maxInstructions, onInstruction);
}

bool Analyse_Listing(std::ostream* out, const std::uint8_t* code, int maxInstructions) {
    if (code == nullptr) return false;
    // No length is known here: the caller vouches for the memory, so the bound never bites.
    DecodeContext context(*out, code, SIZE_MAX, reinterpret_cast<std::uintptr_t>(code));
    return runListing(context, maxInstructions, {});
}

}  // namespace disasm
