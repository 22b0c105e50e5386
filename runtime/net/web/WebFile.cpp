/*
 * Fetches one web address into a local cache file on a thread of its own and reports progress to
 * the listed users. The constructor settles the address and the cache file name and starts the
 * thread; run waits until adduser has listed somebody, calls download for one attempt and passes
 * the outcome on through sendDownloadMsg. Completion and hopeless failures empty the list and end
 * the thread, while other failures are tried again. usersMutex_ guards the list, and atomics carry
 * the progress, stop and end flags between threads.
 */
#include "net/web/WebFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/files/File.h"
#include "core/files/NameRules.h"
#include "core/items/Item.h"
#include "core/script/ScriptOrigin.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "net/web/HttpDownloader.h"
#include "platform/paths.h"

namespace {

constexpr int kBlockSize = 1024;
constexpr int kUserWaitMs = 12;
constexpr int kRetryMs = 50;
// One block of 1024 bytes per pause holds a transfer to roughly 50 KB a second.
constexpr int kBlockPauseMs = 20;

// Process-wide counts that run raises and lowers around download(), so waiting for a user or
// between attempts is not counted.
std::atomic<int> runningTransfers{0};
std::atomic<int> transfersInProgress{0};
std::atomic<int> userlessWaitLimit{20};

std::mutex cacheFolderMutex;
// The last current folder that was not a web address, used under cacheFolderMutex. The string is
// never destroyed, so it stays usable during static destruction.
std::string& cacheFolder() {
    static auto* folder = new std::string;
    return *folder;
}


}  // namespace

bool WebFile::isWebAddress(const std::string& url) {
    return url.compare(0, 7, "http://") == 0 || url.compare(0, 8, "https://") == 0;
}

std::string WebFile::cacheFileName(const std::string& url, const std::string& folder) {
    // From the '/' before the host, so the name starts with '_'; a secure address keeps an 's' in
    // front, so it never shares a cache file with the plain one.
    const std::size_t from = url.compare(0, 8, "https://") == 0 ? 4 : 6;
    std::string name = url.size() > from ? url.substr(from) : std::string();
    for (char& c : name) {
        if (c == '.' || c == '/' || c == ':' || c == '=' || c == '?') c = '_';
    }
    return folder + name + ".tmp";
}

WebFile::WebFile(const char* url, const char* localName, int checkSize, int compareLength, FILETIME* serverTime,
                 const char* requestUrl)
    : checkSize_(checkSize), compareLength_(compareLength), created_(System::currentTimeMillis()) {
    String cleaned(files::normalizedFileName(url ? url : ""));
    System::getFilePath(cleaned, false);
    url_ = cleaned.getString();
    requestUrl_ = requestUrl && *requestUrl ? requestUrl : url_;
    if (serverTime) serverTime_ = std::make_unique<FILETIME>(*serverTime);
    localFile_ = localName ? localName : url_;
    {
        std::lock_guard lock(cacheFolderMutex);
        const std::string current = File::getCurPath();
        // While the current folder is itself a web address, the folder remembered from an earlier
        // construction stays in use, because a cache file cannot be created under an address.
        if (current.find("http://") == std::string::npos && current.find("https://") == std::string::npos) {
            cacheFolder() = current;
        }
        if (isWebAddress(localFile_)) {
            // The name is read later under another current folder (a fetched script runs with its
            // address as its folder): a relative cache folder is taken from the working folder.
            std::string folder = cacheFolder();
            if (!platform::isAbsoluteName(folder)) {
                std::error_code error;
                const std::string working = platform::toGbkName(std::filesystem::current_path(error));
                if (!error) folder = working + "/" + folder;
            }
            localFile_ = cacheFileName(localFile_, folder);
            System::Print("web file:locfilename=%s\n", localFile_.c_str());
        }
    }
    if (isWebAddress(url_)) {
        // Cleared before start, since a quick thread may reach on_end_thread before start returns
        // and its true must not be overwritten. When no thread starts it is set back, or
        // stopAndWait would wait for nothing.
        ended_ = false;
        if (!start()) ended_ = true;
    }
}

