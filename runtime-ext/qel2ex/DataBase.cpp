/*
 * Opens an ODBC data source and runs SQL through it, one statement at a time. A successful
 * OpenDataBase leaves an environment, a connection and a statement handle, and that single
 * statement handle is shared by queries, parameter binding and record writing, so starting new
 * work gives up the rows of the previous query. Append and SetAndAppend build their SQL from table
 * and field names plus '?' marks and hand the values to runBound. Methods mostly return ODBC
 * result codes, which SUCCESS turns into 1 or 0 and prints when they mean failure.
 */
#include "qel2ex/DataBase.h"

#include <cstring>

#include "core/system/System.h"
#include "qel2ex/RecordText.h"

namespace {

// The fields' sizes: a data-source name of at most 32 characters, user and password of at most 128.
constexpr std::size_t kDsnLength = 32;
constexpr std::size_t kUserLength = 128;

// Copies at most length bytes and stops earlier at the terminator, so a 40-byte source name keeps
// its first 32 bytes. The text must not be null.
std::string cut(const char* text, std::size_t length) {
    return std::string(text, strnlen(text, length));
}

}  // namespace

QEL_ELEMENT_DEFINE(CDataBase, Item, GetStaticRecordName(), "CDataBase")

CDataBase::CDataBase(const CDataBase& other) : Item(other), dsn_(other.dsn_), user_(other.user_) {}

CDataBase& CDataBase::operator=(const CDataBase& other) {
    // Self-assignment must be skipped, since the body would otherwise close the element's own
    // connection. After a real assignment the element is closed and has to be opened again under
    // the copied names.
    if (this != &other) {
        Item::operator=(other);
        freeHandles();
        dsn_ = other.dsn_;
        user_ = other.user_;
    }
    return *this;
}

CDataBase::~CDataBase() { freeHandles(); }

// ODBC handles are freed from child to parent: the statement belongs to the connection, the
// connection to the environment. Clearing them afterwards makes a second call harmless, which the
// destructor relies on after Close.
void CDataBase::freeHandles() {
    if (statement_ != nullptr) odbc::freeStatement(statement_);
    if (connection_ != nullptr) odbc::disconnectAndFree(connection_);
    if (environment_ != nullptr) odbc::freeEnvironment(environment_);
    statement_ = nullptr;
    connection_ = nullptr;
    environment_ = nullptr;
}

// Any earlier connection is dropped and the names are replaced before the new attempt, so a failed
// open does not bring the old connection back. Handles obtained before the failing step stay in
// the members until the next freeHandles.
int CDataBase::OpenDataBase(const char* dsn, const char* user, const char* password) {
    if (dsn == nullptr || user == nullptr) return -1;
    freeHandles();
    dsn_ = cut(dsn, kDsnLength);
    user_ = cut(user, kUserLength);
    std::string secret = password ? cut(password, kUserLength) : std::string();
    // The writes go through a volatile pointer because the compiler could otherwise drop them for
    // a string that is about to be destroyed. The exits below call this once the password is no
    // longer needed.
    auto wipe = [&secret] {
        volatile char* bytes = secret.data();
        for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    };
    int result = odbc::allocEnvironment(&environment_);
    if (!SUCCESS(result)) return wipe(), result;
    // ODBC wants the version declared on the environment before a connection is allocated from it.
    result = odbc::useVersion3(environment_);
    if (!SUCCESS(result)) return wipe(), result;
    result = odbc::allocConnection(environment_, &connection_);
    if (!SUCCESS(result)) return wipe(), result;
    result = odbc::connect(connection_, dsn_, user_, secret);
    wipe();
    if (!SUCCESS(result)) {
        // A failed connect leaves nothing to disconnect.
        odbc::freeConnection(connection_);
        // Null keeps freeHandles from disconnecting and freeing this handle a second time.
        connection_ = nullptr;
        return result;
    }
    result = odbc::allocStatement(connection_, &statement_);
    // The connection is still open here, but the other methods test statement_ and refuse to work
    // without it.
    if (!SUCCESS(result)) return result;
    System::Print("数据库打开成功：DsnName=%s\n", dsn_.c_str());
    // A step that gave SQL_SUCCESS_WITH_INFO also ends in plain 0, so callers can test for 0
    // alone.
    return odbc::kSuccess;
}

