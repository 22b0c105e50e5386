// The client's web page element on the headless page engine: script links and the origins they may run
// from, what a link's script may be, new windows as client windows, the wait page, the host flags and the
// parent's update at a finished page. Pages come from files and from servers on two loopback ports.
#include <string>
#include <vector>

#include "WidgetPage.h"
#include "chatdesk/windows/MainWindow.h"
#include "chatdesk/windows/WebPage.h"
#include "core/items/Child.h"
#include "platform/webview.h"
#include "qel2ex/WebHost.h"
#include "testsupport/ConsoleLines.h"
#include "testsupport/FileContents.h"
#include "testsupport/HttpFaultServer.h"
#include "testsupport/ScopedSetting.h"

using ChatWeb = chatdesk::CV_MyWeb;
using testsupport::linesContain;
using testsupport::takeConsoleLines;

namespace {

std::string pageOf(const std::string& body) { return "<html><head><title>t</title></head><body>" + body + "</body></html>"; }

// Counts the updates the page element asks of it.
class CountingParent : public Item {
public:
    void update() override {
        ++updates;
        Item::update();
    }
    int updates = 0;
};

class chatdesk_web : public widgettest::WidgetPage {
protected:
    void SetUp() override {
        WidgetPage::SetUp();
        ASSERT_TRUE(platform::web::engineAvailable());
        local_ = folder_.path().string() + "/local.htm";
        testsupport::writeFile(local_, pageOf("<a href=\"page.htm#zml://fun1(1)\">run</a>"));
        for (webtest::FaultServer* server : {&a_, &b_}) {
            const std::string other = server == &a_ ? b_.base() : a_.base();
            server->route("/page.asp", {200, pageOf("<a href=\"page.asp#zml://fun1(1)\">run</a>"
                                                    "<a href=\"a.asp\">plain</a>"
                                                    "<a href=\"" + other + "/page.asp\">other</a>"
                                                    "<a href=\"file://" + local_ + "\">file</a>"
                                                    "<a href=\"" + other + "/new.htm\" target=\"_blank\">new</a>")});
            server->route("/a.asp", {200, pageOf("plain")});
            server->route("/new.htm", {200, pageOf("new")});
        }
        page->zml("class TestWeb CV_MyWeb{size(200,150);void fun1(a){print(fun1 ran)}}"
                  "class CWebWindow window{size(220,170);new CV_MyWeb{name=nWeb;size(200,150)}}"
                  "class BareWindow window{size(100,100)}");
        main_ = dynamic_cast<chatdesk::CV_DlgParlee*>(build("new CV_DlgParlee{name=nParlee;size(300,200)}", "nParlee"));
        ASSERT_NE(main_, nullptr);
        ASSERT_EQ(chatdesk::moduleState().mainWindow, main_);
        takeConsoleLines();
    }
    void TearDown() override {
        chatdesk::moduleState().mainWindow = nullptr;
        WidgetPage::TearDown();
    }
    // A page element under parent (the page by default) showing address, its first pass done.
    ChatWeb* makeWeb(const std::string& address, Item* parent = nullptr) {
        auto* web = dynamic_cast<ChatWeb*>((parent ? parent : page)->NEW("TestWeb", nullptr, true));
        EXPECT_NE(web, nullptr);
        if (web == nullptr) return nullptr;
        web->update();
        if (!address.empty()) web->setSrc(address.c_str());
        settle(web);
        return web;
    }
    // Update passes until the engine has nothing left (each pass runs one request).
    static void settle(Item* element) {
        for (int i = 0; i < 8; ++i) element->update();
    }
    static std::string location(ChatWeb* web) { return web->host() ? web->host()->location() : ""; }
    static void follow(ChatWeb* web, std::size_t index) {
        auto* view = static_cast<platform::web::View*>(web->GetWebBrowser());
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->followLink(index));
        settle(web);
    }
    int mainChildren() { return main_->getChild() ? main_->getChild()->size() : 0; }

    testsupport::TemporaryFolder folder_;
    std::string local_;
    webtest::FaultServer a_;
    webtest::FaultServer b_;
    chatdesk::CV_DlgParlee* main_ = nullptr;
};

