// The tokenizer checked on its word list, line table and warnings together, one table of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/script/Compiler.h"
#include "core/script/DefineTable.h"

namespace {

// Runs small script texts through script::compileScriptText and compares the words, the line
// numbers and the printed warnings it gives. Most cases are rows of Case, which
// CompilerTest::check compiles with the fixture's context and compares; the rest call the
// tokenizer or the define functions directly because they need a bound, a path callback or a
// pointer checked. Defines live in a table that outlasts a test, so the fixture empties it before
// and after each test, and the plain DefineTable test does the same for itself.
struct Case {
    const char* name;
    // A std::string and not a char pointer, so that a row can hold a zero byte in the middle of
    // its text.
    std::string text;
    std::vector<std::string> words;
    std::vector<VMWORDEX> lines;  // empty: not checked
    std::string report;           // what the compiler printed
};

// Puts each word in brackets before joining, so {"a=", "1"} becomes "[a=][1]". Empty words stay
// visible as "[]", and "ab" can't pass for "a" followed by "b".
std::string joinedWords(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += "[" + word + "]";
    return out;
}

class CompilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        script::clearDefines();
        // Both folders end in a slash because all of "$./" or "$/" gives way to them:
        // "$./img/a.tga" becomes "c:/skin/Script/img/a.tga".
        context.currentFolder = "c:/skin/Script/";
        context.programFolder = "/opt/qel2/";
        // Appends, so that several warnings of one compilation are compared together and in order.
        context.report = [this](const std::string& text) { printed += text; };
    }
    void TearDown() override { script::clearDefines(); }

    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        // The rows of a table share one fixture; without this a warning of an earlier row would
        // count for the next.
        printed.clear();
        WordList words;
        LineTable lines;
        script::compileScriptText(c.text, context, words, &lines);
        EXPECT_EQ(joinedWords(words), joinedWords(c.words));
        // Holds for each row, also for those that give no line numbers. A failure leaves only this
        // call of check, so the remaining rows still run.
        ASSERT_EQ(words.size(), lines.size());
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, LineTable(c.lines.begin(), c.lines.end()));
        }
        EXPECT_EQ(printed, c.report);
    }

    script::CompileContext context;
    std::string printed;
};

TEST_F(CompilerTest, LexicalRules) {
    const std::vector<Case> cases = {
        {"call with arguments", "size(17,16);", {"size(", "17,16"}, {0, 0}, ""},
        {"equals after a blank joins the previous word", "cursor = hand", {"cursor=", "hand"}, {}, ""},
        {"equals with nothing before it is dropped", "= x", {"x"}, {}, ""},
        {"two equals signs", "a==b", {"a==", "b"}, {}, ""},
        {"one-character word at the start", "a=1", {"a=", "1"}, {0, 0}, ""},
        {"procedure header", "void reset(){x();}", {"void", "reset(", "", "{", "x(", "", "}"}, {}, ""},
        {"single quoted string fills the parentheses", "a( 'x y' )", {"a(", "x y"}, {}, ""},
        {"two quoted strings stay verbatim", "a('x','y')", {"a(", "'x','y'"}, {}, ""},
        {"quoted value keeps its quotes for the runner", "fillimg='RC:/x/bg_2.tga'",
         {"fillimg=", "'RC:/x/bg_2.tga'"}, {}, ""},
        {"quote inside a word keeps blanks and braces", "t=a' {b} '", {"t=", "a' {b} '"}, {}, ""},
        {"quoted closing parenthesis", "f(a,')',b)", {"f(", "a,')',b"}, {}, ""},
        {"double-quoted closing parenthesis", "f(\")\")", {"f(", ")"}, {}, ""},
        {"condition in parentheses after a blank", "if (a!=\"b\") {x=1}",
         {"if", "a!=\"b\"", "{", "x=", "1", "}"}, {}, ""},
        {"condition without blank is a call", "if(v==abc)", {"if(", "v==abc"}, {}, ""},
        {"braces are words of their own", "x{y}}", {"x", "{", "y", "}", "}"}, {}, ""},
        {"separators", "a\tb;c\x01" "d e", {"a", "b", "c", "d", "e"}, {}, ""},
        {"lone slash and angle bracket at a word start", "/a <b c/d e<f", {"a", "b", "c/d", "e<f"}, {}, ""},
        {"comments", "a=1// c=2\nb=2/* x\n y */c=3/* open", {"a=", "1", "b=", "2", "c=", "3"},
         {0, 0, 1, 1, 2, 2}, ""},
        {"end marker", "a=1\n<END>\nb=2", {"a=", "1"}, {}, ""},
        {"end marker right after a word", "a=1<END>b=2", {"a=", "1"}, {}, ""},
        {"end marker at the very end is text", "a=1<END>", {"a=", "1<END>"}, {}, ""},
        {"zero byte ends the text", std::string("a=1\0b=2", 7), {"a=", "1"}, {}, ""},
        {"line table", "a=1\nb(x)\n{\n}", {"a=", "1", "b(", "x", "{", "}"}, {0, 1, 1, 1, 2, 3}, ""},
        {"multi-line parenthesis keeps the line of its start", "f(a,\nb)\ng", {"f(", "a,\nb", "g"},
         {0, 0, 2}, ""},
        {"unterminated quote", "a=1\nb='x\nc=2", {"a=", "1", "b="}, {0, 1, 1},
         "编译,waring,1 未结束的引号\n"},
        {"unterminated parenthesis", "a=1\n\nf(x;\ny=2", {"a=", "1", "f("}, {0, 1, 2},
         "编译,waring,2 未结束的(\n"},
        {"unterminated parenthesis hidden by a quote", "f(')\n", {"f("}, {}, "编译,waring,0 未结束的(\n"},
        // GBK characters whose trail bytes are '{', '}', '[' and '\' stay whole inside the word.
        {"trail bytes that look like punctuation", "t=\x81{\x81}a\x81[\x81\\ b",
         {"t=", "\x81{\x81}a\x81[\x81\\", "b"}, {}, ""},
    };
    for (const auto& c : cases) check(c);
}

