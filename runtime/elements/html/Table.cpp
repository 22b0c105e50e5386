// Table layout: registration of cells in a grid, column widths, content, rows and alignment passes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <strings.h>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "elements/html/HtmlClassMacros.h"
#include "elements/html/HtmlTable.h"

namespace {

using html::hasCode;

// Visits the subtree below root in document order; visit answers whether to go below an element.
// Nested tables keep their rows to themselves.
void walk(Item* root, const std::function<bool(Item*)>& visit) {
    // The root itself is not passed to visit, so a pass started at the table begins with its
    // children. A missing child list ends the walk, and empty slots in it are skipped.
    Child* child = root->getChild();
    if (!child) return;
    for (int i = 0; i < child->size(); ++i) {
        Item* element = child->elementAt_Activee(i);
        if (!element) continue;
        if (visit(element) && !dynamic_cast<Table*>(element)) walk(element, visit);
    }
}

// Percentages are stored as negative numbers, and dividing by -100 turns them back into a positive
// length: size 800 with -50 gives 800 * -50 / -100 = 400. The product is formed in long long so
// that a large size cannot overflow int.
int percentOf(int size, int negativePercent) {
    return static_cast<int>(static_cast<long long>(size) * negativePercent / -100);
}

// A missing attribute counts as 1, and text without a number or below 1 is lifted to 1, so "0"
// still covers one place. The upper bound keeps the loops over the span short.
int span(const char* value) { return std::clamp(value ? std::atoi(value) : 1, 1, Table::kMaxSpan); }

// Heights only grow here, so several cells can report to one row in any order and the tallest
// wins. It also means layout() has to set the row back to a small height first, or an old height
// would survive.
void raiseClientHeight(Item* element, int height) {
    if (element && element->getClientHeight() < height) element->setClientSize(element->getClientWidth(), height);
}

}  // namespace

// --- Table ---

QEL_ELEMENT_DEFINE(Table, Div, "TABLE", "Table")

Table::Table() {
    enableClip(true);
    __setIsRect(true);
    // Stores -100 in width_, so a table without a width attribute follows its clip parent. The
    // call runs Table's own fun even for a derived class, because the object is still under
    // construction.
    fun(System::hascord("width"), "100%", nullptr);
}

// One int holds both kinds of size: a positive value is pixels, a negative one a percentage. The
// other methods of Table tell the two apart by the sign alone.
std::intptr_t Table::fun(int code, const char* args, Item* caller) {
    const char* value = args ? args : "";
    if (hasCode(code, "width") || hasCode(code, "height")) {
        const bool isWidth = hasCode(code, "width");
        int& field = isWidth ? width_ : height_;
        if (std::strchr(value, '%')) {
            // atoi stops at the percent sign, so "50%" is stored as -50. Div is not told about it,
            // because the pixel size is worked out in layout() from the box around the table.
            field = -std::atoi(value);
        } else {
            // Div parses the pixel value and applies it, and the field then takes the resulting
            // size rather than the text.
            Div::fun(code, args, caller);
            field = isWidth ? getWidth() : getHeight();
        }
        return 1;
    }
    if (hasCode(code, "cellpadding")) {
        // One attribute value fills all four sides. Cells copy the padding in Td::OnCreated, so a
        // value that arrives after that does not change their margins.
        std::fill(std::begin(cellPadding_), std::end(cellPadding_), std::atoi(value));
        return 1;
    }
    if (hasCode(code, "cellspacing")) {
        std::fill(std::begin(cellSpacing_), std::end(cellSpacing_), std::atoi(value));
        return 1;
    }
    if (hasCode(code, "tdisstaticwidth")) {
        // Td::fun reads this flag at the moment a cell's width attribute arrives, so it has to be
        // set before the cells' widths are.
        setTdIsStaticWidth(StringMethod::toBoolean(value));
        return 1;
    }
    return Div::fun(code, args, caller);
}

void Table::getCellSpacing(int& l, int& t, int& r, int& b) const {
    l = cellSpacing_[0];
    t = cellSpacing_[1];
    r = cellSpacing_[2];
    b = cellSpacing_[3];
}

