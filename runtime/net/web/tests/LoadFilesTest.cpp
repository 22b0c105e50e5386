// The file preloader: its width as the list is processed, its completion, the lines "autoAddFile"
// writes into its script file, and relative paths.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/files/File.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "net/web/LoadFiles.h"
#include "platform/msgbox.h"
#include "testsupport/FileContents.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/TemporaryFolder.h"

namespace {

class Preloader : public ::testing::Test {
protected:
    void SetUp() override {
        // A function-local static registers the classes once per process, although SetUp runs
        // again before each test of the fixture. A failed registration is remembered too and fails
        // those tests at the assertion below.
        static const bool registered = [] {
            registerLoadFilesClass();
            return System::addClass("item", new Item());
        }();
        ASSERT_TRUE(registered);
        root_ = new Item();
        System::Print("test start\n");  // the process's first printed line is never shown
        // Discards what was printed so far, so that a test counts only its own lines.
        testsupport::takePrintedLines();
    }
    void TearDown() override {
        // The hook is global, so it is cleared here for the tests that follow. The tree is then
        // taken down in order: del() and __tidy() on the root before the delete, and the cached
        // files last, when no element is left to use them.
        LoadFiles::setFetchedFiles(nullptr);
        root_->del();
        root_->__tidy();
        delete root_;
        File::releaseAllMemFile();
    }
    std::string write(const std::string& name, const std::string& text) {
        const std::string path = folder_ / name;
        testsupport::writeFile(path, text);
        return path;
    }
    static int count(const std::vector<std::string>& lines, const std::string& text) {
        int found = 0;
        // Counts lines that contain the text, not occurrences: a line holding it twice adds one.
        for (const std::string& line : lines) found += line.find(text) != std::string::npos ? 1 : 0;
        return found;
    }

    testsupport::TemporaryFolder folder_;
    Item* root_ = nullptr;
};

class CountingPreloader : public LoadFiles {
public:
    // Counts the native callback. The script handler of the same event is counted separately,
    // through the line it prints, so the test sees both paths.
    void OnLoadok() override { ++completions; }
    int completions = 0;
};

}  // namespace

TEST_F(Preloader, WidthGrowsByQuartersAndCompletionComesOnce) {
    auto* preloader = new CountingPreloader();
    root_->append(preloader);
    preloader->setSize(200, 10);
    preloader->zml("void onloadok(){print(load ok)}");
    for (const char* name : {"a.txt", "missing.txt", "c.txt", "d.txt"}) {
        // missing.txt is added to the list like the others but never written, so the second step
        // has to cope with a file that cannot be loaded.
        if (std::string(name) != "missing.txt") write(name, "content of " + std::string(name));
        preloader->addfile((folder_ / name).c_str());
    }
    ASSERT_EQ(preloader->listSize(), 4u);
    // With false the list is not worked off in the background; the test takes each step itself
    // through loadNext(), which makes the widths below predictable.
    preloader->beginLoading(false);
    EXPECT_EQ(preloader->getLoaded(), 0);
    // The full width is 200 and there are four files, so a step adds 200 / 4 = 50 and getLoaded()
    // rises by 25. The missing file counts as a step too.
    const int widths[] = {50, 100, 150, 200};
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        // loadNext() tells whether files remain, so it is true for steps 0 to 2 and false for the
        // one that handles the last file.
        EXPECT_EQ(preloader->loadNext(), step < 3);
        preloader->update();
        EXPECT_EQ(preloader->getClientWidth(), widths[step]);
        EXPECT_EQ(preloader->getLoaded(), (step + 1) * 25);
    }
    EXPECT_TRUE(preloader->isLoaded(0));
    EXPECT_FALSE(preloader->isLoaded(1));  // missing: no file, and loading went on
    EXPECT_TRUE(preloader->isLoaded(3));
    // The loaded files stay held in the cache.
    EXPECT_NE(File::findFileInMem((folder_ / "c.txt").c_str()), nullptr);
    // Two further passes after the end show that completion is not reported again.
    preloader->update();
    preloader->update();
    EXPECT_EQ(preloader->completions, 1);
    EXPECT_EQ(count(testsupport::takePrintedLines(), "load ok"), 1);
}

