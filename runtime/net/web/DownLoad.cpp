/*
 * Carries one download from stored parameters to a finished local file, split between the thread
 * that calls update() and a worker. open() or fun() fill data_, update() checks the url and starts
 * work(), and work() repeats transfer() until it succeeds or stopping() turns true. The counters
 * done and total are atomic so progress can be read meanwhile; the strings have no lock, so open()
 * and fun() leave them alone once started_ is set. Script procedures travel back through report(),
 * which leaves a name for a later update() to run.
 */
#include "net/web/DownLoad.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/items/Param.h"
#include "core/system/System.h"
#include "net/web/HttpDownloader.h"
#include "net/web/WebFile.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace {

constexpr int kBlockSize = 1024;
// Also the longest a sleeping or waiting worker takes to look at stopping() again, so raising it
// slows down deletion and exit.
constexpr int kWaitStepMs = 100;
constexpr int kBlockPauseMs = 20;

// DownLoad transfers in progress in the process; only the first to raise it from 0 transfers.
std::atomic<int> transferCounter{0};

int codeOf(const char* name) { return System::hascord(name); }

}  // namespace

DownLoad::DownLoad() : data_(std::make_unique<DownLoadData>()) { data_->element = this; }

// The worker uses this object's members, so it has to be joined before they are destroyed. Setting
// stop_ first ends its loops, and the notify cuts short a wait for a script procedure that no
// update() will run any more.
DownLoad::~DownLoad() {
    stop_ = true;
    handOffDone_.notify_all();
    if (worker_.joinable()) worker_.join();
}

int DownLoad::ISTHISCLASS(int code) {
    static const int downloadCode = codeOf("DownLoad");
    return code == downloadCode ? 1 : Io::ISTHISCLASS(code);
}

const char* DownLoad::GetRecordName() { return GetStaticRecordName(); }
Item* DownLoad::clone() { return new DownLoad(); }
const char* DownLoad::getClassName() { return "DownLoad"; }
std::intptr_t DownLoad::netFun(int code, const char* data, IOMSG& message) { return Io::netFun(code, data, message); }

bool DownLoad::open(Item* owner, const char* url, const char* localFile, int size, int compareLength,
                    FILETIME* serverTime) {
    // The worker reads these without a lock: once it has started they stay as they are.
    if (started_.load()) return true;
    data_->owner = owner;
    data_->url = url ? url : "";
    data_->localFile = localFile ? localFile : "";
    data_->total = size;
    // transfer() reads this many bytes into its block of kBlockSize, also 1024, so the cap keeps
    // the comparison inside that buffer.
    data_->compareLength = std::min(compareLength, kMaxCompareLength);
    if (serverTime) data_->serverTime = std::make_unique<FILETIME>(*serverTime);
    return true;
}

std::intptr_t DownLoad::fun(int code, const char* args, Item* caller) {
    static const int openCode = codeOf("open");
    if (code != openCode) return Io::fun(code, args, caller);
    if (started_.load()) return 1;
    PARAM values[3];
    // Arguments are optional from the right: with only a url given, count is 1 and the local file
    // and compare length keep their earlier values.
    const int count = Item::getParamByStr("ssi", args, values, -1);
    if (count >= 1 && values[0].text) data_->url = values[0].text;
    if (count >= 2 && values[1].text) data_->localFile = values[1].text;
    if (count >= 3) data_->compareLength = std::min(values[2].value, kMaxCompareLength);
    return 1;
}

void DownLoad::OnLoaderr() {}
void DownLoad::OnLoaded() {}
bool DownLoad::OnRead(const char*, int) { return true; }

int DownLoad::getDownloadPercent() {
    const int total = data_->total.load();
    // The product is formed in 64 bits because done * 100 passes the int range from about 21 MB
    // on. An unknown size gives 0 percent rather than a division by zero.
    return total < 1 ? 0 : static_cast<int>(static_cast<std::int64_t>(data_->done.load()) * 100 / total);
}

