// The headless page engine: what it reads of a page (background colour, links resolved against the
// page), and the reports of a load, a refused one, a missing page and a page's new window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/webview.h"

namespace web = platform::web;

namespace {

// Each row without a usable six-digit colour expects white, 0xFFFFFF. The bodyx row holds black,
// so getting 0 there would mean the tag name had been matched by its prefix alone. The last row
// ends inside the attribute, so the scan must also stop cleanly at the end of the text.
TEST(HeadlessPages, BackgroundColourComesFromTheBody) {
    struct Case {
        const char* html;
        std::uint32_t colour;
    };
    const Case cases[] = {
        {"<body bgcolor=\"#3366CC\">", 0x3366CC},
        {"<BODY BGCOLOR=#102030 text=red>", 0x102030},
        {"<body style=\"margin:0; background: #abcdef\">", 0xABCDEF},
        {"<body style='background-color:#010203'>", 0x010203},
        {"<body bgcolor=\"#12345\">", 0xFFFFFF},     // too short
        {"<body bgcolor=\"#12345g\">", 0xFFFFFF},    // not hex
        {"<bodyx bgcolor=\"#000000\"><body>", 0xFFFFFF},
        {"<p>no body</p>", 0xFFFFFF},
        {"<body bgcolor=", 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(web::pageColour(c.html), c.colour);
    }
}

TEST(HeadlessPages, LinksResolveAgainstThePage) {
    struct Case {
        const char* base;
        const char* reference;
        const char* resolved;
    };
    // A plain name replaces what follows the last slash of the base path, and the base's query and
    // fragment are dropped: /a/b.htm?q#f with c.htm gives /a/c.htm. "?r" keeps the path, "#..."
    // keeps the path and the query, and a base with no path gains a slash. Two references carry
    // "://" behind a "#" or "?"; they must stay relative, since only a scheme at the start makes
    // an address absolute.
    const Case cases[] = {
        {"http://h:81/a/b.htm?q#f", "c.htm", "http://h:81/a/c.htm"},
        {"http://h:81/a/b.htm", "/c.htm", "http://h:81/c.htm"},
        {"http://h/a/b.htm", "//g/x", "http://g/x"},
        {"http://h/a/b.htm?q", "?r", "http://h/a/b.htm?r"},
        {"http://h/a/b.htm?q#f", "#zml://print(1)", "http://h/a/b.htm?q#zml://print(1)"},
        {"http://h", "x", "http://h/x"},
        {"http://h/a/", "https://o/", "https://o/"},
        {"file:///opt/p/a.htm", "b.htm", "file:///opt/p/b.htm"},
        {"http://h/a/b.htm", "c.htm?u=http://z/", "http://h/a/c.htm?u=http://z/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.reference);
        EXPECT_EQ(web::resolveAddress(c.base, c.reference), c.resolved);
    }
}

// Writes each report as one line of text, so a test can check content and order together by
// comparing a single vector.
class Listener final : public web::ViewListener {
public:
    void onNavigate(const std::string& url, const std::string& page, bool newWindow, bool& cancel) override {
        log.push_back(std::string(newWindow ? "window " : "navigate ") + url + " from " + page);
        // Written on each call, so a refusal lasts until the test sets refuse back to false.
        cancel = refuse;
    }
    void onLoadStarted() override { log.push_back("started"); }
    void onProgress(int percent) override { log.push_back("progress " + std::to_string(percent)); }
    void onTitle(const std::string& title) override { log.push_back("title " + title); }
    void onLoadFinished(const std::string& url, bool failed) override {
        log.push_back(std::string(failed ? "failed " : "finished ") + url);
    }
    void onStatusText(const std::string& text) override { log.push_back("status " + text); }
    std::vector<std::string> log;
    bool refuse = false;
};

TEST(HeadlessPages, ALoadReportsAndFollowsLinks) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folder.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qel-webview-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string page = "file://" + (folder / "a.htm").string();
    // The unnamed stream is destroyed at the end of this statement, so the page is closed on disk
    // before the view reads it. Neither b.htm nor c.htm is created; the missing-page step below
    // depends on that. The anchor without an href must not count as a link.
    std::ofstream(folder / "a.htm") << "<title>Start</title><body><a href='b.htm'>b</a><A HREF=\"c.htm\" target=_blank>c</A>"
                                       "<a name=x>no link</a></body>";
    // Declared before the view, so it is destroyed after it: the view reports through this raw
    // pointer.
    Listener listener;
    auto view = web::createView(100, 50, &listener);
    ASSERT_NE(view, nullptr);
    view->navigate(page);
    EXPECT_TRUE(listener.log.empty());  // nothing happens before the pump
    view->pump();
    EXPECT_EQ(listener.log, (std::vector<std::string>{"navigate " + page + " from ", "started", "progress 100",
                                                      "title Start", "finished " + page}));
    const std::string b = "file://" + (folder / "b.htm").string();
    const std::string c = "file://" + (folder / "c.htm").string();
    // Links are numbered in page order and already resolved: 0 is b, 1 is c. The calls below use
    // these numbers.
    EXPECT_EQ(view->links(), (std::vector<std::string>{b, c}));

    // The pointer over a link gives its address once; off every link, an empty text.
    listener.log.clear();
    EXPECT_TRUE(view->pointAtLink(1));
    EXPECT_TRUE(view->pointAtLink(1));
    EXPECT_TRUE(view->pointAtLink(0));
    EXPECT_FALSE(view->pointAtLink(2));
    EXPECT_FALSE(view->pointAtLink(2));
    // Five calls give three reports, because repeating link 1 or repeating "no link" is silent.
    // Index 2 is one past the last link.
    EXPECT_EQ(listener.log, (std::vector<std::string>{"status " + c, "status " + b, "status "}));
    // A new page takes the pointer's link away with the old one.
    EXPECT_TRUE(view->pointAtLink(0));
    view->navigate(page);
    // Cleared after navigate, which only queues the load, so entry 0 is the navigate report and
    // entry 1 is the emptied status text.
    listener.log.clear();
    view->pump();
    EXPECT_EQ(listener.log.at(1), "status ");

    // A new window is asked for and never opened; the page stays.
    listener.log.clear();
    // True means only that the link exists and its request is queued; the outcome appears after
    // the pump.
    ASSERT_TRUE(view->followLink(1));
    view->pump();
    EXPECT_EQ(listener.log, (std::vector<std::string>{"window " + c + " from " + page}));
    EXPECT_EQ(view->address(), page);
    // A refused navigation loads nothing.
    listener.log.clear();
    listener.refuse = true;
    ASSERT_TRUE(view->followLink(0));
    view->pump();
    EXPECT_EQ(listener.log, (std::vector<std::string>{"navigate " + b + " from " + page}));
    // The old page and its links survive the refusal, so link 0 can be followed again below.
    EXPECT_EQ(view->address(), page);
    // A missing page fails, titled by its address.
    listener.log.clear();
    listener.refuse = false;
    ASSERT_TRUE(view->followLink(0));
    view->pump();
    EXPECT_EQ(listener.log.back(), "failed " + b);
    EXPECT_FALSE(view->followLink(0));  // the failed page has no links
    web::Snapshot shot;
    ASSERT_TRUE(view->snapshot(shot));
    EXPECT_EQ(shot.width, 100);
    EXPECT_EQ(shot.height, 50);
    // One element per pixel: 100 * 50 = 5000. A failed page still yields a picture of the full
    // view size.
    EXPECT_EQ(shot.pixels.size(), 5000u);
    std::filesystem::remove_all(folder);
}

}  // namespace
