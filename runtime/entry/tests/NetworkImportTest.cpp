// Script imported from a network address: refused before any request unless its origin is trusted,
// and run on the user-interface thread (the screen's queue) once the web-file cache has fetched it.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "entry/Runtime.h"
#include "entry/Screen.h"
#include "core/files/File.h"
#include "core/items/Item.h"
#include "core/script/ScriptOrigin.h"
#include "core/system/System.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "net/web/WebFileLib.h"
#include "testsupport/HttpFaultServer.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

// Runs the screen's queued calls until the element has a child of that name (at most 10 s).
Item* waitForChild(Item* parent, const char* name) {
    for (int turn = 0; turn < 1000; ++turn) {
        // The test's own thread stands in for the interface thread, so a fetched script runs only
        // when this call empties the queue.
        Screen::runThreadFuns();
        // The lookup follows the queue run, so a child created in this turn is returned without
        // another sleep.
        if (Item* found = parent->find(name, true)) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

}  // namespace

// The refused imports come first: an empty request log and an empty web-file map can only be
// expected before the trusted import has fetched the address.
TEST(NetworkImport, UntrustedOriginIsRefusedAndTrustedOneRunsOnTheInterfaceThread) {
    testsupport::TemporaryFolder folder;
    webtest::FaultServer server;
    server.route("/Lib/Part.gml", webtest::Answer{.status = 200, .body = "new item{name=imported}"});
    const std::string url = server.base() + "/Lib/Part.gml";
    const std::string oldFolder = File::getCurPath();
    // The current path outlives this test's objects, so the old value is kept above and put back
    // at the end.
    File::setCurPath((folder.path().string() + "/").c_str());
    auto* screen = new Screen(nullptr, 320, 240, 0);
    auto* element = new Item();
    screen->append(element);
    {
        testsupport::ScopedSetting none("QEL_SCRIPT_ORIGINS", "");
        // Drops lines printed earlier, so the message found below must come from this import.
        testsupport::takePrintedLines();
        element->import(url.c_str(), 0);
        EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), "import refused"));
        // Another origin on the list does not help; neither does the same host on another port.
        testsupport::ScopedSetting others("QEL_SCRIPT_ORIGINS",
                                          "http://example.org, http://127.0.0.1:" + std::to_string(server.port() + 1));
        element->import(url.c_str(), 0);
        // Gives a fetch started by mistake time to reach the server and queue its script; without
        // the wait the checks below could pass merely by being early.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Screen::runThreadFuns();
        EXPECT_TRUE(server.requests().empty());
        EXPECT_EQ(element->find("imported", true), nullptr);
        EXPECT_TRUE(WebFileLib::getWebFileMap()->empty());
    }
    {
        // The upper-case scheme still has to match the lower-case one in the address.
        testsupport::ScopedSetting trusted("QEL_SCRIPT_ORIGINS", "HTTP://127.0.0.1:" + std::to_string(server.port()));
        element->import(url.c_str(), 0);
        // The queue has not been run since the import, so the child must be missing even if the
        // fetch is already over.
        EXPECT_EQ(element->find("imported", true), nullptr) << "never on the fetching thread's turn";
        EXPECT_NE(waitForChild(element, "imported"), nullptr);
        EXPECT_EQ(server.requestCount("/Lib/Part.gml"), 1);
    }
    // The web files are released while the screen whose queue receives their scripts still exists.
    WebFileLib::releaseAll();
    delete screen;
    File::setCurPath(oldFolder.c_str());
    entry::releaseRuntime();
}

TEST(NetworkImport, OriginsCompareSchemeHostAndPort) {
    struct Case {
        const char* list;
        const char* address;
        bool trusted;
    };
    // A missing port means the scheme's default, so http without a port equals port 80, while
    // https differs by scheme. The whole host must match: a longer name that merely begins with a
    // listed one fails, and text before an @ is user information, not the host.
    const Case cases[] = {
        {"http://lessons.example.com", "http://LESSONS.example.com/a/b.gml", true},
        {"http://lessons.example.com", "http://lessons.example.com:80/b.gml", true},
        {"http://lessons.example.com", "https://lessons.example.com/b.gml", false},
        {"https://lessons.example.com:443", "https://lessons.example.com/b.gml", true},
        {"http://lessons.example.com", "http://lessons.example.com.evil.net/b.gml", false},
        {"http://lessons.example.com", "http://lessons.example.com@evil.net/b.gml", false},
        {"http://a.example.com;http://b.example.com:8080", "http://b.example.com:8080/x", true},
        {"", "http://lessons.example.com/b.gml", false},
    };
    for (const Case& c : cases) {
        // The setting lasts for one turn of the loop, so each case is judged against its own list.
        testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", c.list);
        EXPECT_EQ(script::isTrustedScriptOrigin(c.address), c.trusted) << c.list << " / " << c.address;
    }
}
