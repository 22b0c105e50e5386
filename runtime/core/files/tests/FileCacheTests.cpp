/*
 * Runs the file cache against real files in a fresh folder that the fixture maps to drive q:. A
 * File resolves its name to a lower-case key, shares the entry cached under that key or loads one,
 * and holds it until the File is destroyed; sweeps then drop entries that have been idle for
 * longer than their keep time. The tests follow this path for plain files, envelopes, resources
 * and pack entries, using a manual clock where time matters. Cache, open packs, clock and current
 * script folder are shared by the whole process, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "EnvelopeMaker.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "core/files/EnvelopeKey.h"
#include "core/files/File.h"
#include "core/files/PackData.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/clock.h"

using namespace files;

namespace {

// Files of the tests live on drive q:, mapped to a fresh folder.
class FileCache : public ::testing::Test {
protected:
    void SetUp() override { File::setCurPath("q:/"); }
    // Undoes what outlives a test: cached entries whose files vanish with the folder, open packs,
    // and a manual clock that would stop time for the tests after it.
    void TearDown() override {
        File::releaseAllMemFile();
        closeAllPacks();
        platform::useRealClock();
    }
    // Returns the cache key of a name. getFullFileName rewrites the String it is given, so the
    // result is read back from text.
    std::string key(const char* name) {
        String text(name);
        File::getFullFileName(text);
        return text.getString();
    }
    // Must stay declared before drive, whose initializer reads folder.path(); members are built in
    // the order of their declaration.
    testsupport::TemporaryFolder folder;
    testsupport::ScopedSetting drive{"QEL_DRIVE_Q", folder.path().string()};
};

std::string hex(std::uint64_t value) {
    // 16 hex digits and the terminating zero. The zero padding matters because two of these are
    // joined into one setting of fixed halves.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

TEST_F(FileCache, NamesInEitherCaseShareOneEntry) {
    folder.write("dir/A.GML", "script text");
    File upper("q:/dir/A.GML", "rb", 40000);
    File lower("q:/DIR/a.gml", "rb", 40000);
    ASSERT_NE(nullptr, upper.getFileBuf());
    EXPECT_EQ(upper.getFileBuf(), lower.getFileBuf());
    EXPECT_STREQ("script text", lower.getFileBuf());
    EXPECT_EQ(11, lower.size());
    EXPECT_STREQ("q:/dir/a.gml", upper.getFileName());
    // The lookup is given the finished key, in lower case, and not the name as the script wrote
    // it.
    File* cached = File::findFileInMem("q:/dir/a.gml");
    ASSERT_NE(nullptr, cached);
    EXPECT_EQ(1, cached->isLock()) << "shared by the two objects";
    std::lock_guard guard(File::cacheLock());
    EXPECT_EQ(1u, File::getMemFileMap().size());
}

// The second load through the same File must show the new text on disk. A keep time of 40000 was
// asked for, but the name's ending turns it into -1.
TEST_F(FileCache, TmpNamesAreReadEveryTimeAndNeverCached) {
    std::string path = folder.write("data.tmp", "first");
    File file(40000);
    ASSERT_NE(nullptr, file.load("q:/data.tmp", "rb"));
    EXPECT_STREQ("first", file.getFileBuf());
    EXPECT_EQ(-1, file.getKeepTime());
    EXPECT_EQ(nullptr, File::findFileInMem("q:/data.tmp"));
    folder.write("data.tmp", "second");
    ASSERT_NE(nullptr, file.load("q:/data.tmp", "rb"));
    EXPECT_STREQ("second", file.getFileBuf());
}

TEST_F(FileCache, KeepTimesAndLoadsWithoutTheCache) {
    folder.write("plain.txt", "plain");
    // Without an argument the keep time is 40000 ms; 50000 comes back as 40000 too, while 1000
    // stays as given.
    EXPECT_EQ(40000, File().getKeepTime());
    EXPECT_EQ(40000, File(50000).getKeepTime());
    EXPECT_EQ(1000, File(1000).getKeepTime());
    // Keep time 0 still loads the file but leaves no entry behind in the cache.
    File direct("q:/plain.txt", "rb", 0);
    EXPECT_STREQ("plain", direct.getFileBuf());
    EXPECT_EQ(nullptr, File::findFileInMem("q:/plain.txt"));

    File missing("q:/missing.txt", "rb", 40000);
    EXPECT_EQ(nullptr, missing.getFileBuf());
    EXPECT_EQ(0, missing.size());
    EXPECT_EQ(nullptr, File::findFileInMem("q:/missing.txt"));
    // An empty file on disk gives a null buffer just as a missing one does. An envelope with empty
    // content differs: it gives a buffer of size 0.
    folder.write("empty.txt", "");
    File empty("q:/empty.txt", "rb", 40000);
    EXPECT_EQ(nullptr, empty.getFileBuf());
}

TEST_F(FileCache, IdleEntriesAreSweptAfterTheirKeepTime) {
    folder.write("a.txt", "aaaa");
    folder.write("b.txt", "bb");
    folder.write("c.txt", "c");
    // A start far ahead of the real clock puts the first load long after any time that was taken
    // from the real clock before.
    const std::int64_t start = platform::monotonicMs() + 1000000000;
    // Counted from start, a.txt is loaded at 0 s, b.txt at 36 s and again at 41 s, c.txt at 46 s.
    // Each File ends at its closing brace, so its entry is idle from that moment.
    platform::useManualClock(start);
    { File a("q:/a.txt", "rb", 40000); }
    platform::advanceManualClock(36000);
    { File b("q:/b.txt", "rb", 40000); }
    platform::advanceManualClock(5000);
    // 41 s idle, but the last sweep was only 5 s ago.
    { File b("q:/b.txt", "rb", 40000); }
    EXPECT_NE(nullptr, File::findFileInMem("q:/a.txt"));
    // This makes 10 s since the sweep at 36 s, so the load of c.txt sweeps again: a.txt is past
    // its 40 s, while b.txt was last used at 41 s.
    platform::advanceManualClock(5000);
    { File c("q:/c.txt", "rb", 40000); }
    EXPECT_EQ(nullptr, File::findFileInMem("q:/a.txt")) << "idle 46 s";
    EXPECT_NE(nullptr, File::findFileInMem("q:/b.txt")) << "idle 5 s";
    EXPECT_NE(nullptr, File::findFileInMem("q:/c.txt"));
    EXPECT_EQ(2u, File::getAllMemFileSize()) << "b.txt counted by the sweep; c.txt came after it";

    // An entry that somebody holds is never swept.
    File holder("q:/b.txt", "rb", 40000);
    platform::advanceManualClock(100000);
    File::checkFreeFileBuf();
    EXPECT_NE(nullptr, File::findFileInMem("q:/b.txt"));
    EXPECT_EQ(nullptr, File::findFileInMem("q:/c.txt"));
    EXPECT_STREQ("bb", holder.getFileBuf());
}

TEST_F(FileCache, ReadingPositionsAndSeeks) {
    folder.write("ten.bin", "0123456789");
    File file("q:/ten.bin", "rb", 40000);
    ASSERT_EQ(10, file.size());
    // The cases run in order on one File, and origin 1 counts from where the case before ended:
    // after {2, 0} the position is 2, so {3, 1} gives 5. A target outside 0 to 10 lands at the
    // end, even a negative one: {-20, 1} from 10 would be -10 and gives 10.
    struct Case {
        std::int32_t offset;
        int origin;
        int expected;
    } cases[] = {{-1, 0, 10}, {-3, 2, 7}, {2, 0, 2}, {3, 1, 5}, {100, 0, 10}, {-20, 1, 10}, {0, 2, 10}, {4, 0, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "," + std::to_string(c.origin));
        EXPECT_EQ(c.expected, file.fseek(c.offset, c.origin));
    }
    char buffer[8] = {};
    // Starts at 4, where the last seek left the position. The zeroed buffer of 8 terminates the 4
    // bytes read.
    EXPECT_EQ(4, file.fread(buffer, 4));
    EXPECT_STREQ("4567", buffer);
    EXPECT_EQ('8', file.getc());
    // Only '9' is left, so asking for 8 bytes gives 1; from then on fread and getc return 0.
    EXPECT_EQ(1, file.fread(buffer, 8));
    EXPECT_EQ(0, file.getc());
    EXPECT_EQ(0, file.fread(buffer, 8));
    // A File that never loaded anything answers fread with -1, which sets it apart from the 0 at
    // the end of a file.
    File none(40000);
    EXPECT_EQ(-1, none.fread(buffer, 1));
    EXPECT_EQ(0, none.getc());
}

TEST_F(FileCache, CacheKeysAndTheCurrentScriptFolder) {
    File::setCurPath("q:/Skin/Script/Main.gml");
    // The current folder is the name up to its last slash and keeps its case; only the keys made
    // from it are lower-case.
    EXPECT_STREQ("q:/Skin/Script/", File::getCurPath());
    EXPECT_EQ("q:/skin/script/img/a.gif", key("Img\\A.GIF"));
    EXPECT_EQ("q:/b.txt", key("file:///Q:\\A\\..\\B.TXT"));
    EXPECT_EQ("zpack<lesson.zpk>://index.gml", key("zpack<Lesson.ZPK>://index.gml"));
    // A name without a drive or scheme is appended to the current folder, while the http name
    // below replaces it.
    File::setCurPath("Sub/");
    EXPECT_STREQ("q:/Skin/Script/Sub/", File::getCurPath());
    File::setCurPath("http://host/dir/page.gml");
    EXPECT_STREQ("http://host/dir/", File::getCurPath());
    EXPECT_EQ("q:/s/pic.gif", getFullFileNameFrom("q:/s/main.gml", "Pic.GIF"));
    EXPECT_EQ("c:/x.gif", getFullFileNameFrom("q:/s/main.gml", "c:/x.gif"));
    EXPECT_EQ("", getFullFileNameFrom("q:/s/main.gml", nullptr));
}

TEST_F(FileCache, ARootedLinuxNameBesideAScriptIsTakenAsItIs) {
    // A skin's new img{src(/home/u/pic.jpg)}: the picture's name resolved against its script's file.
    testsupport::TemporaryFolder elsewhere;
    const std::string path = elsewhere.write("pic.jpg", "picture bytes");
    const std::string name = getFullFileNameFrom("q:/skin/main.gml", path.c_str());
    File picture(name.c_str(), "rb", 40000);
    ASSERT_NE(nullptr, picture.getFileBuf()) << name;
    EXPECT_STREQ("picture bytes", picture.getFileBuf());
    // The same rule where the current script folder is set.
    File::setCurPath((elsewhere.path() / "main.gml").c_str());
    // Were the rooted name taken as relative, it would have been appended to the q:/ that SetUp
    // left as the current folder.
    EXPECT_EQ(elsewhere.path().string() + "/", File::getCurPath());
}

TEST_F(FileCache, EnvelopesAreOpenedWithTheConfiguredKey) {
    // The setting joins two halves, and the key in use is their XOR. setDESKey further down
    // replaces the second half only.
    const std::uint64_t fixed = 0x0F1E2D3C4B5A6978ull;
    const std::uint64_t replaceable = 0x8877665544332211ull;
    ::setenv("QEL_ENVELOPE_KEY", (hex(fixed) + hex(replaceable)).c_str(), 1);
    // Every change of the variable in this test is followed by this call, so that the new value is
    // in force before the next load.
    reloadEnvelopeKeySetting();
    // The setting's halves are written as 16 hex digits each, byte 0 last: turn them into key bytes.
    auto keyOf = [](std::uint64_t a, std::uint64_t b) {
        std::uint64_t value = a ^ b;
        std::uint64_t swapped = 0;
        for (int i = 0; i < 8; ++i) swapped |= ((value >> (8 * i)) & 0xFF) << (8 * (7 - i));
        return swapped;
    };
    folder.write("des.gml", makeEnvelope(EnvelopeKind::Des, "enciphered script", keyOf(fixed, replaceable)));
    folder.write("xor.gml", makeEnvelope(EnvelopeKind::Xor, "scrambled", keyOf(fixed, replaceable)));
    // The temporary File lives until the comparison is done, so its buffer can still be read
    // there; a pointer needed for longer takes a named File, such as xorFile.
    EXPECT_STREQ("enciphered script", File("q:/des.gml", "rb", 0).getFileBuf());
    File xorFile("q:/xor.gml", "rb", 0);
    EXPECT_STREQ("scrambled", xorFile.getFileBuf());
    // On disk the file has 24 bytes, 8 of header and 16 of padded body; the size seen here is that
    // of the content alone.
    EXPECT_EQ(9, xorFile.size());

    const std::uint64_t replaced = 0x0102030405060708ull;
    std::uint8_t half[8];
    // Lays the half out with its highest byte first, the order in which the setting writes it:
    // half[0] is 0x01 and half[7] is 0x08.
    for (int i = 0; i < 8; ++i) half[i] = static_cast<std::uint8_t>(replaced >> (8 * (7 - i)));
    File::setDESKey(reinterpret_cast<const char*>(half));
    folder.write("new.gml", makeEnvelope(EnvelopeKind::Des, "under the new key", keyOf(fixed, replaced)));
    EXPECT_STREQ("under the new key", File("q:/new.gml", "rb", 0).getFileBuf());

    ::unsetenv("QEL_ENVELOPE_KEY");
    reloadEnvelopeKeySetting();
    EXPECT_EQ(nullptr, File("q:/des.gml", "rb", 0).getFileBuf()) << "no key: not readable";
    folder.write("long.gml", std::string("XOR\0\xFF\0\0\0", 8) + "12345678");
    EXPECT_EQ(nullptr, File("q:/long.gml", "rb", 0).getFileBuf()) << "length beyond the body";
    folder.write("empty.gml", std::string("XOR\0\0\0\0\0", 8));
    ::setenv("QEL_ENVELOPE_KEY", (hex(fixed) + hex(replaceable)).c_str(), 1);
    reloadEnvelopeKeySetting();
    File empty("q:/empty.gml", "rb", 0);
    ASSERT_NE(nullptr, empty.getFileBuf()) << "an empty content, not none";
    EXPECT_EQ(0, empty.size());
    ::unsetenv("QEL_ENVELOPE_KEY");
    reloadEnvelopeKeySetting();
}

TEST_F(FileCache, ResourcesStayForTheWholeRun) {
    const char picture[] = "GIF89a picture bytes";
    // sizeof counts the literal's terminating zero, so 1 is taken off to register the 20 bytes of
    // the picture.
    registerFileResource(7, "GIF", picture, sizeof picture - 1);
    // This very object becomes the cache entry, as the pointer comparison further down shows, so
    // the test does not delete it.
    auto* resource = new File(300000);
    EXPECT_TRUE(resource->loadFileOfResource("RC:/arrow.gif", 7, "GIF", nullptr));
    auto* missing = new File(300000);
    // Nothing is registered under 99, yet the call returns true, and a File opened on that name
    // has size 0.
    EXPECT_TRUE(missing->loadFileOfResource("RC:/none.gif", 99, "GIF", nullptr));
    {
        File viewer("RC:/Arrow.GIF", "rb", 40000);
        EXPECT_EQ(resource->getFileBuf(), viewer.getFileBuf());
        EXPECT_EQ(20, viewer.size());
        File none("RC:/none.gif", "rb", 40000);
        EXPECT_EQ(0, none.size());
    }
    // 2000000000 ms is far beyond the keep time of 300000, so idleness alone would let the sweeps
    // drop the entry.
    platform::useManualClock(platform::monotonicMs() + 2000000000);
    File::checkFreeFileBuf();
    File::checkFreeFileBuf();
    EXPECT_EQ(resource, File::findFileInMem("rc:/arrow.gif")) << "held by its extra lock";
    File::releaseAllMemFile();
    EXPECT_EQ(nullptr, File::findFileInMem("rc:/arrow.gif"));
    EXPECT_EQ(nullptr, File::findFileInMem("rc:/none.gif"));
}

TEST_F(FileCache, AnEntryMadeAgainUnderItsNameReplacesTheOldOneWhichIsFreedOnceUnread) {
    // Byte counts are taken relative to this start. They go to 5 + 7 = 12 while the reader holds
    // the replaced copy, to 7 once that copy is swept, and to 1 when the unread second copy is
    // replaced by the third.
    const std::int64_t before = File::getLoadedBytes();
    auto* first = new File(300000);
    first->createFileByPointBuf("RC:/again.txt", "first", 5);
    auto* second = new File(300000);
    {
        File reader("RC:/again.txt", "rb", 40000);
        // Compares by size(), so the check does not rely on a zero after the bytes.
        ASSERT_EQ(std::string(reader.getFileBuf(), static_cast<std::size_t>(reader.size())), "first");
        second->createFileByPointBuf("RC:/again.txt", "second!", 7);
        EXPECT_EQ(second, File::findFileInMem("rc:/again.txt"));
        EXPECT_EQ(std::string(reader.getFileBuf(), static_cast<std::size_t>(reader.size())), "first")
            << "a reader keeps what it read";
        EXPECT_EQ(File::getLoadedBytes(), before + 12);
    }
    // Its reader gone, the replaced copy goes with the next sweep; the new one stays.
    platform::useManualClock(platform::monotonicMs() + 2000000000);
    for (int sweep = 0; sweep < 2; ++sweep) {
        platform::advanceManualClock(20000);  // past the sweeps' interval
        File::checkFreeFileBuf();
    }
    EXPECT_EQ(File::getLoadedBytes(), before + 7);
    EXPECT_EQ(second, File::findFileInMem("rc:/again.txt"));

    // Without a reader the replaced copy goes at once.
    auto* third = new File(300000);
    third->createFileByPointBuf("RC:/again.txt", "3", 1);
    EXPECT_EQ(File::getLoadedBytes(), before + 1);
    EXPECT_EQ(third, File::findFileInMem("rc:/again.txt"));
}

TEST_F(FileCache, AStartPackResolvesToItsIndexEntry) {
    std::string source = folder.write("index-source.gml", "window main;");
    {
        // The inner scope ends this PackData before a File opens the same pack for reading.
        PackData pack((folder.path() / "Lesson.ZPK").string());
        ASSERT_EQ(kPackAdded, pack.addFile(source, std::string_view("index.gml")));
    }
    auto previous = std::filesystem::current_path();
    // The pack name has no folder, so it is looked up in the working directory of the process,
    // which the test moves to the folder for a while. Use only EXPECT checks until it is restored:
    // a failing ASSERT would return early and leave later tests in a deleted folder.
    std::filesystem::current_path(folder.path());
    File::setCurPath("q:/");
    EXPECT_EQ("zpack<lesson.zpk>://index.gml", key("zpack<Lesson.ZPK>://index.gml"));
    {
        // The file on disk has capitals in its name while the key is lower-case; the load has to
        // find it all the same.
        File start("zpack<Lesson.ZPK>://index.gml", "rb", 300000);
        EXPECT_STREQ("window main;", start.getFileBuf());
        EXPECT_NE(nullptr, File::findFileInMem("zpack<lesson.zpk>://index.gml"));
        File missing("zpack<Lesson.ZPK>://other.gml", "rb", 300000);
        EXPECT_EQ(nullptr, missing.getFileBuf());
    }
    std::filesystem::current_path(previous);
}

// A pack on drive q: with two entries of names that say nothing of script; the stored text of
// notes.txt is changed after packing, so that it no longer fits the checksum its pack records.
std::string packWithAChangedEntry(testsupport::TemporaryFolder& folder) {
    {
        PackData pack((folder.path() / "skin.zpk").string());
        EXPECT_EQ(kPackAdded, pack.addFile(folder.write("ok", "note(ok);"), std::string_view("ok.txt")));
        EXPECT_EQ(kPackAdded, pack.addFile(folder.write("notes", "note(payload);"), std::string_view("notes.txt")));
    }
    // Opening for both reading and writing keeps the existing bytes; writing alone would empty the
    // pack.
    std::fstream file(folder.path() / "skin.zpk", std::ios::in | std::ios::out | std::ios::binary);
    std::string head(4096, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    const std::size_t at = head.find("payload");
    EXPECT_NE(std::string::npos, at);
    // Asking for 4096 bytes of a shorter file sets the stream's fail state, and with it the seek
    // and the write below would do nothing.
    file.clear();
    file.seekp(static_cast<std::streamoff>(at));
    // The new text is as long as the old, so offsets and sizes in the pack still fit and the
    // checksum is the one thing that does not.
    file.write("PAYLOAD", 7);
    return "zpack<q:/skin.zpk>://";
}

TEST_F(FileCache, AnEntryRunAsScriptIsCheckedInTheOneReadThatLoadsIt) {
    const std::string pack = packWithAChangedEntry(folder);
    PackData* data = findPack(pack + "ok.txt", true);
    ASSERT_NE(nullptr, data);
    // entryReads counts up over the life of the pack, so the checks below compare with this start.
    const std::uint64_t before = data->entryReads();
    {
        File script((pack + "ok.txt").c_str(), "rb", 300000, ReadPurpose::kScript);
        EXPECT_STREQ("note(ok);", script.getFileBuf());
        EXPECT_EQ(before + 1, data->entryReads());
        // The cached entry was checked when it was read: running it again reads nothing.
        File again((pack + "ok.txt").c_str(), "rb", 300000, ReadPurpose::kScript);
        EXPECT_STREQ("note(ok);", again.getFileBuf());
        EXPECT_EQ(before + 1, data->entryReads());
    }
    // The checksum is tested on the bytes of the load itself: one more read, then a null buffer
    // and no entry left in the cache.
    File changed((pack + "notes.txt").c_str(), "rb", 300000, ReadPurpose::kScript);
    EXPECT_EQ(nullptr, changed.getFileBuf());
    EXPECT_EQ(before + 2, data->entryReads());
    EXPECT_EQ(nullptr, File::findFileInMem("zpack<q:/skin.zpk>://notes.txt"));
}

TEST_F(FileCache, AnEntryCachedForDataIsCheckedBeforeItRunsAsScript) {
    const std::string pack = packWithAChangedEntry(folder);
    PackData* data = findPack(pack + "ok.txt", true);
    ASSERT_NE(nullptr, data);
    // For data, names that say nothing of script load whatever their checksum.
    File text((pack + "notes.txt").c_str(), "rb", 300000);
    EXPECT_STREQ("note(PAYLOAD);", text.getFileBuf());
    File okText((pack + "ok.txt").c_str(), "rb", 300000);
    EXPECT_STREQ("note(ok);", okText.getFileBuf());
    const std::uint64_t before = data->entryReads();

    File changed((pack + "notes.txt").c_str(), "rb", 300000, ReadPurpose::kScript);
    EXPECT_EQ(nullptr, changed.getFileBuf());
    File intact((pack + "ok.txt").c_str(), "rb", 300000, ReadPurpose::kScript);
    EXPECT_STREQ("note(ok);", intact.getFileBuf());
    // One new read for each of the two entries: having been loaded as data does not count as
    // checked.
    EXPECT_EQ(before + 2, data->entryReads());
    // The data loads keep what they were given.
    EXPECT_STREQ("note(PAYLOAD);", text.getFileBuf());
}

TEST_F(FileCache, WholeFileLoadsOfTheSystemGoThroughTheCache) {
    folder.write("text.txt", "line\r\n");
    int size = 0;
    // The caller gets a buffer of its own and hands it back through System::deletebuf.
    char* bytes = StringMethod::load("q:/text.txt", size);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(6, size);
    EXPECT_EQ(0, std::memcmp(bytes, "line\r\n", 6));
    System::deletebuf(bytes);
    EXPECT_NE(nullptr, File::findFileInMem("q:/text.txt"));
}

TEST_F(FileCache, ConcurrentLoadsShareOneContent) {
    for (int i = 0; i < 8; ++i) {
        // Length and letter both depend on i, so content delivered under the wrong name shows up
        // in either check.
        folder.write("f" + std::to_string(i) + ".txt", std::string(1000 + i, static_cast<char>('a' + i)));
    }
    std::vector<std::thread> threads;
    // The threads only count failures, and the one check on the count runs after they are joined.
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                // Each thread starts at a different file and moves on by one per round, so 1600
                // loads are spread evenly over 8 entries, 200 for each.
                int i = (t + round) % 8;
                File file(("q:/F" + std::to_string(i) + ".TXT").c_str(), "rb", 40000);
                if (file.size() != 1000 + i || file.getFileBuf()[0] != 'a' + i) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, failures.load());
    std::lock_guard guard(File::cacheLock());
    EXPECT_EQ(8u, File::getMemFileMap().size());
}
