// Behaviours that belong to a whole process, checked on a child program.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <string>

#include "ChildProcess.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/Text.h"
#include "core/system/System.h"

namespace {

using testsupport::TemporaryFolder;

// A copy of the child program in its own folder, so its trace file is its own too.
class ChildProgram : public ::testing::Test {
protected:
    void SetUp() override {
        program = folder.path() / "child";
        std::filesystem::copy_file(QEL_SYSTEM_CHILD, program);
    }
    testsupport::ChildResult run(const std::vector<std::string>& args,
                                 const std::vector<std::pair<std::string, std::string>>& environment = {}) {
        return testsupport::runChild(program, args, environment);
    }
    std::filesystem::path traceFile() const {
        std::filesystem::path path = program;
        path += ".record";
        return path;
    }

    TemporaryFolder folder;
    std::filesystem::path program;
};

using testsupport::utf8;

TEST_F(ChildProgram, PrintWithTheMarkerDropsTheFirstLineAndShowsTheRestNumbered) {
    const auto drive = folder.path() / "c";
    testsupport::writeFile(drive / "printf.txt", "");
    const auto result = run({"print"}, {{"QEL_DRIVE_C", drive.string()}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "2       " + utf8(u8"启动精确计时成功") + "\r\n" + "3       second\n" + "4       third " +
                                 utf8(u8"中文") + "\n");
}

TEST_F(ChildProgram, PrintWithoutTheMarkerShowsNothing) {
    const auto drive = folder.path() / "empty-drive";
    std::filesystem::create_directories(drive);
    const auto result = run({"print"}, {{"QEL_DRIVE_C", drive.string()}});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "");
}

TEST_F(ChildProgram, TraceFileIsDeletedOnANormalEnd) {
    const auto result = run({"trace", "normal"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, traceFile().string() + "\n");
    EXPECT_FALSE(std::filesystem::exists(traceFile()));
}

TEST_F(ChildProgram, TraceFileSurvivesAnAbortWithEveryLine) {
    const std::time_t before = std::time(nullptr);
    const auto result = run({"trace", "abort"});
    const std::time_t after = std::time(nullptr);
    EXPECT_EQ(result.status, 128 + SIGABRT);
    ASSERT_TRUE(std::filesystem::exists(traceFile()));
    const std::string contents = testsupport::readFile(traceFile());
    // "[YYYY-MM-DD HH:MM:SS]line 1\r\n" and the same for line 2, nothing else: 'd' stands for a digit.
    auto fits = [](const std::string& text, const std::string& form) {
        if (text.size() != form.size()) return false;
        for (std::size_t i = 0; i < form.size(); ++i) {
            if (form[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != form[i]) return false;
        }
        return true;
    };
    const std::string stampForm = "[dddd-dd-dd dd:dd:dd]";
    ASSERT_TRUE(fits(contents, stampForm + "line 1\r\n" + stampForm + "line 2\r\n")) << contents;
    const std::string firstStamp = contents.substr(1, stampForm.size() - 2);
    // The stamp is the local time of the child's run.
    bool stampInRun = false;
    for (std::time_t t = before; t <= after; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
        stampInRun = stampInRun || firstStamp == stamp;
    }
    EXPECT_TRUE(stampInRun) << firstStamp;
}

TEST_F(ChildProgram, ClosedTraceWritesNothingMore) {
    const auto result = run({"trace", "closed"});
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(std::filesystem::exists(traceFile()));
}

TEST_F(ChildProgram, LanguageTableIsWrittenBackAtExitWhenTextsWereAdded) {
    const auto source = folder.path() / "lang" / "source.txt";
    const auto target = folder.path() / "lang" / "target.txt";
    testsupport::writeFile(source, "0=b\xFF\xFF\r\n1=a\xFF\xFF\r\n");
    testsupport::writeFile(target, "0=B\xFF\xFF\r\n");
    const auto result = run({"language", source.string(), target.string(), "c"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(testsupport::readFile(source), "0=a\xFF\xFF\r\n1=b\xFF\xFF\r\n2=c\xFF\xFF\r\n");
    EXPECT_EQ(testsupport::readFile(target), "0=\xFF\xFF\r\n1=B\xFF\xFF\r\n2=c\xFF\xFF\r\n");
    EXPECT_FALSE(std::filesystem::exists(source.string() + ".tmp"));
}

TEST_F(ChildProgram, LanguageTableIsLeftAloneWhenNothingWasAdded) {
    const auto source = folder.path() / "lang" / "source.txt";
    const auto target = folder.path() / "lang" / "target.txt";
    const std::string sourceText = "5=b\xFF\xFF\r\n";
    testsupport::writeFile(source, sourceText);
    testsupport::writeFile(target, "5=B\xFF\xFF\r\n");
    const auto result = run({"language", source.string(), target.string(), "b"});
    EXPECT_EQ(result.output, "B\n");
    EXPECT_EQ(testsupport::readFile(source), sourceText);
}

}  // namespace
