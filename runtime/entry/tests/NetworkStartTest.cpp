// A start file named by a web address: fetched through the web-file cache and run; the network
// script it imports runs only from a trusted origin. Each test runs the whole runtime, headless, in a
// process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "entry/Exports.h"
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
