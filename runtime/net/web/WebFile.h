#pragma once
// One address of the web-file cache: a thread that downloads it once into a local cache file and tells
// every element that asked for it how far it has come (ItemIo::OnDownload on this thread).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Qel2Export.h"
#include "core/system/Thread.h"
#include "platform/wintypes.h"

class Item;

class QEL2_API WebFile : public Thread {
public:
    // Attempt results besides 100 (complete) and HttpDownloader's open codes.
    static constexpr int kNoBuffer = -2;
    static constexpr int kReadFailed = -3;
    static constexpr int kSizeMismatch = -4;
    static constexpr int kCannotSave = -1007;
    static constexpr int kComplete = 100;

    // url: the normalised address (the cache key). requestUrl: the same address in its own case, which
    // is what the server is asked for; empty means url. serverTime is taken over.
    WebFile(const char* url, const char* localName, int checkSize, int compareLength, FILETIME* serverTime,
            const char* requestUrl = nullptr);
    ~WebFile() override;
    WebFile(const WebFile&) = delete;
    WebFile& operator=(const WebFile&) = delete;

    void run() override;
    void on_end_thread() override;

    // Lists and locks the user; false (nothing done) once the final message has gone out.
    bool adduser(Item* user, const char* tag);
    // Unlocks every user and empties the list.
    void clear();
    void sendDownloadMsg(int bytes, int percent);
    // One transfer attempt: 100, or a negative code.
    int download();

    std::string getUrl(std::int64_t* created) const;
    std::string getLocFileName(std::int64_t* created) const;
    int isFinish() const { return finished_.load(); }
    int getDownLoadSize() const { return downloaded_.load(); }
    int getDownLoadB() const { return checkSize_ < 1 ? 0 : downloaded_.load() / checkSize_; }
    // True once the server refused the address (status other than 200): a later load starts afresh.
    bool isRefused() const { return refused_.load(); }
    // Asks the thread to end at its next check; waits at most waitMs for it. True when it has ended.
    bool stopAndWait(int waitMs);
    // True when no thread was started or it has left the object for good (the object may be freed).
    bool hasEnded() const { return ended_.load(std::memory_order_acquire); }

    static void setDownloadThreadCount(int count);
    // Web-file transfers started and not settled, and those in progress (read by download elements).
    static int runningCount();
    static int inProgressCount();
    // The cache file name for an address: the cache folder, the address after its scheme with '.', '/',
    // ':', '=' and '?' as '_', then ".tmp".
    static std::string cacheFileName(const std::string& url, const std::string& cacheFolder);
    static bool isWebAddress(const std::string& url);

private:
    bool stopping() const;

    struct User {
        Item* item;
        std::string tag;
    };
    mutable std::mutex usersMutex_;
    std::vector<User> users_;
    std::string localFile_;
    std::string url_;
    std::string requestUrl_;
    int checkSize_;
    int compareLength_;
    std::unique_ptr<FILETIME> serverTime_;
    std::atomic<int> downloaded_{0};
    std::atomic<int> finished_{0};
    std::atomic<bool> refused_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> ended_{true};
    std::int64_t created_;
};
