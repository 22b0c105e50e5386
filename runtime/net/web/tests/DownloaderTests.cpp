/*
 * Checks the blocking downloader on its own, against a local server that can cut, stall, redirect
 * or leave out the length. A transfer goes openUrl, optionally openFile, then read until it gives
 * 0 for the end or a negative code for an error, then close. Bytes returned by read also go to the
 * open file, which stands under a temporary name until the transfer has succeeded. The tests
 * therefore compare both the collected bytes and the file on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testsupport/HttpFaultServer.h"
#include "WebTestSupport.h"
#include "net/web/HttpDownloader.h"
#include "platform/http.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"

using webtest::Answer;
using webtest::FaultServer;
using webtest::Mode;

namespace {

// The factor 131 is odd, so the low byte runs through 256 values before repeating, and i / 977
// shifts that run every 977 bytes. Blocks swapped or repeated at a distance of 1024 therefore
// still differ, which a plain 256-byte cycle would hide.
std::string downloadPattern(std::size_t size) {
    std::string bytes(size, 0);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
    return bytes;
}

// Reads until the end or an error; gives the last result and collects the bytes.
int readAll(HttpDownloader& downloader, std::string& out, int max = 1024) {
    // The buffer has kMaxBlock bytes even when max is larger, as with the 100000 one test passes,
    // so read itself must limit each block to kMaxBlock. The check below holds it to that.
    char block[HttpDownloader::kMaxBlock];
    for (int guard = 0; guard < 100000; ++guard) {
        const int n = downloader.read(block, max);
        // Zero is a clean end and a negative value an error code; both go back to the caller
        // unchanged, with the bytes received before them kept in out.
        if (n <= 0) return n;
        EXPECT_LE(n, std::min(max, HttpDownloader::kMaxBlock));
        out.append(block, static_cast<std::size_t>(n));
    }
    return -1;
}

// The timeouts are set through free functions and not on one downloader, so they would reach later
// tests too. The destructor puts them back even when a failed ASSERT leaves the test early.
class ShortTimeouts {
public:
    ShortTimeouts() { platform::http::setTimeouts(5000, 1500); }
    ~ShortTimeouts() { platform::http::resetTimeouts(); }
};

}  // namespace

TEST(net_download, WholeFileArrivesWithItsServerTimeAndNoTemporaryLeft) {
    const std::string body = downloadPattern(100 * 1024);
    FaultServer server;
    server.route("/files/big.bin", {200, body});
    testsupport::TemporaryFolder folder;
    const std::string target = folder / "deep/er/big.bin";  // folders that do not exist yet

    HttpDownloader downloader;
    ASSERT_EQ(downloader.openUrl((server.base() + "/files/big.bin").c_str(), nullptr), 0);
    EXPECT_EQ(downloader.getContentLength(), static_cast<int>(body.size()));
    // 2020-01-02 03:04:05 UTC in 100 ns steps since 1601.
    const std::uint64_t ticks = (1577934245ULL + 11644473600ULL) * 10000000ULL;
    // The tick count is 13222407845 seconds times ten million and needs more than 32 bits, so it
    // is split into a low and a high half. The file's modification time read back below must be
    // the same second, 1577934245.
    FILETIME stamp{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    ASSERT_TRUE(downloader.openFile(target.c_str(), &stamp));
    std::string got;
    EXPECT_EQ(readAll(downloader, got, 100000), 0);
    EXPECT_EQ(got, body);
    // The target is looked at only after close(), when its name must hold the whole body and the
    // temporary name, the target plus "_", must be gone.
    downloader.close();
    EXPECT_EQ(testsupport::readFile(target), body);
    EXPECT_FALSE(std::filesystem::exists(target + "_"));
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, 1577934245);
    // The request carries the downloader's agent and no-cache headers.
    const std::string sent = server.requests().at(0);
    // Each search includes the line breaks on both sides, so it matches a complete header line and
    // not part of a longer one.
    EXPECT_NE(sent.find("\r\nUser-Agent: tovvena2\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\nAccept: */*\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\nPragma: no-cache\r\n"), std::string::npos);
    EXPECT_NE(sent.find("\r\nCache-Control: no-cache\r\n"), std::string::npos);
}

TEST(net_download, CutBodyFailsAndKeepsTheOldTarget) {
    FaultServer server;
    // Announces 5000 bytes but ends the connection after 3000, so the shortfall can be told from a
    // regular end.
    server.route("/cut", {200, downloadPattern(5000), Mode::Cut, "", 0, 0, 3000});
    testsupport::TemporaryFolder folder;
    const std::string target = folder.write("kept.bin", "old contents");
    HttpDownloader downloader;
    ASSERT_EQ(downloader.openUrl((server.base() + "/cut").c_str(), nullptr), 0);
    ASSERT_TRUE(downloader.openFile(target.c_str(), nullptr));
    // The old target stays while the transfer runs, and after it failed.
    EXPECT_EQ(testsupport::readFile(target), "old contents");
    std::string got;
    EXPECT_EQ(readAll(downloader, got), HttpDownloader::kReadFailed);
    EXPECT_EQ(got, downloadPattern(5000).substr(0, 3000));
    // The failed read has already ended the transfer, so another one finds nothing open. The null
    // buffer is never filled for that reason.
    EXPECT_EQ(downloader.read(nullptr, 10), HttpDownloader::kNotOpen);
    downloader.close();
    EXPECT_EQ(testsupport::readFile(target), "old contents");
    EXPECT_FALSE(std::filesystem::exists(target + "_"));
}

