// The launcher on a temporary installation folder, with a stand-in runtime library that records how it
// was called.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "Launcher.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

const std::string kBroken = "程序安装不完整，请重新安装再运行";

using testsupport::readFile;
using testsupport::writeFile;

class Startgate : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder);
        platform::clearRecordedMessageBoxes();
    }

    void installRuntime(const char* library = FAKE_RUNTIME) { fs::copy_file(library, folder / "qel2.dll"); }
    void installSkin(const std::string& name) { writeFile(folder / "Skins" / name / "Script" / "Main.gml", "//\n"); }
    std::string onlyMessage() {
        auto boxes = platform::recordedMessageBoxes();
        EXPECT_EQ(boxes.size(), 1u);
        if (boxes.empty()) return {};
        EXPECT_EQ(boxes[0].caption, "Quillora");
        EXPECT_TRUE(boxes[0].type & MB_ICONERROR);
        return boxes[0].text;
    }
    std::string expectedCall(const std::string& skin) {
        return "(nil)|1|" + folder.string() + "/Skins/" + skin + "/Script/Main.gml|5";
    }

    testsupport::TemporaryFolder temporary;
    const fs::path root = temporary.path();
    const fs::path folder = root / "Program Files";  // a blank in the folder name, as installations have
    const fs::path log = root / "runtime.log";
    testsupport::ScopedSetting logSetting{"STARTGATE_TEST_LOG", log.string()};
    testsupport::ScopedSetting registrySetting{"QEL_REGISTRY", (root / "registry").string()};
};

}  // namespace

