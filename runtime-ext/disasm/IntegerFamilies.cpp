// The recognisers of integer instructions, in dispatch order. Their texts are what readers of these
// listings know, odd spellings and doubled spaces included.
#include "disasm/Family.h"

#include <cstdio>
#include <string>

namespace disasm {
namespace {

std::ostream* os(DecodeContext& c) { return &c.out; }

// 1: one-byte instructions, the second text under the operand-size prefix.
struct OneByte {
    std::uint8_t opcode;
    const char* text;
    const char* wordText;
};
constexpr OneByte oneByteTable[] = {
    {0x60, "pushad\n", "pusha\n"}, {0x61, "popad\n", "popa\n"}, {0x6C, "insb\n", "insb\n"},
    {0x6D, "insd\n", "insw\n"},    {0x98, "cwde\n", "cbw\n"},   {0x99, "cdq\n", "cwd\n"},
    {0x9C, "pushfd\n", "pushf\n"}, {0x9D, "popfd\n", "popf\n"}, {0x9F, "lahf\n", "lahf\n"},
    {0xAE, "scasb\n", "scasb\n"},  {0xAF, "scasd\n", "scasw\n"}, {0xC9, "leave\n", "leave\n"},
    {0xCF, "iretd\n", "iret\n"},   {0xF4, "hlt\n", "hlt\n"},     {0xF5, "cmc\n", "cmc\n"},
    {0xF8, "clc\n", "clc\n"},      {0xF9, "stc\n", "stc\n"},     {0xFA, "cli\n", "cli\n"},
    {0xFB, "sti\n", "sti\n"},      {0xFC, "cld\n", "cld\n"},     {0xFD, "std\n", "std\n"},
};
bool matchOneByte(DecodeContext& c) {
    std::uint8_t op = c.byte(c.cursor);
    for (const OneByte& entry : oneByteTable) {
        if (entry.opcode != op) continue;
        c.accept(c.cursor + 1);
        PrintLine(os(c), "%s", c.operandSize ? entry.wordText : entry.text);
        return true;
    }
    return false;
}

// 2: interrupts.
bool matchInterrupt(DecodeContext& c) {
    std::size_t p = c.cursor;
    std::uint8_t op = c.byte(p++);
    if (op == 0xCE || op == 0xCC) {
        c.accept(p);
        PrintLine(os(c), op == 0xCE ? "into\n" : "int 3\n");
        return true;
    }
    if (op != 0xCD) return false;
    std::uint32_t vector = c.byte(p++);
    if (!c.accept(p)) return false;
    PrintLine(os(c), "int 0x%x\n", vector);
    return true;
}

// 3: call through an absolute address.
bool matchCallAbsolute(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (c.byte(p) != 0xFF || c.byte(p + 1) != 0x15) return false;
    c.displacement = c.word32(p + 2);
    return c.accept(p + 6);
}
void printCallAbsolute(DecodeContext& c) { PrintLine(os(c), "call dword ptr [0x%x]\n", low16(c.displacement)); }

// 4: relative and indirect calls.
bool matchCall(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode == 0xE8) {
        std::int32_t rel = static_cast<std::int32_t>(c.word32(p));
        p += 4;
        c.immediate = low16(c.addressOf(p) + static_cast<std::uint64_t>(static_cast<std::int64_t>(rel)));
        return c.accept(p);
    }
    if (c.opcode != 0xFF) return false;
    if (!readOperand(c, p, SibRule::Allowed) || (c.reg != 2 && c.reg != 3)) return false;
    return c.accept(p);
}
void printCall(DecodeContext& c) {
    if (c.opcode == 0xE8) PrintLine(os(c), "call 0x%x\n", c.immediate);
    else if (c.mod == 3) PrintLine(os(c), "call e%s\n", full(c.rm));
    else if (c.sib)
        PrintLine(os(c), "call dword ptr [e%s+0x%x*e%s+0x%x]\n", full(c.base), c.scale, full(c.index),
                  low16(c.displacement));
    else PrintLine(os(c), "call dword ptr[e%s+0x%x]\n", full(c.rm), low16(c.displacement));
}

// 5: accumulator with a full-size immediate.
bool matchAccumulator(DecodeContext& c) {
    static constexpr std::uint8_t opcodes[] = {0x05, 0x0D, 0x15, 0x1D, 0x25, 0x2D, 0x35, 0x3D};
    static constexpr const char* names[] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "Cmp"};
    std::size_t p = c.cursor;
    std::uint8_t op = c.byte(p++);
    for (int i = 0; i < 8; ++i) {
        if (opcodes[i] != op) continue;
        c.mnemonic = names[i];
        c.immediate = readImmediate(c, p, fullImmediateSize(c));
        return c.accept(p);
    }
    return false;
}
void printAccumulator(DecodeContext& c) {
    PrintLine(os(c), c.operandSize ? "%s ax,0x%x\n" : "%s eax,0x%x\n", c.mnemonic, low16(c.immediate));
}

// 6: inc and dec of a register, after an empty line.
bool matchIncDec(DecodeContext& c) {
    c.opcode = c.byte(c.cursor);
    if (c.opcode < 0x40 || c.opcode > 0x4F) return false;
    return c.accept(c.cursor + 1);
}
void printIncDec(DecodeContext& c) {
    PrintLine(os(c), "%s\n", "");
    const char* name = c.opcode < 0x48 ? "inc" : "dec";
    PrintLine(os(c), c.operandSize ? "%s %s\n" : "%s e%s\n", name, full(c.opcode));
}

