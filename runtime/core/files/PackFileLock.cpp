#include "core/files/PackFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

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
        std::error_code code;
        fs::create_directories(path.parent_path(), code);
    }
    int waited = 0;
    while (true) {
        int flags = (access == Access::Write ? (O_RDWR | O_CREAT) : O_RDONLY) | O_CLOEXEC;
        int descriptor = ::open(path.c_str(), flags, 0644);
        if (descriptor < 0) {
            setError(error, "cannot open " + path.string() + ": " + std::strerror(errno));
            return std::nullopt;
        }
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
    other.descriptor_ = -1;
}

LockedPackFile::~LockedPackFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

fs::path LockedPackFile::markerPath() const { return fs::path(path_.string() + ".pending"); }

std::optional<std::uint64_t> LockedPackFile::markedLength() const {
    int marker = ::open(markerPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (marker < 0) {
        return std::nullopt;
    }
    std::uint8_t bytes[20];
    ssize_t got = ::read(marker, bytes, sizeof bytes);
    ::close(marker);
    if (got != static_cast<ssize_t>(sizeof bytes) || std::memcmp(bytes, kMarkerMagic, 8) != 0 ||
        getU32(bytes + 16) != checksumOf(bytes, 16)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(getU32(bytes + 8)) | (static_cast<std::uint64_t>(getU32(bytes + 12)) << 32);
}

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
    if (descriptor >= 0) {
        ::flock(descriptor, LOCK_UN);
    }
    descriptor_ = -1;
    return descriptor;
}

std::uint64_t LockedPackFile::committedLength() const {
    std::uint64_t size = identity().size;
    auto marked = markedLength();
    return marked && *marked < size ? *marked : size;
}

bool LockedPackFile::recover(std::string* error) {
    std::error_code code;
    if (!fs::exists(markerPath(), code)) {
        return true;
    }
    auto marked = markedLength();
    if (marked && *marked < identity().size) {
        if (::ftruncate(descriptor_, static_cast<off_t>(*marked)) != 0 || !sync()) {
            setError(error, "cannot cut off an unfinished write of " + path_.string());
            return false;
        }
    }
    fs::remove(markerPath(), code);
    syncFolderOf(path_);
    return true;
}

bool LockedPackFile::beginAppend(std::uint64_t length, std::string* error) {
    std::vector<std::uint8_t> bytes(kMarkerMagic, kMarkerMagic + 8);
    putU32(bytes, static_cast<std::uint32_t>(length));
    putU32(bytes, static_cast<std::uint32_t>(length >> 32));
    putU32(bytes, checksumOf(bytes.data(), 16));
    // Written beside the marker and renamed, so a marker that exists is always whole.
    fs::path temporary(markerPath().string() + ".new");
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

bool LockedPackFile::commitAppend(std::string* error) {
    if (::unlink(markerPath().c_str()) != 0) {
        setError(error, "cannot finish the write of " + path_.string());
        return false;
    }
    syncFolderOf(path_);
    return true;
}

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

bool LockedPackFile::readAt(std::uint64_t offset, void* buffer, std::size_t count) const {
    return readAt(descriptor_, offset, buffer, count);
}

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
