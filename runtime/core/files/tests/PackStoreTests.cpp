#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

#include "testsupport/FileContents.h"
#include "testsupport/PrintedLines.h"
#include "testsupport/TemporaryFolder.h"
#include "core/files/Checksum.h"
#include "core/files/File.h"
#include "core/files/MyZpack.h"
#include "core/files/PackData.h"
#include "core/files/PackFileLock.h"
#include "core/files/FileUtilities.h"
#include "platform/msgbox.h"

using namespace files;

namespace {

std::string entryText(PackData& pack, const std::string& name, std::string* error = nullptr) {
    auto bytes = pack.readEntry(name, 0, 0, error);
    if (!bytes) {
        return "<none>";
    }
    EXPECT_EQ('\0', bytes->back());
    return std::string(bytes->data(), bytes->size() - 1);
}

std::string packU32(std::uint32_t value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// A pack written byte by byte, for directories the writer would never produce.
std::string rawPack(const std::string& data, const std::vector<PackEntry>& entries) {
    std::string dir;
    for (const auto& e : entries) {
        dir += packU32(0) + packU32(0) + packU32(e.offset) + packU32(e.size) + packU32(e.checksum) + e.name + std::string(1, '\0');
    }
    return data + dir + packU32(0) + packU32(static_cast<std::uint32_t>(dir.size())) + "ZPCK2DIR" + std::string(8, '\0');
}

// A pack of the one entry "a.txt" ("alpha") in the folder, written and closed.
void writeAlphaPack(testsupport::TemporaryFolder& folder, const std::string& pathOfPack) {
    PackData pack(pathOfPack);
    ASSERT_EQ(kPackAdded, pack.addFile(folder.write("a", "alpha"), std::string_view("a.txt")));
}

// What a writer killed while it added leaves: readers see the old pack of "a.txt" alone, and the next
// add puts the pack back: the data of both, one directory, a trailer, no marker.
void expectTheOldPackThenARepairingAdd(testsupport::TemporaryFolder& folder, const std::string& pathOfPack) {
    PackData reader(pathOfPack);
    EXPECT_EQ("alpha", entryText(reader, "a.txt"));
    EXPECT_EQ(1u, reader.entries().size());
    ASSERT_EQ(kPackAdded, reader.addFile(folder.write("b", "beta"), std::string_view("b.txt")));
    EXPECT_FALSE(std::filesystem::exists(pathOfPack + ".pending"));
    EXPECT_EQ(5 + 4 + (20 + 6) * 2 + 24, std::filesystem::file_size(pathOfPack));
    PackData fresh(pathOfPack);
    EXPECT_EQ("alpha", entryText(fresh, "a.txt"));
    EXPECT_EQ("beta", entryText(fresh, "b.txt"));
}

}  // namespace

TEST(PackStore, NewPackWithOneEntryIs57Bytes) {
    testsupport::TemporaryFolder folder;
    std::string source = folder.write("b.gml", "hello");
    PackData pack(folder / "new.zpk");
    ASSERT_EQ(kPackAdded, pack.addFile(source, std::string_view("a/b.gml")));
    std::string file = testsupport::readFile(folder / "new.zpk");
    ASSERT_EQ(57u, file.size());
    EXPECT_EQ(packU32(0) + packU32(28) + "ZPCK2DIR" + std::string(8, '\0'), file.substr(33));
    EXPECT_EQ("hello", file.substr(0, 5));
    EXPECT_EQ("a/b.gml", file.substr(25, 7));
    EXPECT_EQ("hello", entryText(pack, "a/b.gml"));
    EXPECT_EQ(5u + 7 + 21, pack.usedBytes());
    EXPECT_FALSE(std::filesystem::exists(folder / "new.zpk.pending"));
}

TEST(PackStore, AddsReplacementsAndRemovalsSurviveReopening) {
    testsupport::TemporaryFolder folder;
    std::string pathOfPack = folder / "store.zpk";
    {
        PackData pack(pathOfPack);
        ASSERT_EQ(kPackAdded, pack.addFile(folder.write("1", "first"), std::string_view("Dir\\One.TXT")));
        ASSERT_EQ(kPackAdded, pack.addFile(folder.write("2", "second"), std::string_view("dir/two.txt")));
        ASSERT_EQ(kPackAdded, pack.addFile(folder.write("3", "first, replaced"), std::string_view("dir/one.txt")));
        ASSERT_TRUE(pack.removeEntry("dir/two.txt"));
        EXPECT_FALSE(pack.removeEntry("dir/two.txt"));
    }
    PackData reopened(pathOfPack);
    auto entries = reopened.entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("dir/one.txt", entries[0].name);
    EXPECT_EQ("first, replaced", entryText(reopened, "DIR/ONE.txt"));
    EXPECT_EQ("<none>", entryText(reopened, "dir/two.txt"));
    // Partial reads from an offset, with and without a count.
    auto part = reopened.readEntry("dir/one.txt", 7, 0);
    ASSERT_TRUE(part);
    EXPECT_EQ("replaced", std::string(part->data()));
    auto middle = reopened.readEntry("dir/one.txt", 0, 5);
    ASSERT_TRUE(middle);
    EXPECT_EQ("first", std::string(middle->data()));
    EXPECT_FALSE(reopened.readEntry("dir/one.txt", 15, 0));
}

TEST(PackStore, InnerNamesFromPackNamesAndPathsBelowThePack) {
    testsupport::TemporaryFolder folder;
    PackData pack(folder / "Lesson.zpk");
    std::string base = (folder / "lesson");
    EXPECT_EQ("img/a.gif", pack.innerName("zpack<anything>://Img\\A.GIF"));
    EXPECT_EQ("img/a.gif", pack.innerName(base + "/Img/A.gif"));
    EXPECT_EQ("x/y.gml", pack.innerName("./X/Y.gml"));
}

TEST(PackStore, RefusedNamesAndSourcesLeaveThePackAsItWas) {
    testsupport::TemporaryFolder folder;
    std::string pathOfPack = folder / "p.zpk";
    PackData pack(pathOfPack);
    std::string source = folder.write("src.txt", "content");
    ASSERT_EQ(kPackAdded, pack.addFile(source, std::string_view("keep.txt")));
    std::string before = testsupport::readFile(pathOfPack);
    struct Case {
        const char* what;
        std::string file;
        std::string name;
        std::uint32_t expected;
        int result;
    } cases[] = {
        {"empty name", source, "", 0, kPackBadName},
        {"one character", source, "x", 0, kPackBadName},
        {"parent folder", source, "../escape.txt", 0, kPackBadName},
        {"nested parent", source, "a/../../escape.txt", 0, kPackBadName},
        {"absolute", source, "/etc/escape", 0, kPackBadName},
        {"drive letter", source, "c:/escape", 0, kPackBadName},
        {"missing file", folder / "missing.txt", "m.txt", 0, kPackSourceMissing},
        {"empty file", folder.write("empty.txt", ""), "e.txt", 0, kPackSourceMissing},
        {"checksum differs", source, "c.txt", checksumOf("content", 7) + 1, kPackChecksumDiffers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        EXPECT_EQ(c.result, pack.addFile(c.file, std::string_view(c.name), c.expected, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(before, testsupport::readFile(pathOfPack));
    }
    EXPECT_EQ(kPackAdded, pack.addFile(source, std::string_view("c.txt"), checksumOf("content", 7)));
}

TEST(PackStore, ADamagedFileIsMovedAsideUnderANameOfItsOwnAndANewPackStarts) {
    const std::string good = rawPack("hello", {PackEntry{0, 5, checksumOf("hello", 5), "a.txt"}});
    const struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text without a trailer", "this is not a pack at all, just text"},
        {"a pack cut short", good.substr(0, good.size() - 3)},
        {"a directory naming bytes past its data", rawPack("hello", {PackEntry{0, 500, 7, "a.txt"}})},
    };
    testsupport::TemporaryFolder folder;
    const std::string pathOfPack = folder / "data.zpk";
    std::vector<std::string> asideNames;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFile(pathOfPack, c.bytes);
        PackData pack(pathOfPack);
        EXPECT_EQ(-1, pack.reload());
        std::string error;
        ASSERT_EQ(kPackAdded, pack.addFile(folder.write("s", "abc"), std::string_view("s.txt"), 0, &error)) << error;
        EXPECT_EQ("abc", entryText(pack, "s.txt"));
        EXPECT_EQ(1u, pack.entries().size()) << "nothing of the damaged file is taken over";
        // Each damaged file keeps its bytes under a name no earlier one took.
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("data.zpk.damaged", 0) == 0) found.push_back(name);
        }
        ASSERT_EQ(asideNames.size() + 1, found.size());
        for (const std::string& name : found) {
            if (std::find(asideNames.begin(), asideNames.end(), name) == asideNames.end()) {
                EXPECT_EQ(c.bytes, testsupport::readFile(folder / name));
                asideNames.push_back(name);
            }
        }
        std::filesystem::remove(pathOfPack);
    }
    EXPECT_EQ(3u, asideNames.size());
}