void Table::getCellPadding(int& l, int& t, int& r, int& b) const {
    l = cellPadding_[0];
    t = cellPadding_[1];
    r = cellPadding_[2];
    b = cellPadding_[3];
}

// The table's margin holds the outer spacing plus its border, side by side: spacing 2 and border 1
// give 3. Both are read once here, so they must be known before this call.
void Table::OnCreated() {
    int margins[4] = {cellSpacing_[0], cellSpacing_[1], cellSpacing_[2], cellSpacing_[3]};
    int borders[4] = {0, 0, 0, 0};
    if (Font* font = getFont(); font && font->style.getBorder_Size(borders[0], borders[1], borders[2], borders[3])) {
        for (int i = 0; i < 4; ++i) margins[i] += borders[i];
    }
    // Each side is held to 0..255, which also catches a negative cellspacing.
    for (int& margin : margins) margin = std::clamp(margin, 0, 255);
    setMargin(&margins[0], &margins[1], &margins[2], &margins[3]);
    tellParentAdjust();
}

bool Table::OnSize(int&, int&) { return true; }

bool Table::isEnter() { return true; }

// Answers the size question that layout() sends down through a cell's content. The event carries
// running maxima, so the table may raise x and y but never lowers them.
bool Table::OnEvent(int type, Event* event) {
    if (event && type == Event::EVENT_GETMAXOBJSZ) {
        // An enclosing cell measures its content: a percentage table asks for half its share.
        Item* clip = __findEnableClipParent();
        // With a clip parent 400 wide and a width of 100% this gives 400 / 2 = 200. Without a clip
        // parent a percentage has nothing to refer to and counts as 0.
        const int w = width_ > 0 ? width_ : (clip ? percentOf(clip->getClientWidth(), width_) / 2 : 0);
        const int h = height_ > 0 ? height_ : (clip ? percentOf(clip->getClientHeight(), height_) / 2 : 0);
        event->x = std::max(event->x, w);
        event->y = std::max(event->y, h);
        // The table has answered for everything inside it, so the question is not passed down to
        // its own cells.
        event->passDown = 0;
        return false;
    }
    return Item::OnEvent(type, event);
}

// The clip size is read before the base update runs, so the comparison below uses the size as it
// stood at the start of this pass.
void Table::update() {
    Item* clip = __findEnableClipParent();
    const int cw = clip ? clip->getClientWidth() : 0;
    const int ch = clip ? clip->getClientHeight() : 0;
    WebFont::update();
    // In the pass right after a layout the clip size is just recorded. The layout may have changed
    // that box itself, and treating this as an outside change would make each layout ask for the
    // next.
    if (lastLayoutPass_ + 1 == getUpdateCount()) {
        lastClipWidth_ = cw;
        lastClipHeight_ = ch;
    } else if (width_ < 0 && (cw != lastClipWidth_ || ch != lastClipHeight_)) {
        // A percentage table follows the box around it.
        lastClipWidth_ = cw;
        lastClipHeight_ = ch;
        tellParentAdjust();
    }
}

// Lays out only when the table itself is named as the caller; a call on behalf of a child, or for
// a table with no children, does nothing.
void Table::__adjustPosAndSize(Item* caller) {
    Child* child = getChild();
    if (!child || child->size() == 0 || caller != self()) return;
    layout();
}

// Grows the list as needed and overwrites an existing entry. layout() calls it with indexes 0, 1,
// 2 and so on, which leaves no gaps.
void Table::addTrHeight(int row, int y, int height) {
    if (row < 0) return;
    if (static_cast<int>(rows_.size()) < row + 1) rows_.resize(row + 1);
    rows_[row] = {y, height};
}

bool Table::getTrHeight(int row, int& y, int& height) const {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return false;
    y = rows_[row].y;
    height = rows_[row].height;
    return true;
}

