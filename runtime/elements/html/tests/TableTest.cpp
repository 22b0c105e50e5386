// Column widths from registered cells, cell attributes, and tables laid out from markup.
#include <gtest/gtest.h>

#include <thread>  // brings std::chrono; <chrono> itself has a literal GBK cannot hold
#include <vector>

#include "HtmlTestSupport.h"
#include "core/system/System.h"
#include "elements/html/HtmlTable.h"
#include "testsupport/PrintedLines.h"

namespace {

// Checks table layout at two levels: cells handed straight to a Table, and whole pages run through
// the markup loader. The direct tests set the box size first, then register the cells in order,
// then call adjust, and only then read the columns. The page tests let update passes do this work
// and read the sizes of the finished elements. Both print into the same process-wide lines, which
// are emptied before a test searches them.
struct Cell {
    int col;
    int row;
    // -1 means that no width was given, which is not the same as a width of 0.
    int width;
    bool percent;
    int minWidth;
    int colspan = 1;
    int rowspan = 1;
};

struct ColumnCase {
    const char* name;
    std::vector<Cell> cells;
    // The final widths from left to right; their number is also the number of columns expected.
    std::vector<int> widths;
    bool staticWidth = false;
};

TEST(TableColumns, WidthsFromCells) {
    // The box is 400 wide in every case. Percentages are weighed against each other: 30 and 10
    // make 40, so the first column gets 30/40 of 400, which is 300. Beside a pixel column of 100
    // they share the remaining 300: 60 of 80 gives 225 and 20 of 80 gives 75. Pixel widths 50 and
    // 150 add up to 200 and are doubled. Minimum widths of 300 and 200 exceed the box, and the
    // table grows past it.
    const std::vector<ColumnCase> cases = {
        {"30 % and 10 % of 400 pixels take 300 and 100", {{0, 0, 30, true, 20}, {1, 0, 10, true, 20}}, {300, 100}},
        {"minimum widths above the box: every column its minimum",
         {{0, 0, 100, false, 300}, {1, 0, -1, false, 200}}, {300, 200}},
        {"pixel columns scale to fill the box", {{0, 0, 50, false, 10}, {1, 0, 150, false, 10}}, {100, 300}},
        {"a colspan-2 cell widens neither column",
         {{0, 0, 50, false, 10}, {1, 0, 150, false, 10}, {0, 1, 500, false, 400, 2}}, {100, 300}},
        {"pixel columns adding up to 0 share the box", {{0, 0, 0, false, 0}, {1, 0, 0, false, 0}}, {200, 200}},
        {"unset columns share the room by their minimum widths",
         {{0, 0, -1, false, 10}, {1, 0, -1, false, 30}}, {100, 300}},
        {"a percentage beside an unset column", {{0, 0, 50, true, 10}, {1, 0, -1, false, 20}}, {400, 20}},
        {"a percentage beside a pixel column shares what the pixels leave",
         {{0, 0, 100, false, 10}, {1, 0, 60, true, 10}, {2, 0, 20, true, 10}}, {100, 225, 75}},
        {"a rowspan occupies the cell below: the next cell moves right",
         {{0, 0, 100, false, 10, 1, 2}, {1, 0, 300, false, 10}, {0, 1, 300, false, 10}}, {100, 300}},
        {"static widths: the last cell of a column decides, nothing is computed",
         {{0, 0, 70, false, 5}, {1, 0, 80, false, 5}, {0, 1, 90, false, 5}}, {90, 80}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table table;
        table.setClientSize(400, 100);
        table.setTdIsStaticWidth(c.staticWidth);
        // Each cell is a copy, so the call gets variables of its own for column and row and the
        // list of cases stays as written.
        for (Cell cell : c.cells) {
            table.addTdDefToTable(cell.col, cell.row, cell.colspan, cell.rowspan, cell.width, cell.percent,
                                  cell.minWidth, 100);
        }
        table.adjust();
        std::vector<int> widths;
        for (const auto& column : table.columns()) widths.push_back(column.finalWidth);
        EXPECT_EQ(widths, c.widths);
        // Static widths skip the computation, so positions are not checked there; the three-column
        // case is checked by its widths alone.
        if (!c.staticWidth && widths.size() == 2) {
            // Widths 300 and 100 put the second column at 301 and make the table 401 wide: the
            // spacing comes on top of the 400 pixels.
            EXPECT_EQ(table.columns()[1].x, widths[0] + 1) << "columns follow each other with the spacing";
            EXPECT_EQ(table.getClientWidth(), widths[0] + 1 + widths[1]);
        }
    }
}

TEST(TableColumns, CellAttributes) {
    // One cell serves all cases, so each value has to replace the one before: the unknown word
    // sideways must bring valign back to 0 after baseline has set it to 3.
    Td cell;
    EXPECT_EQ(cell.fun("valign", "top,1", nullptr), FUN_NOT_HANDLED) << "a comma is not the cell's";
    struct Case {
        const char* name;
        const char* value;
        int expected;
        int (Td::*read)() const;
    } cases[] = {
        {"valign", "BOTTOM", 4, &Td::valign},   {"valign", "middle", 2, &Td::valign},
        {"valign", "baseline", 3, &Td::valign}, {"valign", "sideways", 0, &Td::valign},
        {"colspan", "0", 1, &Td::colspan},      {"colspan", "999", 255, &Td::colspan},
        {"rowspan", "-3", 1, &Td::rowspan},     {"rowspan", "7", 7, &Td::rowspan},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        EXPECT_EQ(cell.fun(c.name, c.value, nullptr), 1);
        EXPECT_EQ((cell.*c.read)(), c.expected);
    }
}

TEST(TableColumns, GridIsBounded) {
    testsupport::takePrintedLines();
    Table table;
    table.setClientSize(400, 100);
    // A cell in the last permitted column makes the grid as wide as it may be, with the columns
    // before it filled in.
    int col = Table::kMaxColumns - 1;
    int row = 0;
    table.addTdDefToTable(col, row, 1, 1, 10, false, 10, 100);
    EXPECT_EQ(table.columns().size(), static_cast<size_t>(Table::kMaxColumns));
    // Set again so that the second cell asks for the same place, whatever the first call did with
    // the variable. That place is taken, and moving right would pass the bound.
    col = Table::kMaxColumns - 1;
    table.addTdDefToTable(col, row, 1, 1, 10, false, 10, 100);
    EXPECT_EQ(table.columns().size(), static_cast<size_t>(Table::kMaxColumns)) << "no column past the bound";
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), "columns"));
}

