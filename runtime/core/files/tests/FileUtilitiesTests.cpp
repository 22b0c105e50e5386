/*
 * Checks the helpers that copy, read, measure and walk files on disk, and the message helper. Each
 * file test works in a temporary folder of its own and compares returned counts and file contents
 * with small literal data. Offsets and counts follow common rules: a count of 0 means up to the
 * end, a count that is too large is cut to what is there, and an offset beyond the end is a
 * failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"
#include "core/files/FileUtilities.h"
#include "platform/clock.h"
#include "platform/msgbox.h"

using namespace files;

TEST(FileUtilities, AppendCopiesTheRequestedBytes) {
    testsupport::TemporaryFolder folder;
    std::string source = folder.write("source.bin", "0123456789");
    // targetOffset -1 appends, while any other value writes over the target in place and leaves
    // the rest: two bytes at 1 turn "abcdef" into "a01def". written is the number of bytes copied,
    // not the new size of the target.
    struct Case {
        const char* what;
        std::string targetBefore;
        std::int64_t sourceOffset;
        std::int64_t count;
        std::int64_t targetOffset;
        std::int64_t written;
        std::string targetAfter;
    } cases[] = {
        {"count 1 means the whole source", "", 0, 1, -1, 10, "0123456789"},
        {"count 0 means the whole source", "ab", 0, 0, -1, 10, "ab0123456789"},
        {"part from an offset", "", 2, 3, -1, 3, "234"},
        {"count beyond the source", "", 7, 100, -1, 3, "789"},
        {"overwrite inside the target", "abcdef", 0, 2, 1, 2, "a01def"},
        {"append at the end", "xyz", 9, 1, -1, 1, "xyz9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string target = folder.write("target.bin", c.targetBefore);
        // An empty targetBefore stands for a target that does not exist, so the file just written
        // is removed and the call has to create it.
        if (c.targetBefore.empty()) {
            std::filesystem::remove(target);
        }
        std::string error;
        EXPECT_EQ(c.written, appendAFileToFile(source, target, c.sourceOffset, c.count, c.targetOffset, &error)) << error;
        EXPECT_EQ(c.targetAfter, testsupport::readFile(target));
    }
}

TEST(FileUtilities, AppendReportsWhatFails) {
    testsupport::TemporaryFolder folder;
    std::string source = folder.write("source.bin", "0123456789");
    std::string error;
    EXPECT_EQ(-1, appendAFileToFile(folder / "missing.bin", folder / "t.bin", 0, 0, -1, &error));
    EXPECT_FALSE(error.empty());
    error.clear();
    // The source has 10 bytes, so offset 11 lies beyond its end.
    EXPECT_EQ(-1, appendAFileToFile(source, folder / "t.bin", 11, 0, -1, &error));
    EXPECT_FALSE(error.empty());
    // A target below folders that do not exist yet is created with them.
    EXPECT_EQ(10, appendAFileToFile(source, folder / "new/deeper/t.bin", 0, 0, -1));
    EXPECT_EQ("0123456789", testsupport::readFile(folder / "new/deeper/t.bin"));
}

TEST(FileUtilities, ReadPartAndSizes) {
    testsupport::TemporaryFolder folder;
    std::string path = folder.write("data.bin", "abcdefgh");
    EXPECT_EQ(8, getDiskFileSize(path));
    EXPECT_EQ(-1, getDiskFileSize(folder / "missing"));
    struct Case {
        std::int64_t offset;
        std::int64_t count;
        const char* expected;
    } cases[] = {{0, 0, "abcdefgh"}, {2, 3, "cde"}, {6, 100, "gh"}, {8, 0, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.count));
        auto bytes = readPartOfFile(path, c.offset, c.count);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(c.expected, std::string(bytes->begin(), bytes->end()));
    }
    // Offset 8 equals the file's size and still gives an empty result above; 9 lies past it and
    // gives none.
    EXPECT_FALSE(readPartOfFile(path, 9, 1));
    EXPECT_FALSE(readPartOfFile(folder / "missing", 0, 0));
}

TEST(FileUtilities, MissingFilesAreNotWaitedFor) {
    testsupport::TemporaryFolder folder;
    // The time is measured with this clock; under a manual clock left running it would come out as
    // 0 however long the call waited.
    platform::useRealClock();
    std::int64_t started = platform::monotonicMs();
    EXPECT_EQ(nullptr, waitOpenForRead(folder / "missing"));
    EXPECT_LT(platform::monotonicMs() - started, 1000);
}

TEST(FileUtilities, WalkSkipsThumbnailsAndEntersFolders) {
    testsupport::TemporaryFolder folder;
    folder.write("a.txt", "1");
    folder.write("sub/b.gml", "2");
    folder.write("sub/deeper/c.gif", "3");
    folder.write("Thumbs.db", "x");
    // The thumbnail name is matched anywhere in the file name, so this one is skipped too.
    folder.write("sub/old_Thumbs.db.bak", "x");
    std::vector<std::string> seen;
    walkFolder(folder.path().string(), [&](const std::string& path) { seen.push_back(path); });
    // Sorted because the test makes no demand on the order in which the walk visits files.
    std::sort(seen.begin(), seen.end());
    std::string root = folder.path().string();
    EXPECT_EQ((std::vector<std::string>{root + "/a.txt", root + "/sub/b.gml", root + "/sub/deeper/c.gif"}), seen);
}

TEST(FileUtilities, MessagesSplitTitleAndText) {
    // The recorded boxes are shared by the process; without clearing them the count below would
    // include earlier ones.
    platform::clearRecordedMessageBoxes();
    fileMessage("create file %s err", "x.bin");
    // Text before @@ becomes the caption; a message without it gets the default caption, as the
    // first box shows.
    fileMessage("Title@@Body %d", 5);
    auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(2u, boxes.size());
    EXPECT_EQ("提示", boxes[0].caption);
    EXPECT_EQ("create file x.bin err", boxes[0].text);
    EXPECT_EQ("Title", boxes[1].caption);
    EXPECT_EQ("Body 5", boxes[1].text);
}
