// The mapped reader: views of about 1 MiB mapped on first use, reads across their borders, and what it
// refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/MapFileRead.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/TemporaryFolder.h"

using namespace files;

namespace {

// Bytes that differ from page to page and within a page, so a read from the wrong place shows.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    return bytes;
}

}  // namespace

TEST(MapFileRead, PageLengthIsTheNextMultipleOfTheGranularityAboveOneMebibyte) {
    struct Case {
        long granularity;
        int pageLength;
    };
    const Case cases[] = {{4096, 1052672}, {65536, 1114112}, {1, 1048577}, {1048576, 2097152}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.granularity);
        EXPECT_EQ(MAPFILEREAD::pageLengthFor(c.granularity), c.pageLength);
    }
}

TEST(MapFileRead, MappedReadsMatchTheFileAcrossPageBorders) {
    testsupport::TemporaryFolder folder;
    testsupport::takePrintedLines();
    MAPFILEREAD reader;
    // Open a first file that is then replaced: the second open starts afresh.
    ASSERT_EQ(reader.open(1, folder.write("small.bin", "abc").c_str()), 1);
    const int page = reader.pageLength();
    const std::string content = patterned(static_cast<std::size_t>(page) * 2 + 1000);
    const std::string path = folder.write("data.bin", content);
    ASSERT_EQ(reader.open(1, path.c_str()), 1);
    const auto printed = testsupport::takePrintedLines();
    EXPECT_TRUE(testsupport::printedLineContains(printed, "MAPFILEREAD::open start." + path + "\r\n"));
    EXPECT_TRUE(testsupport::printedLineContains(printed, "map file pgae length=" + std::to_string(page) + "\n"));
    EXPECT_TRUE(testsupport::printedLineContains(printed, "MAPFILEREAD::open ok." + path + "\r\n"));

    struct Case {
        const char* what;
        std::uint32_t offset;
        int count;
        int result;
    };
    const auto pageLength = static_cast<std::uint32_t>(page);
    const auto size = static_cast<std::uint32_t>(content.size());
    const Case cases[] = {
        {"start", 0, 16, 16},
        {"across the first border", pageLength - 10, 20, 20},
        {"across two borders", pageLength - 5, page + 10, page + 10},
        {"the last bytes", size - 7, 7, 7},
        {"nothing", 12, 0, 0},
        {"past the end of the last view", size - 3, 4, -1},
        {"a page the file does not have", pageLength * 3, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<char> buffer(static_cast<std::size_t>(c.count) + 1, '#');
        ASSERT_EQ(reader.read(buffer.data(), c.offset, c.count), c.result);
        if (c.result >= 0) {
            EXPECT_EQ(std::string(buffer.data(), static_cast<std::size_t>(c.count)), content.substr(c.offset, c.count));
        }
        EXPECT_EQ(buffer.back(), '#') << "nothing written beyond the count";
    }
}

TEST(MapFileRead, OpenFailuresAndThePlainMode) {
    testsupport::TemporaryFolder folder;
    const std::string empty = folder.write("empty.bin", "");
    const std::string text = folder.write("text.bin", "plain bytes");
    const std::string missing = folder / "missing.bin";
    struct Case {
        int map;
        std::string path;
        int result;
        std::string message;
    };
    const Case cases[] = {
        {1, missing, 0, "MAPFILEREAD::open File could not be opened." + missing + "\r\n"},
        {1, empty, 0, "MAPFILEREAD::open File could not be opened.2 " + empty + "\r\n"},
        {0, missing, 0, "MAPFILEREAD::open no." + missing + "\r\n"},
        {0, text, 1, "MAPFILEREAD::open no." + text + "\r\n"},
    };
    testsupport::takePrintedLines();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MAPFILEREAD reader;
        EXPECT_EQ(reader.open(c.map, c.path.c_str()), c.result);
        EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), c.message));
        char buffer[5] = {};
        EXPECT_EQ(reader.read(buffer, 6, 5), c.result == 1 ? 5 : -1);
        if (c.result == 1) {
            EXPECT_EQ(std::string(buffer, 5), "bytes");
        }
    }
}

TEST(MapFileReadDeathTest, SizeGuardEndsTheProcessWithItsMessage) {
    sizeGuard(1, "page");  // a usable size passes
    EXPECT_EXIT(sizeGuard(0, "page"), ::testing::ExitedWithCode(0), "page sz=0 <0");
}
