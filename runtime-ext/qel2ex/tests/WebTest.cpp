// The web elements on the headless page engine: the browser events a page load gives, script links
// and the origins they may run from, new windows, the element's words, the wait page, the picture,
// and a host let go by its own event.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ConsoleLines.h"
#include "core/items/Child.h"
#include "core/system/System.h"
#include "platform/gbk.h"
#include "platform/window.h"
#include "qel2ex/Web2.h"
#include "render/windows/Window.h"
#include "testsupport/FileContents.h"
#include "testsupport/HttpFaultServer.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

using qel2ex::WebEventRecord;

namespace {

// Makes an object by its script name. The casts are not checked at run time, so the name must
// belong to a class that really is a T; a name that yields null gives null back.
template <class T>
T* make(const char* scriptName) {
    return static_cast<T*>(static_cast<Item*>(static_cast<ItemBase*>(System::newClass(scriptName))));
}

// Records every event; may let its element go at one of them.
class Recorder final : public qel2ex::CQel2Ex_WebNotify {
public:
    // The count is only kept for the tests to read. Reaching zero frees nothing, because the
    // recorder is a local of the test.
    long addRef() override { return ++references; }
    long release() override { return --references; }
    // The checks on the sender run inside the event, while the element still has its host. Title
    // and status text are copied here for the tests to compare after the load.
    long OnWebEvent(const WebEventRecord* record) override {
        ids.push_back(record->dispid);
        EXPECT_EQ(record->code, static_cast<UINT>(record->dispid));
        EXPECT_EQ(record->hwndFrom, element->host()->window());
        EXPECT_EQ(record->idFrom, reinterpret_cast<std::uintptr_t>(element));
        if (record->dispid == qel2ex::kEventTitle && record->params->cArgs == 1) title = record->params->rgvarg[0].text;
        if (record->dispid == qel2ex::kEventStatusText && record->params->cArgs == 1) status = record->params->rgvarg[0].text;
        // Comes last because del takes the host away, and the check of hwndFrom above reads it.
        if (record->dispid == deleteAt) element->del();
        return 0;
    }
    // Must be set before events can arrive, since OnWebEvent uses it without a null check.
    Web2* element = nullptr;
    std::vector<std::int32_t> ids;
    std::string title;
    std::string status;
    // The event at which the element is deleted. The default 0 matches none of the events the
    // tests expect, so the element stays.
    std::int32_t deleteAt = 0;
    long references = 0;
};

// Holds the parent window and the page folder shared by the element tests and, through WebOrigins,
// by the tests with servers.
class WebElements : public ::testing::Test {
protected:
    void SetUp() override {
        if (System::getClassModl("window") == nullptr) System::addClass("window", new Window());
        platform::discardPostedMessages();
        top_.setSize(320, 240);
        top_.OnCreat();
        // Throws away lines printed so far, so that a test finds just its own output.
        testsupport::takeConsoleLines();
    }
    void TearDown() override {
        top_.delAllChild();
        top_.__tidy();
        platform::discardPostedMessages();
    }
    // Makes an element and appends it to top_, whose TearDown deletes and tidies it; the tests do
    // not delete it through the returned pointer.
    template <class T>
    T* place(const char* scriptName, int width = 120, int height = 80) {
        T* element = make<T>(scriptName);
        top_.append(element);
        element->setPos(10, 20);
        element->setSize(width, height);
        return element;
    }
    // Update passes until the engine has nothing left (each pass runs one request).
    void settle(Item& element) {
        // Eight passes are more than the pages here need. A page that starts more requests than
        // that would be left half loaded without an error.
        for (int i = 0; i < 8; ++i) element.update();
    }
    std::string page(const std::string& name, const std::string& html) {
        const std::string path = folder_ / name;
        testsupport::writeFile(path, html);
        return "file://" + path;
    }
    Window top_;
    testsupport::TemporaryFolder folder_;
};

std::string pageOf(const std::string& body) { return "<html><head><title>t</title></head><body>" + body + "</body></html>"; }

TEST_F(WebElements, ALoadGivesTheBrowsersEventsInOrder) {
    auto* web = place<Web2>("web2");
    Recorder recorder;
    recorder.element = web;
    // Installing the receiver takes one reference and replacing it with null gives it back. A test
    // must do the latter before its local recorder ends, because the element lives on until
    // TearDown and would otherwise keep a dangling pointer.
    web->SetNotifer(&recorder);
    EXPECT_EQ(recorder.references, 1);
    // A GBK page: its title reaches the receiver as the text it is.
    const std::string gbkTitle = "\xD6\xD0\xCE\xC4";  // "中文"
    web->setSrc(page("a.htm", "<meta charset=gbk><title>" + gbkTitle + "</title><body></body>").c_str());
    settle(*web);
    // Before navigate, download begin, progress, title, download complete, document complete.
    EXPECT_EQ(recorder.ids, (std::vector<std::int32_t>{250, 106, 108, 113, 104, 259}));
    // The event carries the title as UTF-8, so it is turned back into GBK to compare it with the
    // bytes written into the page.
    EXPECT_EQ(platform::utf8ToGbk(recorder.title), "\xD6\xD0\xCE\xC4");
    web->SetNotifer(nullptr);
    EXPECT_EQ(recorder.references, 0);
    // "web" and "web2" make the same class.
    std::unique_ptr<Item> other(make<Item>("web"));
    EXPECT_STREQ(other->getClassName(), "Web2");
    EXPECT_STREQ(other->GetRecordName(), "web");
}

TEST_F(WebElements, TheLinkUnderThePointerIsTheStatusTextEvent) {
    auto* web = place<Web2>("web2");
    Recorder recorder;
    recorder.element = web;
    web->SetNotifer(&recorder);
    web->setSrc(page("s.htm", pageOf("<a href=\"http://127.0.0.1:1/x\">x</a>")).c_str());
    settle(*web);
    // Forgets the events of the load, leaving just those caused by the pointer.
    recorder.ids.clear();
    ASSERT_TRUE(web->host()->view()->pointAtLink(0));
    EXPECT_EQ(recorder.ids, std::vector<std::int32_t>{102});
    EXPECT_EQ(recorder.status, "http://127.0.0.1:1/x");
    // There is no second link: the call answers false, yet sends another status text event, with
    // an empty text.
    EXPECT_FALSE(web->host()->view()->pointAtLink(1));
    EXPECT_EQ(recorder.ids, (std::vector<std::int32_t>{102, 102}));
    EXPECT_EQ(recorder.status, "");
    web->SetNotifer(nullptr);
}

TEST_F(WebElements, AHostLetGoByItsOwnEventIsFreedAfterIt) {
    // One round each for before navigate, download begin, title and document complete, so the host
    // goes at different depths of the engine's work.
    for (std::int32_t at : {250, 106, 113, 259}) {
        SCOPED_TRACE(at);
        auto* web = place<Web2>("web2");
        Recorder recorder;
        recorder.element = web;
        recorder.deleteAt = at;
        web->SetNotifer(&recorder);
        web->setSrc(page("b.htm", pageOf("x")).c_str());
        settle(*web);
        EXPECT_TRUE(web->isDestroyed());
        // The element itself can still be read after del; the host is already out of its reach.
        EXPECT_EQ(web->host(), nullptr);
        // Nothing reached the receiver after the element went.
        EXPECT_EQ(recorder.ids.back(), at);
        // Deleting the element gives the receiver's reference back without a call to SetNotifer,
        // so the recorder of this round may end safely with it.
        EXPECT_EQ(recorder.references, 0);
        // Tidied within the round, so the next one starts without the dead element.
        top_.__tidy();
    }
}

TEST_F(WebElements, ThePictureHasTheElementsSizeAndThePagesColour) {
    // The picture writer keeps widths that are multiples of 16.
    auto* web = place<Web2>("web2", 64, 40);
    web->setSrc(page("c.htm", "<body bgcolor=\"#3366cc\">blue</body>").c_str());
    settle(*web);
    const std::string bmp = folder_ / "shot.bmp";
    // The element takes its words by number; hascord gives the number for the name.
    web->fun(System::hascord("save_graph"), bmp.c_str(), nullptr);
    const std::string data = testsupport::readFile(bmp);
    // Puts together the low three bytes, lowest first. That covers values below 16777216, far more
    // than the sizes and the offset read here.
    auto le32 = [&data](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + 2])) << 16;
    };
    // In a BMP header the width stands at byte 18, the height at 22, and the offset of the pixels
    // at 10.
    EXPECT_EQ(le32(18), 64u);
    EXPECT_EQ(le32(22), 40u);
    // Headers of 14 + 40 = 54 bytes, then three bytes for each pixel: 64 * 40 * 3 = 7680, so at
    // least 7734 in all.
    ASSERT_GE(data.size(), 54u + 64u * 40u * 3u);
    // The first pixel (blue, green, red), each with the five upper bits the picture file keeps.
    const std::size_t pixel = le32(10);
    // The masks drop the low three bits lost on the way through RGB565: 0xCC is compared as 0xC8,
    // 0x66 as 0x60, 0x33 as 0x30. The page has one colour throughout, so it does not matter which
    // row the file stores first.
    EXPECT_EQ(static_cast<unsigned char>(data[pixel]) & 0xF8, 0xCC & 0xF8);
    EXPECT_EQ(static_cast<unsigned char>(data[pixel + 1]) & 0xF8, 0x66 & 0xF8);
    EXPECT_EQ(static_cast<unsigned char>(data[pixel + 2]) & 0xF8, 0x33 & 0xF8);
    // Without a host nothing is written.
    auto* bare = place<Web2>("web2");
    const std::string none = folder_ / "none.bmp";
    bare->fun(System::hascord("save_graph"), none.c_str(), nullptr);
    EXPECT_FALSE(std::ifstream(none).good());
}

