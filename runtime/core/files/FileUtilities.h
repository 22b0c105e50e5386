#pragma once
// Small file routines shared by the file cache, the pack store and the source updater. Names are
// the runtime's GBK names and go through the platform layer (drive letters, case-insensitive match).
// Waits for a file that another writer holds are bounded.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// How long a read or a write waits for a file held by another writer, and the pause between tries.
constexpr int kFileWaitMs = 3000;
constexpr int kFileRetryMs = 20;

// The size of a disk file, -1 when it cannot be read (also an existence test).
std::int64_t getDiskFileSize(std::string_view name);

// fopen "rb"; null at once when the file does not exist, otherwise retried for at most waitMs.
std::FILE* waitOpenForRead(std::string_view name, int waitMs = kFileWaitMs);

// fopen "r+b"; a missing file is created with its folders. Retried for at most waitMs.
std::FILE* openForAppend(std::string_view name, int waitMs = kFileWaitMs);

// Copies count bytes (below 2: the whole source; more than the source: the rest of it) from
// sourceOffset of the source to targetOffset of the target (below 0: its end). Returns the bytes
// actually written, or -1 with the reason in error when a file cannot be opened, positioned, read or
// written.
std::int64_t appendAFileToFile(std::string_view source, std::string_view target, std::int64_t sourceOffset,
                               std::int64_t count, std::int64_t targetOffset, std::string* error = nullptr);

// count bytes from offset (count 0 or beyond the end: up to the end). Empty when the file is missing,
// the offset lies beyond its end or a read falls short.
std::optional<std::vector<char>> readPartOfFile(std::string_view name, std::int64_t offset, std::int64_t count);

// Creates every folder of a name; the part after its last separator is a file name and is not created.
void createFolders(std::string_view name);

// Every file below a folder, depth first; entries named like "Thumbs.db" are passed over. The
// callback gets the folder + "/" + the relative path.
void walkFolder(std::string_view folder, const std::function<void(const std::string& path)>& callback);

// A message box for the routines' errors: "Title@@Text" splits title and text, otherwise the title is
// "提示". Only an OK button, no owner.
void fileMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace files
