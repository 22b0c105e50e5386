// The file preloader element.
#include "net/web/LoadFiles.h"

#include <strings.h>

#include <cstring>
#include <utility>

#include "core/files/File.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/gbk.h"

namespace {

// The function-local static is built on first use, so the source can be installed at any moment of
// start-up. Until then it is an empty function, which autoAddFile tests before calling it.
std::function<std::vector<LoadFiles::FetchedFile>()>& fetchedSource() {
    static std::function<std::vector<LoadFiles::FetchedFile>()> source;
    return source;
}

// An address written into script must stay one argument of one statement.
bool safeInScript(const std::string& url) {
    for (unsigned char c : url) {
        if (c < 0x20 || c == 0x7F || std::strchr("\"'();{}", c) != nullptr) return false;
    }
    return true;
}

}  // namespace

// The creation time is the lower bound for autoAddFile, which passes over web files whose cache
// entry is older than the element.
LoadFiles::LoadFiles() : created_(System::currentTimeMillis()) {}

LoadFiles::~LoadFiles() {
    // Freed only after the thread ended (the element stays locked while it runs): the files go back
    // to the cache, which sweeps them after their keep time.
    for (Record& record : list_) delete record.file;
}

int LoadFiles::ISTHISCLASS(int code) {
    static const int own = System::hascord("LoadFiles");
    return code == own ? 1 : Item::ISTHISCLASS(code);
}

Item* LoadFiles::clone() { return new LoadFiles(); }
const char* LoadFiles::getClassName() { return "LoadFiles"; }
const char* LoadFiles::GetRecordName() { return "loadfiles"; }

void LoadFiles::setFetchedFiles(std::function<std::vector<FetchedFile>()> source) {
    fetchedSource() = std::move(source);
}

// Returns 1 for its own two commands even when they had no effect, for example an addfile that
// came after loading began; other codes go to Item.
std::intptr_t LoadFiles::fun(int code, const char* args, Item* caller) {
    static const int addfileCode = System::hascord("addfile");
    static const int autoAddFileCode = System::hascord("autoAddFile");
    if (code == addfileCode) {
        addfile(args);
    } else if (code == autoAddFileCode) {
        autoAddFile();
    } else {
        return Item::fun(code, args, caller);
    }
    return 1;
}

void LoadFiles::addfile(const char* name) {
    if (name == nullptr) return;
    // The thread reads the list without a lock: once it started, the list stays as it is.
    if (started_) {
        System::Print("LoadFiles: addfile after loading began is ignored [%s]\n", name);
        return;
    }
    // getFullFileName rewrites the key in place, so the list holds the completed name and
    // _isInList compares against that form, not against what the script wrote.
    String key(name);
    File::getFullFileName(key);
    list_.push_back({key.getString(), nullptr});
}

int LoadFiles::getLoaded() const {
    if (list_.empty()) return 100;
    // Multiplied in 64 bits before dividing, so a long list cannot overflow. The division rounds
    // down: 2 of 3 files give 66, and 100 appears only when the last one is processed.
    return static_cast<int>(static_cast<long long>(loadedCount_.load()) * 100 / static_cast<long long>(list_.size()));
}

void LoadFiles::OnCreated() {
    Item::OnCreated();
    beginLoading(true);
}

void LoadFiles::beginLoading(bool ownThread) {
    if (started_) return;
    // Must be read before update() sees started_, because the first pass after that sets the width
    // to 0 and the full width would be lost.
    fullWidth_ = getClientWidth();
    loadedCount_ = 0;
    started_ = true;
    if (!ownThread) return;
    // Locked before the thread starts, since run() ends with the matching unlock() and could
    // otherwise get there first.
    lock();
    startThread(0, "LoadFiles");
}

bool LoadFiles::loadNext() {
    // The count of processed records doubles as the index of the next one, so a single driver, the
    // thread or the caller, may step through the list.
    const int index = loadedCount_.load();
    if (index >= static_cast<int>(list_.size())) {
        loadedFlag_ = true;
        return false;
    }
    Record& record = list_[static_cast<std::size_t>(index)];
    auto* file = new File(record.name.c_str(), "rb", 300000);
    // An empty or unreadable file leaves a null pointer in the record but is still counted, so one
    // missing file cannot keep the progress below 100.
    if (file->size() < 1) {
        delete file;
        file = nullptr;
    }
    record.file = file;
    // Raised only after the record is filled in: whoever reads a count of n finds the first n
    // records finished.
    loadedCount_ = index + 1;
    // The last record reports the end itself: with three records the third call returns false, and
    // no fourth is needed.
    if (index + 1 >= static_cast<int>(list_.size())) {
        loadedFlag_ = true;
        return false;
    }
    return true;
}

