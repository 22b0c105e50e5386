// The log writer made by its script name: records written at once, queued for its worker, and stored
// by key.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "testsupport/ConsoleLines.h"
#include "OdbcSource.h"
#include "core/items/Item.h"
#include "qel2ex/DataBase.h"
#include "qel2ex/LogWriter.h"

namespace {

using testsupport::linesContain;
using testsupport::takeConsoleLines;
using Clock = std::chrono::steady_clock;

// The object is created by its script name, so the tests reach it through Item and its fun calls,
// as a script does. The returned pointer owns it: reset() or the end of the test deletes it, and
// that deletion is what waits for the worker.
std::unique_ptr<Item> newLogWriter() {
    return std::unique_ptr<Item>(static_cast<Item*>(static_cast<ItemBase*>(System::newClass("WLogInfoDb"))));
}

// Waits (at most 5 s) until the console shows a line holding piece; the lines seen so far are kept.
bool waitForLine(std::vector<std::string>& seen, const std::string& piece) {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    // The search comes before the deadline check, so a line already in seen succeeds without
    // sleeping, and a line that arrives in the last batch still counts.
    while (!linesContain(seen, piece)) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto fresh = takeConsoleLines();
        seen.insert(seen.end(), fresh.begin(), fresh.end());
    }
    return true;
}

// Returns the first column of each row, read over a connection of its own, so only what the writer
// really stored is seen. A failed open or query gives an empty list; callers expect at least one
// value, so such a failure cannot pass as a match.
std::vector<std::string> column(const qel2extest::OdbcSource& source, const char* query) {
    CDataBase reader;
    std::vector<std::string> values;
    if (reader.OpenDataBase(source.name().c_str()) != 0 || reader.SQLExec(query) != 0) return values;
    while (reader.ResultSetNext()) {
        char buffer[64];
        values.emplace_back(reader.ResultGetString(1, buffer, sizeof buffer));
    }
    return values;
}

// Must run before any record is sent, since records without these settings are dropped. The table
// is created over a second connection; then the writer is told the table, the columns to fill and
// the column WInfoSet uses as key.
void openWithTable(Item& writer, const qel2extest::OdbcSource& source) {
    ASSERT_EQ(writer.fun("open", source.name().c_str(), nullptr), 1);
    CDataBase setup;
    ASSERT_EQ(setup.OpenDataBase(source.name().c_str()), 0);
    ASSERT_EQ(setup.SQLExec("CREATE TABLE log (id TEXT, msg TEXT)"), 0);
    writer.fun("TbName", "log", nullptr);
    writer.fun("Fields", "id,msg", nullptr);
    writer.fun("SelField", "id", nullptr);
}

TEST(LogWriter, IsADataBaseByItsRecordName) {
    auto writer = newLogWriter();
    ASSERT_NE(writer, nullptr);
    EXPECT_STREQ(writer->getClassName(), "WLogInfoDb");
    EXPECT_STREQ(writer->GetRecordName(), "DataBase");
    EXPECT_EQ(writer->ISTHISCLASS(System::hascord("CDataBase")), 1);
}

TEST(LogWriter, QueuedRecordsAreWrittenInOrderInPausedPasses) {
    qel2extest::OdbcSource source("qellog_queue");
    auto writer = newLogWriter();
    openWithTable(*writer, source);
    // Lines left over from the setup are discarded so that they cannot satisfy the wait below.
    takeConsoleLines();
    const auto start = Clock::now();
    for (int i = 0; i < 25; ++i) {
        writer->fun("WpInfo", ("'r" + std::to_string(i) + "','m'").c_str(), nullptr);
    }
    std::vector<std::string> seen;
    // Records are taken in order, so the line for r24 means the 24 before it were taken too. The
    // passes are 10 + 10 + 5, and the two pauses between them give the 100 ms below.
    ASSERT_TRUE(waitForLine(seen, "tmp = 'r24','m'"));
    // At most ten records a pass, with a pause after each: 25 records take at least two pauses.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2 * 50));
    writer.reset();  // the worker finishes its writes and is waited for
    std::vector<std::string> expected;
    for (int i = 0; i < 25; ++i) expected.push_back("r" + std::to_string(i));
    // rowid follows the order of insertion. Sorting by id would put r10 before r2 and hide a wrong
    // order.
    EXPECT_EQ(column(source, "SELECT id FROM log ORDER BY rowid"), expected);
}

// WpInfo is reported by the worker and has to be waited for, while WInfo reports before it
// returns, so its line is looked up at once.
TEST(LogWriter, RecordsQueuedBeforeTheSettingsAreReportedAndDropped) {
    auto writer = newLogWriter();
    takeConsoleLines();
    writer->fun("WpInfo", "'early'", nullptr);
    std::vector<std::string> seen;
    ASSERT_TRUE(waitForLine(seen, "参数不正确 ,,'early'"));
    EXPECT_TRUE(linesContain(seen, "tmp = 'early'"));
    writer->fun("WInfo", "'now'", nullptr);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "参数不正确 ,,'now'"));
}

