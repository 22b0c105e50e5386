// The lesson-pack download list: rows in a headless window download from nginx (and from the fault
// server for failures) into "RecvData/" beside their page, share a download, check a copy already
// there, and open the player page once the pack is whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Control.h"
#include "Fetch.h"
#include "FetchRules.h"
#include "core/files/File.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/images/Images.h"
#include "render/pictures/PictureLoader.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"
#include "testsupport/ConsoleLines.h"
#include "testsupport/FileContents.h"
#include "testsupport/HttpFaultServer.h"
#include "testsupport/NginxServer.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

using namespace lessonfetch;
using testsupport::linesContain;
using testsupport::takeConsoleLines;
namespace fs = std::filesystem;

namespace {

// The rows' buttons are control's "CMyButton": a reference into the plug-in keeps the linker from
// dropping it, so it loads and registers its classes.
[[maybe_unused]] bool (*const keepControl)(const char*) = &control::truthText;

// --- The rules, as a table ---

TEST(lesson_tools_fetch_rules, FileNamesComeOnlyFromBarePackNames) {
    const struct {
        const char* url;
        const char* name;  // null: refused
    } cases[] = {
        {"http://127.0.0.1/lessons/lesson3.zpk", "lesson3.zpk"},
        {"http://h/a.ZPK", "a.ZPK"},
        {"http://h/a.zpk?x=../../y", "a.zpk"},
        {"http://h/a.zpk#part", "a.zpk"},
        {"http://h/dir/", nullptr},
        {"http://h/..", nullptr},
        {"http://h/a%2F..zpk", nullptr},
        {"http://h/x\\..\\y.zpk", nullptr},
        {"http://h/x\\y.zpk", nullptr},
        {"http://h/c:x.zpk", nullptr},
        {"http://h/.zpk", nullptr},
        {"http://h/a.zip", nullptr},
        {"http://h/a\x01.zpk", nullptr},
        {"http://h", nullptr},
        {"", nullptr},
        {"lesson.zpk", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto name = packFileName(c.url);
        if (c.name) {
            ASSERT_TRUE(name.has_value());
            EXPECT_EQ(*name, c.name);
        } else {
            EXPECT_FALSE(name.has_value()) << *name;
        }
    }
}

TEST(lesson_tools_fetch_rules, PageNumbersTakeOnlyWholeDecimals) {
    // The last two values stand on either side of the limit: INT64_MAX is still read, while twenty
    // nines overflow and give 0 rather than a clipped number.
    const struct {
        const char* text;
        std::int64_t value;
    } cases[] = {{"1300000000", 1300000000}, {"5000000000", 5000000000LL}, {"12x", 12}, {"x12", 0}, {"", 0},
                 {"-5", 0}, {"99999999999999999999", 0}, {"9223372036854775807", INT64_MAX}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(pageNumber(c.text), c.value);
    }
    // A copy matches on the whole size, not its low 32 bits.
    EXPECT_FALSE(copyMatches(0x100000010ULL, 5, 0x10, 5));
    EXPECT_TRUE(copyMatches(0x100000010ULL, 5, 0x100000010LL, 5));
    // Size agrees here and the time is one second off, so there is no tolerance in the time check.
    EXPECT_FALSE(copyMatches(16, 6, 16, 5));
}

// --- Rows in a window ---

// The player page's player: records what it is asked to read.
class ReadPakRecorder : public Item {
public:
    Item* clone() override { return new ReadPakRecorder(); }
    const char* getClassName() override { return "ReadPakRecorder"; }
    // Codes are hashes of method names, so the name is hashed again to compare. The printed line
    // is what the tests look for as proof that the player page was loaded and asked for a pack;
    // other calls go on to Item.
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        if (code == System::hascord("ReadPak")) {
            System::Print("ReadPak asked for %s", args ? args : "");
            return 1;
        }
        return Item::fun(code, args, caller);
    }
    using Item::fun;
};

class lesson_tools_fetch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The class table outlives a single suite, so a name that is already registered is left as
        // it is.
        for (const char* name : {"item", "window", "img", "images"}) {
            if (System::getClassModl(name) != nullptr) continue;
            if (std::string(name) == "item") System::addClass(name, new Item());
            if (std::string(name) == "window") System::addClass(name, new Window());
            if (std::string(name) == "img" || std::string(name) == "images") System::addClass(name, new Images());
        }
        if (System::getClassModl("ReadPakRecorder") == nullptr) System::addClass("ReadPakRecorder", new ReadPakRecorder());
        registerTextClasses();
        pictures::installPictureReaders();
    }
    void SetUp() override {
        ASSERT_TRUE(nginx.running());
        pages = drive.path() / "app" / "pages";
        fs::create_directories(pages);
        pack = std::string(70000, '\0');
        // The bytes repeat with no period of 256: offset 0 holds 0, offset 256 holds (1792 + 1)
        // mod 256 = 1. A block written twice or at the wrong offset therefore shows up when the
        // file is compared.
        for (std::size_t i = 0; i < pack.size(); ++i) pack[i] = static_cast<char>(i * 7 + i / 251);
        testsupport::writeFile(nginx.root() / "lesson3.zpk", pack);
        testsupport::writeFile(pages / "player.htm", "<ReadPakRecorder name=nPlayer></ReadPakRecorder>");
        openWindow(window);
        // Lines printed during the setup are dropped, so a test finds only what its own rows
        // print.
        takeConsoleLines();
    }
    void TearDown() override {
        // Both windows are emptied, though most tests leave the second one unopened.
        for (Window* each : {&window, &later}) {
            each->delAllChild();
            // Downloads end their workers before the tree frees them (at most 5 s).
            for (int i = 0; i < 1000 && !each->__tidy(); ++i) platform::sleepMs(5);
        }
        File::releaseAllMemFile();
        Graphics::releaseAllImages();
    }
    static void openWindow(Window& w) {
        w.setSize(400, 300);
        w.OnCreat();
    }
    // Makes a row the way a page would. The page's path has to be set before the first update
    // pass, because the download folder comes from it, and so do the URL, size and date, because
    // that pass prepares and starts the row. An empty size or date is not handed over at all.
    DownItem* row(Window& w, const std::string& url, const std::string& size = "", const std::string& date = "") {
        auto* made = dynamic_cast<DownItem*>(static_cast<Item*>(static_cast<ItemBase*>(System::newClass("DownItem"))));
        EXPECT_NE(made, nullptr);
        w.append(made);
        made->__setCreateFile(&pageName);
        made->OnCreat();
        made->fun("FileSrc", url.c_str(), nullptr);
        if (!size.empty()) made->fun("FileSize", size.c_str(), nullptr);
        if (!date.empty()) made->fun("FileDate", date.c_str(), nullptr);
        w.update();  // the first pass creates the row's parts and starts it
        return made;
    }
    // Update passes until done, for at most 20 s.
    bool pumpUntil(const std::function<bool()>& done, Window& w) {
        for (int i = 0; i < 4000; ++i) {
            // The pass comes before the question, since a row takes over its download's state in
            // its own update on this thread; sleeping alone would change nothing.
            w.update();
            if (done()) return true;
            platform::sleepMs(5);
        }
        return false;
    }
    bool pumpUntil(const std::function<bool()>& done) { return pumpUntil(done, window); }
    std::string gaugeText(DownItem* r) {
        // A row has no gauge text before its first pass, and the text may have no source yet; both
        // read as an empty string.
        const char* text = r->gaugeText() ? r->gaugeText()->getSrc() : nullptr;
        return text ? text : "";
    }
    fs::path target() const { return pages / "RecvData" / "lesson3.zpk"; }
    std::string url(const char* name = "lesson3.zpk") const { return nginx.base() + "/" + name; }

    testsupport::TemporaryFolder temporary;
    testsupport::TemporaryFolder drive;
    // Maps "D:" to the temporary folder, so "D:/app/pages/list.htm" lies in the folder the tests
    // look at as pages. It is declared after drive, whose path it needs, and before the windows,
    // which are destroyed first and so still have the mapping.
    const testsupport::ScopedSetting driveD{"QEL_DRIVE_D", drive.path().string()};
    testsupport::NginxServer nginx{temporary.path() / "nginx"};
    std::string pageName = "D:/app/pages/list.htm";
    fs::path pages;
    std::string pack;
    Window window;
    Window later;
};

