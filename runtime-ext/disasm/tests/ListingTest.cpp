#include "disasm/Disassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Listed {
    std::string text;
    bool result;
    std::vector<std::size_t> starts;
};

Listed list(const Bytes& code, std::uint64_t origin = 0x1000, int budget = 3000) {
    std::ostringstream out;
    Listed listed;
    listed.result = disasm::listBounded(out, code.data(), code.size(), origin, budget,
                                        [&](std::size_t offset) { listed.starts.push_back(offset); });
    listed.text = out.str();
    return listed;
}

// One instruction followed by a return: the text must be exact and the return must start right
// after the instruction's last byte.
struct Vector {
    const char* name;
    Bytes bytes;
    std::string text;
    std::uint64_t origin = 0x1000;
};

void checkVectors(const std::vector<Vector>& vectors) {
    for (const Vector& v : vectors) {
        Bytes code = v.bytes;
        code.push_back(0xC3);
        Listed listed = list(code, v.origin);
        EXPECT_EQ(listed.text, v.text + "ret near\n") << v.name;
        EXPECT_TRUE(listed.result) << v.name;
        ASSERT_FALSE(listed.starts.empty()) << v.name;
        EXPECT_EQ(listed.starts.back(), v.bytes.size()) << v.name << ": instruction length";
    }
}

