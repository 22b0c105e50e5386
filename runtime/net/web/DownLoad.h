#pragma once
// The script element class "download": one file fetched over HTTP(S) into a local file on a worker
// thread of its own, started by the element's next update pass, retried every 5 seconds until it has
// arrived, with "OnLoaded" / "OnLoaderr" at the end. Only one such transfer runs at a time in the
// process, and it gives way between blocks to the web-file cache. Plug-ins derive their download
// classes from it and override the virtual operations added here.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/items/ElementIdentity.h"
#include "net/connect/Io.h"
#include "platform/wintypes.h"

class DownLoad;

// The transfer state, kept as long as the element lives.
struct DownLoadData {
    std::string url;
    std::string localFile;
    std::atomic<int> done{0};
    int compareLength = 0;
    std::atomic<int> total{0};
    std::unique_ptr<FILETIME> serverTime;
    DownLoad* element = nullptr;
    Item* owner = nullptr;
};

class QEL2_API DownLoad : public Io {
public:
    static constexpr int kMaxCompareLength = 1024;
    static constexpr int kRetryMs = 5000;

    DownLoad();
    DownLoad(const DownLoad&) = delete;
    DownLoad& operator=(const DownLoad&) = delete;
    ~DownLoad() override;

    QEL_ELEMENT(Io)
    void update() override;
    bool del() override;
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override;
    bool canRelease() override;

    // --- Added operations, in table order ---
    using Io::open;
    // Stores the transfer's parameters; it starts in the next update pass. Always true.
    virtual bool open(Item* owner, const char* url, const char* localFile, int size, int compareLength,
                      FILETIME* serverTime);
    virtual void OnLoaderr();
    virtual void OnLoaded();
    // Every block read, on the worker thread; false ends the transfer early.
    virtual bool OnRead(const char* bytes, int n);

    static const char* GetStaticRecordName() { return "download"; }
    int getDownloadPercent();
    int getFileSize(int* done);
    const char* getFileName();
    void* getDownLoadData() { return data_.get(); }
    // The local name for a url given without one: '/' as '_', ':' as a blank.
    static std::string localNameFor(const std::string& url);

private:
    void work();
    bool transfer();
    bool stopping() const;
    // Runs the script procedure on the user-interface thread (next update pass) and waits for it.
    void runProcedureOnInterfaceThread(const char* name);
    void report(const char* name);

    std::unique_ptr<DownLoadData> data_;
    std::thread worker_;
    std::atomic<bool> started_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> workerRunning_{false};
    // The hand-off of script procedures to the update pass.
    std::mutex handOffMutex_;
    std::condition_variable handOffDone_;
    std::string pendingProcedure_;
};
