#pragma once
// Excel ("excel"): a small comma-separated text table loaded whole into memory. The first line names
// the columns, every following line is a row; a cell may hold several sub-values separated by ';'.
// Lookups are members for other code; scripts only give the element its file through its source.
// ExcelDataBase: a record cursor over such a table, with a database-like interface.
#include <memory>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "core/system/String.h"
#include "qel2ex/Qel2ExExport.h"

namespace exceltable {

// One cell: its text, its code, and its value(s) read lazily.
struct Cell {
    explicit Cell(std::string cellText);
    std::string text;
    int code = 0;
    // The number of ';' in the text; the cell has that many plus one sub-values when it has any.
    int semicolons = 0;
    // The whole text as one value (cells without ';').
    std::unique_ptr<PARAM> whole;
    // One value per sub-value, made on first read of a cell with ';'.
    std::unique_ptr<PARAM[]> parts;
};

struct Table {
    std::vector<Cell> header;
    // Rows are stored one by one: a short line keeps its cells and never shifts the rows after it.
    std::vector<std::vector<Cell>> rows;
};

// Splits the bytes into a table: ',' ends a cell; CR LF, CR, LF and the end of the bytes (after any
// byte of the line) each end a line; NUL ends a cell as ',' does.
Table parse(const char* bytes, std::size_t size);

}  // namespace exceltable

class QEL2EX_API Excel : public Item {
public:
    QEL_ELEMENT_IDENTITY()
    static const char* GetStaticRecordName() { return "excel"; }
    Excel() = default;
    Excel(const Excel& other);
    Excel& operator=(const Excel& other);
    ~Excel() override;

    // Loads the table from the file (through the runtime's file cache); a file that cannot be loaded
    // prints its message and leaves an empty table.
    void setSrc(const char* fileName) override;
    // Replaces the table by one parsed from bytes (what setSrc does with a file's content).
    void setContent(const char* bytes, std::size_t size);

    // Column and row counts, -1 without a table.
    int getXcount();
    int getYcount();
    // The index of the first header cell equal to name (case-sensitive), else -1.
    int getXIndex(const char* name);
    // The first row whose first cell has that code, else -1; by name the code of the name.
    int getYIndex(int code);
    int getYIndex(const char* name);
    // The number of sub-values of a cell with ';', 0 otherwise and outside the cells, -1 without a table.
    int getZcount(int x, int y);
    // The value at a position; without a table -1, -1.0 and null; for a position without a value 0,
    // 0.0 and "" (after a message).
    int getInt(int x, int y, int z);
    float getFloat(int x, int y, int z);
    const char* getString(int x, int y, int z);
    void free();

protected:
    // The value at a position, or null.
    PARAM* lookup(int x, int y, int z);

    std::unique_ptr<exceltable::Table> table_;
    String source_;
};

class QEL2EX_API ExcelDataBase : public Excel {
public:
    QEL_ELEMENT(Excel)
    ExcelDataBase() = default;
    ExcelDataBase(const ExcelDataBase& other) = default;
    ExcelDataBase& operator=(const ExcelDataBase& other) = default;

    virtual int Open(const char* fileName);
    void GetField(const char* fieldName, String& out);
    void GetField(int column, String& out);
    int MoveFirst();
    int MoveLast();
    bool MoveNext();
    int MovePrevious();
    int MoveTo(int row);
    bool IsEnd();
    bool IsBegin();
    void Close();
    int currentRow() const { return row_; }

private:
    int row_ = 0;
};