TEST_F(chatdesk_web, AScriptLinkRunsOnlyOnAPageOfTheElementsListedOrigin) {
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", a_.base());
    const std::string mine = a_.base() + "/page.asp";
    ChatWeb* web = makeWeb(mine);
    ASSERT_EQ(location(web), mine);
    takeConsoleLines();
    follow(web, 0);
    auto lines = takeConsoleLines();
    EXPECT_TRUE(linesContain(lines, "web zml:fun1(1)"));
    EXPECT_TRUE(linesContain(lines, "fun1 ran"));
    EXPECT_EQ(location(web), mine);  // cancelled
    // A later, shorter plain address runs nothing.
    follow(web, 1);
    lines = takeConsoleLines();
    EXPECT_EQ(location(web), a_.base() + "/a.asp");
    EXPECT_FALSE(linesContain(lines, "web zml:"));
    EXPECT_FALSE(linesContain(lines, "fun1 ran"));

    // The same link where it may not run: each page stays (the link is cancelled) and nothing runs.
    struct Case {
        const char* what;
        std::string own;
        std::size_t hop;  // the link that leads to the raising page, or none
        std::string raising;
    };
    const Case cases[] = {
        {"another port", mine, 2, b_.base() + "/page.asp"},
        {"an unlisted origin", b_.base() + "/page.asp", SIZE_MAX, b_.base() + "/page.asp"},
        {"a file page in an element of the web base", mine, 3, "file://" + local_},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ChatWeb* other = makeWeb(c.own);
        if (c.hop != SIZE_MAX) follow(other, c.hop);
        ASSERT_EQ(location(other), c.raising);
        takeConsoleLines();
        follow(other, 0);
        lines = takeConsoleLines();
        EXPECT_FALSE(linesContain(lines, "web zml:"));
        EXPECT_FALSE(linesContain(lines, "fun1 ran"));
        EXPECT_EQ(location(other), c.raising);
    }
}

// BeforeNavigate's record as the host builds it: the cancel flag first, the address at 5, the raising
// page at 6.
struct Navigation {
    Navigation(const std::string& address, const std::string& page) : url(address), from(page) {
        arguments[0].vt = qel2ex::kVtByRef | qel2ex::kVtBool;
        arguments[0].pboolVal = &cancel;
        arguments[5].vt = qel2ex::kVtText;
        arguments[5].text = url.c_str();
        arguments[6].vt = qel2ex::kVtText;
        arguments[6].text = from.c_str();
        params.rgvarg = arguments;
        params.cArgs = 7;
        record.code = qel2ex::kEventBeforeNavigate;
        record.dispid = qel2ex::kEventBeforeNavigate;
        record.params = &params;
    }
    std::string url, from;
    std::int16_t cancel = 0;
    qel2ex::WebVariant arguments[7];
    qel2ex::WebDispParams params;
    qel2ex::WebEventRecord record;
};

TEST_F(chatdesk_web, ALinksScriptIsDecodedAndRefusedWhenTooLongOrNotText) {
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", a_.base());
    const std::string mine = a_.base() + "/page.asp";
    ChatWeb* web = makeWeb(mine);
    const std::string port = std::to_string(a_.port());
    const std::string fits = "fun1(1)" + std::string(chatdesk::kLinkScriptLimit - 7, ' ');
    struct Case {
        std::string address;
        std::string page;
        const char* printed;  // the "web zml:" line's start, or null when nothing may run
        bool runs;
    };
    const Case cases[] = {
        {mine + "#zml://print(%22a%20b%22)", mine, "web zml:print(\"a b\")", false},
        {mine + "#zml://" + fits, mine, "web zml:fun1(1) ", true},
        {mine + "#zml://" + fits + " ", mine, nullptr, false},                           // 10241 bytes
        {mine + "#zml://fun1(1)%FF", mine, nullptr, false},                              // not UTF-8
        {mine + "#zml://fun1(1)\xC3", mine, nullptr, false},                             // a cut character
        {mine + "#zml://fun1(%00)", mine, nullptr, false},
        {mine + "#zml://" + std::string(1 << 20, 'x'), mine, nullptr, false},
        {mine + "#zml://fun1(1)", "http://localhost:" + port + "/page.asp", nullptr, false},  // another host
        {mine + "#zml://fun1(1)", "https://127.0.0.1:" + port + "/page.asp", nullptr, false},
        {mine + "#zml://fun1(1)", "", nullptr, false},
        {mine + "#zml://%", mine, "web zml:%", false},                                   // a lone '%'
        {mine + "#zml://", mine, "web zml:", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address.substr(0, 120) + " from " + c.page);
        Navigation navigation(c.address, c.page);
        takeConsoleLines();
        EXPECT_EQ(web->OnWebEvent(&navigation.record), 0);
        const auto lines = takeConsoleLines();
        EXPECT_EQ(navigation.cancel, -1);
        if (c.printed) EXPECT_TRUE(linesContain(lines, c.printed));
        else EXPECT_FALSE(linesContain(lines, "web zml:"));
        EXPECT_EQ(linesContain(lines, "fun1 ran"), c.runs);
    }
    // A plain address goes on.
    Navigation plain(mine, mine);
    web->OnWebEvent(&plain.record);
    EXPECT_EQ(plain.cancel, 0);
}