// 7: push and pop of a register.
bool matchPushPop(DecodeContext& c) {
    c.opcode = c.byte(c.cursor);
    if (c.opcode < 0x50 || c.opcode > 0x5F) return false;
    return c.accept(c.cursor + 1);
}
void printPushPop(DecodeContext& c) {
    std::string text = c.opcode < 0x58 ? "push " : "pop ";
    if (!c.operandSize) text += 'e';
    text += full(c.opcode);
    PrintLine(os(c), "%s\n", text.c_str());
}

// 8: push of an immediate.
bool matchPushImmediate(DecodeContext& c) {
    std::size_t p = c.cursor;
    std::uint8_t op = c.byte(p++);
    if (op != 0x68 && op != 0x6A) return false;
    c.immediate = readImmediate(c, p, op == 0x6A ? 1 : fullImmediateSize(c));
    return c.accept(p);
}
void printPushImmediate(DecodeContext& c) { PrintLine(os(c), "push 0x%x\n", low16(c.immediate)); }

// 9: string moves, compares, stores and loads.
bool matchString(DecodeContext& c) {
    c.opcode = c.byte(c.cursor);
    switch (c.opcode) {
    case 0xA4: case 0xA5: c.mnemonic = "movs"; break;
    case 0xA6: case 0xA7: c.mnemonic = "cmps"; break;
    case 0xAA: case 0xAB: c.mnemonic = "stos"; break;
    case 0xAC: case 0xAD: c.mnemonic = "lods"; break;
    default: return false;
    }
    return c.accept(c.cursor + 1);
}
void printString(DecodeContext& c) {
    std::string text = c.mnemonic;
    text += c.operandSize ? 'w' : (c.opcode & 1) ? 'd' : 'b';
    PrintLine(os(c), "%s\n", text.c_str());
}

// 10: mov of an immediate into a register.
bool matchMoveImmediate(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode < 0xB0 || c.opcode > 0xBF) return false;
    c.immediate = readImmediate(c, p, c.opcode >= 0xB8 ? fullImmediateSize(c) : 1);
    return c.accept(p);
}
void printMoveImmediate(DecodeContext& c) {
    std::string text = "mov ";
    if (c.opcode >= 0xB8) {
        if (!c.operandSize) text += 'e';
        text += full(c.opcode);
    } else {
        text += byteName(c.opcode);
    }
    PrintLine(os(c), "%s,0x%x\n", text.c_str(), low16(c.immediate));
}

std::uint32_t relativeTarget(DecodeContext& c, std::size_t end, std::int32_t rel) {
    return low16(c.addressOf(end) + static_cast<std::uint64_t>(static_cast<std::int64_t>(rel)));
}

// 11: unconditional jumps.
bool matchJump(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    std::int32_t rel;
    if (c.opcode == 0xE9) {
        rel = static_cast<std::int32_t>(c.word32(p));
        p += 4;
    } else if (c.opcode == 0xEB) {
        rel = static_cast<std::int8_t>(c.byte(p++));
    } else {
        return false;
    }
    c.immediate = relativeTarget(c, p, rel);
    return c.accept(p);
}
void printJump(DecodeContext& c) {
    static constexpr const char* names[] = {"jmp near", "jmp far ", "jmp short"};
    PrintLine(os(c), "%s  0x%x \n", names[c.opcode - 0xE9], c.immediate);
}

constexpr const char* conditionNames[16] = {"jo", "jno", "jb",  "jnb", "je", "jnz", "jbe", "ja",
                                            "js", "jns", "jpe", "jpo", "jl", "jge", "jle", "jg"};

// 12: short conditional jumps.
bool matchShortCondition(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode < 0x70 || c.opcode > 0x7F) return false;
    std::int32_t rel = static_cast<std::int8_t>(c.byte(p++));
    c.immediate = relativeTarget(c, p, rel);
    return c.accept(p);
}
void printShortCondition(DecodeContext& c) {
    PrintLine(os(c), "%s  short  0x%x\n", conditionNames[c.opcode - 0x70], c.immediate);
}

// 13: near conditional jumps.
bool matchNearCondition(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (c.byte(p) != 0x0F) return false;
    c.opcode = c.byte(p + 1);
    if (c.opcode < 0x80 || c.opcode > 0x8F) return false;
    p += 2;
    std::int32_t rel = static_cast<std::int32_t>(c.word32(p));
    p += 4;
    c.immediate = relativeTarget(c, p, rel);
    return c.accept(p);
}
void printNearCondition(DecodeContext& c) {
    PrintLine(os(c), "%s  near  0x%x\n", conditionNames[c.opcode - 0x80], c.immediate);
}

// 14: indirect jumps; also used alone to find a virtual slot.
bool matchIndirectJump(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (c.byte(p++) != 0xFF) return false;
    if (!readOperand(c, p, SibRule::Allowed) || c.reg != 4) return false;
    return c.accept(p);
}
void printIndirectJump(DecodeContext& c) {
    if (c.mod == 3) PrintLine(os(c), "jmp far e%s\n", full(c.rm));
    else if (c.sib)
        PrintLine(os(c), "jmp far dword ptr[e%s+%d*e%s+0x%x]\n", full(c.base), decimal(c.scale), full(c.index),
                  low16(c.displacement));
    else PrintLine(os(c), "jmp far dword ptr[e%s+0x%x]\n", full(c.rm), low16(c.displacement));
}

