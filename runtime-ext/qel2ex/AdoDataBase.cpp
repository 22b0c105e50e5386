#include "qel2ex/AdoDataBase.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>

#include "platform/gbk.h"
#include "platform/paths.h"
#include "qel2ex/RecordText.h"

namespace adorecords {

std::string Value::asText() const {
    switch (kind) {
        case Integer: return std::to_string(integer);
        case Real: {
            char text[64];
            std::snprintf(text, sizeof text, "%.15g", real);
            return text;
        }
        case Text:
        case Bytes: return bytes;
        case Null: break;
    }
    return std::string();
}

}  // namespace adorecords

namespace {

using adorecords::Value;

// The result codes reported like COM failures (E_FAIL).
constexpr int kFailure = static_cast<int>(0x80004005u);

Value columnValue(sqlite3_stmt* statement, int column) {
    Value value;
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            value.kind = Value::Integer;
            value.integer = sqlite3_column_int64(statement, column);
            break;
        case SQLITE_FLOAT:
            value.kind = Value::Real;
            value.real = sqlite3_column_double(statement, column);
            break;
        case SQLITE_TEXT: {
            value.kind = Value::Text;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            value.bytes.assign(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            break;
        }
        case SQLITE_BLOB: {
            value.kind = Value::Bytes;
            const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, column));
            value.bytes.assign(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            break;
        }
        default: break;
    }
    return value;
}

void bindValue(sqlite3_stmt* statement, int index, const Value& value) {
    switch (value.kind) {
        case Value::Integer: sqlite3_bind_int64(statement, index, value.integer); break;
        case Value::Real: sqlite3_bind_double(statement, index, value.real); break;
        case Value::Text:
            sqlite3_bind_text(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        case Value::Bytes:
            sqlite3_bind_blob(statement, index, value.bytes.data(), static_cast<int>(value.bytes.size()),
                              SQLITE_TRANSIENT);
            break;
        case Value::Null: sqlite3_bind_null(statement, index); break;
    }
}

// Runs one statement with its values bound; the SQLite result of the last step.
int runStatement(sqlite3* db, const std::string& text, const std::vector<Value>& values) {
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2(db, text.c_str(), -1, &statement, nullptr);
    if (result != SQLITE_OK) return result;
    for (std::size_t i = 0; i < values.size(); ++i) bindValue(statement, static_cast<int>(i + 1), values[i]);
    result = sqlite3_step(statement);
    sqlite3_finalize(statement);
    return result == SQLITE_ROW ? SQLITE_DONE : result;
}

}  // namespace

QEL_ELEMENT_DEFINE(AdoDataBase, Item, GetStaticRecordName(), "AdoDataBase")

AdoDataBase::~AdoDataBase() {
    Close();
    closeConnection();
}

void AdoDataBase::closeConnection() {
    if (connection_ != nullptr) sqlite3_close_v2(connection_);
    connection_ = nullptr;
}

void AdoDataBase::report(int code, const char* description) {
    System::Print("Error:\n");
    System::Print("\tCode = %08lx\n", static_cast<unsigned long>(static_cast<std::uint32_t>(code)));
    System::Print("\tCode meaning = %s\n", "Unspecified error");
    System::Print("\tSource = %s\n", "AdoDataBase");
    System::Print("\tDescription = %s\n", description ? description : "");
}

int AdoDataBase::Open(const char* file) { return Open(file, "", ""); }

