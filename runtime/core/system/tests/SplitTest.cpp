#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/String.h"

namespace {

using Pieces = std::vector<std::string>;

TEST(Split, ScriptArgumentLists) {
    struct Case {
        const char* text;
        Pieces pieces;
    };
    const Case cases[] = {
        {"a , b", {"a ", "b"}},          // blanks before a piece go, blanks after it stay
        {"x,'',y", {"x", "", "y"}},      // an empty quoted piece is kept
        {",,,", {}},
        {" , ,", {}},
        {"ab\"cd\"", {"cd"}},            // unquoted bytes before a quote are dropped
        {"'a,b',c", {"a,b", "c"}},
        {"\"it's\"", {"it", ""}},       // either quote closes; the last quote opens an empty piece
        {"'x'y,z", {"x", "y", "z"}},     // bytes after a closing quote start a new piece
        {"'open", {"open"}},             // an unclosed quote runs to the end
        {"one", {"one"}},
        {"", {}},
        {"  lead, trail  ", {"lead", "trail  "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pieces out;
        EXPECT_EQ(StringMethod::split(c.text, ',', out), static_cast<int>(c.pieces.size()));
        EXPECT_EQ(out, c.pieces);
    }
}

TEST(Split, AppendsAndCountsEarlierEntries) {
    Pieces out{"kept"};
    EXPECT_EQ(StringMethod::split("a,b", ',', out), 3);
    EXPECT_EQ(out, (Pieces{"kept", "a", "b"}));
}

TEST(Split, SeparatorSet) {
    struct Case {
        const char* text;
        const char* seps;
        Pieces pieces;
    };
    const Case cases[] = {
        {"a b;c", ";", {"a b", "c"}},
        {" a;b", ";", {" a", "b"}},      // a blank is an ordinary byte here
        {"a;b,c", ";,", {"a", "b", "c"}},
        {"a 'b;c' d", " ", {"a", "b;c", "d"}},
        {";;", ";,", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pieces out;
        EXPECT_EQ(StringMethod::split(c.text, c.seps, out), static_cast<int>(c.pieces.size()));
        EXPECT_EQ(out, c.pieces);
    }
    Pieces out;
    EXPECT_EQ(StringMethod::split("a;b", static_cast<const char*>(nullptr), out), -1);
    EXPECT_TRUE(out.empty());
}

}  // namespace
