// The web elements on WebKitGTK under a virtual display, with pages from nginx on two loopback ports
// (WEB_PORT_A, WEB_PORT_B; the pages are written into WEB_ROOT by the test script): a GBK title, a
// script link clicked through the element on its own port and on the other, a page's new window, and
// the page's picture. Every wait is bounded.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/ConsoleLines.h"
#include "core/system/System.h"
#include "platform/gbk.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "qel2ex/Web.h"
#include "qel2ex/Web2.h"
#include "render/windows/Window.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// <chrono> does not build with the GBK execution character set.
double seconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

void pause(int ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

std::string origin(const char* portSetting) { return "http://127.0.0.1:" + setting(portSetting); }

class Receiver final : public qel2ex::CQel2Ex_WebNotify {
public:
    long addRef() override { return 1; }
    long release() override { return 0; }
    long OnWebEvent(const qel2ex::WebEventRecord* record) override {
        if (record->dispid == qel2ex::kEventTitle && record->params->cArgs == 1) title = record->params->rgvarg[0].text;
        if (record->dispid == qel2ex::kEventDocumentComplete) ++completed;
        if (record->dispid == qel2ex::kEventStatusText && record->params->cArgs == 1) status = record->params->rgvarg[0].text;
        return 0;
    }
    std::string status;
    std::string title;
    int completed = 0;
};

class WebKitPages : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(platform::isHeadless());
        if (System::getClassModl("window") == nullptr) System::addClass("window", new Window());
        top_.setSize(320, 240);
        top_.OnCreat();
        // With a display the console starts hidden and printed lines wait: show it.
        if (!DebugConsole::isVisible()) DebugConsole::toggle(nullptr);
        testsupport::takeConsoleLines();
    }
    void TearDown() override {
        top_.delAllChild();
        top_.__tidy();
    }
    // Update passes until the condition holds, at most 20 s.
    bool waitUntil(const std::function<bool()>& condition) {
        const double end = seconds() + 20;
        while (seconds() < end) {
            top_.update();
            if (condition()) return true;
            pause(10);
        }
        return false;
    }
    template <class T>
    T* place(const char* scriptName) {
        auto* element = static_cast<T*>(static_cast<Item*>(static_cast<ItemBase*>(System::newClass(scriptName))));
        top_.append(element);
        element->setSize(200, 150);
        return element;
    }
    void click(Web2* web, int x, int y) {
        web->OnMouseDownL(nullptr, x, y);
        web->OnMouseUpL(nullptr, x, y);
    }
    Window top_;
};

TEST_F(WebKitPages, TitleArrivesAndThePictureHasThePagesColour) {
    auto* web = place<Web2>("web2");
    Receiver receiver;
    web->SetNotifer(&receiver);
    web->setSrc((origin("WEB_PORT_A") + "/gbk.htm").c_str());
    ASSERT_TRUE(waitUntil([&] { return receiver.completed > 0 && !receiver.title.empty(); }));
    EXPECT_EQ(platform::utf8ToGbk(receiver.title), "\xD6\xD0\xCE\xC4");
    testsupport::TemporaryFolder folder;
    const std::string bmp = folder / "page.bmp";
    // The engine draws a moment after the load ends.
    bool blue = false;
    for (int i = 0; i < 100 && !blue; ++i) {
        waitUntil([] { return true; });
        web->fun(System::hascord("save_graph"), bmp.c_str(), nullptr);
        const std::string data = testsupport::readFile(bmp);
        if (data.size() < 54 + 192 * 150 * 3) continue;
        const auto at = [&data](std::size_t i) { return static_cast<unsigned char>(data[i]); };
        EXPECT_EQ(at(18) | at(19) << 8, 192);  // the element's width, cut to a multiple of 16
        EXPECT_EQ(at(22) | at(23) << 8, 150);
        const std::size_t middle = 54 + (75 * 192 + 96) * 3;
        blue = (at(middle) & 0xF8) == (0xCC & 0xF8) && (at(middle + 1) & 0xF8) == (0x66 & 0xF8) &&
               (at(middle + 2) & 0xF8) == (0x33 & 0xF8);
        pause(50);
    }
    EXPECT_TRUE(blue);
    web->SetNotifer(nullptr);
}

