// The static host of the older Web element on the headless page engine: the browser's events reach the
// event window as WM_USER + dispatch id with their parameters, texts in GBK within 2048 bytes, events
// outside the table answered as not implemented; the STATIC window at the element's place; the element
// that opens it or deletes itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/system/System.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "qel2ex/Web.h"
#include "render/windows/Window.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

using qel2ex::WebDispParams;
using qel2ex::WebVariant;

namespace {

// One recorded message. The text is copied while the message is being handled, so a test can
// compare it later without relying on the pointer in wParam still being good.
struct Seen {
    HWND window;
    UINT message;
    std::string text;  // wParam read as text for the messages that carry one
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<Seen> g_seen;
// The procedure staticSpy hands its messages on to. It has to hold the replaced procedure before a
// message arrives, because staticSpy calls through it without a check.
platform::WindowProcedure g_staticOwn = nullptr;

// The messages whose wParam points to text: status text (102), title (113), before navigate (250)
// and document complete (259). For other messages wParam is a plain number, and reading it as a
// pointer would crash the test, so the list must match what the sink sends.
bool carriesText(UINT message) {
    return message == WM_USER + 102 || message == WM_USER + 113 || message == WM_USER + 250 || message == WM_USER + 259;
}

// Drops what lies below WM_USER, so that ordinary window messages do not disturb the exact lists
// the tests compare. A text message with a null wParam is kept with an empty text; the stored
// wParam still tells it from a pointer to an empty string.
void record(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message < WM_USER) return;
    g_seen.push_back({window, message, carriesText(message) && wParam ? reinterpret_cast<const char*>(wParam) : "",
                      wParam, lParam});
}

LRESULT eventWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    record(window, message, wParam, lParam);
    return platform::defWindowProc(window, message, wParam, lParam);
}

// Put in front of the host's own procedure of the STATIC window: sees what reaches it, passes it on.
LRESULT staticSpy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    record(window, message, wParam, lParam);
    return platform::callWindowProc(g_staticOwn, window, message, wParam, lParam);
}

std::vector<UINT> messages() {
    std::vector<UINT> out;
    for (const Seen& s : g_seen) out.push_back(s.message);
    return out;
}

// Builds an argument as the browser would pass it. The tests hand in literals or locals that
// outlive the invoke call.
WebVariant text(const char* value) {
    WebVariant v;
    v.vt = qel2ex::kVtText;
    v.text = value;
    return v;
}

WebVariant number(std::int32_t value) {
    WebVariant v;
    v.vt = qel2ex::kVtI4;
    v.lVal = value;
    return v;
}

// Gives each test a created top window to serve as parent, and a folder for its pages. The
// recorded messages are global, so they are cleared here, and posted messages are dropped before
// and after to keep one test's leftovers out of the next.
class StaticHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The class registry outlives a single test, so the window class is added just the first
        // time.
        if (System::getClassModl("window") == nullptr) System::addClass("window", new Window());
        g_seen.clear();
        platform::discardPostedMessages();
        platform::clearRecordedMessageBoxes();
        top_.setSize(320, 240);
        top_.OnCreat();
        platform::registerWindowClass("StaticHostEvents", eventWindowProcedure, nullptr);
    }
    void TearDown() override {
        // An element told to delete itself can still be read until __tidy runs, so the children
        // are deleted first and tidied after that.
        top_.delAllChild();
        top_.__tidy();
        platform::discardPostedMessages();
    }
    std::string page(const std::string& name, const std::string& html) {
        const std::string path = folder_ / name;
        testsupport::writeFile(path, html);
        return "file://" + path;
    }
    Window top_;
    testsupport::TemporaryFolder folder_;
};

