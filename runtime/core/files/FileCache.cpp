// The memory file cache: its table and lock, cache keys, the current script folder, sweeps and
// shut-down.
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/files/EnvelopeKey.h"
#include "core/files/File.h"
#include "core/files/FileCacheState.h"
#include "core/files/FileUtilities.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace {

constexpr std::int64_t kSweepIntervalMs = 10000;
constexpr int kMaxVisitedEntries = 100000;

struct CacheState {
    std::recursive_mutex mutex;
    MemFileMap table;
    // Files replaced in the table while something still read them (see retireCacheEntry).
    std::vector<File*> retired;
    std::string currentFolder;
    std::int64_t lastSweep = 0;
    bool swept = false;
    std::uint32_t cachedBytes = 0;
    char* (*loadHook)(const char*, int*) = nullptr;
};

CacheState& cache() {
    // Never destroyed: a runtime thread may still release the cache while the process ends.
    static CacheState* state = new CacheState();
    return *state;
}

std::atomic<std::int64_t> loadedBytes{0};

}  // namespace

namespace files {

void addLoadedBytes(std::int64_t delta) { loadedBytes.fetch_add(delta); }

}  // namespace files

bool CompareScriptName::operator()(const std::string& a, const std::string& b) const {
    return platform::gbkCompareNoCase(a, b) < 0;
}

MemFileMap& File::getMemFileMap() { return cache().table; }
std::recursive_mutex& File::cacheLock() { return cache().mutex; }
std::int64_t File::getLoadedBytes() { return loadedBytes.load(); }

void File::retireCacheEntry(File* file) {
    // Its own making's lock is given back: a file made from a buffer is otherwise always locked.
    if (file->madeFromBuffer_) file->unlock();
    if (file->isLock()) {
        cache().retired.push_back(file);
    } else {
        delete file;
    }
}

void File::freeRetiredEntries() {
    std::erase_if(cache().retired, [](File* file) {
        if (file->isLock()) return false;
        delete file;
        return true;
    });
}

File* File::findFileInMem(const char* key) {
    std::lock_guard guard(cacheLock());
    auto found = cache().table.find(key ? key : "");
    return found == cache().table.end() ? nullptr : found->second;
}

void File::getFullFileName(String& name) {
    std::string& text = name.getString();
    if (!platform::isAbsoluteName(text)) {
        std::lock_guard guard(cacheLock());
        text = cache().currentFolder + text;
    }
    System::getFilePath(name, false);
    platform::gbkLowerInPlace(name.getString());
}

void File::setCurPath(const char* path) {
    std::string_view given = path ? path : "";
    std::lock_guard guard(cacheLock());
    std::string& folder = cache().currentFolder;
    if (platform::isAbsoluteName(given)) {
        folder = std::string(given);
    } else {
        folder += given;
    }
    String reduced{folder};
    System::getFilePath(reduced, true);
    folder = reduced.getString();
}

const char* File::getCurPath() {
    std::lock_guard guard(cacheLock());
    return cache().currentFolder.c_str();
}

void File::checkFreeFileBuf() {
    std::lock_guard guard(cacheLock());
    CacheState& state = cache();
    std::int64_t now = System::currentTimeMillis();
    if (!state.swept) {
        state.swept = true;
        state.lastSweep = now;
        return;
    }
    if (now - state.lastSweep < kSweepIntervalMs) {
        return;
    }
    state.lastSweep = now;
    freeRetiredEntries();
    state.cachedBytes = 0;
    int visited = 0;
    for (auto it = state.table.begin(); it != state.table.end() && visited < kMaxVisitedEntries; ++visited) {
        File* file = it->second;
        if (!file->isLock() && file->isTomeout(now)) {
            it = state.table.erase(it);
            delete file;
            continue;
        }
        // Only what stays is counted: the total describes the cache after the sweep.
        if (file->size() > 0) {
            state.cachedBytes += static_cast<std::uint32_t>(file->size());
        }
        ++it;
    }
}

void File::releaseAllMemFile() {
    std::lock_guard guard(cacheLock());
    CacheState& state = cache();
    int visited = 0;
    for (auto& [name, file] : state.table) {
        if (++visited > kMaxVisitedEntries) {
            break;
        }
        if (name.find("RC:/") != std::string::npos) {
            file->unlock();
        }
    }
    visited = 0;
    for (auto it = state.table.begin(); it != state.table.end() && visited < kMaxVisitedEntries; ++visited) {
        File* file = it->second;
        if (file->isLock()) {
            ++it;
            continue;
        }
        System::Print("relase file %s\n", it->first.empty() ? "NO" : it->first.c_str());
        it = state.table.erase(it);
        delete file;
    }
    freeRetiredEntries();
    state.cachedBytes = 0;
}

std::uint32_t File::getAllMemFileSize() {
    std::lock_guard guard(cacheLock());
    return cache().cachedBytes;
}

void File::setDESKey(const char key[8]) { files::setReplaceableKeyHalf(reinterpret_cast<const std::uint8_t*>(key)); }

void File::regLoadFilePrc(char* (*hook)(const char*, int*)) {
    std::lock_guard guard(cacheLock());
    cache().loadHook = hook;
}

std::string getFullFileNameFrom(const char* baseFile, const char* name) {
    if (!name) {
        return {};
    }
    if (!baseFile || platform::isAbsoluteName(name)) {
        return name;
    }
    std::string_view base(baseFile);
    std::string folder;
    std::size_t slash = base.rfind('/');
    if (base.find('.', 1) != std::string_view::npos && slash != std::string_view::npos) {
        folder = std::string(base.substr(0, slash + 1));
    }
    String key{folder + name};
    File::getFullFileName(key);
    return key.getString();
}

int getDiskFileSize(const char* path) {
    std::int64_t size = files::getDiskFileSize(path ? path : "");
    return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
}

void showMemFileList() {
    std::string text;
    {
        std::lock_guard guard(File::cacheLock());
        if (cache().table.empty()) {
            return;
        }
        text = "SAVE MEM.........................\r\n";
        for (const auto& [name, file] : cache().table) {
            text += name + "   " + std::to_string(file->size()) + " islock=" + (file->isLock() ? "true" : "false") +
                    "   LOADTM=" + std::to_string(file->getLoadDelay()) + "  \r\n";
        }
    }
    System::openNotepad(text.c_str(), static_cast<int>(text.size()));
}
