#pragma once
// The coarse grid of dirty cells laid over a surface while dirty-rectangle tracking is on: repaint
// requests mark cells, and before a presentation the marked cells are merged into a short box list.
#include <cstdint>
#include <vector>

#include "core/Qel2Export.h"

class QEL2_API RepaintGrid {
public:
    RepaintGrid() = default;
    RepaintGrid(const RepaintGrid&) = delete;
    RepaintGrid& operator=(const RepaintGrid&) = delete;
    virtual ~RepaintGrid();

    // Sets the grid up for a surface size (each side raised to at least 32) and marks all of it.
    void setSize(int width, int height, int stamp);
    // Marks the cells a rectangle touches, and the cells just left of and above it. A stamp newer
    // than the marks so far first clears them.
    void addBox(int x, int y, int w, int h, int stamp);
    // The merged boxes (x, y, w, h per box) for a presentation stamp, computed once per stamp; null
    // when nothing is marked.
    const std::vector<int>* getBoxes(int stamp);

    int columns() const { return columns_; }
    int rowBound() const { return rowBound_; }
    int cellWidth() const { return cellWidth_; }
    int cellHeight() const { return cellHeight_; }
    int cellCount() const { return cellCount_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool isMarked(int row, int column) const;

private:
    struct Cell {
        int w = 0;
        int h = 0;
    };
    int columns_ = -1;
    int rowBound_ = 0;
    int cellWidth_ = 0;
    int cellHeight_ = 0;
    std::vector<Cell> cells_;
    int cellCount_ = 0;
    int markingStamp_ = -1;
    std::int64_t listStamp_ = INT64_MIN;
    std::vector<int> boxes_;
    int width_ = 0;
    int height_ = 0;
};
