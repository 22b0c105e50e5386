// The ODBC data-source element on a SQLite file: opening by name, statements and results, and the two
// record writers, whose values are bound, never pasted into a statement.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/ConsoleLines.h"
#include "OdbcSource.h"
#include "qel2ex/DataBase.h"

namespace {

using testsupport::linesContain;
using testsupport::takeConsoleLines;

// Every row of a query as texts, columns joined with '|'.
std::vector<std::string> rowsOf(CDataBase& db, const char* query) {
    std::vector<std::string> rows;
    // A failed statement gives the same empty list as a query without rows, so a caller that
    // expects none needs a further check.
    if (!db.SUCCESS(db.SQLExec(query))) return rows;
    const int columns = db.GetResultColsCount();
    while (db.ResultSetNext()) {
        std::string row;
        // Result columns count from 1, unlike the fields of a record set.
        for (int column = 1; column <= columns; ++column) {
            char buffer[64];
            // The returned text is joined rather than the buffer: for a column that cannot be read
            // it is the name of the code, such as SQL_ERROR, while the buffer is empty.
            row += (column > 1 ? "|" : "") + std::string(db.ResultGetString(column, buffer, sizeof buffer));
        }
        rows.push_back(row);
    }
    return rows;
}

// Gives each test its own data source and an empty table log. All three columns are text, so a
// number written as 5 is compared as "5", and id is the key that SetAndAppend looks up.
class DataBase : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(db.OpenDataBase(source.name().c_str()), 0);
        ASSERT_EQ(db.SQLExec("CREATE TABLE log (id TEXT PRIMARY KEY, name TEXT, n TEXT)"), 0);
    }
    // Declared before db, so that the element is destroyed while its data source still exists.
    qel2extest::OdbcSource source{"qeldb"};
    CDataBase db;
};

TEST(DataBaseNames, ReturnCodeNames) {
    // The last pair is a code outside the list: its name is the text "NULL", not a null pointer.
    const std::pair<int, const char*> cases[] = {{-2, "SQL_INVALID_HANDLE"}, {-1, "SQL_ERROR"}, {0, "SQL_SUCCESS"},
                                                 {1, "SQL_SUCCESS_WITH_INFO"}, {2, "SQL_STILL_EXECUTING"},
                                                 {99, "SQL_NEED_DATA"}, {100, "SQL_NO_DATA"}, {5, "NULL"}};
    for (const auto& [code, name] : cases) EXPECT_STREQ(CDataBase::GetReturnInFo(code), name) << code;
}

TEST(DataBaseOpen, ScriptWordOpenTakesOneOrThreeArguments) {
    qel2extest::OdbcSource source("qeldb_open_words");
    takeConsoleLines();
    {
        CDataBase db;
        // With two arguments the word still returns 1 but opens nothing, as the empty source name
        // and the missing line show.
        EXPECT_EQ(db.fun("open", ("\"" + source.name() + "\",\"user\"").c_str(), nullptr), 1);
        EXPECT_STREQ(db.dataSourceName(), "");
        EXPECT_FALSE(linesContain(takeConsoleLines(), "数据库打开成功"));
        // The third argument makes it open. The result is 1 as before, so only the printed line
        // tells the two calls apart.
        EXPECT_EQ(db.fun("open", ("\"" + source.name() + "\",\"\",\"secret\"").c_str(), nullptr), 1);
        EXPECT_TRUE(linesContain(takeConsoleLines(), "数据库打开成功：DsnName=" + source.name()));
        db.Close();
        EXPECT_TRUE(linesContain(takeConsoleLines(), "数据库关闭成功：DsnName=" + source.name()));
        // The name is taken without quotes too.
        EXPECT_EQ(db.fun("open", source.name().c_str(), nullptr), 1);
        EXPECT_TRUE(linesContain(takeConsoleLines(), "数据库打开成功"));
    }
    CDataBase unknown;
    EXPECT_EQ(unknown.OpenDataBase(nullptr, "", ""), -1);
    EXPECT_EQ(unknown.OpenDataBase("qeldb_no_such_source"), odbc::kError);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "CDataBase::INFO:SQL_ERROR"));
}

TEST_F(DataBase, AppendStoresQuotedTextsAsGiven) {
    // A doubled quote inside quotes stands for one, and the bare 5 is taken as the text "5".
    EXPECT_EQ(db.Append("log", "id,name,n", "'k1','O''Brien',5"), 0);
    // The comma inside the quotes does not split, so this is two values for two fields. The OR
    // stays part of the name, and n, which is not given, is NULL and reads as empty.
    EXPECT_EQ(db.Append("log", "id, name", "'k2', 'a,b'' OR ''1''=''1'"), 0);
    EXPECT_EQ(rowsOf(db, "SELECT id,name,n FROM log ORDER BY id"),
              (std::vector<std::string>{"k1|O'Brien|5", "k2|a,b' OR '1'='1|"}));
}

