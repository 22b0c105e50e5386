#pragma once
// The client's scrolling list: rows of one script class stacked from a top position, each with cells
// whose sources are the shown texts, a number and a data value per row, a selected row, and an
// optional scroll bar of the extension library.
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "platform/export.h"

#ifndef CHATDESK_API
#define CHATDESK_API QEL_EXPORT
#endif

namespace chatdesk {

class CHATDESK_API CV_ListItem : public Item {
public:
    QEL_ELEMENT(Item)
    bool OnMouseUpL(MouseEvent* event, int x, int y) override;

    Item* GetCell(int index) const;
    void AddCell(Item* cell) {
        if (cell != nullptr) cells_.push_back(cell);
    }
    int CellCount() const { return static_cast<int>(cells_.size()); }
    int GetNumber() const { return number_; }
    void SetNumber(int number) {
        if (number >= 0) number_ = number;
    }
    std::intptr_t GetData() const { return data_; }
    void SetData(std::intptr_t data) { data_ = data; }

private:
    std::vector<Item*> cells_;
    int number_ = -1;
    std::intptr_t data_ = -1;
};

class CHATDESK_API CV_List : public Item {
public:
    QEL_ELEMENT(Item)
    void OnCreated() override;

    // --- Operations CV_List adds, in table order ---
    virtual CV_ListItem* AddRow(const char* text, int number, int top);
    virtual void AddRows(int count, int top);
    virtual int DeleteRow(int index);
    virtual void Clear();

    int GetRowCount() const { return static_cast<int>(rows_.size()); }
    CV_ListItem* GetRow(int index) const;
    Item* GetCell(int row, int cell) const;
    void SetCellSource(int row, int cell, const char* text);
    void SetRowData(int index, std::intptr_t value);
    // The row's data, -1 for an index out of range.
    std::intptr_t GetRowData(int index) const;
    // The selected row becomes row (which takes the keyboard focus); 0 for a null row.
    int SelectRow(Item* row);
    Item* GetSelectedRow() const { return selected_; }
    // The position of a row in the list, -1 when it is none of its rows.
    int IndexOfRow(const Item* row) const;
    Item* scrollBar() const { return scrollBar_; }
    int rowLeft() const { return rowLeft_; }

    // The most rows one "batch" adds: a skin's count is outside input.
    static constexpr int kMaxBatchRows = 4096;

protected:
    bool ready() const { return hasTexts_; }
    // Places a new, hidden row under the last one (or at top for the first).
    void placeNewRow(Item* row, int top);
    // The list's size from its last row: full width, down to the last row's bottom.
    void sizeToRows();
    // The first row's height, or 0 without rows.
    int firstRowHeight() const;

    std::vector<CV_ListItem*> rows_;

private:
    std::string rowClass_;
    std::string cellNames_;
    bool hasTexts_ = false;
    Item* scrollBar_ = nullptr;
    int rowLeft_ = 0;
    Item* selected_ = nullptr;
};

}  // namespace chatdesk
