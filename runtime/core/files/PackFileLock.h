#pragma once
// Opening a pack file under an advisory lock, and the marker that makes pack writes crash-safe.
//
// Writers hold an exclusive lock on the pack file for the whole change, readers a shared lock while
// they read the directory, so a reader never sees a directory half written. Writers never change the
// bytes of entries a directory names (they write new data over the old directory and trailer, behind
// every entry, or write a new file and rename it over the old one), so entry data can be read later
// without the lock. A writer first leaves the marker "<pack>.pending" with the pack's length before the
// change (8 bytes "QELPACKJ", u64 length, u32 checksum of those 16 bytes) and, when it writes over the
// end of the pack, the bytes it overwrites (u32 count, the bytes, u32 checksum of them), and removes
// the marker as its last step. A marker that is still there when the lock is next taken belongs to a
// writer that was killed: the pack counts as it was before the change (the recorded length, with the
// recorded bytes in place of what the writer left there), and the next writer puts it back so.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

    // The length the pack counts as: the file's size, or the length before the change of a killed
    // writer that left its marker.
    std::uint64_t committedLength() const;
    // Writers: puts back what a killed writer changed and removes its marker.
    bool recover(std::string* error);
    // Writers: records the current length before an append, and removes the record once the change
    // is complete. Both are durable when they return true.
    bool beginAppend(std::uint64_t length, std::string* error);
    // Writers: as beginAppend, for a change that writes from the given offset on, over the end of the
    // pack (its directory and trailer): those bytes are recorded too.
    bool beginOverwrite(std::uint64_t from, std::string* error);
    bool commitAppend(std::string* error);

    // The bytes of the pack as it counts (committedLength): a killed writer's recorded bytes in place
    // of what it left. False past the committed length when a killed writer changed the end.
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
    // What a writer recorded before its change: the length, and the bytes at its end it overwrites.
    struct Marker {
        std::uint64_t length = 0;
        std::vector<std::uint8_t> tail;
    };
    std::filesystem::path markerPath() const;
    std::optional<Marker> readMarker() const;
    bool writeMarker(std::uint64_t length, const std::vector<std::uint8_t>& tail, std::string* error);

    int descriptor_ = -1;
    std::filesystem::path path_;
};

// Makes a rename or removal in the folder durable.
void syncFolderOf(const std::filesystem::path& path);

}  // namespace files
