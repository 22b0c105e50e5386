#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "testsupport/FileContents.h"
#include "core/system/System.h"
#include "platform/paths.h"

namespace {

TEST(Trace, FileBesideTheProgramOneStampPerSecondAndConfigurationLines) {
    const std::string name = System::get_trace_file();
    EXPECT_EQ(name, platform::programPath().string() + ".record");

    // Two lines written within one second carry the same stamp; retried when a second boundary
    // falls between them.
    std::string contents;
    bool sameSecond = false;
    for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
        const std::time_t before = std::time(nullptr);
        System::trace("alpha %d", attempt);
        System::trace("beta %s", "x");
        sameSecond = std::time(nullptr) == before;
        contents = testsupport::readFile(name);
    }
    ASSERT_TRUE(sameSecond);
    const std::size_t alpha = contents.rfind("]alpha");
    ASSERT_NE(alpha, std::string::npos) << contents;
    const std::size_t stampLength = std::string("[2024-01-02 03:04:05]").size();
    const std::string firstStamp = contents.substr(alpha + 1 - stampLength, stampLength);
    const std::size_t beta = contents.find("]beta x\r\n", alpha);
    ASSERT_NE(beta, std::string::npos);
    EXPECT_EQ(contents.substr(beta + 1 - stampLength, stampLength), firstStamp);
    EXPECT_EQ(contents.size(), beta + std::string("]beta x\r\n").size()) << "every line is on disk at once";

    // The configuration lines, in the same test: every process of this program writes the one trace
    // file beside it (the first trace call truncates it), so two tests run side by side by CTest would
    // overwrite each other's lines.
    System::trace_collocate();
    const std::string withConfiguration = testsupport::readFile(name);
    const std::string tail = "]--配置信息--\r\n";
    ASSERT_GE(withConfiguration.size(), tail.size());
    EXPECT_EQ(withConfiguration.substr(withConfiguration.size() - tail.size()), tail);
    EXPECT_NE(withConfiguration.find("]  暂时没有  \r\n", beta), std::string::npos);
}

}  // namespace
