#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/Text.h"
#include "platform/gbk.h"

using testsupport::utf8;

TEST(Gbk, LeadBytesAreEightyOneToFe) {
    struct Case {
        unsigned char byte;
        bool lead;
    };
    const Case cases[] = {{0x00, false}, {0x5C, false}, {0x7F, false}, {0x80, false}, {0x81, true},
                          {0xA1, true},  {0xFE, true},  {0xFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        EXPECT_EQ(platform::isGbkLead(c.byte), c.lead);
    }
}

TEST(Gbk, LowerFoldsOnlySingleByteCapitals) {
    struct Case {
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {"ABC xyz [Z]", "abc xyz [z]"},
        {"\x81" "AB", "\x81" "Ab"},              // 'A' is the trail byte of a two-byte character
        {"中A文B", "中a文b"},                      // GBK literals: Chinese bytes untouched
        {"A\x81", "a\x81"},                      // a lone lead byte at the end stays
        {"\x80" "AB", "\x80" "ab"},              // 0x80 is no lead byte
        {"\xFF" "AB", "\xFF" "ab"},              // nor is 0xFF
        {"\x81\x5C" "A", "\x81\x5C" "a"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(platform::gbkLower(c.input), c.expected);
        std::string inPlace = c.input;
        platform::gbkLowerInPlace(inPlace);
        EXPECT_EQ(inPlace, c.expected);
    }
}

TEST(Gbk, CompareNoCase) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    const Case cases[] = {
        {"Window", "window", 0},
        {"ITEM", "item", 0},
        {"abc", "abd", -1},
        {"ab", "abc", -1},
        {"abc", "ab", 1},
        {"b", "A", 1},
        {"Z", "[", 1},                        // capitals fold to lower case before comparing
        {"\x81" "A", "\x81" "a", -1},         // trail bytes compare exactly
        {"a\x81" "A", "A\x81" "a", -1},
        {"中文", "中文", 0},
        {"\xB0\xA1", "a", 1},                 // bytes compare unsigned
        {"", "", 0},
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        const int result = platform::gbkCompareNoCase(c.a, c.b);
        EXPECT_EQ((result > 0) - (result < 0), c.sign);
        const int reverse = platform::gbkCompareNoCase(c.b, c.a);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -c.sign);
    }
}

TEST(Gbk, SplitStepsOverTwoByteCharacters) {
    struct Case {
        const char* text;
        const char* separators;
        std::vector<std::string> pieces;
    };
    const Case cases[] = {
        {"a\\b/c", "/\\", {"a", "b", "c"}},
        {"a\\b/c", "\\", {"a", "b/c"}},
        {"\\\\a\\\\b\\", "\\", {"a", "b"}},           // doubled, leading and trailing separators
        {"\xB1\x5C\\x", "\\", {"\xB1\x5C", "x"}},        // a trail byte 0x5C is no separator
        {"\xB1/", "/", {"\xB1/"}},                      // nor is the byte after a lead byte
        {"x\xB1", "\\", {"x\xB1"}},                     // a lead byte at the end stays
        {"", "/", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::gbkSplit(c.text, c.separators), c.pieces);
    }
}

TEST(Gbk, ConvertsBothWays) {
    // The compiler writes plain literals as GBK and u8 literals as UTF-8: two independent spellings.
    struct Case {
        std::string gbk;
        std::string utf8;
    };
    const Case cases[] = {
        {"中文", utf8(u8"中文")},
        {"提示 abc", utf8(u8"提示 abc")},
        {"盶", utf8(u8"盶")},
        {"\xB1\x5C", utf8(u8"盶")},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(platform::gbkToUtf8(c.gbk), c.utf8);
        EXPECT_EQ(platform::utf8ToGbk(c.utf8), c.gbk);
    }
}

TEST(Gbk, InvalidBytesBecomeQuestionMarks) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case toUtf8[] = {
        {"a\xFF" "b", "a?b"},
        {"a\x81", "a?"},          // a lead byte cut off at the end
        {"\x81\x20x", "? x"},     // only the broken byte is lost, the blank after it stays
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : toUtf8) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(platform::gbkToUtf8(c.input), c.expected);
    }
    const Case toGbk[] = {
        {utf8(u8"a😀b"), "a?b"},     // no GBK character: one '?' for the whole character
        {"\xC3(", "?("},            // a broken UTF-8 sequence
        {"\xE4\xB8", "?"},          // a cut-off sequence
    };
    for (const Case& c : toGbk) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(platform::utf8ToGbk(c.input), c.expected);
    }
}

TEST(Gbk, Gb2312ToBig5) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"中文", "\xA4\xA4\xA4\xE5"},
        {"a中b", "a\xA4\xA4" "b"},
        {"国", "\xB0\xEA"},                     // the traditional form
        {"\xA1\xA1\xA8\xA6", "\xA1\x40\xA8\xA6"},  // a pinyin letter Big5 lacks: copied
        {"\x81\xA1中", "\x81\xA1\xA4\xA4"},     // a GBK-only character is stepped over whole
        {"x\xB9", "x\xB9"},                     // a lone lead byte at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(platform::gb2312ToBig5(c.input), c.expected);
    }
}
