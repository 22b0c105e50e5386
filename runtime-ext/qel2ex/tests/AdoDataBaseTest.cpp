// The record-set database on SQLite files: opening, queries into memory, moving, editing through the
// record set, created files, and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/ConsoleLines.h"
#include "qel2ex/AdoDataBase.h"
#include "testsupport/TemporaryFolder.h"

namespace {

using testsupport::linesContain;
using testsupport::takeConsoleLines;

// Drives the record-set element against real database files in a temporary folder. The fixture
// creates a table people with the fields id and name and opens it, so an Ado test starts with an
// empty table and must call GetRecord before it can move or edit. An edit is AddNew or a move to a
// record, then SetField, then UpdateData, and names() reads the stored result back through another
// element. The AdoFiles tests go without the fixture, since opening and creating are what they
// try.
class Ado : public ::testing::Test {
protected:
    void SetUp() override {
        const char* fields[] = {"id", "name"};
        ASSERT_EQ(db.CreateMDB(file().c_str(), "people", fields, 2, 0), 1);
        ASSERT_EQ(db.Open(file().c_str()), 1);
    }
    std::string file() const { return (folder.path() / "data.mdb").string(); }
    // The names in the table, by a second element, in order of id.
    std::string names() {
        // A separate element opens the file anew, so what shows is what UpdateData stored, not
        // what db still holds in its own record set.
        AdoDataBase reader;
        std::string all;
        // A successful read ends each name with ';' and an empty table gives an empty text, so "?"
        // can be told from both.
        if (!reader.Open(file().c_str()) || !reader.GetRecord("SELECT name FROM people ORDER BY id")) return "?";
        for (; !reader.IsEnd(); reader.MoveNext()) {
            String value;
            reader.GetField(0, value);
            all += std::string(value.c_str()) + ";";
        }
        return all;
    }
    // Declared before db and so destroyed after it: the element goes first, while the folder still
    // exists.
    testsupport::TemporaryFolder folder;
    AdoDataBase db;
};

TEST_F(Ado, AddNewThenReadBackAndEdit) {
    ASSERT_EQ(db.GetRecord("people", ""), 1);
    // An empty record set is at its beginning and at its end at once.
    EXPECT_TRUE(db.IsEnd());
    EXPECT_TRUE(db.IsBegin());
    for (const char* name : {"O'Brien", "中文"}) {
        ASSERT_EQ(db.AddNew(), 1);
        EXPECT_EQ(db.SetField("id", name[0] == 'O' ? "1" : "2"), 1);
        // Fields are numbered from 0 in the order of the table, so 1 is name.
        EXPECT_EQ(db.SetField(1, name), 1);
        EXPECT_EQ(db.UpdateData(), 1);
    }
    EXPECT_EQ(names(), "O'Brien;中文;");

    takeConsoleLines();
    ASSERT_EQ(db.GetRecord("SELECT * FROM people ORDER BY id"), 1);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "\tRecordCount=2"));
    // IsBegin means before the first record, not on it: after a query with rows the cursor stands
    // on the first one.
    EXPECT_FALSE(db.IsBegin());
    String value;
    db.GetField("NAME", value);
    EXPECT_STREQ(value.c_str(), "O'Brien");
    EXPECT_EQ(db.MoveNext(), 1);
    EXPECT_EQ(db.SetField("name", "changed"), 1);
    EXPECT_EQ(db.UpdateData(), 1);
    EXPECT_EQ(names(), "O'Brien;changed;");
    EXPECT_EQ(db.MoveNext(), 1);
    EXPECT_TRUE(db.IsEnd());
    // Three steps back from the end: onto record 2, onto record 1, then before the first.
    EXPECT_EQ(db.MovePrevious(), 1);
    EXPECT_EQ(db.MovePrevious(), 1);
    EXPECT_EQ(db.MovePrevious(), 1);
    EXPECT_TRUE(db.IsBegin());
    EXPECT_EQ(db.SetField("name", "nowhere"), 0);  // no current record before the first
}

