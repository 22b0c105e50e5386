// Documents: style definitions, history, and the head and inline tags of pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "core/items/CssClass.h"
#include "core/system/ClassRegistry.h"
#include "core/system/System.h"
#include "elements/html/HtmlDocument.h"
#include "elements/html/HtmlRegistration.h"
#include "elements/html/HtmlTable.h"
#include "platform/window.h"
#include "testsupport/PrintedLines.h"

namespace {

// Checks what loaded markup leaves behind in a page: style rules stored as page variables and
// applied to links, visited entries, the window title, ZML and script tags, and the class that
// each tag name creates. The page tests load a markup string through the shared fixture, find
// elements by name and read their font, size or class. Style rules come back through styleOf,
// which gives the single text "(none)" when the variable does not hold a CSSCLASS, so a missing
// rule shows as a mismatch in the comparison.
std::vector<std::string> styleOf(Item* document, const char* variable) {
    auto* css = dynamic_cast<CSSCLASS*>(static_cast<VARPT*>(document->getVar(variable)));
    return css ? css->list : std::vector<std::string>{"(none)"};
}

using Strings = std::vector<std::string>;

class Document : public htmltest::PageTest {};

TEST_F(Document, StyleDefinitions) {
    struct Case {
        const char* name;
        const char* css;
        // The variable name is STYLE_ plus the selector in upper case. Its list alternates
        // property and value, so the rules "b {x:1}" and "b {y:2}" together give x, 1, y, 2.
        std::vector<std::pair<const char*, Strings>> variables;
        const char* printed;  // a piece of a printed line, or null for none expected
    } cases[] = {
        {"a selector with a pseudo class", "a:link {color: #ff0000}", {{"STYLE_A:LINK", {"color", "#ff0000"}}}, nullptr},
        {"names lower-cased, values keep their case", "P { Font-Size : 12PX ; COLOR:Red }",
         {{"STYLE_P", {"font-size", "12PX", "color", "Red"}}}, nullptr},
        {"a selector list defines each", "h1, h2 {x: 1}", {{"STYLE_H1", {"x", "1"}}, {"STYLE_H2", {"x", "1"}}}, nullptr},
        {"comment markers of a style block go, hyphens in names stay",
         "<!--\n.main-menu {color:#00ff00}\n-->", {{"STYLE_.MAIN-MENU", {"color", "#00ff00"}}}, nullptr},
        {"a value keeps its own colons", "div {background: url(http://h/a.png)}",
         {{"STYLE_DIV", {"background", "url(http://h/a.png)"}}}, nullptr},
        {"a selector defined again appends", "b {x:1}\nb {y:2}", {{"STYLE_B", {"x", "1", "y", "2"}}}, nullptr},
        {"an empty selector stops with a print", "{color:red} i {x:1}", {{"STYLE_I", {"(none)"}}},
         "addStyleDefine err :"},
        {"an unterminated rule stops with a print", "u {color:red", {{"STYLE_U", {"(none)"}}}, "addStyleDefine err :"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case needs a page of its own, because a selector defined again appends to its list
        // and rules of an earlier case would show up in a later one.
        Item* page = load("<html></html>", 1);
        ASSERT_NE(page, nullptr);
        // Drops what loading the page printed, so that the check below judges the output of
        // ADDSTYLEDEF alone.
        testsupport::takePrintedLines();
        page->fun("ADDSTYLEDEF", c.css, nullptr);
        for (const auto& [variable, expected] : c.variables) EXPECT_EQ(styleOf(page, variable), expected) << variable;
        const auto lines = testsupport::takePrintedLines();
        if (c.printed) {
            EXPECT_TRUE(testsupport::printedLineContains(lines, c.printed));
        } else {
            EXPECT_FALSE(testsupport::printedLineContains(lines, "addStyleDefine err"));
        }
    }
}

// The same rules as above, but read from a style block in the head. They end up in page variables
// first, and the A element then takes its state fonts from them.
TEST_F(Document, StyleBlocksAndLinksColourTheLinks) {
    Item* page = load(
        "<html><head><style>\n<!--\na:link {color: #ff0000}\na:hover {text-decoration: none}\n-->\n</style></head>"
        "<body><a name=lnk href=\"next.htm\">go</a><font color=#00ff00><b name=bold>x</b></font></body></html>");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(styleOf(page, "STYLE_A:LINK"), (Strings{"color", "#ff0000"}));
    auto* link = dynamic_cast<WebA*>(page->find("lnk", true));
    ASSERT_NE(link, nullptr);
    // Colours are stored with red in the lowest byte, so #ff0000 in the sheet reads back as
    // 0x0000FF.
    EXPECT_EQ(link->stateFont(0).colour, 0x0000FF) << "normal: the sheet's red";
    // The a:hover rule sets only text-decoration, so the red found here must have come from the
    // a:link rule.
    EXPECT_EQ(link->stateFont(1).colour, 0x0000FF) << "hover starts from what the normal state set";
    EXPECT_EQ(link->stateFont(1).underline, 0);
    EXPECT_NE(link->getHref().find("next.htm"), std::string::npos);
    Item* bold = page->find("bold", true);
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(bold->getFont()->colour, 0) << "B keeps the default colour inside a coloured FONT";
    EXPECT_EQ(bold->getFont()->weight, 700);
}

TEST_F(Document, UnreadableLinkedSheetAlerts) {
    Item* page = load("<html><link href=\"no-such-sheet.css\"></html>");
    ASSERT_NE(page, nullptr);
    const auto boxes = platform::recordedMessageBoxes();
    // The check must stop the test here, since calling back() on an empty list is undefined.
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "无法打开此文件[no-such-sheet.css]");
}

TEST(History, AddBackAndGo) {
    Html_history history;
    // With nothing added yet, both directions answer null.
    EXPECT_EQ(history.back(), nullptr);
    EXPECT_EQ(history.go(), nullptr);
    history.add("a");
    // Only a repeat of the current entry is dropped.
    history.add("a");
    EXPECT_EQ(history.entries(), (Strings{"a"})) << "the current entry added again stays one";
    history.add("b");
    history.add("c");
    EXPECT_STREQ(history.back(), "b");
    // The position is 1 ("b") at this point. The new entry goes to the end of the list, behind
    // "c", and becomes the current one, so the position jumps from 1 to 3.
    history.add("d");
    EXPECT_EQ(history.entries(), (Strings{"a", "b", "c", "d"})) << "later entries are never cut off";
    EXPECT_EQ(history.current(), 3);
    // Three steps lead from index 3 to index 0; the fourth call below has nowhere further to go
    // and answers "a" again.
    history.back();
    history.back();
    history.back();
    EXPECT_STREQ(history.back(), "a") << "at the first entry back stays there";
    EXPECT_STREQ(history.go(), "b");
    // A null entry is ignored, so the list keeps its four entries.
    history.add(nullptr);
    EXPECT_EQ(history.entries().size(), 4u);
}

TEST_F(Document, TitleZmlScriptAndBody) {
    Item* page = load(
        "<html><head><title>Lesson 1</title></head><body name=bd>"
        "<div name=z><zml>name=renamed;</zml></div><div name=s><script>name=bad;</script></div></body></html>");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(platform::getWindowText(screen()->getHWnd()), std::string(WebTitle::kTitlePrefix) + "Lesson 1");
    // The text "name=renamed;" runs as a script on the DIV around it, so the DIV once called z is
    // now found under the new name.
    EXPECT_NE(page->find("renamed", true), nullptr) << "ZML content runs on its parent";
    // Had the script text run, this DIV would be called bad and the lookup of s would fail.
    EXPECT_NE(page->find("s", true), nullptr) << "SCRIPT content never runs";
    Item* body = page->find("bd", true);
    ASSERT_NE(body, nullptr);
    // The answer is 2 until usethreadloadimg is given "false", and 1 afterwards.
    EXPECT_EQ(body->fun("bLoadByThread", nullptr, nullptr), 2);
    body->fun("usethreadloadimg", "false", nullptr);
    EXPECT_EQ(body->fun("bLoadByThread", nullptr, nullptr), 1);
}

TEST_F(Document, TagsCreateTheirClasses) {
    Item* page = load(
        "<html><body><div name=d>x</div><center name=c>y</center><h1 name=h>t</h1><span name=sp>s</span>"
        "<br name=br><p name=p>q</p><tbody name=tb></tbody><img name=im></body></html>");
    ASSERT_NE(page, nullptr);
    struct Case {
        const char* name;
        const char* className;
    } cases[] = {{"d", "Div2"}, {"c", "Div2"}, {"h", "Div2"}, {"sp", "WebFont"},
                 {"br", "WebBr"}, {"p", "WebP"}, {"tb", "Item"}, {"im", "WebImg"}};
    // Looking elements up by name also shows that each of these tags applies its name attribute.
    // DIV, CENTER and H1 share the class Div2, and TBODY makes a plain Item.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Item* element = page->find(c.name, true);
        ASSERT_NE(element, nullptr);
        EXPECT_STREQ(element->getClassName(), c.className);
    }
    Item* centre = page->find("c", true);
    ASSERT_NE(centre->getFont(), nullptr);
    EXPECT_EQ(centre->getFont()->style.getAlign(), Style::ALIGN_CENTRE) << "the later CENTER definition wins";
    EXPECT_EQ(page->find("h", true)->getFont()->charHeight, 28);
    // A DIV without a pixel width spans its clipping ancestor, whatever its class definition says.
    Item* div = page->find("d", true);
    Item* clip = div->__findEnableClipParent();
    EXPECT_EQ(div->getWidth(), clip->getClientWidth());
}