int CDataBase::OpenDataBase(const char* dsn) { return OpenDataBase(dsn, "", ""); }

void CDataBase::Close() {
    freeHandles();
    System::Print("数据库关闭成功：DsnName=%s\n", dsn_.c_str());
}

// The names are string constants, so the caller must not free them. An unknown code gives the text
// "NULL", not a null pointer.
const char* CDataBase::GetReturnInFo(int code) {
    switch (code) {
        case odbc::kInvalidHandle: return "SQL_INVALID_HANDLE";
        case odbc::kError: return "SQL_ERROR";
        case odbc::kSuccess: return "SQL_SUCCESS";
        case odbc::kSuccessWithInfo: return "SQL_SUCCESS_WITH_INFO";
        case odbc::kStillExecuting: return "SQL_STILL_EXECUTING";
        case odbc::kNeedData: return "SQL_NEED_DATA";
        case odbc::kNoData: return "SQL_NO_DATA";
        default: return "NULL";
    }
}

// SQL_NO_DATA counts as a failure here, so reaching the normal end of a result set is printed too.
int CDataBase::SUCCESS(int code) {
    if (code == odbc::kSuccess || code == odbc::kSuccessWithInfo) return 1;
    System::Print("CDataBase::INFO:%s\n", GetReturnInFo(code));
    return 0;
}

// Closes only the open result set; the statement handle stays allocated and can run the next
// statement.
void CDataBase::FreeStmtHandle() {
    if (statement_ != nullptr) odbc::closeCursor(statement_);
}

int CDataBase::SQLExec(const char* statement) {
    if (statement_ == nullptr || statement == nullptr) return odbc::kInvalidHandle;
    // ODBC refuses to execute on a statement whose cursor is still open, so unread rows of the
    // previous query are given up first.
    FreeStmtHandle();
    return odbc::execDirect(statement_, statement);
}

int CDataBase::GetRecord(const char* statement) { return SQLExec(statement); }

// Only the table name is checked; the condition enters the SQL unchanged. Table goods with
// condition id=3 gives SELECT * FROM goods WHERE id=3, and a null or empty condition selects the
// whole table.
int CDataBase::GetRecord(const char* table, const char* condition) {
    if (table == nullptr || !recordtext::isPlainName(table)) {
        SUCCESS(odbc::kError);
        return odbc::kError;
    }
    std::string query = std::string("SELECT * FROM ") + table;
    if (condition != nullptr && condition[0] != '\0') query += std::string(" WHERE ") + condition;
    return SQLExec(query.c_str());
}

// The first call after a query moves to its first row. Both the end of the rows and an error give
// 0 and close the cursor, so columns must be read before the call that returns 0.
int CDataBase::ResultSetNext() {
    if (statement_ == nullptr) return 0;
    const int result = odbc::fetch(statement_);
    if (result == odbc::kSuccess || result == odbc::kSuccessWithInfo) return 1;
    SUCCESS(result);
    FreeStmtHandle();
    return 0;
}

const char* CDataBase::ResultGetString(int column, char* buffer, int size) {
    std::int64_t indicator = 0;
    return ResultGetString(column, buffer, size, indicator);
}

// Success is recognised by the returned pointer being buffer itself; otherwise it is the name of a
// result code. Without an open statement the name is SQL_INVALID_HANDLE, and a null buffer or a
// size below 1 gives SQL_ERROR with nothing written.
const char* CDataBase::ResultGetString(int column, char* buffer, int size, std::int64_t& indicator) {
    if (buffer == nullptr || size <= 0) return GetReturnInFo(odbc::kError);
    int result = odbc::kInvalidHandle;
    if (statement_ != nullptr) {
        result = odbc::getText(statement_, column, buffer, size, &indicator);
    }
    if (result == odbc::kSuccess || result == odbc::kSuccessWithInfo) {
        // A NULL value reads as an empty text.
        if (indicator == odbc::kNullData) buffer[0] = '\0';
        return buffer;
    }
    buffer[0] = '\0';
    SUCCESS(result);
    return GetReturnInFo(result);
}

