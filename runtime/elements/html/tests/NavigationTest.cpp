// Where page script may run, and links that load the next page into their document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "core/items/Event.h"
#include "elements/html/HtmlDocument.h"
#include "testsupport/FileContents.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

// Puts small pages on the shared screen under chosen addresses, then searches the element tree to
// see what ran, what loaded and what was freed. A clicked link or a changed frame source is
// followed by update passes before the tree is searched. Loaded elements are kept in pages_, from
// which tear-down deletes them. The printed lines, the script-origin setting and the removed-page
// callback belong to the whole process, so the tests empty or reset them around their own steps.
class Navigation : public htmltest::PageTest {
protected:
    // Runs a page as if it came from address and answers its document.
    Item* loadFrom(const char* address, const char* page) {
        Child* child = screen()->getChild();
        // The count before the run is the index of the first element the page adds; a list that
        // has not grown gives null.
        const int before = child ? child->size() : 0;
        Zml::run(page, address, screen());
        child = screen()->getChild();
        Item* made = child && child->size() > before ? child->elementAt(before) : nullptr;
        // A null is kept as well, since tear-down skips it.
        pages_.push_back(made);
        passes(2);
        return made;
    }
};

// The page's script renames the div from z to renamed, so finding that name shows that the script
// ran. Each case also checks the opposite sign: the skipped line is printed exactly when the
// script did not run.
TEST_F(Navigation, PageScriptRunsOnlyForTheInstallationAndListedOrigins) {
    struct Case {
        const char* name;
        const char* address;
        const char* origins;  // QEL_SCRIPT_ORIGINS, or null for unset
        bool runs;
    } cases[] = {
        {"a page of the installation", "skin/page.htm", nullptr, true},
        {"a network page", "http://127.0.0.1/page.htm", nullptr, false},
        {"an https page of a listed origin", "https://127.0.0.1:8443/page.htm", "https://127.0.0.1:8443", true},
        {"an https page of another origin", "https://127.0.0.2/page.htm", "https://127.0.0.1", false},
        {"plain http is never listed", "http://127.0.0.1/page.htm", "http://127.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", c.origins ? c.origins : "");
        // Null stands for an absent variable, so it is removed after ScopedSetting has written it;
        // the other way round it would be set again.
        if (!c.origins) ::unsetenv("QEL_SCRIPT_ORIGINS");
        testsupport::takePrintedLines();
        Item* page = loadFrom(c.address, "<html><div name=z><zml>name=renamed;</zml></div></html>");
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->find("renamed", true) != nullptr, c.runs);
        EXPECT_EQ(testsupport::printedLineContains(testsupport::takePrintedLines(), "page script skipped"), !c.runs);
    }
}

TEST_F(Navigation, LinkLoadsTheNextPageIntoItsDocument) {
    testsupport::TemporaryFolder folder;
    const std::string next = (folder.path() / "next.htm").string();
    ASSERT_TRUE(testsupport::writeFile(next, "<div name=arrived></div>"));
    // Static, so that the lambda can reach it without a capture; it outlives the test and is
    // therefore cleared before use when the test is repeated.
    static std::vector<std::string> dropped;
    dropped.clear();
    html::setRemoveCachedPage([](const char* url) { dropped.push_back(url); });
    const std::string page = "<html><body><a name=plain>no address</a><a name=go HrefDisableCache=\"" + next +
                             "\">next</a></body></html>";
    Item* document = load(page);
    ASSERT_NE(document, nullptr);
    auto* empty = dynamic_cast<WebA*>(document->find("plain", true));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->OnMouseUpL(nullptr, 0, 0)) << "a link without an address does nothing";
    EXPECT_EQ(document->find("arrived", true), nullptr);

    auto* link = dynamic_cast<WebA*>(document->find("go", true));
    ASSERT_NE(link, nullptr);
    link->OnMouseOver();
    EXPECT_EQ(link->getState(), 1);
    // The click is answered with true here too, so the return value does not tell a link that
    // loads from one that does nothing; only the tree does.
    EXPECT_TRUE(link->OnMouseUpL(nullptr, 0, 0));
    passes(2);
    EXPECT_NE(document->find("arrived", true), nullptr) << "the page came into the link's document";
    EXPECT_EQ(document->find("go", true), nullptr) << "the old content went";
    ASSERT_EQ(dropped.size(), 1u) << "a link that disables the cache drops its page first";
    EXPECT_NE(dropped[0].find("next.htm"), std::string::npos);
    // Takes the recorder out, so that links in later tests do not write into this list.
    html::setRemoveCachedPage(nullptr);
}