TEST(net_download, StatusOtherThan200AndNoServer) {
    FaultServer server;
    server.route("/gone", {404, "not here"});
    server.route("/later", {302, "", Mode::Redirect, "/final"});
    server.route("/final", {200, "arrived"});
    HttpDownloader downloader;
    // The same downloader serves all three addresses in this test: a failed open must leave it
    // ready for the next one.
    EXPECT_EQ(downloader.openUrl((server.base() + "/gone").c_str(), nullptr), HttpDownloader::kBadStatus);
    EXPECT_EQ(downloader.read(nullptr, 10), HttpDownloader::kNotOpen);
    // A redirect to a 200 counts as 200.
    ASSERT_EQ(downloader.openUrl((server.base() + "/later").c_str(), nullptr), 0);
    std::string got;
    EXPECT_EQ(readAll(downloader, got), 0);
    EXPECT_EQ(got, "arrived");
    // A port with no listener gives kOpenFailed, as no answer exists, whereas the 404 above did
    // answer and gives kBadStatus.
    const std::string closed = "http://127.0.0.1:" + std::to_string(webtest::closedPort()) + "/x";
    EXPECT_EQ(downloader.openUrl(closed.c_str(), nullptr), HttpDownloader::kOpenFailed);
    EXPECT_EQ(downloader.read(nullptr, 10), HttpDownloader::kNotOpen);
}

TEST(net_download, BodyWithoutLengthOrChunkedEndsCleanly) {
    const std::string body = downloadPattern(20000);
    FaultServer server;
    server.route("/nolength", {200, body, Mode::NoLength});
    server.route("/chunked", {200, body, Mode::Chunked});
    for (const char* path : {"/nolength", "/chunked"}) {
        testsupport::TemporaryFolder folder;
        HttpDownloader downloader;
        ASSERT_EQ(downloader.openUrl((server.base() + path).c_str(), nullptr), 0) << path;
        // Zero stands for an unknown length here, not for an empty body. The end has to come from
        // the closed connection or the last chunk, and a caller must not take 0 as a reason to
        // stop reading.
        EXPECT_EQ(downloader.getContentLength(), 0) << path;
        ASSERT_TRUE(downloader.openFile((folder / "f").c_str(), nullptr));
        std::string got;
        EXPECT_EQ(readAll(downloader, got), 0) << path;
        downloader.close();
        EXPECT_EQ(got, body) << path;
        EXPECT_EQ(testsupport::readFile(folder / "f"), body) << path;
    }
}

TEST(net_download, RequestUrlTable) {
    struct Case {
        const char* url;
        const char* subPath;
        const char* expected;
    };
    const Case cases[] = {
        {"127.0.0.1/a b/c d.txt", nullptr, "http://127.0.0.1/a%20b/c%20d.txt"},
        {"http://h/x", nullptr, "http://h/x"},
        {"https://h/x", nullptr, "https://h/x"},
        // "http://" inside a query does not make a scheme.
        {"h/get?from=http://other/y", nullptr, "http://h/get?from=http://other/y"},
        {"http://h/dir", "my file.txt", "http://h/dir/my file.txt"},
        {"http://h/dir", "", "http://h/dir"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HttpDownloader::requestUrl(c.url, c.subPath), c.expected) << c.url;
    }
    // No length cap: a long address stays whole.
    const std::string longPath(600, 'p');
    EXPECT_EQ(HttpDownloader::requestUrl(("h/" + longPath).c_str(), nullptr), "http://h/" + longPath);
}

TEST(net_download, BlanksReachTheServerEscaped) {
    FaultServer server;
    server.route("/a%20b/my%20file.txt", {200, "spaced"});
    HttpDownloader downloader;
    const std::string url = "127.0.0.1:" + std::to_string(server.port()) + "/a b";
    ASSERT_EQ(downloader.openUrl(url.c_str(), "my file.txt"), 0);
    // The stored address still has the blank of the sub path, yet the server's route is found only
    // under "my%20file.txt". That blank is thus escaped later, on the way to the server.
    EXPECT_EQ(downloader.getUrl(), "http://127.0.0.1:" + std::to_string(server.port()) + "/a%20b/my file.txt");
    std::string got;
    EXPECT_EQ(readAll(downloader, got), 0);
    EXPECT_EQ(got, "spaced");
}

TEST(net_download, StalledServerEndsTheReadWithAnError) {
    // Stands before the downloader so that the short limits already hold when the connection is
    // opened; otherwise the test would wait for the default ones.
    ShortTimeouts shortTimeouts;
    FaultServer server;
    server.route("/stall", {200, downloadPattern(4000), Mode::Stall, "", 0, 0, 1000});
    HttpDownloader downloader;
    ASSERT_EQ(downloader.openUrl((server.base() + "/stall").c_str(), nullptr), 0);
    std::string got;
    EXPECT_EQ(readAll(downloader, got), HttpDownloader::kReadFailed);
    // The 1000 bytes sent before the stall are handed out first; the error comes only when no more
    // arrive.
    EXPECT_EQ(got.size(), 1000u);
}

TEST(net_download, TargetThatCannotBeCreated) {
    testsupport::TemporaryFolder folder;
    const std::string blocker = folder.write("plain-file", "x");
    HttpDownloader downloader;
    // A file stands where a folder would have to be.
    EXPECT_FALSE(downloader.openFile((blocker + "/inside.bin").c_str(), nullptr));
    EXPECT_EQ(downloader.writeBlock("abc", 3), 0);  // no file: nothing to write
}