// 15: loops and the cx jump; the text shows the displacement itself, not the target.
bool matchLoop(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode < 0xE0 || c.opcode > 0xE3) return false;
    c.immediate = low16(static_cast<std::uint32_t>(static_cast<std::int8_t>(c.byte(p++))));
    return c.accept(p);
}
void printLoop(DecodeContext& c) {
    static constexpr const char* names[] = {"loopne", "loope", "loop", "jecxz"};
    const char* name = (c.opcode == 0xE3 && c.operandSize) ? "jcxz" : names[c.opcode - 0xE0];
    PrintLine(os(c), "%s  short  0x%x\n", name, c.immediate);
}

// 16: accumulator loads and stores at an absolute address.
bool matchAccumulatorAbsolute(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0xA1 && c.opcode != 0xA3) return false;
    c.displacement = c.word32(p);
    return c.accept(p + 4);
}
void printAccumulatorAbsolute(DecodeContext& c) {
    std::uint32_t address = low16(c.displacement);
    if (c.opcode == 0xA1)
        PrintLine(os(c), c.operandSize ? "mov ax,word ptr[0x%x]\n" : "mov eax,dword ptr[0x%x]\n", address);
    else
        PrintLine(os(c), c.operandSize ? "mov word ptr[0x%x],ax\n" : "mov dword ptr[0x%x],eax\n", address);
}

// 17: system instructions.
bool matchSystem(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (c.byte(p) != 0x0F) return false;
    std::uint8_t second = c.byte(p + 1);
    if (second != 0x06 && second != 0xA2) return false;
    if (!c.accept(p + 2)) return false;
    PrintLine(os(c), second == 0x06 ? "clts\n" : "cpuid\n");
    return true;
}

// Group forms keyed by the reg field: pop (8F /0) and push (FF /6).
bool matchPushPopMemory(DecodeContext& c, SibRule rule) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0x8F && c.opcode != 0xFF) return false;
    if (!readOperand(c, p, rule) || c.mod == 3) return false;
    if (c.opcode == 0x8F ? c.reg != 0 : c.reg != 6) return false;
    c.mnemonic = c.opcode == 0x8F ? "pop" : "push";
    return c.accept(p);
}
// 18
bool matchPushPopMemoryNoSib(DecodeContext& c) { return matchPushPopMemory(c, SibRule::Forbidden); }
void printPushPopMemoryNoSib(DecodeContext& c) {
    PrintLine(os(c), c.operandSize ? "%s  word ptr [e%s+0x%x]\n" : "%s  dword ptr [e%s+0x%x]\n", c.mnemonic,
              full(c.rm), low16(c.displacement));
}

constexpr const char* arithmeticNames[8] = {"add", "or", "adc", "sbb", "and", "sub", "xor", "cmp"};

// 19: arithmetic group on a register with an immediate.
bool matchArithmeticRegister(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode < 0x80 || c.opcode > 0x83) return false;
    if (!readOperand(c, p, SibRule::Allowed) || c.mod != 3) return false;
    c.width = c.opcode & 1;
    c.immediate = readImmediate(c, p, c.opcode == 0x81 ? fullImmediateSize(c) : 1);
    return c.accept(p);
}
void printArithmeticRegister(DecodeContext& c) {
    const char* name = arithmeticNames[c.reg];
    if (c.width && !c.operandSize) PrintLine(os(c), "%s e%s,0x%x\n", name, full(c.rm), low16(c.immediate));
    else PrintLine(os(c), "%s %s,0x%x\n", name, c.width ? full(c.rm) : byteName(c.rm), low16(c.immediate));
}

constexpr const char* unaryNames[8] = {"inc", "dec", "not", "", "mul", "imul", "div", "idiv"};

bool matchUnary(DecodeContext& c, SibRule rule) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0xF6 && c.opcode != 0xF7 && c.opcode != 0xFE && c.opcode != 0xFF) return false;
    if (!readOperand(c, p, rule) || c.reg == 3) return false;
    if ((c.opcode == 0xF6 || c.opcode == 0xF7) && c.reg <= 1) return false;
    c.width = c.opcode & 1;
    return c.accept(p);
}
// 20
bool matchUnaryNoSib(DecodeContext& c) { return matchUnary(c, SibRule::Forbidden); }
void printUnaryNoSib(DecodeContext& c) {
    const char* name = unaryNames[c.reg];
    if (c.mod != 3) {
        const char* format = !c.width          ? "%s  byte ptr[e%s+0x%x]\n"
                             : c.operandSize ? "%s  word ptr[e%s+0x%x]\n"
                                             : "%s  dword ptr[e%s+0x%x]\n";
        PrintLine(os(c), format, name, full(c.rm), low16(c.displacement));
    } else if (c.operandSize) {
        PrintLine(os(c), "%s  %s\n", name, c.width ? full(c.rm) : byteName(c.rm));
    } else if (c.width) {
        PrintLine(os(c), "%s e%s\n", name, full(c.rm));
    } else {
        PrintLine(os(c), "%s %s\n", name, byteName(c.rm));
    }
}