// A negative row asks for the columns alone: x and w are filled, y and h stay untouched, and the
// result is true. The column pass uses this before row heights exist. If the row range does not
// fit, the result is false although x and w are already written.
bool Table::getTdWidthOfTable(int col, int row, int colspan, int rowspan, int& x, int& y, int& w, int& h) const {
    const int columnCount = static_cast<int>(columns_.size());
    if (col < 0 || col + colspan > columnCount) return false;
    x = columns_[col].x;
    w = 0;
    for (int c = col; c < col + colspan; ++c) w += columns_[c].finalWidth;
    if (row < 0) return true;
    if (row + rowspan > static_cast<int>(rows_.size())) return false;
    y = rows_[row].y;
    h = 0;
    for (int r = row; r < row + rowspan; ++r) h += rows_[r].height;
    return true;
}

bool Table::occupied(int row, int col) const {
    return row < static_cast<int>(grid_.size()) && col < static_cast<int>(grid_[row].size()) && grid_[row][col] != 0;
}

// col and row are references because a cell may land further right than its position in the
// markup. layout() passes the cell's own fields, so the cell learns its final column from here.
void Table::addTdDefToTable(int& col, int& row, int colspan, int rowspan, int width, bool isPercent, int minWidth,
                            int extra) {
    // A cell found before the first row has row -1 and is not registered.
    if (col < 0 || row < 0) return;
    if (minWidth < 1) System::Print("empty table cell: width %d, content width %d\n", width, minWidth);
    // A span never reaches past the rows the table has: places there hold no cell, and a page of a few
    // cells with the largest spans would otherwise register millions of them.
    if (rowCount_ > 0) rowspan = std::max(1, std::min(rowspan, rowCount_ - row));
    // The message is printed once per table object, as the flag is not reset by layout();
    // otherwise a wide page would print it for every cell left out.
    if (!addTdPlaces(col, row, colspan, rowspan, width, isPercent, minWidth, extra) && !leftOutPrinted_) {
        leftOutPrinted_ = 1;
        System::Print("table wider than %d columns: cell left out\n", kMaxColumns);
    }
}

// Breaks a spanning cell down by recursion: first into rows, then into single columns, until one
// grid place is left to claim. It returns false as soon as a place finds no column below
// kMaxColumns.
bool Table::addTdPlaces(int& col, int& row, int colspan, int rowspan, int width, bool isPercent, int minWidth,
                        int extra) {
    if (rowspan > 1) {
        for (int r = 0; r < rowspan; ++r) {
            int spannedRow = row + r;
            // The copy of the row number keeps the caller's row at the cell's top row, while col
            // is shared, so a shift made in one row carries over to the next.
            if (!addTdPlaces(col, spannedRow, colspan, 1, width, isPercent, minWidth, extra)) return false;
        }
        return true;
    }
    if (colspan > 1) {
        // A spanning cell contributes neither its width nor its content width to any column.
        for (int c = 0; c < colspan; ++c) {
            // The places are registered with an unset width and a content width of 1, so the
            // columns exist but take their real widths from cells that do not span.
            if (!addTdPlaces(col, row, 1, 1, -1, false, 1, extra)) {
                // The rest of the cell is left out: its later places would only scan the full row.
                col -= c;
                return false;
            }
            // No step after the last place, so the subtraction below undoes exactly colspan - 1
            // steps. With free columns, a span of 3 at column 2 claims 2, 3 and 4 and ends with
            // col back at 2.
            if (c + 1 < colspan) ++col;
        }
        col -= colspan - 1;
        return true;
    }
    // The grid grows row by row and column by column, so a table of short rows stores no more
    // places than it uses, apart from the gaps to their left.
    if (static_cast<int>(grid_.size()) < row + 1) grid_.resize(row + 1);
    std::vector<int>& cells = grid_[row];
    while (col < kMaxColumns && col < static_cast<int>(cells.size()) && cells[col] != 0) ++col;
    if (col >= kMaxColumns) return false;
    if (static_cast<int>(cells.size()) < col + 1) cells.resize(col + 1, 0);
    // Marked even for the lower rows of a rowspan, which is what pushes the cells of those rows to
    // the right.
    cells[col] = 1;
    if (static_cast<int>(columns_.size()) < col + 1) columns_.resize(col + 1);
    Column& column = columns_[col];
    if (tdIsStaticWidth_) {
        // Static widths replace the column's entry instead of being merged with it, and adjust()
        // then leaves them as they are.
        column = {width, 0, width, width, 0, extra, extra, 1};
        return true;
    }
    const bool exists = column.defined != 0;
    if (!isPercent) {
        if (exists) {
            if (width >= 0) width = std::max(width, column.declaredWidth);
            minWidth = std::max(minWidth, column.minWidth);
            if (width < 0) return true;  // an unset width leaves a defined column as it is
        }
        // A declared pixel width below the content width is raised to it, so 50 with content of 80
        // counts as 80 in the sums of adjust().
        if (width >= 0) width = std::max(width, minWidth);
        column = {width, 0, width, minWidth, 0, extra, extra, 1};
    } else {
        if (exists && column.isPercent) {
            // Among percentage cells of one column the largest percentage and the widest content
            // win.
            width = std::max(width, column.declaredWidth);
            minWidth = std::max(minWidth, column.minWidth);
        }
        column = {width, 1, minWidth, minWidth, 0, extra, extra, 1};
    }
    return true;
}

