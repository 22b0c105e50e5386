#pragma once
// Lessonfetch ("Lessonfetch.zll"): rows that download a lesson pack over HTTP into "RecvData/" beside
// the page, check a copy already there, share a download with another row of the same file, and open
// the player page once the pack is whole.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/items/ElementIdentity.h"
#include "core/items/Item.h"
#include "net/web/DownLoad.h"

namespace lessonfetch {

class MyDownload : public DownLoad {
public:
    QEL_ELEMENT_IDENTITY()
    void OnLoaded() override;
    // Set on the download's thread, read by the row on the interface thread.
    bool loaded() const { return loaded_.load(); }
    void markLoaded() { loaded_ = true; }

private:
    std::atomic<bool> loaded_{false};
};

class DownItem;

class DownloadManager : public Item {
public:
    QEL_ELEMENT(Item)
    ~DownloadManager() override;
    void OnCreat() override;
    void OnCreated() override;

    enum class Registration { Accepted, Refused, Shared };
    // Lists the row's download under the file name, or, for a name already listed, hands the row the
    // listed download (Shared). Entries whose download is gone are dropped first.
    Registration enrol(DownItem* row, MyDownload* download, const std::string& name);
    void withdraw(const MyDownload* download);
    bool lists(const MyDownload* download);
    std::size_t size();

private:
    void dropGone();
    struct Entry {
        MyDownload* download;
        std::string name;
    };
    std::vector<Entry> entries_;
};

class DownItem : public Item {
public:
    QEL_ELEMENT(Item)
    ~DownItem() override;
    void OnCreated() override;
    bool OnDelete() override;
    void OnUpdate(std::uint32_t passCount) override;

    void download();
    void stopDownload();
    void play();

    MyDownload* currentDownload() const { return download_; }
    void useDownload(MyDownload* shared);
    bool busy() const { return busy_; }
    int progress() const { return progress_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& downloadFolder() const { return downloadFolder_; }
    Item* gaugeText() const { return text_; }
    Item* playButton() const { return buttons_[2]; }

private:
    bool prepare();
    bool checkCopy();
    void complete();
    void fixTime();
    void showProgress();
    MyDownload* newDownload();

    std::string url_;
    std::int64_t remoteSize_ = 0;
    std::int64_t remoteTime_ = 0;
    std::string fileName_;
    std::string pageFolder_;
    std::string downloadFolder_;
    int progress_ = 0;
    bool busy_ = false;
    bool prepared_ = false;
    bool timeFixPending_ = false;
    bool completed_ = false;
    bool started_ = false;
    MyDownload* download_ = nullptr;
    Item* gauge_ = nullptr;
    Item* bar_ = nullptr;
    Item* text_ = nullptr;
    Item* buttons_[3] = {};
    DownloadManager* manager_ = nullptr;
};

// "test": a page-building aid that closes its window by keyboard.
class KeyCloseProbe : public Item {
public:
    QEL_ELEMENT(Item)
};

}  // namespace lessonfetch
