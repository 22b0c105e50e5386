#pragma once
// LoadFiles ("loadfiles"): loads its list of files into the file cache on a thread of its own and
// shows its progress by its own width, which grows from 0 to the width it was created with. When every
// file is processed it calls OnLoadok and the script procedure "onloadok". Each loaded file stays held
// by the element, so the cached contents stay in memory while it lives. "autoAddFile" writes the web
// files fetched since its creation into its own script file as "addfile" lines.
#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"

class File;

class QEL2_API LoadFiles : public Item {
public:
    LoadFiles();
    ~LoadFiles() override;

    QEL_ELEMENT(Item)
    void OnCreated() override;
    void update() override;
    using Item::run;
    // The body of thread 0.
    void run() override;
    bool OnDelete() override;
    // Called once the whole list is processed; nothing by default.
    virtual void OnLoadok();

    // Appends the cache key of the name to the list.
    void addfile(const char* name);
    void autoAddFile();
    // Percent of the list processed; 100 for an empty list.
    int getLoaded() const;
    // Takes the current client width as the full width and begins: with ownThread the element is
    // locked and its thread loads the list; without, the caller drives the loading with loadNext (on
    // the user-interface thread). OnCreated begins with a thread.
    void beginLoading(bool ownThread);
    // Processes the next record (the thread's step): loads it through the cache, or leaves it without a
    // file when it cannot be loaded. False once nothing is left (the completion is then handed to the
    // next update pass).
    bool loadNext();
    std::size_t listSize() const { return list_.size(); }
    bool isLoaded(std::size_t index) const { return index < list_.size() && list_[index].file != nullptr; }

    // A web file fetched by the web-file cache: its address and when its entry was made (ms of
    // System::currentTimeMillis), in the cache's key order.
    struct FetchedFile {
        std::string url;
        std::int64_t created = 0;
    };
    // Where "autoAddFile" learns the fetched web files (the web-file cache installs it).
    static void setFetchedFiles(std::function<std::vector<FetchedFile>()> source);
    // The target relative to a base folder ("c:/a/b/c" and "c:/a/b/x.gif" give "../x.gif"); unchanged
    // when they have nothing in common.
    static std::string relativePath(const std::string& target, const std::string& base);

private:
    bool _isInList(const char* name) const;

    struct Record {
        std::string name;
        File* file = nullptr;
    };
    std::vector<Record> list_;
    int fullWidth_ = 0;
    std::atomic<int> loadedCount_{0};
    std::int64_t created_;
    std::atomic<bool> loadedFlag_{false};
    bool started_ = false;
    int shownCount_ = -1;
    // Addresses "autoAddFile" has written already: written once only.
    std::set<std::string> written_;
};

// Registers "loadfiles".
QEL2_API void registerLoadFilesClass();
