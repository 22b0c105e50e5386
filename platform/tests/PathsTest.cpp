/*
 * Checks how GBK names with drive letters and either slash become UTF-8 paths on disk. mapName
 * works from the spelling alone, while resolve, exists and openFile also match what the folders
 * hold without regard to ASCII case. The fixture points drive C and the data folder into a
 * temporary folder through environment settings, which take effect on the next call, so a test can
 * change them midway. The last test asks which file holds the program or a given address.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/Text.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::ScopedSetting;
using testsupport::TemporaryFolder;
using testsupport::utf8;
using testsupport::writeFile;

namespace {

// Runs a test with drive C mapped to a folder of its own and the XDG data folder in another.
class PathsTest : public ::testing::Test {
protected:
    // The order of the members matters: the paths are built from root and the settings from the
    // paths. Destruction runs backwards, so the settings are put back before the folder goes.
    // driveC and dataHome are only names here; a test that needs the folders makes them.
    TemporaryFolder root;
    fs::path driveC = root.path() / "drive-c";
    fs::path dataHome = root.path() / "xdg";
    ScopedSetting driveSetting{"QEL_DRIVE_C", driveC.string()};
    ScopedSetting dataSetting{"XDG_DATA_HOME", dataHome.string()};
    // An empty value counts as no setting, so drive D falls back to the data folder whatever the
    // environment of the run says.
    ScopedSetting noDriveD{"QEL_DRIVE_D", ""};
};

}  // namespace

TEST(Paths, AbsoluteNames) {
    struct Case {
        const char* name;
        bool absolute;
    };
    // A drive, a scheme before "://" or a leading slash of either kind makes a name absolute. The
    // last literal is split because "\x5Ca" would be read as one longer hex escape.
    const Case cases[] = {
        {"c:/printf.txt", true},  {"zpack<a.zpk>://index.gml", true}, {"http://host/a", true},
        {"/usr/share/x", true},   {"\\skins\\a.gml", true},             {"skins/a.gml", false},
        {"a.txt", false},         {"", false},                          {"\xB1\x5C" "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::isAbsoluteName(c.name), c.absolute);
    }
}

TEST_F(PathsTest, MapsDrivesRootedAndRelativeNames) {
    struct Case {
        std::string name;
        fs::path expected;
    };
    // Nothing is on disk here, so letter case is kept as given. In "c:/a/./b/../../../x.txt" the
    // first two ".." take away b and a, and the third finds nothing left to take, so the name
    // cannot climb out of the drive's folder.
    const Case cases[] = {
        {"c:/printf.txt", driveC / "printf.txt"},
        {"C:\\Skins\\Default\\index.gml", driveC / "Skins" / "Default" / "index.gml"},
        {"c:", driveC},
        {"c:a.txt", driveC / "a.txt"},
        {"c://a\\\\b//", driveC / "a" / "b"},                           // doubled separators
        {"c:/a/./b/../../../x.txt", driveC / "x.txt"},                  // ".." stops at the drive's root
        {"/a/../../etc/x", "/etc/x"},
        {"../up/./x", fs::path("..") / "up" / "." / "x"},              // relative names keep them
        {"d:/x.txt", dataHome / "qel2" / "drives" / "d" / "x.txt"},     // no setting: under the data folder
        {"D:/x.txt", dataHome / "qel2" / "drives" / "d" / "x.txt"},
        {"/usr/share/fonts", "/usr/share/fonts"},
        {"\\usr\\share", "/usr/share"},
        {"skins\\default/a.gml", fs::path("skins") / "default" / "a.gml"},
        // 0xB1 0x5C is one character; its trail byte is no separator.
        {"c:/\xB1\x5C\\x.txt", driveC / utf8(u8"盶") / "x.txt"},
        {"dir\\\xB1\x5C", fs::path("dir") / utf8(u8"盶")},
        {"c:/中文/提示.txt", driveC / utf8(u8"中文") / utf8(u8"提示.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Paths compare element by element: a kept "." counts, and so would the empty last element
        // that a trailing slash leaves.
        EXPECT_EQ(platform::mapName(c.name), c.expected);
    }
}

TEST_F(PathsTest, DriveFolderDefaultsUnderXdgDataHome) {
    EXPECT_EQ(platform::driveFolder('c'), driveC);
    EXPECT_EQ(platform::driveFolder('C'), driveC);
    EXPECT_EQ(platform::driveFolder('e'), dataHome / "qel2" / "drives" / "e");
    EXPECT_EQ(platform::dataFolder(), dataHome / "qel2");
    // A relative XDG_DATA_HOME is ignored, as the XDG rules say.
    ScopedSetting relative("XDG_DATA_HOME", "relative/data");
    // With the relative value ignored the folder comes from HOME, which is set too so that the
    // result does not depend on who runs the test.
    ScopedSetting home("HOME", (root.path() / "home").string());
    EXPECT_EQ(platform::dataFolder(), root.path() / "home" / ".local" / "share" / "qel2");
}

TEST_F(PathsTest, ResolvesComponentsWithoutRegardToCase) {
    writeFile(driveC / "Skins" / "Default" / "Index.GML", "nested");
    writeFile(driveC / "Readme.TXT", "top");
    struct Case {
        const char* name;
        fs::path expected;
    };
    // For "c:/skins/Other/new.txt" the first part is found as "Skins"; "Other" is not, so it and
    // all after it stay as written. A file yet to be created thus still gets a usable path.
    const Case cases[] = {
        {"c:/skins/default/index.gml", driveC / "Skins" / "Default" / "Index.GML"},
        {"C:\\SKINS\\DEFAULT\\INDEX.GML", driveC / "Skins" / "Default" / "Index.GML"},
        {"c:/readme.txt", driveC / "Readme.TXT"},
        // Missing parts keep their spelling below the last part that was found.
        {"c:/skins/default/new.txt", driveC / "Skins" / "Default" / "new.txt"},
        {"c:/skins/Other/new.txt", driveC / "Skins" / "Other" / "new.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::resolve(c.name), c.expected);
    }
    EXPECT_TRUE(platform::exists("c:/SKINS/default/INDEX.gml"));
    EXPECT_FALSE(platform::exists("c:/skins/default/missing.gml"));

    std::FILE* file = platform::openFile("c:/skins/DEFAULT/index.gml", "rb");
    ASSERT_NE(file, nullptr);
    // The zeroed buffer is longer than the six bytes read, which ends the text for the comparison
    // below.
    char buffer[16] = {};
    EXPECT_EQ(std::fread(buffer, 1, sizeof buffer, file), 6u);
    std::fclose(file);
    EXPECT_EQ(std::string(buffer), "nested");
}

TEST_F(PathsTest, ExactNameWinsOverAnotherCase) {
    // Both spellings must exist side by side, which takes a file system that tells case apart.
    writeFile(driveC / "data" / "a.txt", "lower");
    writeFile(driveC / "DATA" / "A.txt", "upper");
    EXPECT_EQ(platform::resolve("c:/DATA/A.txt"), driveC / "DATA" / "A.txt");
    EXPECT_EQ(platform::resolve("c:/data/a.txt"), driveC / "data" / "a.txt");
}

TEST_F(PathsTest, CaseFoldingLeavesTwoByteCharactersExact) {
    // "\x81\x41" and "\x81\x61" are different characters whose trail bytes differ only in ASCII case.
    writeFile(platform::mapName("c:/\x81\x41.txt"), "first");
    // The extension is folded, yet the trail byte 0x41, an ASCII "A" by value, is not. Folding
    // byte by byte would also find this file under 0x61, the name of another character.
    EXPECT_EQ(platform::resolve("c:/\x81\x41.TXT"), platform::mapName("c:/\x81\x41.txt"));
    EXPECT_FALSE(platform::exists("c:/\x81\x61.txt"));
}

TEST_F(PathsTest, GbkNamesAreUtf8OnDisk) {
    // Opening for writing makes no folders, so the drive's folder has to be there first.
    fs::create_directories(driveC);
    std::FILE* file = platform::openFile("c:/中文.txt", "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("x", file);
    std::fclose(file);
    EXPECT_TRUE(fs::exists(driveC / utf8(u8"中文.txt")));

    fs::create_directories(driveC / utf8(u8"盶"));
    writeFile(driveC / utf8(u8"盶") / "Inner.txt", "inside");
    // The name holds 0x5C twice in a row: the first is the trail byte of the character, the second
    // the separator.
    EXPECT_TRUE(platform::exists("c:\\\xB1\x5C\\inner.txt"));
    EXPECT_EQ(readFile(platform::resolve("c:/盶/INNER.TXT")), "inside");

    EXPECT_EQ(platform::toGbkName(driveC / utf8(u8"中文.txt")), platform::toGbkName(driveC) + "/中文.txt");
}

TEST_F(PathsTest, RelativeNamesFollowTheCurrentFolder) {
    writeFile(root.path() / "Work" / "Notes.txt", "relative");
    const fs::path previous = fs::current_path();
    fs::current_path(root.path());
    const fs::path resolved = platform::resolve("work\\notes.TXT");
    const bool found = platform::exists("WORK/notes.txt");
    // The current folder belongs to the whole process, so both results are taken first and the old
    // folder is put back before root is removed.
    fs::current_path(previous);
    // A relative name stays relative after its parts are matched; it is not joined to the current
    // folder.
    EXPECT_EQ(resolved, fs::path("Work") / "Notes.txt");
    EXPECT_TRUE(found);
}

TEST_F(PathsTest, WritingDoesNotCreateFolders) {
    EXPECT_EQ(platform::openFile("c:/no/such/folder/file.txt", "wb"), nullptr);
    EXPECT_FALSE(fs::exists(driveC / "no"));
}

TEST(Paths, ProgramAndModulePaths) {
    const fs::path program = platform::programPath();
    EXPECT_TRUE(program.is_absolute());
    // This and the library name below are the names of the build targets, so renaming a target
    // means changing them here.
    EXPECT_EQ(program.filename(), "platform_tests");
    EXPECT_EQ(platform::programFolder(), program.parent_path());
    // An address in the program itself, and one in the platform library.
    static int inProgram = 0;
    EXPECT_EQ(platform::modulePath(&inProgram), program);
    // The function's address leads to the library only while the platform code is linked as a
    // shared object; linked statically it would lead to the program.
    const fs::path library = platform::modulePath(reinterpret_cast<const void*>(&platform::programPath));
    EXPECT_EQ(library.filename(), "libqelplatform.so");
    EXPECT_TRUE(fs::exists(library));
    EXPECT_TRUE(platform::modulePath(nullptr).empty());
}