TEST_F(WebElements, WordsChangeTheHostsFlagsOnlyWhenComplete) {
    auto* web = place<CV_MyWeb>("CV_MyWeb");
    web->update();  // the first pass installs its receiver, which makes the host
    ASSERT_NE(web->host(), nullptr);
    EXPECT_EQ(web->host()->uiFlags(), 0x0Cu);  // no scroll bars by default
    const int modify = System::hascord("modifyui");
    const int uitype = System::hascord("uitype");
    // The word wants two numbers. A single one, or one without digits after 0x, leaves the flags
    // alone, yet the answer is 1 as it is on success, so the test has to look at the flags.
    EXPECT_EQ(web->fun(modify, "16", nullptr), 1);
    EXPECT_EQ(web->host()->uiFlags(), 0x0Cu);
    EXPECT_EQ(web->fun(modify, "0x", nullptr), 1);
    EXPECT_EQ(web->host()->uiFlags(), 0x0Cu);
    struct Case {
        const char* value;
        std::uint32_t flags;
        int type;
    };
    // Each case starts from no flags; a negative type applies the last one again.
    for (const Case& c : {Case{"0", 0x84u, 0}, Case{"1", 0x0Cu, 1}, Case{"-1", 0x0Cu, 1}, Case{"7", 0u, 7}}) {
        SCOPED_TRACE(c.value);
        // Clears the low eight bits, which cover both 0x84 and 0x0C, so the flags seen afterwards
        // come from uitype alone.
        EXPECT_EQ(web->fun(modify, "0, 255", nullptr), 1);
        EXPECT_EQ(web->host()->uiFlags(), 0u);
        EXPECT_EQ(web->fun(uitype, c.value, nullptr), 1);
        EXPECT_EQ(web->host()->uiFlags(), c.flags);
        EXPECT_EQ(web->uiType(), c.type);
    }
}