// A result of 0 means either no columns or a failure, and a failed call is told apart only by the
// printed code.
int CDataBase::GetResultColsCount() {
    short count = 0;
    if (statement_ == nullptr || !SUCCESS(odbc::resultColumns(statement_, &count))) return 0;
    return count;
}

// ODBC defines this count for INSERT, UPDATE and DELETE; for a SELECT many drivers give -1, so
// rows should be counted with ResultSetNext.
int CDataBase::GetRowCount() {
    std::int64_t count = 0;
    if (statement_ == nullptr || !SUCCESS(odbc::rowCount(statement_, &count))) return 0;
    return static_cast<int>(count);
}

// length is written only on success; after a null return it still holds the caller's old value.
char* CDataBase::GetColName(int column, char* buffer, int size, short& length) {
    if (statement_ == nullptr || buffer == nullptr) return nullptr;
    short written = 0;
    const int result = odbc::columnName(statement_, column, buffer, size, &written);
    if (!SUCCESS(result)) return nullptr;
    length = written;
    return buffer;
}

// ODBC keeps the value and indicator addresses and reads them when the statement runs, so both
// must stay valid until ExecDirect. The bindings last until runBound resets them, which Append and
// SetAndAppend cause.
short CDataBase::BindParameter(std::uint16_t number, std::int16_t ioType, std::int16_t valueType,
                               std::int16_t parameterType, std::uint64_t columnSize, std::int16_t decimalDigits,
                               void* value, std::int64_t bufferLength, std::int64_t* indicator) {
    if (statement_ == nullptr) return odbc::kInvalidHandle;
    FreeStmtHandle();
    return static_cast<short>(odbc::bindParameter(statement_, number, ioType, valueType, parameterType, columnSize,
                                                  decimalDigits, value, bufferLength, indicator));
}

// Unlike SQLExec this closes no cursor; BindParameter or FreeStmtHandle has to do that beforehand
// when a query is still open.
short CDataBase::ExecDirect(const unsigned char* statement) {
    if (statement_ == nullptr || statement == nullptr) return odbc::kInvalidHandle;
    return static_cast<short>(odbc::execDirect(statement_, reinterpret_cast<const char*>(statement)));
}

// The cursor is left open on return, so a SELECT can be fetched by the caller, who closes it
// afterwards.
int CDataBase::runBound(const std::string& statement, const std::vector<std::string>& values) {
    if (statement_ == nullptr) return odbc::kInvalidHandle;
    FreeStmtHandle();
    // Bindings left over from BindParameter would otherwise be mixed with the ones made below.
    odbc::resetParameters(statement_);
    // The bound lengths must live until the statement has run.
    std::vector<std::int64_t> lengths(values.size());
    // ODBC numbers parameters from 1, so values[0] fills the first '?'. The lengths vector has its
    // full size already, because growing it would move the addresses handed to the driver.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int bound = odbc::bindText(statement_, static_cast<std::uint16_t>(i + 1), values[i], &lengths[i]);
        if (!odbc::succeeded(bound)) {
            odbc::resetParameters(statement_);
            return bound;
        }
    }
    const int result = odbc::execDirect(statement_, statement.c_str());
    // The next statement binds its own values.
    odbc::resetParameters(statement_);
    return result;
}

namespace {

// A count of 3 gives "?,?,?" and 0 gives an empty text.
std::string placeholders(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "?" : ",?";
    return text;
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
    return text;
}

}  // namespace

int CDataBase::Append(const char* table, const char* fields, const char* values) {
    const auto names = fields ? recordtext::splitNames(fields) : std::nullopt;
    const auto split = values ? recordtext::splitValues(values) : std::nullopt;
    // Equal counts guarantee one bound value for each '?'. The optionals are tested before their
    // sizes are read, so the order of these conditions matters.
    if (table == nullptr || !recordtext::isPlainName(table) || !names || !split || names->size() != split->size()) {
        SUCCESS(odbc::kError);
        return odbc::kError;
    }
    FreeStmtHandle();
    const std::string statement =
        std::string("INSERT INTO ") + table + " (" + joined(*names) + ") VALUES (" + placeholders(names->size()) + ")";
    // The printed statement holds '?' marks in place of the values. For table goods and fields
    // id,name it reads INSERT INTO goods (id,name) VALUES (?,?).
    System::Print("CDataBase::Append:%s\n", statement.c_str());
    const int result = runBound(statement, *split);
    SUCCESS(result);
    return result;
}