TEST_F(lesson_tools_fetch, RowsDownloadBesideThePageShareAndOpenThePlayer) {
    DownItem* first = row(window, url());
    EXPECT_TRUE(first->busy());
    EXPECT_EQ(first->downloadFolder(), "D:/app/pages/RecvData/");
    // Same window and same file name, so the manager answers Shared and the second row takes over
    // the first one's download, the entry numbered 0.
    DownItem* second = row(window, url());
    auto lines = takeConsoleLines();
    EXPECT_TRUE(linesContain(lines, "与0号下载重复：FileName = lesson3.zpk"));
    EXPECT_EQ(second->currentDownload(), first->currentDownload());
    first->fun("Download", "", nullptr);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "DownLoading...Please wait..."));
    // Play needs a whole pack; before that it must not open a window.
    first->fun("Play", "", nullptr);  // not whole yet: nothing
    EXPECT_EQ(window.find("PlayerWindow", true), nullptr);

    // One transfer has to finish both rows, so both gauges are awaited.
    ASSERT_TRUE(pumpUntil([&] { return gaugeText(first) == "下载完毕!" && gaugeText(second) == "下载完毕!"; }))
        << gaugeText(first);
    EXPECT_EQ(testsupport::readFile(target()), pack);
    EXPECT_EQ(first->progress(), 100);
    EXPECT_TRUE(first->playButton()->isVisible());
    takeConsoleLines();
    first->fun("Play", "", nullptr);
    ASSERT_NE(window.find("PlayerWindow", true), nullptr);
    lines = takeConsoleLines();
    EXPECT_TRUE(linesContain(lines, "Name=PlayerWindow"));
    // The player gets the pack's name without its extension.
    EXPECT_TRUE(linesContain(lines, "ReadPak asked for lesson3"));
    // A second Play finds the window by its name and reports it instead of opening another.
    second->fun("Play", "", nullptr);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "播放器窗口依旧存在"));
}

