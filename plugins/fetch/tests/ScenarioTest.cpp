// A runtime started through the launcher, headless, on a copy of the program folder: its page has a
// download row for a pack nginx serves, and plays the pack once the row has it whole.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/files/File.h"
#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/process.h"
#include "testsupport/FileContents.h"
#include "testsupport/NginxServer.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;
using testsupport::readFile;

namespace {

// The expected text is converted from GBK to UTF-8 before the search; plain ASCII such as "cannot
// be read" comes through unchanged.
bool shows(const std::string& console, const char* gbkText) {
    return console.find(platform::gbkToUtf8(gbkText)) != std::string::npos;
}

TEST(lesson_tools_scenario, APageDownloadsAPackAndPlaysIt) {
    // The scenario needs the built program and its plug-ins, so it is skipped where one of them is
    // absent.
    for (const char* part : {"qel2.dll", "Lessonfetch.zll", "control.zll", "Lessonplayer.zll"}) {
        if (!fs::exists(fs::path(PROGRAM_FOLDER) / part)) GTEST_SKIP() << part << " is not in the program folder";
    }
    const testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    testsupport::NginxServer nginx(root / "nginx");
    ASSERT_TRUE(nginx.running());
    // The pack nginx serves: the committed lesson sound as its "1.mp3".
    void* pack = File::CreatePackFile((nginx.root() / "lesson3.zpk").c_str());
    ASSERT_NE(pack, nullptr);
    ASSERT_EQ(File::AddFileToPackFile(pack, (std::string(std::getenv("QEL_TEST_DATA")) + "/lesson/1.mp3").c_str(), "1.mp3"), 1);
    const fs::path folder = root / "program";
    // The run writes a skin and a pack, so it works on a copy and leaves the program folder alone.
    fs::copy(PROGRAM_FOLDER, folder, fs::copy_options::recursive);
    const fs::path script = folder / "Skins" / "Fetching" / "Script";
    ASSERT_TRUE(testsupport::writeFile(folder / "CurSkin.dat", "Fetching\r\n"));
    // The player page names its own folder, where the player finds "RecvData/".
    ASSERT_TRUE(testsupport::writeFile(script / "player.htm", "<text name=PathName src=\"" + script.string() +
                                                                  "/\"></text><Player name=nPlayer></Player>"));
    // The timer keeps calling Play without knowing the download's state. Early calls open nothing,
    // and the first one after the pack is whole opens the player.
    ASSERT_TRUE(testsupport::writeFile(script / "Main.gml", platform::utf8ToGbk(
        "title(fetching);\n"
        "new DownItem{name=row;FileSrc('" + nginx.base() + "/lesson3.zpk')}\n"
        "timer(300,\"row.Play()\",playing,400);\n")));
    fs::create_directories(root / "c");
    ASSERT_TRUE(testsupport::writeFile(root / "c" / "printf.txt", ""));
    const testsupport::ScopedSetting driveC("QEL_DRIVE_C", (root / "c").string());
    const testsupport::ScopedSetting registry("QEL_REGISTRY", (root / "registry").string());
    const testsupport::ScopedSetting headless("QEL_HEADLESS", "1");
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    // Existing options are kept: "a=1" becomes "a=1:detect_leaks=0", and an unset variable gives
    // "detect_leaks=0" without a leading colon.
    const testsupport::ScopedSetting noLeakScan(
        "ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + (sanitizer && *sanitizer ? ":" : "") + "detect_leaks=0");

    const fs::path errors = root / "err.txt";
    // exec replaces the shell with the launcher, so pid() is the launcher's own and the signals
    // below reach it. Its error output goes to the file that is polled.
    auto launcher = platform::Process::start(
        "/bin/sh", {"-c", "exec '" + (folder / "Startgate").string() + "' 2> '" + errors.string() + "'"});
    ASSERT_TRUE(launcher);
    const std::int64_t deadline = platform::monotonicMs() + 60000;
    while (!shows(readFile(errors), "读取lesson3.zpk包中的音乐文件") && platform::monotonicMs() < deadline) {
        // Serves as the pause between polls and ends the loop early if the launcher has exited.
        if (launcher->waitFor(20)) break;
    }
    ::kill(launcher->pid(), SIGTERM);
    // The launcher has 15 seconds to end on SIGTERM before it is killed, so the console file is
    // read after it has stopped writing.
    if (!launcher->waitFor(15000)) {
        ::kill(launcher->pid(), SIGKILL);
        launcher->waitFor(5000);
    }
    const std::string console = readFile(errors);
    // The player opens only once the download has the pack in place.
    const std::size_t loaded = console.find("OnLoaded");
    const std::size_t opened = console.find("Name=PlayerWindow");
    // Both positions are checked first: npos is the largest value, so a missing player window
    // would otherwise pass the order check.
    ASSERT_NE(loaded, std::string::npos) << console;
    ASSERT_NE(opened, std::string::npos) << console;
    EXPECT_LT(loaded, opened) << console;
    EXPECT_FALSE(shows(console, "cannot be read")) << console;
    EXPECT_TRUE(shows(console, "读取lesson3.zpk包中的音乐文件")) << console;
    // The download must equal the served pack byte for byte, in "RecvData/" beside the script.
    EXPECT_EQ(readFile(script / "RecvData" / "lesson3.zpk"), readFile(nginx.root() / "lesson3.zpk"));
}

}  // namespace
