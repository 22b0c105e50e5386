#pragma once
// TABLE, TR and TD: a table lays itself out in passes over its rows and cells: the cells register in an
// occupancy grid with their content's minimum size, the table computes column widths, the cells lay
// out their content at their column width, rows are stacked and stretched, and cell content is aligned.
#include <cstdint>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "elements/html/HtmlElements.h"

class Td;

class QEL2_API Table : public Div {
public:
    struct Column {
        int declaredWidth = 0;  // pixels, or the percentage when isPercent; below 0 when not set
        std::uint8_t isPercent = 0;
        int finalWidth = 0;
        int minWidth = 0;
        int x = 0;
        int extra1 = 0;
        int extra2 = 0;
        std::uint8_t defined = 0;
    };
    struct Row {
        int y = 0;
        int height = 0;
    };

    // The most columns a table grid keeps, and the largest span of a cell.
    static constexpr int kMaxColumns = 1024;
    static constexpr int kMaxSpan = 255;

    Table();
    QEL_ELEMENT(Div)
    void OnCreated() override;
    bool OnSize(int& width, int& height) override;
    bool OnEvent(int type, Event* event) override;
    void update() override;
    void __adjustPosAndSize(Item* caller) override;
    bool isEnter() override;

    void setTdIsStaticWidth(bool on) { tdIsStaticWidth_ = on ? 1 : 0; }
    bool tdIsStaticWidth() const { return tdIsStaticWidth_ != 0; }
    void getCellSpacing(int& l, int& t, int& r, int& b) const;
    void getCellPadding(int& l, int& t, int& r, int& b) const;
    void addTrHeight(int row, int y, int height);
    bool getTrHeight(int row, int& y, int& height) const;
    bool getTdWidthOfTable(int col, int row, int colspan, int rowspan, int& x, int& y, int& w, int& h) const;
    void addTdDefToTable(int& col, int& row, int colspan, int rowspan, int width, bool isPercent, int minWidth,
                         int extra);
    void adjust();

    const std::vector<Column>& columns() const { return columns_; }
    const std::vector<Row>& rows() const { return rows_; }
    // The table's width and height fields: pixels, or minus the percentage.
    int declaredWidth() const { return width_; }
    int declaredHeight() const { return height_; }

private:
    void layout();
    bool occupied(int row, int col) const;
    // Registers the places of one cell; false when a place falls past the column bound (the rest of
    // the cell is then left out).
    bool addTdPlaces(int& col, int& row, int colspan, int rowspan, int width, bool isPercent, int minWidth,
                     int extra);

    std::vector<Column> columns_;
    std::vector<Row> rows_;
    std::vector<std::vector<int>> grid_;
    int width_ = -100;
    int height_ = 0;
    int lastClipWidth_ = -1;
    int lastClipHeight_ = -1;
    int cellSpacing_[4] = {1, 1, 1, 1};
    int cellPadding_[4] = {0, 0, 0, 0};
    std::uint32_t lastLayoutPass_ = 0;
    std::uint8_t tdIsStaticWidth_ = 0;
    // The rows of the table at its last layout (0 before one), and whether the table has already said
    // that a cell was left out (once in its life, however often it is laid out).
    int rowCount_ = 0;
    std::uint8_t leftOutPrinted_ = 0;
};

class QEL2_API Tr : public Div {
public:
    Tr();
    QEL_ELEMENT(Div)
    void OnCreated() override;
    bool OnSize(int& width, int& height) override;
    Table* getTable();
    int declaredHeight() const { return declaredHeight_; }

private:
    int declaredHeight_ = 0;
};

class QEL2_API Td : public Div {
public:
    Td();
    QEL_ELEMENT(Div)
    void OnCreat() override;
    void OnCreated() override;
    bool OnSize(int& width, int& height) override;
    void __adjustPosAndSize(Item* caller) override;
    Table* getTable();

    int column() const { return column_; }
    int row() const { return row_; }
    int colspan() const { return colspan_; }
    int rowspan() const { return rowspan_; }
    int valign() const { return valign_; }

private:
    friend class Table;
    int widthPercent_ = -1;
    int widthPixels_ = -1;
    int height_ = 0;
    std::uint8_t rowspan_ = 1;
    std::uint8_t colspan_ = 1;
    int column_ = 0;
    int row_ = 0;
    int minHeight_ = 0;
    std::uint8_t valign_ = 0;
    int contentHeight_ = 0;
};
