/*
 * Builds a list from child rows stacked downwards, driven by text commands that reach
 * CV_List::fun. The "init" command has to come first: it names the row class and the cells and may
 * name a scroll bar, and rows cannot be added before it. A row enters rows_ only once its cells
 * are found; the list then takes its height from its last row and compares it with its parent's to
 * decide whether the bar shows. The order of rows_ is the order on screen, and indexes passed to
 * the other methods refer to it.
 */
#include "chatdesk/widgets/List.h"

#include <algorithm>
#include <string>

#include "chatdesk/widgets/WidgetSupport.h"
#include "core/items/Child.h"
#include "core/system/System.h"
#include "qel2ex/Scroll.h"

namespace chatdesk {

using widgets::parseArgs;
using widgets::textOf;

QEL_ELEMENT_DEFINE(CV_ListItem, Item, Item::GetRecordName(), "CV_ListItem")
QEL_ELEMENT_DEFINE(CV_List, Item, Item::GetRecordName(), "CV_List")

// --- CV_ListItem ---

Item* CV_ListItem::GetCell(int index) const {
    if (index < 0 || index >= CellCount()) return nullptr;
    return cells_[static_cast<std::size_t>(index)];
}

bool CV_ListItem::OnMouseUpL(MouseEvent* event, int x, int y) {
    // The row reports itself to the list, so the selection is already updated when the base
    // handler runs. A row whose direct parent is no CV_List selects nothing.
    if (auto* list = dynamic_cast<CV_List*>(getParent())) list->SelectRow(this);
    return Item::OnMouseUpL(event, x, y);
}

std::intptr_t CV_ListItem::fun(int code, const char* args, Item* caller) {
    static const int kSetCurSel = System::hascord("SetCurSel");
    if (code == kSetCurSel) {
        if (auto* list = dynamic_cast<CV_List*>(getParent())) list->SelectRow(this);
        return 1;
    }
    return Item::fun(code, args, caller);
}

// --- CV_List ---

void CV_List::OnCreated() {
    setSize(0, 0);
    Item::OnCreated();
}

CV_ListItem* CV_List::GetRow(int index) const {
    if (index < 0 || index >= GetRowCount()) return nullptr;
    return rows_[static_cast<std::size_t>(index)];
}

Item* CV_List::GetCell(int row, int cell) const {
    CV_ListItem* item = GetRow(row);
    return item != nullptr ? item->GetCell(cell) : nullptr;
}

void CV_List::SetCellSource(int row, int cell, const char* text) {
    if (Item* found = GetCell(row, cell)) found->setSrc(text);
}

void CV_List::SetRowData(int index, std::intptr_t value) {
    if (CV_ListItem* row = GetRow(index)) row->SetData(value);
}

std::intptr_t CV_List::GetRowData(int index) const {
    CV_ListItem* row = GetRow(index);
    // The result -1 is ambiguous: a row whose data was never set also holds -1.
    return row != nullptr ? row->GetData() : -1;
}

int CV_List::SelectRow(Item* row) {
    if (row == nullptr) return 0;
    // Stored before the focus moves, so anything run by the focus change already finds the new row
    // through GetSelectedRow. The row is not checked against rows_.
    selected_ = row;
    row->setFocus(true);
    return 1;
}

int CV_List::IndexOfRow(const Item* row) const {
    if (row == nullptr) return -1;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i] == row) return static_cast<int>(i);
    }
    return -1;
}

// This height serves as the step for the whole list, in DeleteRow here and in the hit test of
// CV_ListControl, so rows are expected to share one height.
int CV_List::firstRowHeight() const { return rows_.empty() ? 0 : rows_.front()->getHeight(); }

void CV_List::placeNewRow(Item* row, int top) {
    row->setVisible(false);
    // Must run before the row joins rows_, because back() has to be the previous row. With that
    // one at y 40 and a new row 20 high, the result is 60; top counts only while the list is
    // empty. The sum is made in long long so that it cannot overflow before the clamp.
    const long long y =
        rows_.empty() ? top : static_cast<long long>(rows_.back()->getY()) + row->getHeight();
    row->setPos(rowLeft_, Item2D::clampCoordinate(y));
}