int DownLoad::getFileSize(int* done) {
    if (done) *done = data_->done.load();
    return data_->total.load();
}

const char* DownLoad::getFileName() { return data_->localFile.c_str(); }

std::string DownLoad::localNameFor(const std::string& url) {
    std::string name = url;
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        } else if (c == ':') {
            c = ' ';
        }
    }
    return name;
}

bool DownLoad::del() {
    if (!Io::del()) return false;
    // Only signals the worker and does not wait for it; canRelease() holds the element back until
    // the thread has ended.
    stop_ = true;
    handOffDone_.notify_all();
    return true;
}

// Keeps the caller from blocking: the join comes only after workerRunning_ has dropped, when the
// thread has nothing left but to return. An element that never started has no joinable thread and
// goes straight to the base class.
bool DownLoad::canRelease() {
    if (workerRunning_.load()) return false;
    if (worker_.joinable()) worker_.join();
    return Io::canRelease();
}

bool DownLoad::stopping() const { return stop_.load() || System::SYSTEMWILLEXIT.load() != 0; }

void DownLoad::update() {
    Io::update();
    {
        // A procedure the worker handed over runs here, then the worker goes on.
        std::unique_lock lock(handOffMutex_);
        if (!pendingProcedure_.empty()) {
            // The name is taken out and the lock released before the script runs, so the procedure
            // is not executed while handOffMutex_ is held.
            const std::string name = std::move(pendingProcedure_);
            pendingProcedure_.clear();
            lock.unlock();
            if (!isDestroyed()) scriptprc(name.c_str(), nullptr, nullptr);
            lock.lock();
            handOffDone_.notify_all();
        }
    }
    // Once started, the url belongs to the worker (it may put "http://" in front).
    if (started_.load() || isDestroyed()) return;
    const std::string& url = data_->url;
    if (url.empty()) return;
    if (url.find("//") != std::string::npos && url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) return;
    if (data_->localFile.empty() || data_->localFile == "?") data_->localFile = localNameFor(url);
    // Both flags are set before the thread exists. started_ stops a second start and later
    // parameter changes, and workerRunning_ makes canRelease() refuse from the first moment; the
    // worker clears it as its last step.
    started_ = true;
    workerRunning_ = true;
    worker_ = std::thread([this] {
        work();
        workerRunning_ = false;
    });
}

// Called on the worker. The wait is timed because the exit flag changes without a notify on this
// condition variable, so it has to be polled.
void DownLoad::runProcedureOnInterfaceThread(const char* name) {
    std::unique_lock lock(handOffMutex_);
    pendingProcedure_ = name;
    // Bounded by the element's end and the exit: a procedure not run by then is dropped.
    while (!pendingProcedure_.empty() && !stopping()) {
        handOffDone_.wait_for(lock, std::chrono::milliseconds(kWaitStepMs));
    }
    pendingProcedure_.clear();
}

// The script procedure is handed over first, then the virtual of the same event is called here on
// the worker thread. Overrides of OnLoaded and OnLoaderr therefore must not assume the thread that
// calls update().
void DownLoad::report(const char* name) {
    if (stopping()) return;
    runProcedureOnInterfaceThread(name);
    if (std::strcmp(name, "OnLoaded") == 0) {
        OnLoaded();
    } else {
        OnLoaderr();
    }
}

void DownLoad::work() {
    DownLoadData& data = *data_;
    if (data.url.find("//") == std::string::npos) data.url = "http://" + data.url;
    System::Print("!!!download url=%s\n", data.url.c_str());
    while (!stopping()) {
        // The increment is the claim: whoever sees 1 owns the slot. A second worker sees 2, takes
        // its increment back and tries again 100 ms later, so each raise needs exactly one
        // matching decrement.
        if (++transferCounter > 1) {
            --transferCounter;
            platform::sleepMs(kWaitStepMs);
            continue;
        }
        const bool ok = transfer();
        --transferCounter;
        if (ok || stopping()) return;
        // The retry pause is cut into 50 steps of 100 ms so that a stop does not have to wait out
        // the full 5 seconds. The slot is already free by now, so another download can go ahead.
        for (int waited = 0; waited < kRetryMs && !stopping(); waited += kWaitStepMs) {
            platform::sleepMs(kWaitStepMs);
        }
        if (stopping()) return;
        System::Print("re download[%s] [%s]\n", data.url.c_str(), data.localFile.c_str());
    }
}

