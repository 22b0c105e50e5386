/*
 * Hands web and mail addresses and local files to the desktop through xdg-open, started as a
 * detached process. Both entry points check their argument first, then either append it to a
 * shared list in headless mode or look up the opener and start it. The list is guarded by one
 * mutex, holds addresses and file paths in call order, and grows until it is cleared.
 */
#include "platform/opener.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/headless.h"
#include "platform/paths.h"
#include "platform/process.h"

namespace platform {
namespace {

std::mutex g_recordLock;
std::vector<std::string> g_recorded;

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != prefix[i]) return false;
    }
    return true;
}

// An unset PATH falls back to the three usual folders, while a PATH set to nothing yields an empty
// result. Empty entries are skipped, so "/a::/b" searches /a and /b and not the current folder.
std::filesystem::path findInPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        size_t colon = folders.find(':');
        std::string_view folder = folders.substr(0, colon);
        if (!folder.empty()) {
            std::filesystem::path candidate = std::filesystem::path(std::string(folder)) / program;
            std::error_code error;
            if (std::filesystem::is_regular_file(candidate, error)) return candidate;
        }
        if (colon == std::string_view::npos) break;
        folders.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace

bool isOpenableUrl(std::string_view url) {
    // A control character or blank could split the address in the handler's own parsing.
    for (char c : url) {
        // The cast matters where char is signed: bytes from 0x80 up would be negative and be
        // rejected as blanks.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://") ||
           startsWithNoCase(url, "mailto:");
}

bool openUrl(std::string_view url) {
    if (!isOpenableUrl(url)) return false;
    // Comes before the opener lookup, so headless calls succeed even where xdg-open is not
    // installed.
    if (isHeadless()) {
        std::lock_guard<std::mutex> lock(g_recordLock);
        g_recorded.emplace_back(url);
        return true;
    }
    std::filesystem::path opener = findInPath("xdg-open");
    if (opener.empty()) return false;
    // "--" is not understood by xdg-open; the scheme check above keeps the argument from looking like
    // an option.
    return startDetached(opener, {std::string(url)});
}

bool openFile(std::string_view gbkName) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(resolve(gbkName), error);
    // Folders and names that do not exist are refused, in headless mode too.
    if (error || !std::filesystem::is_regular_file(file, error)) return false;
    if (isHeadless()) {
        std::lock_guard<std::mutex> lock(g_recordLock);
        g_recorded.push_back(file.string());
        return true;
    }
    std::filesystem::path opener = findInPath("xdg-open");
    if (opener.empty()) return false;
    // An absolute path begins with '/': xdg-open cannot take it for an option.
    return startDetached(opener, {file.string()});
}

std::vector<std::string> recordedOpenedUrls() {
    std::lock_guard<std::mutex> lock(g_recordLock);
    return g_recorded;
}

void clearRecordedOpenedUrls() {
    std::lock_guard<std::mutex> lock(g_recordLock);
    g_recorded.clear();
}

}  // namespace platform
