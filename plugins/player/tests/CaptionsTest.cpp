// The caption parser, the texts shown around an entry, the picture fit and the rewrite of a caption
// file's tagged line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Captions.h"
#include "testsupport/FileContents.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/TemporaryFolder.h"

using namespace lessonplayer;
using testsupport::printedLineContains;
using testsupport::takePrintedLines;

namespace {

// One entry the parser should give, compared field by field; image is 1 for an [IMG:...] cue and 0
// for a line of text.
struct Expected {
    double time;
    std::string text;
    int image;
};

// A text and the entries it must give, listed in the order the parser leaves them, by time and not
// by place in the text.
struct ParseCase {
    const char* name;
    std::string text;
    std::vector<Expected> entries;
    const char* printed;  // a line that must be printed, or null
};

}  // namespace

// An entry's text is what follows its own tag up to the line's end. In "[00:10.00][00:20.00]Again"
// the entry at 10 s therefore holds "[00:20.00]Again", further tag included, and the one at 20 s
// only "Again". Seconds go up to and including 60, so [0:60] gives 60.0 while [0:61] is refused
// with a printed line and parsing goes on with the next line.
TEST(lesson_player_captions, ParsesTheTableOfLines) {
    const std::vector<ParseCase> cases = {
        {"timed line", "[00:05.50]Hello", {{5.5, "Hello", 0}}, nullptr},
        {"minutes", "[1:00.00]x", {{60.0, "x", 0}}, nullptr},
        {"sixty seconds accepted", "[0:60]y", {{60.0, "y", 0}}, nullptr},
        {"seconds above 60", "[0:61]x\n[0:02]kept", {{2.0, "kept", 0}}, "时间格式错误 - 秒数过大"},
        {"two tags", "[00:10.00][00:20.00]Again", {{10.0, "[00:20.00]Again", 0}, {20.0, "Again", 0}}, nullptr},
        {"equal times: later read first", "[00:03.00]first\n[00:03.00]second",
         {{3.0, "second", 0}, {3.0, "first", 0}}, nullptr},
        {"ordered by time", "[00:09.00]b\n[00:01.00]a", {{1.0, "a", 0}, {9.0, "b", 0}}, nullptr},
        {"image cue", "[IMG:00:30.00]pic1.jpg", {{30.0, "pic1.jpg", 1}}, nullptr},
        {"lower-case image head", "[img:01:00.00]p.jpg", {{60.0, "p.jpg", 1}}, nullptr},
        {"trailing spaces cut", "[00:01.00]x  ", {{1.0, "x", 0}}, nullptr},
        {"leading and trailing space ends parsing", "[00:01.00]a\n [00:02.00]b \n[00:03.00]c", {{1.0, "a", 0}},
         nullptr},
        {"text before the tag", "ab[00:01.00]c", {{1.0, "c", 0}}, nullptr},
        {"a ']' before the '['", "]x[00:02.00]y", {{2.0, "y", 0}}, nullptr},
        {"a '[' without ']'", "[00:03.00", {}, nullptr},
        {"an open '[' ends the line's tags", "[00:04.00]a[00:05.00", {{4.0, "a[00:05.00", 0}}, nullptr},
        {"unknown head ignored", "[XYZ:1]q\n[ar:someone]", {}, nullptr},
        {"no tags at all", "plain\ntext", {}, nullptr},
    };
    // Takes what was printed before the loop, so that the first case sees only the lines of its
    // own parse.
    takePrintedLines();
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<LrcEntry> entries;
        CourseInfo course;
        parseCaptions(c.text, entries, course);
        const auto lines = takePrintedLines();
        // Both lists are read with the same index below, so a different length must end the test
        // here, before the loop could read past the shorter one.
        ASSERT_EQ(entries.size(), c.entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_DOUBLE_EQ(entries[i].time, c.entries[i].time) << i;
            EXPECT_EQ(entries[i].text(), c.entries[i].text) << i;
            EXPECT_EQ(entries[i].image, c.entries[i].image) << i;
        }
        // A null printed text means that the output is not looked at; it does not demand that the
        // parser stays silent.
        if (c.printed) {
            EXPECT_TRUE(printedLineContains(lines, c.printed));
        }
    }
}

