#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "core/system/String.h"
#include "core/system/System.h"

namespace {

using testsupport::TemporaryFolder;

TEST(FilePath, NormalisesInPlace) {
    System::getSystemPath() = "c:/program/";
    struct Case {
        const char* path;
        bool folderOnly;
        const char* result;
    };
    const Case cases[] = {
        {"file:///c:\\a\\b\\..\\x.txt", true, "c:/a/"},
        {"c:/a/b/../c", false, "c:/a/c"},
        {"c:/a/b/c/../../d.txt", false, "c:/a/d.txt"},
        {"c:/a/b/..", false, "c:/a"},
        {"c:/a..b/c.txt", false, "c:/a..b/c.txt"},  // ".." inside a name is a name
        {"c:/a/b../c", false, "c:/a/b../c"},
        {"c:/../x", false, "c:/../x"},               // nothing above the drive to fold
        {"C:\\Dir\\File.TXT", false, "C:/Dir/File.TXT"},
        {"c:/x/y/z.txt", true, "c:/x/y/"},
        {"c:/x/y/z", true, "c:/x/y/z"},             // a last part without a dot is a folder
        {"c:/x.d/y", true, "c:/x.d/y"},
        {"c:\\\x95\x5C\\f.txt", false, "c:/\x95\x5C/f.txt"},  // 0x5C as a trail byte stays
        {"x", false, "c:/program/"},
        {"", true, "c:/program/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        String path(c.path);
        System::getFilePath(path, c.folderOnly);
        EXPECT_EQ(path.getString(), c.result);
    }
    System::getSystemPath().clear();
}

TEST(CreateDirectory, CreatesEveryFolderButNotTheLastPart) {
    TemporaryFolder folder;
    testsupport::ScopedSetting drive("QEL_DRIVE_C", folder.path().string());
    System::createDirectoryS("c:/one/two/file.txt");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "one" / "two"));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "one" / "two" / "file.txt"));
    System::createDirectoryS("c:\\three\\four\\");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "three" / "four"));
}

TEST(FileTimes, RoundTripAndErrors) {
    TemporaryFolder folder;
    const auto file = folder.path() / "f.txt";
    testsupport::writeFile(file, "x");
    // 2020-01-02 03:04:05.5 UTC in 100 ns units since 1601.
    const std::uint64_t ticks = 1577934245ULL * 10000000ULL + 5000000ULL + 116444736000000000ULL;
    const FILETIME written{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
    ASSERT_EQ(System::setFileModifyTime(file.c_str(), written), 0);

    struct stat status {};
    ASSERT_EQ(stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, 1577934245);
    EXPECT_EQ(status.st_mtim.tv_nsec, 500000000);

    FILETIME read{};
    ASSERT_EQ(System::getFileModifyTime(file.c_str(), &read), 0);
    EXPECT_EQ(read.dwLowDateTime, written.dwLowDateTime);
    EXPECT_EQ(read.dwHighDateTime, written.dwHighDateTime);

    const auto missing = folder.path() / "missing.txt";
    EXPECT_EQ(System::getFileModifyTime(missing.c_str(), &read), -2);
    EXPECT_EQ(System::setFileModifyTime(missing.c_str(), written), -2);
}

}  // namespace