TEST_F(StaticHost, APagesEventsReachTheStaticWindowWithTheirParameters) {
    HWND top = top_.getHWnd();
    ASSERT_NE(top, nullptr);
    // Held by pointer because the test lets the host go at its end, while the parent window still
    // exists.
    auto host = std::make_unique<qel2ex::WebStaticHost>();
    // Open a new window, flat scroll bars, no 3-D border; never a dialog.
    EXPECT_EQ(host->site().uiFlags(), 0xA4u);
    const std::string address = page("a.htm", "<meta charset=gbk><title>\xD6\xD0\xCE\xC4</title><a href=\"b.htm\">b</a>");
    // The rectangle is left, top, right, bottom: 130 - 10 and 100 - 20 give the 120 by 80 checked
    // below.
    ASSERT_TRUE(host->open(RECT{10, 20, 130, 100}, address.c_str(), top));
    ASSERT_TRUE(host->created());
    HWND window = host->staticWindow();
    EXPECT_EQ(platform::getClassName(window), "STATIC");
    EXPECT_EQ(platform::getParent(window), top);
    EXPECT_EQ(platform::getWindowText(window), " ");
    // The mask keeps the child bit (0x40000000), the visible bit (0x10000000) and the low four
    // bits that choose the kind of static control. The result has the child bit but not the
    // visible one.
    EXPECT_EQ(platform::getWindowLongPtr(window, platform::GWL_STYLE) & 0x5000000F, 0x4000000C);
    EXPECT_FALSE(platform::isWindowVisible(window));  // the element paints the page
    RECT placed{};
    ASSERT_TRUE(platform::getWindowRect(window, &placed));
    // getWindowRect answers in screen coordinates, so the corner is turned into the parent's
    // coordinates before it is compared with the place asked for.
    POINT corner{placed.left, placed.top};
    platform::screenToClient(top, &corner);
    EXPECT_EQ(corner.x, 10);
    EXPECT_EQ(corner.y, 20);
    EXPECT_EQ(placed.right - placed.left, 120);
    EXPECT_EQ(placed.bottom - placed.top, 80);

    // The spy goes in after open, which makes the window, and before the first pump, or the
    // messages of the load would go by unrecorded.
    g_staticOwn = reinterpret_cast<platform::WindowProcedure>(
        platform::setWindowLongPtr(window, platform::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&staticSpy)));
    for (int i = 0; i < 4; ++i) host->site().pump();
    // Each number is WM_USER (1024) plus the dispatch id: before navigate 250, download begin 106,
    // progress 108, title 113, download complete 104, document complete 259. The indexes used
    // below follow this order.
    ASSERT_EQ(messages(), (std::vector<UINT>{1274, 1130, 1132, 1137, 1128, 1283}));
    for (const Seen& s : g_seen) EXPECT_EQ(s.window, window);
    EXPECT_EQ(g_seen[0].text, address);
    // Progress is the one message of the load with numbers in both parameters, here 100 of 100.
    // That is why index 2 is left out of the loop that expects a zero lParam.
    EXPECT_EQ(g_seen[2].wParam, 100u);
    EXPECT_EQ(g_seen[2].lParam, 100);
    EXPECT_EQ(g_seen[3].text, "\xD6\xD0\xCE\xC4");  // GBK, as the page's
    EXPECT_EQ(g_seen[5].text, address);
    for (std::size_t i : {0u, 1u, 3u, 4u, 5u}) EXPECT_EQ(g_seen[i].lParam, 0) << i;
    EXPECT_FALSE(host->site().busy());

    // The pointer over the page's link and off it again: the status text.
    g_seen.clear();
    ASSERT_TRUE(host->site().view()->pointAtLink(0));
    // The page has one link, so index 1 points at nothing. The call answers false but still sends
    // a status text, the empty one that clears the link's address. Both messages are 1024 + 102 =
    // 1126.
    EXPECT_FALSE(host->site().view()->pointAtLink(1));
    ASSERT_EQ(messages(), (std::vector<UINT>{1126, 1126}));
    // The relative link is resolved against the page's folder. Calling page here is a short way to
    // get that address; it also writes an empty b.htm, which nothing loads.
    EXPECT_EQ(g_seen[0].text, page("b.htm", ""));
    EXPECT_EQ(g_seen[1].text, "");

    // Opened again: moved and navigated.
    g_seen.clear();
    const std::string second = page("c.htm", "<title>C</title>");
    // The second open keeps the window made by the first: the old handle is measured again and has
    // the new width.
    EXPECT_TRUE(host->open(RECT{0, 0, 50, 40}, second.c_str(), top));
    ASSERT_TRUE(platform::getWindowRect(window, &placed));
    EXPECT_EQ(placed.right - placed.left, 50);
    for (int i = 0; i < 4; ++i) host->site().pump();
    EXPECT_EQ(host->site().view()->address(), second);

    // The host goes with its window.
    host.reset();
    EXPECT_FALSE(platform::isWindow(window));
}

