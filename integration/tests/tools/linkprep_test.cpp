// The set-up program, run for real from a temporary copy of the program folder, with a temporary
// registry store and temporary XDG folders; and the launcher's first run that starts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Launcher.h"
#include "Wallguard.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/TemporaryHome.h"

namespace fs = std::filesystem;
using platform::Hive;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

const char* kCommandKey = "zqclassroom\\shell\\open\\command";

class Linkprep : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder);
        for (const char* file : {"Linkprep.exe", "Schemereg.dll", "Wallguard.dll", "libqelplatform.so"}) {
            fs::copy_file(fs::path(PROGRAM_FOLDER) / file, folder / file);
        }
        writeFile(folder / "ClassRoom.exe", "classroom");
    }

    // Runs the copied program; its standard output as GBK.
    std::string run(const std::vector<std::string>& args) {
        std::vector<std::string> shellArgs = {"-c", "\"$0\" \"$@\" > \"" + (root / "out.txt").string() + "\"",
                                              (folder / "Linkprep.exe").string()};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        auto process = platform::Process::start("/bin/sh", shellArgs);
        EXPECT_TRUE(process);
        EXPECT_EQ(process ? process->wait() : -1, 0);
        return platform::utf8ToGbk(readFile(root / "out.txt"));
    }
    bool registered() { return platform::regKeyExists(Hive::ClassesRoot, kCommandKey); }
    std::vector<std::string> applications() {
        return platform::regValueNames(Hive::LocalMachine,
                                       std::string(wallguard::profileKey()) + "\\AuthorizedApplications\\List");
    }
    std::string gbkFolder() { return platform::toGbkName(folder); }

    testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    const fs::path folder = root / "Program Files";
    testsupport::TemporaryHome home{root};
};

}  // namespace

TEST_F(Linkprep, FirstArgumentChoosesRemovalOrSetUp) {
    struct Case {
        std::vector<std::string> args;
        bool removes;
    };
    const Case cases[] = {
        {{"/u"}, true},  {{"/uninstall", "x"}, true}, {{"-u"}, false}, {{"/U"}, false},
        {{"/i"}, false}, {{}, false},                 {{"/"}, false},  {{"u"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        // Start each case from the other state, so that both directions are seen.
        if (c.removes) {
            run({});
            ASSERT_TRUE(registered());
        } else {
            run({"/u"});
            ASSERT_FALSE(registered());
        }
        EXPECT_EQ(run(c.args), c.removes ? "删除关联...\n" : "创建关联...\n");
        EXPECT_EQ(registered(), !c.removes);
    }
    EXPECT_EQ(platform::regGetString(Hive::ClassesRoot, kCommandKey, ""),
              "\"" + gbkFolder() + "\\ClassRoom.exe\" \"%1\"");
}

TEST_F(Linkprep, SetUpMakesTheClassroomTheDesktopHandlerAndRemovalUndoesIt) {
    auto handler = [&] {
        auto query = platform::Process::start(
            "/bin/sh", {"-c", "xdg-mime query default x-scheme-handler/zqclassroom > \"" + (root / "q.txt").string() + "\""});
        EXPECT_TRUE(query && query->wait() == 0);
        return readFile(root / "q.txt");
    };
    run({"/i"});
    EXPECT_EQ(handler(), "qel2-zqclassroom.desktop\n");
    const std::string entry = readFile(home.dataHome() / "applications" / "qel2-zqclassroom.desktop");
    EXPECT_NE(entry.find("Exec=\"" + folder.string() + "/ClassRoom.exe\" %u\n"), std::string::npos) << entry;
    run({"/u"});
    EXPECT_EQ(handler(), "");
}

TEST_F(Linkprep, FirewallGetsEachProgramOnce) {
    platform::regSetDword(Hive::LocalMachine, wallguard::profileKey(), "DoNotAllowExceptions", 1);
    run({});
    const std::string classroom = gbkFolder() + "\\ClassRoom.exe";
    const std::string voice = gbkFolder() + "\\Voicelink.dll";
    // The voice program is missing: the classroom program is added all the same.
    EXPECT_EQ(applications(), std::vector<std::string>{classroom});
    const std::string key = std::string(wallguard::profileKey()) + "\\AuthorizedApplications\\List";
    EXPECT_EQ(platform::regGetString(Hive::LocalMachine, key, classroom), classroom + ":*:Enabled:Korvane英语在线课堂");
    EXPECT_EQ(platform::regGetDword(Hive::LocalMachine, wallguard::profileKey(), "DoNotAllowExceptions"), 0u);

    writeFile(folder / "Voicelink.dll", "voice");
    run({"/i"});
    run({"/i"});
    EXPECT_EQ(applications(), (std::vector<std::string>{classroom, voice}));
    EXPECT_EQ(platform::regGetString(Hive::LocalMachine, key, voice), voice + ":*:Enabled:Korvane英语在线课堂网络管理");
    // Removal leaves the firewall as it is.
    run({"/u"});
    EXPECT_EQ(applications().size(), 2u);
}

TEST_F(Linkprep, LauncherFirstRunRunsTheRealSetUp) {
    platform::clearRecordedMessageBoxes();
    writeFile(folder / "fs.txt", "");
    startgate::launch(folder, 1);
    EXPECT_FALSE(fs::exists(folder / "fs.txt"));
    EXPECT_EQ(platform::regGetString(Hive::LocalMachine, "Software\\Westrel\\Quillora", "InstallPath"), gbkFolder());
    EXPECT_EQ(platform::regGetString(Hive::ClassesRoot, kCommandKey, ""),
              "\"" + gbkFolder() + "\\ClassRoom.exe\" \"%1\"");
    EXPECT_EQ(applications(), std::vector<std::string>{gbkFolder() + "\\ClassRoom.exe"});
}
