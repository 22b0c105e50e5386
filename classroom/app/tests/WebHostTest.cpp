// The web host on the platform's headless page engine: its events to the owner window in order, the
// stop before a second navigation, the address and text limits, the new-window target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WebBrowserHost.h"
#include "platform/opener.h"
#include "platform/window.h"
#include "testsupport/NginxServer.h"
#include "testsupport/TemporaryFolder.h"

using namespace classroom;

namespace {

// One event as the owner window received it. The text is copied while the message is handled, so
// tests need not follow the pointer in wParam later.
struct Seen {
    UINT event;
    std::string text;
    WPARAM wParam;
    LPARAM lParam;
};
// Global because the window procedure is a plain function that cannot capture a test's state.
// SetUp empties it, and tests clear it between navigations so that indexes start again at 0.
std::vector<Seen> g_seen;
// Lets a test act in the middle of an event, for instance by calling the host again before the
// procedure has returned.
std::function<void(UINT)> g_onEvent;

LRESULT ownerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Events travel as WM_USER plus their number, so 250 arrives as WM_USER + 250; other messages
    // get the default handling.
    if (message > WM_USER && message <= WM_USER + 300) {
        const UINT event = message - WM_USER;
        // Only these four carry a pointer to text in wParam. The others carry plain values, such
        // as the 10000 of event 108, which must not be read as an address.
        const bool text = event == kTitle || event == kBeforeNavigate || event == kDocumentComplete || event == kStatusText;
        g_seen.push_back({event, text ? reinterpret_cast<const char*>(wParam) : "", wParam, lParam});
        // Called after the event is stored, so events set off from inside the call are listed
        // behind it.
        if (g_onEvent) g_onEvent(event);
        return 0;
    }
    return platform::defWindowProc(window, message, wParam, lParam);
}

class WebHost : public ::testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        g_onEvent = nullptr;
        platform::registerWindowClass("WebHostOwner", ownerProcedure, nullptr);
        owner = platform::createWindow(0, "WebHostOwner", "", 0, 0, 0, 300, 300, nullptr);
        placeholder = platform::createWindow(0, "WebHostOwner", "", platform::WS_CHILD, 0, 0, 200, 100, owner);
        platform::clearRecordedOpenedUrls();
    }
    void TearDown() override {
        // Emptied before the window goes, since destroying it can send messages here and the
        // function may refer to locals of a test body that has already ended.
        g_onEvent = nullptr;
        platform::destroyWindow(owner);
    }
    void pump(WebBrowserHost& host, int passes = 10) {
        // Loading moves on as the host is pumped, so tests look at the events only after these
        // passes.
        for (int i = 0; i < passes; ++i) host.pump();
    }
    std::vector<UINT> events() {
        std::vector<UINT> out;
        for (const Seen& s : g_seen) out.push_back(s.event);
        return out;
    }
    std::string page(const std::string& name, const std::string& html) { return "file://" + folder.write(name, html); }

    testsupport::TemporaryFolder folder;
    HWND owner = nullptr;
    HWND placeholder = nullptr;
};

}  // namespace

