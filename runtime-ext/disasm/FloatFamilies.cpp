// The recognisers of x87 instructions, in dispatch order between the integer multiplies and tests.
// Here the operand-size flag only picks the waiting form of the control instructions.
#include "disasm/Family.h"

namespace disasm {
namespace {

std::ostream* os(DecodeContext& c) { return &c.out; }

// Reads an escape byte that is one of `escapes` and its operand.
bool matchEscape(DecodeContext& c, std::size_t& p, std::initializer_list<std::uint8_t> escapes) {
    c.opcode = c.byte(p++);
    for (std::uint8_t escape : escapes)
        if (c.opcode == escape) return readOperand(c, p, SibRule::Allowed);
    return false;
}

// A fixed two-byte instruction.
bool matchPair(DecodeContext& c, std::uint8_t first, std::uint8_t second) {
    if (c.byte(c.cursor) != first || c.byte(c.cursor + 1) != second) return false;
    return c.accept(c.cursor + 2);
}

// An escape byte, one fixed ModRM byte and a four-byte address.
bool matchAbsolute(DecodeContext& c, std::initializer_list<std::uint8_t> escapes, std::initializer_list<std::uint8_t> modrms) {
    std::size_t p = c.cursor;
    c.opcode = c.byte(p++);
    bool escapeFits = false;
    for (std::uint8_t escape : escapes) escapeFits = escapeFits || c.opcode == escape;
    if (!escapeFits) return false;
    std::uint8_t modrm = c.byte(p++);
    bool modrmFits = false;
    for (std::uint8_t m : modrms) modrmFits = modrmFits || modrm == m;
    if (!modrmFits) return false;
    c.reg = (modrm >> 3) & 7;
    c.displacement = c.word32(p);
    return c.accept(p + 4);
}

// 37
bool matchInit(DecodeContext& c) { return matchPair(c, 0xDB, 0xE3); }
void printInit(DecodeContext& c) { PrintLine(os(c), c.operandSize ? "finit\n" : "fninit\n"); }

// 38: constants, printed in Match.
bool matchConstant(DecodeContext& c) {
    static constexpr const char* names[] = {"fld1\n", "fldl2t\n", "fldl2e\n", "fldpi\n", "fldlg2\n", "fldln2\n", "fldz\n"};
    if (c.byte(c.cursor) != 0xD9) return false;
    std::uint8_t second = c.byte(c.cursor + 1);
    if (second < 0xE8 || second > 0xEE || !c.accept(c.cursor + 2)) return false;
    PrintLine(os(c), "%s", names[second - 0xE8]);
    return true;
}

// 39
bool matchEnable(DecodeContext& c) { return matchPair(c, 0xDB, 0xE0); }
void printEnable(DecodeContext& c) { PrintLine(os(c), c.operandSize ? "feni\n" : "fneni\n"); }

// 40: status word store.
bool matchStoreStatus(DecodeContext& c) {
    std::size_t p = c.cursor;
    std::uint8_t escape = c.byte(p);
    if (escape == 0xDF) {
        if (c.byte(p + 1) != 0xE0) return false;
        c.opcode = escape;
        return c.accept(p + 2);
    }
    if (!matchEscape(c, p, {0xDD}) || c.mod == 3 || c.reg != 7) return false;
    return c.accept(p);
}
void printStoreStatus(DecodeContext& c) {
    const char* name = c.operandSize ? "fstsw" : "fnstsw";
    if (c.opcode == 0xDF) PrintLine(os(c), "%s  ax\n", name);
    else if (c.sib)
        PrintLine(os(c), "%s  word ptr[e%s++%d*e%s+%d]\n", name, full(c.base), decimal(c.scale), full(c.index),
                  decimal(c.displacement));
    else PrintLine(os(c), "%s  word ptr[e%s+%d]\n", name, full(c.rm), decimal(c.displacement));
}

// 41: control word load and store.
bool matchControlWord(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (!matchEscape(c, p, {0xD9}) || c.mod == 3 || (c.reg != 5 && c.reg != 7)) return false;
    return c.accept(p);
}
void printControlWord(DecodeContext& c) {
    const char* name = c.reg == 5 ? "fldcw" : c.operandSize ? "fstcw" : "fnstcw";
    if (c.sib)
        PrintLine(os(c), "%s word ptr[e%s+%d*e%s+%d]\n", name, full(c.base), decimal(c.scale), full(c.index),
                  decimal(c.displacement));
    else PrintLine(os(c), "%s word ptr[e%s+%d]\n", name, full(c.rm), decimal(c.displacement));
}

// 42: integer loads.
bool matchIntegerLoad(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (!matchEscape(c, p, {0xDB, 0xDF}) || c.mod == 3) return false;
    bool fits = c.opcode == 0xDB ? c.reg == 0 : (c.reg == 0 || c.reg == 5);
    return fits && c.accept(p);
}
void printIntegerLoad(DecodeContext& c) {
    const char* size = c.opcode == 0xDB ? "dword" : c.reg == 0 ? "word" : "qword";
    if (c.sib)
        PrintLine(os(c), "fild  %s ptr[e%s+%d*e%s+%d]\n", size, full(c.base), decimal(c.scale), full(c.index),
                  decimal(c.displacement));
    else PrintLine(os(c), "fild  %s ptr[e%s+%d]\n", size, full(c.rm), decimal(c.displacement));
}

// 43: integer stores; the 64-bit store through SIB keeps its old spelling.
bool matchIntegerStore(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (!matchEscape(c, p, {0xDB, 0xDF}) || c.mod == 3) return false;
    bool fits = c.reg == 2 || c.reg == 3 || (c.opcode == 0xDF && c.reg == 7);
    return fits && c.accept(p);
}
void printIntegerStore(DecodeContext& c) {
    const char* name = c.reg == 2 ? "fist" : "fistp";
    const char* size = c.opcode == 0xDB ? "dword" : c.reg == 7 ? "qword" : "word";
    std::uint32_t disp = low16(c.displacement);
    if (c.sib)
        PrintLine(os(c), "%s  %s ptr [e%s+%d*e%s+0x%x]\n", c.reg == 7 ? "fisp" : name, size, full(c.base),
                  decimal(c.scale), full(c.index), disp);
    else PrintLine(os(c), "%s  %s ptr [e%s+0x%x]\n", name, size, full(c.rm), disp);
}

// 44: real stores to an absolute address.
bool matchStoreAbsolute(DecodeContext& c) { return matchAbsolute(c, {0xD9, 0xDD}, {0x15, 0x1D}); }
void printStoreAbsolute(DecodeContext& c) {
    PrintLine(os(c), "%s %s ptr[0x%x]\n", c.reg == 2 ? "fst" : "fstp", c.opcode == 0xD9 ? "dword" : "qword",
              low16(c.displacement));
}

// 45: real stores.
bool matchStore(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (!matchEscape(c, p, {0xD9, 0xDD}) || (c.reg != 2 && c.reg != 3)) return false;
    if (c.mod == 3 && c.opcode != 0xDD) return false;
    return c.accept(p);
}
void printStore(DecodeContext& c) {
    const char* name = c.reg == 2 ? "fst" : "fstp";
    std::uint32_t disp = low16(c.displacement);
    if (c.mod == 3) PrintLine(os(c), "%s st(%d)\n", name, decimal(c.rm));
    else if (c.sib)
        PrintLine(os(c), "%s %s ptr[e%s+%d*e%s+0x%x]\n", name, c.opcode == 0xD9 ? "dword" : "qword", full(c.base),
                  decimal(c.scale), full(c.index), disp);
    else if (c.opcode == 0xD9) PrintLine(os(c), "%s dword ptr[e%s+0x%x]\n", name, full(c.rm), disp);
    else PrintLine(os(c), "%s qword ptr [e%s+0x%x]\n", name, full(c.rm), disp);
}

// 46
bool matchFree(DecodeContext& c) {
    if (c.byte(c.cursor) != 0xDD) return false;
    std::uint8_t second = c.byte(c.cursor + 1);
    if (second < 0xC0 || second > 0xC7) return false;
    c.rm = second & 7;
    return c.accept(c.cursor + 2);
}
void printFree(DecodeContext& c) { PrintLine(os(c), "ffree st(%d)\n", decimal(c.rm)); }

// 47: real loads from an absolute address.
bool matchLoadAbsolute(DecodeContext& c) { return matchAbsolute(c, {0xD9, 0xDD}, {0x05}); }
void printLoadAbsolute(DecodeContext& c) {
    PrintLine(os(c), c.opcode == 0xD9 ? "fld dword ptr[0x%x]\n" : "fld qword ptr[0x%x]\n", low16(c.displacement));
}

// 48: real loads; the SIB forms show the displacement's low 16 bits in decimal.
bool matchLoad(DecodeContext& c) {
    std::size_t p = c.cursor;
    if (!matchEscape(c, p, {0xD9, 0xDD}) || c.reg != 0) return false;
    if (c.mod == 3 && c.opcode != 0xD9) return false;
    return c.accept(p);
}
void printLoad(DecodeContext& c) {
    const char* size = c.opcode == 0xD9 ? "dword" : "qword";
    if (c.mod == 3) PrintLine(os(c), "fld st(%d)\n", decimal(c.rm));
    else if (c.sib)
        PrintLine(os(c), "fld %s ptr [e%s+%d*e%s+%d]\n", size, full(c.base), decimal(c.scale), full(c.index),
                  decimal(low16(c.displacement)));
    else PrintLine(os(c), "fld %s ptr [e%s+0x%x]\n", size, full(c.rm), low16(c.displacement));
}

// The arithmetic instructions come in threes: the absolute-address form, the general form and the
// popping register form on DE (which ends no line, so the next instruction runs on).
struct Arithmetic {
    const char* name;
    std::uint32_t memoryReg;
    std::uint32_t stackTopReg;   // D8 register form: st(0) is the destination
    std::uint32_t stackRegReg;   // DC register form: st(i) is the destination
    std::uint8_t absoluteModrm;
    bool wholeDisplacementOnDc;
};

class ArithmeticAbsolute final : public InstructionFamily {
public:
    explicit constexpr ArithmeticAbsolute(const Arithmetic& op) : op_(op) {}
    bool Match(DecodeContext& c) const override { return matchAbsolute(c, {0xD8, 0xDC}, {op_.absoluteModrm}); }
    void Print(DecodeContext& c) const override {
        PrintLine(os(c), "%s %s ptr[0x%x]\n", op_.name, c.opcode == 0xD8 ? "dword" : "qword", low16(c.displacement));
    }

private:
    const Arithmetic& op_;
};

class ArithmeticGeneral final : public InstructionFamily {
public:
    explicit constexpr ArithmeticGeneral(const Arithmetic& op) : op_(op) {}
    bool Match(DecodeContext& c) const override {
        std::size_t p = c.cursor;
        if (!matchEscape(c, p, {0xD8, 0xDC})) return false;
        std::uint32_t wanted = c.mod != 3 ? op_.memoryReg : c.opcode == 0xD8 ? op_.stackTopReg : op_.stackRegReg;
        return c.reg == wanted && c.accept(p);
    }
    void Print(DecodeContext& c) const override {
        bool single = c.opcode == 0xD8;
        const char* size = single ? "dword" : "qword";
        if (c.mod == 3)
            PrintLine(os(c), single ? "%s st(0),st(%d)\n" : "%s st(%d),st(0)\n", op_.name, decimal(c.rm));
        else if (c.sib)
            PrintLine(os(c), "%s %s ptr[e%s+%d*e%s+0x%x]\n", op_.name, size, full(c.base), decimal(c.scale),
                      full(c.index), low16(c.displacement));
        else
            PrintLine(os(c), "%s %s ptr[e%s+0x%x]\n", op_.name, size, full(c.rm),
                      !single && op_.wholeDisplacementOnDc ? c.displacement : low16(c.displacement));
    }

private:
    const Arithmetic& op_;
};

class ArithmeticPop final : public InstructionFamily {
public:
    explicit constexpr ArithmeticPop(const Arithmetic& op) : op_(op) {}
    bool Match(DecodeContext& c) const override {
        if (c.byte(c.cursor) != 0xDE) return false;
        std::uint8_t second = c.byte(c.cursor + 1);
        if ((second >> 6) != 3 || ((second >> 3) & 7) != op_.stackRegReg) return false;
        c.rm = second & 7;
        return c.accept(c.cursor + 2);
    }
    void Print(DecodeContext& c) const override { PrintLine(os(c), "%sp st(%d),st(0)", op_.name, decimal(c.rm)); }

private:
    const Arithmetic& op_;
};

// The integer arithmetic on DA (32-bit) and DE (16-bit); the 16-bit SIB form shows its whole
// displacement.
class IntegerArithmetic final : public InstructionFamily {
public:
    constexpr IntegerArithmetic(const char* name, std::uint32_t reg) : name_(name), reg_(reg) {}
    bool Match(DecodeContext& c) const override {
        std::size_t p = c.cursor;
        if (!matchEscape(c, p, {0xDA, 0xDE}) || c.mod == 3 || c.reg != reg_) return false;
        return c.accept(p);
    }
    void Print(DecodeContext& c) const override {
        bool dword = c.opcode == 0xDA;
        const char* size = dword ? "dword" : "word";
        if (c.sib)
            PrintLine(os(c), "%s %s ptr[e%s+%d*e%s+0x%x]\n", name_, size, full(c.base), decimal(c.scale),
                      full(c.index), dword ? low16(c.displacement) : c.displacement);
        else PrintLine(os(c), "%s %s ptr[e%s+0x%x]\n", name_, size, full(c.rm), low16(c.displacement));
    }

private:
    const char* name_;
    std::uint32_t reg_;
};

constexpr Arithmetic add{"fadd", 0, 0, 0, 0x05, false};
constexpr Arithmetic subtract{"fsub", 4, 4, 5, 0x25, false};
constexpr Arithmetic multiply{"fmul", 1, 1, 1, 0x0D, false};
constexpr Arithmetic divide{"fdiv", 6, 6, 7, 0x35, true};

const FunctionFamily init{matchInit, printInit};
const FunctionFamily constant{matchConstant, nullptr};
const FunctionFamily enable{matchEnable, printEnable};
const FunctionFamily storeStatus{matchStoreStatus, printStoreStatus};
const FunctionFamily controlWord{matchControlWord, printControlWord};
const FunctionFamily integerLoad{matchIntegerLoad, printIntegerLoad};
const FunctionFamily integerStore{matchIntegerStore, printIntegerStore};
const FunctionFamily storeAbsolute{matchStoreAbsolute, printStoreAbsolute};
const FunctionFamily store{matchStore, printStore};
const FunctionFamily freeRegister{matchFree, printFree};
const FunctionFamily loadAbsolute{matchLoadAbsolute, printLoadAbsolute};
const FunctionFamily load{matchLoad, printLoad};
const ArithmeticAbsolute addAbsolute{add}, subtractAbsolute{subtract}, multiplyAbsolute{multiply}, divideAbsolute{divide};
const ArithmeticGeneral addGeneral{add}, subtractGeneral{subtract}, multiplyGeneral{multiply}, divideGeneral{divide};
const ArithmeticPop addPop{add}, subtractPop{subtract}, multiplyPop{multiply}, dividePop{divide};
const IntegerArithmetic integerAdd{"fiadd", 0}, integerSubtract{"fisub", 4}, integerMultiply{"fimul", 1},
    integerDivide{"fidiv", 6};

const InstructionFamily* const order[] = {
    &init,          &constant,        &enable,          &storeStatus,      &controlWord,     &integerLoad,
    &integerStore,  &storeAbsolute,   &store,           &freeRegister,     &loadAbsolute,    &load,
    &addAbsolute,   &addGeneral,      &addPop,          &subtractAbsolute, &subtractGeneral, &subtractPop,
    &multiplyAbsolute, &multiplyGeneral, &multiplyPop,  &divideAbsolute,   &divideGeneral,   &dividePop,
    &integerAdd,    &integerSubtract, &integerMultiply, &integerDivide,
};

}  // namespace

std::span<const InstructionFamily* const> floatFamilies() { return order; }

}  // namespace disasm
