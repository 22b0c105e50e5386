/*
 * Checks the byte formats and the rules for names without touching the disk. The helpers build
 * packs and listings as strings, with numbers in four bytes, lowest first, and the parsers read
 * them back from memory. Sound input must give exact offsets, sizes, checksums and names; damaged
 * input must give no result at all and an error text, never the part that could still be read.
 * Names are brought to one spelling and kept below their folder, since they come from the data
 * itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/files/Checksum.h"
#include "core/files/NameRules.h"
#include "core/files/PackFormat.h"
#include "core/files/UpdateListing.h"

using namespace files;

namespace {

// Writes the lowest byte first: 332 is 0x14C and becomes 4C 01 00 00.
std::string u32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// Five numbers make 20 bytes, then come the name and its zero: "a/b.gml" gives 20 + 7 + 1 = 28.
// The first two numbers are 0 in all records built here.
std::string record(std::uint32_t offset, std::uint32_t size, std::uint32_t checksum, const std::string& name) {
    return u32(0) + u32(0) + u32(offset) + u32(size) + u32(checksum) + name + std::string(1, '\0');
}

const std::uint8_t* bytesOf(const std::string& text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

TEST(FileChecksum, KnownValuesAndSignedBytes) {
    // The terms of the three bytes are 145, 228 and 313. For 'b' at index 1 that is 98 / 2 + 98 /
    // 3 + 98 + 98 / 2 = 49 + 32 + 98 + 49. XORed together they give 332.
    EXPECT_EQ(332u, checksumOf("abc", 3));
    EXPECT_EQ(0u, checksumOf("", 0));
    // One byte 0xFF counts as -1: term = 0 + 0 + (-1) + 0.
    EXPECT_EQ(0xFFFFFFFFu, checksumOf("\xFF", 1));
    // Byte 0x80 at index 0 is -128: term = -128 + -64.
    EXPECT_EQ(static_cast<std::uint32_t>(-192), checksumOf("\x80", 1));
}

TEST(FileChecksum, DoesNotDependOnHowTheBytesAreSplit) {
    std::string data;
    for (int i = 0; i < 30000; ++i) data += static_cast<char>(i * 131 + 7);
    std::uint32_t whole = checksumOf(data.data(), data.size());
    for (std::size_t split : {std::size_t{1}, std::size_t{10240}, std::size_t{29999}}) {
        SCOPED_TRACE(split);
        // Each term depends on the byte's position in the whole data, so the second update must
        // count on from split; starting again at 0 would change the sum.
        FileChecksum pieces;
        pieces.update(data.data(), split);
        pieces.update(data.data() + split, data.size() - split);
        EXPECT_EQ(whole, pieces.value());
    }
}

TEST(NameRules, NormalizeLowerCasesSingleBytesOnly) {
    // A lead byte protects the byte after it. In B0 5C 5C 58 the first 5C belongs to the character
    // and stays, the second is a separator and becomes a slash, and X becomes x.
    struct Case {
        const char* input;
        const char* expected;
    } cases[] = {
        {"Img\\A.GIF", "img/a.gif"},
        {"Script\\Main.GML", "script/main.gml"},
        // GBK characters whose trail bytes are '\' (0x5C) and 'A' (0x41) keep both bytes.
        {"\xB0\x5C\\X", "\xB0\x5C/x"},
        {"\x81\x41Z", "\x81\x41z"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.expected, normalizedFileName(c.input));
    }
}

TEST(NameRules, ConfinedNamesStayBelowTheirFolder) {
    // A component that is exactly ".." is refused even where the path would end inside the folder,
    // as in a/b\.. above all. Dots within a longer name are fine, so a..b passes, and so does the
    // GBK pair B1 5C followed by two dots, which is one single name.
    struct Case {
        const char* name;
        bool confined;
    } cases[] = {
        {"a/b.gml", true},   {"index.gml", true}, {"a..b/c", true},   {"./a", true},
        {"", false},         {"/etc/passwd", false}, {"\\x", false},  {"c:/x", false},
        {"../x", false},     {"a/../../x", false}, {"a/..", false},    {"..", false},
        // A backslash separates folders on the disk too, except as the second byte of a GBK pair.
        {"..\\x", false},   {"a\\..\\..\\x", false}, {"a/b\\..", false}, {"a\\b.gml", true},
        {"\xB1\\..", true}, {"\xB1\\/../x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.confined, isConfinedName(c.name));
    }
}

TEST(NameRules, ExecutableKinds) {
    for (const char* name : {"a.exe", "b.dll", "c.mdb", "d.zdl", "e.zll", "f.ani", "g.avi", "h.ex_", "i.jdl"}) {
        EXPECT_TRUE(isExecutableKind(name)) << name;
    }
    // The ending must come after a dot and match in full: "exe" has no dot, and "dl" is only part
    // of one of the kinds.
    for (const char* name : {"a.gml", "b.gif", "exe", "c.dl"}) {
        EXPECT_FALSE(isExecutableKind(name)) << name;
    }
}

TEST(PackFormat, TrailerAndDirectoryOfOneEntry) {
    std::string dir = record(0, 5, checksumOf("hello", 5), "a/b.gml");
    // The file is 5 bytes of data, 28 of directory and a trailer of 4 + 4 + 8 + 8 = 24, which
    // makes 57.
    std::string file = "hello" + dir + u32(0) + u32(static_cast<std::uint32_t>(dir.size())) + "ZPCK2DIR" +
                       std::string(8, '\0');
    ASSERT_EQ(57u, file.size());
    auto trailer = parsePackTrailer(bytesOf(file) + file.size() - 24, file.size());
    ASSERT_TRUE(trailer);
    // The trailer's first number is 0, so the offset comes from the sizes: 57 - 24 - 28 = 5.
    EXPECT_EQ(5u, trailer->directoryOffset);
    EXPECT_EQ(28u, trailer->directorySize);
    std::string error;
    // The last number is where the data area ends; the entry at 0 with 5 bytes just fits.
    auto directory = parsePackDirectory(bytesOf(file) + 5, 28, 5, &error);
    ASSERT_TRUE(directory) << error;
    ASSERT_EQ(1u, directory->size());
    const PackEntry& entry = directory->at("a/b.gml");
    EXPECT_EQ(0u, entry.offset);
    EXPECT_EQ(5u, entry.size);
    // Writing the directory back gives the same bytes.
    auto written = serializePackDirectory(*directory);
    EXPECT_EQ(dir, std::string(written.begin(), written.end()));
}

TEST(PackFormat, BadTrailersAndDirectoriesAreRefused) {
    std::string magic = "ZPCK2DIR" + std::string(8, '\0');
    // A directory size larger than the file.
    std::string tooBig = u32(0) + u32(1000) + magic;
    EXPECT_FALSE(parsePackTrailer(bytesOf(tooBig), tooBig.size()));
    std::string wrongMagic = u32(0) + u32(0) + "ZPCK2DIQ" + std::string(8, '\0');
    EXPECT_FALSE(parsePackTrailer(bytesOf(wrongMagic), wrongMagic.size()));

    // The first two records are cut inside the 20 bytes of numbers and just before the name's
    // zero. 8 + 5 = 13 lies past the end at 10. 0xFFFFFFFF + 2 is 1 in 32 bits and would seem to
    // fit, so the sum needs more bits. The last case shows that one bad record discards the good
    // one before it.
    struct Case {
        const char* what;
        std::string directory;
        std::uint64_t dataEnd;
    } cases[] = {
        {"record cut short", record(0, 1, 1, "ab").substr(0, 15), 10},
        {"name without its end", record(0, 1, 1, "ab").substr(0, 22), 10},
        {"entry past the data area", record(8, 5, 1, "ab"), 10},
        {"offset wrapping 32 bits", record(0xFFFFFFFF, 2, 1, "ab"), 10},
        {"second record bad", record(0, 1, 1, "ab") + record(0, 11, 1, "cd"), 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(parsePackDirectory(bytesOf(c.directory), c.directory.size(), c.dataEnd, &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(PackFormat, RecordsWithChecksumZeroAreSkippedAndShortNamesNotWritten) {
    std::string dir = record(0, 1, 0, "zero") + record(0, 2, 7, "kept");
    std::string error;
    auto directory = parsePackDirectory(bytesOf(dir), dir.size(), 10, &error);
    ASSERT_TRUE(directory) << error;
    EXPECT_EQ(1u, directory->size());
    EXPECT_EQ(1u, directory->count("kept"));

    PackDirectory withShort = *directory;
    // Its checksum is not zero, so the one-letter name is what keeps this entry out of the written
    // bytes.
    withShort["x"] = PackEntry{0, 1, 5, "x"};
    auto written = serializePackDirectory(withShort);
    EXPECT_EQ(record(0, 2, 7, "kept"), std::string(written.begin(), written.end()));
}

TEST(UpdateListing, RecordsAreReadAndSkipped) {
    std::string header("QELDIR2:\r\n\0", 11);
    // A record is size, checksum, name, a zero and one more byte. Of the seven here, those with
    // size 0, an empty name or a place outside the folder are passed over without spoiling the
    // rest, which leaves two.
    std::string listing = header + u32(3) + u32(332) + "Img\\A.GIF" + std::string(1, '\0') + "z" +  //
                          u32(0) + u32(9) + "zero.gml" + std::string(1, '\0') + "z" +                 //
                          u32(4) + u32(1) + std::string(1, '\0') + "z" +                              //
                          u32(10) + u32(77) + "Script/Main.GML" + std::string(1, '\0') + "z" +      //
                          // Names that would land outside the folder are no files of the listing.
                          u32(5) + u32(1) + "..\\..\\Startgate" + std::string(1, '\0') + "z" +      //
                          u32(5) + u32(1) + "/etc/profile" + std::string(1, '\0') + "z" +           //
                          u32(5) + u32(1) + "C:/x.dll" + std::string(1, '\0') + "z";
    std::string error;
    auto records = parseUpdateListing(bytesOf(listing), listing.size(), &error);
    ASSERT_TRUE(records) << error;
    ASSERT_EQ(2u, records->size());
    EXPECT_EQ("img/a.gif", (*records)[0].name);
    EXPECT_EQ(3u, (*records)[0].size);
    EXPECT_EQ(332u, (*records)[0].checksum);
    EXPECT_EQ("script/main.gml", (*records)[1].name);
    EXPECT_EQ(77u, (*records)[1].checksum);

    // A listing with no records is valid and gives an empty list, not a failure.
    auto headerOnly = parseUpdateListing(bytesOf(header), header.size(), &error);
    ASSERT_TRUE(headerOnly);
    EXPECT_TRUE(headerOnly->empty());
}

TEST(UpdateListing, DamagedListingsGiveNoRecords) {
    std::string header("QELDIR2:\r\n\0", 11);
    // The third case has 6 of the 8 bytes of numbers. The last one is complete up to the name's
    // zero and fails only for want of the closing byte.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no header", "QELDIR1:\r\n" + std::string(1, '\0')},
        {"header cut short", "QELDIR2:"},
        {"record cut short", header + u32(3) + "ab"},
        {"name without its end", header + u32(3) + u32(1) + "abc"},
        {"record without its last byte", header + u32(3) + u32(1) + "abc" + std::string(1, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_FALSE(parseUpdateListing(bytesOf(c.bytes), c.bytes.size(), &error));
        EXPECT_FALSE(error.empty());
    }
}
