#pragma once
// The ODBC calls the database elements make, behind plain types: the driver manager's headers declare
// Windows type names of their own that clash with the platform's, so only Odbc.cpp includes them.
#include <cstdint>
#include <string>
#include <string_view>

namespace odbc {

using Handle = void*;

// Results as ODBC defines them.
enum Result : int {
    kInvalidHandle = -2,
    kError = -1,
    kSuccess = 0,
    kSuccessWithInfo = 1,
    kStillExecuting = 2,
    kNeedData = 99,
    kNoData = 100,
};
constexpr std::int64_t kNullData = -1;

inline bool succeeded(int result) { return result == kSuccess || result == kSuccessWithInfo; }

int allocEnvironment(Handle* environment);
int useVersion3(Handle environment);
int allocConnection(Handle environment, Handle* connection);
int connect(Handle connection, std::string_view dsn, std::string_view user, std::string_view password);
int allocStatement(Handle connection, Handle* statement);
void freeStatement(Handle statement);
void disconnectAndFree(Handle connection);
void freeEnvironment(Handle environment);
void freeConnection(Handle connection);

int closeCursor(Handle statement);
int resetParameters(Handle statement);
int execDirect(Handle statement, const char* text);
int fetch(Handle statement);
int getText(Handle statement, int column, char* buffer, int size, std::int64_t* indicator);
int resultColumns(Handle statement, short* count);
int rowCount(Handle statement, std::int64_t* count);
int columnName(Handle statement, int column, char* buffer, int size, short* length);
int bindParameter(Handle statement, std::uint16_t number, std::int16_t ioType, std::int16_t valueType,
                  std::int16_t parameterType, std::uint64_t columnSize, std::int16_t decimalDigits, void* value,
                  std::int64_t bufferLength, std::int64_t* indicator);
// Binds a text as input parameter number (1-based); text and length must live until the statement runs.
int bindText(Handle statement, std::uint16_t number, const std::string& text, std::int64_t* length);

}  // namespace odbc
