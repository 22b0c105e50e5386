// The text table: line ends, cells and sub-values, lookups outside the table, and the record cursor.
#include <gtest/gtest.h>

#include <string>

#include "core/files/File.h"
#include "qel2ex/Excel.h"
#include "testsupport/ConsoleLines.h"

namespace {

using testsupport::linesContain;
using testsupport::takeConsoleLines;

// Tables loaded from files pass through the runtime's file cache, which keeps them for the whole run.
class ReleaseFileCache : public ::testing::Environment {
public:
    void TearDown() override { File::releaseAllMemFile(); }
};
const auto* const releaseFileCache = ::testing::AddGlobalTestEnvironment(new ReleaseFileCache);

std::string fixture(const char* name) { return std::string(std::getenv("QEL_TEST_DATA")) + "/" + name; }

Excel tableOf(const std::string& text) {
    Excel excel;
    excel.setContent(text.data(), text.size());
    return excel;
}

TEST(Excel, FileOfTwoColumnsAndTwoRows) {
    Excel excel;
    excel.setSrc(fixture("two_by_two.csv").c_str());
    EXPECT_EQ(excel.getXcount(), 2);
    EXPECT_EQ(excel.getYcount(), 2);
    EXPECT_EQ(excel.getXIndex("count"), 1);
    EXPECT_EQ(excel.getXIndex("COUNT"), -1);  // header names match exactly
    EXPECT_EQ(excel.getInt(0, 1, 0), 2);
    EXPECT_EQ(excel.getInt(1, 1, 0), 20);
    EXPECT_FLOAT_EQ(excel.getFloat(1, 0, 0), 10.0f);
    EXPECT_EQ(excel.getInt(1, 0, 0), 10);  // read again as an integer after the float read
    EXPECT_EQ(excel.getYIndex("2"), 1);
    EXPECT_EQ(excel.getYIndex("3"), -1);
}

TEST(Excel, EveryLineEndKeepsItsCells) {
    // Each text has the header "a,b" and the rows (1,2) and (3,4), with different line ends; the
    // last line may end at the end of the file.
    const char* texts[] = {
        "a,b\r\n1,2\r\n3,4\r\n", "a,b\n1,2\n3,4\n", "a,b\r1,2\r3,4\r", "a,b\r\n1,2\n3,4",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        Excel excel = tableOf(text);
        ASSERT_EQ(excel.getXcount(), 2);
        ASSERT_EQ(excel.getYcount(), 2);
        EXPECT_STREQ(excel.getString(0, 0, 0), "1");
        EXPECT_STREQ(excel.getString(1, 0, 0), "2");
        EXPECT_STREQ(excel.getString(0, 1, 0), "3");
        EXPECT_STREQ(excel.getString(1, 1, 0), "4");
    }
}

TEST(Excel, ShortRowsDoNotShiftTheRowsAfterThem) {
    Excel excel = tableOf("a,b,c\r\n1\r\n2,x,y\r\n,,\r\n");
    ASSERT_EQ(excel.getYcount(), 3);
    EXPECT_STREQ(excel.getString(0, 1, 0), "2");
    EXPECT_STREQ(excel.getString(2, 1, 0), "y");
    // A cell the short row does not have, and a column beyond the header, give none.
    takeConsoleLines();
    EXPECT_STREQ(excel.getString(1, 0, 0), "");
    EXPECT_EQ(excel.getInt(1, 0, 0), 0);
    EXPECT_STREQ(excel.getString(3, 1, 0), "");
    EXPECT_TRUE(linesContain(takeConsoleLines(), "exel[] x=3 y=1 index=0 null"));
    // Two commas in a row give an empty cell between them.
    EXPECT_EQ(excel.getZcount(1, 2), 0);
    EXPECT_STREQ(excel.getString(1, 2, 0), "");
}

TEST(Excel, SubValues) {
    Excel excel = tableOf("name,parts\r\nx,1;2.5;three\r\ny,7\r\n");
    EXPECT_EQ(excel.getZcount(1, 0), 3);
    EXPECT_EQ(excel.getInt(1, 0, 0), 1);
    EXPECT_FLOAT_EQ(excel.getFloat(1, 0, 1), 2.5f);
    EXPECT_STREQ(excel.getString(1, 0, 2), "three");
    takeConsoleLines();
    EXPECT_STREQ(excel.getString(1, 0, 3), "");
    EXPECT_STREQ(excel.getString(1, 0, -1), "");
    EXPECT_TRUE(linesContain(takeConsoleLines(), "x=1 y=0 index=3 null"));
    // A cell without ';' gives its value for every sub-value index, negative ones too.
    EXPECT_EQ(excel.getZcount(1, 1), 0);
    for (int z : {-5, 0, 1, 9}) EXPECT_EQ(excel.getInt(1, 1, z), 7) << z;
    EXPECT_EQ(excel.getZcount(5, 5), 0);
}

TEST(Excel, WithoutATableOrAFile) {
    Excel empty;
    EXPECT_EQ(empty.getXcount(), -1);
    EXPECT_EQ(empty.getYcount(), -1);
    EXPECT_EQ(empty.getZcount(0, 0), -1);
    EXPECT_EQ(empty.getInt(0, 0, 0), -1);
    EXPECT_FLOAT_EQ(empty.getFloat(0, 0, 0), -1.0f);
    EXPECT_EQ(empty.getString(0, 0, 0), nullptr);
    EXPECT_EQ(empty.getXIndex("a"), -1);
    EXPECT_EQ(empty.getYIndex(0), -1);

    takeConsoleLines();
    Excel missing;
    missing.setSrc(fixture("no_such_table.csv").c_str());
    EXPECT_TRUE(linesContain(takeConsoleLines(), "no_such_table.csv]"));
    EXPECT_EQ(missing.getXcount(), 0);
    EXPECT_EQ(missing.getYcount(), 0);
    EXPECT_EQ(missing.getInt(0, 0, 0), 0);
    EXPECT_EQ(missing.getXIndex(nullptr), -1);
}

TEST(ExcelDataBase, CursorWalksTheRows) {
    ExcelDataBase cursor;
    takeConsoleLines();
    EXPECT_EQ(cursor.fun("Open", fixture("two_by_two.csv").c_str(), nullptr), 1);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "OpenExcelDataBase:RecordCount=2"));
    String value;
    cursor.GetField("count", value);
    EXPECT_STREQ(value.c_str(), "10");
    EXPECT_TRUE(cursor.IsBegin());
    EXPECT_TRUE(cursor.MoveNext());
    cursor.GetField(0, value);
    EXPECT_STREQ(value.c_str(), "2");
    // From the last row the cursor steps onto the end.
    EXPECT_FALSE(cursor.MoveNext());
    EXPECT_TRUE(cursor.IsEnd());
    EXPECT_EQ(cursor.MoveTo(2), 0);
    EXPECT_EQ(cursor.MoveTo(0), 1);
    EXPECT_EQ(cursor.MovePrevious(), 0);
    EXPECT_EQ(cursor.MoveLast(), 1);
    EXPECT_EQ(cursor.currentRow(), 1);
    // Unknown fields and negative columns leave the value and say so.
    cursor.GetField("nothing", value);
    cursor.GetField(-1, value);
    EXPECT_STREQ(value.c_str(), "2");
    const auto lines = takeConsoleLines();
    EXPECT_TRUE(linesContain(lines, "Not Find.Field=nothing,m_iIndex=1"));
    EXPECT_TRUE(linesContain(lines, "FieldIndex err:fieldIndex=-1,m_iIndex=1"));
}

}  // namespace
