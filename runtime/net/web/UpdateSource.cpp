// The source updater element.
#include "net/web/UpdateSource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/files/File.h"
#include "core/files/FileUtilities.h"
#include "core/files/MyZpack.h"
#include "core/files/NameRules.h"
#include "core/files/PackData.h"
#include "core/files/UpdateListing.h"
#include "core/files/UpdateSignature.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "net/web/HttpDownloader.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr int kListingRetryMs = 1000;
constexpr int kFileRetryMs = 3000;
constexpr int kPausedStepMs = 50;
// Retry pauses are slept in steps of this length, so a stop request is noticed after about one
// step instead of after the whole pause.
constexpr int kWaitStepMs = 50;
// A signature is a few hundred bytes; more than this is no signature.
constexpr int kSignatureLimit = 16384;

// Counts the program files written out by all updaters of the process together; it is atomic
// because their worker threads raise it while others read it.
std::atomic<int> systemFileCount{0};
// Each updater downloads into a file of its own.
std::atomic<int> temporaryCounter{0};

int codeOf(const char* name) { return System::hascord(name); }

void removeFile(const std::string& name) {
    // The error_code overload reports a failure here instead of throwing; a file that is already
    // gone is no problem for the callers.
    std::error_code ignored;
    fs::remove(platform::resolve(name), ignored);
}

// Whether path lies inside folder (both resolved through their links as far as they exist).
bool staysInside(const fs::path& path, const fs::path& folder) {
    std::error_code error;
    const fs::path base = fs::weakly_canonical(folder, error);
    if (error) return false;
    const fs::path real = fs::weakly_canonical(path, error);
    if (error) return false;
    // Compares path components, not characters, so "/inst2/a" does not pass as lying inside
    // "/inst".
    auto [baseEnd, realAt] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
    // The base must be used up with something left over in the path: the folder itself does not
    // count as inside.
    return baseEnd == base.end() && realAt != real.end();
}

}  // namespace

UpdateSource::UpdateSource() = default;
UpdateSource::~UpdateSource() = default;

int UpdateSource::ISTHISCLASS(int code) {
    static const int own = codeOf("UpdateSource");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}

Item* UpdateSource::clone() { return new UpdateSource(); }
const char* UpdateSource::getClassName() { return "UpdateSource"; }
const char* UpdateSource::GetRecordName() { return "UpdateSource"; }

int UpdateSource::OnAdjustFile(const char*, int, int) { return 0; }
void UpdateSource::OnAddFileToPack(const char*, const char*) {}

