// File objects: loading (through the cache or directly), sharing and reading.
#include "core/files/File.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/files/Envelope.h"
#include "core/files/EnvelopeKey.h"
#include "core/files/FileCacheState.h"
#include "core/files/FileUtilities.h"
#include "core/files/PackData.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "platform/paths.h"

namespace {

// The fopen mode of a load mode: its leading mode letters ("rb" of "rb;map").
std::string fopenMode(const char* mode) {
    std::string result;
    for (const char* c = mode ? mode : ""; *c && std::strchr("rwab+", *c); ++c) {
        result += *c;
    }
    return result.empty() ? "rb" : result;
}

// StringMethod::load reads whole files through the cache, with the keep time the runtime gives
// script and text files.
bool readThroughCache(const char* name, std::string& contents) {
    File file(name, "rb", 300000);
    if (file.size() < 1 || !file.getFileBuf()) {
        return false;
    }
    contents.assign(file.getFileBuf(), static_cast<std::size_t>(file.size()));
    return true;
}

const bool cacheReaderInstalled = (setWholeFileReader(readThroughCache), true);

}  // namespace

File::File() : File(300000) {}

File::File(int keepMs) : keepTime_(std::min(keepMs, kMaxKeepMs)) { lastUse_ = System::currentTimeMillis(); }

File::File(const char* name, const char* mode, int keepMs, files::ReadPurpose purpose) : File(keepMs) {
    lock();
    load(name, mode, purpose);
    unlock();
}

File::~File() {
    {
        std::lock_guard guard(cacheLock());
        auto& table = getMemFileMap();
        auto found = table.find(name_);
        if (found != table.end() && found->second == this) {
            table.erase(found);
        }
    }
    free();
}

void File::unlock() {
    lastUse_ = System::currentTimeMillis();
    lockCount_.fetch_sub(1);
}

void File::release() {
    if (!isLock()) {
        delete this;
    }
}

bool File::isTomeout(std::int64_t& now) const { return keepTime_ < 0 || now - lastUse_.load() > keepTime_; }

void File::free() {
    if (shared_) {
        File* cached = shared_;
        shared_ = nullptr;
        content_ = nullptr;
        cached->unlock();
    } else if (content_) {
        delete[] content_;
        content_ = nullptr;
        files::addLoadedBytes(-size_);
    }
    name_.clear();
    size_ = 0;
    readPosition_ = 0;
    uncheckedPackEntry_ = false;
}

void File::shareFrom(File* cached) {
    cached->lock();
    shared_ = cached;
    content_ = cached->content_;
    size_ = cached->size_;
}

char* File::load(const char* name, const char* mode, files::ReadPurpose purpose) {
    lock();
    std::lock_guard guard(cacheLock());
    checkFreeFileBuf();
    std::string_view given = name ? name : "";
    if (given.substr(0, 8) == "file:///") {
        given.remove_prefix(8);
    }
    String keyText{std::string(given)};
    getFullFileName(keyText);
    std::string key = keyText.getString();
    if (key.find(".tmp") != std::string::npos) {
        keepTime_ = -1;
    }
    free();
    auto& table = getMemFileMap();
    if (auto found = table.find(key); found != table.end() && keepTime_ >= 0) {
        if (purpose == files::ReadPurpose::kScript && found->second->uncheckedPackEntry_) {
            // What runs as script is what was checked: the cached bytes never were.
            readDirect(key, mode, purpose);
        } else {
            name_ = key;
            shareFrom(found->second);
        }
    } else if (mode && std::strstr(mode, "map")) {
        table[key] = this;
        readDirect(key, mode, purpose);
    } else if (keepTime_ > 0) {
        // The cached File is made and shared while the (recursive) cache lock is held, so a sweep on
        // another thread cannot take it away in between.
        std::string cachedMode = std::string(mode ? mode : "rb") + ";map";
        auto* cached = new File(std::string(given).c_str(), cachedMode.c_str(), keepTime_, purpose);
        if (cached->content_) {
            name_ = key;
            shareFrom(cached);
        } else {
            delete cached;
        }
    } else {
        readDirect(key, mode, purpose);
    }
    unlock();
    return content_;
}

