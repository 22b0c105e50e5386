#include "core/files/PackData.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/files/Checksum.h"
#include "core/files/FileUtilities.h"
#include "core/files/NameRules.h"
#include "core/system/System.h"
#include "platform/paths.h"

namespace files {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBlock = 65536;

void setError(std::string* error, std::string text) {
    if (error) {
        *error = std::move(text);
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Writes by any pack of this process. A reader looks at its file again after one, and otherwise at most
// every kRecheckMs: another process's change shows within that time, and until then the reader keeps
// reading the complete old contents, which no writer changes in place.
std::atomic<std::uint64_t> packWrites{0};
constexpr std::int64_t kRecheckMs = 100;

// Counts a write when it ends, whether it succeeded or not (a failed one may have cut the file back).
struct WriteNote {
    WriteNote() = default;
    WriteNote(const WriteNote&) = delete;
    WriteNote& operator=(const WriteNote&) = delete;
    ~WriteNote() { packWrites.fetch_add(1); }
};

// A clock read without entering the kernel: the check it paces costs as much as a small read.
std::int64_t coarseMs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Where the directory of a pack with a trailer begins (the pack as it counts, after a killed writer).
std::optional<std::uint64_t> directoryOffsetOf(const LockedPackFile& file) {
    const std::uint64_t length = file.committedLength();
    std::uint8_t tail[kPackTrailerSize];
    if (length < kPackTrailerSize || !file.readAt(length - kPackTrailerSize, tail, sizeof tail)) {
        return std::nullopt;
    }
    auto trailer = parsePackTrailer(tail, length);
    if (!trailer) {
        return std::nullopt;
    }
    return trailer->directoryOffset;
}

bool isScriptName(std::string_view inner) {
    return inner.find(".gml", 1) != std::string_view::npos || inner.find(".zml", 1) != std::string_view::npos;
}

}  // namespace

PackData::PackData(std::string_view path)
    : path_(normalizedFileName(path)),
      packName_("zpack<" + std::string(path) + ">://"),
      filePath_(fs::absolute(platform::resolve(path))) {
    basePath_ = path_;
    if (!platform::isAbsoluteName(basePath_)) {
        basePath_ = normalizedFileName(platform::toGbkName(fs::current_path())) + "/" + basePath_;
    }
    std::size_t dot = basePath_.rfind('.');
    if (dot != std::string::npos && basePath_.find('/', dot) == std::string::npos) {
        basePath_.resize(dot);
    }
    System::Print("######## PACK:open %s", path_.c_str());
    System::Print("######## PACK:name %s", packName_.c_str());
    System::Print("\n######## PATH=%s\n", basePath_.c_str());
    // Scripts of the pack name their other files relative to its folder from now on.
    std::error_code code;
    fs::current_path(filePath_.parent_path(), code);
    reload();
}

PackData::~PackData() { closeReader(); }

void PackData::closeReader() {
    if (reader_ >= 0) {
        ::close(reader_);
        reader_ = -1;
    }
}

bool PackData::ensureCurrent(std::string* error) {
    // Read before the look at the file, so a write that ends meanwhile brings another look.
    const std::uint64_t writes = packWrites.load();
    const std::int64_t now = coarseMs();
    if (reader_ >= 0 && readFrom_) {
        if (writes == checkedWrites_ && now - checkedAtMs_ < kRecheckMs) {
            return true;
        }
        if (LockedPackFile::identityOf(reader_) == *readFrom_) {
            checkedWrites_ = writes;
            checkedAtMs_ = now;
            return true;
        }
    }
    closeReader();
    directory_.clear();
    readFrom_.reset();
    auto file = LockedPackFile::open(filePath_, LockedPackFile::Access::Read, kFileWaitMs, error);
    if (!file || !readDirectory(*file, error)) {
        readFrom_.reset();
        return false;
    }
    reader_ = file->releaseDescriptor();
    checkedWrites_ = writes;
    checkedAtMs_ = now;
    return true;
}

std::string PackData::innerName(std::string_view name) const {
    if (startsWith(name, "zpack<")) {
        std::size_t separator = name.find(">://");
        if (separator != std::string_view::npos) {
            name.remove_prefix(separator + 4);
        }
    }
    if (startsWith(name, "./")) {
        name.remove_prefix(2);
    }
    std::string inner = normalizedFileName(name);
    if (inner.size() > basePath_.size() && startsWith(inner, basePath_)) {
        inner.erase(0, basePath_.size() + 1);
    }
    return inner;
}

bool PackData::readDirectory(const LockedPackFile& file, std::string* error) {
    directory_.clear();
    readFrom_ = file.identity();
    std::uint64_t length = file.committedLength();
    std::uint8_t tail[kPackTrailerSize];
    if (length < kPackTrailerSize || !file.readAt(length - kPackTrailerSize, tail, sizeof tail)) {
        setError(error, path_ + " has no pack trailer");
        return false;
    }
    auto trailer = parsePackTrailer(tail, length);
    if (!trailer) {
        setError(error, path_ + " has no pack trailer");
        return false;
    }
    std::vector<std::uint8_t> bytes(trailer->directorySize);
    if (!file.readAt(trailer->directoryOffset, bytes.data(), bytes.size())) {
        setError(error, path_ + ": the directory read fell short");
        return false;
    }
    std::string reason;
    auto parsed = parsePackDirectory(bytes.data(), bytes.size(), trailer->directoryOffset, &reason);
    if (!parsed) {
        setError(error, path_ + ": " + reason);
        return false;
    }
    directory_ = std::move(*parsed);
    return true;
}

int PackData::reload(std::string* error) {
    std::lock_guard lock(mutex_);
    closeReader();
    if (!ensureCurrent(error)) {
        System::Print("loadAllFilePackHead err end\n");
        return -1;
    }
    return static_cast<int>(directory_.size());
}

std::optional<EntryBytes> PackData::readEntry(std::string_view name, std::uint32_t start, std::uint32_t count,
                                              std::string* error, ReadPurpose purpose) {
    std::lock_guard lock(mutex_);
    if (!ensureCurrent(error)) {
        return std::nullopt;
    }
    std::string inner = innerName(name);
    auto found = directory_.find(inner);
    if (found == directory_.end() || found->second.size <= start) {
        setError(error, "no entry " + inner + " in " + path_);
        return std::nullopt;
    }
    const PackEntry& entry = found->second;
    std::uint32_t length = entry.size - start;
    if (count > 0 && count < length) {
        length = count;
    }
    EntryBytes bytes(static_cast<std::size_t>(length) + 1);
    ++entryReads_;
    if (!LockedPackFile::readAt(reader_, static_cast<std::uint64_t>(entry.offset) + start, bytes.data(), length)) {
        setError(error, "entry " + inner + " of " + path_ + " is cut short");
        return std::nullopt;
    }
    bytes[length] = 0;
    const bool scriptName = isScriptName(inner);
    if (start == 0 && length == entry.size && (scriptName || purpose == ReadPurpose::kScript) &&
        checksumOf(bytes.data(), length) != entry.checksum) {
        setError(error, scriptName ? "entry " + inner + " of " + path_ + " does not match its checksum"
                                   : "script entry " + inner + " does not match its checksum");
        return std::nullopt;
    }
    return bytes;
}

std::uint64_t PackData::entryReads() const {
    std::lock_guard lock(mutex_);
    return entryReads_;
}

std::optional<PackEntry> PackData::findEntry(std::string_view name, std::uint32_t size, std::uint32_t checksum) {
    std::lock_guard lock(mutex_);
    ensureCurrent(nullptr);
    auto found = directory_.find(innerName(name));
    if (found == directory_.end() || (size != 0 && found->second.size != size) ||
        (checksum != 0 && found->second.checksum != checksum)) {
        return std::nullopt;
    }
    return found->second;
}

std::vector<PackEntry> PackData::entries() {
    std::lock_guard lock(mutex_);
    ensureCurrent(nullptr);
    std::vector<PackEntry> list;
    for (const auto& [name, entry] : directory_) {
        list.push_back(entry);
    }
    return list;
}

std::uint64_t PackData::usedBytes() {
    std::lock_guard lock(mutex_);
    ensureCurrent(nullptr);
    std::uint64_t used = 0;
    for (const auto& [name, entry] : directory_) {
        used += packEntryFootprint(entry);
    }
    return used;
}

std::optional<LockedPackFile> PackData::openForWrite(std::string* error) {
    auto file = LockedPackFile::open(filePath_, LockedPackFile::Access::Write, kFileWaitMs, error);
    if (!file) {
        fileMessage("open pack wt err %s\n", path_.c_str());
        return std::nullopt;
    }
    if (!file->recover(error)) {
        return std::nullopt;
    }
    return file;
}

bool PackData::writeDirectoryAt(const LockedPackFile& file, std::uint64_t position, std::string* error) {
    std::vector<std::uint8_t> bytes = serializePackDirectory(directory_);
    std::vector<std::uint8_t> trailer = serializePackTrailer(static_cast<std::uint32_t>(bytes.size()));
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    if (!file.writeAt(position, bytes.data(), bytes.size()) || ::ftruncate(file.descriptor(), static_cast<off_t>(position + bytes.size())) != 0 ||
        !file.sync()) {
        System::Print("saveAllHead err %d\n", -1);
        setError(error, "cannot write the directory of " + path_);
        return false;
    }
    return true;
}

int PackData::addFile(std::string_view file, std::optional<std::string_view> name, std::uint32_t expectedChecksum,
                      std::string* error) {
    System::Print("PackData map to file model,addFileToPack\n");
    std::string inner = innerName(name ? *name : file);
    if (inner.size() < 2 || !isConfinedName(inner)) {
        setError(error, "refused inner name \"" + inner + "\"");
        return kPackBadName;
    }
    std::int64_t size = getDiskFileSize(file);
    std::FILE* source = size > 0 ? waitOpenForRead(file) : nullptr;
    if (!source) {
        setError(error, "missing or empty file " + std::string(file));
        return kPackSourceMissing;
    }
    struct Closer {
        std::FILE* file;
        ~Closer() { std::fclose(file); }
    } closer{source};

    std::lock_guard lock(mutex_);
    WriteNote note;
    auto pack = openForWrite(error);
    if (!pack) {
        return kPackNotWritable;
    }
    // The new data goes where the directory is now, and the new directory behind it: the old one
    // would otherwise stay in the file as dead bytes, one more with every add.
    std::uint64_t position = 0;
    std::optional<std::uint64_t> directory;
    if (pack->identity().size > 0) {
        std::string reason;
        if (readDirectory(*pack, &reason) && !(directory = directoryOffsetOf(*pack))) {
            reason = "no directory offset";
        }
        if (!directory) {
            System::Print("....err \n");
            // Every add would be refused again (the source updater retries for ever): the damaged
            // bytes are kept under a name of their own and a new pack starts in their place.
            if (!moveAside(reason, error)) {
                return kPackNotAPack;
            }
            pack.reset();
            auto fresh = openForWrite(error);
            if (!fresh) {
                return kPackNotWritable;
            }
            pack.emplace(std::move(*fresh));
            if (pack->identity().size > 0 && (!readDirectory(*pack, error) || !(directory = directoryOffsetOf(*pack)))) {
                return kPackNotAPack;  // another writer put a damaged file there meanwhile
            }
        }
    }
    if (directory) {
        position = *directory;
    } else {
        directory_.clear();
    }
    if (position + static_cast<std::uint64_t>(size) > std::numeric_limits<std::uint32_t>::max()) {
        setError(error, path_ + " would grow beyond 4 GiB");
        return kPackTooLarge;
    }
    System::Print("addFileToPack %s ofs=%llu %llu\n", inner.c_str(), static_cast<unsigned long long>(position),
                  static_cast<unsigned long long>(position));
    if (!pack->beginOverwrite(position, error)) {
        return kPackWriteFailed;
    }
    auto rollBack = [&](int result, std::string reason) {
        setError(error, std::move(reason));
        std::string ignored;
        pack->recover(&ignored);
        readDirectory(*pack, &ignored);
        return result;
    };
    FileChecksum checksum;
    std::vector<char> block(kCopyBlock);
    std::uint64_t copied = 0;
    while (copied < static_cast<std::uint64_t>(size)) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - copied));
        std::size_t got = std::fread(block.data(), 1, want, source);
        if (got == 0) {
            return rollBack(kPackWriteFailed, "read of " + std::string(file) + " fell short");
        }
        checksum.update(block.data(), got);
        if (!pack->writeAt(position + copied, block.data(), got)) {
            return rollBack(kPackWriteFailed, "write to " + path_ + " failed");
        }
        copied += got;
    }
    if (expectedChecksum != 0 && checksum.value() != expectedChecksum) {
        return rollBack(kPackChecksumDiffers, std::string(file) + " does not match its expected checksum");
    }
    if (!pack->sync()) {
        return rollBack(kPackWriteFailed, "cannot flush " + path_);
    }
    PackDirectory previous = directory_;
    directory_[inner] = PackEntry{static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(size), checksum.value(), inner};
    if (!writeDirectoryAt(*pack, position + copied, error) || !pack->commitAppend(error)) {
        directory_ = std::move(previous);
        return rollBack(kPackWriteFailed, error ? *error : std::string());
    }
    readFrom_ = pack->identity();
    return kPackAdded;
}

