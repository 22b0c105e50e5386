/*
 * Adds a header with movable column separators to the list, and highlights rows by mouse, focus
 * and arrow keys. The "compart" command builds the header and numbers its separators; when a drag
 * ends, a separator climbs to the header and calls ColumnResized on the control, which moves the
 * neighbouring header parts and the cells of the rows. Separator k stands between columns k and k
 * + 1, and columnOffset_ maps that to cell indexes. Keyboard focus on a row is what marks it as
 * current, and firstRowTop_ lets a pointer position be turned into a row.
 */
#include "chatdesk/widgets/ListControl.h"

#include <algorithm>
#include <string>

#include "chatdesk/widgets/WidgetSupport.h"
#include "core/system/System.h"

namespace chatdesk {

using widgets::parseArgs;
using widgets::textOf;

QEL_ELEMENT_DEFINE(CV_ListControlDrag, Item, Item::GetRecordName(), "CV_ListControlDrag")
QEL_ELEMENT_DEFINE(CV_ListControl, CV_List, CV_List::GetRecordName(), "CV_ListControl")

namespace {
constexpr int kWhite = 0xFFFFFF;
constexpr int kKeyUp = 38;
constexpr int kKeyDown = 40;
}  // namespace

// --- CV_ListControlDrag ---

bool CV_ListControlDrag::OnDrag(int dx, int) { return Item::OnDrag(dx, 0); }

void CV_ListControlDrag::OnDraged() {
    Item* parent = getParent();
    // The number stays -1 until compart assigns one, so a separator outside a finished header
    // resizes nothing.
    if (number_ < 0 || parent == nullptr) return;
    // Separator k lies k + 1 levels below the header.
    Item* header = parent;
    // Separator 0 finds the header as its parent; separator 2 climbs two levels further.
    for (int level = 0; level < number_ && header != nullptr; ++level) header = header->getParent();
    // A separator dragged past the left edge is put back at 1 before its position is reported, so
    // ColumnResized gets no negative x from here.
    if (getX() < 0) setPos(1, getY());
    if (header != nullptr) {
        if (auto* control = dynamic_cast<CV_ListControl*>(header->getParent())) control->ColumnResized(number_, getX());
    }
    Item::OnDraged();
}

// --- CV_ListControl ---

CV_ListControlDrag* CV_ListControl::separator(int index) const {
    if (index < 0 || index >= separatorCount()) return nullptr;
    return separators_[static_cast<std::size_t>(index)];
}

CV_ListItem* CV_ListControl::AddTextRow(const char* text, int top) {
    // Only the first row is placed by top, later ones follow the row above. Recording it for an
    // empty list alone keeps rowAt in step with where the rows really begin.
    if (rows_.empty()) firstRowTop_ = top;
    return AddRow(text, -1, top);
}

void CV_ListControl::AddRows(int count, int top) {
    if (rows_.empty()) firstRowTop_ = top;
    CV_List::AddRows(count, top);
}

void CV_ListControl::compart(const char* headerClass, int count, const char* separatorNames, const char* labelNames,
                             int x, int y, int offset, int draggable) {
    // These arguments are checked before anything is created, so a bad call leaves the present
    // header alone.
    if (headerClass == nullptr || *headerClass == '\0' || separatorNames == nullptr || *separatorNames == '\0' ||
        count < 0 || x < 0 || y < 0) {
        return;
    }
    Item* header = NEW(headerClass, nullptr, true);
    if (header == nullptr) return;
    header->setPos(x, y);
    header_ = header;
    // A header made again starts its lists again.
    headerCells_.clear();
    separators_.clear();
    const std::string separatorsText = separatorNames;
    // The count given must agree with the names. From here on a failure returns with the new
    // header in place.
    if (widgets::countBarParts(separatorsText) != count) return;
    const std::string labels = labelNames != nullptr ? labelNames : "";
    // The text "null" asks for a header without labels. Otherwise there is one label more than
    // separators: 3 separators divide 4 columns.
    if (labels != "null") {
        const int parts = widgets::countBarParts(labels);
        if (static_cast<long long>(parts) != static_cast<long long>(count) + 1) return;
        for (int i = 0; i < parts; ++i) {
            Item* cell = widgets::findDeep(header, widgets::barPart(labels, i).c_str());
            if (cell == nullptr) {
                // A partial list would tie labels to the wrong columns, so the ones found so far
                // are dropped.
                headerCells_.clear();
                return;
            }
            headerCells_.push_back(cell);
        }
    }
    for (int i = 0; i < count; ++i) {
        auto* separator =
            dynamic_cast<CV_ListControlDrag*>(widgets::findDeep(header, widgets::barPart(separatorsText, i).c_str()));
        if (separator == nullptr) {
            separators_.clear();
            return;
        }
        // The number doubles as the nesting depth that OnDraged climbs, so separatorNames must
        // list the outermost separator first.
        separator->setNumber(i);
        if (draggable != 0) separator->setDrag("self");
        separators_.push_back(separator);
    }
    columnOffset_ = offset;
}

void CV_ListControl::ColumnResized(int k, int x) {
    if (k < 0 || k >= separatorCount()) return;
    CV_ListControlDrag* sep = separators_[static_cast<std::size_t>(k)];
    // With labels, the parent of label k + 1 moves; without them, the parent of separator k + 1.
    // In the second case the last separator has no successor and nothing in the header moves. A
    // separator at 120 puts the next part at 121.
    if (!headerCells_.empty()) {
        if (k + 1 < headerCellCount()) {
            if (Item* holder = headerCells_[static_cast<std::size_t>(k) + 1]->getParent()) {
                holder->setPos(Item2D::clampCoordinate(static_cast<long long>(x) + 1), getY());
            }
        }
    } else if (k + 1 < separatorCount()) {
        if (Item* holder = separators_[static_cast<std::size_t>(k) + 1]->getParent()) {
            holder->setPos(Item2D::clampCoordinate(static_cast<long long>(x) + 1), getY());
        }
    }
    if (!headerCells_.empty() && k < headerCellCount()) {
        Item* cell = headerCells_[static_cast<std::size_t>(k)];
        // The label ends one short of its separator: 119 wide for a separator at 120. The lower
        // bound keeps a separator at 0 from giving a negative width.
        cell->setSize(std::max(sep->getX() - 1, 0), cell->getHeight());
    }
    // With an offset of 1, separator 2 lies between cells 3 and 4 of each row. The check below
    // keeps the index and its successor within int for the casts.
    const long long first = static_cast<long long>(columnOffset_) + k;
    if (first < 0 || first + 1 > 1000000) return;
    // Runs from the last row upwards and ends at the first row that lacks either cell.
    for (std::size_t i = rows_.size(); i-- > 0;) {
        Item* cellA = rows_[i]->GetCell(static_cast<int>(first));
        Item* cellB = rows_[i]->GetCell(static_cast<int>(first) + 1);
        if (cellA == nullptr || cellB == nullptr) break;
        Item* holderB = cellB->getParent();
        if (holderB == nullptr) continue;
        if (k > 0) {
            holderB->setPos(sep->getX(), holderB->getY());
        } else {
            Item* holderA = cellA->getParent();
            // Only for the first separator is the left edge of cell A's parent taken off: a
            // separator at 120 and a parent at 5 put cell B's parent at 115.
            const int base = holderA != nullptr ? holderA->getX() : 0;
            holderB->setPos(Item2D::clampCoordinate(static_cast<long long>(sep->getX()) - base), holderB->getY());
        }
    }
}

int CV_ListControl::rowAt(int y) {
    const int height = firstRowHeight();
    // An empty list reports height 0 too, and this check also protects the division below.
    if (rows_.empty() || height <= 0) return -1;
    int viewX = 0, viewY = 0;
    getView(viewX, viewY);
    // With y 75, a view offset of 10 and a first row at 5 this gives 60, which is row 3 when rows
    // are 20 high. The negative case is handled apart because integer division would turn a small
    // negative offset into row 0.
    const long long offset = static_cast<long long>(y) - viewY - firstRowTop_;
    if (offset < 0) return -1;
    const long long row = offset / height;
    return row < GetRowCount() ? static_cast<int>(row) : -1;
}

void CV_ListControl::colourByRow(int row) {
    // A row of -1 matches none, so a press outside the rows clears every highlight.
    for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setBgcolor(static_cast<int>(i) == row ? kHighlight : kWhite);
}

void CV_ListControl::colourByFocus() {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool focused = rows_[i]->isFocus();
        rows_[i]->setBgcolor(focused ? kHighlight : kWhite);
        // Without a focused row currentRow_ keeps its last value, so it can outlast the focus.
        if (focused) currentRow_ = static_cast<int>(i);
    }
}

