/*
 * Loads comma-separated text into a table whose first line names the columns, and reads its cells
 * by column, row and part, where parts are separated by semicolons. Loading replaces the whole
 * table; the readers then go through lookup, which splits a cell on first use, while getInt and
 * getFloat store their conversions in the cell. Reading therefore changes shared state and is not
 * suited to unsynchronised use from several threads. ExcelDataBase adds a current row over the
 * same table, so its fields are read like those of a record set.
 */
#include "qel2ex/Excel.h"

#include <cstdlib>
#include <cstring>

#include "core/files/File.h"

namespace exceltable {

// The argument has been moved from, so the body must use the member. The semicolon count is one
// less than the number of parts: "1;2;3" has 2 semicolons and 3 parts.
Cell::Cell(std::string cellText) : text(std::move(cellText)) {
    code = System::hascord(text.c_str(), static_cast<int>(text.size()));
    for (char c : text) {
        if (c == ';') ++semicolons;
    }
    whole = std::make_unique<PARAM>();
    whole->set(text.c_str(), static_cast<int>(text.size()));
}

// Quotes have no special meaning, so a comma between quotes still splits the cell, and a zero byte
// separates cells like a comma. The text "a,b\r\n1,2" gives the header a, b and one row 1, 2; an
// empty input gives no header and no rows.
Table parse(const char* bytes, std::size_t size) {
    Table table;
    std::vector<Cell> line;
    std::string cell;
    bool lineHasBytes = false;
    bool headerDone = false;
    auto endCell = [&] {
        line.emplace_back(std::move(cell));
        cell.clear();
    };
    auto endLine = [&] {
        // No comma follows the last cell, so it is closed here. A line "a," therefore has two
        // cells, the second empty, and a blank line has one empty cell.
        endCell();
        if (!headerDone) {
            table.header = std::move(line);
            headerDone = true;
        } else {
            table.rows.push_back(std::move(line));
        }
        line.clear();
        lineHasBytes = false;
    };
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\r' || c == '\n') {
            endLine();
            // Skipping the line feed makes a CR LF pair one line end; otherwise each such pair
            // would add a blank row.
            if (c == '\r' && i + 1 < size && bytes[i + 1] == '\n') ++i;
            continue;
        }
        lineHasBytes = true;
        if (c == ',' || c == '\0') {
            endCell();
        } else {
            cell.push_back(c);
        }
    }
    // Keeps a last line that has no line break, while a file ending in a break gets no extra row.
    if (lineHasBytes) endLine();
    return table;
}

}  // namespace exceltable

namespace {

// Cells own their values through unique pointers, so they are rebuilt from their text. The copy
// starts without split parts or stored conversions and shares nothing with the source.
std::unique_ptr<exceltable::Table> copyTable(const exceltable::Table* from) {
    if (from == nullptr) return nullptr;
    auto table = std::make_unique<exceltable::Table>();
    for (const auto& cell : from->header) table->header.emplace_back(cell.text);
    for (const auto& row : from->rows) {
        auto& copied = table->rows.emplace_back();
        for (const auto& cell : row) copied.emplace_back(cell.text);
    }
    return table;
}

}  // namespace

QEL_ELEMENT_DEFINE(Excel, Item, GetStaticRecordName(), "Excel")

Excel::Excel(const Excel& other) : Item(other), table_(copyTable(other.table_.get())), source_(other.source_) {}

Excel& Excel::operator=(const Excel& other) {
    if (this != &other) {
        Item::operator=(other);
        table_ = copyTable(other.table_.get());
        source_ = other.source_;
    }
    return *this;
}

Excel::~Excel() { free(); }

void Excel::free() { table_.reset(); }