bool PackData::moveAside(const std::string& reason, std::string* error) {
    // The first free name "<pack>.damaged", "<pack>.damaged2", ...; never over an earlier one.
    for (int number = 1; number <= kMaxDamagedCopies; ++number) {
        fs::path aside(filePath_.string() + ".damaged" + (number > 1 ? std::to_string(number) : std::string()));
        if (::renameat2(AT_FDCWD, filePath_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            syncFolderOf(filePath_);
            System::Print("pack %s damaged (%s): kept as %s\n", path_.c_str(), reason.c_str(),
                          platform::toGbkName(aside).c_str());
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    setError(error, path_ + " is damaged (" + reason + ") and cannot be moved aside: " + std::strerror(errno));
    return false;
}

bool PackData::removeEntry(std::string_view name, std::string* error) {
    std::lock_guard lock(mutex_);
    WriteNote note;
    auto pack = openForWrite(error);
    if (!pack) {
        return false;
    }
    std::optional<std::uint64_t> position;
    if (!readDirectory(*pack, error) || !(position = directoryOffsetOf(*pack))) {
        return false;
    }
    std::string inner = innerName(name);
    if (directory_.erase(inner) == 0) {
        setError(error, "no entry " + inner + " in " + path_);
        return false;
    }
    System::Print("pack remove %s\n", inner.c_str());
    // The shorter directory takes the place of the old one.
    if (!pack->beginOverwrite(*position, error) || !writeDirectoryAt(*pack, *position, error) || !pack->commitAppend(error)) {
        std::string ignored;
        pack->recover(&ignored);
        readDirectory(*pack, &ignored);
        return false;
    }
    readFrom_ = pack->identity();
    return true;
}

int PackData::compact(const Progress& progress, std::uint64_t minimumUnused, std::string* error) {
    std::lock_guard lock(mutex_);
    WriteNote note;
    auto pack = openForWrite(error);
    if (!pack) {
        return -1;
    }
    std::uint64_t fileSize = pack->identity().size;
    if (fileSize == 0) {
        return 0;
    }
    if (!readDirectory(*pack, error)) {
        return -1;
    }
    std::uint64_t used = 0;
    for (const auto& [name, entry] : directory_) {
        used += packEntryFootprint(entry);
    }
    if (fileSize < used || fileSize - used < minimumUnused) {
        return 0;
    }
    System::Print("数据整理:%llu %llu\n", static_cast<unsigned long long>(fileSize), static_cast<unsigned long long>(used));

    fs::path temporary(filePath_.string() + ".tmp");
    int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        setError(error, "cannot create " + temporary.string());
        return -1;
    }
    auto fail = [&](std::string reason) {
        ::close(out);
        std::error_code code;
        fs::remove(temporary, code);
        setError(error, std::move(reason));
        std::string ignored;
        readDirectory(*pack, &ignored);
        return -1;
    };
    int count = 0;
    for (const auto& [name, entry] : directory_) {
        count += name.size() >= 2 ? 1 : 0;
    }
    PackDirectory compacted;
    std::vector<char> block(kCopyBlock);
    std::uint64_t position = 0;
    int index = 0;
    for (const auto& [name, entry] : directory_) {
        if (name.size() < 2) {
            continue;
        }
        if (progress) {
            progress(name.c_str(), ++index, count);
        }
        for (std::uint64_t copied = 0; copied < entry.size;) {
            std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), entry.size - copied));
            if (!pack->readAt(entry.offset + copied, block.data(), want) ||
                ::pwrite(out, block.data(), want, static_cast<off_t>(position + copied)) != static_cast<ssize_t>(want)) {
                return fail("cannot copy entry " + name + " of " + path_);
            }
            copied += want;
        }
        PackEntry moved = entry;
        moved.offset = static_cast<std::uint32_t>(position);
        compacted[name] = moved;
        position += entry.size;
    }
    std::vector<std::uint8_t> tail = serializePackDirectory(compacted);
    std::vector<std::uint8_t> trailer = serializePackTrailer(static_cast<std::uint32_t>(tail.size()));
    tail.insert(tail.end(), trailer.begin(), trailer.end());
    if (::pwrite(out, tail.data(), tail.size(), static_cast<off_t>(position)) != static_cast<ssize_t>(tail.size()) ||
        ::fsync(out) != 0) {
        return fail("cannot write the compacted " + path_);
    }
    if (::rename(temporary.c_str(), filePath_.c_str()) != 0) {
        fileMessage("remv2 %s %d", path_.c_str(), errno);
        return fail("cannot replace " + path_);
    }
    syncFolderOf(filePath_);
    // The kept descriptor holds the replaced file; let it go now rather than at the next read.
    closeReader();
    LockedPackFile::Identity identity{};
    if (auto reopened = LockedPackFile::open(filePath_, LockedPackFile::Access::Read, 0, nullptr)) {
        identity = reopened->identity();
    }
    ::close(out);
    directory_ = std::move(compacted);
    readFrom_ = identity;
    System::Print("adjust ok %d %d\n", index, count);
    return index;
}

}  // namespace files
