// The command text's pieces and the start file chosen from them.
#include <gtest/gtest.h>

#include "entry/CommandLine.h"
#include "testsupport/TemporaryFolder.h"

namespace fs = std::filesystem;

TEST(CommandLine, SplitsAtSemicolonsAndQuotes) {
    struct Case {
        const char* command;
        std::vector<std::string> pieces;
        std::intptr_t parent;
    };
    const Case cases[] = {
        {"a.gml;PARENT=123", {"a.gml", "PARENT=123"}, 123},
        {"\"C:\\Program Files\\x.gml\";b", {"C:\\Program Files\\x.gml", "b"}, 0},
        {"\"a;b\"", {"a", "b"}, 0},  // quotes only separate
        {";;;", {}, 0},
        {"", {}, 0},
        {"one", {"one"}, 0},
        {"x;;PARENT=-7;y", {"x", "PARENT=-7", "y"}, -7},
        {"PARENT=abc", {"PARENT=abc"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const entry::CommandLine line = entry::splitCommandLine(c.command);
        EXPECT_EQ(line.pieces, c.pieces);
        EXPECT_EQ(line.parentWindow, c.parent);
    }
}

TEST(CommandLine, StartFileChoice) {
    const testsupport::TemporaryFolder temporary;
    const fs::path& folder = temporary.path();

    // A piece wins over everything.
    auto choice = entry::chooseStartFile({"Lesson.ZPK", "b"}, "index.gml", folder);
    EXPECT_EQ(choice.choice, entry::StartChoice::UseFile);
    EXPECT_EQ(choice.name, "Lesson.ZPK");

    // No piece and no index.gml: associate the file types.
    choice = entry::chooseStartFile({}, "index.gml", folder);
    EXPECT_EQ(choice.choice, entry::StartChoice::AssociateFileTypes);

    // An empty index.gml counts as missing.
    temporary.write("index.gml", "");
    EXPECT_EQ(entry::chooseStartFile({}, "index.gml", folder).choice, entry::StartChoice::AssociateFileTypes);

    temporary.write("index.gml", "title(x);");
    choice = entry::chooseStartFile({}, "index.gml", folder);
    EXPECT_EQ(choice.choice, entry::StartChoice::UseFile);
    EXPECT_EQ(choice.name, "index.gml");
}

TEST(CommandLine, LoadNameOfTheStartFile) {
    struct Case {
        const char* startFile;
        const char* expected;
    };
    const Case cases[] = {
        {"Lesson.ZPK", "zpack<lesson.zpk>://index.gml"},
        {"Sub\\Main.GML", "/work/here/sub/main.gml"},
        {"a.zpk.gml", "/work/here/a.zpk.gml"},     // names a script, not a pack
        {".zpk", "/work/here/.zpk"},               // ".zpk" at the very start is no pack
        {"C:\\Data\\Start.gml", "c:/data/start.gml"},
        {"/opt/Skins/Main.gml", "/opt/skins/main.gml"},
        {"http://Example.org/a.gml", "http://example.org/a.gml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.startFile);
        EXPECT_EQ(entry::startFileLoadName(c.startFile, "/work/here/"), c.expected);
    }
}

TEST(CommandLine, NormalisingKeepsGbkTrailBytes) {
    // 0x5C and 0x41 as trail bytes of two-byte characters stay as they are.
    EXPECT_EQ(entry::normalizeFileName("\x81\x5C" "A\\" "\x82\x41"), "\x81\x5C" "a/" "\x82\x41");
}