class TablePage : public htmltest::PageTest {};

TEST_F(TablePage, CellsTakeTheirColumnsAndRowsStack) {
    Item* page = load(
        "<html><body><table name=t width=400 cellspacing=0>"
        "<tr><td name=a width=30%>x</td><td name=b width=10%>y</td></tr>"
        "<tr></tr>"
        "<tr><td name=c colspan=2 valign=top>z</td></tr>"
        "</table></body></html>",
        6);
    ASSERT_NE(page, nullptr);
    auto* table = dynamic_cast<Table*>(page->find("t", true));
    ASSERT_NE(table, nullptr);
    Item* a = table->find("a", true);
    Item* b = table->find("b", true);
    Item* c = table->find("c", true);
    ASSERT_TRUE(a && b && c);
    // The shares 30 and 10 fill the 400 pixels as 300 and 100; with no cell spacing the second
    // cell starts at exactly 300.
    EXPECT_EQ(a->getWidth(), 300);
    EXPECT_EQ(b->getWidth(), 100);
    EXPECT_EQ(b->getX(), 300);
    EXPECT_EQ(c->getWidth(), 400) << "a spanning cell takes both columns";
    // The row without cells is counted too, so the spanning cell is in row 2.
    ASSERT_EQ(table->rows().size(), 3u);
    EXPECT_EQ(table->rows()[1].height, 1) << "a row without cells is one pixel tall";
    // Nothing but the one pixel of the empty row lies between the first row and the third.
    EXPECT_EQ(table->rows()[2].y, table->rows()[0].height + 1);
}

TEST_F(TablePage, RowsStretchToTheTableHeight) {
    // 200 pixels for rows of 17 (one line of text) and 20: the percentage row takes its 50 % share
    // (100 pixels more), the fixed row the rest (63 pixels) in proportion to its height.
    Item* page = load(
        "<html><body><table name=t width=300 height=200 cellspacing=0>"
        "<tr name=r0 height=50%><td>a</td></tr><tr name=r1 height=20><td>b</td></tr></table></body></html>",
        6);
    ASSERT_NE(page, nullptr);
    Item* r0 = page->find("r0", true);
    Item* r1 = page->find("r1", true);
    ASSERT_TRUE(r0 && r1);
    EXPECT_EQ(r0->getY(), 0);
    EXPECT_EQ(r0->getHeight(), 117);
    // The second row starts where the first ends, and 117 and 83 add up to the full 200.
    EXPECT_EQ(r1->getY(), 117);
    EXPECT_EQ(r1->getHeight(), 83);
    EXPECT_EQ(page->find("t", true)->getClientHeight(), 200);
}

TEST_F(TablePage, EmptyCellIsReportedNotBoxed) {
    testsupport::takePrintedLines();
    load("<html><body><table width=200><tr><td></td><td>x</td></tr></table></body></html>", 4);
    EXPECT_TRUE(testsupport::printedLineContains(testsupport::takePrintedLines(), "empty table cell"));
    // The report goes to the printed lines alone. The list of message boxes starts out empty
    // because tear-down clears it after each page test.
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

// A page of a few kilobytes whose cells all carry the largest spans: the table's work is bounded by the
// grid it can have (the rows it has, the column bound), and a cell past the bound is reported once per
// table, so the user-interface thread is back within a moment and the log stays small.
TEST_F(TablePage, LargestSpansInEveryCellStayCheap) {
    std::string page = "<html><body><table name=t width=400>";
    // Each of the 100 cells asks for 255 by 255 places, about 65,000, so filling them all without
    // a bound would mean some 6.5 million steps.
    for (int r = 0; r < 10; ++r) {
        page += "<tr>";
        for (int c = 0; c < 10; ++c) page += "<td rowspan=255 colspan=255>x</td>";
        page += "</tr>";
    }
    page += "</table></body></html>";
    testsupport::takePrintedLines();
    // A steady clock, so that a change of the system time cannot upset the measurement.
    const auto start = std::chrono::steady_clock::now();
    Item* loaded = load(page, 3);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_NE(loaded, nullptr);
    EXPECT_LT(took, std::chrono::seconds(2));
    std::size_t bytes = 0;
    int leftOut = 0;
    // One pass over the lines gathers both figures, because taking the lines empties the store.
    for (const std::string& line : testsupport::takePrintedLines()) {
        bytes += line.size();
        if (line.find("cell left out") != std::string::npos) ++leftOut;
    }
    EXPECT_EQ(leftOut, 1) << "once for the table, not per place";
    EXPECT_LT(bytes, 100u * 1024u);
    auto* table = dynamic_cast<Table*>(loaded->find("t", true));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columns().size(), static_cast<size_t>(Table::kMaxColumns));
    // Row spans of 255 add no rows: the table keeps the ten its markup has, while the columns go
    // up to their bound.
    EXPECT_EQ(table->rows().size(), 10u);
}

}  // namespace