bool matchShift(DecodeContext& c, SibRule rule) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0xC0 && c.opcode != 0xC1 && c.opcode != 0xD0 && c.opcode != 0xD1) return false;
    if (!readOperand(c, p, rule)) return false;
    c.width = c.opcode & 1;
    c.immediate = c.opcode <= 0xC1 ? c.byte(p++) : 1;
    return c.accept(p);
}
const char* shiftStem(const DecodeContext& c) {
    static constexpr const char* stems[] = {"ro", "rc", "sh", "sa"};
    return stems[(c.reg >> 1) & 3];
}
const char* shiftSide(const DecodeContext& c) { return (c.reg & 1) ? "r" : "l"; }
// 21
bool matchShiftNoSib(DecodeContext& c) { return matchShift(c, SibRule::Forbidden); }
void printShiftNoSib(DecodeContext& c) {
    std::uint32_t count = low16(c.immediate);
    if (c.mod != 3) {
        const char* format = !c.width          ? "%s%s byte ptr[e%s+0x%x],0x%x\n"
                             : c.operandSize ? "%s%s word ptr[e%s+0x%x],0x%x\n"
                                             : "%s%s dword ptr[e%s+0x%x],0x%x\n";
        PrintLine(os(c), format, shiftStem(c), shiftSide(c), full(c.rm), low16(c.displacement), count);
    } else if (c.width && !c.operandSize) {
        PrintLine(os(c), "%s%s e%s,0x%x\n", shiftStem(c), shiftSide(c), full(c.rm), count);
    } else {
        PrintLine(os(c), "%s%s %s,0x%x\n", shiftStem(c), shiftSide(c), c.width ? full(c.rm) : byteName(c.rm),
                  count);
    }
}

// The register named by reg in a two-operand form.
const char* registerText(const DecodeContext& c, std::uint32_t n, char* field, std::size_t size) {
    if (!c.width) std::snprintf(field, size, "%s", byteName(n));
    else if (c.operandSize) std::snprintf(field, size, "%s", full(n));
    else std::snprintf(field, size, "e%s", full(n));
    return field;
}

// 22: mov between a register other than the accumulator and an absolute address.
bool matchMoveAbsolute(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode < 0x88 || c.opcode > 0x8B) return false;
    std::uint8_t modrm = c.byte(p++);
    if ((modrm & 0xC7) != 0x05 || (modrm & 0x38) == 0) return false;
    c.reg = (modrm >> 3) & 7;
    c.width = c.opcode & 1;
    c.direction = (c.opcode >> 1) & 1;
    c.displacement = c.word32(p);
    return c.accept(p + 4);
}
void printMoveAbsolute(DecodeContext& c) {
    std::uint32_t address = low16(c.displacement);
    const char* name = c.width ? full(c.reg) : byteName(c.reg);
    if (c.direction == 0) {
        const char* format = !c.width          ? "mov byte ptr[0x%x],%s\n"
                             : c.operandSize ? "mov word ptr[0x%x],%s\n"
                                             : "mov dword ptr[0x%x],e%s\n";
        PrintLine(os(c), format, address, name);
    } else {
        const char* format = !c.width          ? "mov %s,byte ptr[0x%x]\n"
                             : c.operandSize ? "mov %s,word ptr[0x%x]\n"
                                             : "mov e%s,dword ptr[0x%x]\n";
        PrintLine(os(c), format, name, address);
    }
}

// The table-driven two-operand forms (23 without SIB, 31 with it) walk this list in order.
struct OpcodeRangeEntry {
    const char* mnemonic;
    std::uint32_t first;
    std::uint32_t last;
};
constexpr OpcodeRangeEntry opcodeRanges[] = {
    {"add", 0x00, 0x03}, {"or", 0x08, 0x0B},  {"adc", 0x10, 0x13}, {"sbb", 0x18, 0x1B}, {"sub", 0x28, 0x2B},
    {"and", 0x20, 0x23}, {"xor", 0x30, 0x33}, {"cmp", 0x38, 0x3B}, {"mov", 0x88, 0x8B},
};