TEST_F(lesson_tools_fetch, AWrongCopyIsFetchedAgainAndAFixedCopyMatchesInAnyZone) {
    fs::create_directories(target().parent_path());
    // Five bytes against a pack of 70000: the size alone rules this copy out, so the row deletes
    // it and downloads the pack again.
    testsupport::writeFile(target(), "stale");
    const std::string size = std::to_string(pack.size());
    const std::string date = "1300000000";
    DownItem* first = row(window, url(), size, date);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "文件大小或创建时间不匹配，删除文件"));
    ASSERT_TRUE(pumpUntil([&] { return gaugeText(first) == "下载完毕!"; }));
    EXPECT_EQ(testsupport::readFile(target()), pack);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "将时间同步到：1300000000"));
    struct stat status {};
    ASSERT_EQ(::stat(target().c_str(), &status), 0);
    // The finished file carries the server's date, not the time of the download. Without this the
    // next check of the copy would fail and the pack would be fetched each time.
    EXPECT_EQ(status.st_mtim.tv_sec, 1300000000);

    // The page opened again later (a window of its own), in two time zones.
    const char* zone = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer getenv gave.
    const std::string savedZone = zone ? zone : "";
    // The zones are eight hours apart, so a check that mixed in local time would be off by 28800
    // seconds in Shanghai and could not match in both.
    for (const char* tz : {"Asia/Shanghai", "UTC"}) {
        SCOPED_TRACE(tz);
        ::setenv("TZ", tz, 1);
        ::tzset();
        // The row of the previous zone goes first, so each zone's check starts in a window without
        // earlier rows.
        later.delAllChild();
        for (int i = 0; i < 1000 && !later.__tidy(); ++i) platform::sleepMs(5);
        openWindow(later);
        takeConsoleLines();
        DownItem* again = row(later, url(), size, date);
        EXPECT_TRUE(linesContain(takeConsoleLines(), "文件匹配"));
        EXPECT_FALSE(again->busy());
        // The match is found in the first pass; one more pass is given before the gauge is read.
        later.update();
        EXPECT_EQ(gaugeText(again), "下载完毕!");
    }
    if (zone) {
        ::setenv("TZ", savedZone.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

// Covers two kinds of failure, a 404 and a connection cut after 1000 of 70000 bytes. Neither may
// leave a file under the pack's name, since a partial one could be taken for a copy.
TEST_F(lesson_tools_fetch, FailedTransfersLeaveNoFileAndStopThenDownloadStartsAgain) {
    webtest::FaultServer faults;
    faults.route("/lesson3.zpk", webtest::Answer{404, "not here"});
    DownItem* failing = row(window, faults.base() + "/lesson3.zpk");
    ASSERT_TRUE(pumpUntil([&] { return faults.requestCount("/lesson3.zpk") >= 1; }));
    // The request has only been seen by the server at this point; these passes let the row deal
    // with the answer.
    for (int i = 0; i < 40; ++i) window.update();
    EXPECT_FALSE(fs::exists(target()));
    // A failed transfer does not end the row's busy state by itself; StopDownload does, as shown
    // below.
    EXPECT_TRUE(failing->busy());

    webtest::Answer cut{200, pack, webtest::Mode::Cut};
    cut.cutAfter = 1000;
    faults.route("/cut.zpk", cut);
    DownItem* cutRow = row(window, faults.base() + "/cut.zpk");
    ASSERT_TRUE(pumpUntil([&] { return faults.requestCount("/cut.zpk") >= 1; }));
    for (int i = 0; i < 40; ++i) window.update();
    EXPECT_FALSE(fs::exists(pages / "RecvData" / "cut.zpk"));
    EXPECT_TRUE(cutRow->busy());
    cutRow->fun("StopDownload", "", nullptr);

    // The answer is replaced before the restart, so the new download of the same URL succeeds.
    faults.route("/lesson3.zpk", webtest::Answer{200, pack});
    failing->fun("StopDownload", "", nullptr);
    EXPECT_FALSE(failing->busy());
    takeConsoleLines();
    failing->fun("Download", "", nullptr);
    EXPECT_FALSE(linesContain(takeConsoleLines(), "重复"));  // the stopped download is no longer listed
    ASSERT_TRUE(pumpUntil([&] { return gaugeText(failing) == "下载完毕!"; }));
    EXPECT_EQ(testsupport::readFile(target()), pack);
}

// Stopping takes the download off the manager's list. If it stayed there, a later row of the same
// file would be handed a transfer that no longer runs and would wait for ever.
TEST_F(lesson_tools_fetch, AStoppedDownloadIsNotSharedWithALaterRow) {
    DownItem* first = row(window, url());
    first->fun("StopDownload", "", nullptr);
    takeConsoleLines();
    DownItem* second = row(window, url());
    const auto lines = takeConsoleLines();
    EXPECT_FALSE(linesContain(lines, "重复"));
    EXPECT_TRUE(linesContain(lines, "0：正在下载lesson3.zpk"));
    EXPECT_NE(second->currentDownload(), first->currentDownload());
    ASSERT_TRUE(pumpUntil([&] { return gaugeText(second) == "下载完毕!"; }));
}

TEST_F(lesson_tools_fetch, ADeletedRowsDownloadGoesOnInTheWindow) {
    DownItem* first = row(window, url());
    // Taken before the row is deleted, because the row must not be asked for it afterwards.
    MyDownload* download = first->currentDownload();
    takeConsoleLines();
    first->del();
    EXPECT_TRUE(linesContain(takeConsoleLines(), "从下载管理器中找到该下载进程"));
    // The download moves from the row to the window, which keeps it alive and running until the
    // pack is whole.
    EXPECT_EQ(download->getParent(), static_cast<Item*>(&window));
    ASSERT_TRUE(pumpUntil([&] { return download->loaded(); }));
    EXPECT_EQ(testsupport::readFile(target()), pack);
}

TEST_F(lesson_tools_fetch, TheTestElementClosesItsWindowByKeyboard) {
    HWND native = window.getHWnd();
    ASSERT_NE(native, nullptr);
    MSG drained;
    // Messages left from creating the window are removed first, so that those read below come from
    // the probe.
    while (platform::peekMessage(&drained, native, platform::PM_REMOVE)) {
    }
    auto* probe = static_cast<Item*>(static_cast<ItemBase*>(System::newClass("test")));
    ASSERT_NE(probe, nullptr);
    window.append(probe);
    probe->fun("aaa", "", nullptr);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "asdasd"));
    // Alt down, F4 down, F4 up, Alt up. The final release is a plain WM_KEYUP, unlike the three
    // system key messages before it.
    const std::vector<std::pair<UINT, WPARAM>> expected = {
        {WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, VK_F4}, {WM_SYSKEYUP, VK_F4}, {WM_KEYUP, VK_MENU}};
    std::vector<std::pair<UINT, WPARAM>> posted;
    MSG message;
    // Reads up to eight key messages though four are expected, so a sequence posted twice fails
    // the comparison instead of going unnoticed.
    while (posted.size() < 8 && platform::peekMessage(&message, native, platform::PM_REMOVE)) {
        if (message.message >= WM_KEYDOWN && message.message <= WM_SYSKEYUP) posted.emplace_back(message.message, message.wParam);
    }
    EXPECT_EQ(posted, expected);
}

TEST_F(lesson_tools_fetch, BadNamesAndNetworkPagesFailThePreparation) {
    // The third URL has a pack name only in its query, which is cut off and leaves an empty
    // segment. The junk size and the overflowing date both read as 0 and must not upset the row.
    for (const std::string& bad : {nginx.base() + "/", nginx.base() + "/..", nginx.base() + "/?x=a.zpk",
                                   nginx.base() + "/a%2F..zpk", nginx.base() + "/x\\y.zpk"}) {
        SCOPED_TRACE(bad);
        DownItem* r = row(window, bad, "junk", "99999999999999999999");
        EXPECT_TRUE(linesContain(takeConsoleLines(), "初始化失败"));
        EXPECT_FALSE(r->busy());
    }
    // The URL is a good one here; only the page differs. A page that came over the network has no
    // local folder to put "RecvData/" beside, so the preparation fails.
    pageName = "http://example.invalid/pages/list.htm";
    DownItem* network = row(window, url());
    EXPECT_TRUE(linesContain(takeConsoleLines(), "初始化失败"));
    EXPECT_FALSE(network->busy());
    EXPECT_FALSE(fs::exists(pages / "RecvData" / "a.zpk"));
}

}  // namespace
