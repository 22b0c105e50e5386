/*
 * Drives download elements against a local fault server and checks what their virtual operations
 * report, what lands on disk and what the size calls answer. A recording element stores its events
 * under a mutex, because they arrive on the element's worker thread while the test thread polls
 * them. The usual path is open(), then repeated update() passes until the expected number of
 * events is reached, then a release that waits for the worker before deleting. Opening alone gives
 * no events here: the passes have to run as well.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/script/Zml.h"
#include "core/system/System.h"
#include "net/web/DownLoad.h"
#include "platform/clock.h"
#include "testsupport/FileContents.h"
#include "testsupport/HttpFaultServer.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/TemporaryFolder.h"

using webtest::Answer;
using webtest::FaultServer;
using webtest::Mode;

namespace {

// A download element that records what reaches its virtual operations, and on which thread.
class RecordingDownLoad : public DownLoad {
public:
    // Gives a fresh element and copies no events, callback or counters. The script test registers
    // one instance as a class and relies on this to get a RecordingDownLoad back from the script.
    Item* clone() override { return new RecordingDownLoad(); }
    void OnLoaded() override { note("loaded"); }
    void OnLoaderr() override { note("error"); }
    bool OnRead(const char* bytes, int n) override {
        std::lock_guard lock(mutex_);
        reads.emplace_back(bytes, static_cast<std::size_t>(n));
        // Refuses as many blocks as refuseReads holds, then accepts. With 1, the first call sees 1
        // and returns false, the second sees 0 and returns true; later calls go below zero and
        // still accept.
        return refuseReads-- <= 0;
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> reads;
    std::atomic<int> refuseReads{0};
    std::thread::id eventThread;
    // Whether the element had the child made by its script procedure when the virtual one ran.
    bool procedureRanFirst = false;
    std::function<void(const std::string&)> onEvent;

private:
    // Everything the test thread reads about an event is written under the same lock as the event
    // itself, so once events() shows it, eventThread and procedureRanFirst belong to it or to a
    // later one.
    void note(const std::string& what) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(what);
            eventThread = std::this_thread::get_id();
            // The script's OnLoaded makes a child called "procloaded", which is "proc" plus the
            // event's name. Finding it here means the script procedure had already run when the
            // virtual one was called.
            procedureRanFirst = find(("proc" + what).c_str(), true) != nullptr;
        }
        // Called after the lock is given up: the mutex is not recursive, so a callback that asked
        // for events() under it would deadlock.
        if (onEvent) onEvent(what);
    }
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// Runs the elements' update passes on this thread (the user-interface thread) until the element has
// count events (at most 10 s).
bool pumpUntil(std::vector<RecordingDownLoad*> elements, RecordingDownLoad* watched, std::size_t count) {
    // 2000 turns with 5 ms pauses make the 10 s. The count is a total since the element was made,
    // so an event that came during an earlier wait still counts.
    for (int turn = 0; turn < 2000; ++turn) {
        // Every listed element gets its pass, not only the watched one, since the watched one may
        // be waiting for another to finish.
        for (RecordingDownLoad* element : elements) element->update();
        if (watched->events().size() >= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Frees the element the way the tree does: once its worker has ended (at most 5 s).
void release(RecordingDownLoad* element) {
    // del() comes first because it asks a running transfer to stop; deleting while canRelease() is
    // still false would take the object away from under its worker.
    element->del();
    for (int i = 0; i < 1000 && !element->canRelease(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(element->canRelease());
    delete element;
}

// The process's working folder for relative local names, put back afterwards.
class WorkingFolder {
public:
    // The old folder is read in the initializer list, before the body changes it. Declare this
    // after the TemporaryFolder, so that the process has left that folder when the folder object
    // is destroyed.
    explicit WorkingFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(old_); }

private:
    std::filesystem::path old_;
};

// Letters that step by five: a, f, k, p, u, z, e and so on. As 5 and 26 share no factor, all 26
// letters come before the pattern repeats, so missing or shifted bytes show up in a comparison.
std::string patterned(std::size_t size) {
    std::string bytes(size, 0);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 5) % 26);
    return bytes;
}

}  // namespace

TEST(net_download, ElementDerivesLocalNamesAndFetchesTheFile) {
    testsupport::TemporaryFolder folder;
    WorkingFolder working(folder.path());
    FaultServer server;
    server.route("/files/a.txt", Answer{.status = 200, .body = patterned(3000)});
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string url;
        std::string local;
    };
    const Case cases[] = {
        {hostPort + "/files/a.txt", "127.0.0.1 " + std::to_string(server.port()) + "_files_a.txt"},
        {"http://" + hostPort + "/files/a.txt", "http __127.0.0.1 " + std::to_string(server.port()) + "_files_a.txt"},
    };
    for (const Case& c : cases) {
        auto* element = new RecordingDownLoad();
        element->fun("open", c.url.c_str(), nullptr);
        ASSERT_TRUE(pumpUntil({element}, element, 1)) << c.url;
        EXPECT_EQ(element->events(), std::vector<std::string>{"loaded"});
        EXPECT_NE(element->eventThread, std::this_thread::get_id()) << "virtual operations run on the worker";
        EXPECT_EQ(element->getFileName(), c.local);
        EXPECT_EQ(testsupport::readFile(folder / c.local), patterned(3000));
        int done = 0;
        // The return value is the announced size, the pointer receives the bytes done so far; the
        // percentage follows from the two.
        EXPECT_EQ(element->getFileSize(&done), 3000);
        EXPECT_EQ(done, 3000);
        EXPECT_EQ(element->getDownloadPercent(), 100);
        release(element);
    }
}

TEST(net_download, ElementWithoutAnnouncedLengthEndsLoadedWithZeroPercent) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/n.bin", Answer{.status = 200, .body = patterned(5000), .mode = Mode::NoLength});
    auto* element = new RecordingDownLoad();
    // Starts at -1, a value the element is not expected to report, so a callback that never ran
    // cannot pass for 0 percent.
    std::atomic<int> highestPercent{-1};
    element->onEvent = [&](const std::string&) { highestPercent = element->getDownloadPercent(); };
    element->open(nullptr, (server.base() + "/n.bin").c_str(), (folder / "n.bin").c_str(), 0, 0, nullptr);
    ASSERT_TRUE(pumpUntil({element}, element, 1));
    EXPECT_EQ(element->events(), std::vector<std::string>{"loaded"});
    int done = 0;
    // Without a Content-Length the total stays 0 while the done count still grows to 5000. The
    // percentage has nothing to divide by and stays 0, even though the transfer ends as loaded.
    EXPECT_EQ(element->getFileSize(&done), 0);
    EXPECT_EQ(done, 5000);
    EXPECT_EQ(highestPercent.load(), 0);
    EXPECT_EQ(testsupport::readFile(folder / "n.bin"), patterned(5000));
    release(element);
}

TEST(net_download, ElementWithOtherSchemeNeverStarts) {
    auto* element = new RecordingDownLoad();
    element->fun("open", "ftp://127.0.0.1/x", nullptr);
    // Twenty passes give the element ample chance to start; with an unsupported scheme it has no
    // event to report and no local name.
    for (int i = 0; i < 20; ++i) element->update();
    EXPECT_TRUE(element->events().empty());
    EXPECT_STREQ(element->getFileName(), "");
    release(element);
}

TEST(net_download, CompareLengthKeepsAnUnchangedFileAndRewritesAChangedOne) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    const std::string body = "0123456789abcdefTHE REST OF THE SERVER FILE";
    server.route("/f.bin", Answer{.status = 200, .body = body});
    const std::string url = server.base() + "/f.bin";
    // Same first 16 bytes, different tail: counted as unchanged and left alone.
    const std::string same = folder.write("same.bin", "0123456789abcdefLOCAL TAIL");
    auto* keep = new RecordingDownLoad();
    // The script form of open takes address, local name and compare length in one string,
    // separated by commas. Here 16 bytes are compared, exactly the part both files share.
    keep->fun("open", (url + "," + same + ",16").c_str(), nullptr);
    ASSERT_TRUE(pumpUntil({keep}, keep, 1));
    EXPECT_EQ(keep->events(), std::vector<std::string>{"loaded"});
    EXPECT_EQ(testsupport::readFile(same), "0123456789abcdefLOCAL TAIL");
    EXPECT_TRUE(keep->reads.empty());
    int done = 0;
    // A file counted as unchanged reports the server's full 43 bytes as both size and done,
    // although OnRead got nothing and the local file is shorter.
    EXPECT_EQ(keep->getFileSize(&done), static_cast<int>(body.size()));
    EXPECT_EQ(done, static_cast<int>(body.size()));
    release(keep);
    // A different start: rewritten; the test block counts but is not handed to OnRead.
    const std::string changed = folder.write("changed.bin", "0123456789abcdeXold");
    auto* rewrite = new RecordingDownLoad();
    // The local file has only 19 bytes, so the test block is 19 bytes long whatever the limit. It
    // differs at its sixteenth byte, 'X' against 'f', which forces the rewrite.
    rewrite->fun("open", (url + "," + changed + ",5000").c_str(), nullptr);  // above 1024: 1024
    ASSERT_TRUE(pumpUntil({rewrite}, rewrite, 1));
    EXPECT_EQ(rewrite->events(), std::vector<std::string>{"loaded"});
    EXPECT_EQ(testsupport::readFile(changed), body);
    std::string handed;
    for (const std::string& r : rewrite->reads) handed += r;
    // Of the 43 body bytes the first 19 were used up by the comparison, so OnRead sees the last
    // 24. The file on disk nevertheless holds all 43.
    EXPECT_EQ(handed, body.substr(19)) << "the 19 bytes read for the test are not passed on";
    release(rewrite);
}

TEST(net_download, TwoElementsTransferInTurn) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    // Four pieces of 1000 bytes with pauses keep this transfer open long enough for an overlapping
    // request from the other element to be noticed.
    server.route("/one", Answer{.status = 200, .body = patterned(4000), .mode = Mode::Drip, .dripBytes = 1000,
                                .dripPauseMs = 30});
    server.route("/two", Answer{.status = 200, .body = patterned(2000)});
    auto* first = new RecordingDownLoad();
    auto* second = new RecordingDownLoad();
    // Whichever starts first, the other's request comes only after it has ended.
    std::atomic<int> requestsWhenFirstEnded{-1};
    std::atomic<int> requestsWhenSecondEnded{-1};
    first->onEvent = [&](const std::string&) { requestsWhenFirstEnded = static_cast<int>(server.requests().size()); };
    second->onEvent = [&](const std::string&) { requestsWhenSecondEnded = static_cast<int>(server.requests().size()); };
    first->open(nullptr, (server.base() + "/one").c_str(), (folder / "one").c_str(), 0, 0, nullptr);
    second->open(nullptr, (server.base() + "/two").c_str(), (folder / "two").c_str(), 0, 0, nullptr);
    ASSERT_TRUE(pumpUntil({first, second}, second, 1));
    ASSERT_TRUE(pumpUntil({first, second}, first, 1));
    EXPECT_EQ(first->events(), std::vector<std::string>{"loaded"});
    EXPECT_EQ(second->events(), std::vector<std::string>{"loaded"});
    // The earlier finisher must have seen one request and the later one two. Had the transfers
    // overlapped, the earlier one could have seen two. Taking min and max leaves open which
    // element goes first.
    EXPECT_EQ(std::min(requestsWhenFirstEnded.load(), requestsWhenSecondEnded.load()), 1);
    EXPECT_EQ(std::max(requestsWhenFirstEnded.load(), requestsWhenSecondEnded.load()), 2);
    EXPECT_EQ(testsupport::readFile(folder / "two"), patterned(2000));
    release(first);
    release(second);
}

TEST(net_download, RefusedBlockReportsAnErrorAndRetriesFiveSecondsLater) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/r.bin", Answer{.status = 200, .body = patterned(3000)});
    const std::string target = folder.write("r.bin", "previous");
    // On the manual clock the five-second wait is recorded as sleeps and need not pass in real
    // time. The two take calls throw away what earlier tests left, so the checks below see only
    // this transfer.
    platform::useManualClock(1000);
    platform::takeRecordedSleeps();
    testsupport::takePrintedLines();
    auto* element = new RecordingDownLoad();
    // Must be set before open(), since the worker may ask OnRead as soon as the transfer runs.
    element->refuseReads = 1;
    element->open(nullptr, (server.base() + "/r.bin").c_str(), target.c_str(), 0, 0, nullptr);
    ASSERT_TRUE(pumpUntil({element}, element, 2));
    EXPECT_EQ(element->events(), (std::vector<std::string>{"error", "loaded"}));
    EXPECT_EQ(server.requestCount("/r.bin"), 2);
    EXPECT_EQ(testsupport::readFile(target), patterned(3000));
    int waited = 0;
    // The wait is made of 100 ms slices, so 5000 ms needs at least fifty of them. Sleeps of other
    // lengths belong to something else and are left out.
    for (std::int64_t ms : platform::takeRecordedSleeps()) {
        if (ms == 100) waited += 100;
    }
    EXPECT_GE(waited, 5000);
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), "re download["));
    release(element);
    platform::useRealClock();
}

TEST(net_download, ScriptProceduresRunInTheUpdatePassBeforeTheVirtualOnes) {
    testsupport::TemporaryFolder folder;
    FaultServer server;
    server.route("/s.txt", Answer{.status = 200, .body = "script"});
    System::addClass("recdownload", new RecordingDownLoad());
    Item parent;
    // The script creates the element as a child of parent, through the class registered above. The
    // parent owns it, so this test must not call release(), which would delete it a second time.
    Zml::run("new recdownload{name=dl;void OnLoaded(){new item{name=procloaded}}}", nullptr, &parent);
    auto* element = dynamic_cast<RecordingDownLoad*>(parent.find("dl", true));
    ASSERT_NE(element, nullptr);
    element->fun("open", (server.base() + "/s.txt," + (folder / "s.txt")).c_str(), nullptr);
    ASSERT_TRUE(pumpUntil({element}, element, 1));
    EXPECT_TRUE(element->procedureRanFirst);
    EXPECT_NE(element->find("procloaded", true), nullptr);
    EXPECT_EQ(testsupport::readFile(folder / "s.txt"), "script");
    // The parent frees it at the end: not before its worker has ended.
    for (int i = 0; i < 1000 && !element->canRelease(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(element->canRelease());
}

TEST(net_download, DeletedElementStopsAStalledTransfer) {
    FaultServer server;
    // Sends 100 of 5000 bytes and then nothing more, so only del() can end this transfer quickly.
    server.route("/stall", Answer{.status = 200, .body = patterned(5000), .mode = Mode::Stall, .cutAfter = 100});
    testsupport::TemporaryFolder folder;
    auto* element = new RecordingDownLoad();
    element->open(nullptr, (server.base() + "/stall").c_str(), (folder / "s").c_str(), 0, 0, nullptr);
    element->update();
    // Waits up to 2 s for the request to arrive, so that del() meets a transfer under way and not
    // one that has yet to start.
    for (int i = 0; i < 400 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(element->del());
    // As the tree frees a deleted element: only once nothing of it runs any more.
    bool releasable = false;
    for (int i = 0; i < 400 && !(releasable = element->canRelease()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(releasable);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    // Calls del() a second time on the stopped element before deleting it; the target is checked
    // afterwards, as the partial 100 bytes must not appear under its name.
    release(element);
    EXPECT_FALSE(std::filesystem::exists(folder / "s"));
}