TEST(PackStore, ADamagedFileWithEveryAsideNameTakenIsRefusedAndNothingIsOverwritten) {
    testsupport::TemporaryFolder folder;
    std::string notPack = folder.write("data.zpk", "this is not a pack at all, just text");
    for (int number = 1; number <= 1000; ++number) {
        folder.write("data.zpk.damaged" + (number > 1 ? std::to_string(number) : std::string()), "earlier");
    }
    PackData pack(notPack);
    std::string error;
    EXPECT_EQ(kPackNotAPack, pack.addFile(folder.write("s", "abc"), std::string_view("s.txt"), 0, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ("this is not a pack at all, just text", testsupport::readFile(notPack));
    EXPECT_EQ("earlier", testsupport::readFile(folder / "data.zpk.damaged"));
    EXPECT_EQ("earlier", testsupport::readFile(folder / "data.zpk.damaged1000"));
}

TEST(PackStore, DirectoryIsReadAgainWhenAnotherWriterChangedThePack) {
    testsupport::TemporaryFolder folder;
    std::string pathOfPack = folder / "shared.zpk";
    PackData reader(pathOfPack);
    PackData writer(pathOfPack);
    ASSERT_EQ(kPackAdded, writer.addFile(folder.write("a", "alpha"), std::string_view("a.txt")));
    EXPECT_EQ("alpha", entryText(reader, "a.txt"));
    ASSERT_TRUE(reader.findEntry("a.txt", 5, checksumOf("alpha", 5)));
    ASSERT_EQ(kPackAdded, writer.addFile(folder.write("b", "beta"), std::string_view("a.txt")));
    EXPECT_FALSE(reader.findEntry("a.txt", 5)) << "the entry changed size";
    auto entry = reader.findEntry("A.TXT", 4, checksumOf("beta", 4));
    ASSERT_TRUE(entry);
    EXPECT_EQ(4u, entry->size);
    EXPECT_EQ("beta", entryText(reader, "a.txt"));
    // The reader's own writes keep what the other one wrote.
    ASSERT_EQ(kPackAdded, reader.addFile(folder.write("c", "gamma"), std::string_view("c.txt")));
    PackData fresh(pathOfPack);
    EXPECT_EQ("beta", entryText(fresh, "a.txt"));
    EXPECT_EQ("gamma", entryText(fresh, "c.txt"));
}

TEST(PackStore, DamagedPacksGiveNoContent) {
    testsupport::TemporaryFolder folder;
    std::string script = "var x = 1;";
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
        bool readable;
    } cases[] = {
        {"intact script", rawPack(script, {{0, 10, checksumOf(script.data(), 10), "a.gml"}}), "a.gml", true},
        {"script not matching its checksum", rawPack(script, {{0, 10, checksumOf(script.data(), 10) + 1, "a.gml"}}),
         "a.gml", false},
        {"other entry not matching its checksum", rawPack(script, {{0, 10, 12345, "a.png"}}), "a.png", true},
        {"entry past the data", rawPack(script, {{4, 10, 1, "a.png"}}), "a.png", false},
        {"cut before the trailer", rawPack(script, {{0, 10, 1, "a.png"}}).substr(0, 40), "a.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = folder.write(std::string(c.what) + ".zpk", c.bytes);
        PackData pack(path);
        std::string error;
        auto bytes = pack.readEntry(c.name, 0, 0, &error);
        EXPECT_EQ(c.readable, bytes.has_value()) << error;
        if (bytes) {
            EXPECT_EQ(script, std::string(bytes->data()));
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

// A reader keeps its pack open between reads; whatever happens to the file on disk, its reads show the
// file as it is: at once after a write through a pack of this process, within 100 ms after a change
// made by anything else.
TEST(PackStore, AReaderThatKeepsThePackOpenSeesTheFileAsItIsNow) {
    struct Case {
        const char* name;
        std::function<void(testsupport::TemporaryFolder&, const std::string&)> change;
        const char* expected;
        bool outside = true;  // not made through a pack of this process
    };
    const Case cases[] = {
        {"replaced by a pack of the same size and time",
         [](testsupport::TemporaryFolder& folder, const std::string& pathOfPack) {
             std::string other = folder / "other.zpk";
             {
                 PackData pack(other);
                 ASSERT_EQ(kPackAdded, pack.addFile(folder.write("o", "omega"), std::string_view("a.txt")));
             }
             ASSERT_EQ(std::filesystem::file_size(other), std::filesystem::file_size(pathOfPack));
             std::filesystem::last_write_time(other, std::filesystem::last_write_time(pathOfPack));
             std::filesystem::rename(other, pathOfPack);
         },
         "omega"},
        {"removed",
         [](testsupport::TemporaryFolder&, const std::string& pathOfPack) { std::filesystem::remove(pathOfPack); },
         "<none>"},
        {"half an append of a killed writer",
         [](testsupport::TemporaryFolder&, const std::string& pathOfPack) {
             auto file = LockedPackFile::open(pathOfPack, LockedPackFile::Access::Write, 0, nullptr);
             ASSERT_TRUE(file);
             std::uint64_t committed = file->identity().size;
             ASSERT_TRUE(file->beginAppend(committed, nullptr));
             // A whole directory and trailer naming the first three bytes as the entry: only the marker
             // tells that they are not committed.
             std::string torn = rawPack("junk!", {{0, 3, checksumOf("alp", 3), "a.txt"}});
             ASSERT_TRUE(file->writeAt(committed, torn.data(), torn.size()));
         },
         "alpha"},
        {"entry replaced by another writer",
         [](testsupport::TemporaryFolder& folder, const std::string& pathOfPack) {
             PackData writer(pathOfPack);
             ASSERT_EQ(kPackAdded, writer.addFile(folder.write("b", "bravo"), std::string_view("a.txt")));
         },
         "bravo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TemporaryFolder folder;
        std::string pathOfPack = folder / "kept.zpk";
        PackData reader(pathOfPack);
        ASSERT_EQ(kPackAdded, reader.addFile(folder.write("a", "alpha"), std::string_view("a.txt")));
        ASSERT_EQ("alpha", entryText(reader, "a.txt"));
        c.change(folder, pathOfPack);
        if (c.outside) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        EXPECT_EQ(c.expected, entryText(reader, "a.txt"));
        EXPECT_EQ(c.expected, entryText(reader, "a.txt")) << "a second read after the change";
    }
}

TEST(PackStore, CompactionKeepsEveryEntryAndDropsUnusedSpace) {
    testsupport::TemporaryFolder folder;
    std::string pathOfPack = folder / "big.zpk";
    PackData pack(pathOfPack);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            std::string content = "entry " + std::to_string(i) + " round " + std::to_string(round) +
                                  std::string(static_cast<std::size_t>(100 * i), 'z');
            ASSERT_EQ(kPackAdded, pack.addFile(folder.write("src", content), "e" + std::to_string(i) + ".txt"));
        }
    }
    std::uint64_t before = std::filesystem::file_size(pathOfPack);
    EXPECT_EQ(0, pack.compact(nullptr, before)) << "not enough unused space";
    EXPECT_EQ(before, std::filesystem::file_size(pathOfPack));

    std::vector<std::string> progress;
    int copied = pack.compact(
        [&](const char* name, int index, int count) {
            progress.push_back(std::string(name) + " " + std::to_string(index) + "/" + std::to_string(count));
            return 0;
        },
        1);
    EXPECT_EQ(4, copied);
    EXPECT_EQ((std::vector<std::string>{"e0.txt 1/4", "e1.txt 2/4", "e2.txt 3/4", "e3.txt 4/4"}), progress);
    EXPECT_EQ(pack.usedBytes() + 24, std::filesystem::file_size(pathOfPack));
    EXPECT_FALSE(std::filesystem::exists(pathOfPack + ".tmp"));
    PackData reopened(pathOfPack);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ("entry " + std::to_string(i) + " round 2" + std::string(static_cast<std::size_t>(100 * i), 'z'),
                  entryText(reopened, "e" + std::to_string(i) + ".txt"));
    }
}

TEST(PackStore, AWriterKilledMidAppendLeavesTheOldContents) {
    testsupport::TemporaryFolder folder;
    std::string pathOfPack = folder / "torn.zpk";
    ASSERT_NO_FATAL_FAILURE(writeAlphaPack(folder, pathOfPack));
    std::uint64_t committed = std::filesystem::file_size(pathOfPack);
    {
        // What a killed writer leaves: its marker and half an append.
        auto file = LockedPackFile::open(pathOfPack, LockedPackFile::Access::Write, 0, nullptr);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->beginAppend(committed, nullptr));
        std::string junk = "half written data" + std::string(30, '\x01');
        ASSERT_TRUE(file->writeAt(committed, junk.data(), junk.size()));
    }
    // The new entry takes the place of the old directory.
    expectTheOldPackThenARepairingAdd(folder, pathOfPack);
}

// Adding writes the new data over the old directory. A writer killed after that leaves its marker with
// the old directory and trailer: readers see the old pack until a writer puts it back, whatever the
// writer left (the file longer, or shorter than before).
TEST(PackStore, AWriterKilledOverTheOldDirectoryLeavesTheOldContents) {
    const struct {
        const char* name;
        std::uint64_t cutTo;  // 0: the junk only
    } cases[] = {{"junk over the old directory and beyond", 0}, {"the file cut inside the old directory", 7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TemporaryFolder folder;
        std::string pathOfPack = folder / "torn.zpk";
        ASSERT_NO_FATAL_FAILURE(writeAlphaPack(folder, pathOfPack));
        const std::string before = testsupport::readFile(pathOfPack);
        {
            auto file = LockedPackFile::open(pathOfPack, LockedPackFile::Access::Write, 0, nullptr);
            ASSERT_TRUE(file);
            ASSERT_TRUE(file->beginOverwrite(5, nullptr));
            // A whole pack of its own whose trailer no marker-less reader could tell from a real one.
            std::string torn = rawPack("junk!", {{0, 5, checksumOf("junk!", 5), "a.txt"}});
            ASSERT_TRUE(file->writeAt(5, torn.data(), torn.size()));
            if (c.cutTo != 0) {
                ASSERT_EQ(0, ::ftruncate(file->descriptor(), static_cast<off_t>(c.cutTo)));
            }
        }
        expectTheOldPackThenARepairingAdd(folder, pathOfPack);
        EXPECT_EQ(before.substr(0, 5) + "beta", testsupport::readFile(pathOfPack).substr(0, 9));
    }
}

// Adds, replacements and removals each write their directory where the old one was: the pack holds its
// entries' data (a replaced entry's old bytes included), one directory and one trailer.
TEST(PackStore, EachWriteTakesThePlaceOfTheOldDirectory) {
    testsupport::TemporaryFolder folder;
    std::string pathOfPack = folder / "grown.zpk";
    PackData pack(pathOfPack);
    std::uint64_t data = 0;
    auto add = [&](const std::string& name, const std::string& content) {
        ASSERT_EQ(kPackAdded, pack.addFile(folder.write("src", content), std::string_view(name)));
        data += content.size();
    };
    auto records = [&] {
        std::uint64_t bytes = 0;
        for (const PackEntry& entry : pack.entries()) bytes += 20 + entry.name.size() + 1;
        return bytes;
    };
    add("one.txt", "first entry");
    add("two.txt", std::string(3000, 'b'));
    EXPECT_EQ(data + records() + 24, std::filesystem::file_size(pathOfPack));
    add("one.txt", "first entry, replaced");
    EXPECT_EQ(data + records() + 24, std::filesystem::file_size(pathOfPack));
    ASSERT_TRUE(pack.removeEntry("two.txt"));
    EXPECT_EQ(data + records() + 24, std::filesystem::file_size(pathOfPack));
    add("three.txt", "3");
    EXPECT_EQ(data + records() + 24, std::filesystem::file_size(pathOfPack));
    PackData reopened(pathOfPack);
    EXPECT_EQ("first entry, replaced", entryText(reopened, "one.txt"));
    EXPECT_EQ("<none>", entryText(reopened, "two.txt"));
    EXPECT_EQ("3", entryText(reopened, "three.txt"));
}

TEST(PackStore, UnpackWritesEntriesBelowTheFolderOnly) {
    testsupport::TemporaryFolder folder;
    std::string data = "AAABBBCCCDDD";
    std::string pathOfPack = folder.write("pack.zpk", rawPack(data, {
                                                                {0, 3, checksumOf("AAA", 3), "lesson/a.txt"},
                                                                {3, 3, checksumOf("BBB", 3), "lesson/sub/b.txt"},
                                                                {6, 3, checksumOf("CCC", 3), "other/c.txt"},
                                                                {9, 3, checksumOf("DDD", 3), "lesson/../../evil.txt"},
                                                            }));
    std::string out = folder / "out/deeper";
    EXPECT_EQ(2, MyZpack::unpackdir(pathOfPack.c_str(), "lesson/", out.c_str()));
    EXPECT_EQ("AAA", testsupport::readFile(out + "/a.txt"));
    EXPECT_EQ("BBB", testsupport::readFile(out + "/sub/b.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out/deeper/c.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "evil.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder / "out/evil.txt"));

    void* handle = File::CreatePackFile(pathOfPack.c_str());
    ASSERT_NE(nullptr, handle);
    EXPECT_EQ(handle, File::CreatePackFile(pathOfPack.c_str())) << "one pack object per file";
    std::string single = folder / "single/c.out";
    EXPECT_EQ(1, MyZpack::OutOneFileFromPack(handle, "other/c.txt", single.c_str()));
    EXPECT_EQ("CCC", testsupport::readFile(single));
    EXPECT_EQ(0, MyZpack::OutOneFileFromPack(handle, "missing.txt", single.c_str()));
    EXPECT_EQ(0, MyZpack::OutOneFileFromPack(handle, "lesson/../../evil.txt", nullptr));
    closeAllPacks();
}

TEST(PackStore, WritingOutReplacesTheFileWholeAndNeverFollowsALink) {
    testsupport::TemporaryFolder folder;
    std::string pathOfPack = folder.write("pack.zpk", rawPack("NEWDATA", {{0, 7, checksumOf("NEWDATA", 7), "a.mdb"}}));
    void* handle = File::CreatePackFile(pathOfPack.c_str());
    ASSERT_NE(nullptr, handle);
    // The target is a link to a file outside: the link is replaced, the file it pointed to stays.
    std::string outside = folder.write("elsewhere/keep.mdb", "OLD");
    std::filesystem::create_directories(folder / "install");
    std::filesystem::create_symlink(outside, folder / "install/a.mdb");
    EXPECT_EQ(1, MyZpack::OutOneFileFromPack(handle, "a.mdb", (folder / "install/a.mdb").c_str()));
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "install/a.mdb"));
    EXPECT_EQ("NEWDATA", testsupport::readFile(folder / "install/a.mdb"));
    EXPECT_EQ("OLD", testsupport::readFile(outside));
    EXPECT_FALSE(std::filesystem::exists(folder / "install/a.mdb.part"));
    // A target that cannot be written keeps the old file and leaves nothing beside it.
    std::filesystem::create_directories(folder / "install/busy.mdb.part/inside");
    std::string busy = folder.write("install/busy.mdb", "OLD");
    EXPECT_EQ(0, MyZpack::OutOneFileFromPack(handle, "a.mdb", busy.c_str()));
    EXPECT_EQ("OLD", testsupport::readFile(busy));
    closeAllPacks();
}

TEST(PackStore, ExportedPackOperations) {
    testsupport::TemporaryFolder folder;
    std::uint32_t size = 7;
    std::uint32_t key = 7;
    EXPECT_EQ(1, File::GetFileKeyAndSize(folder.write("abc", "abc").c_str(), size, key));
    EXPECT_EQ(3u, size);
    EXPECT_EQ(332u, key);
    EXPECT_EQ(0, File::GetFileKeyAndSize((folder / "missing").c_str(), size, key));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(0u, key);

    std::string pathOfPack = folder / "lesson.zpk";
    void* pack = File::CreatePackFile(pathOfPack.c_str());
    ASSERT_NE(nullptr, pack);
    EXPECT_EQ(1, File::AddFileToPackFile(pack, (folder / "abc").c_str(), "Index.GML"));
    EXPECT_EQ(-1, File::AddFileToPackFile(pack, (folder / "abc").c_str(), ""));
    EXPECT_EQ(-3, File::AddFileToPackFile(pack, (folder / "none").c_str(), "x.gml"));
    PackData check(pathOfPack);
    EXPECT_EQ("abc", entryText(check, "index.gml"));
    EXPECT_EQ(findPack("zpack<" + pathOfPack + ">://index.gml", true), pack);
    auto read = readPackEntry("zpack<" + pathOfPack + ">://INDEX.gml");
    ASSERT_TRUE(read);
    EXPECT_EQ("abc", std::string(read->data()));
    EXPECT_EQ(nullptr, findPack("zpack<>://index.gml", true));
    EXPECT_EQ(nullptr, findPack("zpack<" + (folder / "missing.zpk") + ">://index.gml", true));
    EXPECT_EQ(nullptr, findPack(pathOfPack, true));
    closeAllPacks();
}

TEST(PackStore, EveryWayOfOpeningAPackMakesItsFolderTheWorkingFolder) {
    testsupport::TemporaryFolder folder;
    const struct Case {
        const char* what;
        std::function<void(const std::string&)> open;
    } cases[] = {
        {"a pack made for writing", [](const std::string& path) { ASSERT_NE(nullptr, File::CreatePackFile(path.c_str())); }},
        {"a pack read through the file cache", [](const std::string& path) {
             ASSERT_TRUE(readPackEntry("zpack<" + path + ">://index.gml"));
         }},
        {"a pack unpacked", [&folder](const std::string& path) {
             MyZpack::unpackdir(path.c_str(), "", (folder / "out/").c_str());
         }},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path packFolder = folder.path() / ("lessons" + std::to_string(++number));
        const std::string pathOfPack = (packFolder / "lesson.zpk").string();
        {
            PackData writer(pathOfPack);
            ASSERT_EQ(kPackAdded, writer.addFile(folder.write("abc", "abc"), std::string_view("index.gml")));
        }
        std::filesystem::current_path(folder.path());
        c.open(pathOfPack);
        EXPECT_EQ(packFolder, std::filesystem::current_path());
        // Relative names of the pack's files now resolve beside it.
        EXPECT_TRUE(std::filesystem::exists("lesson.zpk"));
    }
    closeAllPacks();
}

TEST(PackStore, NamesOfOnePackShareItsEntryAndAreResolvedOnce) {
    testsupport::TemporaryFolder folder;
    const std::string real = folder / "lesson.zpk";
    {
        PackData pack(real);
        ASSERT_EQ(kPackAdded, pack.addFile(folder.write("abc", "abc"), "index.gml"));
    }
    std::filesystem::create_directory(folder / "sub");
    const std::string link = folder / "link.zpk";
    std::filesystem::create_symlink(real, link);
    PackData* pack = findPack("zpack<" + real + ">://index.gml", true);
    ASSERT_NE(nullptr, pack);
    EXPECT_EQ(pack, findPack("zpack<" + (folder / "sub") + "/../lesson.zpk>://index.gml", true));
    EXPECT_EQ(pack, findPack("zpack<" + link + ">://index.gml", true));
    // A name once resolved stays with its pack, which stays open for the run: it is not looked up again.
    std::filesystem::remove(link);
    EXPECT_EQ(pack, findPack("zpack<" + link + ">://index.gml", true));
    closeAllPacks();
}

TEST(PackStore, WaitsForAnotherWriterAreBounded) {
    testsupport::TemporaryFolder folder;
    std::string pathOfPack = folder / "busy.zpk";
    PackData pack(pathOfPack);
    ASSERT_EQ(kPackAdded, pack.addFile(folder.write("a", "alpha"), std::string_view("a.txt")));
    std::string source = folder.write("b", "beta");
    {
        // Another writer that lets go after a moment: the add waits for it and succeeds.
        auto holder = std::make_unique<std::optional<LockedPackFile>>(
            LockedPackFile::open(pathOfPack, LockedPackFile::Access::Write, 0, nullptr));
        ASSERT_TRUE(holder->has_value());
        std::thread release([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            holder->reset();
        });
        EXPECT_EQ(kPackAdded, pack.addFile(source, std::string_view("b.txt")));
        release.join();
    }
    auto holder = LockedPackFile::open(pathOfPack, LockedPackFile::Access::Write, 0, nullptr);
    ASSERT_TRUE(holder);
    platform::clearRecordedMessageBoxes();
    testsupport::takePrintedLines();
    auto started = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_EQ(kPackNotWritable, pack.addFile(source, std::string_view("c.txt"), 0, &error));
    EXPECT_FALSE(pack.readEntry("a.txt"));
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, std::chrono::milliseconds(2 * kFileWaitMs - 100));
    // Bounded, not exact: a wait that never gave up would not end at all, and a busy machine once took
    // more than three seconds beyond the two waits.
    EXPECT_LT(waited, std::chrono::milliseconds(2 * kFileWaitMs + 15000));
    EXPECT_FALSE(error.empty());
    ASSERT_FALSE(platform::recordedMessageBoxes().empty());
    EXPECT_NE(std::string::npos, platform::recordedMessageBoxes().back().text.find("open pack wt err"));
    // The refused exclusive open is reported with its system error, and each retry with the file.
    const auto printed = testsupport::takePrintedLines();
    EXPECT_TRUE(testsupport::printedLineContains(printed, "err =" + std::to_string(EWOULDBLOCK) + "\n"));
    EXPECT_TRUE(testsupport::printedLineContains(printed, "openHandForAppent " + pathOfPack + "\n"));
}