TEST_F(WebHost, EventsInOrderFromFileAndFromNginx) {
    WebBrowserHost host;
    ASSERT_TRUE(host.Create(placeholder, owner));
    EXPECT_FALSE(host.Create(placeholder, owner));  // once
    const std::string address = page("a.htm", "<title>T1</title>");
    host.Navigate(address);
    pump(host);
    // 250 and 259 carry the address, 113 the title and 108 two numbers, as the checks by index
    // below show.
    EXPECT_EQ(events(), (std::vector<UINT>{250, 106, 108, 113, 104, 259}));
    EXPECT_EQ(g_seen[0].text, address);
    EXPECT_EQ(g_seen[2].wParam, 10000u);
    EXPECT_EQ(g_seen[2].lParam, 10000);
    EXPECT_EQ(g_seen[3].text, "T1");
    EXPECT_EQ(g_seen[5].text, address);
    EXPECT_FALSE(host.downloading());

    testsupport::TemporaryFolder web;
    testsupport::NginxServer nginx(web.path());
    // The file part has been checked by now; without the server only the rest is skipped.
    if (!nginx.running()) GTEST_SKIP() << "nginx did not start";
    // The title is two characters of three UTF-8 bytes each, which become two bytes each in GBK,
    // so a title passed on unconverted would not match.
    testsupport::writeFile(nginx.root() / "c.htm",
                           "<html><head><meta charset=utf-8><title>\xE4\xB8\xAD\xE6\x96\x87</title></head></html>");
    g_seen.clear();
    host.Navigate(nginx.base() + "/c.htm");
    pump(host);
    EXPECT_EQ(events(), (std::vector<UINT>{250, 106, 108, 113, 104, 259}));
    EXPECT_EQ(g_seen[3].text, "\xD6\xD0\xCE\xC4");  // GBK at the owner
    g_seen.clear();
    host.Navigate(nginx.base() + "/missing.htm");
    pump(host);
    EXPECT_EQ(events(), (std::vector<UINT>{250, 106, 108, 113, 104}));  // failed: no document complete
}

// The link under the pointer reaches the owner as the status text, GBK, and an empty text once the
// pointer is over no link; an address too long for the event's buffer is not forwarded.
TEST_F(WebHost, TheLinkUnderThePointerIsTheStatusText) {
    WebBrowserHost host;
    ASSERT_TRUE(host.Create(placeholder, owner));
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // UTF-8 in the page
    // The part before the filler is 19 bytes long, so near is 2047 bytes in all and far 2048, one
    // on each side of the limit.
    const std::string near = "http://127.0.0.1:1/" + std::string(2047 - 19, 'n');
    const std::string far = "http://127.0.0.1:1/" + std::string(2048 - 19, 'f');
    host.Navigate(page("s.htm", "<meta charset=utf-8><a href=\"http://127.0.0.1:1/" + chinese + "\">a</a><a href=\"" + near +
                                    "\">n</a><a href=\"" + far + "\">f</a>"));
    pump(host);
    g_seen.clear();
    ASSERT_TRUE(host.view()->pointAtLink(0));
    ASSERT_TRUE(host.view()->pointAtLink(1));
    ASSERT_TRUE(host.view()->pointAtLink(2));
    EXPECT_FALSE(host.view()->pointAtLink(3));
    // Four calls give three events: the 2048-byte address sends nothing, and the empty text comes
    // from the last call, which finds no fourth link.
    ASSERT_EQ(events(), (std::vector<UINT>{kStatusText, kStatusText, kStatusText}));
    EXPECT_EQ(g_seen[0].text, "http://127.0.0.1:1/\xD6\xD0\xCE\xC4");
    EXPECT_EQ(g_seen[1].text, near);  // 2047 bytes and the NUL fit
    EXPECT_EQ(g_seen[2].text, "");
    for (const Seen& s : g_seen) EXPECT_EQ(s.lParam, 0);
}

TEST_F(WebHost, NavigationWhileLoadingStopsFirst) {
    WebBrowserHost host;
    ASSERT_TRUE(host.Create(placeholder, owner));
    const std::string a = page("a.htm", "<title>A</title>"), b = page("b.htm", "<title>B</title>"),
                      c = page("c.htm", "<title>C</title>");
    bool asked = false;
    g_onEvent = [&](UINT event) {
        // While A loads, B then C are asked for: B's request is stopped by C's.
        if (event == kDownloadBegin && !asked) {
            asked = true;
            host.Navigate(b);
            host.Navigate(c);
        }
    };
    host.Navigate(a);
    pump(host);
    std::vector<std::string> completed;
    // Only the completions are compared, so the test does not fix which other events the stopped
    // request sends.
    for (const Seen& s : g_seen) {
        if (s.event == kDocumentComplete) completed.push_back(s.text);
    }
    EXPECT_EQ(completed, (std::vector<std::string>{a, c}));
}