void LoadFiles::run() {
    // The worker only loads and counts; the user-interface thread sets the width from the count.
    if (!list_.empty()) {
        // Destruction is checked after a record, not during it, so the loop ends at the next
        // record boundary and then leaves loadedFlag_ unset unless that record was the last.
        do {
            platform::sleepMs(5);
        } while (loadNext() && !isDestroyed());
    } else {
        loadedFlag_ = true;
    }
    // Has to stay the last statement: once the lock is gone the element may be freed.
    unlock();
}

void LoadFiles::update() {
    Item::update();
    if (isDestroyed()) return;
    // One snapshot serves both the comparison and the width, as the worker may raise the counter
    // in between.
    const int count = loadedCount_.load();
    if (count != shownCount_ && !list_.empty() && started_) {
        shownCount_ = count;
        // With a full width of 200 and 1 of 4 files processed this gives 50. shownCount_ starts at
        // -1, so a count of 0 is shown too and shrinks the element to width 0.
        const auto width = static_cast<unsigned>(fullWidth_) * static_cast<unsigned>(count) /
                           static_cast<unsigned>(list_.size());
        setClientSize(static_cast<int>(width), getClientHeight());
    }
    // exchange reads and clears the flag in one step, so one completion is announced once, first
    // to the C++ hook and then to the script.
    if (loadedFlag_.exchange(false)) {
        OnLoadok();
        scriptprc("onloadok");
    }
}

bool LoadFiles::OnDelete() { return Item::OnDelete(); }

void LoadFiles::OnLoadok() {}

bool LoadFiles::_isInList(const char* name) const {
    for (const Record& record : list_) {
        if (::strcasecmp(record.name.c_str(), name) == 0) return true;
    }
    return false;
}

// Finds the last slash within the common start (letter case ignored), adds one "../" per folder of
// the base beyond it, then the rest of the target. For "c:/a/b/x.gif" and base "c:/a/b" the base's
// end is taken as the slash at index 6, giving "x.gif" instead of "../b/x.gif".
std::string LoadFiles::relativePath(const std::string& target, const std::string& base) {
    std::size_t common = 0;
    while (common < target.size() && common < base.size() && platform::asciiLower(target[common]) == platform::asciiLower(base[common])) {
        ++common;
    }
    std::size_t slash = std::string::npos;
    for (std::size_t i = 0; i < common; ++i) {
        if (target[i] == '/') slash = i;
    }
    // The base's end counts as a separator when the target has one there.
    if (common == base.size() && common < target.size() && target[common] == '/') slash = common;
    // Sharing nothing but a leading '/' counts as having nothing in common.
    if (slash == std::string::npos || slash == 0) return target;
    std::string result;
    // A slash that ends the base opens no further folder and adds no "../".
    for (std::size_t i = slash; i < base.size(); ++i) {
        if (base[i] == '/' && i + 1 < base.size()) result += "../";
    }
    return result + target.substr(slash + 1);
}

void LoadFiles::autoAddFile() {
    const std::string* scriptFile = getCreateFile();
    if (scriptFile == nullptr || scriptFile->empty()) {
        alert("无法打开脚本文件,这个类的脚本要包含pos=的语句");
        return;
    }
    System::Print("LoadFiles add file %s\n", scriptFile->c_str());
    const std::size_t lastSlash = scriptFile->rfind('/');
    const std::string folder = lastSlash == std::string::npos ? std::string() : scriptFile->substr(0, lastSlash);
    std::string lines;
    int count = 0;
    if (fetchedSource()) {
        for (const FetchedFile& fetched : fetchedSource()()) {
            if (fetched.created < created_ || _isInList(fetched.url.c_str())) continue;
            std::string lowered = fetched.url;
            for (char& c : lowered) c = platform::asciiLower(c);
            if (written_.count(lowered) != 0) continue;
            if (!safeInScript(fetched.url)) {
                System::Print("LoadFiles: address not written [%s]\n", fetched.url.c_str());
                continue;
            }
            // The new addresses do not enter list_, so this set is what keeps a second autoAddFile
            // from writing them again.
            written_.insert(lowered);
            lines += "\t\taddfile(\"$./" + relativePath(fetched.url, folder) + "\");\n";
            ++count;
        }
    }
    if (count == 0) {
        System::Print("LoadFiles add file no file");
        return;
    }
    int size = 0;
    char* loaded = StringMethod::loadTxt(scriptFile->c_str(), size);
    std::string text = loaded != nullptr && size > 0 ? std::string(loaded, static_cast<std::size_t>(size)) : std::string();
    if (loaded != nullptr) System::deletebuf(loaded);
    // The new lines go below the first line containing "addfile("; a script without such a line is
    // left unsaved.
    const std::size_t first = text.find("addfile(");
    if (first != std::string::npos) {
        const std::size_t lineEnd = text.find('\n', first);
        const std::size_t cut = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        text = text.substr(0, cut) + lines + text.substr(cut) + "\n";
        StringMethod::save(scriptFile->c_str(), text.data(), static_cast<int>(text.size()));
    }
    System::Print("LoadFiles add file count=%d", count);
}

void registerLoadFilesClass() { System::addClass("loadfiles", new LoadFiles()); }