void Excel::setSrc(const char* fileName) {
    source_ = fileName ? fileName : "";
    // The empty table is in place before loading, so a missing file leaves 0 columns and 0 rows
    // instead of the -1 that stands for no table.
    table_ = std::make_unique<exceltable::Table>();
    File file(300000);
    const char* content = fileName ? file.load(fileName, "rb") : nullptr;
    if (content == nullptr) {
        System::Print("load excel 文件[%s]不存在\n", source_.c_str());
        return;
    }
    *table_ = exceltable::parse(content, static_cast<std::size_t>(file.size()));
}

// source_ is not touched, so messages keep naming the last file given to setSrc.
void Excel::setContent(const char* bytes, std::size_t size) {
    table_ = std::make_unique<exceltable::Table>(exceltable::parse(bytes, size));
}

int Excel::getXcount() { return table_ ? static_cast<int>(table_->header.size()) : -1; }

int Excel::getYcount() { return table_ ? static_cast<int>(table_->rows.size()) : -1; }

// The comparison is exact, including case and spaces, and the first of several equal column names
// wins.
int Excel::getXIndex(const char* name) {
    if (name == nullptr || !table_) return -1;
    for (std::size_t x = 0; x < table_->header.size(); ++x) {
        if (table_->header[x].text == name) return static_cast<int>(x);
    }
    return -1;
}

// Only the first cell of each row is compared, by its code and not its text. Row 0 is the line
// after the header, and the first match is returned.
int Excel::getYIndex(int code) {
    if (!table_) return -1;
    for (std::size_t y = 0; y < table_->rows.size(); ++y) {
        const auto& row = table_->rows[y];
        if (!row.empty() && row.front().code == code) return static_cast<int>(y);
    }
    return -1;
}

int Excel::getYIndex(const char* name) { return name ? getYIndex(System::hascord(name, -1)) : -1; }

namespace {

// The header's width limits x first, then the row's own length. With 3 header cells and a row of
// 2, column 2 gives null, and cells beyond the header cannot be reached.
exceltable::Cell* cellAt(exceltable::Table& table, int x, int y) {
    if (x < 0 || y < 0 || x >= static_cast<int>(table.header.size()) || y >= static_cast<int>(table.rows.size())) {
        return nullptr;
    }
    auto& row = table.rows[static_cast<std::size_t>(y)];
    return x < static_cast<int>(row.size()) ? &row[static_cast<std::size_t>(x)] : nullptr;
}

}  // namespace

// A single value counts as 0, not 1: "5" gives 0 and "1;2;3" gives 3. A missing cell also gives 0.
int Excel::getZcount(int x, int y) {
    if (!table_) return -1;
    const exceltable::Cell* cell = cellAt(*table_, x, y);
    return cell == nullptr || cell->semicolons == 0 ? 0 : cell->semicolons + 1;
}

// The returned value belongs to the table and is valid until the table is replaced or freed. For a
// cell without semicolons z is ignored.
PARAM* Excel::lookup(int x, int y, int z) {
    if (!table_) return nullptr;
    exceltable::Cell* cell = cellAt(*table_, x, y);
    if (cell == nullptr) return nullptr;
    if (cell->semicolons == 0) return cell->whole.get();
    const int count = cell->semicolons + 1;
    if (z < 0 || z >= count) return nullptr;
    if (!cell->parts) {
        cell->parts = std::make_unique<PARAM[]>(static_cast<std::size_t>(count));
        std::size_t start = 0;
        // For "10;;30" the parts cover offsets 0 to 2, 3 to 3 and 4 to 6, so an empty part keeps
        // its place and the last one ends with the text.
        for (int part = 0; part < count; ++part) {
            std::size_t end = cell->text.find(';', start);
            if (end == std::string::npos) end = cell->text.size();
            cell->parts[static_cast<std::size_t>(part)].set(cell->text.c_str() + start, static_cast<int>(end - start));
            start = end + 1;
        }
    }
    return &cell->parts[static_cast<std::size_t>(z)];
}