// Both registration functions define FONT, so their order decides which prototype the name gives.
// The element classes must come first here; the document classes then replace FONT with WebFont.
TEST(Registration, SecondFontWins) {
    registerHtmlElementClasses();
    // This pointer is only compared and never followed, because the second registration puts
    // another prototype under the same name.
    void* first = System::getClassModl("FONT");
    registerHtmlDocumentClasses();
    void* second = System::getClassModl("FONT");
    EXPECT_NE(first, second);
    EXPECT_NE(dynamic_cast<WebFont*>(static_cast<ClassPrototype*>(second)), nullptr);
    EXPECT_NE(System::getClassModl("OPTION"), nullptr);
}

// An element that records the "selected" calls its options make.
class SelectRecorder : public Div {
public:
    // The registered object is only a prototype. Elements of a page are made through clone, so
    // without this override a selrec tag would not give a recorder.
    Item* clone() override { return new SelectRecorder(); }
    using Div::fun;
    // The using line above keeps the other overloads of fun visible, which this override would
    // otherwise hide.
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        // Calls arrive as a code computed from the function's name, so the name goes through the
        // same hascord before the comparison.
        if (code == System::hascord("selected")) {
            callers.push_back(caller);
            return 1;
        }
        return Div::fun(code, args, caller);
    }
    // The list is static because the element in the page is a clone the test holds no pointer to.
    // It outlives a page, so a test must clear it before loading.
    static inline std::vector<Item*> callers;
};

TEST_F(Document, SelectedOptionTellsItsParent) {
    // The static makes the registration happen once per process, even when the test is repeated.
    static const bool registered = System::addClass("SELREC", new SelectRecorder());
    (void)registered;
    SelectRecorder::callers.clear();
    // The attribute's presence is what counts: "selected=no" still selects the second option,
    // while the first has no such attribute and stays silent.
    Item* page = load("<html><selrec><option name=o1>a</option><option name=o2 selected=no>b</option></selrec></html>", 1);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(SelectRecorder::callers.size(), 1u);
    // The option passes itself as the caller, which is how the parent learns which of its options
    // was chosen.
    EXPECT_EQ(SelectRecorder::callers[0], page->find("o2", true));
}

}  // namespace