TEST(LogWriter, RecordsQueuedAtTheEndAreStillWritten) {
    qel2extest::OdbcSource source("qellog_end");
    auto writer = newLogWriter();
    openWithTable(*writer, source);
    // At ten records a pass, 30 need three passes, so the deletion that follows at once finds
    // records still queued.
    for (int i = 0; i < 30; ++i) writer->fun("WpInfo", ("'e" + std::to_string(i) + "','m'").c_str(), nullptr);
    writer.reset();
    EXPECT_EQ(column(source, "SELECT count(*) FROM log"), (std::vector<std::string>{"30"}));
}

TEST(LogWriter, DeletingWhileTheDatabaseDoesNotAnswerWaitsBoundedAndLosesNothing) {
    qel2extest::OdbcSource source("qellog_busy");
    // Held as a raw pointer because it is deleted twice: the first delete gives up waiting and
    // leaves the element alive, the second one releases it after the worker has finished.
    Item* writer = newLogWriter().release();
    openWithTable(*writer, source);
    // Another connection holds the database: the worker's insert waits in the driver.
    CDataBase holder;
    ASSERT_EQ(holder.OpenDataBase(source.name().c_str()), 0);
    // SQLite lets no other connection write until the COMMIT below, so the table has to exist
    // before this point.
    ASSERT_EQ(holder.SQLExec("BEGIN EXCLUSIVE"), 0);
    writer->fun("WpInfo", "'held','m'", nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the worker is inside its insert
    const auto began = Clock::now();
    delete writer;
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
    EXPECT_LT(waited, WLogInfoDb::endWaitMs + 3000) << "the end waited for the database";
    // The lower bound shows that the deletion did wait for the worker instead of returning at
    // once.
    EXPECT_GE(waited, WLogInfoDb::endWaitMs - 100);
    // Kept alive while its worker runs; once the database answers, the record is written and the
    // element can go.
    ASSERT_EQ(holder.SQLExec("COMMIT"), 0);
    ItemOneThread* worker = writer->threadSlot(0);
    ASSERT_NE(worker, nullptr);
    ASSERT_TRUE(worker->waitFinished(60000));
    delete writer;
    // Exactly one row: the record was neither lost nor written twice.
    EXPECT_EQ(column(source, "SELECT count(*) FROM log WHERE id = 'held'"), (std::vector<std::string>{"1"}));
}

TEST(LogWriter, KeyAndSetTexts) {
    qel2extest::OdbcSource source("qellog_keyset");
    auto writer = newLogWriter();
    openWithTable(*writer, source);
    takeConsoleLines();
    // The quoted text before the comma is the key, the rest the assignment. No row has this key
    // yet, so one is inserted; the next call finds it and changes msg, leaving a single row.
    writer->fun("WInfoSet", "'O''Brien',msg='hello'", nullptr);
    EXPECT_EQ(column(source, "SELECT id || '=' || msg FROM log"), (std::vector<std::string>{"O'Brien=hello"}));
    writer->fun("WInfoSet", "'O''Brien', msg = 'again'", nullptr);
    EXPECT_EQ(column(source, "SELECT id || '=' || msg FROM log"), (std::vector<std::string>{"O'Brien=again"}));
    writer->fun("WInfo", "'w','direct'", nullptr);
    EXPECT_EQ(column(source, "SELECT count(*) FROM log"), (std::vector<std::string>{"2"}));

    struct Case {
        const char* text;
        const char* message;
    };
    // The first and fourth texts have no comma after a key, the second does not start with a
    // quote, the third never closes its quote, and the fifth has a valid key but more than a plain
    // value after the equals sign.
    const Case cases[] = {
        {"no comma here", "参数传递不正确 no comma here"},
        {"msg=1,x=2", "没有找到 ' msg=1,x=2"},
        {"'open,msg=1", "没有找到 ' 'open,msg=1"},
        {"'k'", "参数传递不正确 'k'"},
        {"'k',msg=1 OR 1=1", "保存没有成功 -1,SQL_ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        takeConsoleLines();
        // The call returns 1 for a refused text too, so only the console line tells that it
        // failed.
        EXPECT_EQ(writer->fun("WInfoSet", c.text, nullptr), 1);
        EXPECT_TRUE(linesContain(takeConsoleLines(), c.message));
    }
    // Still O'Brien and w: no refused text added a row.
    EXPECT_EQ(column(source, "SELECT count(*) FROM log"), (std::vector<std::string>{"2"}));
}

}  // namespace
