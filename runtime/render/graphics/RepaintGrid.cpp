#include "render/graphics/RepaintGrid.h"

#include <algorithm>

#include "core/system/System.h"

namespace {

constexpr int kFineDivisions = 20;
constexpr int kCoarseDivisions = 8;
constexpr int kFineAbove = 300;
constexpr int kMinimumSide = 32;

}  // namespace

RepaintGrid::~RepaintGrid() = default;

void RepaintGrid::setSize(int width, int height, int stamp) {
    System::Print("set %d %d %d %d\n", width, height, kFineDivisions, kFineDivisions);
    columns_ = width > kFineAbove ? kFineDivisions : kCoarseDivisions;
    const int rows = height > kFineAbove ? kFineDivisions : kCoarseDivisions;
    width = std::max(width, kMinimumSide);
    height = std::max(height, kMinimumSide);
    width_ = width;
    height_ = height;
    cellWidth_ = width / columns_;
    cellHeight_ = height / rows;
    rowBound_ = rows + 1;
    cellCount_ = (rows + 2) * columns_;
    // A new array starts clean whatever the first stamp is.
    cells_.assign(static_cast<std::size_t>(cellCount_), Cell{});
    listStamp_ = INT64_MIN;
    boxes_.clear();
    addBox(0, 0, width, height, stamp);
}

void RepaintGrid::addBox(int x, int y, int w, int h, int stamp) {
    if (columns_ < 0) return;
    if (stamp > markingStamp_) {
        std::fill(cells_.begin(), cells_.end(), Cell{});
        markingStamp_ = stamp;
    }
    const long long firstColumn = std::max<long long>((static_cast<long long>(x) - 1) / cellWidth_, 0);
    const long long firstRow = std::max<long long>((static_cast<long long>(y) - 1) / cellHeight_, 0);
    const long long endColumn =
        std::min<long long>((static_cast<long long>(x) + w - 1 + cellWidth_) / cellWidth_, columns_);
    const long long endRow =
        std::min<long long>((static_cast<long long>(y) + h - 1 + cellHeight_) / cellHeight_, rowBound_);
    if (firstColumn >= endColumn || firstRow >= endRow) return;
    for (long long row = firstRow; row < endRow; ++row) {
        for (long long column = firstColumn; column < endColumn; ++column) {
            const long long index = row * columns_ + column;
            if (index < cellCount_) cells_[static_cast<std::size_t>(index)] = {cellWidth_, cellHeight_};
        }
    }
}

bool RepaintGrid::isMarked(int row, int column) const {
    if (columns_ < 0 || row < 0 || column < 0 || column >= columns_) return false;
    const long long index = static_cast<long long>(row) * columns_ + column;
    return index < cellCount_ && cells_[static_cast<std::size_t>(index)].w != 0;
}

const std::vector<int>* RepaintGrid::getBoxes(int stamp) {
    if (columns_ < 0) return nullptr;
    if (stamp != listStamp_) {
        listStamp_ = stamp;
        std::vector<Cell> work = cells_;
        auto at = [&](int row, int column) -> Cell& {
            return work[static_cast<std::size_t>(row * columns_ + column)];
        };
        // Runs of marked cells in a row become their first cell.
        for (int row = 0; row < rowBound_; ++row) {
            int column = 0;
            while (column < columns_) {
                if (at(row, column).w == 0) {
                    ++column;
                    continue;
                }
                int next = column + 1;
                while (next < columns_ && at(row, next).w != 0) {
                    at(row, column).w += at(row, next).w;
                    at(row, next).w = 0;
                    ++next;
                }
                column = next;
            }
        }
        // Cells of the same width below a head join it; the scan resumes two rows below the head.
        for (int column = 0; column < columns_; ++column) {
            int row = 0;
            while (row < rowBound_) {
                Cell& head = at(row, column);
                if (head.w == 0) {
                    ++row;
                    continue;
                }
                for (int below = row + 1; below <= rowBound_ && at(below, column).w == head.w; ++below) {
                    head.h += at(below, column).h;
                    at(below, column) = Cell{};
                }
                row += 2;
            }
        }
        boxes_.clear();
        for (int index = 0; index < cellCount_; ++index) {
            const Cell& cell = work[static_cast<std::size_t>(index)];
            if (cell.w == 0) continue;
            boxes_.insert(boxes_.end(), {(index % columns_) * cellWidth_, (index / columns_) * cellHeight_, cell.w, cell.h});
        }
    }
    return boxes_.empty() ? nullptr : &boxes_;
}