void CV_List::sizeToRows() {
    if (rows_.empty()) return;
    const Item* last = rows_.back();
    // A last row at y 60 with height 20 gives a list height of 80.
    Item2D::setSize(-100, Item2D::clampCoordinate(static_cast<long long>(last->getY()) + last->getHeight()), 0, 0);
}

CV_ListItem* CV_List::AddRow(const char* text, int number, int top) {
    if (!ready()) return nullptr;
    Item* made = NEW(rowClass_.c_str(), nullptr, true);
    if (made == nullptr) return nullptr;
    auto* row = dynamic_cast<CV_ListItem*>(made);
    if (row == nullptr) {
        // The class named by "init" is script text and may name another kind of element, which is
        // removed again here.
        made->del();
        return nullptr;
    }
    // Numbers from 0 up are unique in the list: a second row numbered 7 is deleted and the caller
    // gets null. Negative numbers mean "unnumbered" and may repeat.
    if (number >= 0 && !rows_.empty()) {
        for (const CV_ListItem* existing : rows_) {
            if (existing->GetNumber() == number) {
                row->del();
                return nullptr;
            }
        }
    }
    row->SetNumber(number);
    placeNewRow(row, top);
    // A row of this kind has one cell, named by the whole cell-names text.
    Item* cell = widgets::findDeep(row, cellNames_.c_str());
    if (cell == nullptr) {
        row->del();
        return nullptr;
    }
    row->AddCell(cell);
    cell->setSrc(text);
    // Joins only after the cell was found, so a failed call leaves rows_ untouched. sizeToRows
    // reads the last row and therefore has to follow.
    rows_.push_back(row);
    sizeToRows();
    const bool barShown = scrollBar_ != nullptr && scrollBar_->isVisible();
    const int barWidth = scrollBar_ != nullptr ? scrollBar_->getWidth() : 0;
    // The third argument holds back room on the right: with rowLeft_ 4 and a bar 16 wide it is -21
    // while the bar shows, and -5 while it is hidden.
    row->Item2D::setSize(-100, row->getHeight(), -(rowLeft_ + 1) - (barShown ? barWidth : 0), 0);
    if (scrollBar_ != nullptr && !scrollBar_->isVisible()) {
        Item* parent = getParent();
        // The list has just outgrown its parent. Showing the bar takes width from the rows added
        // earlier too, so all of them are set again, not only the new one.
        if (parent != nullptr && parent->getHeight() < getHeight()) {
            scrollBar_->setVisible(true);
            const int height = row->getHeight();
            for (CV_ListItem* each : rows_) each->Item2D::setSize(-100, height, -(rowLeft_ + 1) - barWidth, 0);
        }
    }
    row->setVisible(true);
    return row;
}

void CV_List::AddRows(int count, int top) {
    if (!ready()) return;
    const int names = widgets::countBarParts(cellNames_);
    // Limits a single call, not the list: repeated batches can go beyond kMaxBatchRows. A negative
    // count passes through and adds nothing.
    count = std::min(count, kMaxBatchRows);
    for (int i = 0; i < count; ++i) {
        Item* made = NEW(rowClass_.c_str(), nullptr, true);
        if (made == nullptr) return;
        auto* row = dynamic_cast<CV_ListItem*>(made);
        if (row == nullptr) {
            made->del();
            return;
        }
        placeNewRow(row, top);
        for (int n = 0; n < names; ++n) {
            const std::string name = widgets::barPart(cellNames_, n);
            Item* cell = widgets::findDeep(row, name.c_str());
            // Each name must be found, since cells are later addressed by their position in
            // cellNames_. A row lacking one is dropped and the batch stops, while rows finished
            // before it stay.
            if (cell == nullptr) {
                row->delAllChild();
                row->del();
                return;
            }
            row->AddCell(cell);
        }
        row->setVisible(true);
        rows_.push_back(row);
    }
    if (count <= 0 || rows_.empty()) return;
    sizeToRows();
    if (scrollBar_ != nullptr) {
        Item* parent = getParent();
        // Unlike AddRow, a batch sets the bar both ways, so it can also hide one that is no longer
        // needed.
        scrollBar_->setVisible(parent != nullptr && parent->getHeight() < getHeight());
    }
}