TEST_F(WebElements, TheWaitPageIsNotReportedAsTheSource) {
    auto* web = place<CV_MyWeb>("CV_MyWeb");
    web->update();
    const std::string wait = folder_ / "wait.htm";
    testsupport::writeFile(wait, pageOf("wait"));
    EXPECT_EQ(web->fun(System::hascord("waiturl"), wait.c_str(), nullptr), 1);
    // The word puts "file//" without a colon in front of the path. The location checked below has
    // the colon, as engineAddress adds it on the way to the engine.
    EXPECT_EQ(web->waitUrl(), "file//" + wait);
    settle(*web);
    EXPECT_EQ(web->host()->location(), "file://" + wait);
    // The wait page is loaded and shown, but the element has not been given a source of its own,
    // so it reports none.
    EXPECT_EQ(web->getSrc(), nullptr);
    // A second wait page replaces the first (it is not appended to it).
    web->fun(System::hascord("waiturl"), wait.c_str(), nullptr);
    EXPECT_EQ(web->waitUrl(), "file//" + wait);
    const std::string next = page("next.htm", pageOf("next"));
    web->setSrc(next.c_str());
    settle(*web);
    ASSERT_NE(web->getSrc(), nullptr);
    EXPECT_EQ(std::string(web->getSrc()), next);
}