TEST(PackStore, NamesWithoutAZpkPackServeOnlyWhileNoPackIsOpen) {
    testsupport::TemporaryFolder folder;
    closeAllPacks();
    auto makePack = [&](const std::string& file) {
        PackData writer(folder / file);
        EXPECT_EQ(kPackAdded, writer.addFile(folder.write("src", "alpha"), std::string_view("a.txt")));
        return folder / file;
    };
    const std::string first = makePack("first.pak");
    const std::string second = makePack("second.pak");
    const std::string lesson = makePack("lesson.zpk");
    closeAllPacks();
    testsupport::takePrintedLines();

    EXPECT_NE(nullptr, findPack("zpack<" + first + ">://a.txt", true)) << "no pack open yet";
    struct Case {
        std::string name;
        bool served;
    };
    const Case cases[] = {
        {"zpack<" + second + ">://a.txt", false},
        {"zpack<" + lesson + ">://", false},
        {"zpack<" + lesson + ">://a.txt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.served, findPack(c.name, true) != nullptr);
        EXPECT_EQ(!c.served, testsupport::printedLineContains(testsupport::takePrintedLines(),
                                                              "find pk name err " + c.name + "\n"));
    }
    closeAllPacks();
}

TEST(PackStoreDeathTest, ADirectoryThatCannotBeWrittenIsReported) {
    testsupport::TemporaryFolder folder;
    const std::string source = folder.write("src", std::string(40, 'x'));
    const std::string pathOfPack = folder / "full.zpk";
    // Files of this process may grow to 60 bytes: the entry's bytes fit, its directory behind them not.
    auto addWithLimit = [&] {
        testsupport::takePrintedLines();
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        limit.rlim_cur = 60;
        limit.rlim_max = 60;
        setrlimit(RLIMIT_FSIZE, &limit);
        PackData pack(pathOfPack);
        const int result = pack.addFile(source, std::string_view("a.txt"));
        // The limit holds for the captured standard error too: the printed lines are read in memory.
        const bool reported =
            testsupport::printedLineContains(testsupport::takePrintedLines(), "saveAllHead err -1\n");
        std::exit(result != kPackWriteFailed ? 1 : reported ? 0 : 2);
    };
    EXPECT_EXIT(addWithLimit(), ::testing::ExitedWithCode(0), "");
}
