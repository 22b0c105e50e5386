#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/clock.h"
#include "platform/registry.h"

namespace {

using testsupport::TemporaryFolder;

TEST(CommandLine, ArgumentIsQuotedUnlessItIsShortOrQuotedAlready) {
    struct Case {
        const char* args;
        const char* line;
        std::vector<std::string> argv;
    };
    const Case cases[] = {
        {"a.txt", "prog \"a.txt\"", {"a.txt"}},
        {"-x", "prog", {}},
        {"ab", "prog", {}},
        {nullptr, "prog", {}},
        {"\"c:/my file.txt\"", "prog \"c:/my file.txt\"", {"c:/my file.txt"}},
        {"\"open\" -now", "prog \"open\" -now", {"\"open\" -now"}},
        {"two words", "prog \"two words\"", {"two words"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args != nullptr ? c.args : "(null)");
        EXPECT_EQ(commandLineFor("prog", c.args), c.line);
        EXPECT_EQ(argumentsFor(c.args), c.argv);
    }
}

TEST(CreateProcess, StartsTheProgramWithOneArgumentAndDoesNotWait) {
    TemporaryFolder folder;
    const std::filesystem::path made = folder.path() / "made by touch.txt";
    ASSERT_TRUE(System::createProcess("/usr/bin/touch", made.c_str()));
    for (int i = 0; i < 100 && !std::filesystem::exists(made); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(std::filesystem::exists(made)) << "the blank stays inside the one argument";
}

TEST(CreateProcess, MissingProgramFails) {
    EXPECT_FALSE(System::createProcess("/nonexistent/folder/program", "x.txt"));
    EXPECT_FALSE(System::createProcess(nullptr, nullptr));
}

TEST(OpenNotepad, HeadlessPrintsTheLengthAndRemovesTheFile) {
    TemporaryFolder folder;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    platform::useManualClock(0);
    platform::takeRecordedSleeps();
    ::testing::internal::CaptureStderr();
    const bool shown = System::openNotepad("hello world", 11);
    const std::string printed = ::testing::internal::GetCapturedStderr();
    const auto sleeps = platform::takeRecordedSleeps();
    platform::useRealClock();
    std::filesystem::current_path(previous);

    EXPECT_TRUE(shown);
    EXPECT_NE(printed.find("QELTMP2.TXT: 11 bytes"), std::string::npos) << printed;
    EXPECT_EQ(sleeps, std::vector<std::int64_t>{2000});
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "QELTMP2.TXT"));
}

TEST(FileType, WritesTheAssociationKeys) {
    TemporaryFolder folder;
    testsupport::ScopedSetting registry("QEL_REGISTRY", folder.path().string());
    System::createFileType("/opt/qel/Startgate", "gml");
    using platform::Hive;
    EXPECT_EQ(platform::regGetString(Hive::ClassesRoot, ".gml", ""), "gml_filetype");
    EXPECT_EQ(platform::regGetString(Hive::ClassesRoot, "gml_filetype", ""), "gml 文件");
    EXPECT_EQ(platform::regGetString(Hive::ClassesRoot, "GML_FILETYPE\\DefaultIcon", ""), "/opt/qel/Startgate,0");
    EXPECT_EQ(platform::regGetString(Hive::ClassesRoot, "gml_filetype\\shell\\open\\command", ""),
              "\"/opt/qel/Startgate\" \"%1\"");
}

}  // namespace