class TableFamily final : public InstructionFamily {
public:
    explicit constexpr TableFamily(SibRule rule) : rule_(rule) {}
    bool Match(DecodeContext& c) const override {
        for (const OpcodeRangeEntry& entry : opcodeRanges) {
            std::size_t p = c.cursor;
            c.opcode = c.byte(p++);
            if (c.opcode < entry.first || c.opcode > entry.last) continue;
            c.mnemonic = entry.mnemonic;
            c.direction = (c.opcode >> 1) & 1;
            c.width = c.opcode & 1;
            if (!readOperand(c, p, rule_)) return false;
            return c.accept(p);
        }
        return false;
    }
    void Print(DecodeContext& c) const override {
        char reg[20];
        registerText(c, c.reg, reg, sizeof reg);
        if (rule_ == SibRule::Forbidden) {
            char rm[20];
            if (c.mod == 3) registerText(c, c.rm, rm, sizeof rm);
            else std::snprintf(rm, sizeof rm, "[e%s+0x%x]", full(c.rm), low16(c.displacement));
            if (c.direction) PrintLine(os(c), "%s %s,%s\n", c.mnemonic, reg, rm);
            else PrintLine(os(c), "%s %s,%s\n", c.mnemonic, rm, reg);
            return;
        }
        const char* base = full(c.base);
        const char* index = full(c.index);
        int scale = decimal(c.scale);
        std::uint32_t disp = low16(c.displacement);
        const char* name = c.width ? full(c.reg) : byteName(c.reg);
        if (c.direction) {
            const char* format = !c.width          ? "%s %s,byte ptr [e%s+%d*e%s+0x%x]\n"
                                 : c.operandSize ? "%s %s,word ptr [e%s+%d*e%s+0x%x]\n"
                                                 : "%s e%s,dword ptr [e%s+%d*e%s+0x%x]\n";
            PrintLine(os(c), format, c.mnemonic, name, base, scale, index, disp);
        } else {
            const char* format = !c.width          ? "%s byte ptr [e%s+%d*e%s+0x%x],%s\n"
                                 : c.operandSize ? "%s word ptr [e%s+%d*e%s+0x%x],%s\n"
                                                 : "%s dword ptr [e%s+%d*e%s+0x%x],e%s\n";
            PrintLine(os(c), format, c.mnemonic, base, scale, index, disp, name);
        }
    }

private:
    SibRule rule_;
};

// 24: mov of an immediate to an absolute address.
bool matchStoreImmediateAbsolute(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0xC6 && c.opcode != 0xC7) return false;
    if (c.byte(p++) != 0x05) return false;
    c.displacement = c.word32(p);
    p += 4;
    c.immediate = readImmediate(c, p, c.opcode == 0xC6 ? 1 : fullImmediateSize(c));
    return c.accept(p);
}
void printStoreImmediateAbsolute(DecodeContext& c) {
    const char* format = c.opcode == 0xC6 ? "mov byte ptr[0x%x],0x%x\n"
                         : c.operandSize ? "mov word ptr[0x%x],0x%x\n"
                                         : "mov dword ptr[0x%x],0x%x\n";
    PrintLine(os(c), format, low16(c.displacement), low16(c.immediate));
}

// 25: mov of an immediate to memory.
bool matchStoreImmediate(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0xC6 && c.opcode != 0xC7) return false;
    if (!readOperand(c, p, SibRule::Allowed) || c.mod == 3) return false;
    c.width = c.opcode & 1;
    c.immediate = readImmediate(c, p, c.width ? fullImmediateSize(c) : 1);
    return c.accept(p);
}
void printStoreImmediate(DecodeContext& c) {
    std::uint32_t disp = low16(c.displacement);
    std::uint32_t value = low16(c.immediate);
    if (c.sib) {
        const char* format = !c.width          ? "mvo byte ptr[e%s+%d*e%s+0x%x],0x%x\n"
                             : c.operandSize ? "mov word ptr[e%s+%d*e%s+0x%x],0x%x\n"
                                             : "mvo dword ptr[e%s+%d*e%s+0x%x],0x%x\n";
        PrintLine(os(c), format, full(c.base), decimal(c.scale), full(c.index), disp, value);
    } else {
        const char* format = !c.width          ? "mov byte ptr[e%s+0x%x],0x%x\n"
                             : c.operandSize ? "mov word ptr[e%s+0x%x],0x%x\n"
                                             : "mov dword ptr[e%s+0x%x],0x%x\n";
        PrintLine(os(c), format, full(c.rm), disp, value);
    }
}

// 26: compare of an absolute address with an immediate; the address is shown whole.
bool matchCompareAbsolute(DecodeContext& c) {
    std::size_t p = c.cursor;
    std::uint8_t op = c.byte(p++);
    if (op != 0x80 && op != 0x81 && op != 0x83) return false;
    if (c.byte(p++) != 0x3D) return false;
    std::uint32_t address = c.word32(p);
    p += 4;
    std::uint32_t value = low16(readImmediate(c, p, op == 0x81 ? fullImmediateSize(c) : 1));
    if (!c.accept(p)) return false;
    if (op == 0x80) PrintLine(os(c), "cmp byte ptr [0x%x],0x%x\n", address, value);
    else PrintLine(os(c), c.operandSize ? "cmp word ptr[0x%x],0x%x\n" : "cmp dword ptr[0x%x],0x%x\n", address, value);
    return true;
}

// 27: compare of memory with an immediate.
bool matchCompareMemory(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0x80 && c.opcode != 0x81 && c.opcode != 0x83) return false;
    if (!readOperand(c, p, SibRule::Allowed) || c.mod == 3 || c.reg != 7) return false;
    c.immediate = readImmediate(c, p, c.opcode == 0x81 ? fullImmediateSize(c) : 1);
    return c.accept(p);
}
void printCompareMemory(DecodeContext& c) {
    std::uint32_t disp = low16(c.displacement);
    std::uint32_t value = low16(c.immediate);
    if (c.opcode == 0x80 && c.sib) {
        // This form has always been written piece by piece, whole numbers in decimal, unclosed.
        c.out << "cmp byte ptr [e" << full(c.base) << "+" << c.scale << "*e" << full(c.index) << "+"
              << c.displacement << "," << c.immediate << "\n";
    } else if (c.opcode == 0x80) {
        PrintLine(os(c), "cmp byte ptr [e%s+0x%x],0x%x\n", full(c.rm), disp, value);
    } else if (c.sib) {
        PrintLine(os(c), c.operandSize ? "cmp word ptr [e%s+%d*e%s+0x%x],0x%x\n" : "cmp dword ptr [e%s+%d*e%s+0x%x],0x%x\n",
                  full(c.base), decimal(c.scale), full(c.index), disp, value);
    } else {
        PrintLine(os(c), c.operandSize ? "cmp word ptr [e%s+0x%x],0x%x\n" : "cmp dword ptr [e%s+0x%x],0x%x\n",
                  full(c.rm), disp, value);
    }
}

