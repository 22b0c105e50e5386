// The launch text, the settings file and the block list: the tables of values the service and the
// installation give the classroom, and what bad files and texts do to them.
#include <gtest/gtest.h>

#include <string>

#include "IniFile.h"
#include "LaunchParams.h"
#include "testsupport/TemporaryFolder.h"

using namespace classroom;

namespace {

// One row of the table below: a launch text, whether ParseLaunchText takes it, and the four values
// it must then give. A refused row fills the values with empty strings and zeros just to complete
// the row; the loop skips them.
struct LaunchCase {
    std::string text;
    bool accepted;
    std::string addr;
    unsigned port;
    std::string token;
    unsigned room;
};

// The longest address or token accepted has 63 characters. One more refuses the whole text; the
// value is not cut to fit.
const std::string k63(63, 'a');
const std::string k64(64, 'a');

}  // namespace

// The rows fix the parser's limits. Names match in any case, and all four must be present with no
// unknown name beside them. A port runs from 1 to 65534 and a room starts at 1. Numbers are read
// from their leading digits, so "80x" gives 80 and " 81" gives 81, while "x" gives nothing usable.
// One '&' at the end is allowed, but an empty pair at the front or in the middle refuses the text.
TEST(LaunchText, Table) {
    const LaunchCase cases[] = {
        {"addr=10.0.0.5&port=8000&token=Ab9/+=x&room=12", true, "10.0.0.5", 8000, "Ab9/+=x", 12},
        {"ADDR=h&Port=1&TOKEN=t&rOOm=3", true, "h", 1, "t", 3},
        {"addr=h&port=8000&token=t&room=12&user=9", false, "", 0, "", 0},
        {"addr=h&port=0&token=t&room=12", false, "", 0, "", 0},
        {"addr=h&port=65535&token=t&room=12", false, "", 0, "", 0},
        {"addr=h&port=65534&token=t&room=12", true, "h", 65534, "t", 12},
        {"addr=h&port=x&token=t&room=12", false, "", 0, "", 0},
        {"addr=h&port=80x&token=t&room=12", true, "h", 80, "t", 12},
        {"addr=h&port= 81&token=t&room=12/", true, "h", 81, "t", 12},
        {"addr=h&port=80&token=t&room=0", false, "", 0, "", 0},
        {"addr=h&port=80&token=t", false, "", 0, "", 0},
        {"addr=" + k63 + "&port=80&token=" + k63 + "&room=1", true, k63, 80, k63, 1},
        {"addr=" + k64 + "&port=80&token=t&room=1", false, "", 0, "", 0},
        {"addr=h&port=80&token=" + k64 + "&room=1", false, "", 0, "", 0},
        {"addr=h&port=80&token=t&room=1&", true, "h", 80, "t", 1},
        {"addr=h&port=80&&token=t&room=1", false, "", 0, "", 0},
        {"&addr=h&port=80&token=t&room=1", false, "", 0, "", 0},
        {"addr=h&port=80&token&room=1", false, "", 0, "", 0},
        {"addr=a&addr=b&port=80&token=t&room=1", true, "b", 80, "t", 1},  // the later value
        {"addr=%41&port=80&token=t&room=1", true, "%41", 80, "t", 1},      // no URL decoding
        {"addr=&port=80&token=t&room=1", false, "", 0, "", 0},
        {"addr=h&port=99999999999999999999&token=t&room=1", false, "", 0, "", 0},
        {"", false, "", 0, "", 0},
    };
    for (const LaunchCase& c : cases) {
        // Prints the row's text with a failure, since the rows have no names of their own.
        SCOPED_TRACE(c.text);
        LaunchParams params;
        EXPECT_EQ(ParseLaunchText(c.text, params), c.accepted);
        // What params holds after a refusal is left open, so nothing may be read from it here.
        if (!c.accepted) continue;
        EXPECT_EQ(std::string(params.addr), c.addr);
        EXPECT_EQ(params.port, c.port);
        EXPECT_EQ(std::string(params.token), c.token);
        EXPECT_EQ(params.room, c.room);
    }
}

// The launch text is what follows the first '?' of the URL, so a later '?' belongs to it. A URL
// without '?' gives no value, while one ending in '?' gives an empty text; the "-" fallback keeps
// these two apart.
TEST(LaunchText, UrlAndSameValues) {
    EXPECT_FALSE(launchTextOf("zqclassroom://start").has_value());
    EXPECT_EQ(launchTextOf("zqclassroom://x?a=1?b").value_or("-"), "a=1?b");
    EXPECT_EQ(launchTextOf("zqclassroom://x?").value_or("-"), "");

    // a stays as parsed here while b is parsed anew for each comparison, differing from a in one
    // field at a time, so each result can be put down to that field.
    LaunchParams a, b;
    ASSERT_TRUE(ParseLaunchText("addr=Host&port=1&token=abc&room=2", a));
    ASSERT_TRUE(ParseLaunchText("addr=Host&port=1&token=ABC&room=2", b));
    EXPECT_TRUE(sameLaunch(a, b));  // the token in other case is the same
    ASSERT_TRUE(ParseLaunchText("addr=host&port=1&token=abc&room=2", b));
    EXPECT_FALSE(sameLaunch(a, b));  // the address is compared exactly
    ASSERT_TRUE(ParseLaunchText("addr=Host&port=1&token=abc&room=3", b));
    EXPECT_FALSE(sameLaunch(a, b));
}