// The seconds of a time are digits with one '.' at most; any other field is a bad time, which drops
// the rest of its line only.
TEST(lesson_player_captions, SecondsAreDigitsWithOnePointOnly) {
    // The value -1 can mark a refused field because a time below zero is itself refused, as the
    // field "-1" shows. An empty field is no error and counts as 0 seconds.
    const struct {
        const char* field;
        double seconds;  // below 0: no entry for the line
    } cases[] = {
        {"nan", -1}, {"NAN", -1}, {"nan(1)", -1}, {"inf", -1}, {"infinity", -1}, {"1e3", -1}, {"1E1", -1},
        {"-1", -1}, {"+1", -1}, {" 1", -1}, {"1.2.3", -1}, {".", -1}, {"0x10", -1},
        {"1.", 1.0}, {".5", 0.5}, {"05.50", 5.5}, {"7", 7.0}, {"", 0.0},
    };
    for (const auto& c : cases) {
        // The same fields go through both kinds of tag, so "05.50" is tried as "[00:05.50]t" and
        // as "[IMG:00:05.50]t"; text lines and picture cues must keep to one rule for seconds.
        for (const char* head : {"00", "IMG:00"}) {
            const std::string line = std::string("[") + head + ":" + c.field + "]t";
            SCOPED_TRACE(line);
            std::vector<LrcEntry> entries;
            CourseInfo course;
            // A later line keeps its place after the bad one.
            parseCaptions(line + "\n[00:30.00]kept", entries, course);
            std::vector<double> times;
            for (const LrcEntry& entry : entries) times.push_back(entry.time);
            // A refused field leaves just the 30 s entry of the second line. An accepted one comes
            // before it, since the accepted values lie between 0 and 7.
            if (c.seconds < 0) {
                EXPECT_EQ(times, std::vector<double>{30.0});
            } else {
                EXPECT_EQ(times, (std::vector<double>{c.seconds, 30.0}));
            }
        }
    }
}

// Entries and course fields differ in how long they live: a parse replaces the whole entry list
// but writes only those fields whose tag it meets. A caller that wants empty fields for a new
// lesson has to pass a fresh CourseInfo.
TEST(lesson_player_captions, CourseFieldsAreUpperCasedAndKeptAcrossParses) {
    std::vector<LrcEntry> entries;
    CourseInfo course;
    parseCaptions("[NAME:Lesson one]\n[owner:Ann]\n[author:b:c]\n[00:01.00]x", entries, course);
    EXPECT_EQ(course.NAME, "LESSON ONE");
    EXPECT_EQ(course.OWNER, "ANN");
    // The value starts after the first ':' and keeps later ones, so "[author:b:c]" gives "B:C" and
    // not "B".
    EXPECT_EQ(course.AUTHOR, "B:C");
    EXPECT_EQ(entries.size(), 1u);
    // A new text replaces the entries but only the fields it names.
    parseCaptions("[NAME:two]", entries, course);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(course.NAME, "TWO");
    EXPECT_EQ(course.OWNER, "ANN");
}

TEST(lesson_player_captions, UpperCasingLeavesGbkCharactersAlone) {
    // "第a课": the trail byte of the first character is 0x61 ('a') and must stay.
    const std::string gbk = "\xB5\x61x\xBF\xCE";
    // The bytes are taken as B5 61, then 78, then BF CE. Only the 78 ('x') stands alone as ASCII
    // and becomes 58 ('X'); a loop that looked at single bytes would also change the 61 and turn
    // the first character into another one.
    EXPECT_EQ(upperCaseAscii(gbk), "\xB5\x61X\xBF\xCE");
    EXPECT_EQ(upperCaseAscii("\x81"), "\x81");  // a lone lead byte at the end
}

// Earlier entries are written as text and line end with an empty line between them, later ones as
// line end, text, line end. A picture cue appears as a row of dots, so its file name is not shown
// to the reader.
TEST(lesson_player_captions, TextsAroundTheFirstMiddleAndLastEntry) {
    std::vector<LrcEntry> entries;
    CourseInfo course;
    parseCaptions("[00:01.00]one\n[IMG:00:02.00]p.jpg\n[00:03.00]three\n[00:04.00]four", entries, course);
    ASSERT_EQ(entries.size(), 4u);

    CaptionTexts first = captionTextsFor(entries, 0);
    EXPECT_EQ(first.previous, "");
    EXPECT_EQ(first.current, "one");
    EXPECT_EQ(first.next, "\n..........\n\nthree\n\nfour\n");

    CaptionTexts middle = captionTextsFor(entries, 2);
    EXPECT_EQ(middle.previous, "one\n\n..........\n");
    EXPECT_EQ(middle.current, "three");
    EXPECT_EQ(middle.next, "\nfour\n");

    CaptionTexts last = captionTextsFor(entries, 3);
    EXPECT_EQ(last.previous, "one\n\n..........\n\nthree\n");
    EXPECT_EQ(last.current, "four");
    EXPECT_EQ(last.next, "");
}

