/*
 * Downloads packs for the rows of a page, shows their progress and opens a player once a pack is
 * in place. A DownItem row takes its address, size and date through fun(), builds its gauge and
 * buttons in OnCreated() and starts the download there; OnUpdate() then polls the MyDownload
 * object until it reports itself loaded. Rows of one window meet at a DownloadManager named "dm",
 * which hands a row the existing download when its file name is already listed. The row and the
 * manager's entry each hold their own lock on a download. KeyCloseProbe stands apart and posts
 * keystrokes to its window.
 */
#include "Fetch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "FetchRules.h"
#include "core/system/System.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "render/windows/Window.h"

namespace lessonfetch {

namespace {

// Searches from the window's root item, so the result does not depend on where self sits in the
// page. An item without a window gets null, the same answer as for a name that is not found.
Item* inWindow(Item* self, const char* name) {
    Window* window = self->getWindow();
    return window ? windowAsItem(window)->find(name, true) : nullptr;
}

void show(Item* item, bool visible) {
    if (item) item->setVisible(visible);
}

}  // namespace

// --- MyDownload ---
int MyDownload::ISTHISCLASS(int code) {
    // The code for the class name is computed on the first call and kept. A code that is not this
    // class goes up the base chain, so an object also answers for its base classes.
    static const int own = System::hascord("MyDownload");
    return code == own ? 1 : DownLoad::ISTHISCLASS(code);
}
// The nothrow form makes a failed allocation come back as null instead of an exception.
Item* MyDownload::clone() { return new (std::nothrow) MyDownload(); }
const char* MyDownload::getClassName() { return "MyDownload"; }
const char* MyDownload::GetRecordName() { return DownLoad::GetRecordName(); }

// Rows are not called from here: they notice the end of the download by polling loaded() in
// showProgress().
void MyDownload::OnLoaded() {
    loaded_ = true;
    System::Print("OnLoaded");
}

// --- DownloadManager ---
int DownloadManager::ISTHISCLASS(int code) {
    static const int own = System::hascord("DownloadManager");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* DownloadManager::clone() { return new (std::nothrow) DownloadManager(); }
const char* DownloadManager::getClassName() { return "DownloadManager"; }
const char* DownloadManager::GetRecordName() { return Item::GetRecordName(); }

// Gives back the lock that enrol() took for each entry still listed.
DownloadManager::~DownloadManager() {
    System::Print("下载管理器被杀掉了！！");
    for (Entry& entry : entries_) entry.download->unlock();
}

// A second manager in the same window skips the base creation step when another item already
// answers to "dm".
void DownloadManager::OnCreat() {
    Item* existing = inWindow(this, "dm");
    if (existing != nullptr && existing != this) return;
    Item::OnCreat();
}

void DownloadManager::OnCreated() {
    Item::OnCreated();
    if (Window* window = getWindow()) {
        // The manager hangs directly under the window item, so it is not tied to the life of one
        // row or container.
        if (getParent() != windowAsItem(window)) setParent(windowAsItem(window));
    }
    System::Print("下载管理器创建完成");
}

// Returning 1 marks the code as handled; codes not known here go on to Item.
std::intptr_t DownloadManager::fun(int code, const char* args, Item* caller) {
    static const int showAll = System::hascord("ShowAllDownload"), hideAll = System::hascord("HideAllDownload");
    if (code == showAll) {
        System::Print("显示所有下载");
        return 1;
    }
    if (code == hideAll) {
        System::Print("隐藏所有下载");
        return 1;
    }
    return Item::fun(code, args, caller);
}

// The manager keeps each listed download alive (locked) until it drops the entry, so an entry whose
// download was deleted can be recognised and dropped instead of shared.
void DownloadManager::dropGone() {
    // The test also unlocks, which is sound because remove_if applies it exactly once to each
    // entry. After the unlock the pointer may be dead, so nothing may read entry.download again
    // before the erase.
    auto gone = [](const Entry& entry) {
        if (!entry.download->isDestroyed()) return false;
        entry.download->unlock();
        return true;
    };
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), gone), entries_.end());
}

