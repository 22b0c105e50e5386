#pragma once
// CDataBase ("DataBase"): an ODBC data source opened by name. Scripts open it ("open"); linking code
// runs statements, reads results and writes records with Append and SetAndAppend, whose values are
// always bound as parameters.
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "qel2ex/Odbc.h"
#include "qel2ex/Qel2ExExport.h"

class QEL2EX_API CDataBase : public Item {
public:
    QEL_ELEMENT(Item)
    static const char* GetStaticRecordName() { return "DataBase"; }
    CDataBase() = default;
    // A copy keeps the names but no handles: two elements freeing one connection would free it twice.
    CDataBase(const CDataBase& other);
    CDataBase& operator=(const CDataBase& other);
    ~CDataBase() override;

    // 0 on success; -1 for a null data source or user; otherwise the result of the step that failed.
    // The password is kept only for the connection and wiped after it.
    int OpenDataBase(const char* dsn, const char* user, const char* password);
    int OpenDataBase(const char* dsn);
    void Close();

    static const char* GetReturnInFo(int code);
    // 1 for SQL_SUCCESS and SQL_SUCCESS_WITH_INFO; otherwise reports the code and gives 0.
    int SUCCESS(int code);

    // Runs the calling code's own statement.
    int SQLExec(const char* statement);
    int GetRecord(const char* statement);
    // All columns of a table (a plain name, else SQL_ERROR) restricted by the calling code's condition.
    int GetRecord(const char* table, const char* condition);
    int ResultSetNext();
    // The column's text in buffer; on failure the buffer is emptied and the code's name is given.
    const char* ResultGetString(int column, char* buffer, int size);
    const char* ResultGetString(int column, char* buffer, int size, std::int64_t& indicator);
    int GetResultColsCount();
    int GetRowCount();
    char* GetColName(int column, char* buffer, int size, short& length);
    short BindParameter(std::uint16_t number, std::int16_t ioType, std::int16_t valueType, std::int16_t parameterType,
                        std::uint64_t columnSize, std::int16_t decimalDigits, void* value, std::int64_t bufferLength,
                        std::int64_t* indicator);
    short ExecDirect(const unsigned char* statement);
    void FreeStmtHandle();

    // Inserts one record: fields is a list of plain names, values a values text with one value each.
    int Append(const char* table, const char* fields, const char* values);
    // Inserts the key when it has no row, then applies the set text ("SET a=1,b='x'") to its row.
    int SetAndAppend(const char* table, const char* keyField, const char* keyValue, const char* setText);

    const char* dataSourceName() const { return dsn_.c_str(); }

protected:
    // Runs statement with the values bound as text parameters, one per '?'.
    int runBound(const std::string& statement, const std::vector<std::string>& values);
    void freeHandles();

    odbc::Handle environment_ = nullptr;
    odbc::Handle connection_ = nullptr;
    odbc::Handle statement_ = nullptr;
    std::string dsn_;
    std::string user_;
};