// Turns the declared and content widths into final widths and x positions. It first sums up the
// kinds of column, picks one of four ways to share the client width W, then applies the content
// minimum to all. It needs every cell registered.
void Table::adjust() {
    if (tdIsStaticWidth_) return;
    const long long W = getClientWidth();
    long long unsetCount = 0, percentSum = 0, pixelSum = 0, minSum = 0;
    for (const Column& c : columns_) {
        if (c.isPercent) {
            percentSum += c.declaredWidth;
        } else if (c.declaredWidth < 0) {
            ++unsetCount;
        } else {
            pixelSum += c.declaredWidth;
        }
        minSum += c.minWidth;
    }
    auto clampWidth = [](long long value) { return Item2D::clampCoordinate(value); };
    // Even the content widths do not fit, so each column gets its minimum and the table grows
    // wider than W.
    if (minSum > W) {
        for (Column& c : columns_) c.finalWidth = c.minWidth;
    } else if (percentSum == 0 && unsetCount > 0) {
        long long rest = W, minUnset = 0;
        for (Column& c : columns_) {
            // Pixel columns keep their width and the others share what is left by content width.
            // With W 600, one column of 200 and two unset ones with content 50 and 150, the rest
            // of 400 is split into 100 and 300.
            if (c.declaredWidth > 0) {
                c.finalWidth = c.declaredWidth;
                rest -= c.declaredWidth;
            } else {
                minUnset += c.minWidth;
            }
        }
        if (minUnset > rest) {
            for (Column& c : columns_) {
                if (c.declaredWidth < 0) c.finalWidth = c.minWidth;
            }
        } else {
            // Avoids a division by zero when the open columns have no content width; they then
            // come out as 0.
            if (minUnset < 1) minUnset = rest = 1;
            for (Column& c : columns_) {
                if (c.declaredWidth <= 0) c.finalWidth = clampWidth(c.minWidth * rest / minUnset);
            }
        }
    } else if (percentSum == 0) {
        for (Column& c : columns_) {
            // Widths that add up to nothing share the box equally, each at least its content width.
            c.finalWidth = pixelSum > 0 ? clampWidth(c.declaredWidth * W / pixelSum)
                                        : std::max(c.minWidth, clampWidth(W / static_cast<long long>(columns_.size())));
        }
    } else {
        long long rest = W, minOther = 0, P = 0;
        for (Column& c : columns_) {
            if (c.isPercent) {
                minOther += c.minWidth;
                P += c.declaredWidth;
            } else if (c.declaredWidth > 0) {
                c.finalWidth = c.declaredWidth;
                rest -= c.declaredWidth;
            } else {
                minOther += c.minWidth;
            }
        }
        // Percentages are taken relative to their sum P, not to 100, so P is a divisor below and
        // must not be 0.
        if (P <= 0) P = 1;
        if (minOther > rest) {
            for (Column& c : columns_) {
                if (c.isPercent || c.declaredWidth < 0) c.finalWidth = c.minWidth;
            }
        } else if (unsetCount > 0) {
            for (Column& c : columns_) {
                if (!c.isPercent) continue;
                c.finalWidth = std::max(clampWidth(c.declaredWidth * W / P), c.minWidth);
                rest -= c.finalWidth;
            }
            long long minUnset = 0;
            for (const Column& c : columns_) {
                if (!c.isPercent && c.declaredWidth <= 0) minUnset += c.minWidth;
            }
            if (minUnset < 1) minUnset = rest = 1;
            for (Column& c : columns_) {
                if (!c.isPercent && c.declaredWidth <= 0) c.finalWidth = clampWidth(c.minWidth * rest / minUnset);
            }
        } else {
            // R is W less the pixel columns, and less what narrow percentage columns need beyond
            // their share. With W 400, a pixel column of 80 and percentages 20 and 60, R is 320
            // and P is 80, which gives 80 and 240 when the content is no wider.
            long long R = W;
            for (const Column& c : columns_) {
                if (!c.isPercent && c.declaredWidth >= 0) R -= c.declaredWidth;
            }
            for (const Column& c : columns_) {
                const long long share = c.isPercent ? c.declaredWidth * W / P : 0;
                if (c.isPercent && share < c.minWidth) R -= c.minWidth - share;
            }
            for (Column& c : columns_) {
                // The room left is shared in proportion to the percentages, whether it falls short of
                // their shares or (through truncation) exceeds them.
                if (c.isPercent) c.finalWidth = std::max(clampWidth(c.declaredWidth * R / P), c.minWidth);
            }
        }
    }
    long long x = 0;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        Column& c = columns_[i];
        // The last word for every branch: truncated or unassigned widths are lifted to the content
        // width before positions are added up.
        c.finalWidth = std::max(c.finalWidth, c.minWidth);
        c.x = clampWidth(x);
        // Spacing stands between columns, so widths 100 and 300 with spacing 2 give x 0 and 102
        // and a content width of 402, with no spacing after the last.
        x += c.finalWidth + cellSpacing_[0];
    }
    const int contentWidth = columns_.empty() ? 0 : columns_.back().x + columns_.back().finalWidth;
    setClientSize(contentWidth, getClientHeight());
}