// Accepted means the caller's download is now listed and the caller must open it. Shared means the
// row was switched to the listed download, so the pointer passed in has been released and must not
// be used again. Refused changes nothing for the row. For example, if row A lists a.pak as entry 0
// and row B then enrols a.pak, B ends up holding A's download and gets Shared.
DownloadManager::Registration DownloadManager::enrol(DownItem* row, MyDownload* download, const std::string& name) {
    if (download == nullptr || name.empty()) {
        System::Print("下载对象为空");
        return Registration::Refused;
    }
    dropGone();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // The same object is tested before the same name, so a row that enrols its own listed
        // download again is refused rather than told to share with itself.
        if (entries_[i].download == download) {
            System::Print("两个是同一样东西");
            return Registration::Refused;
        }
        if (entries_[i].name == name) {
            System::Print("与%d号下载重复：FileName = %s", static_cast<int>(i), name.c_str());
            row->useDownload(entries_[i].download);
            return Registration::Shared;
        }
    }
    // This lock belongs to the entry and is separate from the row's own; withdraw(), dropGone() or
    // the destructor releases it.
    download->lock();
    entries_.push_back({download, name});
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        System::Print("%d：正在下载%s", static_cast<int>(i), entries_[i].name.c_str());
    }
    return Registration::Accepted;
}

// A download is listed at most once, because enrol() refuses a repeat, so the search can stop at
// the first match. It has to stop there anyway, since erase() invalidates the iterator.
void DownloadManager::withdraw(const MyDownload* download) {
    for (auto at = entries_.begin(); at != entries_.end(); ++at) {
        if (at->download == download) {
            at->download->unlock();
            entries_.erase(at);
            return;
        }
    }
}

// Prunes first, so a download that was destroyed while listed does not count as listed.
bool DownloadManager::lists(const MyDownload* download) {
    dropGone();
    return std::any_of(entries_.begin(), entries_.end(), [download](const Entry& e) { return e.download == download; });
}

std::size_t DownloadManager::size() {
    dropGone();
    return entries_.size();
}