TEST_F(CompilerTest, DollarForms) {
    script::defineText("skin", "Blue");
    script::defineText("\x81]", "gbk");  // a name whose trail byte is ']'
    // The text put in is looked at again: "$[outer]" first gives "<$[skin]>" and then "<Blue>".
    script::defineText("outer", "<$[skin]>");
    script::defineText("loop", "a$[loop]");
    // A form that can't be resolved stays in the word as written. Only an undefined name prints a
    // message; a missing "]" is silent. An unknown form such as "$abc" also stops the work on that
    // word, so the "$[skin]" after it stays.
    const std::vector<Case> cases = {
        {"current folder", "src=$./img/a.tga", {"src=", "c:/skin/Script/img/a.tga"}, {}, ""},
        {"program folder", "src=$/Skins/x", {"src=", "/opt/qel2/Skins/x"}, {}, ""},
        {"define", "bg=$[skin]_n.tga", {"bg=", "Blue_n.tga"}, {}, ""},
        {"define naming a define", "t=$[outer]", {"t=", "<Blue>"}, {}, ""},
        {"define name with a bracket trail byte", "t=$[\x81]]", {"t=", "gbk"}, {}, ""},
        {"undefined define", "t=x$[nope]y", {"t=", "x$[nope]y"}, {}, "[nope] no define\n"},
        {"missing closing bracket", "t=$[skin", {"t=", "$[skin"}, {}, ""},
        {"other form ends the rewriting", "t=$abc$[skin]", {"t=", "$abc$[skin]"}, {}, ""},
        {"fewer than three characters after the sign", "t=$./", {"t=", "$./"}, {}, ""},
        {"two-byte word is never rewritten", "$ab", {"$ab"}, {}, ""},
        {"two forms in one word", "$[skin]$[skin]1", {"BlueBlue1"}, {}, ""},
    };
    for (const auto& c : cases) check(c);
}

TEST_F(CompilerTest, SelfNamingDefineStopsAfterBoundedRewrites) {
    // Each rewrite puts one more "a" before a new "$[loop]". After kMaximumRewrites of them the
    // word holds that many letters and the form itself, which is what the test counts; without the
    // bound the scan would never end.
    script::defineText("loop", "a$[loop]");
    WordList words;
    script::compileScriptText("t=$[loop]", context, words, nullptr);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1], std::string(script::kMaximumRewrites, 'a') + "$[loop]");
    EXPECT_NE(printed.find("$[loop]"), std::string::npos) << printed;
}

TEST_F(CompilerTest, FolderWordsAreNormalised) {
    context.normalisePath = [](std::string& path) {
        for (auto& c : path) {
            if (c == '\\') c = '/';
        }
        // Erases 5 of the 6 matched characters and keeps the last slash: ".../Script/x/../b/c.gml"
        // becomes ".../Script/b/c.gml". Backslashes have to be turned first, or a path written
        // with them would not match. Each pass shortens the path, so the loop ends.
        for (size_t at; (at = path.find("/x/../")) != std::string::npos;) path.erase(at, 5);
    };
    WordList words;
    script::compileScriptText("a=$./x/../b\\c.gml z=x/../y", context, words, nullptr);
    ASSERT_EQ(words.size(), 4u);
    EXPECT_EQ(words[1], "c:/skin/Script/b/c.gml");
    EXPECT_EQ(words[3], "x/../y");  // only words that received a folder are normalised
}

TEST(DefineTable, InternedNamesSurviveUndefine) {
    script::clearDefines();
    // The returned pointer must stay valid after the define of that name is removed or given
    // another text, since callers may hold on to it. Asking for the same name again gives the same
    // pointer.
    std::string* name = script::internFileName("c:/a.gml");
    EXPECT_EQ(*name, "c:/a.gml");
    ASSERT_NE(script::findDefine("c:/a.gml"), nullptr);
    EXPECT_EQ(script::internFileName("c:/a.gml"), name);
    EXPECT_TRUE(script::removeDefine("c:/a.gml"));
    script::defineText("c:/a.gml", "other");
    EXPECT_EQ(*name, "c:/a.gml");
    const std::string* text = script::findDefine("k");
    EXPECT_EQ(text, nullptr);
    script::defineText("k", "1");
    // Taken again because the first search found nothing; this pointer is the one that has to
    // survive the redefinition.
    text = script::findDefine("k");
    script::defineText("k", "2");
    EXPECT_EQ(script::findDefine("k"), text);  // redefinition changes the text in place
    EXPECT_EQ(*text, "2");
    script::clearDefines();
}

}  // namespace