TEST_F(Navigation, PageThatReplacesItselfWhileBuildingIsFreedWithItsDocument) {
    // The address names no file: the document is emptied, the load fails, and the rest of the page
    // still arrives at the element that started it.
    Child* list = screen()->getChild();
    const int before = list ? list->size() : 0;
    Item* document = load("<html><div href=\"missing-page.htm\">late text<b>late child</b></div></html>", 2);
    ASSERT_NE(document, nullptr);
    document->del();
    // The document is already deleted, and the tidy below may free it; left in the list, it would
    // be deleted a second time by tear-down.
    pages_.clear();
    screen()->__tidy();
    EXPECT_EQ(screen()->getChild()->size(), before) << "the document and what came late were freed";
    platform::clearRecordedMessageBoxes();
}

}  // namespace

namespace {

class Frames : public htmltest::PageTest {};

TEST_F(Frames, FrameKeepsItsOwnHistoryAndGoesBack) {
    testsupport::TemporaryFolder folder;
    const std::string first = (folder.path() / "first.htm").string();
    const std::string second = (folder.path() / "second.htm").string();
    ASSERT_TRUE(testsupport::writeFile(first, "<html><div name=one></div></html>"));
    ASSERT_TRUE(testsupport::writeFile(second, "<html name=inner><div name=two></div></html>"));
    Item* page = load("<html><iframe name=f></iframe></html>");
    ASSERT_NE(page, nullptr);
    auto* frame = dynamic_cast<iframe*>(page->find("f", true));
    ASSERT_NE(frame, nullptr);
    // The process history may hold entries from earlier tests, so its size is compared with this
    // count and not with zero.
    const size_t processEntries = Html_history::processHistory().entries().size();
    frame->setSrc(first.c_str());
    // The first page gets its passes before the source changes again, so that it is really loaded
    // and becomes the entry to go back to.
    passes(2);
    frame->setSrc(second.c_str());
    passes(2);
    EXPECT_EQ(frame->history().entries(), (std::vector<std::string>{first, second}));
    EXPECT_EQ(Html_history::processHistory().entries().size(), processEntries) << "frames keep their own history";
    ASSERT_NE(frame->find("two", true), nullptr);
    EXPECT_EQ(frame->find("one", true), nullptr) << "a new source replaces the frame's content";

    // The command goes to the root element of the second page, not to the frame, so it has to find
    // its way to the history of the frame around it.
    Item* inner = frame->find("inner", true);
    ASSERT_NE(inner, nullptr);
    testsupport::takePrintedLines();
    inner->fun("goback", nullptr, nullptr);
    passes(2);
    frame->__tidy();
    EXPECT_NE(frame->find("one", true), nullptr) << "back loads the previous page into the frame";
    // The printed line carries the path, which shows that the step went to the first page and not
    // merely to some page.
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), "gobak " + first));
}

TEST_F(Frames, StyleAndTitleWriteThemselvesBack) {
    Item* page = load("<html><title>T1</title><style>p {x:1}\r\nb {y:2}</style></html>");
    ASSERT_NE(page, nullptr);
    Child* child = page->getChild();
    ASSERT_NE(child, nullptr);
    std::vector<std::string> written;
    for (int i = 0; i < child->size(); ++i) {
        // A place in the list may hold no active element; such places are skipped and do not count
        // towards the two expected texts.
        Item* element = child->elementAt_Activee(i);
        if (!element) continue;
        String out;
        element->getZmlstring("", &out);
        written.push_back(out.getString());
    }
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], "<WebTitle>T1");
    // The single CR LF between the two rules comes out as two line breaks, which leaves an empty
    // line between them.
    EXPECT_EQ(written[1], "<style>\r\n<!--\r\np {x:1}\r\n\r\nb {y:2}\r\n-->\r\n")
        << "every CR and every LF is written as a line break";
}

}  // namespace
