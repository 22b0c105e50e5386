// OBJECT tags with the Flash Player's cabinet: the movie element, its host window under the page's
// window, what reaches the page's window from the control, and the host's end with the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "elements/html/HtmlObjects.h"
#include "platform/axhost.h"
#include "platform/window.h"
#include "testsupport/PrintedLines.h"

namespace {

// Loads pages with an object tag and follows the movie from markup to window: the object makes a
// Flash child on the second pass, the child makes its host window on its own first pass, and the
// host then drives the control. Window handles, printed lines and recorded control calls show what
// happened at each stage. The lines and calls are shared by the process, so they are taken out
// before a test looks for its own. Removing the outer element has to end the windows as well.
constexpr char kFlashCodebase[] =
    "http://download.macromedia.com/pub/shockwave/cabs/flash/swflash.cab#version=6,0,0,0";

// The class id is the same for every page built here, so the codebase alone makes the difference
// between a movie and none. The outer div named host gives the tests one element whose deletion
// removes the whole page.
std::string objectPage(const std::string& codebase, const std::string& params) {
    return "<div name=host><html><body>text<br><object name=obj classid=\"clsid:D27CDB6E-AE6D-11cf-96B8-444553540000\" codebase=\"" +
           codebase + "\" width=200 height=100>" + params + "</object></body></html></div>";
}

// Counts over the windows of the whole program, so a result means something only against a count
// taken before the page was loaded.
int hostWindowCount() {
    const std::vector<HWND> windows = platform::allWindows();
    return static_cast<int>(std::count_if(windows.begin(), windows.end(), [](HWND window) {
        return platform::getClassName(window) == platform::kAxHostClass;
    }));
}

// Looks at direct children only and answers the first match. A null object gives null, so the
// result of a find can be passed in unchecked.
Flash* flashOf(Item* object) {
    Child* child = object ? object->getChild() : nullptr;
    for (int i = 0; child && i < child->size(); ++i) {
        if (auto* flash = dynamic_cast<Flash*>(child->elementAt(i))) return flash;
    }
    return nullptr;
}

class Objects : public htmltest::PageTest {
protected:
    void SetUp() override {
        // Both calls are made for their side effect: what earlier tests left behind is thrown
        // away.
        testsupport::takePrintedLines();
        platform::takeFlashControlCalls();
    }
};

TEST_F(Objects, FlashCabinetMakesAPlayingMovieAtTheObjectsPlace) {
    // Two passes stop the page between its stages: the movie element exists but has no host yet.
    // The single pass further down brings the host.
    Item* host = load(objectPage(kFlashCodebase, "<param name=movie value=\"movie.swf\"><param name=quality value=high>"),
                      2);
    ASSERT_NE(host, nullptr);
    Item* object = host->find("obj", true);
    ASSERT_NE(object, nullptr);
    Flash* flash = flashOf(object);
    ASSERT_NE(flash, nullptr) << "made on the second pass";
    EXPECT_EQ(flash->getHost(), nullptr) << "the host comes with the movie's own first pass";
    passes(1);
    ASSERT_NE(flash->getHost(), nullptr);
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), "flash play[movie.swf]"));
    // The whole list is compared, so the order counts: the movie is set before it is played, and
    // the quality parameter leads to no call of its own.
    EXPECT_EQ(platform::takeFlashControlCalls(), (std::vector<std::string>{"put_Movie:movie.swf", "Play"}));
    EXPECT_TRUE(flash->isVisible());
    EXPECT_EQ(flash->getWidth(), object->getClientWidth());
    EXPECT_EQ(flash->getHeight(), object->getClientHeight());
    EXPECT_EQ(flash->getPossitionType(), 2) << "out of the object's flow";

    // The handles are copied out now because the movie element that leads to them is gone after
    // the page is deleted, while a handle can still be asked whether its window exists.
    const HWND hostWindow = flash->getHost()->hostWindow();
    const HWND control = flash->getHost()->controlWindow();
    ASSERT_TRUE(platform::isWindow(hostWindow));
    ASSERT_TRUE(platform::isWindow(control));
    EXPECT_EQ(platform::getParent(hostWindow), screen()->getHWnd());
    EXPECT_EQ(platform::getWindowText(hostWindow), platform::kFlashProgId);
    EXPECT_TRUE(platform::isWindowVisible(hostWindow));
    passes(1);
    RECT rect{};
    platform::getWindowRect(hostWindow, &rect);
    // The window rectangle is in screen coordinates and the element's position in those of the
    // page's window, so the corner is converted before the two are compared.
    POINT corner{rect.left, rect.top};
    platform::screenToClient(screen()->getHWnd(), &corner);
    int x = 0;
    int y = 0;
    object->getPosOfWindow(x, y);
    EXPECT_EQ(corner.x, x);
    EXPECT_EQ(corner.y, y);
    EXPECT_GT(y, 0) << "the BR above moved the object down";

    host->del();
    passes(1);
    EXPECT_FALSE(platform::isWindow(hostWindow)) << "the page took its movie's windows with it";
    EXPECT_FALSE(platform::isWindow(control));
}

