#include "disasm/Disassembler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace {

// Writes an E9 at `from` that jumps to `to`.
void jump(std::uint8_t* from, const std::uint8_t* to) {
    std::int32_t rel = static_cast<std::int32_t>(to - (from + 5));
    from[0] = 0xE9;
    std::memcpy(from + 1, &rel, sizeof rel);
}

std::string lowAddress(const void* at) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(at) & 0xFFFF));
    return text;
}

TEST(ListingExports, CodeFollowsJumpChains) {
    std::uint8_t code[32] = {};
    jump(code, code + 10);
    jump(code + 10, code + 20);
    code[20] = 0xC3;
    std::ostringstream out;
    EXPECT_TRUE(Analyse_Code(&out, static_cast<void*>(code)));
    EXPECT_EQ(out.str(), "ret near\n");

    // A jump onto itself stops being followed and is listed where the chain stopped.
    std::uint8_t loop[6] = {};
    jump(loop, loop);
    loop[5] = 0xC3;
    std::ostringstream looped;
    EXPECT_TRUE(Analyse_Code(&looped, static_cast<void*>(loop)));
    EXPECT_EQ(looped.str(), "jmp near  " + lowAddress(loop) + " \nret near\n");

    std::ostringstream none;
    EXPECT_FALSE(Analyse_Code(&none, static_cast<void*>(nullptr)));
    EXPECT_EQ(none.str(), "");
}

// A fake object whose table slots point at two small functions.
struct FakeObject {
    std::uint8_t first[2] = {0x55, 0xC3};   // push ebp; ret
    std::uint8_t second[2] = {0x5D, 0xC3};  // pop ebp; ret
    const std::uint8_t* firstTable[2] = {nullptr, first};
    const std::uint8_t* secondTable[2] = {nullptr, second};
    const void* words[2] = {firstTable, secondTable};
    unsigned char* object() { return reinterpret_cast<unsigned char*>(words); }
};

TEST(ListingExports, VirtualResolvesThunkSlotsThroughTheTable) {
    FakeObject fake;
    // mov eax,[ecx]; jmp [eax+8]: the second word of the table on this machine.
    // Code addresses are even, as a function's always is: an odd one would name a virtual member.
    alignas(8) std::uint8_t thunk[] = {0x8B, 0x01, 0xFF, 0x60, 0x08};
    std::ostringstream out;
    EXPECT_TRUE(Analyse_Virtual(&out, fake.object(), 8, static_cast<void*>(thunk)));
    EXPECT_EQ(out.str(), "mov eax,[ecx+0x0]\npush ebp\nret near\n");

    // A two-word pointer adds its adjustment to the object first.
    std::ostringstream adjusted;
    EXPECT_TRUE(Analyse_Virtual(&adjusted, fake.object(), 16, static_cast<void*>(thunk), std::uintptr_t{8}));
    EXPECT_EQ(adjusted.str(), "mov eax,[ecx+0x0]\npop ebp\nret near\n");

    // Code that is no thunk is listed from its own address.
    alignas(8) std::uint8_t plain[] = {0x55, 0x5D, 0xC3};
    std::ostringstream direct;
    EXPECT_TRUE(Analyse_Virtual(&direct, fake.object(), 8, static_cast<void*>(plain)));
    EXPECT_EQ(direct.str(), "push ebp\npop ebp\nret near\n");

    // A table load without a jump through a slot goes on after the load.
    alignas(8) std::uint8_t halfThunk[] = {0x8B, 0x01, 0x5D, 0xC3};
    std::ostringstream half;
    EXPECT_TRUE(Analyse_Virtual(&half, fake.object(), 8, static_cast<void*>(halfThunk)));
    EXPECT_EQ(half.str(), "mov eax,[ecx+0x0]\npop ebp\nret near\n");
}

struct Left {
    virtual ~Left() = default;
    virtual int left() { return 0x1111; }
};
struct Right {
    virtual ~Right() = default;
    virtual int right() { return 0x2222; }
};
struct Both : Left, Right {
    int left() override { return 0x3333; }
    int right() override { return 0x4444; }
};

template <typename Member>
std::string viaVirtual(Both& object, Member member) {
    std::ostringstream out;
    Analyse_Virtual(&out, reinterpret_cast<unsigned char*>(&object), sizeof member, member);
    return out.str();
}

template <typename Function>
std::string viaCode(Function function) {
    std::ostringstream out;
    Analyse_Code(&out, reinterpret_cast<void*>(function));
    return out.str();
}

TEST(ListingExports, VirtualMembersOfARealClassListTheOverrider) {
    Both object;
    int (Both::*viaLeft)() = &Both::left;
    int (Both::*viaRight)() = &Right::right;  // reached through the second base, with a this-adjustment
    using Bound = int (*)(Both*);
    auto leftCode = reinterpret_cast<Bound>(object.*viaLeft);
    auto rightCode = reinterpret_cast<Bound>(object.*viaRight);

    std::string left = viaVirtual(object, viaLeft);
    std::string right = viaVirtual(object, viaRight);
    EXPECT_FALSE(left.empty());
    EXPECT_EQ(left, viaCode(leftCode));
    EXPECT_EQ(right, viaCode(rightCode));
    EXPECT_NE(left, right);
    EXPECT_EQ(viaVirtual(object, viaLeft), left) << "a second call gives the same text";
}

}  // namespace