TEST_F(chatdesk_web, TheWaitPageIsNoAddressUntilTheRealPageArrives) {
    // Before its first pass the element has no host and so no address.
    auto* bare = dynamic_cast<ChatWeb*>(page->NEW("TestWeb", nullptr, true));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getSrc(), nullptr);

    ChatWeb* web = makeWeb("");
    const std::string first = folder_.path().string() + "/wait1.htm";
    const std::string second = folder_.path().string() + "/wait2.htm";
    testsupport::writeFile(first, pageOf("one"));
    testsupport::writeFile(second, pageOf("two"));
    web->fun("waiturl", first.c_str(), nullptr);
    web->fun("waiturl", second.c_str(), nullptr);
    EXPECT_EQ(web->waitAddress(), "file//" + second);
    settle(web);
    EXPECT_EQ(location(web), "file://" + second);
    EXPECT_EQ(web->getSrc(), nullptr);
    // Once an address was read, a new wait page no longer navigates.
    web->fun("waiturl", first.c_str(), nullptr);
    settle(web);
    EXPECT_EQ(location(web), "file://" + second);
    EXPECT_NE(web->getSrc(), nullptr);  // no longer the wait page's address

    const std::string real = a_.base() + "/a.asp";
    web->setSrc(real.c_str());
    settle(web);
    ASSERT_NE(web->getSrc(), nullptr);
    EXPECT_EQ(std::string(web->getSrc()), real);
    EXPECT_EQ(web->lastAddress(), real);
}

TEST_F(chatdesk_web, UiTypeAddsItsHostFlags) {
    ChatWeb* web = makeWeb("");
    ASSERT_NE(web->host(), nullptr);
    auto reset = [&] { web->ModifyUI(0, 0xFFFFFFFFu); };
    struct Step {
        const char* argument;
        std::uint32_t flags;
        int type;
    };
    reset();
    // 0 then 1: both sets added.
    for (const Step& s : {Step{"0", 0x84u, 0}, Step{"1", 0x8Cu, 1}, Step{"-1", 0x8Cu, 1}}) {
        SCOPED_TRACE(s.argument);
        web->fun("uitype", s.argument, nullptr);
        EXPECT_EQ(web->host()->uiFlags(), s.flags);
        EXPECT_EQ(web->uiType(), s.type);
    }
    // From no flags: -1 applies the stored type again, other types add nothing, no digits give 0.
    for (const Step& s : {Step{"-1", 0x0Cu, 1}, Step{"7", 0u, 7}, Step{"x", 0x84u, 0}, Step{"+1", 0x0Cu, 1},
                          Step{"99999999999999999999", 0u, 2147483647}}) {
        SCOPED_TRACE(s.argument);
        reset();
        web->fun("uitype", s.argument, nullptr);
        EXPECT_EQ(web->host()->uiFlags(), s.flags);
        EXPECT_EQ(web->uiType(), s.type);
    }
}

TEST_F(chatdesk_web, ANewWindowOpensAClientWindowUnderTheMainWindow) {
    ChatWeb* web = makeWeb(a_.base() + "/page.asp");
    const int before = mainChildren();
    follow(web, 4);
    EXPECT_EQ(location(web), a_.base() + "/page.asp");
    ASSERT_EQ(mainChildren(), before + 1);
    Item* window = main_->getChild()->elementAt_Activee(before);
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->getClassName(), "Window");
    EXPECT_TRUE(window->isVisible());
    Item* inner = web->newWindowWeb();
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner, window->find("nWeb", true));
    auto* innerWeb = dynamic_cast<ChatWeb*>(inner);
    ASSERT_NE(innerWeb, nullptr);
    settle(innerWeb);
    EXPECT_EQ(location(innerWeb), b_.base() + "/new.htm");

    // A class that cannot be made, or no main window: nothing opens.
    web->fun("newwindow", "NoSuchWindowClass", nullptr);
    EXPECT_EQ(web->newWindowClass(), "NoSuchWindowClass");
    follow(web, 4);
    EXPECT_EQ(mainChildren(), before + 1);
    web->fun("newwindow", "", nullptr);
    EXPECT_EQ(web->newWindowClass(), "NoSuchWindowClass");  // no argument: unchanged
    web->fun("newwindow", "CWebWindow", nullptr);
    chatdesk::moduleState().mainWindow = nullptr;
    follow(web, 4);
    chatdesk::moduleState().mainWindow = main_;
    EXPECT_EQ(mainChildren(), before + 1);
    // A window without "nWeb" is shown, with no page to load.
    web->fun("newwindow", "BareWindow", nullptr);
    follow(web, 4);
    ASSERT_EQ(mainChildren(), before + 2);
    EXPECT_EQ(main_->getChild()->elementAt_Activee(before + 1)->find("nWeb", true), nullptr);
    EXPECT_EQ(location(web), a_.base() + "/page.asp");
}

TEST_F(chatdesk_web, AFinishedPageUpdatesTheParentOnce) {
    auto* parent = new CountingParent();
    page->append(parent);
    parent->setSize(300, 200);
    const std::string file = folder_.path().string() + "/done.htm";
    testsupport::writeFile(file, pageOf("done"));
    ChatWeb* web = makeWeb("", parent);
    parent->updates = 0;
    web->setSrc(("file//" + file).c_str());
    settle(web);
    EXPECT_EQ(location(web), "file://" + file);
    EXPECT_EQ(parent->updates, 1);
    EXPECT_EQ(web->notifierUses(), 1);
}

}  // namespace
