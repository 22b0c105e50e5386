// The language table: display texts by source text, read from a pair of numbered language files and
// written back at the end of the process when texts were added.
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "core/system/System.h"
#include "core/system/SystemInternal.h"
#include "core/system/TextNumber.h"
#include "platform/gbk.h"
#include "platform/msgbox.h"
#include "platform/paths.h"

int System::sm_bBig5Language = 0;

namespace {

struct LanguageTable {
    std::string sourceName;
    std::string targetName;
    // Where the names lead, found when they are set: the write-back runs at exit, when the drive
    // mapping may already be gone.
    std::filesystem::path sourcePath;
    std::filesystem::path targetPath;
    // Source text -> display text (null: the target file had no line for it). std::string orders as
    // unsigned bytes, like strcmp.
    std::map<std::string, const std::string*> entries;
    // Every display text ever made; never shrinks, so returned pointers stay valid for the process.
    std::deque<std::string> texts;
    bool dirty = false;
    // Alerts may come from any thread; the table is small and rarely written.
    std::recursive_mutex mutex;
};

void writeBackAtExit() { saveLanguageTable(); }

LanguageTable& table() {
    // Never destroyed: the texts it handed out stay valid until the process ends.
    static LanguageTable* instance = [] {
        auto* made = new LanguageTable;
        std::atexit(writeBackAtExit);
        return made;
    }();
    return *instance;
}

// Lines "<number>...=<text>" followed by 0xFF 0xFF and CR LF; the first line of a number wins.
std::map<int, std::string> parseLanguageFile(const std::string& contents) {
    std::map<int, std::string> lines;
    std::size_t pos = 0;
    const std::size_t size = contents.size();
    while (pos < size) {
        const int number = textToInt(contents.c_str() + pos);
        const std::size_t equals = contents.find('=', pos);
        if (equals == std::string::npos) {
            break;
        }
        std::size_t end = contents.find('\xFF', equals + 1);
        if (end == std::string::npos) {
            end = size;
        }
        lines.emplace(number, contents.substr(equals + 1, end - equals - 1));
        pos = end < size ? end + 1 : size;
        if (pos < size && contents[pos] == '\xFF') {
            ++pos;
        }
        if (pos < size && contents[pos] == '\r') {
            ++pos;
        }
        if (pos < size && contents[pos] == '\n') {
            ++pos;
        }
    }
    return lines;
}

void loadTable(LanguageTable& t) {
    std::string source;
    std::string target;
    const bool haveSource = readFromFileSystem(t.sourceName.c_str(), source);
    System::Print(haveSource ? "load language source file succeeded(%s)" : "load language source file failed(%s)",
                  t.sourceName.c_str());
    const bool haveTarget = readFromFileSystem(t.targetName.c_str(), target);
    System::Print(haveTarget ? "load language target file succeeded(%s)" : "load language target file failed(%s)",
                  t.targetName.c_str());
    if (!haveSource) {
        return;
    }
    const auto sourceLines = parseLanguageFile(source);
    const auto targetLines = haveTarget ? parseLanguageFile(target) : std::map<int, std::string>{};
    for (const auto& [number, text] : sourceLines) {
        const std::string* display = nullptr;
        if (auto it = targetLines.find(number); it != targetLines.end()) {
            display = &t.texts.emplace_back(it->second);
        }
        t.entries.insert_or_assign(text, display);
    }
}

// Writes "<n>=<text>" 0xFF 0xFF CR LF lines to a temporary file beside name and renames it over name.
bool writeLanguageFile(const std::filesystem::path& path,
                       const std::map<std::string, const std::string*>& entries, bool displayTexts) {
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    int number = 0;
    for (const auto& [source, display] : entries) {
        const std::string& text = displayTexts ? (display ? *display : std::string()) : source;
        std::fprintf(file, "%d=%s%c%c\r\n", number++, text.c_str(), 255, 255);
    }
    const bool written = std::fflush(file) == 0 && std::ferror(file) == 0;
    std::fclose(file);
    std::error_code error;
    if (written) {
        std::filesystem::rename(temporary, path, error);
    }
    if (!written || error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace

const char* System::getLanguageStr(const char* text) {
    if (text == nullptr) {
        return "";
    }
    LanguageTable& t = table();
    std::lock_guard lock(t.mutex);
    auto it = t.entries.find(text);
    if (it != t.entries.end()) {
        return it->second != nullptr ? it->second->c_str() : it->first.c_str();
    }
    t.dirty = true;
    const std::string* display =
        &t.texts.emplace_back(sm_bBig5Language != 0 ? platform::gb2312ToBig5(text) : std::string(text));
    t.entries.emplace(text, display);
    return display->c_str();
}

void System::loadLanguageFile(const char* name) {
    LanguageTable& t = table();
    std::lock_guard lock(t.mutex);
    t.sourceName = name != nullptr ? name : "";
    t.sourcePath = platform::resolve(t.sourceName);
    if (!t.sourceName.empty() && !t.targetName.empty()) {
        loadTable(t);
    }
}

void System::setSaveLanguageFile(const char* name) {
    LanguageTable& t = table();
    std::lock_guard lock(t.mutex);
    t.targetName = name != nullptr ? name : "";
    t.targetPath = platform::resolve(t.targetName);
    if (!t.sourceName.empty() && !t.targetName.empty()) {
        loadTable(t);
    }
}

void System::closeLanguageFile() {}

bool languageTableDirty() {
    LanguageTable& t = table();
    std::lock_guard lock(t.mutex);
    return t.dirty;
}

void saveLanguageTable() {
    LanguageTable& t = table();
    std::lock_guard lock(t.mutex);
    if (!t.dirty || t.sourceName.empty()) {
        return;
    }
    if (!writeLanguageFile(t.sourcePath, t.entries, false)) {
        return;
    }
    if (!t.targetName.empty()) {
        writeLanguageFile(t.targetPath, t.entries, true);
    }
    t.dirty = false;
}

namespace {
std::atomic<HWND> lastAlertOwner{nullptr};
}

void setAlertOwner(HWND window) { lastAlertOwner.store(window); }

HWND alertOwner() { return lastAlertOwner.load(); }

std::string formatBoundedText(const char* format, va_list args) {
    char buffer[10000];
    if (std::vsnprintf(buffer, sizeof buffer, format, args) < 0) {
        buffer[0] = '\0';
    }
    return buffer;
}

AlertText splitAlertText(std::string_view text) {
    const std::size_t split = text.find("@@");
    if (split == std::string_view::npos) {
        return {"提示", std::string(text)};
    }
    return {std::string(text.substr(0, split)), std::string(text.substr(split + 2))};
}

void showAlertText(HWND owner, std::string_view text) {
    const AlertText parts = splitAlertText(text);
    platform::messageBox(owner, parts.message, parts.caption, MB_OK);
}

namespace {
thread_local bool quietAlerts = false;
}  // namespace

System::QuietAlerts::QuietAlerts() : previous_(quietAlerts) { quietAlerts = true; }
System::QuietAlerts::~QuietAlerts() { quietAlerts = previous_; }

void System::Alert(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = formatBoundedText(format, args);
    va_end(args);
    if (quietAlerts) {
        Print("%s\n", text.c_str());
        return;
    }
    const AlertText parts = splitAlertText(text);
    const std::string shownCaption = getLanguageStr(parts.caption.c_str());
    const std::string shownText = getLanguageStr(parts.message.c_str());
    platform::messageBox(alertOwner(), shownText, shownCaption, MB_OK);
}