// 28
bool matchPushPopSib(DecodeContext& c) { return matchPushPopMemory(c, SibRule::Required); }
void printPushPopSib(DecodeContext& c) {
    PrintLine(os(c), c.operandSize ? "%s word ptr[e%s+%d*e%s+0x%x]\n" : "%s dword ptr[e%s+%d*e%s+0x%x]\n",
              c.mnemonic, full(c.base), decimal(c.scale), full(c.index), low16(c.displacement));
}

// 29
bool matchShiftSib(DecodeContext& c) { return matchShift(c, SibRule::Required); }
void printShiftSib(DecodeContext& c) {
    const char* format;
    if (!c.width)
        format = c.operandSize ? "%s%s  byte ptr[e%s+%d*e%s+0x%x],0x%x\n" : "%s%s  byte ptr[e%s+%d*e%s+0x%x], 0x%x\n";
    else
        format = c.operandSize ? "%s%s  word ptr[e%s+%d*e%s+0x%x], 0x%x\n" : "%s%s  dword ptr[e%s+%d*e%s+0x%x], 0x%x\n";
    PrintLine(os(c), format, shiftStem(c), shiftSide(c), full(c.base), decimal(c.scale), full(c.index),
              low16(c.displacement), low16(c.immediate));
}

// 30
bool matchUnarySib(DecodeContext& c) { return matchUnary(c, SibRule::Required); }
void printUnarySib(DecodeContext& c) {
    const char* format = !c.width          ? "%s byte ptr [e%s+%d*e%s+0x%x]\n"
                         : c.operandSize ? "%s word ptr [e%s+%d*e%s+0x%x]\n"
                                         : "%s dword ptr [e%s+%d*e%s+0x%x]\n";
    PrintLine(os(c), format, unaryNames[c.reg], full(c.base), decimal(c.scale), full(c.index),
              low16(c.displacement));
}

// 32: lea of an absolute address.
bool matchLeaAbsolute(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (c.byte(p++) != 0x8D) return false;
    std::uint8_t modrm = c.byte(p++);
    if ((modrm & 0xC7) != 0x05) return false;
    c.reg = (modrm >> 3) & 7;
    c.displacement = c.word32(p);
    return c.accept(p + 4);
}
void printLeaAbsolute(DecodeContext& c) { PrintLine(os(c), "lea e%s,[0x%x]\n", full(c.reg), low16(c.displacement)); }

// 33: lea.
bool matchLea(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (c.byte(p++) != 0x8D) return false;
    if (!readOperand(c, p, SibRule::Allowed) || c.mod == 3) return false;
    return c.accept(p);
}
void printLea(DecodeContext& c) {
    if (c.sib)
        PrintLine(os(c), "lea e%s,[e%s+%d*e%s+0x%x]\n", full(c.reg), full(c.base), decimal(c.scale), full(c.index),
                  low16(c.displacement));
    else PrintLine(os(c), "lea e%s,[e%s+0x%x]\n", full(c.reg), full(c.rm), low16(c.displacement));
}

// 34: two-operand imul.
bool matchMultiply(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (c.byte(p) != 0x0F || c.byte(p + 1) != 0xAF) return false;
    p += 2;
    if (!readOperand(c, p, SibRule::Allowed)) return false;
    return c.accept(p);
}
void printMultiply(DecodeContext& c) {
    bool word = c.operandSize;
    const char* reg = full(c.reg);
    if (c.mod == 3) PrintLine(os(c), word ? "imul %s,%s\n" : "imul e%s,e%s\n", reg, full(c.rm));
    else if (c.sib)
        PrintLine(os(c), word ? "imul %s,word ptr[e%s+%d*e%s+0x%x]\n" : "imul e%s,dword ptr[e%s+%d*e%s+0x%x]\n", reg,
                  full(c.base), decimal(c.scale), full(c.index), low16(c.displacement));
    else
        PrintLine(os(c), word ? "imul %s,word ptr[e%s+0x%x]\n" : "imul e%s,dword ptr[e%s+0x%x]\n", reg, full(c.rm),
                  low16(c.displacement));
}