TEST_F(Ado, BinaryFieldsAndValueConversion) {
    // The length is given because of the zero byte: taken as a C string, the text would stop after
    // its first 4 bytes.
    const std::string picture("\x89PNG\0\x01\x02", 7);
    std::ofstream(folder.path() / "blob.bin", std::ios::binary) << picture;
    ASSERT_EQ(db.GetRecord("people", ""), 1);
    ASSERT_EQ(db.AddNew(), 1);
    db.SetField("id", "7");
    EXPECT_EQ(db.SetOleField("name", (folder.path() / "blob.bin").string().c_str()), 1);
    // A failed load must leave the field as the line before set it; the bytes read back below show
    // that.
    EXPECT_EQ(db.SetOleField("name", (folder.path() / "missing.bin").string().c_str()), 0);
    ASSERT_EQ(db.UpdateData(), 1);
    ASSERT_EQ(db.GetRecord("SELECT name, 42 AS n, 'abc' AS t, 1.5 AS r FROM people"), 1);
    String bytes;
    db.GetOleField("name", bytes);
    EXPECT_EQ(bytes.getString(), picture);

    char buffer[8] = {};
    int length = 0;
    db.GetField(1, buffer, sizeof buffer, length);
    // An integer arrives as its raw 4 bytes, not as text. It is copied out because a char buffer
    // need not be aligned for an integer.
    std::int32_t number = 0;
    std::memcpy(&number, buffer, sizeof number);
    EXPECT_EQ(number, 42);
    db.GetField(2, buffer, sizeof buffer, length);
    EXPECT_STREQ(buffer, "abc");
    db.GetField(2, buffer, 3, length);  // no room for the terminator: unchanged
    EXPECT_STREQ(buffer, "abc");
    takeConsoleLines();
    db.GetField(3, buffer, sizeof buffer, length);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "AdoDataBase::DataBaseToApp:内部错误：未处理的数据类型[5]"));
}

TEST_F(Ado, RecordSetsOverSeveralTablesAreReadOnly) {
    // One table with a computed column is enough for AddNew to refuse, while the plain SELECT * of
    // the first test could be edited.
    ASSERT_EQ(db.GetRecord("SELECT id, upper(name) AS name FROM people"), 1);
    EXPECT_EQ(db.AddNew(), 0);
    EXPECT_EQ(db.GetRecord("SELECT 1; DROP TABLE people"), 0);
    EXPECT_EQ(db.GetRecord("people; DROP TABLE people", nullptr), 0);
    EXPECT_EQ(db.GetRecord("people", "1=1"), 1);  // still there
}

TEST_F(Ado, CloseAndReopen) {
    ASSERT_EQ(db.GetRecord("people", nullptr), 1);
    EXPECT_EQ(db.ISOpen(), 1);
    takeConsoleLines();
    db.Close();
    EXPECT_TRUE(linesContain(takeConsoleLines(), "DAO数据库关闭成功."));
    EXPECT_EQ(db.ISOpen(), 0);
    EXPECT_EQ(db.GetRecord("people", nullptr), 0);  // needs a new Open
    EXPECT_EQ(db.MoveNext(), 0);
    // The same calls by script word: the arguments come as one text, with the path in double
    // quotes here and the query below without them.
    EXPECT_EQ(db.fun("Open", ("\"" + file() + "\"").c_str(), nullptr), 1);
    EXPECT_EQ(db.fun("GetRecord", "SELECT * FROM people", nullptr), 1);
    EXPECT_EQ(db.ISOpen(), 1);
}

TEST(AdoFiles, OnlyDatabasesOpen) {
    testsupport::TemporaryFolder folder;
    // The text starts with a zero byte, so its length is spelled out: 4 leading bytes and 15
    // characters make 19.
    std::ofstream(folder.path() / "jet.mdb", std::ios::binary) << std::string("\0\x01\0\0Standard Jet DB", 19);
    AdoDataBase db;
    takeConsoleLines();
    EXPECT_EQ(db.Open((folder.path() / "jet.mdb").string().c_str()), 0);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "Error:"));
    EXPECT_EQ(db.Open(""), 0);
    EXPECT_EQ(db.Open(nullptr), 0);
    EXPECT_EQ(db.Open((folder.path() / "absent.mdb").string().c_str()), 0);
    // SQLite can create a missing file on opening, so the refusal is checked on disk as well.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "absent.mdb"));
    EXPECT_EQ(db.GetRecord("SELECT 1"), 0);
    // "GetField" before any query names the field with an empty value.
    EXPECT_EQ(db.fun("GetField", "name", nullptr), 1);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "name="));
}

TEST(AdoFiles, CreatingTheSameTableTwiceFails) {
    testsupport::TemporaryFolder folder;
    const std::string file = (folder.path() / "new.mdb").string();
    const char* fields[] = {"key", "value"};
    AdoDataBase db;
    EXPECT_EQ(db.CreateMDB(file.c_str(), "t", fields, 2, 1), 1);
    takeConsoleLines();
    EXPECT_EQ(db.CreateMDB(file.c_str(), "t", fields, 2, 1), 0);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "\tDescription = table t already exists"));
    // Another table goes into the same file.
    EXPECT_EQ(db.CreateMDB(file.c_str(), "u", fields, 2, 0), 1);
    const char* bad[] = {"ok", "not plain"};
    EXPECT_EQ(db.CreateMDB(file.c_str(), "v", bad, 2, 0), 0);
    EXPECT_EQ(db.CreateMDB(file.c_str(), "w x", fields, 2, 0), 0);
    // The last argument may be 0 or 1, as in the calls above; 2 is refused even with good names.
    EXPECT_EQ(db.CreateMDB(file.c_str(), "y", fields, 2, 2), 0);
}

}  // namespace
