#include <gtest/gtest.h>

#include "text/FixedText.h"
#include "text/TextRules.h"

using namespace sipphone;

TEST(DecimalValue, StopsAtTheFirstNonDigitAndSaturates) {
    struct Case {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"3600", 3600}, {"-1", -1}, {" 12abc", 12}, {"abc", 0}, {"", 0}, {"099", 99},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"99999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(decimalValue(c.text), c.expected);
    }
}

TEST(FixedText, CutsLongTextButNeverHalfADoubleByteCharacter) {
    FixedText<4> ascii("abcdef");
    EXPECT_EQ(ascii.view(), "abcd");
    // Two two-byte characters then one: the third does not fit whole in 5 bytes.
    FixedText<5> gbk("\xC4\xE3\xBA\xC3\xA3\xA1");
    EXPECT_EQ(gbk.view(), "\xC4\xE3\xBA\xC3");
    EXPECT_FALSE(ascii.assignWhole("12345"));
    EXPECT_EQ(ascii.view(), "abcd");
}

TEST(TextWriter, FailsWhenTheTextAndItsTerminatorDoNotFit) {
    char buffer[6];
    TextWriter out(buffer, sizeof buffer);
    EXPECT_TRUE(out.text("abcde"));
    EXPECT_FALSE(out.text("f"));
    EXPECT_FALSE(out.ok());
    EXPECT_STREQ(buffer, "abcde");
}

TEST(TextWriter, RefusesFieldsThatWouldStartALineOfTheirOwn) {
    char buffer[64];
    struct Case {
        const char* value;
        bool field;
        bool quoted;
    } cases[] = {
        {"plain\ttab", true, true}, {"a\r\nVia: x", false, false}, {"bell\x07", false, false},
        {"say \"hi\"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        TextWriter field(buffer, sizeof buffer);
        EXPECT_EQ(field.field(c.value), c.field);
        TextWriter quoted(buffer, sizeof buffer);
        EXPECT_EQ(quoted.quoted(c.value), c.quoted);
    }
}
