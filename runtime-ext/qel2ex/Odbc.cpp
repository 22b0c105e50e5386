/*
 * Passes plain-typed calls on to the ODBC driver manager and hands its return codes back
 * unchanged, except in the freeing functions, which drop them. Handles build on one another: an
 * environment, its version, a connection, then statements once that is connected; they are freed
 * in reverse order. No state is kept here between calls, so the caller owns the handles and the
 * memory it binds.
 */
#include "qel2ex/Odbc.h"

#include <sql.h>
#include <sqlext.h>

namespace odbc {

// bindParameter hands the caller's std::int64_t indicator to ODBC as an SQLLEN pointer, which
// works only while both have the same width.
static_assert(sizeof(SQLLEN) == sizeof(std::int64_t) && sizeof(SQLULEN) == sizeof(std::uint64_t));

int allocEnvironment(Handle* environment) { return SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, environment); }

// Needed before allocConnection: the driver manager refuses a connection while the version is
// unset. The number itself travels in the pointer argument.
int useVersion3(Handle environment) {
    return SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
}

int allocConnection(Handle environment, Handle* connection) {
    return SQLAllocHandle(SQL_HANDLE_DBC, environment, connection);
}

// Lengths are passed along, so the views need no terminator.
int connect(Handle connection, std::string_view dsn, std::string_view user, std::string_view password) {
    auto text = [](std::string_view view) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(view.data())); };
    return SQLConnect(connection, text(dsn), static_cast<SQLSMALLINT>(dsn.size()), text(user),
                      static_cast<SQLSMALLINT>(user.size()), text(password), static_cast<SQLSMALLINT>(password.size()));
}

int allocStatement(Handle connection, Handle* statement) {
    return SQLAllocHandle(SQL_HANDLE_STMT, connection, statement);
}

void freeStatement(Handle statement) { SQLFreeHandle(SQL_HANDLE_STMT, statement); }

// A handle that is still connected cannot be freed, so the disconnect comes first; it also frees
// the connection's statements.
void disconnectAndFree(Handle connection) {
    SQLDisconnect(connection);
    SQLFreeHandle(SQL_HANDLE_DBC, connection);
}

void freeConnection(Handle connection) { SQLFreeHandle(SQL_HANDLE_DBC, connection); }

void freeEnvironment(Handle environment) { SQLFreeHandle(SQL_HANDLE_ENV, environment); }

int closeCursor(Handle statement) { return SQLFreeStmt(statement, SQL_CLOSE); }

int resetParameters(Handle statement) { return SQLFreeStmt(statement, SQL_RESET_PARAMS); }

int execDirect(Handle statement, const char* text) {
    return SQLExecDirect(statement, reinterpret_cast<SQLCHAR*>(const_cast<char*>(text)), SQL_NTS);
}

int fetch(Handle statement) { return SQLFetch(statement); }

// size counts the terminator. A longer text comes in pieces: with size 5, "abcdefg" gives "abcd"
// and kSuccessWithInfo, and the next call for the same column gives "efg". The indicator is
// kNullData for a null.
int getText(Handle statement, int column, char* buffer, int size, std::int64_t* indicator) {
    SQLLEN length = 0;
    const SQLRETURN result =
        SQLGetData(statement, static_cast<SQLUSMALLINT>(column), SQL_C_CHAR, buffer, size, &length);
    if (indicator != nullptr) *indicator = length;
    return result;
}

int resultColumns(Handle statement, short* count) { return SQLNumResultCols(statement, count); }

int rowCount(Handle statement, std::int64_t* count) {
    SQLLEN rows = 0;
    const SQLRETURN result = SQLRowCount(statement, &rows);
    *count = rows;
    return result;
}

int columnName(Handle statement, int column, char* buffer, int size, short* length) {
    return SQLColAttribute(statement, static_cast<SQLUSMALLINT>(column), SQL_DESC_NAME, buffer,
                           static_cast<SQLSMALLINT>(size), length, nullptr);
}

int bindParameter(Handle statement, std::uint16_t number, std::int16_t ioType, std::int16_t valueType,
                  std::int16_t parameterType, std::uint64_t columnSize, std::int16_t decimalDigits, void* value,
                  std::int64_t bufferLength, std::int64_t* indicator) {
    return SQLBindParameter(statement, number, ioType, valueType, parameterType, columnSize, decimalDigits, value,
                            bufferLength, reinterpret_cast<SQLLEN*>(indicator));
}

// For "abc" the length is 3, while column and buffer size are 4; the extra one keeps the column
// size above zero for an empty text.
int bindText(Handle statement, std::uint16_t number, const std::string& text, std::int64_t* length) {
    *length = static_cast<std::int64_t>(text.size());
    return bindParameter(statement, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, text.size() + 1, 0,
                         const_cast<char*>(text.c_str()), *length + 1, length);
}

}  // namespace odbc