// The thread's last touch of the object: from here on it may be freed.
void WebFile::on_end_thread() { ended_.store(true, std::memory_order_release); }

WebFile::~WebFile() = default;

void WebFile::setDownloadThreadCount(int count) { userlessWaitLimit = count; }
int WebFile::runningCount() { return runningTransfers.load(); }
int WebFile::inProgressCount() { return transfersInProgress.load(); }

bool WebFile::stopping() const { return stop_.load() || System::SYSTEMWILLEXIT.load() != 0; }

// Sets the flag and polls every 5 ms: 3000 allows up to 600 sleeps, while 0 only asks and returns
// the present state.
bool WebFile::stopAndWait(int waitMs) {
    stop_ = true;
    for (int waited = 0; !hasEnded() && waited < waitMs; waited += 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return hasEnded();
}

// Each entry takes its own lock on the user, so one listed twice is also unlocked twice by clear.
// finished_ is read under the mutex it is set under, so a user is either in the final message's
// copy or turned away here.
bool WebFile::adduser(Item* user, const char* tag) {
    std::lock_guard lock(usersMutex_);
    if (finished_.load() || !user) return false;
    user->lock();
    users_.push_back({user, tag ? tag : ""});
    return true;
}

void WebFile::clear() {
    std::lock_guard lock(usersMutex_);
    for (User& user : users_) user.item->unlock();
    users_.clear();
}

std::string WebFile::getUrl(std::int64_t* created) const {
    if (created) *created = created_;
    return url_;
}

std::string WebFile::getLocFileName(std::int64_t* created) const {
    if (created) *created = created_;
    return localFile_;
}

// A percent of 0 asks for the figure to be worked out from downloaded_; other values, negative
// error codes included, go out as given.
void WebFile::sendDownloadMsg(int bytes, int percent) {
    std::vector<User> users;
    {
        std::lock_guard lock(usersMutex_);
        if (finished_.load()) return;
        if (percent == 0) {
            // With checkSize_ 1000 and 250 bytes received this gives 25. The cap of 99 keeps 100
            // for completion, and the 64-bit product avoids the overflow an int would reach past
            // about 21 MB.
            percent = checkSize_ >= 1 ? std::min(99, static_cast<int>(static_cast<std::int64_t>(downloaded_) * 100 /
                                                                       checkSize_))
                                      : 0;
        } else if (percent == kComplete) {
            // Set under the lock, so a user added from now on is answered by its loader instead.
            finished_ = 1;
        }
        // The calls run on a copy, without usersMutex_, so a user may reach adduser again from
        // OnDownload without a deadlock.
        users = users_;
    }
    // Users stay locked while listed, so none goes away during its call.
    for (const User& user : users) {
        user.item->OnDownload(this, url_.c_str(), localFile_.c_str(), bytes, percent, user.tag.c_str());
    }
}

void WebFile::run() {
    System::Print("download....%s checksz=%d\n", url_.c_str(), checkSize_);
    while (!stopping()) {
        // The constructor starts the thread before anybody can be listed, so each attempt first
        // waits here for a user.
        for (;;) {
            {
                std::lock_guard lock(usersMutex_);
                if (!users_.empty()) break;
            }
            if (stopping()) return;
            sleep(kUserWaitMs);
        }
        ++runningTransfers;
        ++transfersInProgress;
        const int result = download();
        --transfersInProgress;
        --runningTransfers;
        if (stopping()) return;
        if (result == kComplete) {
            System::Print("download[%s] ok\n", url_.c_str());
            // The message goes out before clear, which drops the locks that keep the users alive
            // during their calls.
            sendDownloadMsg(downloaded_, kComplete);
            clear();
            return;
        }
        // refused_ is set ahead of the message, so a user that loads the address again from inside
        // OnDownload already gets a new WebFile.
        if (result == HttpDownloader::kBadStatus || result == kCannotSave || result == HttpDownloader::kRedirectRefused) {
            // Retrying cannot help: the users hear it once and a later load starts afresh.
            refused_ = true;
            sendDownloadMsg(0, result);
            clear();
            return;
        }
        // Other failures leave the users listed: they hear the code after each failed attempt,
        // until one succeeds or the thread is told to stop.
        sendDownloadMsg(0, result);
        sleep(kRetryMs);
    }
}

int WebFile::download() {
    downloaded_ = 0;
    // A negative checkSize_ accepts whatever non-empty cache file is there, without asking the
    // server.
    if (checkSize_ < 0 && getDiskFileSize(localFile_.c_str()) > 0) {
        System::Print("download ok,file in ...\n");
        return kComplete;
    }
    HttpDownloader downloader;
    downloader.setStopCheck([this] { return stop_.load(); });
    // What is fetched from a trusted script origin, or as the start file, may run as script: no redirect
    // may carry it past the origin rule. Each hop stays with the address's own origin or goes to a
    // trusted one; other transfers follow redirects as before.
    bool mayRunAsScript = script::isTrustedScriptOrigin(requestUrl_.c_str());
    {
        std::lock_guard lock(usersMutex_);
        for (const User& user : users_) mayRunAsScript = mayRunAsScript || user.tag == "start";
    }
    if (mayRunAsScript) {
        downloader.setRedirectCheck([origin = script::originOf(requestUrl_.c_str())](const std::string& to) {
            // An address without an origin gives an empty string; without the empty test, two of
            // those would count as the same origin.
            const std::string hop = script::originOf(to.c_str());
            return (!hop.empty() && hop == origin) || script::isTrustedScriptOrigin(to.c_str());
        });
    }
    if (const int opened = downloader.openUrl(requestUrl_.c_str(), nullptr); opened != 0) {
        if (opened == HttpDownloader::kRedirectRefused) {
            System::Print("import refused, origin not trusted [%s]\n", downloader.refusedRedirect().c_str());
        }
        System::Print("open [%s] [%s] err\n", url_.c_str(), localFile_.c_str());
        return opened;
    }
    char block[kBlockSize];
    for (int i = 0;; ++i) {
        // run tests stopping() again before it looks at the result, so this code does not reach
        // the users.
        if (stopping()) return kReadFailed;
        System::Print("[WebFile %s] %d\n", url_.c_str(), i);
        if (i == 0) {
            std::string local;
            // Compares the start of the cache file with as many bytes from the server, at most one
            // block. With compareLength_ 16, equal first 16 bytes count as unchanged and the rest
            // is not fetched.
            if (compareLength_ > 0 && HttpDownloader::readFileStart(localFile_, std::min(compareLength_, kBlockSize), local)) {
                const int first = downloader.read(block, static_cast<int>(local.size() ? local.size() : 1));
                if (first < 0) {
                    System::Print("download err %d [%s]\n", first, url_.c_str());
                    return kReadFailed;
                }
                if (first == static_cast<int>(local.size()) && std::memcmp(block, local.data(), local.size()) == 0) {
                    System::Print("文件[%s]未修改\n", localFile_.c_str());
                    // Stands in for a full transfer, so the size check after the loop passes.
                    downloaded_ = checkSize_;
                    break;
                }
                if (!downloader.openFile(localFile_.c_str(), serverTime_.get())) return kCannotSave;
                if (first == 0) break;
                // This block was read before the cache file was opened, so it has to be written
                // explicitly; the reads further down need no such call.
                downloader.writeBlock(block, first);
                downloaded_ += first;
            } else if (!downloader.openFile(localFile_.c_str(), serverTime_.get())) {
                return kCannotSave;
            }
        }
        const int count = downloader.read(block, kBlockSize);
        if (count < 0) {
            System::Print("download err %d [%s]\n", count, url_.c_str());
            return kReadFailed;
        }
        if (count == 0) break;
        downloaded_ += count;
        sendDownloadMsg(downloaded_, 0);
        sleep(kBlockPauseMs);
    }
    // Checked only for a positive checkSize_; with 0 or less any length is accepted. A mismatch
    // makes run start the whole transfer again.
    if (downloaded_ != checkSize_ && checkSize_ > 0) {
        System::Print("download file err true sz=%d dnsz=%d\n", checkSize_, downloaded_.load());
        return kSizeMismatch;
    }
    downloader.close();
    System::Print("download ok %s\n", url_.c_str());
    return kComplete;
}
