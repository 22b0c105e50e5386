#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_map>

#include "core/system/ConsoleModel.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"

namespace {

TEST(MethodCode, KnownCodes) {
    struct Case {
        const char* name;
        int len;
        int code;
    };
    const Case cases[] = {
        {"abc", -1, 6382179},        // short names pack their folded bytes
        {"window", -1, 1194509884},  // longer names mix in the table
        {"Window", -1, 1194509884},
        {"WINDOW", -1, 1194509884},
        {"", -1, 0},
        {"abcdefgh", 3, 6382179},  // only the first len bytes count
        {"ABC", 3, 6382179},
        {"window", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " len " + std::to_string(c.len));
        EXPECT_EQ(System::hascord(c.name, c.len), c.code);
    }
}

TEST(MethodCode, LengthGivenEqualsTheShorterName) {
    EXPECT_EQ(System::hascord("windowXYZ", 6), System::hascord("window"));
    EXPECT_NE(System::hascord("windowXYZ", 7), System::hascord("window"));
    EXPECT_EQ(System::hascord2("ScreenABC", 6), System::hascord2("Screen"));
}

TEST(MethodCode, CaseSensitiveTwinFoldsNothing) {
    EXPECT_EQ(System::hascord("Item"), System::hascord("item"));
    EXPECT_NE(System::hascord2("Item"), System::hascord2("item"));
    EXPECT_EQ(System::hascord2("item"), System::hascord("item"));
    EXPECT_NE(System::hascord2("Screen"), System::hascord("Screen"));
    EXPECT_EQ(System::hascord2("screen"), System::hascord("Screen"));
}

TEST(MethodCode, BytesAboveAsciiAreNotFoldedAndBit31IsClear) {
    // 0xC1 is not a capital: it must not be folded to 0xE1.
    EXPECT_NE(System::hascord("\xC1\xC2xyz12"), System::hascord("\xE1\xE2xyz12"));
    // Four-byte names differing only in bit 7 of the first byte share a code once bit 31 is cleared.
    EXPECT_EQ(System::hascord("\xE1" "bcd"), System::hascord("abcd"));
    EXPECT_EQ(System::hascord("abcd"), 0x61626364);
    for (const char* name : {"\xFF\xFF\xFF\xFF", "\xFE\xFE\xFE\xFE\xFE\xFE\xFE", "zzzzzzzzzzzzzzzzzzzzzzzzzzzz"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(System::hascord(name), 0);
        EXPECT_GE(System::hascord2(name), 0);
    }
}

// Lines printed while the console is hidden wait in the queue, where this test reads them.
class CollisionRegister : public ::testing::Test {
protected:
    void SetUp() override {
        if (processConsole().isVisible()) {
            processConsole().hide();
        }
        processPrintChannel().setSwitch(true);
        System::Print("priming line: the first line of a process is never shown\n");
    }
    void TearDown() override { System::setDetectHash(false); }
};

TEST_F(CollisionRegister, TwoNamesWithOneCodePrintOneLineNamingTheFirstFirst) {
    // Birthday search over random eight-letter names (names that differ in a few digits only do not
    // collide: for names of one length the hash is linear in their bytes).
    std::unordered_map<int, std::string> seen;
    std::string first;
    std::string second;
    std::mt19937 random(1);
    for (int i = 0; i < 2'000'000 && first.empty(); ++i) {
        std::string name;
        for (int k = 0; k < 8; ++k) {
            name += static_cast<char>('a' + random() % 26);
        }
        auto [it, inserted] = seen.emplace(System::hascord(name.c_str()), name);
        if (!inserted && it->second != name) {
            first = it->second;
            second = name;
        }
    }
    ASSERT_FALSE(first.empty());
    ASSERT_EQ(System::hascord(first.c_str()), System::hascord(second.c_str()));

    PrintChannel& channel = processPrintChannel();
    System::setDetectHash(true);
    System::hascord(first.c_str());
    const int linesBefore = channel.lineCount();
    System::hascord(second.c_str());
    ASSERT_EQ(channel.lineCount(), linesBefore + 1);
    const std::string expected = first + " 与 " + second + " 的hash值冲突\n";
    const std::string line = channel.queuedLines().back();
    EXPECT_EQ(line.substr(8), expected);

    // The first name stays registered: hashing it again is not a collision.
    System::hascord(first.c_str());
    EXPECT_EQ(channel.lineCount(), linesBefore + 1);
}

TEST_F(CollisionRegister, SameNameInOtherCaseIsNoCollision) {
    PrintChannel& channel = processPrintChannel();
    System::setDetectHash(true);
    const int linesBefore = channel.lineCount();
    System::hascord("Item");
    System::hascord("ITEM");
    System::hascord("item");
    EXPECT_EQ(channel.lineCount(), linesBefore);
}

TEST_F(CollisionRegister, NothingIsNoticedWhileOff) {
    PrintChannel& channel = processPrintChannel();
    const int linesBefore = channel.lineCount();
    // Four-byte names that differ only in bit 31 collide.
    System::hascord("abcd");
    System::hascord("\xE1" "bcd");
    EXPECT_EQ(channel.lineCount(), linesBefore);
    System::setDetectHash(true);
    EXPECT_TRUE(System::isDetectHash());
    System::hascord("wxyz");
    System::hascord("\xF7xyz");
    EXPECT_EQ(channel.lineCount(), linesBefore + 1);
}

}  // namespace