// --- DownItem ---
int DownItem::ISTHISCLASS(int code) {
    static const int own = System::hascord("DownItem");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* DownItem::clone() { return new (std::nothrow) DownItem(); }
const char* DownItem::getClassName() { return "DownItem"; }
const char* DownItem::GetRecordName() { return Item::GetRecordName(); }

DownItem::~DownItem() { System::Print("某个下载进程被杀掉了！！"); }

// Returns the download already locked for the row, or null if creation fails or gives another
// class. The lock is released in useDownload(), stopDownload() or OnDelete().
MyDownload* DownItem::newDownload() {
    auto* made = dynamic_cast<MyDownload*>(NEW("MyDownload", nullptr, true));
    if (made) made->lock();
    return made;
}

// Called by the manager in the middle of enrol(), so download_ can change while prepare() is
// running.
void DownItem::useDownload(MyDownload* shared) {
    if (shared == download_ || shared == nullptr) return;
    // The shared download moves up to this row's parent, so it is no longer a child of the row
    // that made it and is not freed along with that row.
    if (getParent() && shared->getParent() != getParent()) shared->setParent(getParent());
    // The new download is locked before the old one is let go, so the row holds its own lock by
    // the time download_ points to it.
    shared->lock();
    if (download_) {
        download_->unlock();
        download_->del();
    }
    download_ = shared;
}

// The three File codes just store values, with null arguments read as empty text; they start
// nothing. OnCreated() begins the download with whatever has been stored by then. The remaining
// codes are the script's way to the row's methods.
std::intptr_t DownItem::fun(int code, const char* args, Item* caller) {
    static const int fileSrc = System::hascord("FileSrc"), fileSize = System::hascord("FileSize"),
                     fileDate = System::hascord("FileDate"), downloadCode = System::hascord("Download"),
                     stopCode = System::hascord("StopDownload"), playCode = System::hascord("Play"),
                     showAll = System::hascord("ShowAll"), hideAll = System::hascord("HideAll");
    if (code == fileSrc) {
        url_ = args ? args : "";
        System::Print("m_strFileSrc=%s\n", url_.c_str());
        return 1;
    }
    if (code == fileSize) {
        remoteSize_ = pageNumber(args ? args : "");
        System::Print("接收到服务器端文件大小：%ld", static_cast<long>(remoteSize_));
        return 1;
    }
    if (code == fileDate) {
        remoteTime_ = pageNumber(args ? args : "");
        System::Print("接收到服务器端文件创建时间：%ld", static_cast<long>(remoteTime_));
        return 1;
    }
    if (code == downloadCode) {
        download();
        return 1;
    }
    if (code == stopCode) {
        stopDownload();
        return 1;
    }
    if (code == playCode) {
        play();
        return 1;
    }
    if (code == showAll || code == hideAll) {
        setVisible(code == showAll);
        return 1;
    }
    return Item::fun(code, args, caller);
}

void DownItem::OnCreated() {
    Item::OnCreated();
    setSize(189, 25);
    if (download_ == nullptr) download_ = newDownload();
    // The bar and the text are children of the gauge. If the gauge cannot be made, both stay null
    // and the check of parts below stops the setup.
    gauge_ = NEW("item", nullptr, true);
    if (gauge_) {
        gauge_->setSize(85, 14);
        gauge_->setPos(0, 4);
        gauge_->setBgcolor(gauge_->toRgb("#DBE7F0"));
        gauge_->setBorder(0);
        bar_ = gauge_->NEW("item", nullptr, true);
        if (bar_) bar_->setBgcolor(bar_->toRgb("#F2C700"));
        text_ = gauge_->NEW("text", nullptr, true);
        if (text_) {
            text_->setSize(85, 14);
            text_->fun("xcenter", "1", this);
            text_->fun("color", "1", this);
            text_->fun("font", "宋体,0,12", this);
        }
    }
    // Index 0 is download, 1 is stop and 2 is play, and places uses the same order. Each script
    // calls back into the row through parent. Play sits at x = 89, just right of the 85 wide
    // gauge; the other two start at y = 25, the bottom edge of the row.
    static const char* const scripts[3][2] = {
        {"AutoSetImg(\"$./pic/download/download\",\"gif\")", "void ClickToDo(){parent.download();}"},
        {"AutoSetImg(\"$./pic/download/stopdownload\",\"gif\")", "void ClickToDo(){parent.stopdownload();}"},
        {"AutoSetImg(\"$./pic/download/play\",\"gif\")", "void ClickToDo(){parent.play();}"}};
    static const int places[3][2] = {{0, 25}, {83, 25}, {89, 0}};
    for (int i = 0; i < 3; ++i) {
        if (buttons_[i] != nullptr) continue;
        buttons_[i] = NEW("CMyButton", nullptr, true);
        if (buttons_[i] == nullptr) continue;
        buttons_[i]->setSize(62, 22);
        buttons_[i]->setPos(places[i][0], places[i][1]);
        buttons_[i]->zml(scripts[i][0]);
        buttons_[i]->zml(scripts[i][1]);
    }
    show(buttons_[2], false);
    // Looking for "dm" before making one is what lets rows of a window share a manager. If an item
    // of another class has that name, the cast gives null and the setup stops below.
    if (Item* found = inWindow(this, "dm")) {
        manager_ = dynamic_cast<DownloadManager*>(found);
    } else if (Window* window = getWindow()) {
        manager_ = dynamic_cast<DownloadManager*>(windowAsItem(window)->NEW("DownloadManager", nullptr, true));
        if (manager_) manager_->setName("dm");
    }
    progress_ = 0;
    busy_ = false;
    System::Print("位置(%d, %d)，宽%d，高%d", getX(), getY(), getWidth(), getHeight());
    // The pointers are of different types and are compared with null only, so they are held as
    // const void*.
    const struct {
        const void* part;
        const char* message;
    } parts[] = {{bar_, "DownItem: Can't find item - guageBar"},
                 {text_, "DownItem: Can't find item - guageText"},
                 {buttons_[0], "DownItem: Can't find item - downloadbutton"},
                 {buttons_[1], "DownItem: Can't find item - stopdownload"},
                 {buttons_[2], "DownItem: Can't find item - play"},
                 {manager_, "DownItem: Can't find item - dm"}};
    for (const auto& part : parts) {
        if (part.part == nullptr) {
            System::Print("%s", part.message);
            return;
        }
    }
    show(buttons_[0], false);
    show(buttons_[1], false);
    // Set after the check of parts, so a row with a missing part neither polls progress in
    // OnUpdate() nor starts by itself.
    started_ = true;
    download();
    System::Print("显示所有下载");
}

bool DownItem::prepare() {
    const std::optional<std::string> name = packFileName(url_);
    const std::string* creator = getCreateFile();
    const std::string page = creator ? *creator : std::string();
    const std::size_t slash = page.find_last_of("/\\");
    // Packs go beside a page of this computer only: a network page has no folder to put them in.
    if (!name || slash == std::string::npos || page.find("://") != std::string::npos || manager_ == nullptr) {
        return false;
    }
    fileName_ = *name;
    pageFolder_ = page.substr(0, slash + 1);
    downloadFolder_ = pageFolder_ + "RecvData/";
    std::error_code error;
    std::filesystem::create_directories(platform::resolve(downloadFolder_), error);
    // Enrolling comes after the names and folders are set, so a row that gets Shared and returns
    // false here still has the paths that fixTime() and play() use.
    if (manager_->enrol(this, download_, fileName_) != DownloadManager::Registration::Accepted) return false;
    show(gauge_, true);
    return true;
}

// A loaded download is left alone, and busy_ blocks a second open() while one is running. False
// from prepare() also covers the shared case: this row opens nothing and just follows the other
// row's download through OnUpdate().
void DownItem::download() {
    if (download_ && download_->loaded()) return;
    if (busy_) {
        System::Print("DownLoading...Please wait...");
        return;
    }
    prepared_ = prepare();
    // Set before prepared_ is tested, so a row following a shared download can also date the file
    // in complete().
    timeFixPending_ = true;
    if (!prepared_) {
        System::Print("初始化失败");
        return;
    }
    // A copy accepted here stays on the manager's list, so a later row with the same name receives
    // a download that is already finished.
    if (checkCopy()) return;
    const std::string target = downloadFolder_ + fileName_;
    download_->open(nullptr, url_.c_str(), target.c_str(), 0, 1, nullptr);
    busy_ = true;
}

// Decides whether the file on disk can stand in for a new download. Both the server's size and its
// time must be positive, otherwise there is nothing to compare and the file is left as it is.
// download_ is used without a test because prepare() has succeeded by now.
bool DownItem::checkCopy() {
    if (remoteSize_ <= 0 || remoteTime_ <= 0) return false;
    const std::filesystem::path path = platform::resolve(downloadFolder_ + fileName_);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        System::Print("未找到文件，FindFirstFile方法调用失败");
        return false;
    }
    const std::uint64_t localSize = static_cast<std::uint64_t>(status.st_size);
    const std::int64_t localTime = static_cast<std::int64_t>(status.st_mtim.tv_sec);
    const bool matches = copyMatches(localSize, localTime, remoteSize_, remoteTime_);
    if (matches) {
        System::Print("文件匹配");
        progress_ = 100;
        // The order matters: showProgress() takes its finished branch on loaded(), and that branch
        // runs complete(). Clearing timeFixPending_ first keeps complete() from rewriting the time
        // of a file that already matches.
        download_->markLoaded();
        timeFixPending_ = false;
        showProgress();
    } else {
        System::Print("文件大小或创建时间不匹配，删除文件");
        std::error_code error;
        std::filesystem::remove(path, error);
    }
    System::Print("文件名：%s", fileName_.c_str());
    System::Print("本机文件大小：%ld", static_cast<long>(localSize));
    System::Print("远程文件大小：%ld", static_cast<long>(remoteSize_));
    System::Print("本机文件时间：%ld", static_cast<long>(localTime));
    System::Print("远程文件时间：%ld", static_cast<long>(remoteTime_));
    return matches;
}