// The entry on show is the last one whose time is not after the position, the exact time included:
// 9.99 gives entry 0 and 10.0 gives entry 1. Before the first entry's time it is entry 0 as well,
// so at 0.0 the line of 5 s is already up.
TEST(lesson_player_captions, EntryOnShowFollowsThePosition) {
    std::vector<LrcEntry> entries;
    CourseInfo course;
    parseCaptions("[00:05.00]a\n[00:10.00]b\n[00:20.00]c", entries, course);
    const struct {
        double position;
        int index;
    } cases[] = {{0.0, 0}, {9.99, 0}, {10.0, 1}, {19.0, 1}, {20.0, 2}, {1000.0, 2}};
    for (const auto& c : cases) EXPECT_EQ(entryIndexAt(entries, c.position), c.index) << c.position;
    // With no entries there is no valid index, and the result is -1; callers must test for it
    // before they index the list.
    EXPECT_EQ(entryIndexAt({}, 3.0), -1);
}

// The smaller of the two ratios sets the scale and the rest is halved into margins. For 300x150 in
// 600x304 the ratios are 2 and about 2.03, so the picture becomes 600x300 with y = (304 - 300) / 2
// = 2. A zero side of picture or area gives shown = false and zeros.
TEST(lesson_player_captions, PictureFitKeepsProportions) {
    const struct {
        int pw, ph, w, h;
        PictureFit fit;
    } cases[] = {
        {300, 150, 600, 600, {true, 0, 150, 600, 300}},
        {150, 300, 600, 600, {true, 150, 0, 300, 600}},
        {100, 100, 600, 600, {true, 0, 0, 600, 600}},
        {300, 150, 600, 304, {true, 0, 2, 600, 300}},
        {0, 150, 600, 600, {false, 0, 0, 0, 0}},
        {300, 150, 0, 600, {false, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const PictureFit fit = fitPicture(c.pw, c.ph, c.w, c.h);
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph) + " in " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        EXPECT_EQ(fit.shown, c.fit.shown);
        EXPECT_EQ(fit.x, c.fit.x);
        EXPECT_EQ(fit.y, c.fit.y);
        EXPECT_EQ(fit.width, c.fit.width);
        EXPECT_EQ(fit.height, c.fit.height);
    }
}

// The name ends up behind "zpack<...>://" in a path, so the brackets of that form and control
// bytes are refused. Bytes above 0x7F must pass, since GBK file names consist of them.
TEST(lesson_player_captions, PictureNamesThatWouldChangeThePathAreRefused) {
    EXPECT_TRUE(isSafePictureName("pic1.jpg"));
    EXPECT_TRUE(isSafePictureName("\xCD\xBC.jpg"));
    EXPECT_FALSE(isSafePictureName("a>://b.jpg"));
    EXPECT_FALSE(isSafePictureName("<x"));
    EXPECT_FALSE(isSafePictureName(std::string("a\x01.jpg")));
}

// Hours are neither padded nor wrapped at a day: 307 is 5 * 60 + 7 and gives 0:05:07, and 360000
// gives 100:00:00.
TEST(lesson_player_captions, TimeTexts) {
    const struct {
        long long seconds;
        const char* text;
    } cases[] = {{0, "0:00:00"}, {59, "0:00:59"}, {307, "0:05:07"}, {3600, "1:00:00"}, {360000, "100:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(timeText(c.seconds), c.text) << c.seconds;
}

// The tag is matched without regard to case and written back in capitals, so "name" finds "[name]"
// and leaves "[NAME]".
TEST(lesson_player_captions, EditLrcRewritesTheMatchingTaggedLine) {
    testsupport::TemporaryFolder folder;
    const std::string path = folder.write("a.lrc", "[NAME:old]\n[name]old and long\n[00:01.00]x\n");
    takePrintedLines();
    ASSERT_TRUE(editCaptionFile(path, "name", "new"));
    // [NAME:old] is not the tag NAME; the whole-tag match is the second line, and nothing of it is left.
    EXPECT_EQ(testsupport::readFile(path), "[NAME:old]\n[NAME]new\n[00:01.00]x\n");

    // When no line carries the tag, the call prints a message, returns false and leaves the file
    // as the first edit made it; it does not add a line.
    EXPECT_FALSE(editCaptionFile(path, "OWNER", "x"));
    EXPECT_TRUE(printedLineContains(takePrintedLines(), "未找到指定标示"));
    EXPECT_EQ(testsupport::readFile(path), "[NAME:old]\n[NAME]new\n[00:01.00]x\n");
}

// The search goes down from the top and ends at "plain", so the [KEY] line below it is not found
// although it is there, and the file stays untouched.
TEST(lesson_player_captions, EditLrcStopsAtTheFirstUntaggedLine) {
    testsupport::TemporaryFolder folder;
    const std::string path = folder.write("a.lrc", "[ID:1]\nplain\n[KEY]k\n");
    EXPECT_FALSE(editCaptionFile(path, "KEY", "v"));
    EXPECT_EQ(testsupport::readFile(path), "[ID:1]\nplain\n[KEY]k\n");
}

TEST(lesson_player_captions, LineRewriteBeyondTheEndChangesNothing) {
    testsupport::TemporaryFolder folder;
    const std::string original = "[A]1\r\n[B]2\n[C]3";
    const std::string path = folder.write("a.lrc", original);
    takePrintedLines();
    // Lines count from 1 and the file has three, so 5 lies past the end; the refusal must come
    // before the file is written.
    EXPECT_FALSE(rewriteCaptionLine(path, 5, "[E]5"));
    EXPECT_TRUE(printedLineContains(takePrintedLines(), "行数过大"));
    EXPECT_EQ(testsupport::readFile(path), original);
    // The last line had no line end; it gets one, and the other lines stay byte for byte.
    EXPECT_TRUE(rewriteCaptionLine(path, 3, "[C]"));
    EXPECT_EQ(testsupport::readFile(path), "[A]1\r\n[B]2\n[C]\n");
}

TEST(lesson_player_captions, MissingFileIsReportedOnStandardOutput) {
    testsupport::TemporaryFolder folder;
    // GoogleTest allows one capture of standard output at a time, so it has to be ended by the
    // matching call below; the checks in between are EXPECT, which do not leave the test early.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(editCaptionFile(folder / "none.lrc", "NAME", "x"));
    EXPECT_FALSE(rewriteCaptionLine(folder / "none.lrc", 1, "x"));
    // The two messages carry no line end and therefore run together, one from each call.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "文件不存在!文件不存在!");
}

TEST(lesson_player_captions, HostileTextsParseWithoutBlowingUp) {
    std::vector<LrcEntry> entries;
    CourseInfo course;
    // 100,000 tags on one line: the entries share the line instead of copying what follows each tag.
    std::string many;
    // Ten bytes a tag make a line of about 1 MB. A separate copy of the rest of the line for each
    // tag would come to some 50 GB, so this test also guards how entries hold their text.
    for (int i = 0; i < 100000; ++i) many += "[00:01.00]";
    many += "end";
    parseCaptions(many, entries, course);
    ASSERT_EQ(entries.size(), 100000u);
    EXPECT_EQ(entries.front().text(), "end");  // the last read comes first among equal times
    // Entry 50000 has about as many neighbours before it as after it, so both side texts have to
    // be cut at the limit.
    const CaptionTexts texts = captionTextsFor(entries, 50000);
    EXPECT_LE(texts.previous.size(), kMaxSideTextBytes);
    EXPECT_LE(texts.next.size(), kMaxSideTextBytes);

    // A 1 MB line, lone GBK lead bytes, a cut tag.
    std::string big = "[00:02.00]" + std::string(1 << 20, 'x') + "\n\x81[\xFE\n[00:0";
    // The lists are used again, so the count of 1 also shows that the 100,000 old entries are
    // gone. The lone lead bytes and the unclosed "[00:0" add no entry.
    parseCaptions(big, entries, course);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text().size(), std::size_t(1) << 20);
}
