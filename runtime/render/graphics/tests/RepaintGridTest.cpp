#include <gtest/gtest.h>

#include "render/graphics/RepaintGrid.h"

namespace {

// Marks exactly the cell (row, column) of a grid with 32 x 24 cells.
void markCell(RepaintGrid& grid, int row, int column, int stamp) {
    grid.addBox(column * grid.cellWidth() + 1, row * grid.cellHeight() + 1, grid.cellWidth() - 1,
                grid.cellHeight() - 1, stamp);
}

std::vector<int> boxesOf(RepaintGrid& grid, int stamp) {
    const std::vector<int>* boxes = grid.getBoxes(stamp);
    return boxes ? *boxes : std::vector<int>{};
}

}  // namespace

TEST(RepaintGrids, SetUpBySurfaceSize) {
    struct Case { int width, height; int columns, rowBound, cellWidth, cellHeight, cells, recordedW, recordedH; };
    const Case cases[] = {
        {640, 480, 20, 21, 32, 24, 440, 640, 480},
        {200, 100, 8, 9, 25, 12, 80, 200, 100},
        {20, 20, 8, 9, 4, 4, 80, 32, 32},
        {301, 300, 20, 9, 15, 37, 200, 301, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        RepaintGrid grid;
        grid.setSize(c.width, c.height, 0);
        EXPECT_EQ(grid.columns(), c.columns);
        EXPECT_EQ(grid.rowBound(), c.rowBound);
        EXPECT_EQ(grid.cellWidth(), c.cellWidth);
        EXPECT_EQ(grid.cellHeight(), c.cellHeight);
        EXPECT_EQ(grid.cellCount(), c.cells);
        EXPECT_EQ(grid.width(), c.recordedW);
        EXPECT_EQ(grid.height(), c.recordedH);
        // Everything is marked after set-up.
        EXPECT_TRUE(grid.isMarked(0, 0));
        EXPECT_TRUE(grid.isMarked(0, c.columns - 1));
        EXPECT_FALSE(grid.isMarked(c.rowBound, 0));
    }
}

TEST(RepaintGrids, MarksIncludeTheCellLeftAndAbove) {
    RepaintGrid grid;
    grid.setSize(640, 480, 0);
    grid.addBox(32, 24, 32, 24, 1);
    for (int row = 0; row < 22; ++row)
        for (int column = 0; column < 20; ++column)
            EXPECT_EQ(grid.isMarked(row, column), row <= 1 && column <= 1) << row << "," << column;
}

TEST(RepaintGrids, StampsAccumulateWithinAPassAndClearOnANewer) {
    RepaintGrid grid;
    grid.setSize(640, 480, 0);
    markCell(grid, 3, 3, 5);
    markCell(grid, 7, 9, 5);
    markCell(grid, 1, 1, 4);  // an older stamp adds to the present marks
    EXPECT_TRUE(grid.isMarked(3, 3));
    EXPECT_TRUE(grid.isMarked(7, 9));
    EXPECT_TRUE(grid.isMarked(1, 1));
    markCell(grid, 10, 10, 6);
    EXPECT_FALSE(grid.isMarked(3, 3));
    EXPECT_TRUE(grid.isMarked(10, 10));
}

TEST(RepaintGrids, RequestsBelowTheSurfaceStopAtTheRowBound) {
    RepaintGrid grid;
    grid.setSize(640, 480, 0);
    grid.addBox(600, 470, 500, 500, 1);
    EXPECT_TRUE(grid.isMarked(20, 19));   // the last row before the row bound
    EXPECT_FALSE(grid.isMarked(21, 19));  // the row bound is not reached
    EXPECT_TRUE(grid.isMarked(19, 18));   // columns clamped independently of the rows
    EXPECT_FALSE(grid.isMarked(19, 17));
    grid.addBox(-500, -500, 10, 10, 2);
    EXPECT_FALSE(grid.isMarked(0, 0));    // entirely left of and above the surface
}

TEST(RepaintGrids, MergesRowsAndColumns) {
    struct Case { const char* name; std::vector<std::pair<int, int>> cells; std::vector<int> boxes; };
    const Case cases[] = {
        {"side by side", {{2, 4}, {2, 5}}, {128, 48, 64, 24}},
        {"two rows of two", {{2, 4}, {2, 5}, {3, 4}, {3, 5}}, {128, 48, 64, 48}},
        {"widths 64, 32, 32", {{0, 0}, {0, 1}, {1, 0}, {2, 0}}, {0, 0, 64, 24, 0, 24, 32, 24, 0, 48, 32, 24}},
        {"three rows of one", {{0, 0}, {1, 0}, {2, 0}}, {0, 0, 32, 72}},
        {"four rows of one", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {0, 0, 32, 96}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RepaintGrid grid;
        grid.setSize(640, 480, 0);
        for (auto [row, column] : c.cells) markCell(grid, row, column, 1);
        EXPECT_EQ(boxesOf(grid, 7), c.boxes);
    }
}

TEST(RepaintGrids, ListIsComputedOncePerStamp) {
    RepaintGrid grid;
    grid.setSize(640, 480, 0);
    markCell(grid, 0, 0, 1);
    const std::vector<int> first = boxesOf(grid, 3);
    markCell(grid, 5, 5, 1);
    EXPECT_EQ(boxesOf(grid, 3), first);       // same stamp: the list as computed
    EXPECT_EQ(boxesOf(grid, 4).size(), 8u);   // a new stamp sees both cells
    RepaintGrid unset;
    EXPECT_EQ(unset.getBoxes(1), nullptr);
    unset.addBox(0, 0, 10, 10, 1);            // not set up: nothing happens
    EXPECT_FALSE(unset.isMarked(0, 0));
}