bool CV_ListControl::OnMouseDownL(MouseEvent* event, int x, int y) {
    colourByRow(rowAt(y));
    colourByFocus();
    return CV_List::OnMouseDownL(event, x, y);
}

bool CV_ListControl::OnMouseDownR(MouseEvent* event, int x, int y) {
    // A right press colours the row under the pointer without touching currentRow_ or the focus
    // itself.
    colourByRow(rowAt(y));
    return CV_List::OnMouseDownR(event, x, y);
}

void CV_ListControl::OnFocus() {
    colourByFocus();
    CV_List::OnFocus();
}

bool CV_ListControl::OnLBDClick(MouseEvent* event, int x, int y) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        // Brings currentRow_ up to date before the base handler runs; colours are left alone.
        if (rows_[i]->isFocus()) currentRow_ = static_cast<int>(i);
    }
    return CV_List::OnLBDClick(event, x, y);
}

int CV_ListControl::moveSelection(bool down) {
    setFocus(true);
    int focused = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i]->isFocus()) focused = static_cast<int>(i);
    }
    if (rows_.empty()) return 0;
    // With no row focused, moving down enters at the first row and moving up at the last.
    if (focused < 0) {
        CV_ListItem* row = down ? rows_.front() : rows_.back();
        row->setFocus(true);
        row->setBgcolor(kHighlight);
        return 1;
    }
    const int next = down ? focused + 1 : focused - 1;
    // The highlight does not wrap: at either end it stays where it is and the result is 0.
    // currentRow_ is not written here but in colourByFocus and OnLBDClick.
    if (next < 0 || next >= GetRowCount()) return 0;
    rows_[static_cast<std::size_t>(focused)]->setFocus(false);
    rows_[static_cast<std::size_t>(focused)]->setBgcolor(kWhite);
    rows_[static_cast<std::size_t>(next)]->setFocus(true);
    rows_[static_cast<std::size_t>(next)]->setBgcolor(kHighlight);
    return 1;
}