// Runs the whole layout in passes over the same subtree, each using what the one before stored:
// grid and content sizes, column widths, cell content, positions, row heights, stretching,
// alignment. The grid is rebuilt from nothing each time, so the method can be repeated after any
// change.
void Table::layout() {
    columns_.clear();
    rows_.clear();
    grid_.clear();
    rowCount_ = 0;
    walk(self(), [&](Item* element) {
        // Rows are counted before any cell is registered, because the clipping of rowspans needs
        // the total.
        if (dynamic_cast<Tr*>(element)) ++rowCount_;
        return dynamic_cast<Td*>(element) == nullptr;
    });
    Item* clip = __findEnableClipParent();
    // The percentage has to become a pixel width before adjust(), which shares out the client
    // width.
    if (width_ < 0 && clip && clip != self()) setSize(percentOf(clip->getClientWidth(), width_), getHeight());

    // Register pass.
    int rowCounter = 0;
    int columnCounter = 0;
    walk(self(), [&](Item* element) {
        if (auto* row = dynamic_cast<Tr*>(element)) {
            // The row starts again at height 1, so that the cells below raise it to what this
            // layout needs and an earlier, taller layout leaves no trace.
            row->setSize(row->getWidth(), 1);
            ++rowCounter;
            columnCounter = 1;
            return true;
        }
        auto* cell = dynamic_cast<Td*>(element);
        if (!cell) return true;
        // Counters run one ahead, so the first cell of the first row gets column 0 and row 0.
        // Registration may still change the column.
        cell->column_ = columnCounter - 1;
        cell->row_ = rowCounter - 1;
        ++columnCounter;
        Event measure(Event::EVENT_GETMAXOBJSZ);
        // The children raise x and y of the event to their largest size; y becomes the cell's
        // minimum height and x its content width.
        cell->outEventToChild(&measure, true, false);
        cell->minHeight_ = measure.y;
        // A cell spanning several rows does not raise its first row, which would otherwise have to
        // hold the full height alone.
        if (cell->rowspan_ == 1) {
            int h = cell->height_ >= 0 ? cell->height_ : percentOf(getClientHeight(), cell->height_);
            h = std::max(h, cell->minHeight_);
            if (dynamic_cast<Tr*>(cell->getParent())) raiseClientHeight(cell->getParent(), h);
        }
        const bool percent = cell->widthPercent_ > 0;
        // The cell moves right past columns that spans from earlier rows occupy.
        addTdDefToTable(cell->column_, cell->row_, cell->colspan_, cell->rowspan_, percent ? cell->widthPercent_ : cell->widthPixels_,
                        percent, measure.x, 100);
        return false;
    });

    adjust();

    // Content pass.
    walk(self(), [&](Item* element) {
        auto* cell = dynamic_cast<Td*>(element);
        if (!cell) return true;
        cell->setSize(cell->getWidth(), -1);
        int w = 0;
        int h = cell->contentHeight_;
        TypeSet2::TYPESET(cell, false, true, &w, &h, -1);
        cell->contentHeight_ = h;
        return false;
    });

    // Column pass.
    walk(self(), [&](Item* element) {
        auto* cell = dynamic_cast<Td*>(element);
        if (!cell) return true;
        int x = cell->getX(), y = 0, w = 0, h = 0;
        // x starts as the cell's present position, so a cell without valid columns stays where it
        // is.
        getTdWidthOfTable(cell->column_, -1, cell->colspan_, cell->rowspan_, x, y, w, h);
        cell->setPos(x, cell->getY());
        if (cell->rowspan_ == 1 && dynamic_cast<Tr*>(cell->getParent())) raiseClientHeight(cell->getParent(), cell->getHeight());
        return false;
    });

    // Row pass.
    const int spacing = cellSpacing_[1];
    long long fixedHeights = 0, percentSum = 0, y = 0;
    int rowIndex = 0;
    std::vector<Tr*> rows;
    walk(self(), [&](Item* element) {
        auto* row = dynamic_cast<Tr*>(element);
        if (!row) return !dynamic_cast<Td*>(element);
        rows.push_back(row);
        addTrHeight(rowIndex++, Item2D::clampCoordinate(y), row->getClientHeight());
        row->setPos(0, Item2D::clampCoordinate(y));
        // A percentage height is negative here and loses the comparison, so such a row starts at
        // its content height and gets its share in the stretch pass.
        row->setSize(getClientWidth(), std::max(row->declaredHeight(), row->getHeight()));
        if (row->declaredHeight() >= 0) {
            fixedHeights += row->getHeight();
        } else {
            percentSum += -row->declaredHeight();
        }
        y += row->getHeight() + spacing;
        return true;
    });
    // Each row added its spacing, including the last, so one spacing is taken off again.
    const long long total = rows.empty() ? 0 : y - spacing;
    long long wanted = height_ > 0 ? height_ : total;
    if (height_ < 0) {
        Item* parent = getParent();
        wanted = parent && parent != self() ? percentOf(parent->getClientHeight(), height_) : total;
    }
    // A declared table height is a minimum: rows that need more push the table beyond it.
    wanted = std::max(wanted, total);
    setClientSize(getClientWidth(), Item2D::clampCoordinate(wanted));

    // Stretch pass.
    const long long clientHeight = getClientHeight();
    if (total < clientHeight && !rows.empty()) {
        const long long extra = clientHeight - total;
        // Percentage rows are served first, up to all of the extra. With a client height of 300,
        // rows totalling 200 and a row of 50%, the wish is 150 but only 100 is there to give.
        const long long forPercent = percentSum > 0 ? std::min(clientHeight * percentSum / 100, extra) : 0;
        // What remains goes to fixed rows in proportion to their height: rows of 50 and 150 with
        // 100 extra get 0.5 per pixel, that is 25 and 75.
        const double perFixedPixel = fixedHeights > 0 ? static_cast<double>(extra - forPercent) / fixedHeights : 0.0;
        const double perPercent = percentSum > 0 ? static_cast<double>(forPercent) / percentSum : 0.0;
        long long remainder = clientHeight;
        long long rowY = 0;
        for (Tr* row : rows) {
            long long add = row->declaredHeight() >= 0 ? static_cast<long long>(row->getHeight() * perFixedPixel)
                                                       : static_cast<long long>(-row->declaredHeight() * perPercent);
            row->setPos(0, Item2D::clampCoordinate(rowY));
            if (add > 0) {
                remainder -= row->getHeight() + add + spacing;
                // Past the table's height the rows give back what they would overrun.
                if (remainder < 0) add = std::max(0LL, add + remainder);
                row->setSize(row->getWidth(), Item2D::clampCoordinate(row->getHeight() + add));
            }
            rowY += row->getHeight() + spacing;
        }
        setClientSize(getClientWidth(), Item2D::clampCoordinate(rowY));
    }

    // Align pass.
    walk(self(), [&](Item* element) {
        auto* cell = dynamic_cast<Td*>(element);
        if (!cell) return true;
        // Td::OnSize raises a height to that of the cell's parent, so the cell is sized again now
        // that the rows have been stretched.
        cell->setSize(cell->getWidth(), -1);
        int off = 0;
        // With a client height of 100 and content of 40, middle moves the content by 30 and bottom
        // by 60. Other values of valign_ leave it where the content pass put it.
        if (cell->contentHeight_ >= 1 && cell->valign_ == 2) off = (cell->getClientHeight() - cell->contentHeight_) / 2;
        if (cell->contentHeight_ >= 1 && cell->valign_ == 4) off = cell->getClientHeight() - cell->contentHeight_;
        if (off >= 1) {
            Event move(Event::EVENT_MOVPOS, 2);
            move.x = 0;
            move.y = off;
            cell->outEventToChild(&move, false, false);
        }
        return false;
    });
    // update() compares against this count to recognise the pass that follows a layout.
    lastLayoutPass_ = getUpdateCount();
}