// Runs on every update, also after the end, so the finished branch must bear repeating; complete()
// guards itself for that.
void DownItem::showProgress() {
    if (download_ && download_->loaded()) {
        if (text_) text_->setSrc("下载完毕!");
        progress_ = 100;
        if (bar_) bar_->setSize("100%", "100%");
        complete();
        return;
    }
    // Every byte read is not yet the pack in place: the file is renamed into place, and the download
    // reports it loaded, after the last read. Until then the row stays below 100, where "Play" waits.
    if (download_) progress_ = std::clamp(download_->getDownloadPercent(), 0, 99);
    if (text_) text_->setSrc(("正在下载:" + std::to_string(progress_) + "%").c_str());
    if (bar_) {
        if (progress_ > 0) {
            bar_->setSize((std::to_string(progress_) + "%").c_str(), "100%");
        } else {
            bar_->setSize("1", "100%");
        }
    }
}

void DownItem::OnUpdate(std::uint32_t passCount) {
    Item::OnUpdate(passCount);
    if (started_) showProgress();
}

// Acts once per download: completed_ turns later calls away until stopDownload() clears it.
void DownItem::complete() {
    if (completed_) return;
    completed_ = true;
    show(buttons_[0], false);
    show(buttons_[1], false);
    show(buttons_[2], true);
    if (remoteTime_ > 0 && timeFixPending_) fixTime();
    timeFixPending_ = false;
}