// Messages the page's window received while the recorder stood in for its procedure.
std::vector<std::string>& pageMessages() {
    // A window procedure is a plain function with no place for a test's own data, so it shares
    // this list with the tests through a static.
    static std::vector<std::string> messages;
    return messages;
}

LRESULT recordingProcedure(HWND, UINT message, WPARAM, LPARAM lParam) {
    // An entry reads message@x,y, with x from the low word of lParam and y from the high word:
    // message 516 at 3,4 becomes 516@3,4.
    pageMessages().push_back(std::to_string(message) + "@" + std::to_string(LOWORD(static_cast<std::uintptr_t>(lParam))) +
                             "," + std::to_string(HIWORD(static_cast<std::uintptr_t>(lParam))));
    return 0;
}

TEST_F(Objects, ControlInputReachesThePageWindowAndTheRightButtonStopsThere) {
    // Three passes, because the host and its control window do not exist before the third.
    Item* host = load(objectPage(kFlashCodebase, "<param name=movie value=\"movie.swf\">"), 3);
    Flash* flash = flashOf(host->find("obj", true));
    ASSERT_TRUE(flash && flash->getHost());
    const HWND control = flash->getHost()->controlWindow();
    int x = 0;
    int y = 0;
    flash->getPosOfWindow(x, y);
    const HWND page = screen()->getHWnd();
    pageMessages().clear();
    platform::takeFlashControlCalls();
    // The page's procedure is replaced only after loading, so the list holds nothing from the
    // page's start. The old one is kept and must be put back, since all tests share this window.
    // Only EXPECT checks stand in between, and they do not leave the test early.
    const std::intptr_t runtime =
        platform::setWindowLongPtr(page, platform::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&recordingProcedure));
    // The control is sent the point 3,4 in its own coordinates; a movie placed at 10,20 would have
    // to report 13,24 to the page.
    const std::string at = "@" + std::to_string(x + 3) + "," + std::to_string(y + 4);
    struct Case {
        UINT message;
        bool controlSeesIt;
    } cases[] = {{WM_RBUTTONDOWN, false}, {WM_RBUTTONUP, false}, {WM_LBUTTONDOWN, true}, {0x200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        platform::sendMessage(control, c.message, 0, MAKELPARAM(3, 4));
        // Comparing the whole list also catches a message that is passed on twice.
        EXPECT_EQ(pageMessages(), (std::vector<std::string>{std::to_string(c.message) + at})) << "in the page's coordinates";
        const std::vector<std::string> calls = platform::takeFlashControlCalls();
        EXPECT_EQ(!calls.empty(), c.controlSeesIt);
        pageMessages().clear();
    }
    // A key message has no point in lParam, so it has to arrive as 0,0, without the movie's
    // position added.
    platform::sendMessage(control, WM_KEYDOWN, 65, 0);
    EXPECT_EQ(pageMessages(), (std::vector<std::string>{std::to_string(WM_KEYDOWN) + "@0,0"}));
    platform::setWindowLongPtr(page, platform::GWLP_WNDPROC, runtime);
}

TEST_F(Objects, OtherCabinetsEmbedAndMissingMoviesShowNothing) {
    struct Case {
        const char* name;
        std::string page;
        bool flash;
    } cases[] = {
        {"another cabinet", objectPage("http://example.invalid/other.cab#version=1", "<param name=movie value=m.swf>"),
         false},
        {"no codebase", "<div name=host><object name=obj><param name=movie value=m.swf></object></div>", false},
        {"an embed", "<div name=host><embed name=obj src=m.swf></div>", false},
        {"no movie", objectPage(kFlashCodebase, "<param name=quality value=high>"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, because the page of the case before has been deleted by then.
        const int before = hostWindowCount();
        Item* host = load(c.page, 3);
        Item* object = host->find("obj", true);
        ASSERT_NE(object, nullptr);
        Flash* flash = flashOf(object);
        EXPECT_EQ(flash != nullptr, c.flash);
        if (flash) {
            EXPECT_FALSE(flash->isVisible()) << "a movie element without a movie stays hidden";
            // Without a movie the element and its host window are still made; they are merely not
            // shown, and the control gets no calls.
            ASSERT_NE(flash->getHost(), nullptr);
            EXPECT_FALSE(platform::isWindowVisible(flash->getHost()->hostWindow()));
        } else {
            EXPECT_EQ(hostWindowCount(), before);
        }
        EXPECT_TRUE(platform::takeFlashControlCalls().empty()) << "nothing was played";
        host->del();
        passes(1);
        EXPECT_EQ(hostWindowCount(), before);
    }
}

TEST_F(Objects, OverlongMoviePathIsCutAtTheHostsBuffer) {
    // The path has 304 characters. The host keeps the first kMoviePathSize - 1 of them, which
    // leaves one place for the closing null, and the movie is shown all the same.
    const std::string movie = std::string(300, 'm') + ".swf";
    Item* host = load(objectPage(kFlashCodebase, "<param name=movie value=\"" + movie + "\">"), 3);
    Flash* flash = flashOf(host->find("obj", true));
    ASSERT_TRUE(flash && flash->getHost());
    EXPECT_EQ(std::string(flash->getHost()->moviePath()), movie.substr(0, FlashHost::kMoviePathSize - 1));
    EXPECT_TRUE(flash->isVisible());
}

}  // namespace
