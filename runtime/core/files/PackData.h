#pragma once
// One pack file (format in PackFormat.h) and the operations on it. Names of entries are reached as
// "zpack<" + pack path + ">://" + inner name through the file cache.
//
// Reads go through a descriptor kept open for the pack. After any pack write of this process, and at
// most every 100 ms otherwise, a read compares the open file's identity (device, inode, size, time,
// still linked) with the one its directory was read from, and only when that changed opens the file
// again under a shared lock, looks for a killed writer's marker and reads the directory again. So a
// change made by another process shows within 100 ms; until then reads give the complete old contents.
// Every write takes the exclusive lock, reads the
// directory of the file as it is, and leaves the pack either as it was or complete with the change:
// an add writes the data where the old directory begins and then the new directory and trailer,
// keeping the old directory and trailer in its marker until the new trailer is in place (entries'
// bytes never move, so readers of the old directory keep reading them); compaction writes a new pack
// beside the old one and renames it over.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files/PackFileLock.h"
#include "core/files/PackFormat.h"
#include "core/files/ReadPurpose.h"

namespace files {

// Results of PackData::addFile.
enum PackAddResult : int {
    kPackAdded = 1,
    kPackBadName = -1,         // empty, too short, or not confined below the pack
    kPackChecksumDiffers = -2, // the file's checksum differs from the expected one
    kPackSourceMissing = -3,   // the file is missing or empty
    kPackNotWritable = -4,     // the pack cannot be opened for writing
    kPackNotAPack = -6,        // an existing file that is no pack and could not be moved aside
    kPackWriteFailed = -7,     // a read or write failed; the pack keeps its old contents
    kPackTooLarge = -8,        // offsets would not fit in 32 bits
};

// Compaction runs only when at least this many bytes are unused.
constexpr std::uint64_t kCompactionThreshold = 104857600;

// The bytes of an entry. The read fills the whole buffer, so it is not zeroed first: for a large entry
// that would cost a good part of the read itself.
template <typename T>
struct UnzeroedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnzeroedAllocator<U>;
    };
    UnzeroedAllocator() = default;
    template <typename U>
    UnzeroedAllocator(const UnzeroedAllocator<U>&) noexcept {}
    template <typename U, typename... Args>
    void construct(U* place, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(place)) U;
        } else {
            ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
        }
    }
};
using EntryBytes = std::vector<char, UnzeroedAllocator<char>>;

class PackData {
public:
    // A pack at a runtime name (GBK, drive letters, any case). Opening reads the directory; a missing
    // file is an empty pack that the first add creates.
    explicit PackData(std::string_view path);
    ~PackData();
    PackData(const PackData&) = delete;
    PackData& operator=(const PackData&) = delete;

    const std::string& path() const { return path_; }  // normalised as given
    const std::string& packName() const { return packName_; }  // "zpack<" + path as given + ">://"
    const std::filesystem::path& filePath() const { return filePath_; }

    // Reads the directory again; the number of entries, or -1 (missing file, no trailer, bad
    // directory: the reason in error).
    int reload(std::string* error = nullptr);

    // The inner name of a name: after ">://" of a "zpack<" name, after the pack's folder-without-
    // extension for a path below it, else the name itself; normalised, a leading "./" dropped.
    std::string innerName(std::string_view name) const;

    // The bytes of an entry from start (count 0: to the end), followed by one NUL that the size does
    // not count. Empty with the reason in error when there is no such entry, the pack cannot be read,
    // or a whole entry that is a script (by its ".gml" or ".zml" name, or read for kScript, whatever its
    // name) does not match its checksum.
    std::optional<EntryBytes> readEntry(std::string_view name, std::uint32_t start = 0, std::uint32_t count = 0,
                                        std::string* error = nullptr, ReadPurpose purpose = ReadPurpose::kData);
    // How many times entry bytes were read from the file (tests count reads with it).
    std::uint64_t entryReads() const;
    // The entry of a name; a non-zero size or checksum must match too. These three look at the
    // directory of the file as it is now (another process's change: as it was up to 100 ms ago).
    std::optional<PackEntry> findEntry(std::string_view name, std::uint32_t size = 0, std::uint32_t checksum = 0);
    std::vector<PackEntry> entries();
    // Bytes the entries take (data, records, names), compared with the file size for compaction.
    std::uint64_t usedBytes();

    // Adds a disk file under a name (null: the file's own name); PackAddResult.
    int addFile(std::string_view file, std::optional<std::string_view> name, std::uint32_t expectedChecksum = 0,
                std::string* error = nullptr);
    // Drops an entry and writes the directory without it; false when there is none or it failed.
    bool removeEntry(std::string_view name, std::string* error = nullptr);
    // Copies the entries into a new pack when at least minimumUnused bytes are unused, calling
    // progress (inner name, index from 1, count) before each. The number of entries copied, 0 when
    // nothing was to be done, -1 on failure (the pack stays as it was).
    using Progress = std::function<int(const char* name, int index, int count)>;
    int compact(const Progress& progress, std::uint64_t minimumUnused = kCompactionThreshold,
                std::string* error = nullptr);

private:
    bool readDirectory(const LockedPackFile& file, std::string* error);
    // Makes the directory that of the file as it is now: nothing to do while the kept descriptor's file
    // is unchanged; otherwise the file is opened again and its directory read. False (directory empty)
    // when the file is missing or not a pack.
    bool ensureCurrent(std::string* error);
    void closeReader();
    bool writeDirectoryAt(const LockedPackFile& file, std::uint64_t position, std::string* error);
    std::optional<LockedPackFile> openForWrite(std::string* error);
    // Renames a damaged pack file to a free name beside it; the caller holds its write lock.
    bool moveAside(const std::string& reason, std::string* error);
    static constexpr int kMaxDamagedCopies = 1000;

    mutable std::mutex mutex_;
    std::string path_;
    std::string basePath_;
    std::string packName_;
    std::filesystem::path filePath_;
    PackDirectory directory_;
    std::optional<LockedPackFile::Identity> readFrom_;
    int reader_ = -1;  // the pack file as the directory was read from it, for entry reads
    std::uint64_t checkedWrites_ = 0;  // the process's pack writes when reader_ was last checked
    std::int64_t checkedAtMs_ = 0;     // and the time of that check
    std::uint64_t entryReads_ = 0;
};

// The open pack that serves a "zpack<" name, opened on first use when open is true; packs are keyed
// by their resolved file path and stay open for the rest of the run. Null for other names and for
// pack files that are missing or empty.
PackData* findPack(std::string_view name, bool open);
// The pack at a path, entered in the table (an open one is reused).
PackData* openPack(std::string_view path);
// For the file cache: the entry a "zpack<" name names, or empty (the reason printed when it is a pack's
// entry that cannot be loaded). For kScript the entry must match its checksum whatever its name.
std::optional<EntryBytes> readPackEntry(std::string_view name, ReadPurpose purpose = ReadPurpose::kData);
// The largest entry readPackEntry loads whole: the loader holds the bytes twice for a moment, and a
// pack is outside input. Larger entries are refused with a message.
constexpr std::uint32_t kPackEntryLoadLimit = std::uint32_t{64} << 20;
// Forgets every open pack (shut-down, tests).
void closeAllPacks();

}  // namespace files