TEST_F(WebElements, ElementsFollowTheirParentsVisibility) {
    Item* group = new Item();
    top_.append(group);
    group->setSize(200, 200);
    auto* web = make<Web2>("web2");
    group->append(web);
    // The element takes over its parent's visibility during update, which is why each change of
    // the group is followed by one.
    web->setSize(50, 50);
    web->update();
    ASSERT_TRUE(web->isVisible());
    group->setVisible(false);
    web->update();
    EXPECT_FALSE(web->isVisible());
    group->setVisible(true);
    web->update();
    EXPECT_TRUE(web->isVisible());
    // Hidden by its script, it stays hidden.
    web->setVisible(false);
    group->setVisible(false);
    web->update();
    group->setVisible(true);
    web->update();
    EXPECT_FALSE(web->isVisible());
}

// Pages on two loopback ports; both trusted unless a case says otherwise.
class WebOrigins : public WebElements {
protected:
    void SetUp() override {
        WebElements::SetUp();
        // Both servers offer the same page, differing in the port printed by the script link and
        // in the server the other links lead to. The tests follow the links by index: 0 script, 1
        // the other server's page, 2 a new window, 3 a local file.
        for (webtest::FaultServer* server : {&a_, &b_}) {
            const std::string other = server == &a_ ? b_.base() : a_.base();
            server->route("/page.htm",
                          {200, pageOf("<a href=\"#zml://print(zml%20ran%20" + std::to_string(server->port()) +
                                       ")\">run</a><a href=\"" + other + "/page.htm\">other</a>"
                                       "<a href=\"" + other + "/new.htm\" target=\"_blank\">new</a>"
                                       "<a href=\"file:///etc/hostname\">file</a>")});
        }
        web_ = place<CV_MyWeb>("CV_MyWeb");
        // The first pass installs the receiver and makes the host, which location() uses without a
        // check.
        web_->update();
    }
    // Follows a link of the page shown and runs what it starts.
    void follow(std::size_t index) {
        auto* view = static_cast<platform::web::View*>(web_->GetWebBrowser());
        // A failed assertion here leaves just this helper; the test that called it goes on.
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(view->followLink(index));
        settle(*web_);
    }
    std::string location() { return web_->host()->location(); }
    webtest::FaultServer a_;
    webtest::FaultServer b_;
    CV_MyWeb* web_ = nullptr;
};

TEST_F(WebOrigins, ScriptLinksRunOnlyOnPagesOfTheElementsOwnTrustedOrigin) {
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", (a_.base() + " " + b_.base()).c_str());
    const std::string mine = a_.base() + "/page.htm";
    web_->setSrc(mine.c_str());
    settle(*web_);
    ASSERT_EQ(location(), mine);
    // Removes the lines of the load, so that what is found below comes from the link.
    testsupport::takeConsoleLines();
    follow(0);
    auto lines = testsupport::takeConsoleLines();
    // The link is logged as it was written, with %20; the line after it is what the decoded script
    // printed. The port shows which server's page the script came from.
    EXPECT_TRUE(testsupport::linesContain(lines, "web zml:print(zml%20ran%20" + std::to_string(a_.port())));
    EXPECT_TRUE(testsupport::linesContain(lines, "zml ran " + std::to_string(a_.port())));
    EXPECT_EQ(location(), mine);  // the page stays

    // On the other port's page the same kind of link runs nothing, and that page stays too.
    follow(1);
    ASSERT_EQ(location(), b_.base() + "/page.htm");
    follow(0);
    lines = testsupport::takeConsoleLines();
    // The link is recognised and logged, but its script does not run.
    EXPECT_TRUE(testsupport::linesContain(lines, "web zml:"));
    EXPECT_FALSE(testsupport::linesContain(lines, "zml ran"));
    EXPECT_EQ(location(), b_.base() + "/page.htm");
}

TEST_F(WebOrigins, AnUntrustedOriginRunsNoScriptAndOpensNoFiles) {
    // The reverse of the case before: page and source share an origin, but only the other server
    // is on the list.
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", b_.base().c_str());
    const std::string mine = a_.base() + "/page.htm";
    web_->setSrc(mine.c_str());
    settle(*web_);
    testsupport::takeConsoleLines();
    follow(0);
    EXPECT_FALSE(testsupport::linesContain(testsupport::takeConsoleLines(), "zml ran"));
    // The link to a local file is refused as well, so the location does not change.
    follow(3);
    EXPECT_EQ(location(), mine);
}