// --- Tr ---

QEL_ELEMENT_DEFINE(Tr, Div, "TR", "Tr")

Tr::Tr() { enableClip(false); }

std::intptr_t Tr::fun(int code, const char* args, Item* caller) {
    if (hasCode(code, "height")) {
        const char* value = args ? args : "";
        // Uses the table's sign convention: "30%" becomes -30, and the row pass of the table sorts
        // rows by that sign.
        declaredHeight_ = std::strchr(value, '%') ? -std::atoi(value) : std::atoi(value);
        return 1;
    }
    return Div::fun(code, args, caller);
}

void Tr::OnCreated() {}

bool Tr::OnSize(int&, int&) { return true; }

// Looks the class code up once and keeps it. The cast yields null when no Table is found above the
// row, so callers have to check.
Table* Tr::getTable() {
    static const int tableCode = System::hascord("Table");
    return dynamic_cast<Table*>(getThisClassInTop(tableCode));
}

// --- Td ---

QEL_ELEMENT_DEFINE(Td, Div, "TD", "Td")

Td::Td() {
    enableClip(true);
    __setIsRect(true);
}

std::intptr_t Td::fun(int code, const char* args, Item* caller) {
    const char* value = args ? args : "";
    if (hasCode(code, "width")) {
        Table* table = getTable();
        // With static widths the attribute is plain element width, and neither of the cell's own
        // width fields is set.
        if (table && table->tdIsStaticWidth()) return Div::fun(code, args, caller);
        if (std::strchr(value, '%')) {
            // widthPixels_ is left alone; when both fields are set, layout() takes the percentage.
            widthPercent_ = std::atoi(value);
        } else if (Div::fun(code, args, caller) == 1) {
            widthPixels_ = std::atoi(value);
        }
        return 1;
    }
    if (hasCode(code, "height")) {
        if (std::strchr(value, '%')) {
            height_ = -std::atoi(value);
        } else if (Div::fun(code, args, caller) == 1) {
            height_ = std::atoi(value);
        }
        return 1;
    }
    if (hasCode(code, "rowspan")) {
        // The field is one byte wide, so the clamped span has to fit into it.
        rowspan_ = static_cast<std::uint8_t>(span(args));
        return 1;
    }
    if (hasCode(code, "colspan")) {
        colspan_ = static_cast<std::uint8_t>(span(args));
        return 1;
    }
    if (hasCode(code, "valign")) {
        // Cleared first, so an unknown word ends as 0, which the align pass treats like top: it
        // moves content for 2 and 4 alone.
        valign_ = 0;
        if (std::strchr(value, ',')) return FUN_NOT_HANDLED;
        if (strcasecmp(value, "middle") == 0) valign_ = 2;
        if (strcasecmp(value, "bottom") == 0) valign_ = 4;
        if (strcasecmp(value, "top") == 0) valign_ = 1;
        if (strcasecmp(value, "baseline") == 0) valign_ = 3;
        return 1;
    }
    return Div::fun(code, args, caller);
}

