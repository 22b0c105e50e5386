/*
 * Keeps an ini file in memory as a list of sections with their keys, and reads plain account lists
 * with the same line reader. Load replaces the sections and remembers the path, the setters change
 * memory only, and Save writes everything back to that path. ClassroomSettings sits on top: it
 * copies two numbers into members after a successful Load and looks its texts up in the sections
 * on each call. Failures to open or write leave a message in lastError_.
 */
#include "IniFile.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/paths.h"

namespace classroom {
namespace {

constexpr std::size_t kLineBuffer = 1024;  // lines are read as text of at most 1023 characters
constexpr std::size_t kMaxPath = 259;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Without the cast, a GBK byte such as 0xB0 would be negative where char is signed and would count
// as blank.
bool isBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view trimRight(std::string_view text) {
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

// One line of at most 1023 bytes, as fgets gives it (a longer line comes in several pieces); its bytes
// up to the buffer's end, NULs included.
bool readLine(std::FILE* file, std::string& line) {
    line.clear();
    int c = 0;
    while (line.size() < kLineBuffer - 1 && (c = std::fgetc(file)) != EOF) {
        line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !line.empty();
}

std::string_view withoutLineEnd(std::string_view text) {
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
    return text;
}

}  // namespace

// Skips leading white space, takes one optional sign and stops at the first other character:
// "12abc" gives 12, and a text without digits gives 0.
int readDecimalInt(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Past the int range further digits are skipped, so value cannot overflow: "99999999999"
        // stops growing at 9999999999 and is then limited to 2147483647.
        if (value <= 2147483648LL) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    if (value > 2147483647LL) return 2147483647;
    if (value < -2147483648LL) return -2147483647 - 1;
    return static_cast<int>(value);
}

bool IniFile::Load(std::string_view name) {
    const std::string shown(name.substr(0, std::min(name.size(), name.find('\0'))));
    // Refused before anything is changed, so the path and sections of an earlier Load stay.
    if (shown.empty() || shown.size() > kMaxPath) {
        lastError_ = "无法打开目标文件 " + shown;
        return false;
    }
    // Set before the file is opened: when the open fails, the sections are empty but the path is
    // known, and a later Save can create the file.
    path_ = shown;
    sections_.clear();
    File file(platform::openFile(shown, "rb"));
    if (!file) {
        lastError_ = "无法打开目标文件 " + shown;
        return false;
    }
    std::string raw;
    Section* current = nullptr;
    while (readLine(file.get(), raw)) {
        std::string_view line = raw;
        // A NUL ends the text of the line, as it would a C string.
        line = line.substr(0, std::min(line.size(), line.find('\0')));
        while (!line.empty() && static_cast<unsigned char>(line.front()) < '!') line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        line = withoutLineEnd(line);
        if (line.empty()) continue;
        // The brackets must be the first and last characters with something between them; "[]", or
        // a line with text after the "]", is taken as a key line.
        if (line.size() >= 3 && line.front() == '[' && line.back() == ']') {
            sections_.push_back(Section{std::string(line.substr(1, line.size() - 2)), {}});
            current = &sections_.back();
            continue;
        }
        if (current == nullptr) return false;  // a key line before any section
        const std::size_t equals = line.find('=');
        // Without an "=" the whole line is the key, and it is stored with no value.
        std::string_view key = trimRight(line.substr(0, equals));
        std::optional<std::string> value;
        if (equals != std::string_view::npos) {
            std::string_view text = line.substr(equals + 1);
            // A "#" ends the value, so "WebWindowSize = 75 # percent" gives "75". When nothing is
            // left the key is kept without a value, as if it had no "=".
            text = text.substr(0, std::min(text.size(), text.find('#')));
            while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
            text = trimRight(text);
            if (!text.empty()) value = std::string(text);
        }
        current->keys.try_emplace(std::string(key), std::move(value));  // the first value stays
    }
    return true;
}

// Ignores case and returns the first match, so a later section of the same name is not reached.
// The sizes are compared first because strncasecmp looks at name.size() characters only and would
// let "opt" match "options".
const IniFile::Section* IniFile::findSection(std::string_view name) const {
    for (const Section& section : sections_) {
        if (section.name.size() == name.size() &&
            ::strncasecmp(section.name.c_str(), std::string(name).c_str(), name.size()) == 0) {
            return &section;
        }
    }
    return nullptr;
}

// Leaves out untouched when the section or key is missing, so the caller's default survives; a key
// that is present without a value gives 0.
bool IniFile::GetInt(std::string_view section, std::string_view key, int& out) const {
    const Section* found = findSection(section);
    if (found == nullptr) return false;
    auto entry = found->keys.find(std::string(key));
    if (entry == found->keys.end()) return false;
    out = entry->second ? readDecimalInt(*entry->second) : 0;
    return true;
}

// Creates the section when it is missing and replaces an existing value, unlike Load, where the
// first one wins. A null value stores the key without a value. Nothing reaches the disk before
// Save.
bool IniFile::SetString(const char* section, const char* key, const char* value) {
    if (section == nullptr || key == nullptr) return false;
    std::optional<std::string> stored;
    if (value != nullptr) stored = value;
    auto* found = const_cast<Section*>(findSection(section));
    if (found == nullptr) {
        sections_.push_back(Section{section, {}});
        found = &sections_.back();
    }
    found->keys.insert_or_assign(key, std::move(stored));
    return true;
}

bool IniFile::SetInt(const char* section, const char* key, int value) {
    return SetString(section, key, std::to_string(value).c_str());
}

// Writes a ".new" file beside the target and renames it over the target, so a failed write leaves
// the old file whole. Only sections and keys are written, so comment lines of the loaded file are
// not carried over. Fails at once while no Load has set a path.
bool IniFile::Save() {
    if (path_.empty()) return false;
    const std::filesystem::path target = platform::resolve(path_);
    std::filesystem::path temporary = target;
    temporary += ".new";
    {
        File file(std::fopen(temporary.c_str(), "wb"));
        if (!file) {
            lastError_ = "无法为写入打开目标文件 " + path_;
            return false;
        }
        std::string text;
        for (const Section& section : sections_) {
            text += "[" + section.name + "]\r\n";
            // A key without a value becomes "key=", which Load reads back as no value.
            for (const auto& [key, value] : section.keys) text += key + "=" + value.value_or("") + "\r\n";
            text += "\r\n";
        }
        // fwrite may only fill the buffer; the flush brings out an error such as a full disk
        // before the rename. The block's end then closes the file.
        if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size() || std::fflush(file.get()) != 0) {
            file.reset();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            lastError_ = "无法为写入打开目标文件 " + path_;
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        lastError_ = "无法为写入打开目标文件 " + path_;
        return false;
    }
    return true;
}

// When loading fails, or a key is missing, the members keep the values they had.
void ClassroomSettings::Load(std::string_view name) {
    if (!IniFile::Load(name)) return;
    GetInt("options", "DontShowStartTip", dontShowStartTip_);
    GetInt("options", "WebWindowSize", webWindowSize_);
}

// Saves the whole file at once; if that fails, the choice still holds in memory.
void ClassroomSettings::SetDontShowStartTip(bool flag) {
    dontShowStartTip_ = flag ? 1 : 0;
    SetInt("options", "DontShowStartTip", dontShowStartTip_);
    Save();
}

// The first "options" section decides; a missing key and a key without a value both give an empty
// text.
std::string ClassroomSettings::text(std::string_view key) const {
    for (const Section& section : sections()) {
        if (::strcasecmp(section.name.c_str(), "options") != 0) continue;
        auto entry = section.keys.find(std::string(key));
        return entry != section.keys.end() && entry->second ? *entry->second : std::string();
    }
    return {};
}

std::vector<std::string> ClassroomSettings::trustedServers() const {
    std::vector<std::string> hosts;
    for (const Section& section : sections()) {
        if (::strcasecmp(section.name.c_str(), "options") != 0) continue;
        auto entry = section.keys.find("TrustedServers");
        if (entry == section.keys.end() || !entry->second) return hosts;
        std::string_view list = *entry->second;
        // Each pass takes the text up to the next comma, trims it and drops it when empty: "one,
        // ,two" gives "one" and "two".
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            std::string_view host = list.substr(0, comma);
            while (!host.empty() && isBlank(host.front())) host.remove_prefix(1);
            host = trimRight(host);
            if (!host.empty()) hosts.emplace_back(host);
            if (comma == std::string_view::npos) break;
            list.remove_prefix(comma + 1);
        }
        return hosts;
    }
    return hosts;
}

// A missing file gives an empty list. Unlike in Load, leading blanks belong to the entry and "#"
// counts only as the first character; duplicates stay, in file order.
std::vector<std::string> ReadBlockList(std::string_view name) {
    std::vector<std::string> accounts;
    File file(platform::openFile(name, "rb"));
    if (!file) return accounts;
    std::string raw;
    while (readLine(file.get(), raw)) {
        std::string_view line = raw;
        line = line.substr(0, std::min(line.size(), line.find('\0')));
        if (line.empty() || line.front() == '#') continue;
        line = withoutLineEnd(line);
        // A line holding only its line end becomes empty just here, so it needs this second test.
        if (!line.empty()) accounts.emplace_back(line);
    }
    return accounts;
}

}  // namespace classroom