// 35: three-operand imul.
bool matchMultiplyImmediate(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0x69 && c.opcode != 0x6B) return false;
    if (!readOperand(c, p, SibRule::Allowed)) return false;
    c.immediate = readImmediate(c, p, c.opcode == 0x6B ? 1 : fullImmediateSize(c));
    return c.accept(p);
}
void printMultiplyImmediate(DecodeContext& c) {
    bool word = c.operandSize;
    const char* reg = full(c.reg);
    std::uint32_t value = low16(c.immediate);
    if (c.mod == 3) PrintLine(os(c), word ? "imul %s,%s,0x%x\n" : "imul e%s,e%s,0x%x\n", reg, full(c.rm), value);
    else if (c.sib)
        PrintLine(os(c), word ? "imul %s,word ptr[e%s+%d*e%s+0x%x],0x%x\n" : "imul e%s,dword ptr [e%s+%d*e%s+0x%x],0x%x\n",
                  reg, full(c.base), decimal(c.scale), full(c.index), low16(c.displacement), value);
    else
        PrintLine(os(c), word ? "imul %s,word ptr[e%s+0x%x],0x%x\n" : "imul e%s,dword ptr [e%s+0x%x],0x%x\n", reg,
                  full(c.rm), low16(c.displacement), value);
}

// 65: test of the accumulator.
bool matchTestAccumulator(DecodeContext& c) {
    std::size_t p = c.cursor;
    std::uint8_t op = c.byte(p++);
    if (op != 0xA8 && op != 0xA9) return false;
    int value = decimal(readImmediate(c, p, op == 0xA8 ? 1 : fullImmediateSize(c)));
    if (!c.accept(p)) return false;
    if (op == 0xA8) PrintLine(os(c), "test al,%d\n", value);
    else PrintLine(os(c), c.operandSize ? "test ax,%d\n" : "test eax,%d\n", value);
    return true;
}

// 66: test with an immediate; r/m 0 is not taken.
bool matchTestImmediate(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0xF6 && c.opcode != 0xF7) return false;
    if (!readOperand(c, p, SibRule::Allowed) || c.reg != 0 || c.rm == 0) return false;
    c.immediate = readImmediate(c, p, c.opcode == 0xF6 ? 1 : fullImmediateSize(c));
    return c.accept(p);
}
void printTestImmediate(DecodeContext& c) {
    int disp = decimal(c.displacement);
    int value = decimal(c.immediate);
    if (c.opcode == 0xF6) {
        if (c.mod == 3) PrintLine(os(c), "test %s,%d\n", byteName(c.rm), value);
        else if (c.sib)
            PrintLine(os(c), "test byte ptr[e%s+%d*e%s+%d],%d\n", full(c.base), decimal(c.scale), full(c.index), disp,
                      value);
        else PrintLine(os(c), "test byte ptr[e%s+%d],%d\n", full(c.rm), disp, value);
    } else {
        if (c.mod == 3) PrintLine(os(c), c.operandSize ? "test %s,%d\n" : "test e%s,%d\n", full(c.rm), value);
        else if (c.sib)
            PrintLine(os(c), c.operandSize ? "test dword  ptr[e%s+%d*e%s+%d],%d\n" : "test dword ptr[e%s+%d*e%s+%d],%d\n",
                      full(c.base), decimal(c.scale), full(c.index), disp, value);
        else PrintLine(os(c), "test word  ptr[e%s+%d],%d\n", full(c.rm), disp, value);
    }
}

// 67: test of a register with a register or memory.
bool matchTestRegister(DecodeContext& c) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    if (c.opcode != 0x84 && c.opcode != 0x85) return false;
    if (!readOperand(c, p, SibRule::Allowed)) return false;
    return c.accept(p);
}
void printTestRegister(DecodeContext& c) {
    int disp = decimal(c.displacement);
    bool word = c.operandSize;
    if (c.opcode == 0x84) {
        const char* reg = byteName(c.reg);
        if (c.mod == 3) PrintLine(os(c), "test %s,%s\n", reg, byteName(c.rm));
        else if (c.sib)
            PrintLine(os(c), "test %s,byte ptr[e%s+%d*e%s+%d]\n", reg, full(c.base), decimal(c.scale), full(c.index),
                      disp);
        else PrintLine(os(c), "test %s,byte ptr[e%s+%d]\n", reg, full(c.rm), disp);
        return;
    }
    const char* reg = full(c.reg);
    if (c.mod == 3) PrintLine(os(c), word ? "test %s,%s\n" : "test e%s,e%s\n", reg, full(c.rm));
    else if (c.sib)
        PrintLine(os(c), word ? "test %s,word ptr[e%s+%d*e%s+%d]\n" : "test e%s,dword ptr[e%s+%d*e%s+%d]\n", reg,
                  full(c.base), decimal(c.scale), full(c.index), disp);
    else PrintLine(os(c), word ? "test %s,word  ptr[e%s+%d]\n" : "test e%s,dword  ptr[e%s+%d]\n", reg, full(c.rm), disp);
}

