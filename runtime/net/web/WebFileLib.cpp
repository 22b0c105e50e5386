/*
 * Hands out one shared WebFile per normalised address and answers local names on the spot. load
 * turns the address into a key, finds or creates the entry under mapLock, and lists the user with
 * the lock released. The map only finds files; a second list owns them, so remove and replacement
 * leave objects alive until releaseAll stops their threads and deletes them. The web-path pairs
 * are separate data under their own mutex.
 */
#include "net/web/WebFileLib.h"

#include <memory>

#include "core/files/File.h"
#include "core/files/NameRules.h"
#include "core/items/Item.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "net/web/WebFile.h"
#include "platform/gbk.h"

namespace {

// How long shut-down waits for one web file's thread; one that does not end in time is left running
// (and its object kept) rather than freed under it.
constexpr int kStopWaitMs = 3000;

struct WebPaths {
    std::mutex mutex;
    std::vector<std::pair<std::string, std::string>> pairs;
};

WebPaths& webPathList() {
    static auto* paths = new WebPaths();
    return *paths;
}

// Every web file ever made, also those remove took out of the map: shut-down deletes them all.
std::vector<WebFile*>& ownedWebFiles() {
    static auto* files = new std::vector<WebFile*>();
    return *files;
}

std::string withoutFilePrefix(const char* url) {
    std::string text = url ? url : "";
    if (text.compare(0, 8, "file:///") == 0) text.erase(0, 8);
    return text;
}

}  // namespace

WebFileLib::Map WebFileLib::WebFileMap;

std::recursive_mutex& WebFileLib::mapLock() {
    static auto* lock = new std::recursive_mutex();
    return *lock;
}

std::string WebFileLib::cacheKey(const char* url, std::string* requestForm) {
    // Decided on the cleaned form: "http:\\host" is a web address once its backslashes are slashes.
    String cleaned(withoutFilePrefix(url));
    System::getFilePath(cleaned, false);
    std::string key = cleaned.getString();
    platform::gbkLowerInPlace(key);
    if (WebFile::isWebAddress(key)) {
        if (requestForm) *requestForm = cleaned.getString();
        return key;
    }
    String name(withoutFilePrefix(url));
    File::getFullFileName(name);
    if (requestForm) requestForm->clear();
    return name.getString();
}

WebFile* WebFileLib::load(unsigned char, Item* user, const char* url, int checkSize, int compareLength,
                          FILETIME* serverTime, const char* tag) {
    std::string request;
    const std::string key = cacheKey(url, &request);
    std::unique_lock lock(mapLock());
    auto found = WebFileMap.find(key);
    // The entry made for a local name is only a record: its constructor starts no thread.
    if (!WebFile::isWebAddress(key)) {
        if (found == WebFileMap.end()) {
            auto* file = new WebFile(key.c_str(), nullptr, checkSize, compareLength, serverTime);
            ownedWebFiles().push_back(file);
            WebFileMap[key] = file;
        }
        lock.unlock();
        if (user) user->OnDownload(nullptr, key.c_str(), key.c_str(), 0, 100, tag);
        return nullptr;
    }
    // A refused entry is replaced in the map but stays in the owned list, since its thread or a
    // caller may still be using it.
    if (found != WebFileMap.end() && found->second && !found->second->isRefused()) {
        // The sizes and server time of the first load stay in force; those passed now are ignored.
        WebFile* file = found->second;
        lock.unlock();
        // adduser also returns false for null, so user is tested first; otherwise the call below
        // would go through a null pointer.
        if (user && !file->adduser(user, tag)) {
            const std::string local = file->getLocFileName(nullptr);
            System::Print("此文件已经下载完毕..%s 本地文件[%s]\n", key.c_str(), local.c_str());
            user->OnDownload(file, key.c_str(), local.c_str(), 0, 100, tag);
        }
        return file;
    }
    auto* file = new WebFile(key.c_str(), nullptr, checkSize, compareLength, serverTime, request.c_str());
    ownedWebFiles().push_back(file);
    WebFileMap[key] = file;
    lock.unlock();
    // The thread is already running but waits for a listed user, so with a null user nothing is
    // fetched until a later load brings one.
    file->adduser(user, tag);
    return file;
}

// Does not stop a running transfer: its users go on hearing from it.
void WebFileLib::remove(const char* url) {
    const std::string key = cacheKey(url);
    const std::string shown = withoutFilePrefix(url);
    std::lock_guard lock(mapLock());
    if (WebFileMap.erase(key) != 0) {
        System::Print("weblib:remove :%s\n", shown.c_str());
    } else {
        System::Print("weblib:remove no:%s\n", shown.c_str());
    }
}

void WebFileLib::setWebPath(const char* urlPrefix, const char* folder) {
    std::string prefix = files::normalizedFileName(urlPrefix ? urlPrefix : "");
    std::string local = files::normalizedFileName(folder ? folder : "");
    System::Print("set webpath %s %s\n", prefix.c_str(), local.c_str());
    std::lock_guard lock(webPathList().mutex);
    webPathList().pairs.emplace_back(std::move(prefix), std::move(local));
}

// Returns a copy, so the caller can walk it without holding the mutex.
std::vector<std::pair<std::string, std::string>> WebFileLib::webPaths() {
    std::lock_guard lock(webPathList().mutex);
    return webPathList().pairs;
}

void WebFileLib::releaseAll() {
    std::vector<WebFile*> files;
    {
        std::lock_guard lock(mapLock());
        // Taken out under the lock but waited for without it, because a thread inside a user's
        // OnDownload may need mapLock before it can end.
        files.swap(ownedWebFiles());
        WebFileMap.clear();
    }
    // Asks all threads to stop before waiting for the first, so they wind down side by side rather
    // than one after another.
    for (WebFile* file : files) file->stopAndWait(0);
    for (WebFile* file : files) {
        if (file->stopAndWait(kStopWaitMs)) delete file;
    }
    std::lock_guard lock(webPathList().mutex);
    webPathList().pairs.clear();
}