void Td::OnCreat() {
    minHeight_ = 0;
    // Middle is the default. This must run before the valign attribute is handled, or it would
    // overwrite the page's choice.
    valign_ = 2;
    WebFont::OnCreat();
    createFont();
}

// The cell must already hang below its table, because padding and border are taken from there;
// without a table nothing is set.
void Td::OnCreated() {
    Table* table = getTable();
    if (!table) return;
    int padding[4];
    table->getCellPadding(padding[0], padding[1], padding[2], padding[3]);
    for (int& margin : padding) margin = std::clamp(margin, 0, 255);
    setMargin(&padding[0], &padding[1], &padding[2], &padding[3]);
    Font* own = createFont();
    const Font* tableFont = table->getFont();
    int l = 0, t = 0, r = 0, b = 0;
    // A cell without a border of its own takes one when the table has one. The table's colours are
    // copied side by side, but the cell's border size is set to 1 whatever the table's is.
    if (!own->style.getBorder_Size(l, t, r, b) && tableFont && tableFont->style.getBorder_Size(l, t, r, b)) {
        int colours[4] = {-1, -1, -1, -1};
        tableFont->style.getBorder_Color(colours[0], colours[1], colours[2], colours[3]);
        own->style.setBorder_Size(1);
        own->style.setBorder_Color(colours[0], colours[1], colours[2], colours[3]);
    }
    if (table->tdIsStaticWidth()) enableClip(true);
}

// Picks the largest of the requested height, the row's, that of the spanned rows, the percentage
// and the content minimum. A requested -1, as layout() passes, therefore means as tall as needed.
bool Td::OnSize(int& width, int& height) {
    Item* parent = getParent();
    if (parent && parent != self()) height = std::max(height, parent->getClientHeight());
    Table* table = getTable();
    if (!table) return true;
    int x = 0, y = 0, w = 0, h = 0;
    // The grid lookup fails until the cell's rows are recorded; the width that came in then
    // stands.
    if (table->getTdWidthOfTable(column_, row_, colspan_, rowspan_, x, y, w, h)) {
        width = w;
        height = std::max(height, h);
    }
    if (height_ < 0) height = std::max(height, percentOf(table->getClientHeight(), height_));
    height = std::max(height, minHeight_);
    return true;
}

void Td::__adjustPosAndSize(Item* caller) {
    // Content is set again only when the cell itself is named as the caller.
    if (caller == self()) TypeSet2::TYPESET(self(), false, true, nullptr, nullptr, -1);
}

Table* Td::getTable() {
    static const int tableCode = System::hascord("Table");
    return dynamic_cast<Table*>(getThisClassInTop(tableCode));
}