std::intptr_t UpdateSource::fun(int code, const char* args, Item* caller) {
    static const int openCode = codeOf("open");
    static const int copyCode = codeOf("copyDirectToPack");
    static const int pauseCode = codeOf("pause");
    static const int testCode = codeOf("test");
    if (code == openCode) {
        openPack(args);
    } else if (code == copyCode) {
        copyDirectToPack(args);
    } else if (code == pauseCode) {
        pause(StringMethod::toBoolean(args) ? 1 : 0);
    } else if (code == testCode) {
        test();
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

// A null url becomes an empty one, and update() starts no thread for a url shorter than two
// characters.
void UpdateSource::setDownLoadUrl(const char* url) { baseUrl_ = url ? url : ""; }

// Checksum and size arrive as int and are kept as the same 32 bits unsigned, so -1 is stored as
// 4294967295. For downafile a 0 in either means that there is no expected value to compare with.
void UpdateSource::setDirFileName(const char* name, int checksum, int size) {
    listingName_ = name ? files::normalizedFileName(name) : "";
    listingChecksum_ = static_cast<std::uint32_t>(checksum);
    listingSize_ = static_cast<std::uint32_t>(size);
}

void UpdateSource::test() {
    setDownLoadUrl(kTestServerFolder);
    setDirFileName("rallo.dir", 0, 0);
}

// Only remembers the folder. run() does the copying as its first step, so the call has to come
// before the update pass that starts the thread.
void UpdateSource::copyDirectToPack(const char* folder) { copyFolder_ = folder ? folder : ""; }

// The argument is the running state: 1 lets _loadAllFile go on, 0 makes it idle. It is looked at
// between files, so a download already under way is finished first, and fetching the listing does
// not look at it.
void UpdateSource::pause(int run) { running_ = run; }

int UpdateSource::IsDownLoadSystemFile() { return systemFileCount.load(); }

std::string UpdateSource::getCurDownFileName() const {
    // The worker replaces this string while other threads ask for it, so it is copied out under
    // the lock.
    std::lock_guard lock(currentMutex_);
    return currentName_;
}

void UpdateSource::setCurrentFile(const std::string& name, std::uint32_t size) {
    {
        std::lock_guard lock(currentMutex_);
        currentName_ = name;
    }
    currentSize_ = static_cast<int>(size);
    currentBytes_ = 0;
}

void UpdateSource::openPack(const char* path) {
    if (!path || !*path) return;
    packPath_ = path;
    const std::size_t slash = packPath_.find_last_of("/\\");
    // The slash is kept so that a pack in the root, "/p.dat", yields "/" and not an empty name; a
    // bare file name yields ".".
    const std::string folder = slash == std::string::npos ? std::string(".") : packPath_.substr(0, slash + 1);
    std::error_code error;
    // Made absolute before the working directory changes below; a relative folder would mean a
    // different place afterwards.
    const fs::path folderPath = fs::absolute(platform::resolve(folder), error).lexically_normal();
    // Scripts name the installation's files relative to the pack's folder from now on.
    fs::current_path(folderPath, error);
    installFolder_ = platform::toGbkName(folderPath);
    while (installFolder_.size() > 1 && installFolder_.back() == '/') installFolder_.pop_back();
    temporaryFile_ = installFolder_ + "/updtmp" + std::to_string(temporaryCounter.fetch_add(1)) + ".dat";
    pack_ = files::openPack(packPath_);
}

// The thread gets a single chance, on the first pass: started_ is set even when the url is too
// short. Url, listing name, pack and copy folder must therefore be in place before that pass. The
// lock taken here is released at the end of run().
void UpdateSource::update() {
    Item::update();
    if (started_) return;
    started_ = true;
    if (baseUrl_.size() >= 2) {
        lock();
        startThread(0, "UpdateSource");
    }
}

bool UpdateSource::stopping() const { return isDestroyed() || System::SYSTEMWILLEXIT.load() != 0; }

// Turns a name from a listing or pack into a path below the installation folder, or returns an
// empty string, which callers must treat as a refusal. The name is checked as text first and then
// with links resolved, because a harmless-looking name can still pass through a linked folder that
// leads elsewhere.
std::string UpdateSource::diskNameOf(const std::string& name) const {
    const std::string normalized = files::normalizedFileName(name);
    if (installFolder_.empty() || !files::isConfinedName(normalized)) {
        System::Print("refused %s: outside the installation\n", name.c_str());
        return {};
    }
    const std::string disk = installFolder_ + "/" + normalized;
    if (!staysInside(platform::resolve(disk), platform::resolve(installFolder_))) {
        System::Print("refused %s: it leads out of the installation\n", name.c_str());
        return {};
    }
    return disk;
}

// Fetches the detached signature from the same address with ".sig" appended and verifies the given
// bytes against it. Without a public key nothing is fetched and the answer is NoKey, which callers
// treat like any other result that is not Valid.
files::SignatureCheck UpdateSource::checkSignature(const std::string& url, const char* bytes, std::size_t size) {
    const std::string key = files::updatePublicKey();
    if (key.empty()) return files::SignatureCheck::NoKey;
    std::string signature;
    HttpDownloader downloader;
    downloader.setStopCheck([this] { return isDestroyed(); });
    if (downloader.openUrl((url + ".sig").c_str(), nullptr) == 0) {
        char block[kBlock];
        int n = 0;
        // Reading ends as soon as the limit is passed, so memory stays within the limit plus one
        // block, and the oversized result is then judged Invalid below.
        while (signature.size() <= static_cast<std::size_t>(kSignatureLimit) &&
               (n = downloader.read(block, sizeof block)) > 0) {
            signature.append(block, static_cast<std::size_t>(n));
        }
        // A read that broke off leaves only part of a signature, so it is thrown away and ends as
        // Invalid.
        if (n < 0) signature.clear();
    }
    if (signature.empty() || signature.size() > static_cast<std::size_t>(kSignatureLimit)) {
        return files::SignatureCheck::Invalid;
    }
    return files::verifyDetachedSignature(bytes, size, signature.data(), signature.size(), key);
}

void UpdateSource::authenticate(const char* listing, std::size_t size) {
    const files::SignatureCheck check = checkSignature(baseUrl_ + listingName_, listing, size);
    authenticated_ = check == files::SignatureCheck::Valid;
    System::Print("update listing %s: %s\n", listingName_.c_str(), files::signatureCheckText(check));
}

// Reads the listing out of the pack, where run() has put it, and queues the records whose pack
// entry is missing or has another checksum. Returns true only when something is queued, so false
// covers both a failure and an installation that is up to date.
bool UpdateSource::_checkWillLoadByDir() {
    downloadList_.clear();
    // The loaded size runs one too high until the files are written out: with 300 bytes already
    // present it reads 301 during that step and 300 at the end.
    loadedSize_ = 1;
    neededSize_ = 0;
    auto bytes = pack_ ? pack_->readEntry(listingName_) : std::nullopt;
    if (!bytes) {
        files::fileMessage("no %s", listingName_.c_str());
        return false;
    }
    const std::size_t size = bytes->size() - 1;  // the read adds a NUL
    // Must come before the records are filtered below, since the filter and outaexefile both
    // depend on authenticated_.
    authenticate(bytes->data(), size);
    std::string error;
    std::vector<std::string> outside;
    auto records = files::parseUpdateListing(reinterpret_cast<const std::uint8_t*>(bytes->data()), size, &error,
                                             &outside);
    for (const std::string& name : outside) {
        System::Print("refused %s: outside the installation\n", name.c_str());
        ++refusedCount_;
    }
    if (!records) {
        System::Print("update listing %s: %s\n", listingName_.c_str(), error.c_str());
        return false;
    }
    // Programs, libraries and script run: from a listing nobody vouches for, none is fetched or written.
    std::erase_if(*records, [this](const files::ListingRecord& record) {
        if (!files::isSignedKind(record.name) || authenticated_.load()) return false;
        System::Print("refused %s: the listing is not authenticated\n", record.name.c_str());
        ++refusedCount_;
        return true;
    });
    std::uint32_t needed = 0;
    std::uint32_t loaded = 1;
    unsigned long willLoad = 0;
    for (const files::ListingRecord& record : *records) {
        needed += record.size;
        const auto entry = pack_->findEntry(record.name);
        // The checksum alone decides whether the pack's entry is current; the size is not compared
        // here.
        if (entry && entry->checksum == record.checksum) {
            loaded += record.size;
        } else {
            downloadList_.push_back({record.size, record.checksum, record.name});
            willLoad += record.size;
        }
    }
    neededSize_ = static_cast<int>(needed);
    loadedSize_ = static_cast<int>(loaded);
    willDownloadSize_ = willLoad;
    // Current records are offered too, which restores a file that is missing or changed on disk.
    // Those still to be downloaded are passed over, as the pack does not hold their checksum yet;
    // downafile writes them out later.
    for (const files::ListingRecord& record : *records) outaexefile(record.name.c_str(), record.size, record.checksum);
    loadedSize_ = static_cast<int>(loaded - 1);
    System::Print("new file %d size=%u m_dLoadedSize=%u\n", static_cast<int>(downloadList_.size()), needed, loaded - 1);
    return !downloadList_.empty();
}

// Works through the queue from the front. Returns 1 when it is empty, refused files included, and
// 0 when a stop request ended the loop first.
int UpdateSource::_loadAllFile() {
    if (downloadList_.empty()) return 1;
    int round = 0;
    while (!stopping()) {
        if (!running_.load()) {
            platform::sleepMs(kPausedStepMs);
            continue;
        }
        if (++round % 10 == 0) platform::sleepMs(12);
        if (downloadList_.empty()) return 1;
        // A copy, because the size is still needed after pop_front has destroyed the element.
        const Wanted front = downloadList_.front();
        const int result = downafile(front.name.c_str(), front.size, front.checksum);
        if (result == kFileDone) {
            downloadList_.pop_front();
            loadedSize_ += static_cast<int>(front.size);
        } else if (result == kRefused) {
            // Trying again would fetch the same bytes: the file is no longer wanted.
            downloadList_.pop_front();
            // Taken off the total so that the progress can still reach its end: 1000 needed bytes
            // with a refused file of 200 become 800.
            neededSize_ -= static_cast<int>(front.size);
            ++refusedCount_;
        } else {
            // Other results leave the file at the front of the queue, and it is tried again after
            // 3000 ms, without a limit on the attempts.
            for (int waited = 0; waited < kFileRetryMs && !stopping(); waited += kWaitStepMs) {
                platform::sleepMs(kWaitStepMs);
            }
        }
    }
    return 0;
}

// Fetches one file into the temporary file, checks it and adds it to the pack. The checks run in
// the order size, checksum, signature, and all come before addFile, so a body that fails one never
// enters the pack. kFileDone and kRefused are final for _loadAllFile; other results mean try
// again.
int UpdateSource::downafile(const char* name, std::uint32_t size, std::uint32_t checksum) {
    const std::string url = baseUrl_ + (name ? name : "");
    System::Print("downafile  %s loc=%s", url.c_str(), temporaryFile_.c_str());
    setCurrentFile(name ? name : "", size);
    if (!pack_ || temporaryFile_.empty()) return -1;
    std::uint32_t received = 0;
    {
        // The inner block ends the downloader's life before the checks below open the temporary
        // file by name.
        HttpDownloader downloader;
        downloader.setStopCheck([this] { return isDestroyed(); });
        if (const int opened = downloader.openUrl(url.c_str(), nullptr); opened != 0) {
            System::Print("open [%s] [%s] err\n", url.c_str(), temporaryFile_.c_str());
            return opened;
        }
        std::vector<char> buffer(kBlock);
        for (int round = 0;; ++round) {
            if (stopping()) return -10;  // the unfinished download file goes with the downloader
            if (round == 0) downloader.openFile(temporaryFile_.c_str(), nullptr);
            const int n = downloader.read(buffer.data(), kBlock);
            if (n == 0) break;
            if (n < 0) {
                System::Print("download err %d [%s]\n", n, url.c_str());
                return -3;
            }
            received += static_cast<std::uint32_t>(n);
            currentBytes_ = static_cast<int>(received);
            // A pause after every tenth block, on rounds 9, 19 and so on, leaves time for other
            // threads.
            if (round % 10 == 9) platform::sleepMs(10);
        }
        // Closing puts the complete body in place as the download file.
    }
    // A listed size of 0 skips this comparison.
    if (size >= 1 && received != size) {
        System::Print("download file err true sz=%d dnsz=%d\n", static_cast<int>(size), static_cast<int>(received));
        removeFile(temporaryFile_);
        return -4;
    }
    if (checksum != 0) {
        std::uint32_t fileSize = 0;
        std::uint32_t fileChecksum = 0;
        // Size and checksum are taken from the file on disk, so a body that arrived whole but was
        // not stored whole is noticed as well.
        File::GetFileKeyAndSize(temporaryFile_.c_str(), fileSize, fileChecksum);
        if (fileSize != received || fileChecksum != checksum) {
            System::Print("load file [%s],key err:%d/%d\r\n", temporaryFile_.c_str(), static_cast<int>(checksum),
                          static_cast<int>(fileChecksum));
            removeFile(temporaryFile_);
            return 0;
        }
    }
    // The listing's 32-bit checksum is easily matched by other bytes, so a program, library or script
    // must also carry a signature of its own.
    if (name && files::isSignedKind(name)) {
        auto bytes = files::readPartOfFile(temporaryFile_, 0, 0);
        // A file that cannot be read back counts as Invalid and is refused like one with a wrong
        // signature.
        const files::SignatureCheck check =
            bytes ? checkSignature(url, bytes->data(), bytes->size()) : files::SignatureCheck::Invalid;
        if (check != files::SignatureCheck::Valid) {
            System::Print("refused %s: %s\n", name, files::signatureCheckText(check));
            removeFile(temporaryFile_);
            return kRefused;
        }
    }
    System::Print("download ok %s %d %d\n", url.c_str(), static_cast<int>(received), static_cast<int>(size));
    std::string error;
    const int added = pack_->addFile(temporaryFile_, std::string_view(name), checksum, &error);
    removeFile(temporaryFile_);
    if (added < 0) {
        System::Print("update: %s not added: %s\n", name, error.c_str());
        return -1;
    }
    // Only possible after addFile, because outaexefile takes the contents from the pack entry with
    // this checksum.
    outaexefile(name, size, checksum);
    return kFileDone;
}

// Brings the pack's copy of an executable kind of file to the disk when the disk does not have it
// yet. It serves both the files found current by _checkWillLoadByDir and those just added by
// downafile.
void UpdateSource::outaexefile(const char* name, std::uint32_t size, std::uint32_t checksum) {
    if (!name || !files::isExecutableKind(name) || !pack_) return;
    const bool program = files::isProgramKind(name);
    if (program && !authenticated_.load()) return;
    const std::string disk = diskNameOf(name);
    if (disk.empty()) {
        ++refusedCount_;
        return;
    }
    std::uint32_t diskSize = 0;
    std::uint32_t diskChecksum = 0;
    const bool onDisk = File::GetFileKeyAndSize(disk.c_str(), diskSize, diskChecksum) == 1;
    // For a name containing ".avi" an equal size is enough to keep the file on disk, even if its
    // checksum differs.
    if (std::strstr(name, ".avi") && onDisk && diskSize == size) return;
    if (onDisk && diskChecksum == checksum) return;
    // Only the entry the listing describes goes out (a different one is still to be fetched).
    const auto entry = pack_->findEntry(name);
    if (!entry || entry->checksum != checksum) return;
    if (program) {
        ++systemFileCount;
        System::Print("out exe file :%s\n", name);
        // A program is written beside its target, "bin/a.exe" as "bin/a.exe.znew", so the file
        // under the real name keeps its contents here.
        MyZpack::OutOneFileFromPack(pack_, name, (disk + ".znew").c_str());
    } else {
        MyZpack::OutOneFileFromPack(pack_, name, disk.c_str());
        System::Print("out file:%s\n", name);
    }
}

// Moves one file of the copy folder into the pack and writes executable kinds out to the
// installation. The path buffer is overwritten with the normalized name, so it must be writable.
void UpdateSource::addFileToPack(const char* folder, char* path) {
    if (!folder || !path) return;
    std::string normalized = files::normalizedFileName(path);
    std::memcpy(path, normalized.data(), normalized.size());
    std::string folderText = files::normalizedFileName(folder);
    while (folderText.size() > 1 && folderText.back() == '/') folderText.pop_back();
    const std::size_t at = folderText.empty() ? std::string::npos : normalized.find(folderText);
    // The name inside the pack is what follows the folder: "c:/upd/data/a.txt" with folder
    // "c:/upd" becomes "data/a.txt" once the leading slash is dropped. If the folder does not
    // occur in the path, the name stays empty and the file is left alone.
    std::string inner = at == std::string::npos ? std::string() : normalized.substr(at + folderText.size());
    inner.erase(0, inner.find_first_not_of('/'));
    if (inner.empty() || !pack_) {
        System::Print("addFileToPack no %s \n", path);
        return;
    }
    const int added = pack_->addFile(normalized, std::string_view(inner));
    // The source is deleted only after the pack has accepted it, so a failed add loses nothing.
    if (added != files::kPackAdded) {
        System::Print("addFileToPack no %s \n", path);
        return;
    }
    std::error_code error;
    const bool removed = fs::remove(platform::resolve(normalized), error);
    if (removed) {
        System::Print("addFileToPack %s remove %d\n", path, 1);
    } else {
        System::Print("addFileToPack %s remove no %d\n", path, error.value());
    }
    if (!files::isExecutableKind(inner)) return;
    const std::string disk = diskNameOf(inner);
    if (disk.empty()) return;
    // Written straight to its final name, without the ".znew" step that outaexefile uses for
    // programs.
    MyZpack::OutOneFileFromPack(pack_, inner.c_str(), disk.c_str());
    if (files::isProgramKind(inner)) ++systemFileCount;
}

// The worker's whole course: copy the local folder into the pack, make sure the pack holds the
// expected listing, queue and download what differs, then compact the pack. Later steps read what
// earlier ones stored in the pack, so the order matters.
void UpdateSource::run() {
    if (copyFolder_.size() >= 2) {
        const std::string folder = files::normalizedFileName(copyFolder_);
        files::walkFolder(copyFolder_, [this, &folder](const std::string& path) {
            // addFileToPack writes into its path argument, hence a copy of the walker's constant
            // string.
            std::string copy = path;
            addFileToPack(folder.c_str(), copy.data());
        });
    }
    System::Print("run...\n");
    if (pack_) {
        pack_->reload();
        while (!stopping()) {
            const auto entry = pack_->findEntry(listingName_);
            // A listing already in the pack with the expected size and checksum is used as it is,
            // without a download.
            if (entry && entry->size == listingSize_ && entry->checksum == listingChecksum_) break;
            if (downafile(listingName_.c_str(), listingSize_, listingChecksum_) == kFileDone) break;
            for (int waited = 0; waited < kListingRetryMs && !stopping(); waited += kWaitStepMs) {
                platform::sleepMs(kWaitStepMs);
            }
        }
        // The chain stops at the first step that fails, so compacting happens only when files were
        // queued and the queue was worked off; an interrupted update skips it.
        if (!stopping() && _checkWillLoadByDir() && _loadAllFile() == 1) {
            pack_->compact([this](const char* name, int index, int count) { return OnAdjustFile(name, index, count); });
        }
    }
    // Reached on every normal path, stopped or not, and kept last because the element may be freed
    // once it is unlocked.
    unlock();
}

void registerUpdateSourceClass() { System::addClass("UpdateSource", new UpdateSource()); }
