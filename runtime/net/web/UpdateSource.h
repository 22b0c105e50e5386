#pragma once
// UpdateSource ("UpdateSource"): brings a local pack up to date with a source folder on an HTTP
// server. The server publishes an update listing (core/files/UpdateListing.h) naming every file of the
// folder with its size and checksum; the element fetches the listing into the pack, downloads every
// file that is missing or different into the pack, writes the kinds that must live on disk out beside
// the pack (programs and libraries as name + ".znew", which the plug-in loader puts in place), and
// compacts the pack. All of it runs on the element's thread 0; the getters let the user-interface
// thread show progress.
//
// Outside input is held to the pack's folder (the installation): listing names that are absolute,
// carry a drive or "..", or would reach through a linked folder to somewhere else are refused. Programs
// and libraries are fetched only when the listing is authenticated by its detached signature
// (core/files/UpdateSignature.h), and kept only when their own bytes verify against a signature of
// their own (the file's address + ".sig"), since the listing's checksum does not bind them; otherwise
// they are refused with a message and the data files still update. A file on disk is only ever
// replaced by a complete one (written beside it, then renamed).
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

namespace files {
class PackData;
enum class SignatureCheck;
}

class QEL2_API UpdateSource : public Item {
public:
    // What downafile gives for a file that arrived and went into the pack.
    static constexpr int kFileDone = 100;
    // What downafile gives for a program or library whose own signature does not verify.
    static constexpr int kRefused = -5;
    static constexpr int kBlock = 10240;
    static constexpr const char* kTestServerFolder = "http://127.0.0.1/rallo/";

    UpdateSource();
    UpdateSource(const UpdateSource&) = delete;
    UpdateSource& operator=(const UpdateSource&) = delete;
    ~UpdateSource() override;

    QEL_ELEMENT(Item)
    void update() override;
    using Item::run;
    // The body of thread 0.
    void run() override;

    // --- Added operations, in table order ---
    // During compaction, for each entry copied; nothing by default.
    virtual int OnAdjustFile(const char* name, int index, int count);
    // Nothing by default; the updater never calls it.
    virtual void OnAddFileToPack(const char* name, const char* file);

    void setDownLoadUrl(const char* url);
    void setDirFileName(const char* name, int checksum, int size);
    // Opens the pack at path as this element's update pack; the process's current folder becomes the
    // pack's folder, which is the folder files are written out to.
    void openPack(const char* path);
    void copyDirectToPack(const char* folder);
    // Non-zero lets queued downloads proceed; 0 holds them before the next file.
    void pause(int run);
    int getNeedDownSize() const { return neededSize_.load(); }
    int getDownSize() const { return neededSize_.load(); }
    unsigned long willDownLoadSize() const { return willDownloadSize_.load(); }
    std::string getCurDownFileName() const;
    int getCurDownFileSize() const { return currentSize_.load(); }
    int getCurDownFileSizeOk() const { return currentBytes_.load(); }
    int IsEnd() const { return neededSize_.load() == loadedSize_.load(); }
    // Programs and libraries written out or added since start, in the whole process.
    static int IsDownLoadSystemFile();
    // Listed programs and libraries this element refused (no or bad signature, or a name that would
    // leave the installation).
    int getRefusedFileCount() const { return refusedCount_.load(); }
    void addFileToPack(const char* folder, char* path);
    void test();

    // The steps of run, for callers that drive them on their own thread.
    // Returns kFileDone, or what stopped the transfer (HttpDownloader codes, -2 .. -10).
    int downafile(const char* name, std::uint32_t size, std::uint32_t checksum);
    // Compares the listing in the pack with the pack; true when files are to be downloaded.
    bool _checkWillLoadByDir();
    // 1 when the list was emptied, 0 when the element was deleted first.
    int _loadAllFile();
    // Writes a listed file of an executable kind out of the pack beside it when the disk copy differs.
    void outaexefile(const char* name, std::uint32_t size, std::uint32_t checksum);
    bool listingAuthenticated() const { return authenticated_.load(); }

private:
    struct Wanted {
        std::uint32_t size = 0;
        std::uint32_t checksum = 0;
        std::string name;
    };
    // The disk name of a listed name below the pack's folder; empty (with a message) when it would
    // end up outside it.
    std::string diskNameOf(const std::string& name) const;
    // Fetches the signature published as url + ".sig" and checks it over the bytes.
    files::SignatureCheck checkSignature(const std::string& url, const char* bytes, std::size_t size);
    // Checks the listing's signature over the listing's bytes.
    void authenticate(const char* listing, std::size_t size);
    bool stopping() const;
    void setCurrentFile(const std::string& name, std::uint32_t size);

    std::atomic<int> running_{1};
    std::atomic<int> neededSize_{0};
    std::atomic<int> loadedSize_{1};
    mutable std::mutex currentMutex_;
    std::string currentName_;
    std::atomic<int> currentSize_{0};
    std::atomic<int> currentBytes_{0};
    std::deque<Wanted> downloadList_;
    std::string packPath_;
    std::string copyFolder_;
    std::uint32_t listingSize_ = 0;
    std::uint32_t listingChecksum_ = 0;
    std::string listingName_;
    std::string baseUrl_;
    std::atomic<unsigned long> willDownloadSize_{0};
    std::atomic<int> refusedCount_{0};
    std::atomic<bool> authenticated_{false};
    bool started_ = false;
    files::PackData* pack_ = nullptr;
    std::string installFolder_;  // the pack's folder, where files are written out
    std::string temporaryFile_;  // this element's download file, beside the pack
};

// Registers "UpdateSource".
QEL2_API void registerUpdateSourceClass();
