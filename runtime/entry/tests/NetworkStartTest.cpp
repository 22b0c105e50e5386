// A start file named by a web address: fetched through the web-file cache and run; the network
// script it imports runs only from a trusted origin. Each test runs the whole runtime, headless, in a
// process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "entry/Exports.h"
#include "entry/Runtime.h"
#include "platform/msgbox.h"
#include "testsupport/HttpFaultServer.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace {

class NetworkStart : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(temporary.path() / "registry");
        platform::clearRecordedMessageBoxes();
        before = std::filesystem::current_path();
        std::filesystem::current_path(temporary.path());
    }
    void TearDown() override { std::filesystem::current_path(before); }
    int run(const std::string& command) { return QEL_MAIN(nullptr, 1, 0, nullptr, command.c_str(), 1); }

    // The start script: imports the library, and restarts (ending the run with -1) when nothing closed
    // the screen within two seconds.
    void serveStartWithImport() {
        server.route("/app/Main.gml",
                     webtest::Answer{.status = 200,
                                     .body = "settimer(2000,\"RESTARTSYSTEM();\",t,1);\nimport(\"" + server.base() +
                                             "/app/Lib.gml\");\n"});
        server.route("/app/Lib.gml", webtest::Answer{.status = 200, .body = "close();\n"});
    }

    testsupport::TemporaryFolder temporary;
    testsupport::ScopedSetting registry{"QEL_REGISTRY", (temporary.path() / "registry").string()};
    std::filesystem::path before;
    webtest::FaultServer server;
};

}  // namespace

TEST_F(NetworkStart, StartFileFromAWebAddressRuns) {
    server.route("/app/Main.gml", webtest::Answer{.status = 200, .body = "close();\n"});
    EXPECT_EQ(run(server.base() + "/app/Main.gml"), 2);
    EXPECT_EQ(server.requestCount("/app/Main.gml"), 1);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

TEST_F(NetworkStart, AReceiverTheCacheStillHoldsIsKeptUntilTheWebFilesStop) {
    // No wait at all for the cache to let go: the receiver is (most likely) still held when the fetch
    // is over, and must outlive that hold.
    entry::setStartFetchReleaseWait(0);
    server.route("/app/Main.gml", webtest::Answer{.status = 200, .body = "close();\n"});
    EXPECT_EQ(run(server.base() + "/app/Main.gml"), 2);
    EXPECT_EQ(entry::heldStartFetchCount(), 0u) << "freed once the runtime's web files had stopped";
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

TEST_F(NetworkStart, UnreachableStartFileStopsBeforeTheScreen) {
    const std::string address = server.base() + "/app/Missing.gml";
    EXPECT_EQ(run(address), 0);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "无法载入启动文件[" + address + "]");
}

TEST_F(NetworkStart, ImportFromAnUntrustedOriginIsNeverRequested) {
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", "");
    serveStartWithImport();
    EXPECT_EQ(run(server.base() + "/app/Main.gml"), -1);
    EXPECT_EQ(server.requestCount("/app/Main.gml"), 1);
    EXPECT_EQ(server.requestCount("/app/Lib.gml"), 0);
}

TEST_F(NetworkStart, ImportFromATrustedOriginRuns) {
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", server.base());
    serveStartWithImport();
    EXPECT_EQ(run(server.base() + "/app/Main.gml"), 2);
    EXPECT_EQ(server.requestCount("/app/Lib.gml"), 1);
}

// A redirect is a new origin: a start file or an import from a trusted origin may follow it only to
// its own origin or to a trusted one, else the transfer fails as a refused origin and the other
// server is never asked.
TEST_F(NetworkStart, AStartFileRedirectedToAnotherOriginIsRefused) {
    webtest::FaultServer elsewhere;
    elsewhere.route("/Main.gml", webtest::Answer{.status = 200, .body = "close();\n"});
    server.route("/app/Main.gml", webtest::Answer{.status = 302, .mode = webtest::Mode::Redirect,
                                                  .location = elsewhere.base() + "/Main.gml"});
    EXPECT_EQ(run(server.base() + "/app/Main.gml"), 0) << "the start file is not loaded";
    EXPECT_EQ(elsewhere.requestCount("/Main.gml"), 0);
}

TEST_F(NetworkStart, AnImportRedirectedOutOfTheTrustedOriginsIsRefused) {
    webtest::FaultServer elsewhere;
    elsewhere.route("/Lib.gml", webtest::Answer{.status = 200, .body = "close();\n"});
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", server.base());
    serveStartWithImport();
    server.route("/app/Lib.gml", webtest::Answer{.status = 302, .mode = webtest::Mode::Redirect,
                                                 .location = elsewhere.base() + "/Lib.gml"});
    EXPECT_EQ(run(server.base() + "/app/Main.gml"), -1) << "the redirected import never ran";
    EXPECT_EQ(server.requestCount("/app/Lib.gml"), 1);
    EXPECT_EQ(elsewhere.requestCount("/Lib.gml"), 0);
}

TEST_F(NetworkStart, RedirectsWithinTheOriginAreFollowed) {
    testsupport::ScopedSetting origins("QEL_SCRIPT_ORIGINS", server.base());
    server.route("/app/Main.gml", webtest::Answer{.status = 301, .mode = webtest::Mode::Redirect, .location = "/v2/Main.gml"});
    server.route("/v2/Main.gml",
                 webtest::Answer{.status = 200,
                                 .body = "settimer(2000,\"RESTARTSYSTEM();\",t,1);\nimport(\"" + server.base() +
                                         "/app/Lib.gml\");\n"});
    server.route("/app/Lib.gml", webtest::Answer{.status = 302, .mode = webtest::Mode::Redirect, .location = "Lib2.gml"});
    server.route("/app/Lib2.gml", webtest::Answer{.status = 200, .body = "close();\n"});
    EXPECT_EQ(run(server.base() + "/app/Main.gml"), 2);
    EXPECT_EQ(server.requestCount("/app/Lib2.gml"), 1);
}