TEST(LaunchText, BadInputDoesNotCrash) {
    LaunchParams params;
    // One megabyte without a single '=' or '&'.
    EXPECT_FALSE(ParseLaunchText(std::string(1 << 20, 'a'), params));
    std::string pairs;
    // Each pair is valid alone, so the parser has to go through a long run of repeats before the
    // missing names decide.
    for (int i = 0; i < 60000; ++i) pairs += "room=1&";
    EXPECT_FALSE(ParseLaunchText(pairs, params));  // no address
    // A NUL ends the text where the C string would.
    const std::string withNul("addr=h&port=80&token=t&room=1\0&bad", 35);
    EXPECT_TRUE(ParseLaunchText(withNul, params));
    // The length is given because a plain literal would end at the NUL. Cut there, only "addr=h"
    // is left and the port, token and room are missing. params already holds a full set from the
    // parse above, so a fresh object makes sure no old value stands in for them.
    const std::string nulInValue("addr=h\0zz&port=80&token=t&room=1", 33);
    LaunchParams fresh;
    EXPECT_FALSE(ParseLaunchText(nulInValue, fresh));
    EXPECT_TRUE(ParseLaunchText("addr=\xD6\xD0\xFF\x81&port=80&token=\x80\x5C&room=1", params));  // bytes kept
    EXPECT_EQ(std::string(params.addr), "\xD6\xD0\xFF\x81");
}

namespace {

// GetInt leaves value alone when the section or key is not found, so a result of -99 means "not
// there". A key that exists without a number gives 0 instead, and the two must not be confused.
int intOf(const IniFile& file, const char* section, const char* key, int start = -99) {
    int value = start;
    file.GetInt(section, key, value);
    return value;
}

}  // namespace

// Section names match in any case, but keys must match exactly. Spaces and tabs around a key and
// its value are dropped, a number ends at the first character that does not fit ("-7x" is -7), and
// of a repeated key the first value stays.
TEST(IniFile, ReadingRules) {
    testsupport::TemporaryFolder folder;
    const std::string name = folder.write("a.ini",
                                          "# comment\r\n"
                                          "\r\n"
                                          "   [OPTIONS]\r\n"
                                          "dontshowstarttip=1\r\n"
                                          "WebWindowSize = 60 # c\r\n"
                                          "Empty=\r\n"
                                          "Twice=1\r\n"
                                          "Twice=2\r\n"
                                          "Bare\r\n"
                                          "  Signed\t=  -7x\r\n"
                                          "[options]\r\n"
                                          "Second=5\r\n"
                                          "[]\r\n");
    IniFile file;
    ASSERT_TRUE(file.Load(name));
    EXPECT_EQ(intOf(file, "options", "WebWindowSize"), 60);
    EXPECT_EQ(intOf(file, "Options", "DontShowStartTip"), -99);  // keys are exact
    EXPECT_EQ(intOf(file, "options", "dontshowstarttip"), 1);
    EXPECT_EQ(intOf(file, "options", "Empty"), 0);
    EXPECT_EQ(intOf(file, "options", "Twice"), 1);
    EXPECT_EQ(intOf(file, "options", "Bare"), 0);
    EXPECT_EQ(intOf(file, "options", "Signed"), -7);
    EXPECT_EQ(intOf(file, "options", "Second"), -99);  // only the first section of the name is asked
    EXPECT_EQ(intOf(file, "nothing", "Twice"), -99);
    // Two sections of the same name are kept apart, not merged, which is why "Second" was not
    // found above.
    ASSERT_EQ(file.sections().size(), 2u);  // "[]" is too short for a header: a key line of "options"
    EXPECT_TRUE(file.sections()[1].keys.count("[]"));
}

// A key needs a section to belong to, so the whole load fails, even though a good section follows.
TEST(IniFile, KeyLineBeforeAnySectionFails) {
    testsupport::TemporaryFolder folder;
    IniFile file;
    EXPECT_FALSE(file.Load(folder.write("a.ini", "# c\r\nkey=1\r\n[options]\r\n")));
    EXPECT_FALSE(file.Load(folder / "missing.ini"));
    // The error is that of the latest load and names the path that could not be opened.
    EXPECT_EQ(file.lastError(), "无法打开目标文件 " + folder / "missing.ini");
}

