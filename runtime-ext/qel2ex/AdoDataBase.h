#pragma once
// AdoDataBase ("AdoDataBase"): a database file with record sets. The file is a SQLite database opened
// directly; a query's records are read into memory, and a record set over one table can be edited and
// extended (AddNew, SetField, UpdateData). Values always travel as bound parameters, and table and
// field names must be plain names.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "core/system/String.h"
#include "qel2ex/Qel2ExExport.h"

struct sqlite3;

namespace adorecords {

// One field's value, typed by the VARIANT kinds its readers expect.
struct Value {
    enum Kind : int { Null = 1, Integer = 3, Real = 5, Text = 8, Bytes = 0x2011 };
    Kind kind = Null;
    std::int64_t integer = 0;
    double real = 0;
    std::string bytes;  // text or binary content
    std::string asText() const;
};

struct Record {
    std::vector<Value> values;
    std::vector<Value> original;  // as read, to find the row again when it is stored
    bool isNew = false;
    bool changed = false;
};

}  // namespace adorecords

class QEL2EX_API AdoDataBase : public Item {
public:
    QEL_ELEMENT(Item)
    static const char* GetStaticRecordName() { return "AdoDataBase"; }
    AdoDataBase() = default;
    // A copy keeps no connection and no records.
    AdoDataBase(const AdoDataBase& other) : Item(other) {}
    AdoDataBase& operator=(const AdoDataBase& other) = delete;
    ~AdoDataBase() override;

    // 1 when the file opened as a database, 0 for an empty name or a file that is not one.
    virtual int Open(const char* file);
    virtual int Open(const char* file, const char* user, const char* password);
    // Runs the query and reads its records; 1 on success, 0 without a connection or on failure.
    int GetRecord(const char* query);
    int GetRecord(const char* table, const char* condition);
    int GetRecord(const std::string& query) { return GetRecord(query.c_str()); }

    int MoveFirst();
    int MoveNext();
    int MovePrevious();
    int MoveLast();
    bool IsEnd();
    bool IsBegin();
    int AddNew();
    int UpdateData();
    int SetField(const char* name, const char* text);
    int SetField(int index, const char* text);
    int SetOleField(const char* name, const char* fileName);
    int SetOleField(int index, const char* fileName);
    void GetField(const char* name, String& out);
    void GetField(int index, String& out);
    void GetField(int index, char* buffer, int size, int& length);
    void GetOleField(const char* name, String& out);
    void GetOleField(int index, String& out);
    void Close();
    int ISOpen();
    int Append(const char* table, const char* fields, const char* values);
    void AppToDataBase() {}
    void DataBaseToApp(const adorecords::Value& value, char* buffer, int size, int);
    // Creates the database file when missing and adds a table of text columns keyed by one of them;
    // 1 on success, 0 (with the error report) when the table exists or anything fails.
    int CreateMDB(const char* file, const char* table, const char** fieldNames, int fieldCount, int keyField);

    int recordCount() const { return static_cast<int>(records_.size()); }

private:
    bool ready() const { return connectionOpen_ && recordSetOpen_; }
    int fieldIndex(const char* name) const;
    adorecords::Record* current();
    int setValue(int index, adorecords::Value value);
    void report(int code, const char* description);
    void closeConnection();

    sqlite3* connection_ = nullptr;
    bool connectionOpen_ = false;
    bool recordSetOpen_ = false;
    // The record set: its fields, its records, the position (-1 before the first, size after the last)
    // and the one table it can be written back to (empty when it spans more).
    std::vector<std::string> fields_;
    std::vector<adorecords::Record> records_;
    int position_ = 0;
    std::string table_;
};