int AdoDataBase::Open(const char* file, const char*, const char*) {
    if (file == nullptr || file[0] == '\0') return 0;
    Close();
    closeConnection();
    connectionOpen_ = false;
    const std::string path = platform::resolve(file).string();
    // The file is opened, never created: a name that is not a database is an error, not a new file.
    if (sqlite3_open_v2(path.c_str(), &connection_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        report(kFailure, connection_ ? sqlite3_errmsg(connection_) : "cannot open");
        closeConnection();
        return 0;
    }
    // Opening is lazy: reading the schema proves the file is a database.
    if (sqlite3_exec(connection_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK) {
        report(kFailure, sqlite3_errmsg(connection_));
        closeConnection();
        return 0;
    }
    connectionOpen_ = true;
    return 1;
}

int AdoDataBase::GetRecord(const char* query) {
    if (!connectionOpen_ || connection_ == nullptr || query == nullptr) return 0;
    recordSetOpen_ = false;
    fields_.clear();
    records_.clear();
    table_.clear();
    sqlite3_stmt* statement = nullptr;
    const char* rest = nullptr;
    if (sqlite3_prepare_v2(connection_, query, -1, &statement, &rest) != SQLITE_OK) {
        report(kFailure, sqlite3_errmsg(connection_));
        return 0;
    }
    // One query only: text after the first statement is refused, not run later.
    while (rest != nullptr && (*rest == ' ' || *rest == '\t' || *rest == '\r' || *rest == '\n' || *rest == ';')) ++rest;
    if (statement == nullptr || (rest != nullptr && *rest != '\0')) {
        sqlite3_finalize(statement);
        report(kFailure, "one statement expected");
        return 0;
    }
    const int columns = sqlite3_column_count(statement);
    bool oneTable = columns > 0;
    for (int column = 0; column < columns; ++column) {
        fields_.emplace_back(sqlite3_column_name(statement, column));
        const char* table = sqlite3_column_table_name(statement, column);
        const char* origin = sqlite3_column_origin_name(statement, column);
        // Writable only when every field is a column of the same table under its own name.
        if (table == nullptr || origin == nullptr || fields_.back() != origin ||
            (column > 0 && table_ != table)) {
            oneTable = false;
        }
        if (column == 0 && table != nullptr) table_ = table;
    }
    if (!oneTable) table_.clear();
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        adorecords::Record record;
        for (int column = 0; column < columns; ++column) record.values.push_back(columnValue(statement, column));
        record.original = record.values;
        records_.push_back(std::move(record));
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) {
        report(kFailure, sqlite3_errmsg(connection_));
        records_.clear();
        return 0;
    }
    recordSetOpen_ = true;
    position_ = 0;
    const int count = static_cast<int>(records_.size());
    const int pageSize = 10;
    System::Print("ADO数据库打开成功:\n\tRecordCount=%d\n\tPageCount=%d\n\tPageSize=%d\n", count,
                  (count + pageSize - 1) / pageSize, pageSize);
    return 1;
}

int AdoDataBase::GetRecord(const char* table, const char* condition) {
    if (table == nullptr || !recordtext::isPlainName(table)) {
        report(kFailure, "table name");
        return 0;
    }
    std::string query = std::string("SELECT * FROM ") + table;
    if (condition != nullptr && condition[0] != '\0') query += std::string(" WHERE ") + condition;
    return GetRecord(query.c_str());
}

int AdoDataBase::MoveFirst() {
    if (!ready()) return 0;
    position_ = 0;
    return 1;
}

int AdoDataBase::MoveNext() {
    if (!ready()) return 0;
    if (position_ < recordCount()) ++position_;
    return 1;
}

int AdoDataBase::MovePrevious() {
    if (!ready()) return 0;
    if (position_ >= 0) --position_;
    return 1;
}

int AdoDataBase::MoveLast() {
    if (!ready()) return 0;
    position_ = recordCount() - 1;
    return 1;
}

bool AdoDataBase::IsEnd() { return ready() && position_ >= recordCount(); }

bool AdoDataBase::IsBegin() { return ready() && (position_ < 0 || records_.empty()); }

adorecords::Record* AdoDataBase::current() {
    if (!ready() || position_ < 0 || position_ >= recordCount()) return nullptr;
    return &records_[static_cast<std::size_t>(position_)];
}

int AdoDataBase::AddNew() {
    if (!ready()) return 0;
    if (table_.empty()) {
        report(kFailure, "the record set cannot be written");
        return 0;
    }
    adorecords::Record record;
    record.values.resize(fields_.size());
    record.isNew = true;
    records_.push_back(std::move(record));
    position_ = recordCount() - 1;
    return 1;
}

int AdoDataBase::fieldIndex(const char* name) const {
    if (name == nullptr) return -1;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (platform::gbkCompareNoCase(fields_[i], name) == 0) return static_cast<int>(i);
    }
    return -1;
}