TEST_F(WebOrigins, ANewWindowOpensAWindowWithAWebElementAtTheAddress) {
    web_->setSrc((a_.base() + "/page.htm").c_str());
    settle(*web_);
    testsupport::takeConsoleLines();
    follow(2);
    const auto lines = testsupport::takeConsoleLines();
    EXPECT_TRUE(testsupport::linesContain(lines, "Call 273"));
    EXPECT_TRUE(testsupport::linesContain(lines, "Click to open new window"));
    EXPECT_EQ(location(), a_.base() + "/page.htm");  // the page itself goes nowhere
    // The new element sits in a window of its own, and that window is a child of the element whose
    // link was followed.
    Item* inner = web_->newWindowWeb();
    ASSERT_NE(inner, nullptr);
    Item* window = inner->getParent();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getParent(), web_);
    EXPECT_STREQ(window->getClassName(), "Window");
    EXPECT_STREQ(inner->getClassName(), "CV_MyWeb");
    EXPECT_EQ(static_cast<CV_MyWeb*>(inner)->source(), b_.base() + "/new.htm");
    // The inner element has its own host and needs its own passes; those of web_ in follow do not
    // load its page.
    settle(*inner);
    EXPECT_EQ(static_cast<CV_MyWeb*>(inner)->host()->location(), b_.base() + "/new.htm");

    // A class that cannot be made opens nothing.
    web_->fun(System::hascord("newwindow"), "NoSuchWindowClass", nullptr);
    follow(2);
    EXPECT_TRUE(testsupport::linesContain(testsupport::takeConsoleLines(), "Create window error - Object is NULL"));
}

TEST(WebLinkRules, ScriptLinksNeedTheSameTrustedOrigin) {
    // The list may be separated by a comma and a space, where the tests above use a space alone.
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", "http://h, https://s:8443");
    struct Case {
        const char* page;
        const char* own;
        bool runs;
    };
    const Case cases[] = {
        {"http://h/a.htm", "http://h/", true},
        {"http://H:80/other?x", "http://h/start", true},
        {"http://h:81/", "http://h/", false},           // another port
        {"https://h/", "http://h/", false},             // another scheme
        {"http://g/", "http://h/", false},              // another host
        {"http://evil/?u=http://h/", "http://h/", false},
        {"http://h@evil/", "http://h/", false},
        {"http://h/", "http://h@evil/", false},
        {"https://s:8443/x", "https://s:8443/", true},
        {"http://u/", "http://u/", false},              // same origin, not trusted
        {"file:///opt/a.htm", "file:///opt/b.htm", true},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.page) + " / " + c.own);
        EXPECT_EQ(qel2ex::pageMayRunScript(c.page, c.own), c.runs);
    }
    std::string script;
    EXPECT_FALSE(qel2ex::scriptOfLink("http://h/#zm://x", script));
    // The three escaped bytes are one UTF-8 character, which comes out as the two GBK bytes D6 D0.
    // "%2)" and "%zz" are not followed by two hex digits and stay as written.
    ASSERT_TRUE(qel2ex::scriptOfLink("http://h/#zml://print(%E4%B8%AD%2)%zz)", script));
    EXPECT_EQ(script, "print(\xD6\xD0%2)%zz)");
    EXPECT_EQ(qel2ex::engineAddress("file///tmp/w.htm"), "file:///tmp/w.htm");
}

TEST(WebPictures, PixelsBecomeRgb565) {
    // Pixels are 0xRRGGBB. Pure red, green and blue show the place of each field: five bits at the
    // top, six in the middle, five at the bottom.
    const std::uint32_t source[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x3366CC};
    std::uint16_t out[6] = {};
    qel2ex::pixelsToRgb565(source, out, 6);
    EXPECT_EQ(out[0], 0x0000);
    EXPECT_EQ(out[1], 0xFFFF);
    EXPECT_EQ(out[2], 0xF800);
    EXPECT_EQ(out[3], 0x07E0);
    EXPECT_EQ(out[4], 0x001F);
    // Worked out: 0x33 >> 3 = 6, 0x66 >> 2 = 25 and 0xCC >> 3 = 25, which together make 0x3339.
    EXPECT_EQ(out[5], ((0x33 >> 3) << 11) | ((0x66 >> 2) << 5) | (0xCC >> 3));
}

}  // namespace