int CV_List::DeleteRow(int index) {
    if (index < 0 || index >= GetRowCount()) return 0;
    // Read before anything is removed: the deleted row may be the first or the only one, and the
    // height would then be lost.
    const int step = firstRowHeight();
    CV_ListItem* row = rows_[static_cast<std::size_t>(index)];
    row->del();
    for (std::size_t i = static_cast<std::size_t>(index); i < rows_.size(); ++i) rows_[i]->move(0, -step);
    rows_.erase(rows_.begin() + index);
    // A selection of the deleted row would point at a freed element.
    if (selected_ == row) selected_ = nullptr;
    if (!rows_.empty()) {
        // Three remaining rows with a step of 20 give "60". The text form of setSize is used here,
        // with the width as a percentage.
        const std::string height = std::to_string(static_cast<long long>(GetRowCount()) * step);
        Item2D::setSize("100%", height.c_str());
    }
    Item* parent = getParent();
    if (scrollBar_ != nullptr && parent != nullptr && getHeight() < parent->getHeight()) scrollBar_->setVisible(false);
    return 1;
}

void CV_List::Clear() {
    // Reset first, as the row it points at is among the children deleted below.
    selected_ = nullptr;
    if (!rows_.empty()) {
        // Every child goes but the scroll bar, which may still be one (it moves beside the list in
        // its first pass) and which the list keeps using.
        if (Child* children = getChild()) {
            for (int i = 0; i < children->size(); ++i) {
                Item* child = children->elementAt_Activee(i);
                if (child != nullptr && child != scrollBar_) child->del();
            }
        }
        setSize(0, 0);
        rows_.clear();
    }
    if (scrollBar_ == nullptr) return;
    scrollBar_->setVisible(false);
    if (Item* thumb = scrollBar_->find("DRAGBAR", true)) {
        // Integer division truncates toward zero: a thumb at y 262 gives -2, one at y 22 gives 0.
        if (auto* bar = dynamic_cast<CScroll*>(scrollBar_)) bar->SetPressBar((22 - thumb->getY()) / 120);
    }
}

std::intptr_t CV_List::fun(int code, const char* args, Item* caller) {
    // The command codes are worked out once, on the first call, and then compared as plain
    // integers.
    static const int kInit = System::hascord("init");
    static const int kSingle = System::hascord("single");
    static const int kBatch = System::hascord("batch");
    static const int kDelRow = System::hascord("delrow");
    static const int kSubSrc = System::hascord("subsrc");
    if (code == kInit) {
        PARAM cells[4];
        const int count = parseArgs("ssds", args, cells);
        // Both names must be present and not empty; otherwise the earlier settings stay as they
        // were. A repeated "init" changes the class and cells for later rows only.
        if (count >= 2 && cells[0].text != nullptr && *cells[0].text != '\0' && cells[1].text != nullptr &&
            *cells[1].text != '\0') {
            rowClass_ = cells[0].text;
            cellNames_ = cells[1].text;
            hasTexts_ = true;
            rowLeft_ = count >= 3 ? cells[2].value : 0;
            // The bar is looked up beneath this list, so it has to be there when "init" runs. It
            // starts hidden and appears once the rows need it.
            scrollBar_ = count >= 4 ? widgets::findDeep(this, cells[3].text) : nullptr;
            if (scrollBar_ != nullptr) scrollBar_->setVisible(false);
        }
        return 1;
    }
    if (code == kSingle) {
        PARAM cells[3];
        const int count = parseArgs("sdd", args, cells);
        // Omitted arguments fall back to -1, an unnumbered row, and to 0 for the top.
        if (count >= 1) AddRow(textOf(cells[0]), count >= 2 ? cells[1].value : -1, count >= 3 ? cells[2].value : 0);
        return 1;
    }
    if (code == kBatch) {
        PARAM cells[2];
        const int count = parseArgs("dd", args, cells);
        if (count >= 1) AddRows(cells[0].value, count >= 2 ? cells[1].value : 0);
        return 1;
    }
    if (code == kDelRow) {
        PARAM cells[1];
        if (parseArgs("d", args, cells) >= 1) DeleteRow(cells[0].value);
        return 1;
    }
    if (code == kSubSrc) {
        PARAM cells[3];
        // All three arguments are required, as there is no sensible default row or cell. The
        // command still answers 1 when they are missing.
        if (parseArgs("dds", args, cells) == 3) SetCellSource(cells[0].value, cells[1].value, textOf(cells[2]));
        return 1;
    }
    return Item::fun(code, args, caller);
}

}  // namespace chatdesk