TEST_F(StaticHost, WithoutAParentTheHostWaits) {
    qel2ex::WebStaticHost host;
    // A refused open is not final: the host answers false and makes no window, but stays pending.
    EXPECT_FALSE(host.open(RECT{0, 0, 10, 10}, "about:blank", nullptr));
    EXPECT_TRUE(host.pending());
    EXPECT_FALSE(host.created());
    EXPECT_EQ(host.staticWindow(), nullptr);
}

// The event sink by dispatch id: the message, its parameters, and the answer.
TEST_F(StaticHost, TheSinkAnswersEachDispatchIdAsItsTableSays) {
    // Both windows use the recording procedure, so a message sent to the wrong one would be seen
    // too, and the window check in the loop would fail.
    HWND events = platform::createWindow(0, "StaticHostEvents", "", 0, 0, 0, 10, 10, nullptr);
    HWND place = platform::createWindow(0, "StaticHostEvents", "", 0, 0, 0, 10, 10, nullptr);
    qel2ex::WebHostSite site;
    // Without an event window every event is taken and nothing is sent, known or not.
    EXPECT_EQ(site.invoke(999, nullptr), S_OK);
    EXPECT_EQ(site.invoke(102, nullptr), S_OK);
    EXPECT_TRUE(g_seen.empty());
    // A place alone is not enough, the site also needs an event window. This refusal does not use
    // up the one creation, since the next call succeeds.
    EXPECT_FALSE(site.create(place, nullptr));
    ASSERT_TRUE(site.create(place, events));
    EXPECT_FALSE(site.create(place, events));  // once

    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // UTF-8, as the engine gives texts
    // The limit of 2048 bytes includes the closing zero, so 2047 characters fit and 2048 do not.
    const std::string fits(2047, 'x'), tooLong(2048, 'x');
    // 1023 two-byte characters and one byte: 3070 bytes of UTF-8 are 2047 of GBK, which fit.
    std::string wideFits;
    for (int i = 0; i < 1023; ++i) wideFits += "\xE4\xB8\xAD";
    wideFits += "y";
    // One byte more makes 1023 * 2 + 2 = 2048 bytes of GBK, just over the limit. The pair shows
    // that the length is measured after the conversion: wideFits is already well past 2048 bytes
    // as UTF-8.
    const std::string wideTooLong = wideFits + "y";
    const char* reference = "http://127.0.0.1:1/ref";

    // One event and what is expected of it. When sends is false the last three fields are not
    // looked at. For text messages text is compared, for the others wParam.
    struct Case {
        const char* name;
        std::int32_t dispid;
        std::vector<WebVariant> arguments;  // reversed, as the browser passes them
        HRESULT answer;
        bool sends;
        std::string text;
        WPARAM wParam;
        LPARAM lParam;
    };
    WebVariant byRef;
    byRef.vt = qel2ex::kVtByRef | qel2ex::kVtText;
    // Holds the address of the pointer, not the text itself, so reference has to stay alive while
    // the cases run.
    byRef.ptext = &reference;
    // Before navigate has seven arguments with the address as the second. In reversed order the
    // second of seven sits at index 7 - 2 = 5.
    std::vector<WebVariant> navigate(7);
    navigate[5] = byRef;
    std::vector<WebVariant> navigateNumber(7);
    navigateNumber[5] = number(3);
    // Three outcomes are covered: taken and sent, taken but not sent (a text that is too long, or
    // id 251), and not implemented. An argument that is absent or of the wrong type still sends an
    // empty text. In the progress case the first argument, 1200, stands last in the list and
    // arrives as wParam, while 5000 arrives as lParam.
    const std::vector<Case> cases = {
        {"status text", 102, {text("http://127.0.0.1:1/a")}, S_OK, true, "http://127.0.0.1:1/a", 0, 0},
        {"status text not a string", 102, {number(7)}, S_OK, true, "", 0, 0},
        {"status text without arguments", 102, {}, S_OK, true, "", 0, 0},
        {"status text GBK", 102, {text(chinese.c_str())}, S_OK, true, "\xD6\xD0\xCE\xC4", 0, 0},
        {"status text of 2047 bytes", 102, {text(fits.c_str())}, S_OK, true, fits, 0, 0},
        {"status text of 2048 bytes", 102, {text(tooLong.c_str())}, S_OK, false, "", 0, 0},
        {"2047 bytes once GBK", 102, {text(wideFits.c_str())}, S_OK, true, std::string(), 0, 0},
        {"2048 bytes once GBK", 113, {text(wideTooLong.c_str())}, S_OK, false, "", 0, 0},
        {"download complete", 104, {}, S_OK, true, "", 0, 0},
        {"download begin", 106, {}, S_OK, true, "", 0, 0},
        {"progress", 108, {number(5000), number(1200)}, S_OK, true, "", 1200, 5000},
        {"title", 113, {text("T")}, S_OK, true, "T", 0, 0},
        {"title not a string", 113, {number(1)}, S_OK, true, "", 0, 0},
        {"before navigate by reference", 250, navigate, S_OK, true, reference, 0, 0},
        {"before navigate not a string", 250, navigateNumber, S_OK, true, "", 0, 0},
        {"before navigate short of arguments", 250, {text("x")}, S_OK, true, "", 0, 0},
        {"document complete", 259, {text("http://127.0.0.1:1/d"), text("")}, S_OK, true, "http://127.0.0.1:1/d", 0, 0},
        {"new window", 251, {}, S_OK, false, "", 0, 0},
        {"below the table", 101, {text("x")}, qel2ex::kNotImplemented, false, "", 0, 0},
        {"above the table", 260, {text("x")}, qel2ex::kNotImplemented, false, "", 0, 0},
        {"inside the range, not handled", 103, {}, qel2ex::kNotImplemented, false, "", 0, 0},
        {"old new window", 107, {}, qel2ex::kNotImplemented, false, "", 0, 0},
        {"new window 3", 273, {}, qel2ex::kNotImplemented, false, "", 0, 0},
        {"negative", -1, {}, qel2ex::kNotImplemented, false, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.clear();
        // The parameters take a pointer to changeable arguments, so each case works on its own
        // copy.
        std::vector<WebVariant> arguments = c.arguments;
        WebDispParams params{arguments.data(), nullptr, static_cast<std::uint32_t>(arguments.size()), 0};
        EXPECT_EQ(site.invoke(c.dispid, &params), c.answer);
        if (!c.sends) {
            EXPECT_TRUE(g_seen.empty());
            continue;
        }
        // Stops the test unless exactly one message came, because the checks below index the first
        // one.
        ASSERT_EQ(g_seen.size(), 1u);
        EXPECT_EQ(g_seen[0].window, events);
        EXPECT_EQ(g_seen[0].message, WM_USER + static_cast<UINT>(c.dispid));
        // This case is picked by its name and checked by length alone; its text field is just a
        // filler. If the case is renamed, the name here has to change with it.
        if (std::string(c.name) == "2047 bytes once GBK") {
            EXPECT_EQ(g_seen[0].text.size(), 2047u);
        } else if (carriesText(g_seen[0].message)) {
            EXPECT_EQ(g_seen[0].text, c.text);
            // Even an empty text arrives as a pointer to an empty string, not as null.
            EXPECT_NE(g_seen[0].wParam, 0u);
        } else {
            EXPECT_EQ(g_seen[0].wParam, c.wParam);
        }
        EXPECT_EQ(g_seen[0].lParam, c.lParam);
    }
    // The busy flag follows download begin and complete.
    site.invoke(106, nullptr);
    EXPECT_TRUE(site.busy());
    site.invoke(104, nullptr);
    EXPECT_FALSE(site.busy());
    // After shutDown the site behaves as it did before create: events are answered S_OK and
    // nothing is sent. It comes before the windows are destroyed, so the site has let go of them
    // by then.
    site.shutDown();
    g_seen.clear();
    EXPECT_EQ(site.invoke(102, nullptr), S_OK);
    EXPECT_TRUE(g_seen.empty());
    platform::destroyWindow(events);
    platform::destroyWindow(place);
}

TEST_F(StaticHost, TheWebElementOpensItsHostAtItsPlaceOrDeletesItself) {
    // Not creatable by name (the name finds the registered "web", a Web2); a plug-in that links it makes it.
    std::unique_ptr<Item> byName(static_cast<Item*>(static_cast<ItemBase*>(System::newClass("Web"))));
    // The name may also give nothing, so the class name is compared only when an object came back.
    if (byName) EXPECT_STRNE(byName->getClassName(), "Web");
    auto* web = new Web();
    EXPECT_STREQ(web->getClassName(), "Web");
    EXPECT_STREQ(web->GetRecordName(), "web");
    top_.append(web);
    // Place and size are set before the source, because setSrc opens the host at once and the host
    // takes its rectangle from the element.
    web->setPos(10, 20);
    web->setSize(120, 80);
    const std::string address = page("w.htm", "<body bgcolor=\"#3366cc\"><title>W</title></body>");
    web->setSrc(address.c_str());
    ASSERT_NE(web->host(), nullptr);
    ASSERT_TRUE(web->host()->created());
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back().text, "web ok [" + address + "]");
    RECT placed{};
    ASSERT_TRUE(platform::getWindowRect(web->host()->staticWindow(), &placed));
    POINT corner{placed.left, placed.top};
    platform::screenToClient(top_.getHWnd(), &corner);
    EXPECT_EQ(corner.x, 10);
    EXPECT_EQ(corner.y, 20);
    EXPECT_EQ(placed.right - placed.left, 120);
    // The element's update drives the page engine, as pump does when the host is used directly.
    for (int i = 0; i < 4; ++i) web->update();
    EXPECT_EQ(web->host()->site().view()->address(), address);
    // The handle is read before del and __tidy, since afterwards the element can no longer be
    // asked for it.
    HWND window = web->host()->staticWindow();
    web->del();
    top_.__tidy();
    EXPECT_FALSE(platform::isWindow(window));

    // Outside any window there is no parent for the host: the element says so and goes.
    platform::clearRecordedMessageBoxes();
    // Unlike top_, this window does not get OnCreat. The page address is the one that loaded
    // above, so the failure comes from the parent and not from the page.
    Window lone;
    auto* orphan = new Web();
    lone.append(orphan);
    orphan->setSize(50, 50);
    orphan->setSrc(address.c_str());
    ASSERT_FALSE(platform::recordedMessageBoxes().empty());
    EXPECT_EQ(platform::recordedMessageBoxes().back().text, "create web err");
    // The element has dropped its host and marked itself as destroyed, but it can be read until
    // __tidy.
    EXPECT_EQ(orphan->host(), nullptr);
    EXPECT_TRUE(orphan->isDestroyed());
    lone.__tidy();
}

}  // namespace