TEST_F(Preloader, EmptyListOnItsThreadKeepsItsWidthAndCompletes) {
    Zml::run("new loadfiles{name=pre;size(120,8);void onloadok(){print(empty done)}}", nullptr, root_);
    auto* preloader = dynamic_cast<LoadFiles*>(root_->find("pre", false));
    ASSERT_NE(preloader, nullptr);
    // An empty list counts as fully loaded from the start, 100 rather than 0, before any update
    // has run.
    EXPECT_EQ(preloader->getLoaded(), 100);
    int done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The completion line appears at some later update, so the loop polls with a limit of 20 s.
    // takePrintedLines() removes what it returns, hence the results are added up in done.
    while (done == 0 && std::chrono::steady_clock::now() < deadline) {
        preloader->update();
        done += count(testsupport::takePrintedLines(), "empty done");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(done, 1);
    preloader->update();
    EXPECT_EQ(count(testsupport::takePrintedLines(), "empty done"), 0);
    EXPECT_EQ(preloader->getClientWidth(), 120);
    // Its thread ended: the element may be freed.
    EXPECT_TRUE(preloader->canRelease());
}

TEST_F(Preloader, ListOnItsThreadLoadsEveryFile) {
    const std::string a = write("one.txt", "1");
    const std::string b = write("two.txt", "22");
    Zml::run(("new loadfiles{name=pre;size(100,8);addfile(" + a + ");addfile(" + b + ")}").c_str(), nullptr, root_);
    auto* preloader = dynamic_cast<LoadFiles*>(root_->find("pre", false));
    ASSERT_NE(preloader, nullptr);
    preloader->update();  // the first pass: created, its thread starts
    // The thread may already have finished here, so neither value can be checked alone. What must
    // not happen is an element that may be freed while files are still outstanding.
    EXPECT_FALSE(preloader->canRelease() && preloader->getLoaded() < 100);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (preloader->getLoaded() < 100 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Reaching 100 comes before the thread's end, so the release is awaited separately. Both loops
    // share one deadline and together take at most 20 s.
    while (!preloader->canRelease() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The width follows only in an update pass, so one is needed after the thread has finished.
    preloader->update();
    EXPECT_EQ(preloader->getClientWidth(), 100);
    EXPECT_TRUE(preloader->isLoaded(0));
    EXPECT_TRUE(preloader->isLoaded(1));
}

TEST_F(Preloader, AutoAddFileWritesNewWebFilesOnceAfterTheFirstAddfile) {
    // The addfile line is indented by two tabs and the script has no final newline; both matter
    // for the text expected further down.
    const std::string script = write("page.gml", "new loadfiles{name=pre;size(10,4);\n\t\taddfile(\"$./a.gif\");\n}\nprint(rest);");
    Zml::load(script.c_str(), root_, nullptr);
    auto* preloader = dynamic_cast<LoadFiles*>(root_->find("pre", true));
    ASSERT_NE(preloader, nullptr);
    const std::string folder = folder_ / "";
    // Taken after the element was made, so now + 1 counts as fetched later, while now - 100000
    // lies 100 s before it.
    const std::int64_t now = System::currentTimeMillis();
    // Static, so that the lambda given to setFetchedFiles can return it without a capture.
    static std::vector<LoadFiles::FetchedFile> fetched;
    std::string upper = folder + "A.GIF";
    fetched = {
        {upper, now + 1},                            // listed already, in another case
        {folder + "img/new.gif", now + 1},           // new: written
        {folder + "old.gif", now - 100000},          // fetched before the element was made
        {folder + "bad\");print(x).gif", now + 1},   // would break the script: not written
        {"http://127.0.0.1/far.gif", now + 1},       // nothing in common with the folder
    };
    LoadFiles::setFetchedFiles([] { return fetched; });
    testsupport::takePrintedLines();
    preloader->autoAddFile();
    const std::vector<std::string> printed = testsupport::takePrintedLines();
    // Two of the five entries are written: img/new.gif and the http address. The others are a
    // duplicate, too old, or unfit for the script.
    EXPECT_EQ(count(printed, "LoadFiles add file count=2"), 1);
    const std::string text = testsupport::readFile(script);
    // The new lines follow the existing addfile with its indentation, in the order of the fetched
    // list. An address outside the folder keeps its full form behind "$./", and the file now ends
    // with a newline.
    EXPECT_EQ(text,
              "new loadfiles{name=pre;size(10,4);\n\t\taddfile(\"$./a.gif\");\n"
              "\t\taddfile(\"$./img/new.gif\");\n\t\taddfile(\"$./http://127.0.0.1/far.gif\");\n"
              "}\nprint(rest);\n");
    // Again without new downloads: nothing to add, the file stays.
    preloader->autoAddFile();
    // The same fetched list is offered again, but its usable entries now stand in the script, so
    // nothing is added and the file keeps its text.
    EXPECT_EQ(count(testsupport::takePrintedLines(), "LoadFiles add file no file"), 1);
    EXPECT_EQ(testsupport::readFile(script), text);
}

TEST_F(Preloader, AutoAddFileWithoutAScriptFileSaysWhy) {
    platform::clearRecordedMessageBoxes();
    // Made directly rather than by loading a script, so there is no script file it could write to,
    // and the one message box says so.
    LoadFiles plain;
    plain.autoAddFile();
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "无法打开脚本文件,这个类的脚本要包含pos=的语句");
}

TEST(PreloaderPaths, RelativeToTheScriptFolder) {
    // The base is a folder, not a file. From c:/a/b/c to c:/a/b/x.gif the shared part is c:/a/b,
    // which leaves one folder to climb: "../x.gif". The comparison ignores case, and a target on
    // another drive or with a web address comes back unchanged.
    const struct {
        const char* target;
        const char* base;
        const char* relative;
    } cases[] = {
        {"c:/a/b/x.gif", "c:/a/b/c", "../x.gif"},
        {"c:/a/b/x.gif", "c:/a/b", "x.gif"},
        {"C:/A/B/sub/x.gif", "c:/a/b", "sub/x.gif"},
        {"c:/a/x.gif", "c:/a/b/c", "../../x.gif"},
        {"d:/x.gif", "c:/a", "d:/x.gif"},
        {"http://h/x.gif", "c:/a", "http://h/x.gif"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadFiles::relativePath(c.target, c.base), c.relative) << c.target << " " << c.base;
    }
}