// Each change of a setting writes the file at once; there is no separate save call.
TEST(ClassroomSettings, DefaultsAndSavingRewritesSorted) {
    testsupport::TemporaryFolder folder;
    {
        ClassroomSettings missing;
        missing.Load(folder / "none.ini");
        EXPECT_EQ(missing.dontShowStartTip(), 0);
        EXPECT_EQ(missing.GetWebWindowSize(), 75);
        missing.SetDontShowStartTip(true);  // a new file with the one section
        EXPECT_EQ(testsupport::readFile(folder.path() / "none.ini"), "[options]\r\nDontShowStartTip=1\r\n\r\n");
    }
    // Made to differ from what a save writes: bare LF line ends, a comment, a key without '=' and
    // keys out of order.
    const std::string name = folder.write("Classroom.ini",
                                          "[Other]\nb=2\na\n# gone\n[Options]\nWebWindowSize=\nZed=z\n"
                                          "DontShowStartTip=0\n");
    ClassroomSettings settings;
    settings.Load(name);
    EXPECT_EQ(settings.GetWebWindowSize(), 75);  // an empty value is 0: the default
    settings.SetDontShowStartTip(true);
    // Sections keep their order and spelling, so "Other" stays ahead of "Options", while the keys
    // inside each are sorted. The comment is gone, "a" has gained its '=', lines end in CR LF and
    // a blank line closes each section. The setting went into the existing [Options], not into a
    // second section.
    EXPECT_EQ(testsupport::readFile(name),
              "[Other]\r\na=\r\nb=2\r\n\r\n[Options]\r\nDontShowStartTip=1\r\nWebWindowSize=\r\nZed=z\r\n\r\n");
    EXPECT_FALSE(std::filesystem::exists(name + ".new"));
    // A second object shows that the value comes from the disk and not from the first one's
    // memory.
    ClassroomSettings again;
    again.Load(name);
    EXPECT_EQ(again.dontShowStartTip(), 1);
}

// A failed save still leaves the new value in force for this run. The missing folder is not
// created, and the failure can be seen in lastError().
TEST(ClassroomSettings, UnwritableFileChangesMemoryOnly) {
    testsupport::TemporaryFolder folder;
    ClassroomSettings settings;
    settings.Load(folder / "no-folder/Classroom.ini");
    settings.SetDontShowStartTip(true);
    EXPECT_EQ(settings.dontShowStartTip(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "no-folder"));
    EXPECT_NE(settings.lastError().find("无法为写入打开目标文件"), std::string::npos);
}

// The list is split at commas, spaces around a name are dropped and empty entries are skipped, so
// the ",," adds no empty server name.
TEST(ClassroomSettings, TrustedServers) {
    testsupport::TemporaryFolder folder;
    ClassroomSettings settings;
    settings.Load(folder.write("c.ini", "[options]\nTrustedServers= a.example.com, 10.0.0.5 ,,b\n"));
    EXPECT_EQ(settings.trustedServers(), (std::vector<std::string>{"a.example.com", "10.0.0.5", "b"}));
}

TEST(IniFile, BadFilesDoNotCrash) {
    testsupport::TemporaryFolder folder;
    std::string binary;
    // 131 is odd, so the product runs through all 256 byte values before repeating: NULs, line
    // ends and brackets come in among the rest.
    for (int i = 0; i < 5000; ++i) binary.push_back(static_cast<char>((i * 131) & 0xFF));
    IniFile file;
    // The result is not checked, since whether such bytes load is open; the call just has to
    // return.
    file.Load(folder.write("bin.ini", binary));
    // A 100 KB line comes in pieces of 1023 bytes; each piece is a line of its own.
    const std::string longLine = "[s]\n" + std::string(100 * 1024, 'k') + "=1\n";
    ASSERT_TRUE(file.Load(folder.write("long.ini", longLine)));
    std::size_t keys = 0;
    for (const auto& section : file.sections()) keys += section.keys.size();
    // 102400 = 100 x 1023 + 100: a hundred equal pieces without '=' make one key, and the last 100
    // 'k' with "=1" make the other.
    EXPECT_EQ(keys, 2u);  // the run of 'k' pieces is one key (kept once), then the piece "kk...k=1"
}

// Empty lines and lines starting with '#' are skipped, and CR LF or LF is taken off the end.
// Spaces are part of the entry, unlike in the settings file. A missing file gives an empty list,
// not an error.
TEST(BlockList, LinesKeptAndSkipped) {
    testsupport::TemporaryFolder folder;
    const std::string name = folder.write("BlockList.txt", "#c\n\n\r\n10001 \r\n10002\r\n  10003\n\r\n");
    EXPECT_EQ(ReadBlockList(name), (std::vector<std::string>{"10001 ", "10002", "  10003"}));
    EXPECT_TRUE(ReadBlockList(folder / "missing.txt").empty());
}