TEST_F(WebHost, LimitsAndFlags) {
    WebBrowserHost host;
    char buffer[8];
    EXPECT_FALSE(host.GetLocationUrl(buffer, sizeof buffer));  // no engine yet
    host.Navigate("file:///nothing");                           // does nothing
    ASSERT_TRUE(host.Create(placeholder, owner));
    const std::string address = page("x.htm", "<title>" + std::string(2047, 't') + "</title>");
    host.Navigate(address);
    pump(host);
    std::vector<char> exact(address.size());
    EXPECT_FALSE(host.GetLocationUrl(exact.data(), exact.size()));  // as long as the address: no room for NUL
    std::vector<char> roomy(address.size() + 1);
    ASSERT_TRUE(host.GetLocationUrl(roomy.data(), roomy.size()));
    EXPECT_EQ(std::string(roomy.data()), address);
    // Index 3 is the title's place after 250, 106 and 108; checked first, so that the length below
    // is surely the title's.
    ASSERT_EQ(events()[3], 113u);
    EXPECT_EQ(g_seen[3].text.size(), 2047u);  // 2047 bytes and the NUL fit

    g_seen.clear();
    // An overlong title drops event 113 alone, and the load still runs through to 259.
    host.Navigate(page("y.htm", "<title>" + std::string(2049, 't') + "</title>"));
    pump(host);
    EXPECT_EQ(events(), (std::vector<UINT>{250, 106, 108, 104, 259}));  // the title is not forwarded

    host.SetHostFlag(4, true);
    host.SetHostFlag(16, true);
    const std::uint32_t flags = host.hostFlags();
    // 3 is two bits at once, 0 is none and 1024 is a single bit the host does not take: each
    // leaves the flags as they were.
    host.SetHostFlag(3, true);
    host.SetHostFlag(1024, true);
    host.SetHostFlag(0, true);
    EXPECT_EQ(host.hostFlags(), flags);
    host.SetHostFlag(4, false);
    // 4 and 16 together made 20, and clearing 4 leaves 16, which also shows that no other flag was
    // set from the start.
    EXPECT_EQ(host.hostFlags(), 16u);

    // A fresh host, so these refusals come from the null windows and not from an earlier Create.
    WebBrowserHost other;
    EXPECT_FALSE(other.Create(placeholder, nullptr));
    EXPECT_FALSE(other.Create(nullptr, owner));
}

TEST_F(WebHost, NewWindowOpensInTheTargetOrTheDesktopBrowser) {
    WebBrowserHost host, target;
    HWND second = platform::createWindow(0, "WebHostOwner", "", platform::WS_CHILD, 0, 0, 100, 100, owner);
    ASSERT_TRUE(host.Create(placeholder, owner));
    ASSERT_TRUE(target.Create(second, owner));
    const std::string popup = page("p.htm", "<title>P</title>");
    host.Navigate(page("l.htm", "<a href=\"" + popup + "\" target=\"_blank\">x</a><a href=\"http://127.0.0.1:1/w\" "
                                "target=\"_blank\">y</a>"));
    pump(host);
    host.SetNewWindowTarget(&target);
    // The true result shows only that the link was followed; whether anything opened is checked
    // below.
    ASSERT_TRUE(host.view()->followLink(0));
    pump(host);
    pump(target);
    // A file address is not a web page's to open: the target stays where it was.
    char buffer[1024];
    // Passes both when the target has no address and when it has another; buffer is read only if
    // the call succeeded.
    EXPECT_FALSE(target.GetLocationUrl(buffer, sizeof buffer) && std::string(buffer) == popup);
    host.SetNewWindowTarget(nullptr);
    ASSERT_TRUE(host.view()->followLink(1));
    ASSERT_TRUE(host.view()->followLink(0));  // a file address: never to the desktop's browser
    pump(host);
    // SetUp emptied the record, so a single entry proves that neither attempt at the file link got
    // this far.
    EXPECT_EQ(platform::recordedOpenedUrls(), std::vector<std::string>{"http://127.0.0.1:1/w"});
}

