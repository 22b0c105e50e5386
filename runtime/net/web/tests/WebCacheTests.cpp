/*
 * Runs WebFileLib::load against a local server that can answer slowly, cut a body short or refuse,
 * and checks which messages reach each user. A Listener records them under a mutex, because
 * transfers report from their own thread; the test thread waits on it and then examines a copy.
 * Each test that loads redirects the cache to a temporary folder through CacheGuard, which must be
 * destroyed before the server and the listeners that a running transfer still uses.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/HttpFaultServer.h"
#include "WebTestSupport.h"
#include "core/files/File.h"
#include "core/items/Item.h"
#include "core/system/String.h"
#include "net/web/HttpDownloader.h"
#include "net/web/WebFile.h"
#include "net/web/WebFileLib.h"
#include "testsupport/FileContents.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/TemporaryFolder.h"

using webtest::Answer;
using webtest::FaultServer;
using webtest::Mode;

namespace {

struct Message {
    WebFile* file;
    std::string url;
    std::string local;
    int bytes;
    // 100 means complete, a negative value is an error code, and 0 to 99 is the progress of a
    // running transfer.
    int percent;
    std::string tag;
    std::thread::id thread;
};

// An element that keeps every download message it is given.
class Listener : public Item {
public:
    void OnDownload(WebFile* file, const char* url, const char* local, int bytes, int percent,
                    const char* tag) override {
        {
            std::lock_guard lock(mutex_);
            // Null texts become empty strings, since a std::string must not be built from a null
            // pointer.
            messages_.push_back({file, url ? url : "", local ? local : "", bytes, percent, tag ? tag : "",
                                 std::this_thread::get_id()});
        }
        changed_.notify_all();
    }
    // Waits (at most 10 s) for a message with a final percent (100 or an error code).
    bool waitFinal() {
        std::unique_lock lock(mutex_);
        // The whole history is searched, not just the newest message, so once a failure is stored
        // this returns true at once; a test that expects a retry has to wait by count. A timeout
        // gives false.
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] {
            for (const Message& m : messages_) {
                if (m.percent == 100 || m.percent < 0) return true;
            }
            return false;
        });
    }
    // Waits at most 10 s until count messages have arrived in total. Messages are never removed,
    // so a count already reached returns at once.
    bool waitCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return messages_.size() >= count; });
    }
    std::vector<Message> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Message> messages_;
};

// Declared after the server and the listeners: stops every web file before they go.
class CacheGuard {
public:
    explicit CacheGuard(const std::string& cacheFolder) : old_(File::getCurPath()) {
        File::setCurPath(cacheFolder.c_str());
    }
    ~CacheGuard() {
        // The web files are released while the cache folder is still current; only then does the
        // path go back.
        WebFileLib::releaseAll();
        File::setCurPath(old_.c_str());
    }

private:
    std::string old_;
};

// Neighbouring bytes differ, so a misplaced piece shows in a comparison: i = 0, 1, 2 give 'A',
// 'H', 'O', and the sequence repeats every 50 bytes.
std::string cachePattern(std::size_t size) {
    std::string bytes(size, 0);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (i * 7) % 50);
    return bytes;
}

// Waits (at most 5 s) until the web file's thread has ended.
bool threadEnded(WebFile* file) {
    for (int waited = 0; !file->hasEnded() && waited < 1000; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return file->hasEnded();
}

// The trailing slash is needed because the cache file name is put directly after the folder text.
std::string folderName(const testsupport::TemporaryFolder& folder) { return folder.path().string() + "/"; }

}  // namespace

// The server holds its answer behind the gate until both loads are made, so neither user can miss
// an early message and the two lists must match entry by entry.
TEST(net_webcache, TwoTaggedUsersShareOneTransferAndHearEveryMessage) {
    const std::string body = cachePattern(5000);
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/shared.bin", Answer{.status = 200, .body = body, .mode = Mode::Drip, .dripBytes = 1500,
                                       .dripPauseMs = 5, .gated = true});
    Listener first;
    Listener second;
    CacheGuard guard(folderName(folder));
    const std::string url = server.base() + "/shared.bin";
    // The fourth argument is the check size: a positive value is the base of the percentages, 0
    // leaves them at 0 until the end, and a negative one accepts a cache file already on disk.
    WebFile* a = WebFileLib::load(0, &first, url.c_str(), static_cast<int>(body.size()), 0, nullptr, "one");
    WebFile* b = WebFileLib::load(0, &second, url.c_str(), static_cast<int>(body.size()), 0, nullptr, "two");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(first.islock());
    server.openGate();
    ASSERT_TRUE(first.waitFinal());
    ASSERT_TRUE(second.waitFinal());
    const std::vector<Message> one = first.messages();
    const std::vector<Message> two = second.messages();
    ASSERT_EQ(one.size(), two.size());
    ASSERT_GE(one.size(), 2u);
    int lastBytes = 0;
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].tag, "one");
        EXPECT_EQ(two[i].tag, "two");
        EXPECT_EQ(one[i].bytes, two[i].bytes);
        EXPECT_EQ(one[i].percent, two[i].percent);
        EXPECT_EQ(one[i].file, a);
        EXPECT_NE(one[i].thread, std::this_thread::get_id());
        EXPECT_GE(one[i].bytes, lastBytes);
        lastBytes = one[i].bytes;
        if (i + 1 < one.size()) {
            // Progress is capped at 99 so that 100 stays reserved for completion: 1024 of 5000
            // bytes gives 20, and a block that reaches 5000 gives 99.
            EXPECT_EQ(one[i].percent, std::min(99, one[i].bytes * 100 / 5000));
            EXPECT_LE(one[i].percent, 99);
        }
    }
    EXPECT_EQ(one.back().percent, 100);
    EXPECT_EQ(one.back().bytes, 5000);
    EXPECT_EQ(server.requestCount("/shared.bin"), 1);
    EXPECT_EQ(testsupport::readFile(one.back().local), body);
    EXPECT_EQ(a->isFinish(), 1);
    // Unlocked after their final message.
    ASSERT_TRUE(threadEnded(a));
    EXPECT_FALSE(first.islock());
    EXPECT_FALSE(second.islock());
}

TEST(net_webcache, FinishedAddressAnswersAtOnceWithoutAddingTheUser) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/done.txt", Answer{.status = 200, .body = "finished"});
    Listener first;
    Listener later;
    CacheGuard guard(folderName(folder));
    const std::string url = server.base() + "/done.txt";
    WebFile* file = WebFileLib::load(0, &first, url.c_str(), 0, 0, nullptr, "t1");
    ASSERT_TRUE(first.waitFinal());
    // Empties the captured output, so the lines read later come from the second load only.
    testsupport::takePrintedLines();
    EXPECT_EQ(WebFileLib::load(0, &later, url.c_str(), 0, 0, nullptr, "t2"), file);
    const std::vector<Message> answer = later.messages();  // given before load returned
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].percent, 100);
    EXPECT_EQ(answer[0].bytes, 0);
    EXPECT_EQ(answer[0].tag, "t2");
    EXPECT_EQ(answer[0].file, file);
    EXPECT_EQ(answer[0].thread, std::this_thread::get_id());
    EXPECT_EQ(testsupport::readFile(answer[0].local), "finished");
    // The late user was answered but not attached to the web file, so it holds no lock.
    EXPECT_FALSE(later.islock());
    EXPECT_EQ(server.requestCount("/done.txt"), 1);
    const std::vector<std::string> lines = testsupport::takePrintedLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("此文件已经下载完毕"), std::string::npos)
        << lines.back();
}

TEST(net_webcache, LocalPathsAnswerAtOnceWithTheirFullName) {
    testsupport::TemporaryFolder folder;
    Listener user;
    CacheGuard guard(folderName(folder));
    const std::string path = folder.write("Lessons/Page.HTM", "x");
    String expected(path);
    File::getFullFileName(expected);
    for (const std::string& url : {"file:///" + path, path}) {
        EXPECT_EQ(WebFileLib::load(0, &user, url.c_str(), 0, 0, nullptr, "local"), nullptr) << url;
    }
    const std::vector<Message> messages = user.messages();
    ASSERT_EQ(messages.size(), 2u);
    for (const Message& m : messages) {
        EXPECT_EQ(m.file, nullptr);
        EXPECT_EQ(m.url, expected.getString());
        EXPECT_EQ(m.local, expected.getString());
        EXPECT_EQ(m.bytes, 0);
        EXPECT_EQ(m.percent, 100);
        EXPECT_EQ(m.tag, "local");
    }
    // The map records the address under its full name even though load gave back no web file.
    EXPECT_NE(WebFileLib::getWebFileMap()->count(expected.getString()), 0u);
}

TEST(net_webcache, CacheFileNames) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"http://www.host.com/folder/file.ext?a=b", "c:/cache/_www_host_com_folder_file_ext_a_b.tmp"},
        {"http://127.0.0.1:8080/a/b.gml", "c:/cache/_127_0_0_1_8080_a_b_gml.tmp"},
        {"https://www.host.com/folder/file.ext", "c:/cache/s___www_host_com_folder_file_ext.tmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebFile::cacheFileName(c.url, "c:/cache/"), c.expected) << c.url;
    }
}

// Two spellings are in play: the request keeps the capitals, while the map key, the reported url
// and the cache file name are lower-cased.
TEST(net_webcache, MixedCaseAddressIsRequestedAsWritten) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/Dir/Main.GML", Answer{.status = 200, .body = "case kept"});
    Listener user;
    CacheGuard guard(folderName(folder));
    const std::string url = server.base() + "/Dir/Main.GML";
    WebFile* file = WebFileLib::load(0, &user, url.c_str(), 0, 0, nullptr, "");
    ASSERT_TRUE(user.waitFinal());
    const Message last = user.messages().back();
    EXPECT_EQ(last.percent, 100);
    EXPECT_EQ(last.url, server.base() + "/dir/main.gml");
    EXPECT_EQ(last.local, folderName(folder) + "_127_0_0_1_" + std::to_string(server.port()) + "_dir_main_gml.tmp");
    EXPECT_EQ(testsupport::readFile(last.local), "case kept");
    // The key is lower-cased: the other spelling finds the same web file.
    Listener other;
    EXPECT_EQ(WebFileLib::load(0, &other, (server.base() + "/DIR/main.gml").c_str(), 0, 0, nullptr, ""), file);
}

TEST(net_webcache, NegativeCheckSizeUsesAnExistingCacheFile) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    Listener user;
    CacheGuard guard(folderName(folder));
    const std::string url = server.base() + "/cached.txt";
    // Asks for the name that load itself will use; the file has to exist under it before the load
    // starts.
    const std::string local = WebFile::cacheFileName(url, folderName(folder));
    testsupport::writeFile(local, "already here");
    WebFileLib::load(0, &user, url.c_str(), -1, 0, nullptr, "");
    ASSERT_TRUE(user.waitFinal());
    const std::vector<Message> messages = user.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].percent, 100);
    EXPECT_EQ(messages[0].local, local);
    EXPECT_TRUE(server.requests().empty());
}

TEST(net_webcache, NoCheckSizeReportsZeroUntilComplete) {
    const std::string body = cachePattern(4000);
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/plain.bin", Answer{.status = 200, .body = body, .mode = Mode::NoLength});
    Listener user;
    CacheGuard guard(folderName(folder));
    // The 4000 bytes arrive as 1024, 1024, 1024 and 928, each with its own message. With a check
    // size of 0 there is no total to take a percentage of.
    WebFileLib::load(0, &user, (server.base() + "/plain.bin").c_str(), 0, 0, nullptr, "");
    ASSERT_TRUE(user.waitFinal());
    const std::vector<Message> messages = user.messages();
    ASSERT_EQ(messages.size(), 5u);  // four 1024-byte blocks, then the end
    for (std::size_t i = 0; i + 1 < messages.size(); ++i) EXPECT_EQ(messages[i].percent, 0);
    EXPECT_EQ(messages.back().percent, 100);
    EXPECT_EQ(messages.back().bytes, 4000);
}

// A bad status is final: one message and no retry. The failed web file is not reused, so a later
// load of the same address makes a new one and sends a second request.
TEST(net_webcache, RefusedAddressTellsTheUsersAndLoadsAgainLater) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/missing.txt", Answer{.status = 404, .body = "no"});
    Listener user;
    Listener later;
    CacheGuard guard(folderName(folder));
    const std::string url = server.base() + "/missing.txt";
    WebFile* first = WebFileLib::load(0, &user, url.c_str(), 0, 0, nullptr, "");
    ASSERT_TRUE(user.waitFinal());
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_EQ(user.messages()[0].percent, HttpDownloader::kBadStatus);
    EXPECT_EQ(first->isFinish(), 0);
    ASSERT_TRUE(threadEnded(first));
    EXPECT_FALSE(user.islock());
    server.route("/missing.txt", Answer{.status = 200, .body = "now here"});
    WebFile* second = WebFileLib::load(0, &later, url.c_str(), 0, 0, nullptr, "");
    EXPECT_NE(second, first);
    ASSERT_TRUE(later.waitFinal());
    EXPECT_EQ(later.messages().back().percent, 100);
    EXPECT_EQ(testsupport::readFile(later.messages().back().local), "now here");
    EXPECT_EQ(server.requestCount("/missing.txt"), 2);
}

// Unlike a bad status, a cut body is tried again by the web file itself: load is called just once
// here, and the route is swapped so that a later attempt gets all 3000 bytes.
TEST(net_webcache, FailedAttemptIsReportedAndRetried) {
    const std::string body = cachePattern(3000);
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/flaky.bin", Answer{.status = 200, .body = body, .mode = Mode::Cut, .cutAfter = 100});
    Listener user;
    CacheGuard guard(folderName(folder));
    WebFileLib::load(0, &user, (server.base() + "/flaky.bin").c_str(), 3000, 0, nullptr, "");
    ASSERT_TRUE(user.waitFinal());
    const std::vector<Message> failed = user.messages();
    EXPECT_EQ(failed.back().percent, WebFile::kReadFailed);
    // Nothing of the cut body is left as the cache file.
    EXPECT_FALSE(std::filesystem::exists(failed.back().local));
    server.route("/flaky.bin", Answer{.status = 200, .body = body});
    // waitFinal would return at once, since the failure is still in the list. So this waits for
    // one more message, then polls up to 200 times 25 ms, or 5 s, for the 100.
    ASSERT_TRUE(user.waitCount(failed.size() + 1));
    for (int waited = 0; user.messages().back().percent != 100 && waited < 200; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(user.messages().back().percent, 100);
    EXPECT_EQ(testsupport::readFile(user.messages().back().local), body);
}

TEST(net_webcache, CacheFileThatCannotBeCreatedStopsWithAWriteError) {
    testsupport::TemporaryFolder folder;
    const std::string blocker = folder.write("not-a-folder", "x");
    FaultServer server;
    server.route("/f.txt", Answer{.status = 200, .body = "data"});
    Listener user;
    // The cache folder is a path below an ordinary file, so no file can be created in it.
    CacheGuard guard(blocker + "/");
    WebFile* file = WebFileLib::load(0, &user, (server.base() + "/f.txt").c_str(), 0, 0, nullptr, "");
    ASSERT_TRUE(user.waitFinal());
    ASSERT_EQ(user.messages().size(), 1u);
    EXPECT_EQ(user.messages()[0].percent, WebFile::kCannotSave);
    EXPECT_TRUE(threadEnded(file));
    EXPECT_FALSE(user.islock());
    // A write error ends the web file instead of starting another attempt, hence a single request.
    EXPECT_EQ(server.requestCount("/f.txt"), 1);
}

TEST(net_webcache, ShutDownDuringADripEndsWithoutAFinalMessage) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    // 200000 bytes in pieces of 100 with 50 ms between them take about 100 s, so the transfer is
    // still running when it is released.
    server.route("/slow.bin", Answer{.status = 200, .body = cachePattern(200000), .mode = Mode::Drip, .dripBytes = 100,
                                     .dripPauseMs = 50});
    Listener user;
    {
        CacheGuard guard(folderName(folder));
        WebFileLib::load(0, &user, (server.base() + "/slow.bin").c_str(), 200000, 0, nullptr, "");
        ASSERT_TRUE(user.waitCount(1));
        const auto before = std::chrono::steady_clock::now();
        WebFileLib::releaseAll();
        // Far below the 100 s of the full drip, so releaseAll must have interrupted the transfer
        // rather than waited for it.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    }
    const std::vector<Message> messages = user.messages();
    // Neither 100 nor an error code may appear. Progress is still 0 because 1 percent needs 2000
    // bytes, which is 20 pieces or about 1 s of dripping.
    for (const Message& m : messages) EXPECT_EQ(m.percent, 0);
    EXPECT_TRUE(WebFileLib::getWebFileMap()->empty());
}

TEST(net_webcache, RemovedAddressIsFetchedAgainByTheNextLoad) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/page.htm", Answer{.status = 200, .body = "first"});
    Listener user;
    Listener later;
    CacheGuard guard(folderName(folder));
    const std::string url = server.base() + "/page.htm";
    WebFile* first = WebFileLib::load(0, &user, url.c_str(), 0, 0, nullptr, "");
    ASSERT_TRUE(user.waitFinal());
    testsupport::takePrintedLines();
    // The first call finds the entry, the second finds none; the two printed lines tell these
    // cases apart.
    WebFileLib::remove(url.c_str());
    WebFileLib::remove(url.c_str());
    const std::vector<std::string> lines = testsupport::takePrintedLines();
    EXPECT_TRUE(testsupport::printedLineContains(lines, "weblib:remove :" + url));
    EXPECT_TRUE(testsupport::printedLineContains(lines, "weblib:remove no:" + url));
    server.route("/page.htm", Answer{.status = 200, .body = "second"});
    // A removed address gets a new web file and a new request, although the first load already
    // left a cache file.
    WebFile* second = WebFileLib::load(0, &later, url.c_str(), 0, 0, nullptr, "");
    EXPECT_NE(second, first);
    ASSERT_TRUE(later.waitFinal());
    EXPECT_EQ(testsupport::readFile(later.messages().back().local), "second");
    EXPECT_EQ(server.requestCount("/page.htm"), 2);
}