TEST_F(DataBase, RecordWritersRefuseWhatTheyCannotSplit) {
    takeConsoleLines();
    struct Case {
        const char* table;
        const char* fields;
        const char* values;
    };
    // In turn: a space in the table name, a second statement in it, two fields for one value,
    // field names without a comma, a bare value with a space, and text after the closing quote.
    const Case cases[] = {
        {"a b", "id", "'x'"},  {"log;DROP TABLE log", "id", "'x'"}, {"log", "id,name", "'x'"},
        {"log", "id name", "'x'"}, {"log", "id", "x y"}, {"log", "id", "'x'); DROP TABLE log; --"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " / " + c.fields + " / " + c.values);
        EXPECT_EQ(db.Append(c.table, c.fields, c.values), odbc::kError);
    }
    EXPECT_EQ(db.SetAndAppend("a b", "id", "'x'", nullptr), odbc::kError);
    // A set text may hold assignments only; this WHERE would carry the update past the row of the
    // key.
    EXPECT_EQ(db.SetAndAppend("log", "id", "'x'", "SET name=1 WHERE 1=1"), odbc::kError);
    EXPECT_EQ(db.GetRecord("log where 1=1 --", ""), odbc::kError);
    const auto lines = takeConsoleLines();
    EXPECT_FALSE(linesContain(lines, "CDataBase::Append:"));
    // SetAndAppend prints its statement under this prefix when it runs one, so no such line means
    // nothing was sent.
    EXPECT_FALSE(linesContain(lines, "CDataBase::SetAndAppend:"));
    EXPECT_TRUE(linesContain(lines, "CDataBase::INFO:SQL_ERROR"));
    // Nothing ran: the table is still there and empty.
    EXPECT_TRUE(rowsOf(db, "SELECT * FROM log").empty());
    // This succeeds only while the table exists, which the empty list above cannot show by itself.
    EXPECT_EQ(db.GetRecord("log", "1=1"), 0);
}

TEST_F(DataBase, SetAndAppendInsertsAMissingKeyThenUpdates) {
    takeConsoleLines();
    // No row has this key yet, so the key alone is inserted and the set text is then applied to
    // the new row, which ends as O'Brien, first, 1.
    EXPECT_EQ(db.SetAndAppend("log", "id", "'O''Brien'", "SET name='first', n=1"), 0);
    EXPECT_EQ(rowsOf(db, "SELECT id,name,n FROM log"), (std::vector<std::string>{"O'Brien|first|1"}));
    EXPECT_TRUE(linesContain(takeConsoleLines(), "CDataBase::SetAndAppend:INSERT INTO log (id) VALUES (?)"));
    // The key exists now: updated in place, no second row.
    EXPECT_EQ(db.SetAndAppend("log", "id", "'O''Brien'", "SET n=2"), 0);
    EXPECT_EQ(rowsOf(db, "SELECT id,name,n FROM log"), (std::vector<std::string>{"O'Brien|first|2"}));
    EXPECT_FALSE(linesContain(takeConsoleLines(), "INSERT INTO"));
    // Without a set text only the key is stored.
    EXPECT_EQ(db.SetAndAppend("log", "id", "7", nullptr), 0);
    EXPECT_EQ(rowsOf(db, "SELECT count(*) FROM log WHERE id='7'"), (std::vector<std::string>{"1"}));
}

TEST_F(DataBase, ResultsAndTheirFailures) {
    ASSERT_EQ(db.Append("log", "id,name", "'a','x'"), 0);
    ASSERT_EQ(db.GetRecord("log", "id='a'"), 0);
    // Append named two columns, but GetRecord gives all three of the table.
    EXPECT_EQ(db.GetResultColsCount(), 3);
    char name[16];
    short length = 0;
    ASSERT_NE(db.GetColName(2, name, sizeof name, length), nullptr);
    EXPECT_STREQ(name, "name");
    // The length leaves out the terminator.
    EXPECT_EQ(length, 4);
    ASSERT_EQ(db.ResultSetNext(), 1);
    char buffer[16] = "stale";
    EXPECT_STREQ(db.ResultGetString(3, buffer, sizeof buffer), "");  // NULL reads as empty
    // A column that does not exist: the buffer is emptied and the code's name given.
    std::strcpy(buffer, "stale");
    EXPECT_STREQ(db.ResultGetString(9, buffer, sizeof buffer), "SQL_ERROR");
    EXPECT_STREQ(buffer, "");
    // The read of a missing column did not move the result: its single row is used up only now.
    EXPECT_EQ(db.ResultSetNext(), 0);
}

}  // namespace