TEST_F(WebKitPages, AClickedScriptLinkRunsOnlyOnItsOwnPort) {
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", (origin("WEB_PORT_A") + " " + origin("WEB_PORT_B")).c_str());
    auto* web = place<CV_MyWeb>("CV_MyWeb");
    web->update();
    const std::string mine = origin("WEB_PORT_A") + "/links.htm";
    web->setSrc(mine.c_str());
    ASSERT_TRUE(waitUntil([&] { return web->host() && web->host()->location() == mine && !web->host()->busy(); }));
    pause(300);
    waitUntil([] { return true; });
    // The script link covers the page's top 60 rows; the link to the other port the next 60.
    std::vector<std::string> lines;
    ASSERT_TRUE(waitUntil([&] {
        click(web, 50, 30);
        top_.update();
        for (const std::string& line : testsupport::takeConsoleLines()) lines.push_back(line);
        return testsupport::linesContain(lines, "ran on " + setting("WEB_PORT_A"));
    })) << joined(lines);
    EXPECT_EQ(web->host()->location(), mine);

    click(web, 50, 90);
    const std::string other = origin("WEB_PORT_B") + "/links.htm";
    ASSERT_TRUE(waitUntil([&] { return web->host()->location() == other && !web->host()->busy(); }));
    pause(300);
    testsupport::takeConsoleLines();
    lines.clear();
    ASSERT_TRUE(waitUntil([&] {
        click(web, 50, 30);
        top_.update();
        for (const std::string& line : testsupport::takeConsoleLines()) lines.push_back(line);
        return testsupport::linesContain(lines, "web zml:");
    }));
    waitUntil([] { return true; });
    for (const std::string& line : testsupport::takeConsoleLines()) lines.push_back(line);
    EXPECT_FALSE(testsupport::linesContain(lines, "ran on"));
    EXPECT_EQ(web->host()->location(), other);
}

TEST_F(WebKitPages, ANewWindowLinkOpensAWindowAtItsAddress) {
    auto* web = place<CV_MyWeb>("CV_MyWeb");
    web->update();
    const std::string mine = origin("WEB_PORT_A") + "/links.htm";
    web->setSrc(mine.c_str());
    ASSERT_TRUE(waitUntil([&] { return web->host() && web->host()->location() == mine && !web->host()->busy(); }));
    pause(300);
    ASSERT_TRUE(waitUntil([&] {
        click(web, 50, 130);
        return web->newWindowWeb() != nullptr;
    }));
    auto* inner = static_cast<CV_MyWeb*>(web->newWindowWeb());
    EXPECT_EQ(inner->source(), origin("WEB_PORT_B") + "/gbk.htm");
    EXPECT_EQ(web->host()->location(), mine);
}

TEST_F(WebKitPages, ThePointerOverALinkGivesItsAddressAsTheStatusText) {
    auto* web = place<Web2>("web2");
    Receiver receiver;
    web->SetNotifer(&receiver);
    const std::string mine = origin("WEB_PORT_A") + "/links.htm";
    web->setSrc(mine.c_str());
    ASSERT_TRUE(waitUntil([&] { return receiver.completed > 0 && !web->host()->busy(); }));
    // The second link covers rows 60 to 119, the first the rows above.
    const std::string other = origin("WEB_PORT_B") + "/links.htm";
    EXPECT_TRUE(waitUntil([&] {
        web->OnMouseMove(nullptr, 50, 90);
        return receiver.status == other;
    })) << receiver.status;
    EXPECT_TRUE(waitUntil([&] {
        web->OnMouseMove(nullptr, 50, 30);
        return receiver.status.find("#zml://") != std::string::npos;
    })) << receiver.status;
    web->SetNotifer(nullptr);
}

// The older web element: the page's events reach its STATIC window, the title as GBK, the pointer's
// link as the status text.
std::vector<std::pair<UINT, std::string>> g_static;
platform::WindowProcedure g_staticOwn = nullptr;

LRESULT staticSpy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_USER + 113 || message == WM_USER + 102 || message == WM_USER + 259) && wParam != 0) {
        g_static.emplace_back(message, reinterpret_cast<const char*>(wParam));
    }
    return platform::callWindowProc(g_staticOwn, window, message, wParam, lParam);
}

bool seen(UINT message, const std::string& text) {
    for (const auto& [m, t] : g_static) {
        if (m == message && t == text) return true;
    }
    return false;
}

TEST_F(WebKitPages, TheStaticHostsWindowGetsThePagesEvents) {
    // The host as the older web element opens it (the element itself says "web ok" in a box, which
    // would wait for a person here).
    g_static.clear();
    qel2ex::WebStaticHost host;
    ASSERT_TRUE(host.open(RECT{0, 0, 200, 150}, "about:blank", top_.getHWnd()));
    ASSERT_TRUE(host.created());
    HWND window = host.staticWindow();
    g_staticOwn = reinterpret_cast<platform::WindowProcedure>(
        platform::setWindowLongPtr(window, platform::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&staticSpy)));
    const auto pumped = [&](const std::function<bool()>& condition) {
        return waitUntil([&] {
            host.site().pump();
            return condition();
        });
    };
    host.open(RECT{0, 0, 200, 150}, (origin("WEB_PORT_A") + "/gbk.htm").c_str(), top_.getHWnd());
    EXPECT_TRUE(pumped([&] { return seen(WM_USER + 113, "\xD6\xD0\xCE\xC4"); }));
    const std::string mine = origin("WEB_PORT_A") + "/links.htm";
    host.open(RECT{0, 0, 200, 150}, mine.c_str(), top_.getHWnd());
    ASSERT_TRUE(pumped([&] { return seen(WM_USER + 259, mine) && !host.site().busy(); }));
    const std::string other = origin("WEB_PORT_B") + "/links.htm";
    EXPECT_TRUE(pumped([&] {
        host.site().view()->mouse(platform::web::MouseKind::Move, 50, 90, 0, 0);
        return seen(WM_USER + 102, other);
    }));
}

}  // namespace