namespace {

// A page engine that only records what its host asked of it; the host under test is the listener.
class RecordingView final : public platform::web::View {
public:
    explicit RecordingView(std::vector<std::string>& opened) : opened_(opened) {}
    void navigate(const std::string& url) override { opened_.push_back(url); }
    void stop() override {}
    void resize(int, int) override {}
    std::string address() override { return {}; }
    std::string title() override { return {}; }
    void setScrollBarsHidden(bool) override {}
    bool snapshot(platform::web::Snapshot&) override { return false; }
    void mouse(platform::web::MouseKind, int, int, int, int) override {}
    void text(const std::string&) override {}
    void key(int, bool) override {}
    void pump() override {}

private:
    // Belongs to the test and must outlive the view.
    std::vector<std::string>& opened_;
};

}  // namespace

// A page's new window opens in the target (or the desktop's browser) only for an http or https
// address; the others are refused there as everywhere, and the refusal is printed.
TEST_F(WebHost, NewWindowOpensOnlyWebAddresses) {
    struct Case {
        const char* address;
        bool opens;
    } cases[] = {{"http://127.0.0.1:8/p.htm", true},
                 {"HTTPS://127.0.0.1:8/p.htm", true},
                 {"file:///etc/passwd", false},
                 {"data:text/html,<script>alert(1)</script>", false},
                 {"javascript:alert(1)", false},
                 {"http://", false}};
    for (const bool withTarget : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.address) + (withTarget ? " to the target" : " to the desktop"));
            platform::clearRecordedOpenedUrls();
            // Declared before the hosts and so destroyed after them, because the views the hosts
            // are given refer to these lists.
            std::vector<std::string> hostOpened, targetOpened;
            platform::web::ViewListener* page = nullptr;
            WebBrowserHost host, target;
            HWND second = platform::createWindow(0, "WebHostOwner", "", platform::WS_CHILD, 0, 0, 100, 100, owner);
            // The function given to Create supplies the engine and is handed the listener, which
            // is kept in page so that the test can speak to the host as an engine would.
            ASSERT_TRUE(host.Create(placeholder, owner, [&](int, int, platform::web::ViewListener* listener) {
                page = listener;
                return std::make_unique<RecordingView>(hostOpened);
            }));
            ASSERT_TRUE(target.Create(second, owner, [&](int, int, platform::web::ViewListener*) {
                return std::make_unique<RecordingView>(targetOpened);
            }));
            if (withTarget) host.SetNewWindowTarget(&target);
            bool cancel = true;
            // The capture covers just this one call and is ended right after it, since only one
            // capture of stderr can run at a time.
            testing::internal::CaptureStderr();
            page->onNavigate(c.address, "http://127.0.0.1:8/class.htm", true, cancel);
            const std::string printed = testing::internal::GetCapturedStderr();
            // A whole list is compared, so opening an address twice fails as well as not opening
            // it.
            const std::vector<std::string> expected = c.opens ? std::vector<std::string>{c.address} : std::vector<std::string>{};
            EXPECT_EQ(withTarget ? targetOpened : platform::recordedOpenedUrls(), expected);
            // The route not in use must stay empty, and the host's own view must never be sent to
            // the new window's address.
            EXPECT_TRUE(withTarget ? platform::recordedOpenedUrls().empty() : targetOpened.empty());
            EXPECT_TRUE(hostOpened.empty());
            // Both the word and the address must be printed for a refused case, and neither for
            // one that opens.
            EXPECT_EQ(printed.find("refused") != std::string::npos, !c.opens) << printed;
            EXPECT_EQ(printed.find(c.address) != std::string::npos, !c.opens) << printed;
            // Made anew in each of the 12 rounds, so it is destroyed here and does not pile up
            // under the owner.
            platform::destroyWindow(second);
        }
    }
}