int AdoDataBase::setValue(int index, Value value) {
    adorecords::Record* record = current();
    if (record == nullptr || index < 0 || index >= static_cast<int>(fields_.size())) return 0;
    if (table_.empty()) {
        report(kFailure, "the record set cannot be written");
        return 0;
    }
    record->values[static_cast<std::size_t>(index)] = std::move(value);
    record->changed = true;
    return 1;
}

int AdoDataBase::SetField(const char* name, const char* text) { return SetField(fieldIndex(name), text); }

int AdoDataBase::SetField(int index, const char* text) {
    Value value;
    value.kind = Value::Text;
    value.bytes = text ? text : "";
    return setValue(index, std::move(value));
}

int AdoDataBase::SetOleField(const char* name, const char* fileName) { return SetOleField(fieldIndex(name), fileName); }

int AdoDataBase::SetOleField(int index, const char* fileName) {
    if (!ready() || fileName == nullptr) return 0;
    std::FILE* file = platform::openFile(fileName, "rb");
    if (file == nullptr) return 0;
    Value value;
    value.kind = Value::Bytes;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) value.bytes.append(chunk, got);
    std::fclose(file);
    // The bytes are appended to what the field holds.
    if (adorecords::Record* record = current(); record != nullptr && index >= 0 && index < static_cast<int>(fields_.size())) {
        const Value& old = record->values[static_cast<std::size_t>(index)];
        if (old.kind == Value::Bytes) value.bytes.insert(0, old.bytes);
    }
    return setValue(index, std::move(value));
}

int AdoDataBase::UpdateData() {
    adorecords::Record* record = current();
    if (record == nullptr || table_.empty() || !record->changed) return ready() ? 1 : 0;
    std::vector<Value> values;
    std::string statement;
    if (record->isNew) {
        std::string names;
        std::string marks;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            names += (i ? "," : "") + fields_[i];
            marks += i ? ",?" : "?";
        }
        statement = "INSERT INTO " + table_ + " (" + names + ") VALUES (" + marks + ")";
        values = record->values;
    } else {
        // The row is found again by the values it was read with.
        statement = "UPDATE " + table_ + " SET ";
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            statement += (i ? "," : "") + fields_[i] + "=?";
            values.push_back(record->values[i]);
        }
        statement += " WHERE rowid=(SELECT rowid FROM " + table_ + " WHERE ";
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            statement += (i ? " AND " : "") + fields_[i] + " IS ?";
            values.push_back(record->original[i]);
        }
        statement += " LIMIT 1)";
    }
    const int result = runStatement(connection_, statement, values);
    if (result != SQLITE_DONE) {
        report(kFailure, sqlite3_errmsg(connection_));
        return 0;
    }
    record->original = record->values;
    record->isNew = false;
    record->changed = false;
    return 1;
}

void AdoDataBase::GetField(const char* name, String& out) { GetField(fieldIndex(name), out); }

void AdoDataBase::GetField(int index, String& out) {
    adorecords::Record* record = current();
    if (record == nullptr || index < 0 || index >= static_cast<int>(fields_.size())) return;
    out = record->values[static_cast<std::size_t>(index)].asText();
}

void AdoDataBase::GetField(int index, char* buffer, int size, int& length) {
    adorecords::Record* record = current();
    if (record == nullptr || index < 0 || index >= static_cast<int>(fields_.size())) return;
    const Value& value = record->values[static_cast<std::size_t>(index)];
    DataBaseToApp(value, buffer, size, 0);
    length = static_cast<int>(value.kind == Value::Integer ? sizeof(std::int32_t) : value.bytes.size());
}

void AdoDataBase::GetOleField(const char* name, String& out) { GetOleField(fieldIndex(name), out); }