void File::readDirect(const std::string& key, const char* mode, files::ReadPurpose purpose) {
    free();
    name_ = key;
    std::int64_t started = System::currentTimeMillis();
    std::size_t length = 0;
    char* bytes = nullptr;
    bool packEntry = false;
    if (auto entry = files::readPackEntry(key, purpose)) {
        packEntry = true;
        length = entry->size() - 1;
        bytes = new char[entry->size()];
        std::memcpy(bytes, entry->data(), entry->size());
    } else {
        std::int64_t diskSize = files::getDiskFileSize(key);
        std::FILE* file = diskSize > 0 ? platform::openFile(key, fopenMode(mode).c_str()) : nullptr;
        if (file) {
            bytes = new char[static_cast<std::size_t>(diskSize) + 1]();
            length = std::fread(bytes, 1, static_cast<std::size_t>(diskSize), file);
            std::fclose(file);
            if (length != static_cast<std::size_t>(diskSize)) {
                System::Print("read of %s fell short: %zu of %lld bytes\n", key.c_str(), length,
                              static_cast<long long>(diskSize));
                delete[] bytes;
                bytes = nullptr;
            }
        }
    }
    loadDelay_ = static_cast<std::uint32_t>(System::currentTimeMillis() - started);
    if (!bytes) {
        return;
    }
    bytes[length] = 0;
    auto opened = files::openEnvelope(reinterpret_cast<std::uint8_t*>(bytes), length, files::envelopeKey());
    if (!opened.ok) {
        System::Print("cannot open %s: %s\n", key.c_str(), opened.error.c_str());
        delete[] bytes;
        return;
    }
    content_ = bytes;
    size_ = static_cast<int>(opened.size);
    uncheckedPackEntry_ = packEntry && purpose != files::ReadPurpose::kScript;
    files::addLoadedBytes(size_);
}

int File::fread(void* buffer, int count) {
    if (!content_) {
        return -1;
    }
    int available = std::max(0, size_ - readPosition_);
    int copied = std::clamp(count, 0, available);
    std::memcpy(buffer, content_ + readPosition_, static_cast<std::size_t>(copied));
    readPosition_ += copied;
    return copied;
}

int File::getc() {
    if (!content_ || readPosition_ >= size_) {
        return 0;
    }
    return static_cast<unsigned char>(content_[readPosition_++]);
}

int File::fseek(std::int32_t offset, int origin) {
    std::int64_t position = offset;
    if (origin == 1) {
        position += readPosition_;
    } else if (origin == 2) {
        position += size_;
    }
    // Taken unsigned, a negative result is beyond the size too.
    if (position < 0 || position > size_) {
        position = size_;
    }
    readPosition_ = static_cast<int>(position);
    return readPosition_;
}

void File::createFileByPointBuf(const char* name, const char* data, int size) {
    std::lock_guard guard(cacheLock());
    auto& table = getMemFileMap();
    if (madeFromBuffer_) {
        // Made again under another name: the entry under the old name goes, and the object keeps the
        // one lock its first making took.
        auto previous = table.find(name_);
        if (previous != table.end() && previous->second == this) table.erase(previous);
    }
    free();
    name_ = name ? name : "";
    size_ = std::max(size, 0);
    content_ = new char[static_cast<std::size_t>(size_) + 1];
    if (size_ > 0) {
        std::memcpy(content_, data, static_cast<std::size_t>(size_));
    }
    content_[size_] = 0;
    files::addLoadedBytes(size_);
    if (!madeFromBuffer_) lock();
    madeFromBuffer_ = true;
    auto [entry, entered] = table.try_emplace(name_, this);
    if (!entered && entry->second != this) {
        // The name had an entry already: this one takes its place, and the old one is freed once
        // nothing reads it any more (it is no longer in the table, so no sweep would find it).
        File* replaced = entry->second;
        entry->second = this;
        retireCacheEntry(replaced);
    }
}