// Looks the key up, inserts a row holding just the key when none is found, then updates that row
// from the set text. Without set text the result is that of the lookup or the insert.
int CDataBase::SetAndAppend(const char* table, const char* keyField, const char* keyValue, const char* setText) {
    const auto key = keyValue ? recordtext::splitValues(keyValue) : std::nullopt;
    std::optional<std::vector<recordtext::Assignment>> assignments;
    const bool withSet = setText != nullptr && setText[0] != '\0';
    if (withSet) assignments = recordtext::splitSet(setText);
    if (table == nullptr || !recordtext::isPlainName(table) || keyField == nullptr ||
        !recordtext::isPlainName(keyField) || !key || key->size() != 1 || (withSet && !assignments)) {
        SUCCESS(odbc::kError);
        return odbc::kError;
    }
    // Checked before anything runs, so a bad field name cannot leave a freshly inserted key row
    // behind.
    for (const auto& assignment : assignments.value_or(std::vector<recordtext::Assignment>{})) {
        if (!recordtext::isPlainName(assignment.field)) {
            SUCCESS(odbc::kError);
            return odbc::kError;
        }
    }
    const std::string where = std::string(" WHERE ") + keyField + "=?";
    int result = runBound(std::string("SELECT * FROM ") + table + where, *key);
    const int query = result;
    // A SELECT that matches nothing still succeeds; only fetching shows whether the row exists.
    const int fetched = (result == odbc::kSuccess || result == odbc::kSuccessWithInfo) ? odbc::fetch(statement_) : result;
    if (fetched != odbc::kSuccess && fetched != odbc::kSuccessWithInfo) {
        SUCCESS(fetched);
        FreeStmtHandle();
        const std::string insert = std::string("INSERT INTO ") + table + " (" + keyField + ") VALUES (?)";
        System::Print("CDataBase::SetAndAppend:%s\n", insert.c_str());
        result = runBound(insert, *key);
        if (!SUCCESS(result)) {
            FreeStmtHandle();
            return result;
        }
    } else {
        result = query;
    }
    // The lookup's cursor may still be open on the found row and must not outlive this call when
    // there is nothing to set.
    FreeStmtHandle();
    if (!withSet) return result;

    std::string update = std::string("UPDATE ") + table + " SET ";
    std::vector<std::string> values;
    for (const auto& assignment : *assignments) {
        update += (values.empty() ? "" : ",") + assignment.field + "=?";
        values.push_back(assignment.value);
    }
    update += where;
    // The key goes last because its '?' stands in the WHERE part. Setting a and b with key field
    // id gives SET a=?,b=? WHERE id=?, bound as a, b, key.
    values.push_back(key->front());
    System::Print("CDataBase::SetAndAppend:%s\n", update.c_str());
    result = runBound(update, values);
    if (!SUCCESS(result)) {
        FreeStmtHandle();
        return result;
    }
    FreeStmtHandle();
    return odbc::kSuccess;
}

// The open command takes a source name, user and password, or the source name alone. It returns 1
// for a handled command even if the connection failed or the argument count fitted neither form.
std::intptr_t CDataBase::fun(int code, const char* args, Item* caller) {
    static const int openCode = System::hascord("open", -1);
    if (code == openCode) {
        PARAM params[3];
        const int count = Item::getParamByStr("sss", args, params);
        if (count == 3) {
            OpenDataBase(params[0].text ? params[0].text : "", params[1].text ? params[1].text : "",
                         params[2].text ? params[2].text : "");
        } else if (count == 1) {
            OpenDataBase(params[0].text ? params[0].text : "");
        }
        // The password's copy in the parsed arguments is wiped too.
        if (params[2].text != nullptr) std::memset(params[2].text, 0, std::strlen(params[2].text));
        return 1;
    }
    return Item::fun(code, args, caller);
}