TEST(Listing, IntegerInstructionsReadTheirTextsAndLengths) {
    checkVectors({
        {"rep prefix on the same line", {0xF3, 0xA5}, "rep  movsd\n"},
        {"word string move", {0x66, 0xA5}, "movsw\n"},
        {"byte string move under 66 reads as word", {0x66, 0xA4}, "movsw\n"},
        {"byte store string", {0xAA}, "stosb\n"},
        {"16-bit mov immediate", {0x66, 0xB8, 0x34, 0x12}, "mov ax,0x1234\n"},
        {"32-bit mov immediate shows low 16 bits", {0xB8, 0x78, 0x56, 0x34, 0x12}, "mov eax,0x5678\n"},
        {"byte mov immediate", {0xB1, 0x7F}, "mov cl,0x7f\n"},
        {"fs prefix", {0x64, 0xA1, 0, 0, 0, 0}, "fs:mov eax,dword ptr[0x0]\n"},
        {"accumulator store", {0xA3, 0x78, 0x56, 0x34, 0x12}, "mov dword ptr[0x5678],eax\n"},
        {"SIB with index 4 prints scale 0", {0x8B, 0x44, 0x24, 0x04}, "mov eax,dword ptr [esp+0*esp+0x4]\n"},
        {"SIB scale 4", {0x8B, 0x04, 0x88}, "mov eax,dword ptr [eax+4*ecx+0x0]\n"},
        {"SIB scale 1", {0x8B, 0x04, 0x08}, "mov eax,dword ptr [eax+1*ecx+0x0]\n"},
        {"byte displacement unsigned", {0x8B, 0x45, 0xFC}, "mov eax,[ebp+0xfc]\n"},
        {"four-byte displacement", {0x89, 0x88, 0x78, 0x56, 0x34, 0x12}, "mov [eax+0x5678],ecx\n"},
        {"register to register, store direction", {0x89, 0xE5}, "mov ebp,esp\n"},
        {"xor of 16-bit registers", {0x66, 0x31, 0xC0}, "xor ax,ax\n"},
        {"byte load through SIB", {0x8A, 0x04, 0x08}, "mov al,byte ptr [eax+1*ecx+0x0]\n"},
        {"store through SIB", {0x01, 0x04, 0x24}, "add dword ptr [esp+0*esp+0x0],eax\n"},
        {"mov to an absolute address", {0x88, 0x0D, 0x78, 0x56, 0x34, 0x12}, "mov byte ptr[0x5678],cl\n"},
        {"mov from an absolute address", {0x8B, 0x0D, 0x78, 0x56, 0x34, 0x12}, "mov ecx,dword ptr[0x5678]\n"},
        {"jnz onto itself", {0x75, 0xFE}, "jnz  short  0x1234\n", 0x1234},
        {"jg forward by nothing", {0x7F, 0x00}, "jg  short  0x1002\n"},
        {"jns near", {0x0F, 0x89, 0x10, 0, 0, 0}, "jns  near  0x1016\n"},
        {"short jmp", {0xEB, 0x00}, "jmp short  0x1002 \n"},
        {"near jmp backwards", {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, "jmp near  0x1000 \n"},
        {"loop shows its displacement", {0xE2, 0xFE}, "loop  short  0xfffe\n"},
        {"jcxz under 66", {0x66, 0xE3, 0x05}, "jcxz  short  0x5\n"},
        {"relative call", {0xE8, 0, 0, 0, 0}, "call 0x1005\n"},
        {"call through an address", {0xFF, 0x15, 0x78, 0x56, 0x34, 0x12}, "call dword ptr [0x5678]\n"},
        {"call a register", {0xFF, 0xD0}, "call eax\n"},
        {"call through SIB", {0xFF, 0x14, 0x88}, "call dword ptr [eax+0x4*ecx+0x0]\n"},
        {"jmp through a slot", {0xFF, 0x60, 0x08}, "jmp far dword ptr[eax+0x8]\n"},
        {"inc after an empty line", {0x40}, "\ninc eax\n"},
        {"dec of a 16-bit register", {0x66, 0x4F}, "\ndec di\n"},
        {"push register", {0x55}, "push ebp\n"},
        {"pop 16-bit register", {0x66, 0x5D}, "pop bp\n"},
        {"push byte immediate", {0x6A, 0x05}, "push 0x5\n"},
        {"push word immediate", {0x66, 0x68, 0x34, 0x12}, "push 0x1234\n"},
        {"push memory", {0xFF, 0x30}, "push  dword ptr [eax+0x0]\n"},
        {"pop memory", {0x8F, 0x00}, "pop  dword ptr [eax+0x0]\n"},
        {"push through SIB", {0xFF, 0x74, 0x24, 0x04}, "push dword ptr[esp+0*esp+0x4]\n"},
        {"inc memory", {0xFF, 0x00}, "inc  dword ptr[eax+0x0]\n"},
        {"not register", {0xF7, 0xD0}, "not eax\n"},
        {"mul 16-bit register", {0x66, 0xF7, 0xE1}, "mul  cx\n"},
        {"dec byte through SIB", {0xFE, 0x0C, 0x24}, "dec byte ptr [esp+0*esp+0x0]\n"},
        {"shift with a four-byte displacement", {0xC1, 0xA0, 0x00, 0x01, 0x00, 0x00, 0x05},
         "shl dword ptr[eax+0x100],0x5\n"},
        {"shift by one", {0xD1, 0xE8}, "shr eax,0x1\n"},
        {"rotate a byte register", {0xC0, 0xC1, 0x03}, "rol cl,0x3\n"},
        {"shift through SIB", {0xC1, 0x24, 0x24, 0x03}, "shl  dword ptr[esp+0*esp+0x0], 0x3\n"},
        {"accumulator compare spelling", {0x3D, 0x01, 0, 0, 0}, "Cmp eax,0x1\n"},
        {"accumulator and, 16-bit", {0x66, 0x25, 0xFF, 0x00}, "and ax,0xff\n"},
        {"group add with short immediate", {0x83, 0xC4, 0x08}, "add esp,0x8\n"},
        {"group cmp of a byte register", {0x80, 0xF9, 0x41}, "cmp cl,0x41\n"},
        {"compare at an absolute address shows it whole", {0x83, 0x3D, 0x78, 0x56, 0x34, 0x12, 0x05},
         "cmp dword ptr[0x12345678],0x5\n"},
        {"compare memory", {0x83, 0x7D, 0x08, 0x00}, "cmp dword ptr [ebp+0x8],0x0\n"},
        {"byte compare through SIB, written piecewise", {0x80, 0x7C, 0x24, 0x10, 0x41},
         "cmp byte ptr [esp+0*esp+16,65\n"},
        {"store immediate at an address", {0xC7, 0x05, 0x78, 0x56, 0x34, 0x12, 0x01, 0, 0, 0},
         "mov dword ptr[0x5678],0x1\n"},
        {"store byte immediate", {0xC6, 0x40, 0x08, 0x07}, "mov byte ptr[eax+0x8],0x7\n"},
        {"store immediate through SIB spelling", {0xC7, 0x04, 0x24, 0x01, 0, 0, 0},
         "mvo dword ptr[esp+0*esp+0x0],0x1\n"},
        {"lea", {0x8D, 0x45, 0xF0}, "lea eax,[ebp+0xf0]\n"},
        {"lea through SIB", {0x8D, 0x04, 0x88}, "lea eax,[eax+4*ecx+0x0]\n"},
        {"lea of an address", {0x8D, 0x05, 0x78, 0x56, 0x34, 0x12}, "lea eax,[0x5678]\n"},
        {"imul registers", {0x0F, 0xAF, 0xC1}, "imul eax,ecx\n"},
        {"imul by a byte", {0x6B, 0xC0, 0x0A}, "imul eax,eax,0xa\n"},
        {"test accumulator in decimal", {0xA8, 0x80}, "test al,128\n"},
        {"test register with immediate", {0xF7, 0xC1, 0x00, 0x01, 0, 0}, "test ecx,256\n"},
        {"test registers", {0x85, 0xC0}, "test eax,eax\n"},
        {"test with memory", {0x85, 0x45, 0x08}, "test eax,dword  ptr[ebp+8]\n"},
        {"movzx from a byte register", {0x0F, 0xB6, 0xC1}, "movzx  eax,cl\n"},
        {"movzx through SIB drops the index e", {0x0F, 0xB6, 0x04, 0x88}, "movzx eax,byte ptr[eax+4*cx+0]\n"},
        {"convert", {0x99}, "cdq\n"},
        {"convert 16-bit", {0x66, 0x99}, "cwd\n"},
        {"interrupt", {0xCD, 0x21}, "int 0x21\n"},
        {"cpuid", {0x0F, 0xA2}, "cpuid\n"},
        {"nop prints nothing", {0x90, 0x90}, ""},
    });
}

TEST(Listing, StopsAtReturnsUnknownBytesAndTheEnd) {
    struct Stop {
        const char* name;
        Bytes bytes;
        std::string text;
        bool result;
    };
    const std::string unknownAt1000 = "\n\n no this opcode\n\nnow address 0x1000\n";
    std::vector<Stop> stops = {
        {"return", {0xC3, 0x40}, "ret near\n", true},
        {"return with a count", {0xC2, 0x08, 0x00}, "ret short 0x8\n", true},
        {"shift by cl is not recognised", {0xD2, 0xE0, 0xC3}, unknownAt1000, false},
        {"byte accumulator load is not recognised", {0xA0, 0, 0, 0, 0, 0xC3}, unknownAt1000, false},
        {"test of r/m 0 is not recognised", {0xF6, 0xC0, 0x01, 0xC3}, unknownAt1000, false},
        {"unknown after a line", {0x55, 0xD2, 0xE0}, "push ebp\n\n\n no this opcode\n\nnow address 0x1001\n", false},
        {"immediate cut by the end", {0xB8, 0x01, 0x02}, unknownAt1000, false},
        {"return count cut by the end", {0xC2, 0x08}, unknownAt1000, false},
        {"displacement cut by the end", {0x8B, 0x80, 0x00}, unknownAt1000, false},
        {"prefix at the end", {0xF3}, "rep  \n\n no this opcode\n\nnow address 0x1001\n", false},
        {"end after a nop", {0x90}, "\n\n no this opcode\n\nnow address 0x1001\n", false},
    };
    for (const Stop& s : stops) {
        Listed listed = list(s.bytes);
        EXPECT_EQ(listed.text, s.text) << s.name;
        EXPECT_EQ(listed.result, s.result) << s.name;
    }
}

TEST(Listing, BudgetCountsNopsAndFsButNotPrefixes) {
    const std::string over = "\n\n over number:3000\n\n";
    EXPECT_EQ(list({0x90, 0x90, 0xC3}, 0x1000, 3).text, "ret near\n");
    Listed cut = list({0x90, 0x90, 0xC3}, 0x1000, 2);
    EXPECT_EQ(cut.text, over);
    EXPECT_TRUE(cut.result);
    EXPECT_EQ(list({0x64, 0xA1, 0, 0, 0, 0, 0xC3}, 0x1000, 2).text, "fs:mov eax,dword ptr[0x0]\n" + over);
    EXPECT_EQ(list({0x66, 0xF3, 0x66, 0xA5, 0xC3}, 0x1000, 2).text, "rep  movsw\nret near\n");
    Listed none = list({0xC3}, 0x1000, 0);
    EXPECT_EQ(none.text, over);
    EXPECT_TRUE(none.result);
}

TEST(Listing, NullCodeWritesNothingAndEmptyCodeIsUnknown) {
    std::ostringstream out;
    EXPECT_FALSE(disasm::listBounded(out, nullptr, 4, 0, 3000));
    EXPECT_FALSE(disasm::Analyse_Listing(&out, nullptr, 3000));
    EXPECT_EQ(out.str(), "");
    const std::uint8_t ret = 0xC3;
    EXPECT_FALSE(disasm::listBounded(out, &ret, 0, 0x1000, 3000));
    EXPECT_EQ(out.str(), "\n\n no this opcode\n\nnow address 0x1000\n");
}

TEST(Listing, UnboundedFormPrintsFromTheCodesOwnAddress) {
    const std::uint8_t code[] = {0x55, 0x89, 0xE5, 0xC9, 0xC3};
    std::ostringstream out;
    EXPECT_TRUE(disasm::Analyse_Listing(&out, code, 3000));
    EXPECT_EQ(out.str(), "push ebp\nmov ebp,esp\nleave\nret near\n");
}

}  // namespace
