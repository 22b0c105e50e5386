/*
 * Opens pack files under a flock lock and makes a change to them undoable through a marker file
 * beside the pack. A writer calls recover first, then beginAppend or beginOverwrite, then writes
 * and syncs, and calls commitAppend last; a marker found at the next opening means that the
 * sequence broke off. Readers repair nothing: committedLength and readAt apply the marker in
 * memory, so both show the pack as it was before the broken change.
 */
#include "core/files/PackFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "core/files/Checksum.h"
#include "core/files/FileUtilities.h"
#include "core/files/PackFormat.h"
#include "core/system/System.h"
#include "platform/paths.h"

namespace files {
namespace {

namespace fs = std::filesystem;

constexpr char kMarkerMagic[8] = {'Q', 'E', 'L', 'P', 'A', 'C', 'K', 'J'};
// The most a marker records of a pack's end: a directory of a few hundred thousand entries.
constexpr std::uint64_t kMaxMarkerBytes = std::uint64_t{64} << 20;

void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

// A write may take fewer bytes than asked, so the loop goes on from where it stopped. An
// interrupted call is repeated; a result of zero counts as failure, which keeps the loop from
// spinning.
bool writeWhole(int descriptor, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t done = ::write(descriptor, bytes, count);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace

// Syncing a file does not make its name durable, so the folder is synced too. This is best effort:
// failures are not reported. A bare file name has an empty parent, which stands for the current
// folder.
void syncFolderOf(const fs::path& path) {
    int folder = ::open(path.parent_path().empty() ? "." : path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

std::optional<LockedPackFile> LockedPackFile::open(const fs::path& path, Access access, int waitMs,
                                                   std::string* error) {
    if (access == Access::Write) {
        // The error code is dropped here because the open below fails and reports the reason if
        // the folder is still missing.
        std::error_code code;
        fs::create_directories(path.parent_path(), code);
    }
    // Kept outside the loop, so the waits of all rounds together count against waitMs.
    int waited = 0;
    while (true) {
        // No O_TRUNC here: the lock is not held yet, and truncating would destroy a pack that
        // another process is using.
        int flags = (access == Access::Write ? (O_RDWR | O_CREAT) : O_RDONLY) | O_CLOEXEC;
        int descriptor = ::open(path.c_str(), flags, 0644);
        if (descriptor < 0) {
            setError(error, "cannot open " + path.string() + ": " + std::strerror(errno));
            return std::nullopt;
        }
        // LOCK_NB makes a held lock fail at once, so the waiting can be done in short sleeps and
        // given up after waitMs.
        int operation = access == Access::Write ? LOCK_EX : LOCK_SH;
        bool locked = ::flock(descriptor, operation | LOCK_NB) == 0;
        if (!locked && access == Access::Write) {
            System::Print("err =%d\n", errno);
        }
        while (!locked && waited < waitMs) {
            if (access == Access::Write) {
                System::Print("openHandForAppent %s\n", platform::toGbkName(path).c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kFileRetryMs));
            waited += kFileRetryMs;
            locked = ::flock(descriptor, operation | LOCK_NB) == 0;
        }
        if (!locked) {
            ::close(descriptor);
            setError(error, "pack " + path.string() + " stays locked by another writer");
            return std::nullopt;
        }
        // A compaction may have renamed a new file over the path while we waited: lock that one.
        struct stat opened{};
        // The lock belongs to the opened inode, not to the name. A lock on a file that was renamed
        // over would not keep out writers of its replacement, so device and inode must match those
        // now at the path.
        struct stat named{};
        if (::fstat(descriptor, &opened) == 0 && ::stat(path.c_str(), &named) == 0 && opened.st_ino == named.st_ino &&
            opened.st_dev == named.st_dev) {
            return LockedPackFile(descriptor, path);
        }
        ::close(descriptor);
        if (waited >= waitMs) {
            setError(error, "pack " + path.string() + " keeps changing under the lock");
            return std::nullopt;
        }
    }
}

LockedPackFile::LockedPackFile(LockedPackFile&& other) noexcept
    : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
    // The moved-from object must not close the descriptor, since that would also drop the lock the
    // new owner relies on.
    other.descriptor_ = -1;
}

LockedPackFile::~LockedPackFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// The suffix is added to the full name, so packs that differ only in their extension keep separate
// markers.
fs::path LockedPackFile::markerPath() const { return fs::path(path_.string() + ".pending"); }

// Empty means no usable marker, whether it is missing, unreadable or fails a check; callers then
// take the pack as it stands.
std::optional<LockedPackFile::Marker> LockedPackFile::readMarker() const {
    int marker = ::open(markerPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (marker < 0) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[4096];
    ssize_t got = 0;
    // The limit is tested before a block is added, so a tail of exactly 64 MiB still gets its last
    // 28 bytes of framing in one more block.
    while ((got = ::read(marker, block, sizeof block)) > 0 && bytes.size() <= kMaxMarkerBytes) {
        bytes.insert(bytes.end(), block, block + got);
    }
    ::close(marker);
    if (got < 0 || bytes.size() < 20 || std::memcmp(bytes.data(), kMarkerMagic, 8) != 0 ||
        getU32(bytes.data() + 16) != checksumOf(bytes.data(), 16)) {
        return std::nullopt;
    }
    Marker read;
    read.length = static_cast<std::uint64_t>(getU32(bytes.data() + 8)) |
                  (static_cast<std::uint64_t>(getU32(bytes.data() + 12)) << 32);
    if (bytes.size() == 20) {
        return read;
    }
    // The overwritten bytes: whole, or the marker counts as none (it is written beside and renamed).
    if (bytes.size() < 28) {
        return std::nullopt;
    }
    const std::uint32_t count = getU32(bytes.data() + 20);
    // With a 100-byte tail, the count is at 20, the tail at 24 to 123 and its checksum at 124, 128
    // bytes in all. Refusing a count above the length keeps length minus tail size from wrapping
    // in recover and readAt.
    if (bytes.size() != 28 + static_cast<std::uint64_t>(count) || count > read.length ||
        getU32(bytes.data() + 24 + count) != checksumOf(bytes.data() + 24, count)) {
        return std::nullopt;
    }
    read.tail.assign(bytes.begin() + 24, bytes.begin() + 24 + count);
    return read;
}

// When fstat fails, linked is false, so the result never equals the identity of a file that is
// still in place.
LockedPackFile::Identity LockedPackFile::identityOf(int descriptor) {
    struct stat info{};
    Identity identity;
    if (::fstat(descriptor, &info) == 0) {
        identity.device = info.st_dev;
        identity.inode = info.st_ino;
        identity.size = static_cast<std::uint64_t>(info.st_size);
        identity.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        identity.linked = info.st_nlink > 0;
    } else {
        identity.linked = false;
    }
    return identity;
}

int LockedPackFile::releaseDescriptor() {
    int descriptor = descriptor_;
    // Unlocking must be explicit, because the descriptor stays open and would otherwise keep the
    // lock until the caller closes it.
    if (descriptor >= 0) {
        ::flock(descriptor, LOCK_UN);
    }
    descriptor_ = -1;
    return descriptor;
}

std::uint64_t LockedPackFile::committedLength() const {
    std::uint64_t size = identity().size;
    auto marker = readMarker();
    // With a tail the recorded length holds whatever size the file has now. Without one it can
    // only shorten: length 1000 gives 1000 for a file of 1400 bytes, but 900 for one of 900.
    if (marker && !marker->tail.empty()) {
        return marker->length;
    }
    return marker && marker->length < size ? marker->length : size;
}

// Repeating this is harmless: if it is interrupted, the marker is still there and the next call
// writes the same bytes again. A marker that fails its checks is removed without touching the
// pack.
bool LockedPackFile::recover(std::string* error) {
    std::error_code code;
    if (!fs::exists(markerPath(), code)) {
        return true;
    }
    auto marker = readMarker();
    if (marker && !marker->tail.empty()) {
        // For length 1000 and a tail of 100 bytes, bytes 900 to 999 are written back and the file
        // is cut to 1000.
        const std::uint64_t from = marker->length - marker->tail.size();
        if (!writeAt(from, marker->tail.data(), marker->tail.size()) ||
            ::ftruncate(descriptor_, static_cast<off_t>(marker->length)) != 0 || !sync()) {
            setError(error, "cannot put back the end of " + path_.string() + " after an unfinished write");
            return false;
        }
    } else if (marker && marker->length < identity().size) {
        if (::ftruncate(descriptor_, static_cast<off_t>(marker->length)) != 0 || !sync()) {
            setError(error, "cannot cut off an unfinished write of " + path_.string());
            return false;
        }
    }
    // Reached only after the pack is synced; removing the marker earlier could lose the sole copy
    // of the old end.
    fs::remove(markerPath(), code);
    syncFolderOf(path_);
    return true;
}

// The empty tail means that undoing is only a cut, so the caller must write nothing below length.
bool LockedPackFile::beginAppend(std::uint64_t length, std::string* error) { return writeMarker(length, {}, error); }

// Must follow recover: the tail is read straight from the file, and an older marker would be
// replaced. Starting at the very end gives an empty tail, the same as an append.
bool LockedPackFile::beginOverwrite(std::uint64_t from, std::string* error) {
    const std::uint64_t length = identity().size;
    // The first test keeps the subtraction in the second from wrapping.
    if (from > length || length - from > kMaxMarkerBytes) {
        setError(error, "cannot record the end of " + path_.string());
        return false;
    }
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(length - from));
    if (!tail.empty() && !readAt(descriptor_, from, tail.data(), tail.size())) {
        setError(error, "cannot read the end of " + path_.string());
        return false;
    }
    return writeMarker(length, tail, error);
}

bool LockedPackFile::writeMarker(std::uint64_t length, const std::vector<std::uint8_t>& tail, std::string* error) {
    std::vector<std::uint8_t> bytes(kMarkerMagic, kMarkerMagic + 8);
    putU32(bytes, static_cast<std::uint32_t>(length));
    putU32(bytes, static_cast<std::uint32_t>(length >> 32));
    putU32(bytes, checksumOf(bytes.data(), 16));
    if (!tail.empty()) {
        putU32(bytes, static_cast<std::uint32_t>(tail.size()));
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        putU32(bytes, checksumOf(tail.data(), tail.size()));
    }
    // Written beside the marker and renamed, so a marker that exists is always whole.
    fs::path temporary(markerPath().string() + ".new");
    // Truncating clears what an earlier attempt left. The fsync comes before the rename, so that
    // after a crash the marker's name cannot stand for contents that never reached the disk.
    int marker = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool written = marker >= 0 && writeWhole(marker, bytes.data(), bytes.size()) && ::fsync(marker) == 0;
    if (marker >= 0) {
        ::close(marker);
    }
    if (!written || ::rename(temporary.c_str(), markerPath().c_str()) != 0) {
        setError(error, "cannot record the write of " + path_.string());
        return false;
    }
    syncFolderOf(path_);
    return true;
}

// The unlink is the point of commitment: before it the change would be undone, after it the change
// stays. The pack must therefore be synced before this call. A missing marker is also a failure.
bool LockedPackFile::commitAppend(std::string* error) {
    if (::unlink(markerPath().c_str()) != 0) {
        setError(error, "cannot finish the write of " + path_.string());
        return false;
    }
    syncFolderOf(path_);
    return true;
}

// Uses pread, which leaves the descriptor's file position alone. Reaching the end of the file
// early gives false, and the buffer may then be partly filled.
bool LockedPackFile::readAt(int descriptor, std::uint64_t offset, void* buffer, std::size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    while (count > 0) {
        ssize_t got = ::pread(descriptor, bytes, count, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        bytes += got;
        offset += static_cast<std::uint64_t>(got);
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

// The marker is looked up on each call. With length 1000 and a tail of 100, reading 100 bytes at
// 850 takes 50 from the file and 50 from the start of the tail.
bool LockedPackFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
    auto marker = readMarker();
    if (!marker || marker->tail.empty()) {
        return readAt(descriptor_, offset, buffer, count);
    }
    // A killed writer changed the end: below it the file is as it was, the end is in the marker.
    const std::uint64_t from = marker->length - marker->tail.size();
    // Compared by subtraction, since offset plus count could overflow.
    if (offset > marker->length || count > marker->length - offset) {
        return false;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    if (offset < from) {
        const auto below = static_cast<std::size_t>(std::min<std::uint64_t>(count, from - offset));
        if (!readAt(descriptor_, offset, bytes, below)) {
            return false;
        }
        bytes += below;
        offset += below;
        count -= below;
    }
    if (count > 0) {
        // After a part read from the file, offset equals from and the copy starts at tail index 0;
        // a read that begins at 950 in that example starts at index 50.
        std::memcpy(bytes, marker->tail.data() + (offset - from), count);
    }
    return true;
}

// On failure some bytes may already be written; the marker left before the change is what allows
// them to be undone.
bool LockedPackFile::writeAt(std::uint64_t offset, const void* buffer, std::size_t count) const {
    const auto* bytes = static_cast<const char*>(buffer);
    while (count > 0) {
        ssize_t done = ::pwrite(descriptor_, bytes, count, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            return false;
        }
        bytes += done;
        offset += static_cast<std::uint64_t>(done);
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

bool LockedPackFile::sync() const { return ::fsync(descriptor_) == 0; }

}  // namespace files