// A value read as an integer is converted once and then kept (kind 0); read as a float, likewise
// (kind 1); a read of the other kind converts again.
int Excel::getInt(int x, int y, int z) {
    if (!table_) return -1;
    PARAM* value = lookup(x, y, z);
    if (value == nullptr) return 0;
    if (value->kind != 0) {
        // atoi reads leading digits and gives 0 for other text, so "3.7" becomes 3. The text is
        // kept, and a later getFloat still gets 3.7.
        value->value = value->text ? std::atoi(value->text) : 0;
        value->kind = 0;
    }
    return value->value;
}

float Excel::getFloat(int x, int y, int z) {
    if (!table_) return -1.0f;
    PARAM* value = lookup(x, y, z);
    // A missing cell reads as 0, just like a cell that holds 0; -1 is returned when there is no
    // table.
    if (value == nullptr) return 0.0f;
    if (value->kind != 1) {
        value->real = value->text ? static_cast<float>(std::atof(value->text)) : 0.0f;
        value->kind = 1;
    }
    return value->real;
}

// Null is returned only without a table; a missing cell or part gives an empty text and a message.
// The pointer belongs to the table.
const char* Excel::getString(int x, int y, int z) {
    if (!table_) return nullptr;
    PARAM* value = lookup(x, y, z);
    if (value == nullptr || value->text == nullptr) {
        System::Print("exel[%s] x=%d y=%d index=%d null", source_.c_str(), x, y, z);
        return "";
    }
    return value->text;
}

// Written under the record name of the Excel it is.
QEL_ELEMENT_DEFINE(ExcelDataBase, Excel, Excel::GetRecordName(), "ExcelDataBase")

int ExcelDataBase::Open(const char* fileName) {
    row_ = 0;
    setSrc(fileName);
    System::Print("OpenExcelDataBase:RecordCount=%d\n", getYcount());
    // The result is 1 even when the file could not be loaded; the record count is then 0.
    return 1;
}

void ExcelDataBase::GetField(const char* fieldName, String& out) {
    const int column = getXIndex(fieldName);
    if (column < 0) {
        System::Print("Not Find.Field=%s,m_iIndex=%d\n", fieldName ? fieldName : "", row_);
        return;
    }
    // A column was found, so a table exists and getString cannot return null here. For an unknown
    // field, out keeps its old content.
    out = getString(column, row_, 0);
}

void ExcelDataBase::GetField(int column, String& out) {
    if (column < 0) {
        System::Print("FieldIndex err:fieldIndex=%d,m_iIndex=%d\n", column, row_);
        return;
    }
    const char* text = getString(column, row_, 0);
    // Without a table getString gives null, which must not reach the String.
    out = text ? text : "";
}

int ExcelDataBase::MoveFirst() {
    row_ = 0;
    return 1;
}

int ExcelDataBase::MoveLast() {
    row_ = getYcount() - 1;
    return 1;
}

// The row count itself is the end position: with 3 rows, moving on from row 2 sets 3, returns
// false and makes IsEnd true.
bool ExcelDataBase::MoveNext() {
    ++row_;
    return row_ != getYcount();
}

int ExcelDataBase::MovePrevious() {
    if (row_ == 0) return 0;
    --row_;
    return 1;
}

int ExcelDataBase::MoveTo(int row) {
    // A refused row leaves the current position unchanged.
    if (row >= getYcount()) return 0;
    row_ = row;
    return 1;
}

bool ExcelDataBase::IsEnd() { return row_ == getYcount(); }

bool ExcelDataBase::IsBegin() { return row_ == 0; }

// Only the position is reset; the table stays loaded and readable.
void ExcelDataBase::Close() { row_ = 0; }

// The whole argument text is taken as the file name, without splitting it into parameters. Other
// commands go on to Excel.
std::intptr_t ExcelDataBase::fun(int code, const char* args, Item* caller) {
    static const int openCode = System::hascord("Open", -1);
    if (code == openCode) {
        Open(args);
        return 1;
    }
    return Excel::fun(code, args, caller);
}
