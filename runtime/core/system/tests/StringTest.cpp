#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "testsupport/TemporaryFolder.h"
#include "core/system/String.h"
#include "core/system/TextNumber.h"
#include "core/system/System.h"

namespace {

using testsupport::TemporaryFolder;

TEST(String, OperatorsAppendInPlace) {
    String s("a");
    String& same = s + "b";
    EXPECT_EQ(&same, &s);
    EXPECT_STREQ(s.c_str(), "ab");
    s + std::string("c") + 'd' + 12 + -3;
    EXPECT_EQ(s.getString(), "abcd12-3");
    s += 1.5;
    EXPECT_EQ(s.getString(), "abcd12-31.500000");
    s += 2.25f;
    EXPECT_EQ(s.getString(), "abcd12-31.5000002.250000");
    s = "new";
    EXPECT_EQ(s.length(), 3);
    s += static_cast<const char*>(nullptr);
    EXPECT_EQ(s.getString(), "new");
    String copy(s);
    copy += "er";
    EXPECT_EQ(s.getString(), "new");
    EXPECT_EQ(copy.getString(), "newer");
    copy.clear();
    EXPECT_EQ(copy.length(), 0);
}

TEST(String, LongValuesAppendTheirWholeDecimalText) {
    struct Case {
        long value;
        const char* expected;
    };
    const Case cases[] = {
        {0L, "0"},
        {-7L, "-7"},
        {4294967296L, "4294967296"},  // beyond 32 bits: not cut to an int
        {LONG_MIN, "-9223372036854775808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        String viaPlus("n=");
        String& same = viaPlus + c.value;
        EXPECT_EQ(&same, &viaPlus);
        EXPECT_EQ(viaPlus.getString(), std::string("n=") + c.expected);
        String viaAppend("n=");
        viaAppend += c.value;
        EXPECT_EQ(viaAppend.getString(), std::string("n=") + c.expected);
    }
}

// toTxt works in place on a buffer with one spare byte (as load gives).
std::string toTxt(const std::string& input, int* sizeOut = nullptr) {
    std::string buffer = input + '#';  // the spare byte, overwritten by the NUL
    int size = static_cast<int>(input.size());
    StringMethod::toTxt(buffer.data(), size);
    if (sizeOut != nullptr) {
        *sizeOut = size;
    }
    EXPECT_EQ(buffer[static_cast<std::size_t>(size)], '\0');
    return buffer.substr(0, static_cast<std::size_t>(size));
}

TEST(ToTxt, LineEndsAndEscapes) {
    struct Case {
        std::string input;
        std::string output;
    };
    const Case cases[] = {
        {"abc", "abc"},               // the last byte is kept
        {"a", "a"},
        {"", ""},
        {"a\r\nb\r\n", "a\nb\n"},
        {"x\\ny", "x\ny"},            // backslash n becomes one line end
        {"\\n", "\n"},
        {"end\\", "end\\"},           // a lone backslash at the end stays
        {"a\\tb", "a\\tb"},
        {"f() {\r\n}", "f() {\n}"},  // a closing brace without a final line end survives
        {"\r", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        int size = -1;
        EXPECT_EQ(toTxt(c.input, &size), c.output);
        EXPECT_EQ(size, static_cast<int>(c.output.size()));
    }
}

TEST(FileText, LoadSaveAndLoadTxt) {
    TemporaryFolder folder;
    const std::string name = (folder.path() / "script.zml").string();
    const std::string text = "a=1;\r\nprint(\"x\\n\");\r\n}";
    ASSERT_TRUE(StringMethod::save(name.c_str(), text.data(), static_cast<int>(text.size())));

    int size = 0;
    char* raw = StringMethod::load(name.c_str(), size);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(std::string(raw, static_cast<std::size_t>(size)), text);
    System::deletebuf(raw);

    char* txt = StringMethod::loadTxt(name.c_str(), size);
    ASSERT_NE(txt, nullptr);
    EXPECT_STREQ(txt, "a=1;\nprint(\"x\n\");\n}");
    EXPECT_EQ(size, static_cast<int>(std::strlen(txt)));
    System::deletebuf(txt);

    const std::string empty = (folder.path() / "empty.txt").string();
    ASSERT_TRUE(StringMethod::save(empty.c_str(), "", 0));
    EXPECT_EQ(StringMethod::load(empty.c_str(), size), nullptr);
    EXPECT_LT(size, 1);
    EXPECT_EQ(StringMethod::load((folder.path() / "missing").c_str(), size), nullptr);
    EXPECT_FALSE(StringMethod::save((folder.path() / "no" / "folder.txt").c_str(), "x", 1));
}

TEST(TextToInt, ReadsLikeAtoiAndSaturates) {
    struct Case {
        const char* text;
        int value;
    };
    const Case cases[] = {
        {"42", 42},          {"  -17x", -17},    {"+8;", 8},          {"", 0},
        {"abc", 0},          {"2147483647", INT_MAX}, {"2147483648", INT_MAX}, {"4294967296", INT_MAX},
        {"-2147483648", INT_MIN}, {"-99999999999999999999", INT_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textToInt(c.text), c.value);
    }
    EXPECT_EQ(textToInt(nullptr), 0);
}

TEST(ToBoolean, OnlyThreeTextsAreTrue) {
    for (const char* text : {"true", "TRUR", "1"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(StringMethod::toBoolean(text));
    }
    for (const char* text : {"TRUE", "True", "trur", "1 ", " 1", "yes", "on", "", "0", "11"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(StringMethod::toBoolean(text));
    }
    EXPECT_FALSE(StringMethod::toBoolean(nullptr));
}

TEST(CopyString, LengthGivenOrWhole) {
    EXPECT_EQ(StringMethod::copyString(nullptr, nullptr), nullptr);
    char* whole = StringMethod::copyString("hello", nullptr);
    EXPECT_STREQ(whole, "hello");
    System::deletebuf(whole);

    int len = 3;
    char* part = StringMethod::copyString("hello", &len);
    EXPECT_STREQ(part, "hel");
    EXPECT_EQ(len, 3);
    System::deletebuf(part);

    len = 0;
    char* counted = StringMethod::copyString("hello", &len);
    EXPECT_STREQ(counted, "hello");
    EXPECT_EQ(len, 5);
    System::deletebuf(counted);
}

TEST(ReplaceString, FirstOccurrenceOnly) {
    String out("unchanged");
    StringMethod::replaceString("a-b-c", "x", "y", out);
    EXPECT_EQ(out.getString(), "unchanged");
    StringMethod::replaceString("a-b-c", "-", "+", out);
    EXPECT_EQ(out.getString(), "a+b-c");
    StringMethod::replaceString("abc", "c", "Z", out);
    EXPECT_EQ(out.getString(), "abZ");
    StringMethod::replaceString(nullptr, "c", "Z", out);
    EXPECT_EQ(out.getString(), "abZ");
}

TEST(ReplaceAllString, BoundedByCountAndSearchingFromTheStart) {
    EXPECT_EQ(StringMethod::replaceAllString("a.b.c.d", ".", "/", 2), "a/b/c.d");
    EXPECT_EQ(StringMethod::replaceAllString("a.b.c.d", ".", "/", 100), "a/b/c/d");
    // Each search starts again at the beginning, so a replacement may be replaced again.
    EXPECT_EQ(StringMethod::replaceAllString("ab", "a", "aa", 3), "aaaab");
    EXPECT_EQ(StringMethod::replaceAllString("xyz", "q", "r", 5), "xyz");
    EXPECT_EQ(StringMethod::replaceAllString("xyz", "y", "r", 0), "xyz");
}

TEST(GetParam, ValueUpToTheNextSemicolon) {
    struct Case {
        const char* text;
        const char* key;
        bool found;
        std::string value;
    };
    const Case cases[] = {
        {"port=80;host=h", "port=", true, "80"},
        {"port=80;host=h", "host=", true, "h"},
        {"a=;b=2", "a=", true, ";b=2"},  // a ';' right after the key belongs to the value
        {"a=1", "a=1", true, ""},        // a key that ends the text
        {"a=1", "z=", false, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.key);
        std::string value = "before";
        EXPECT_EQ(StringMethod::getParam(c.text, c.key, value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

TEST(GetAWord, BetweenStartAndEnd) {
    struct Case {
        const char* text;
        char start;
        char end;
        bool found;
        std::string word;
    };
    const Case cases[] = {
        {"call(abc)", '(', ')', true, "abc"},
        {"abc)", '(', ')', true, "abc"},        // no start: from the beginning
        {"call(abc", '(', ')', true, "abc"},    // no end: to the end of the text
        {"ab)c(d", '(', ')', true, "ab"},       // a start after the end does not count
        {"f()", '(', ')', false, ""},
        {"", '(', ')', false, ""},
        {")x", '(', ')', false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        String word("old");
        EXPECT_EQ(StringMethod::getAWord(c.text, c.start, c.end, word), c.found);
        EXPECT_EQ(word.getString(), c.word);
    }
}

TEST(Replace, EveryByteInPlace) {
    char text[] = "a\\b\\c";
    EXPECT_EQ(StringMethod::replace(text, '\\', '/'), text);
    EXPECT_STREQ(text, "a/b/c");
}

}  // namespace
