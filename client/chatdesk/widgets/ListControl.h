#pragma once
// The multi-column list with a header: column labels and draggable column separators in a header
// element, rows highlighted by mouse and arrow keys, columns resized by dragging a separator.
#include <vector>

#include "chatdesk/widgets/List.h"

namespace chatdesk {

class CV_ListControl;

// A column separator of a list control's header: dragged sideways only.
class CHATDESK_API CV_ListControlDrag : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    bool OnDrag(int dx, int dy) override;
    void OnDraged() override;

    int number() const { return number_; }
    void setNumber(int number) { number_ = number; }

private:
    int number_ = -1;
};

class CHATDESK_API CV_ListControl : public CV_List {
public:
    QEL_ELEMENT(CV_List)
    bool OnKeyDown(int key) override;
    void OnLostFocus() override { CV_List::OnLostFocus(); }
    void OnFocus() override;
    bool OnMouseDownL(MouseEvent* event, int x, int y) override;
    bool OnMouseDownR(MouseEvent* event, int x, int y) override;
    bool OnLBDClick(MouseEvent* event, int x, int y) override;
    void AddRows(int count, int top) override;

    // --- Operation CV_ListControl adds after CV_List's ---
    virtual CV_ListItem* AddTextRow(const char* text, int top);

    int GetCurrentRow() const { return currentRow_; }
    // Column k now ends at x: the next column's label (or separator) and the cells of every row move.
    void ColumnResized(int k, int x);

    Item* header() const { return header_; }
    int separatorCount() const { return static_cast<int>(separators_.size()); }
    int headerCellCount() const { return static_cast<int>(headerCells_.size()); }
    CV_ListControlDrag* separator(int index) const;
    int firstRowTop() const { return firstRowTop_; }

    static constexpr int kHighlight = 0xE3E2DD;

private:
    void compart(const char* headerClass, int count, const char* separatorNames, const char* labelNames, int x,
                 int y, int offset, int draggable);
    // The row under the pointer at y, or -1 (also for an empty list or rows without height).
    int rowAt(int y);
    void colourByRow(int row);
    void colourByFocus();
    // Moves the highlight one row down (or up); 0 when it cannot move.
    int moveSelection(bool down);

    Item* header_ = nullptr;
    std::vector<CV_ListControlDrag*> separators_;
    std::vector<Item*> headerCells_;
    int columnOffset_ = 0;
    int firstRowTop_ = 0;
    int currentRow_ = 0;
};

}  // namespace chatdesk