void AdoDataBase::GetOleField(int index, String& out) {
    adorecords::Record* record = current();
    if (record == nullptr || index < 0 || index >= static_cast<int>(fields_.size())) return;
    const Value& value = record->values[static_cast<std::size_t>(index)];
    if (!value.bytes.empty()) out.getString().assign(value.bytes);
}

void AdoDataBase::DataBaseToApp(const Value& value, char* buffer, int size, int) {
    if (buffer == nullptr || size <= 0) return;
    if (value.kind == Value::Integer) {
        const auto narrow = static_cast<std::int32_t>(value.integer);
        std::memcpy(buffer, &narrow, std::min<std::size_t>(sizeof narrow, static_cast<std::size_t>(size)));
    } else if (value.kind == Value::Text) {
        if (value.bytes.size() + 1 <= static_cast<std::size_t>(size)) {
            std::memcpy(buffer, value.bytes.c_str(), value.bytes.size() + 1);
        }
    } else {
        System::Print("AdoDataBase::DataBaseToApp:内部错误：未处理的数据类型[%d]\n", static_cast<int>(value.kind));
    }
}

void AdoDataBase::Close() {
    if (connectionOpen_ && recordSetOpen_ && connection_ != nullptr) {
        records_.clear();
        fields_.clear();
        table_.clear();
        System::Print("DAO数据库关闭成功.\n");
    }
    // Both flags: a later query needs a new Open.
    recordSetOpen_ = false;
    connectionOpen_ = false;
}

int AdoDataBase::ISOpen() { return ready() ? 1 : 0; }

int AdoDataBase::Append(const char*, const char*, const char*) {
    System::Print("AdoDataBase::Append:内部错误：此函数未处理\n");
    return 0;
}

int AdoDataBase::CreateMDB(const char* file, const char* table, const char** fieldNames, int fieldCount, int keyField) {
    if (file == nullptr || file[0] == '\0' || table == nullptr || !recordtext::isPlainName(table) ||
        fieldNames == nullptr || fieldCount <= 0 || keyField < 0 || keyField >= fieldCount) {
        report(kFailure, "arguments");
        return 0;
    }
    std::string columns;
    for (int i = 0; i < fieldCount; ++i) {
        if (fieldNames[i] == nullptr || !recordtext::isPlainName(fieldNames[i])) {
            report(kFailure, "field name");
            return 0;
        }
        columns += std::string(i ? "," : "") + fieldNames[i] + " VARCHAR(255)";
    }
    columns += std::string(",PRIMARY KEY(") + fieldNames[keyField] + ")";
    sqlite3* db = nullptr;
    const std::string path = platform::resolve(file).string();
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        report(kFailure, db ? sqlite3_errmsg(db) : "cannot create");
        sqlite3_close_v2(db);
        return 0;
    }
    const std::string statement = std::string("CREATE TABLE ") + table + " (" + columns + ")";
    const int result = sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr);
    if (result != SQLITE_OK) report(kFailure, sqlite3_errmsg(db));
    sqlite3_close_v2(db);
    return result == SQLITE_OK ? 1 : 0;
}

std::intptr_t AdoDataBase::fun(int code, const char* args, Item* caller) {
    static const int openCode = System::hascord("Open", -1);
    static const int queryCode = System::hascord("GetRecord", -1);
    static const int fieldCode = System::hascord("GetField", -1);
    static const int closeCode = System::hascord("Close", -1);
    if (code == openCode) {
        PARAM params[3];
        const int count = Item::getParamByStr("sss", args, params);
        if (count == 3) {
            Open(params[0].text, params[1].text, params[2].text);
        } else if (count == 1) {
            Open(params[0].text);
        } else {
            return Item::fun(code, args, caller);
        }
        if (params[2].text != nullptr) std::memset(params[2].text, 0, std::strlen(params[2].text));
        return 1;
    }
    if (code == queryCode) {
        GetRecord(args ? args : "");
        return 1;
    }
    if (code == fieldCode) {
        String value;
        GetField(args, value);
        System::Print("%s=%s\n", args ? args : "", value.c_str());
        return 1;
    }
    if (code == closeCode) {
        Close();
        return 1;
    }
    return Item::fun(code, args, caller);
}
