#include "disasm/Disassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string listed(Bytes code, bool* result = nullptr) {
    std::ostringstream out;
    bool ok = disasm::listBounded(out, code.data(), code.size(), 0x1000, 3000);
    if (result != nullptr) *result = ok;
    return out.str();
}

TEST(FloatListing, InstructionsReadTheirTexts) {
    struct Vector {
        const char* name;
        Bytes bytes;  // a return follows
        std::string text;
    };
    const std::vector<Vector> vectors = {
        {"popping form ends no line", {0xDE, 0xC1, 0xD9, 0xE8}, "faddp st(1),st(0)fld1\n"},
        {"waiting status store", {0x9B, 0xDF, 0xE0}, "wait\nfstsw  ax\n"},
        {"status store", {0xDF, 0xE0}, "fnstsw  ax\n"},
        {"status store to memory", {0xDD, 0x7D, 0x08}, "fnstsw  word ptr[ebp+8]\n"},
        {"status store through SIB", {0xDD, 0x3C, 0x24}, "fnstsw  word ptr[esp++0*esp+0]\n"},
        {"waiting init", {0x9B, 0xDB, 0xE3}, "wait\nfinit\n"},
        {"init", {0xDB, 0xE3}, "fninit\n"},
        {"enable", {0xDB, 0xE0}, "fneni\n"},
        {"no operation", {0xD9, 0xD0}, "fnop\n"},
        {"constant zero", {0xD9, 0xEE}, "fldz\n"},
        {"control word store, unsigned byte displacement", {0xD9, 0x7D, 0xFE}, "fnstcw word ptr[ebp+254]\n"},
        {"control word load", {0xD9, 0x6D, 0xFE}, "fldcw word ptr[ebp+254]\n"},
        {"integer load", {0xDB, 0x45, 0x08}, "fild  dword ptr[ebp+8]\n"},
        {"64-bit integer load", {0xDF, 0x6D, 0x08}, "fild  qword ptr[ebp+8]\n"},
        {"integer store and pop", {0xDB, 0x5D, 0xF8}, "fistp  dword ptr [ebp+0xf8]\n"},
        {"64-bit integer store through SIB spelling", {0xDF, 0x7C, 0x24, 0x08}, "fisp  qword ptr [esp+0*esp+0x8]\n"},
        {"double store to an address", {0xDD, 0x1D, 0x78, 0x56, 0x34, 0x12}, "fstp qword ptr[0x5678]\n"},
        {"double store without pop to an address", {0xDD, 0x15, 0x78, 0x56, 0x34, 0x12}, "fst qword ptr[0x5678]\n"},
        {"float store to an address", {0xD9, 0x1D, 0x78, 0x56, 0x34, 0x12}, "fstp dword ptr[0x5678]\n"},
        {"float load from an address", {0xD9, 0x05, 0x78, 0x56, 0x34, 0x12}, "fld dword ptr[0x5678]\n"},
        {"double store", {0xDD, 0x5D, 0xF8}, "fstp qword ptr [ebp+0xf8]\n"},
        {"store to a register", {0xDD, 0xD8}, "fstp st(0)\n"},
        {"float store through SIB", {0xD9, 0x54, 0x24, 0x04}, "fst dword ptr[esp+0*esp+0x4]\n"},
        {"free", {0xDD, 0xC1}, "ffree st(1)\n"},
        {"double load", {0xDD, 0x45, 0x08}, "fld qword ptr [ebp+0x8]\n"},
        {"register load", {0xD9, 0xC1}, "fld st(1)\n"},
        {"double load through SIB in decimal", {0xDD, 0x84, 0x24, 0x78, 0x56, 0x34, 0x12},
         "fld qword ptr [esp+0*esp+22136]\n"},
        {"add double at an address", {0xDC, 0x05, 0x78, 0x56, 0x34, 0x12}, "fadd qword ptr[0x5678]\n"},
        {"add to the top", {0xD8, 0xC1}, "fadd st(0),st(1)\n"},
        {"add double", {0xDC, 0x45, 0x08}, "fadd qword ptr[ebp+0x8]\n"},
        {"subtract double", {0xDC, 0x65, 0x08}, "fsub qword ptr[ebp+0x8]\n"},
        {"subtract into a register", {0xDC, 0xE9}, "fsub st(1),st(0)\n"},
        {"subtract and pop", {0xDE, 0xE9}, "fsubp st(1),st(0)"},
        {"multiply through SIB", {0xD8, 0x4C, 0x24, 0x04}, "fmul dword ptr[esp+0*esp+0x4]\n"},
        {"divide into a register", {0xDC, 0xF9}, "fdiv st(1),st(0)\n"},
        {"divide the top", {0xD8, 0xF1}, "fdiv st(0),st(1)\n"},
        {"divide double shows the whole displacement", {0xDC, 0xB0, 0x78, 0x56, 0x34, 0x12},
         "fdiv qword ptr[eax+0x12345678]\n"},
        {"divide and pop", {0xDE, 0xF9}, "fdivp st(1),st(0)"},
        {"integer add of a word", {0xDE, 0x45, 0x08}, "fiadd word ptr[ebp+0x8]\n"},
        {"integer divide of a word through SIB shows it whole", {0xDE, 0xB4, 0x24, 0x78, 0x56, 0x34, 0x12},
         "fidiv word ptr[esp+0*esp+0x12345678]\n"},
        {"integer divide of a dword through SIB", {0xDA, 0xB4, 0x24, 0x78, 0x56, 0x34, 0x12},
         "fidiv dword ptr[esp+0*esp+0x5678]\n"},
    };
    for (const Vector& v : vectors) {
        Bytes code = v.bytes;
        code.push_back(0xC3);
        bool result = false;
        EXPECT_EQ(listed(code, &result), v.text + "ret near\n") << v.name;
        EXPECT_TRUE(result) << v.name;
    }
}

TEST(FloatListing, UnacceptedFormsAndAbsoluteIntegerForms) {
    const std::string unknown = "\n\n no this opcode\n\nnow address 0x1000\n";
    for (Bytes code : {Bytes{0xD8, 0xF9, 0xC3}, Bytes{0xDC, 0xF1, 0xC3}, Bytes{0xD9, 0xC8, 0xC3}}) {
        bool result = true;
        EXPECT_EQ(listed(code, &result), unknown);
        EXPECT_FALSE(result);
    }
    // DA 35 has no absolute-address reader: ebp with no displacement, and the address bytes run on
    // as instructions of their own.
    bool result = true;
    EXPECT_EQ(listed({0xDA, 0x35, 0x78, 0x56, 0x34, 0x12}, &result),
              "fidiv dword ptr[ebp+0x0]\njs  short  0x105a\n\n\n no this opcode\n\nnow address 0x1004\n");
    EXPECT_FALSE(result);
}

}  // namespace