// 68: movzx; the SIB index is written without its e, as it always was.
bool matchMoveZeroExtend(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (c.byte(p) != 0x0F) return false;
    c.opcode = c.byte(p + 1);
    if (c.opcode != 0xB6 && c.opcode != 0xB7) return false;
    p += 2;
    if (!readOperand(c, p, SibRule::Allowed)) return false;
    return c.accept(p);
}
void printMoveZeroExtend(DecodeContext& c) {
    bool word = c.operandSize;
    bool fromByte = c.opcode == 0xB6;
    const char* reg = full(c.reg);
    int disp = decimal(c.displacement);
    if (c.mod == 3) {
        PrintLine(os(c), word ? "movzx  %s,%s\n" : "movzx  e%s,%s\n", reg, fromByte ? byteName(c.rm) : full(c.rm));
    } else if (c.sib) {
        const char* format = fromByte ? (word ? "movzx %s,byte ptr[e%s+%d*%s+%d]\n" : "movzx e%s,byte ptr[e%s+%d*%s+%d]\n")
                                      : (word ? "movzx %s,word ptr[e%s+%d*%s+%d]\n" : "movzx e%s,word ptr[e%s+%d*%s+%d]\n");
        PrintLine(os(c), format, reg, full(c.base), decimal(c.scale), full(c.index), disp);
    } else {
        const char* format = fromByte ? (word ? "movzx %s,byte ptr[e%s+%d]\n" : "movzx e%s,byte ptr[e%s+%d]\n")
                                      : (word ? "movzx %s,word ptr[e%s+%d]\n" : "movzx e%s,word ptr[e%s+%d]\n");
        PrintLine(os(c), format, reg, full(c.rm), disp);
    }
}

const FunctionFamily oneByte{matchOneByte, nullptr};
const FunctionFamily interrupt{matchInterrupt, nullptr};
const FunctionFamily callAbsolute{matchCallAbsolute, printCallAbsolute};
const FunctionFamily call{matchCall, printCall};
const FunctionFamily accumulator{matchAccumulator, printAccumulator};
const FunctionFamily incDec{matchIncDec, printIncDec};
const FunctionFamily pushPop{matchPushPop, printPushPop};
const FunctionFamily pushImmediate{matchPushImmediate, printPushImmediate};
const FunctionFamily stringOp{matchString, printString};
const FunctionFamily moveImmediate{matchMoveImmediate, printMoveImmediate};
const FunctionFamily jump{matchJump, printJump};
const FunctionFamily shortCondition{matchShortCondition, printShortCondition};
const FunctionFamily nearCondition{matchNearCondition, printNearCondition};
const FunctionFamily indirectJump{matchIndirectJump, printIndirectJump};
const FunctionFamily loop{matchLoop, printLoop};
const FunctionFamily accumulatorAbsolute{matchAccumulatorAbsolute, printAccumulatorAbsolute};
const FunctionFamily systemOp{matchSystem, nullptr};
const FunctionFamily pushPopMemory{matchPushPopMemoryNoSib, printPushPopMemoryNoSib};
const FunctionFamily arithmeticRegister{matchArithmeticRegister, printArithmeticRegister};
const FunctionFamily unary{matchUnaryNoSib, printUnaryNoSib};
const FunctionFamily shift{matchShiftNoSib, printShiftNoSib};
const FunctionFamily moveAbsolute{matchMoveAbsolute, printMoveAbsolute};
const TableFamily tableNoSib{SibRule::Forbidden};
const FunctionFamily storeImmediateAbsolute{matchStoreImmediateAbsolute, printStoreImmediateAbsolute};
const FunctionFamily storeImmediate{matchStoreImmediate, printStoreImmediate};
const FunctionFamily compareAbsolute{matchCompareAbsolute, nullptr};
const FunctionFamily compareMemory{matchCompareMemory, printCompareMemory};
const FunctionFamily pushPopSib{matchPushPopSib, printPushPopSib};
const FunctionFamily shiftSib{matchShiftSib, printShiftSib};
const FunctionFamily unarySib{matchUnarySib, printUnarySib};
const TableFamily tableSib{SibRule::Required};
const FunctionFamily leaAbsolute{matchLeaAbsolute, printLeaAbsolute};
const FunctionFamily lea{matchLea, printLea};
const FunctionFamily multiply{matchMultiply, printMultiply};
const FunctionFamily multiplyImmediate{matchMultiplyImmediate, printMultiplyImmediate};
const FunctionFamily testAccumulator{matchTestAccumulator, nullptr};
const FunctionFamily testImmediate{matchTestImmediate, printTestImmediate};
const FunctionFamily testRegister{matchTestRegister, printTestRegister};
const FunctionFamily moveZeroExtend{matchMoveZeroExtend, printMoveZeroExtend};

const InstructionFamily* const beforeFloat[] = {
    &oneByte,       &interrupt,      &callAbsolute,       &call,          &accumulator,
    &incDec,        &pushPop,        &pushImmediate,      &stringOp,      &moveImmediate,
    &jump,          &shortCondition, &nearCondition,      &indirectJump,  &loop,
    &accumulatorAbsolute, &systemOp, &pushPopMemory,      &arithmeticRegister, &unary,
    &shift,         &moveAbsolute,   &tableNoSib,         &storeImmediateAbsolute, &storeImmediate,
    &compareAbsolute, &compareMemory, &pushPopSib,        &shiftSib,      &unarySib,
    &tableSib,      &leaAbsolute,    &lea,                &multiply,      &multiplyImmediate,
};
const InstructionFamily* const afterFloat[] = {&testAccumulator, &testImmediate, &testRegister, &moveZeroExtend};

}  // namespace

std::span<const InstructionFamily* const> integerFamiliesBeforeFloat() { return beforeFloat; }
std::span<const InstructionFamily* const> integerFamiliesAfterFloat() { return afterFloat; }
const InstructionFamily& tableFamilyWithoutSib() { return tableNoSib; }
const InstructionFamily& indirectJumpFamily() { return indirectJump; }

}  // namespace disasm
