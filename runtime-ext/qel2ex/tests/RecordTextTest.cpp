// Splitting record texts into names and values: what is accepted, what comes out, and what is refused
// so that it never reaches a statement.
#include <gtest/gtest.h>

#include "qel2ex/RecordText.h"

namespace {

using recordtext::splitNames;
using recordtext::splitSet;
using recordtext::splitValues;
using Values = std::vector<std::string>;

// Commas split only outside quotes, blanks around a value are dropped, and unquoted numbers and
// names come out as written.
TEST(RecordText, ValuesAreSplitWithTheirQuotesRemoved) {
    struct Case {
        const char* text;
        Values values;
    };
    // In the fourth text the first pair of quotes is an empty value; of the four quotes after the
    // comma, the outer two delimit and the inner two stand for one quote.
    const Case cases[] = {
        {"1", {"1"}},
        {"'O''Brien',2", {"O'Brien", "2"}},
        {" 'a, b' , -3.5 ,x_1", {"a, b", "-3.5", "x_1"}},
        {"'',''''", {"", "'"}},
        {"'中文;',7", {"中文;", "7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto values = splitValues(c.text);
        ASSERT_TRUE(values.has_value());
        EXPECT_EQ(*values, c.values);
    }
}

// One bad part refuses the whole text, with no partial list. An empty text or an empty place
// beside a comma is refused as well, not read as an empty value.
TEST(RecordText, TextsThatCannotBeSplitAreRefused) {
    for (const char* text : {"", "a b", "'open", "1,", ",1", "'x'y", "1);DROP TABLE t;--", "a=1", "'a'||'b'"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(splitValues(text).has_value());
    }
}

TEST(RecordText, NamesArePlain) {
    EXPECT_EQ(splitNames("id, name,n_2"), (Values{"id", "name", "n_2"}));
    // Quoted, bracketed and dotted names are refused although SQL knows them.
    for (const char* text : {"", "a b", "a;b", "a,", "a,,b", "[a]", "a.b", "\"a\""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(splitNames(text).has_value());
    }
    EXPECT_TRUE(recordtext::isPlainName("log_2"));
    EXPECT_FALSE(recordtext::isPlainName("a b"));
    EXPECT_FALSE(recordtext::isPlainName(""));
}

// The keyword is required in either case and must be followed by a blank; anything after a value
// other than a comma and a further pair refuses the text.
TEST(RecordText, SetTexts) {
    const auto set = splitSet("SET name='O''Brien', n = 5");
    ASSERT_TRUE(set.has_value());
    ASSERT_EQ(set->size(), 2u);
    EXPECT_EQ((*set)[0].field, "name");
    EXPECT_EQ((*set)[0].value, "O'Brien");
    EXPECT_EQ((*set)[1].field, "n");
    EXPECT_EQ((*set)[1].value, "5");
    EXPECT_TRUE(splitSet("set a=1").has_value());
    for (const char* text : {"", "SET", "SET ", "SETa=1", "a=1", "SET a", "SET a=", "SET a=1,", "SET a b=1",
                             "SET a=1 WHERE 1=1", "SET a=(SELECT 1)"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(splitSet(text).has_value());
    }
}

TEST(RecordText, QuotedValueKeepsItsDoubledQuotes) {
    // Index 2 is the opening quote. The doubled quote at 4 and 5 does not end the value; the
    // closing one is at 11, so end is 12, the index of the comma.
    const auto value = recordtext::quotedValueAt("x 'O''Brien',a=1", 2);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->quoted, "'O''Brien'");
    EXPECT_EQ(value->end, 12u);
    EXPECT_FALSE(recordtext::quotedValueAt("'open", 0).has_value());
    EXPECT_FALSE(recordtext::quotedValueAt("abc", 0).has_value());
}

}  // namespace
