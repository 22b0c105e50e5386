// The markup scanner: word lists of pages, the readable script form, and pages run on real elements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "core/script/Markup.h"
#include "core/system/String.h"

namespace {

using scripttest::calls;
using scripttest::joined;

// Follows pages through three stages: the word list from script::scanMarkup, the readable script
// from Zml::chgHtmlToZml, and the calls that real elements record when Zml::run takes the page.
// Word lists are compared as one bracketed string, in which the byte that marks text shows as "^".
// The scanner closes an element that takes no children by itself, so the fixture registers a class
// of that kind as "brk", which both the word lists and the run use.
std::string bracketed(const WordList& words) {
    std::string out;
    for (const auto& word : words) {
        out += "[";
        for (char c : word) out += c == '\2' ? std::string("^") : std::string(1, c);
        out += "]";
    }
    return out;
}

// A recording class whose elements take no child block, as a line break does.
class Childless : public scripttest::Recorder {
public:
    Childless() { enableChild(1); }
    // Goes through the constructor again, so an element made from the registered one refuses
    // children as well.
    Item* clone() override { return new Childless(); }
};

class MarkupTest : public scripttest::RecordingTest {
protected:
    void SetUp() override {
        RecordingTest::SetUp();
        // A static initialiser runs once, so the class is added at the first SetUp and serves the
        // later tests of the process.
        static const bool registered = System::addClass("brk", new Childless());
        (void)registered;
    }
};

struct ScanCase {
    const char* name;
    const char* page;
    const char* words;  // bracketed, '^' for the text marker
};

// A tag opens with "N!", its name and "{". The closing words differ by cause: "}1" for an end tag,
// "}2" for "/>", "}3" for a childless element and "}4" for the page's end. An end tag closes open
// tags from the innermost down to its own: in "<a><b><c></b>" that makes two "}1", for c and b,
// while a gets none. Names are matched with their case, so "</div>" doesn't find "DIV" and closes
// all three open tags.
TEST_F(MarkupTest, WordLists) {
    const std::vector<ScanCase> cases = {
        {"tag, attributes and text", "<rec name=a size=\"1 2\">hi there</rec>",
         "[N!][rec][{][name=][a][size=][1 2][^hi there][}1][}4]"},
        {"blanks round the equals sign join it to the name", "<rec note = 5>",
         "[N!][rec][{][note=][5][}4]"},
        {"parenthesised call keeps its blanks", "<rec note(1, 2)>", "[N!][rec][{][note(][1, 2][}4]"},
        {"empty quoted value", "<rec alt=\"\">", "[N!][rec][{][alt=][][}4]"},
        {"attribute without a value is a word of its own", "<rec selected>", "[N!][rec][{][selected][}4]"},
        {"self-closed tag pushes nothing", "<rec/>x", "[N!][rec][{][}2][^x][}4]"},
        {"self-closed tag with attributes", "<rec name=a />", "[N!][rec][{][name=][a][}2][}4]"},
        {"end tag in another case closes every open tag", "<DIV><rec><p></div>x",
         "[N!][DIV][{][N!][rec][{][N!][p][{][}1][}1][}1][^x][}4]"},
        {"end tag closes down to its own", "<a><b><c></b>", "[N!][a][{][N!][b][{][N!][c][{][}1][}1][}4]"},
        {"stray end tag on an empty stack", "</x>y", "[^y][}4]"},
        {"childless element closed before text", "<brk>after", "[N!][brk][{][}3][^after][}4]"},
        {"childless element closed before a tag", "<brk><rec>", "[N!][brk][{][}3][N!][rec][{][}4]"},
        {"leading blanks of text dropped, trailing kept", "<rec>\r\n  \t text ; </rec>",
         "[N!][rec][{][^text ; ][}1][}4]"},
        {"blank-only text makes no word", "<rec>\r\n  ;\t\r\n</rec>", "[N!][rec][{][}1][}4]"},
        {"comment text is page text, its tags are not tags", "<!-- <rec> -->x",
         "[^<rec> ][^x][}4]"},
        {"unterminated comment: marking goes on after its opening", "<!-- a <rec>",
         "[^a ][N!][rec][{][}4]"},
        {"END ends the page", "<rec>a<END><rec>b", "[N!][rec][{][^a][}4]"},
        {"END inside quotes does not", "<rec v=\"<END>\">", "[N!][rec][{][v=][<END>][}4]"},
        {"angle brackets inside quotes stay", "<rec v=\"a>b\">", "[N!][rec][{][v=][a>b][}4]"},
        {"unterminated quote leaves the rest one run", "<rec v=\"x>y<z>", "[N!][rec][{][v=][x>y<z>][}4]"},
        {"tag without a name", "<>x", "[N!][][{][^x][}4]"},
        {"empty page", "", "[}4]"},
        {"GBK text stays byte for byte", "<rec>\xd6\xd0\xce\xc4</rec>", "[N!][rec][{][^\xd6\xd0\xce\xc4][}1][}4]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WordList words;
        LineTable lines;
        EXPECT_TRUE(script::scanMarkup(c.page, words, &lines));
        EXPECT_EQ(bracketed(words), c.words);
        EXPECT_EQ(lines, LineTable(words.size(), 0));
    }
}

TEST_F(MarkupTest, ReadableScript) {
    // The script is appended, so text already in the string has to stay in front of it.
    String out("// kept\r\n");
    EXPECT_TRUE(Zml::chgHtmlToZml("<img src=a.gif>", out));
    EXPECT_EQ(out.getString(), "// kept\r\nnew img \r\n{\r\n  src=\"a.gif\"\r\n  \r\n}\r\n");

    String nested;
    // Marked text becomes an appendString call, and each level indents by two blanks. The end of
    // the page writes a "}" of its own, so two elements that are both closed give three closing
    // braces.
    Zml::chgHtmlToZml("<p><b>x</b></p>", nested);
    EXPECT_EQ(nested.getString(),
              "new p \r\n{\r\n  new b \r\n  {\r\n    appendString(\"x\")\r\n    \r\n  }\r\n  \r\n}\r\n\r\n}\r\n");
}

TEST_F(MarkupTest, PagesRunOnElements) {
    // A page is markup by its file name or by its first byte, and runs like a script.
    Zml::run("<rec name=a note=1><rec name=b note(2)/><brk name=c note=3>t<rec name=d note=4></rec>",
             "page.htm", root);
    EXPECT_EQ(joined(calls()), joined({"a:note(1)", "b:note(2)", "c:note(3)", "d:note(4)"}));
    // "b" closes itself with "/>" and "c" takes no children, so b, c and d all belong to "a". The
    // page has no end tag for "a"; its end is enough.
    Item* a = root->find("a", false);
    ASSERT_NE(a, nullptr);
    // The childless element was closed before the text, so "d" is a's child, not c's.
    ASSERT_NE(a->find("d", false), nullptr);
    EXPECT_EQ(a->find("c", false)->find("d", false), nullptr);

    // An unknown tag becomes a DIV, and the runner says so.
    calls().clear();
    scripttest::clearPrinted();
    // With no file name the "<" at the start alone makes this a page. The attributes of the
    // unknown tag still run, on the element that takes its place.
    Zml::run("<nosuchtag name=u note=5>", nullptr, root);
    EXPECT_EQ(joined(calls()), joined({"u:note(5)"}));
    EXPECT_NE(scripttest::printed().find("nosuchtag"), std::string::npos);
}

}  // namespace
