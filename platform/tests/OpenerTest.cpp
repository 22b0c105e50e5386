// Showing a local file: only an existing regular file is handed on (headless: recorded by its absolute
// path); folders and missing names are refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/opener.h"
#include "testsupport/TemporaryFolder.h"

namespace {

TEST(Opener, OnlyExistingRegularFilesAreShown) {
    ASSERT_TRUE(platform::isHeadless());
    testsupport::TemporaryFolder folder;
    const std::filesystem::path file = folder.path() / "page.htm";
    std::ofstream(file) << "<html></html>";
    platform::clearRecordedOpenedUrls();
    EXPECT_TRUE(platform::openFile(file.string()));
    EXPECT_FALSE(platform::openFile((folder.path() / "missing.htm").string()));
    EXPECT_FALSE(platform::openFile(folder.path().string())) << "a folder is not shown";
    EXPECT_FALSE(platform::openFile(""));
    EXPECT_EQ(platform::recordedOpenedUrls(), (std::vector<std::string>{file.string()}));
    platform::clearRecordedOpenedUrls();
}

}  // namespace