bool DownLoad::transfer() {
    DownLoadData& data = *data_;
    // Each attempt fetches the whole body with a new downloader, so the count restarts from zero.
    data.done = 0;
    HttpDownloader downloader;
    // Only stop_ is passed on, since openUrl() adds the exit flag to the check by itself.
    downloader.setStopCheck([this] { return stop_.load(); });
    if (downloader.openUrl(data.url.c_str(), nullptr) != 0) {
        System::Print("download[%s] [%s] err\n", data.url.c_str(), data.localFile.c_str());
        report("OnLoaderr");
        return false;
    }
    // A size given to open() wins over the server's length. If neither is known total stays 0, and
    // the size check after the loop is skipped.
    if (data.total < 1) {
        data.total = downloader.getContentLength();
        System::Print("web file=%d\n", data.total.load());
    }
    char block[kBlockSize];
    for (int i = 0; !stopping(); ++i) {
        // The first pass never gives way, because the target is opened only when i is 0 and a
        // continue here still advances i. The limit is 2 because a waiting worker briefly raises
        // the counter from 1 to 2 while testing the slot.
        if (i > 0 && (WebFile::inProgressCount() > 0 || transferCounter.load() > 2)) {
            platform::sleepMs(kWaitStepMs);
            System::Print("[%s sleep]  %d %d\n", data.url.c_str(), i, WebFile::inProgressCount());
            continue;
        }
        if (i == 0) {
            std::string local;
            if (data.compareLength > 0 && HttpDownloader::readFileStart(data.localFile, data.compareLength, local)) {
                // No output file is open yet, so this read only fills block and leaves the
                // existing file untouched. An empty local file still asks for one byte, which then
                // differs in length and counts as changed.
                const int first = downloader.read(block, std::max(1, static_cast<int>(local.size())));
                if (first < 0) return false;
                if (first == static_cast<int>(local.size()) && std::memcmp(block, local.data(), local.size()) == 0) {
                    System::Print("文件[%s]未修改\n", data.localFile.c_str());
                    // A matching start is taken as an unchanged file. Setting done to total lets
                    // the size check pass, so OnLoaded is reported without writing anything.
                    data.done = data.total.load();
                    break;
                }
                if (!downloader.openFile(data.localFile.c_str(), data.serverTime.get())) {
                    report("OnLoaderr");
                    return false;
                }
                // These bytes were read before the file was open, so they must be written by hand
                // or the new file would lack its beginning.
                downloader.writeBlock(block, first);
                data.done += first;
                if (first == 0) break;
            } else if (!downloader.openFile(data.localFile.c_str(), data.serverTime.get())) {
                report("OnLoaderr");
                return false;
            }
        }
        // read() also writes the block to the open file, so OnRead() sees bytes that are already
        // stored.
        const int count = downloader.read(block, kBlockSize);
        System::Print("[%s] %d\n", data.url.c_str(), i);
        if (count < 0) return false;
        if (count == 0) break;
        data.done += count;
        if (!OnRead(block, count)) break;
        platform::sleepMs(kBlockPauseMs);
    }
    // Must come before the report: closing renames the finished file to its target, and OnLoaded
    // may want to use it.
    downloader.close();
    if (data.done != data.total && data.total > 0) {
        System::Print("download file err true sz=%d dnsz=%d\n", data.total.load(), data.done.load());
        report("OnLoaderr");
        return false;
    }
    System::Print("download[%s] ok  readsz=%d filesz=%d loc=%s\n", data.url.c_str(), data.done.load(),
                  data.total.load(), data.localFile.c_str());
    report("OnLoaded");
    return true;
}