bool CV_ListControl::OnKeyDown(int key) {
    if (key == kKeyDown) {
        moveSelection(true);
    } else if (key == kKeyUp) {
        moveSelection(false);
    }
    // The base class sees the arrow keys as well, whether or not the highlight moved.
    return CV_List::OnKeyDown(key);
}

std::intptr_t CV_ListControl::fun(int code, const char* args, Item* caller) {
    static const int kSingle = System::hascord("single");
    static const int kBatch = System::hascord("batch");
    static const int kCompart = System::hascord("compart");
    // "single" and "batch" are taken here before CV_List sees them. In this control the second
    // argument of "single" is the top, not a row number.
    if (code == kSingle) {
        PARAM cells[2];
        const int count = parseArgs("sd", args, cells);
        if (count == 1 || count == 2) AddTextRow(textOf(cells[0]), count == 2 ? cells[1].value : 0);
        return 1;
    }
    if (code == kBatch) {
        PARAM cells[2];
        const int count = parseArgs("dd", args, cells);
        if (count == 1 || count == 2) AddRows(cells[0].value, count == 2 ? cells[1].value : 0);
        return 1;
    }
    if (code == kCompart) {
        PARAM cells[8];
        const int count = parseArgs("sdssdddd", args, cells);
        // x and y come only as a pair, so five arguments do nothing. Separators can be dragged
        // unless an eighth argument of 0 says otherwise.
        if (count == 4 || count == 6 || count == 7 || count == 8) {
            compart(cells[0].text, cells[1].value, cells[2].text, cells[3].text, count >= 6 ? cells[4].value : 0,
                    count >= 6 ? cells[5].value : 0, count >= 7 ? cells[6].value : 0, count >= 8 ? cells[7].value : 1);
        }
        return 1;
    }
    return CV_List::fun(code, args, caller);
}

}  // namespace chatdesk