TEST(StartgateSkinName, FirstLineRules) {
    struct Case {
        const char* line;
        std::optional<std::string> expected;
    };
    const std::string longest(32, 'k');
    const Case cases[] = {
        {"  Blue\r\n", "Blue"},
        {"\t\x01Green", "Green"},
        {"Default", "Default"},
        {"Red\r\nBlue\r\n", "Red"},
        {"Red\n\r", "Red"},
        {"", std::nullopt},
        {"   \r\n", std::nullopt},
        {"..", std::nullopt},
        {"../../etc", std::nullopt},
        {"a\\b", std::nullopt},
        {"c:x", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(startgate::skinNameFromLine(c.line), c.expected);
    }
    // Bytes that cut the runtime's argument text, where the launcher would check one script and the
    // runtime load another.
    for (const std::string line : {std::string("Blue;x"), std::string("Blue\"x"), std::string("Blue\0x", 6),
                                   std::string("Blue\0", 5)}) {
        SCOPED_TRACE(testing::PrintToString(line));
        EXPECT_EQ(startgate::skinNameFromLine(line), std::nullopt);
    }
    EXPECT_EQ(startgate::skinNameFromLine(longest + "\r\n"), longest);
    EXPECT_EQ(startgate::skinNameFromLine(longest + "k\r\n"), std::nullopt);  // 33 characters
}

TEST_F(Startgate, MissingSkinFileIsCreatedWithDefault) {
    installRuntime();
    installSkin("Default");
    const auto result = startgate::launch(folder, 5);
    EXPECT_EQ(result.exitCode, 0);
    ASSERT_TRUE(result.runtimeCalled);
    EXPECT_EQ(result.runtimeResult, 2);
    EXPECT_EQ(readFile(folder / "CurSkin.dat"), "Default");  // no line end
    EXPECT_EQ(readFile(log), expectedCall("Default"));
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

TEST_F(Startgate, SkinLineWithBlanksAndCrLfSelectsTheSkin) {
    installRuntime();
    installSkin("Blue");
    installSkin("Default");
    writeFile(folder / "CurSkin.dat", "  Blue\r\nDefault\r\n");
    startgate::launch(folder, 5);
    EXPECT_EQ(readFile(log), expectedCall("Blue"));
}

TEST_F(Startgate, LaunchStopsWithItsMessage) {
    struct Case {
        const char* name;
        bool runtime;
        const char* skinLine;  // null: no CurSkin.dat
        bool skinScript;
        std::string message;
    };
    const std::string skin33(33, 's');
    const Case cases[] = {
        {"skin name of 33 characters", true, skin33.c_str(), true, kBroken},
        {"empty skin file", true, "", true, kBroken},
        {"skin without Main.gml", true, "Blue", false, kBroken},
        {"no runtime", false, "Blue", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        platform::clearRecordedMessageBoxes();
        if (c.runtime) installRuntime();
        if (c.skinLine) writeFile(folder / "CurSkin.dat", c.skinLine);
        fs::create_directories(folder / "Skins" / "Blue" / "Script");
        fs::create_directories(folder / "Skins" / skin33 / "Script");
        if (c.skinScript) {
            installSkin("Blue");
            installSkin(skin33);
        }
        const auto result = startgate::launch(folder, 1);
        EXPECT_FALSE(result.runtimeCalled);
        EXPECT_EQ(result.exitCode, 0);
        const std::string expected =
            c.runtime ? c.message
                      : "没有找到文件" + (folder / "qel2.dll").string() + "，程序安装不完整，请重新安装再运行";
        EXPECT_EQ(onlyMessage(), expected);
        EXPECT_FALSE(fs::exists(log));
    }
}

TEST_F(Startgate, SkinNamesThatCutTheRuntimeArgumentsAreRefused) {
    installRuntime();
    for (const std::string skin : {"Blue;Red", "Blue\"Red"}) {
        SCOPED_TRACE(skin);
        platform::clearRecordedMessageBoxes();
        // The skin is installed: only its name stops the launch.
        installSkin(skin);
        writeFile(folder / "CurSkin.dat", skin + "\r\n");
        const auto result = startgate::launch(folder, 1);
        EXPECT_FALSE(result.runtimeCalled);
        EXPECT_EQ(onlyMessage(), kBroken);
        EXPECT_FALSE(fs::exists(log));
    }
}

TEST_F(Startgate, RuntimeThatDoesNotLoadOrHasNoEntry) {
    installSkin("Default");
    writeFile(folder / "qel2.dll", "not a library");
    startgate::launch(folder, 1);
    EXPECT_EQ(onlyMessage(), "加载文件" + (folder / "qel2.dll").string() + "失败，程序安装不完整，请重新安装再运行");

    fs::remove(folder / "qel2.dll");
    platform::clearRecordedMessageBoxes();
    installRuntime(FAKE_RUNTIME_NO_ENTRY);
    const auto result = startgate::launch(folder, 1);
    EXPECT_FALSE(result.runtimeCalled);
    EXPECT_EQ(onlyMessage(), kBroken);
}

TEST_F(Startgate, FirstRunRecordsInstallationAndWaitsForTheSetupTool) {
    installRuntime();
    installSkin("Default");
    const fs::path setupLog = root / "setup.log";
    // The setup tool stand-in takes a moment and then records its arguments: the launcher must wait.
    writeFile(folder / "Linkprep.exe", "#!/bin/sh\nsleep 0.3\necho \"$@\" > '" + setupLog.string() + "'\n");
    fs::permissions(folder / "Linkprep.exe", fs::perms::owner_all);

    // Without the marker nothing is recorded and the tool does not run.
    startgate::launch(folder, 1);
    EXPECT_FALSE(fs::exists(setupLog));
    EXPECT_FALSE(platform::regGetString(platform::Hive::LocalMachine, "Software\\Westrel\\Quillora", "InstallPath"));

    writeFile(folder / "fs.txt", "");
    startgate::launch(folder, 1);
    EXPECT_FALSE(fs::exists(folder / "fs.txt"));
    EXPECT_EQ(readFile(setupLog), "/i\n");
    EXPECT_EQ(platform::regGetString(platform::Hive::LocalMachine, "Software\\Westrel\\Quillora", "InstallPath"),
              folder.string());
    EXPECT_EQ(platform::regGetString(platform::Hive::LocalMachine, "software\\westrel\\quillora", "CurrentVersion"),
              std::string("1, 0, 5, 8"));
}

TEST_F(Startgate, MissingSetupToolIsIgnored) {
    installRuntime();
    installSkin("Default");
    writeFile(folder / "fs.txt", "");
    const auto result = startgate::launch(folder, 1);
    EXPECT_TRUE(result.runtimeCalled);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

TEST_F(Startgate, ProgramFindsItsInstallationInItsOwnFolder) {
    // The launcher program copied into the installation, with the platform library beside it.
    fs::copy_file(STARTGATE_PROGRAM, folder / "Startgate");
    fs::copy_file(PLATFORM_LIBRARY, folder / fs::path(PLATFORM_LIBRARY).filename());
    installRuntime();
    installSkin("Default");
    auto program = platform::Process::start(folder / "Startgate", {});
    ASSERT_TRUE(program);
    EXPECT_EQ(program->wait(), 0);
    EXPECT_EQ(readFile(log), "(nil)|1|" + folder.string() + "/Skins/Default/Script/Main.gml|1");
    EXPECT_EQ(readFile(folder / "CurSkin.dat"), "Default");
}

TEST_F(Startgate, EveryPathItBuildsKeepsToTheLimitOf259Characters) {
    // The installation folder is padded to a chosen length; the name of each file then decides whether
    // its path still fits ("/fs.txt" adds 7, "/qel2.dll" 9, "/CurSkin.dat" 12, "/Linkprep.exe" 13).
    struct Case {
        const char* name;
        std::size_t folderLength;
        bool firstRun;
        bool setupToolRuns;
        bool skinFileCreated;
        std::string message;  // "runtime": the missing-runtime text with the folder's qel2.dll
    };
    const Case cases[] = {
        {"setup tool path of 259 runs", 246, true, true, true, kBroken},
        {"setup tool path of 260 is skipped", 247, true, false, true, kBroken},
        {"skin file path of 260 fails the skin step", 248, false, false, false, kBroken},
        {"runtime path of 260 is not found", 251, false, false, false, "runtime"},
        {"folder of 260", 260, false, false, false, "程序出现异常错误，请尝试重新安装应用程序解决此问题"},
    };
    const fs::path setupLog = root / "setup.log";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = (root / "i").string() + "/";
        ASSERT_LT(base.size() + 1, c.folderLength);
        const fs::path longFolder = base + std::string(c.folderLength - base.size(), 'p');
        ASSERT_EQ(longFolder.string().size(), c.folderLength);
        fs::remove_all(root / "i");
        fs::remove(setupLog);
        fs::create_directories(longFolder);
        platform::clearRecordedMessageBoxes();
        fs::copy_file(FAKE_RUNTIME, longFolder / "qel2.dll");
        writeFile(longFolder / "Skins" / "Default" / "Script" / "Main.gml", "//\n");
        writeFile(longFolder / "Linkprep.exe", "#!/bin/sh\necho \"$@\" > '" + setupLog.string() + "'\n");
        fs::permissions(longFolder / "Linkprep.exe", fs::perms::owner_all);
        if (c.firstRun) writeFile(longFolder / "fs.txt", "");

        const auto result = startgate::launch(longFolder, 1);
        // The start script's path is longer still, so none of these launches reaches the runtime.
        EXPECT_FALSE(result.runtimeCalled);
        EXPECT_EQ(fs::exists(setupLog), c.setupToolRuns);
        EXPECT_EQ(fs::exists(longFolder / "CurSkin.dat"), c.skinFileCreated);
        if (c.firstRun) EXPECT_FALSE(fs::exists(longFolder / "fs.txt"));
        const std::string expected =
            c.message == "runtime"
                ? "没有找到文件" + longFolder.string() + "/qel2.dll，程序安装不完整，请重新安装再运行"
                : c.message;
        EXPECT_EQ(onlyMessage(), expected);
    }
}
