/*
 * These tests write keys and values through the platform::reg functions and read them back, in
 * this process and in helper processes. The fixture gives each test an empty store in its own
 * temporary folder, so no test sees the keys of another. Each hive is a file in that store, which
 * lets tests look at the file, damage it, or share it with a child that inherits the setting.
 * Names are compared without regard to ASCII case, while their first spelling and the exact bytes
 * of the data are kept.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "testsupport/FileContents.h"
#include "testsupport/ScopedSetting.h"
#include "testsupport/TemporaryFolder.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace fs = std::filesystem;
using platform::Hive;
using testsupport::ScopedSetting;
using testsupport::TemporaryFolder;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    // This must stay declared before store: members are initialised in order of declaration, and
    // the initialiser of store uses the path. Destruction runs the other way, so the setting goes
    // before the folder.
    TemporaryFolder folder;
    // Helper programs started during a test find the same store through this setting.
    ScopedSetting store{"QEL_REGISTRY", (folder.path() / "registry").string()};

    // Runs the helper program with the given arguments and returns its exit code.
    static int runHelper(const std::vector<std::string>& args) {
        std::optional<platform::Process> process = platform::Process::start(QEL_PLATFORM_TEST_HELPER, args);
        if (!process) {
            // ASSERT macros return without a value and cannot be used in a function that returns
            // int. The failure is recorded here instead, and -1 matches none of the exit codes the
            // tests expect.
            ADD_FAILURE() << "the helper program did not start";
            return -1;
        }
        return process->wait();
    }

    // Two lowercase digits per byte, high half first: 0x5C becomes "5c". This carries arbitrary
    // bytes to the helper as a plain printable argument.
    static std::string hex(const std::string& bytes) {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (const char c : bytes) {
            // Where char is signed, byte 0x81 is negative, and shifting it would give an index
            // before the start of kDigits. The cast makes it 129, which gives '8' and then '1'.
            out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
            out.push_back(kDigits[static_cast<unsigned char>(c) & 0x0F]);
        }
        return out;
    }

    // Each byte sits at the position equal to its value, so substr(1) drops just the NUL and
    // substr(128) keeps 0x80 to 0xFF.
    static std::string everyByte() {
        std::string bytes;
        for (int i = 0; i < 256; ++i) {
            bytes.push_back(static_cast<char>(i));
        }
        return bytes;
    }
};

}  // namespace

TEST_F(RegistryTest, KeysAndValuesIgnoreAsciiCase) {
    ASSERT_TRUE(platform::regSetString(Hive::ClassesRoot, ".gml", "", "gml_filetype"));
    // One call creates the whole chain of keys. The quotes and the %1 are plain data and must come
    // back unchanged.
    ASSERT_TRUE(platform::regSetString(Hive::ClassesRoot, "gml_filetype\\Shell\\Open\\Command", "",
                                       "\"/opt/qel/Startgate\" \"%1\""));
    EXPECT_EQ(platform::regGetString(Hive::ClassesRoot, ".GML", ""), "gml_filetype");
    EXPECT_EQ(platform::regGetString(Hive::ClassesRoot, "GML_FILETYPE\\shell\\open\\COMMAND", ""),
              "\"/opt/qel/Startgate\" \"%1\"");
    // Every key above was created, in its first spelling.
    EXPECT_TRUE(platform::regKeyExists(Hive::ClassesRoot, "gml_filetype\\shell"));
    // Only direct children are listed, so Open and Command do not appear. The name comes back as
    // first written, not as it was asked for.
    EXPECT_EQ(platform::regSubKeys(Hive::ClassesRoot, "GML_FILETYPE"), std::vector<std::string>{"Shell"});
    // A trailing separator names the same key.
    EXPECT_TRUE(platform::regKeyExists(Hive::ClassesRoot, "gml_filetype\\Shell\\"));

    ASSERT_TRUE(platform::regSetDword(Hive::CurrentUser, "Software\\Qel", "Speed", 100));
    // The other spelling reaches the same value and replaces 100. The new number is above
    // 2147483647, so it also shows that the full unsigned 32-bit range is kept.
    ASSERT_TRUE(platform::regSetDword(Hive::CurrentUser, "software\\QEL", "SPEED", 4000000000u));
    EXPECT_EQ(platform::regGetDword(Hive::CurrentUser, "Software\\Qel", "speed"), 4000000000u);
    // Overwriting changed the data but not the spelling of the name, and added no second value.
    EXPECT_EQ(platform::regValueNames(Hive::CurrentUser, "Software\\Qel"), std::vector<std::string>{"Speed"});
}

TEST_F(RegistryTest, HivesAreSeparateAndTypesAreKept) {
    ASSERT_TRUE(platform::regSetString(Hive::LocalMachine, "Software\\A", "name", "machine"));
    EXPECT_FALSE(platform::regGetString(Hive::CurrentUser, "Software\\A", "name").has_value());
    EXPECT_FALSE(platform::regKeyExists(Hive::ClassesRoot, "Software"));
    // A string is no 32-bit value and the other way round.
    EXPECT_FALSE(platform::regGetDword(Hive::LocalMachine, "Software\\A", "name").has_value());
    // Writing under an existing name replaces the type along with the data, so the string read
    // that follows finds nothing.
    ASSERT_TRUE(platform::regSetDword(Hive::LocalMachine, "Software\\A", "name", 5));
    EXPECT_FALSE(platform::regGetString(Hive::LocalMachine, "Software\\A", "name").has_value());
    EXPECT_EQ(platform::regGetDword(Hive::LocalMachine, "Software\\A", "name"), 5u);
    // The file carries the full name of the hive.
    EXPECT_TRUE(fs::exists(folder.path() / "registry" / "HKEY_LOCAL_MACHINE.reg"));
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
    ASSERT_TRUE(platform::regSetString(Hive::CurrentUser, "A\\B\\C", "v", "1"));
    ASSERT_TRUE(platform::regSetString(Hive::CurrentUser, "A\\B", "w", "2"));
    ASSERT_TRUE(platform::regCreateKey(Hive::CurrentUser, "A\\D"));

    // The first deletion succeeds in spite of the different case. The second reports false because
    // the value is already gone.
    EXPECT_TRUE(platform::regDeleteValue(Hive::CurrentUser, "a\\b", "W"));
    EXPECT_FALSE(platform::regDeleteValue(Hive::CurrentUser, "a\\b", "W"));
    EXPECT_FALSE(platform::regGetString(Hive::CurrentUser, "A\\B", "w").has_value());

    // Deleting a key takes everything below it along: C and its value v vanish with B, while the
    // sibling D stays.
    EXPECT_TRUE(platform::regDeleteKey(Hive::CurrentUser, "a\\B"));
    EXPECT_FALSE(platform::regKeyExists(Hive::CurrentUser, "A\\B\\C"));
    EXPECT_FALSE(platform::regGetString(Hive::CurrentUser, "A\\B\\C", "v").has_value());
    EXPECT_EQ(platform::regSubKeys(Hive::CurrentUser, "A"), std::vector<std::string>{"D"});
    EXPECT_FALSE(platform::regDeleteKey(Hive::CurrentUser, "A\\B"));
    EXPECT_FALSE(platform::regDeleteKey(Hive::CurrentUser, ""));
    EXPECT_TRUE(platform::regKeyExists(Hive::CurrentUser, ""));
}

TEST_F(RegistryTest, GbkKeyNamesKeepTheirTrailBytes) {
    // "\x81\x5C" is one character whose trail byte is a backslash: it does not split the key.
    ASSERT_TRUE(platform::regSetString(Hive::CurrentUser, "Software\\\x81\x5C" "x\\Sub", "", "deep"));
    // A split at every 0x5C byte would have left a key named "\x81" here. The single entry shows
    // that the character was kept whole and that the key was split only after the x.
    EXPECT_EQ(platform::regSubKeys(Hive::CurrentUser, "Software"), std::vector<std::string>{"\x81\x5C" "x"});
    // Trail bytes are compared exactly: "\x81\x41" and "\x81\x61" are different keys.
    ASSERT_TRUE(platform::regSetString(Hive::CurrentUser, "K\x81\x41", "", "upper"));
    // 0x41 and 0x61 are also the letters A and a. Folding case byte by byte would make this write
    // replace "upper".
    ASSERT_TRUE(platform::regSetString(Hive::CurrentUser, "K\x81\x61", "", "lower"));
    // The leading K is a single-byte letter, so its case is still ignored.
    EXPECT_EQ(platform::regGetString(Hive::CurrentUser, "k\x81\x41", ""), "upper");
    EXPECT_EQ(platform::regGetString(Hive::CurrentUser, "k\x81\x61", ""), "lower");
}

TEST_F(RegistryTest, AnyByteSurvivesInNamesAndData) {
    const std::string bytes = everyByte();
    // The name mixes blanks, a newline, a percent sequence and all bytes from 0x80 up. "%41" must
    // come back as those three characters, not as "A".
    const std::string name = "name with blanks\n%41 " + bytes.substr(128);
    // The data holds NUL and newline too, although the hive is stored as lines of text.
    ASSERT_TRUE(platform::regSetString(Hive::CurrentUser, "Key %20 with blanks", name, bytes));
    ASSERT_TRUE(platform::regSetString(Hive::CurrentUser, "Key %20 with blanks", "empty", ""));
    EXPECT_EQ(platform::regGetString(Hive::CurrentUser, "key %20 WITH blanks", name), bytes);
    EXPECT_EQ(platform::regGetString(Hive::CurrentUser, "key %20 WITH blanks", "empty"), "");
    // A value without content is still found, while a name never written gives an empty optional,
    // so callers can tell the two apart.
    EXPECT_FALSE(platform::regGetString(Hive::CurrentUser, "key %20 WITH blanks", "missing").has_value());
}

TEST_F(RegistryTest, ADamagedHiveIsNeverOverwritten) {
    // A valid write comes first so that the store and its file exist before the file is replaced.
    ASSERT_TRUE(platform::regSetString(Hive::CurrentUser, "A", "v", "1"));
    const fs::path file = folder.path() / "registry" / "HKEY_CURRENT_USER.reg";
    const std::string damaged = "qel2-registry 1\nK 1 A\nS v 1\nK 3 Orphan\n";
    testsupport::writeFile(file, damaged);
    // The line for v is still in the file, yet the read gives nothing: a damaged hive is refused
    // as a whole, not read in part.
    EXPECT_FALSE(platform::regGetString(Hive::CurrentUser, "A", "v").has_value());
    // Saving here would replace the file and lose whatever could still be recovered from it, so
    // the write has to fail and leave every byte as it was.
    EXPECT_FALSE(platform::regSetString(Hive::CurrentUser, "A", "w", "2"));
    EXPECT_EQ(testsupport::readFile(file), damaged);
}

TEST_F(RegistryTest, AnotherProcessSeesWritesBothWays) {
    const std::string data = everyByte().substr(1);  // an argument vector cannot carry NUL
    // The child writes, this process reads.
    ASSERT_EQ(runHelper({"registry-set", "HKCU", "Software\\Child", "Value", hex(data)}), 0);
    EXPECT_EQ(platform::regGetString(Hive::CurrentUser, "software\\child", "value"), data);
    // This process writes, the child reads.
    ASSERT_TRUE(platform::regSetString(Hive::LocalMachine, "Software\\Parent", "Greeting", "中文 text"));
    EXPECT_EQ(runHelper({"registry-expect", "HKLM", "SOFTWARE\\PARENT", "greeting", hex("中文 text")}), 0);
    // The helper answers through its exit code: 0 when the data matches, 4 when it differs and 3
    // when the value is missing.
    EXPECT_EQ(runHelper({"registry-expect", "HKLM", "Software\\Parent", "greeting", hex("other")}), 4);
    EXPECT_EQ(runHelper({"registry-expect", "HKLM", "Software\\Parent", "missing", hex("x")}), 3);
}

TEST_F(RegistryTest, ConcurrentWritersLoseNothing) {
    // Two processes and this one write different values of one key at the same time; each write
    // re-reads the hive under the lock, so all of them remain.
    constexpr int kCount = 40;
    // Both children are started before the loop below and waited for only after it, so that the
    // three writers can overlap.
    std::optional<platform::Process> first = platform::Process::start(
        QEL_PLATFORM_TEST_HELPER, {"registry-fill", "HKCU", "Shared", "first", std::to_string(kCount)});
    std::optional<platform::Process> second = platform::Process::start(
        QEL_PLATFORM_TEST_HELPER, {"registry-fill", "HKCU", "Shared", "second", std::to_string(kCount)});
    ASSERT_TRUE(first && second);
    for (int i = 0; i < kCount; ++i) {
        ASSERT_TRUE(platform::regSetDword(Hive::CurrentUser, "Shared", "parent" + std::to_string(i),
                                          static_cast<std::uint32_t>(i)));
    }
    // Both children must have finished before the values are counted, or late writes would be
    // missing.
    EXPECT_EQ(first->wait(), 0);
    EXPECT_EQ(second->wait(), 0);
    std::vector<std::string> names = platform::regValueNames(Hive::CurrentUser, "Shared");
    // Three writers with 40 values each give 120 names. The loop below then checks that each one
    // holds its own number, so a lost or mixed-up write cannot hide behind the right total.
    EXPECT_EQ(names.size(), 3u * kCount);
    for (const char* prefix : {"first", "second", "parent"}) {
        for (int i = 0; i < kCount; ++i) {
            SCOPED_TRACE(prefix + std::to_string(i));
            EXPECT_EQ(platform::regGetDword(Hive::CurrentUser, "Shared", prefix + std::to_string(i)),
                      static_cast<std::uint32_t>(i));
        }
    }
}