// The copy gets the server's time as its modification time, which the next check compares.
void DownItem::fixTime() {
    const std::filesystem::path path = platform::resolve(downloadFolder_ + fileName_);
    // Mode r+b opens an existing file for writing without creating or emptying it, so this tests
    // that the copy is there and writable.
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        System::Print("文件不存在");
        return;
    }
    std::fclose(file);
    // The first element is the access time and the second the modification time. With zero
    // nanoseconds, a server time of 1200000000 is read back by checkCopy() as exactly 1200000000.
    const timespec times[2] = {{static_cast<time_t>(remoteTime_), 0}, {static_cast<time_t>(remoteTime_), 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) System::Print("文件不存在");
    System::Print("将时间同步到：%ld", static_cast<long>(remoteTime_));
}

// The manager's entry goes first, while the pointer is still valid, then the row's lock and the
// download itself. A fresh object takes its place so that download() can enrol and open again; it
// may be null, which enrol() refuses.
void DownItem::stopDownload() {
    if (download_) {
        if (manager_) manager_->withdraw(download_);
        download_->unlock();
        download_->del();
        download_ = newDownload();
    }
    progress_ = 0;
    busy_ = false;
    completed_ = false;
}

void DownItem::play() {
    // Progress reaches 100 only through a loaded download or a matching copy, since showProgress()
    // caps a running one at 99.
    if (progress_ != 100) return;
    Window* window = getWindow();
    if (window == nullptr) return;
    if (inWindow(this, "PlayerWindow")) {
        System::Print("播放器窗口依旧存在");
        return;
    }
    Item* player = windowAsItem(window)->NEW("window", nullptr, true);
    if (player == nullptr) return;
    player->setName("PlayerWindow");
    System::Print("Name=%s", player->getName());
    player->import((pageFolder_ + "player.htm").c_str(), 0);
    // The search comes after the import, because the player item is expected from the imported
    // page.
    if (Item* found = player->find("nPlayer", true)) {
        // Cuts the last extension, so lesson01.pak becomes lesson01. Without a dot, rfind() gives
        // npos and the whole name is kept.
        const std::string base = fileName_.substr(0, fileName_.rfind('.'));
        found->fun("ReadPak", base.c_str(), this);
    }
}

// The move to the window and the unlock both come before Item::OnDelete(), while the row still has
// its window and its children.
bool DownItem::OnDelete() {
    // A download still listed goes on for the other rows that share it: it moves to the window.
    if (download_ && manager_ && manager_->lists(download_)) {
        System::Print("从下载管理器中找到该下载进程");
        if (Window* window = getWindow()) download_->setParent(windowAsItem(window));
    }
    // The row lets its download go: a child one is freed with the row, a moved one when the manager
    // drops it.
    if (download_) download_->unlock();
    download_ = nullptr;
    return Item::OnDelete();
}

// --- test ---
int KeyCloseProbe::ISTHISCLASS(int code) {
    static const int own = System::hascord("test");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}
Item* KeyCloseProbe::clone() { return new (std::nothrow) KeyCloseProbe(); }
const char* KeyCloseProbe::getClassName() { return "test"; }
const char* KeyCloseProbe::GetRecordName() { return Item::GetRecordName(); }

std::intptr_t KeyCloseProbe::fun(int code, const char* args, Item* caller) {
    static const int aaa = System::hascord("aaa");
    if (code == aaa) {
        System::Print("asdasd");
        Window* window = getWindow();
        // Posts Alt down, F4 down, F4 up and Alt up, the sequence of Alt+F4. The messages are
        // queued, so this call returns before the window handles them. Without a window or a
        // native handle nothing is posted, yet the code still counts as handled.
        if (HWND native = window ? window->getHWnd() : nullptr) {
            platform::postMessage(native, WM_SYSKEYDOWN, VK_MENU, 0);
            platform::postMessage(native, WM_SYSKEYDOWN, VK_F4, 0);
            platform::postMessage(native, WM_SYSKEYUP, VK_F4, 0);
            platform::postMessage(native, WM_KEYUP, VK_MENU, 0);
        }
        return 1;
    }
    return Item::fun(code, args, caller);
}

}  // namespace lessonfetch
