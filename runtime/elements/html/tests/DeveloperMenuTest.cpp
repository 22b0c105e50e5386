// The developer menu through the platform's popup menus: Ctrl+right click shows menu 1015 owned by the
// page's window, the chosen command comes back through the window's message queue, and 32776 shows the
// page's own file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "elements/html/HtmlElements.h"
#include "platform/menu.h"
#include "platform/opener.h"
#include "platform/window.h"
#include "render/windows/Window.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

namespace {

// Drives the menu without a user: a driver function stands in for the choice, the control key is
// set by hand, and the queued command is delivered by running the message loop. The tests then
// look at the effects, which are the document's edit mode, the recorded menu text and the list of
// opened files. These records are shared by the platform layer, so each test starts by emptying
// them.
constexpr int kVkControl = 0x11;

class DeveloperMenu : public htmltest::PageTest {
protected:
    void SetUp() override {
        platform::takeShownMenus();
        platform::clearRecordedOpenedUrls();
    }
    void TearDown() override {
        // Removes the driver first, so no menu shown later is answered with this test's command.
        platform::setMenuDriver({});
        htmltest::PageTest::TearDown();
    }
    // Ctrl+right click with the driver choosing command, then the window's queue is run.
    void choose(TypeSet2* document, UINT command) {
        // The command is captured by value, since the driver stays installed after this method has
        // returned.
        platform::setMenuDriver([command](HMENU, int, int) { return command; });
        platform::setKeyDown(kVkControl, true);
        EXPECT_TRUE(document->OnMouseUpR(nullptr, 0, 0));
        platform::setKeyDown(kVkControl, false);
        MSG message;
        // The limit of 100 messages keeps a window that goes on posting from hanging the test.
        for (int i = 0; i < 100 && platform::peekMessage(&message, nullptr, platform::PM_REMOVE); ++i) {
            platform::dispatchMessage(&message);
        }
    }
    // Gives null for a missing page as well as for one without an element named ts, so the tests
    // can assert on a single result.
    TypeSet2* documentIn(Item* page) { return page ? dynamic_cast<TypeSet2*>(page->find("ts", true)) : nullptr; }
};

TEST_F(DeveloperMenu, ChosenCommandComesBackThroughTheWindow) {
    TypeSet2* ts = documentIn(load("<html><typeset name=ts width=200 height=80>ab</typeset></html>"));
    ASSERT_NE(ts, nullptr);
    choose(ts, 32792);
    EXPECT_NE(ts->getEdit(), nullptr) << "edit mode came on";
    const std::vector<std::string> shown = platform::takeShownMenus();
    ASSERT_EQ(shown.size(), 1u);
    for (const char* entry : {"32792:编辑", "32791:查看内部html代码", "32793:查看内部zml代码", "32776:察看源文件",
                              "32782:设置为背景(grayed)", "32778:"}) {
        EXPECT_NE(shown[0].find(entry), std::string::npos) << entry << " in\n" << shown[0];
    }
    // Edit mode is still on from the first choice, so this shows that the greyed entry changed
    // nothing; the next choice then switches it off.
    choose(ts, 32782);
    EXPECT_NE(ts->getEdit(), nullptr) << "a greyed entry cannot be chosen";
    choose(ts, 32792);
    EXPECT_EQ(ts->getEdit(), nullptr);
}

TEST_F(DeveloperMenu, SourceCommandShowsOnlyAPageOfThisComputer) {
    testsupport::TemporaryFolder folder;
    const std::string file = (folder.path() / "page.htm").string();
    ASSERT_TRUE(testsupport::writeFile(file, "<html><typeset name=ts>ab</typeset></html>"));
    Item* host = load("<div name=host></div>", 0);
    Zml::load(file.c_str(), host, nullptr);
    passes(2);
    TypeSet2* local = documentIn(host);
    ASSERT_NE(local, nullptr);
    choose(local, 32776);
    // The recorded entry must be the very path the page was loaded from, and the only one.
    EXPECT_EQ(platform::recordedOpenedUrls(), (std::vector<std::string>{file}));

    platform::clearRecordedOpenedUrls();
    Child* child = screen()->getChild();
    // The number of children before the call is the index at which the new page is expected.
    const int before = child ? child->size() : 0;
    Zml::run("<div><html><typeset name=ts>ab</typeset></html></div>", "http://127.0.0.1/page.htm", screen());
    Item* remote = screen()->getChild()->elementAt(before);
    pages_.push_back(remote);
    passes(2);
    // Without this check an empty list of opened files could simply mean that the page had not
    // loaded.
    ASSERT_NE(documentIn(remote), nullptr);
    choose(documentIn(remote), 32776);
    EXPECT_TRUE(platform::recordedOpenedUrls().empty()) << "a network page has no local file to show";
}

}  // namespace
