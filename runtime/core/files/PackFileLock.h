#pragma once
// Opening a pack file under an advisory lock, and the marker that makes pack writes crash-safe.
//
// Writers hold an exclusive lock on the pack file for the whole change, readers a shared lock while
// they read the directory, so a reader never sees a directory half written. Writers never change bytes
// below the committed length of a file (they append, or write a new file and rename it over the old
// one), so entry data that a directory names can be read later without the lock. A writer that
// appends first leaves the marker "<pack>.pending" with the pack's length before the change
// (8 bytes "QELPACKJ", u64 length, u32 checksum of those 16 bytes) and removes it as its last step;
// a marker that is still there when the lock is next taken belongs to a writer that was killed, and
// the pack counts as ending at the recorded length (the next writer cuts the rest off).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace files {

class LockedPackFile {
public:
    enum class Access { Read, Write };

    // Opens and locks the file, waiting at most waitMs for other holders; a write open creates the
    // file and its folders when missing. Empty with the reason in error when that fails or the file
    // is missing (reads).
    static std::optional<LockedPackFile> open(const std::filesystem::path& path, Access access, int waitMs,
                                              std::string* error);
    LockedPackFile(LockedPackFile&& other) noexcept;
    LockedPackFile& operator=(LockedPackFile&&) = delete;
    LockedPackFile(const LockedPackFile&) = delete;
    ~LockedPackFile();

    int descriptor() const { return descriptor_; }
    // Gives up the lock and hands the open descriptor to the caller, who closes it.
    int releaseDescriptor();
    const std::filesystem::path& path() const { return path_; }

    // The length the pack counts as: the file's size, or less when a killed writer left its marker.
    std::uint64_t committedLength() const;
    // Writers: cuts off what a killed writer left and removes its marker.
    bool recover(std::string* error);
    // Writers: records the current length before an append, and removes the record once the change
    // is complete. Both are durable when they return true.
    bool beginAppend(std::uint64_t length, std::string* error);
    bool commitAppend(std::string* error);

    bool readAt(std::uint64_t offset, void* buffer, std::size_t count) const;
    bool writeAt(std::uint64_t offset, const void* buffer, std::size_t count) const;
    bool sync() const;

    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        bool linked = true;  // false once the file was removed or renamed over
        bool operator==(const Identity&) const = default;
    };
    Identity identity() const { return identityOf(descriptor_); }
    // The identity of any open file; all zero when it cannot be read.
    static Identity identityOf(int descriptor);
    // Reads exactly count bytes at offset of an open file.
    static bool readAt(int descriptor, std::uint64_t offset, void* buffer, std::size_t count);

private:
    LockedPackFile(int descriptor, std::filesystem::path path) : descriptor_(descriptor), path_(std::move(path)) {}
    std::filesystem::path markerPath() const;
    std::optional<std::uint64_t> markedLength() const;

    int descriptor_ = -1;
    std::filesystem::path path_;
};

// Makes a rename or removal in the folder durable.
void syncFolderOf(const std::filesystem::path& path);

}  // namespace files
