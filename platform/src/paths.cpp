#include "platform/paths.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/gbk.h"

namespace fs = std::filesystem;

namespace platform {

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

fs::path homeFolder() {
    const std::string home = environmentValue("HOME");
    if (!home.empty()) {
        return home;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return "/tmp";
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A name split into where it starts and its components (GBK, separators removed).
struct SplitName {
    fs::path base;  // drive folder, "/" or empty (relative to the current folder)
    std::vector<std::string> components;
};

// Splits at '\' and '/', stepping over two-byte characters whole so that a trail byte 0x5C stays part
// of its character. Empty components (doubled separators) are dropped.
std::vector<std::string> splitComponents(std::string_view text) { return gbkSplit(text, "/\\"); }

SplitName splitName(std::string_view name) {
    SplitName split;
    if (name.size() >= 2 && isAsciiLetter(name[0]) && name[1] == ':') {
        split.base = driveFolder(name[0]);
        name.remove_prefix(2);
    } else if (!name.empty() && isSeparator(name[0])) {
        split.base = "/";
    }
    split.components = splitComponents(name);
    if (!split.base.empty()) {
        // As on a drive of the original system, "." and ".." are folded by name and ".." stops at the
        // root: "c:/../x" is "c:/x", never a file outside the drive's folder.
        std::vector<std::string> folded;
        for (std::string& component : split.components) {
            if (component == ".") {
                continue;
            }
            if (component == "..") {
                if (!folded.empty()) {
                    folded.pop_back();
                }
                continue;
            }
            folded.push_back(std::move(component));
        }
        split.components = std::move(folded);
    }
    return split;
}

bool pathExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// ASCII-only case-insensitive equality of two UTF-8 file names; bytes of multi-byte characters are all
// 0x80 and above, so they compare exactly.
bool sameNameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

// The entry of folder whose name matches component without regard to ASCII case; empty when none.
fs::path findNoCase(const fs::path& folder, const std::string& component) {
    std::error_code error;
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error);
    if (error) {
        return {};
    }
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return {};
        }
        const std::string entryName = it->path().filename().string();
        if (sameNameNoCase(entryName, component)) {
            return folder / entryName;
        }
    }
    return {};
}

}  // namespace

fs::path dataFolder() {
    // The XDG rules ignore a relative XDG_DATA_HOME.
    const fs::path xdg = environmentValue("XDG_DATA_HOME");
    if (!xdg.empty() && xdg.is_absolute()) {
        return xdg / "qel2";
    }
    return homeFolder() / ".local" / "share" / "qel2";
}

fs::path cacheFolder() {
    const fs::path xdg = environmentValue("XDG_CACHE_HOME");
    if (!xdg.empty() && xdg.is_absolute()) {
        return xdg / "qel2";
    }
    return homeFolder() / ".cache" / "qel2";
}

fs::path driveFolder(char letter) {
    const char upper = asciiUpper(letter);
    const std::string setting = std::string("QEL_DRIVE_") + upper;
    const std::string folder = environmentValue(setting.c_str());
    if (!folder.empty()) {
        return folder;
    }
    return dataFolder() / "drives" / std::string(1, asciiLower(letter));
}

fs::path mapName(std::string_view gbkName) {
    const SplitName split = splitName(gbkName);
    fs::path result = split.base;
    for (const std::string& component : split.components) {
        result /= gbkToUtf8(component);
    }
    return result;
}

fs::path resolve(std::string_view gbkName) {
    const SplitName split = splitName(gbkName);
    fs::path exact = split.base;
    for (const std::string& component : split.components) {
        exact /= gbkToUtf8(component);
    }
    if (pathExists(exact)) {
        return exact;
    }
    fs::path current = split.base;
    std::size_t index = 0;
    for (; index < split.components.size(); ++index) {
        const std::string component = gbkToUtf8(split.components[index]);
        const fs::path candidate = current / component;
        if (pathExists(candidate)) {
            current = candidate;
            continue;
        }
        const fs::path match = findNoCase(current, component);
        if (match.empty()) {
            break;
        }
        current = match;
    }
    // Components below the first one that matches nothing keep their mapped spelling.
    for (; index < split.components.size(); ++index) {
        current /= gbkToUtf8(split.components[index]);
    }
    return current;
}

std::FILE* openFile(std::string_view gbkName, const char* mode) {
    const fs::path path = resolve(gbkName);
    if (path.empty()) {
        return nullptr;
    }
    return std::fopen(path.c_str(), mode);
}

bool exists(std::string_view gbkName) {
    const fs::path path = resolve(gbkName);
    return !path.empty() && pathExists(path);
}

std::string toGbkName(const fs::path& path) { return utf8ToGbk(path.string()); }

fs::path programPath() {
    std::error_code error;
    fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : path;
}

fs::path programFolder() { return programPath().parent_path(); }

fs::path modulePath(const void* addressInModule) {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(addressInModule, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return {};
    }
    // The program itself has an empty name in the loader's list.
    if (map->l_name == nullptr || map->l_name[0] == '\0') {
        return programPath();
    }
    // The name the library was loaded by, made absolute; a symbolic link is not followed, so a library
    // loaded through one reports the folder it was loaded from.
    std::error_code error;
    const fs::path path = fs::absolute(fs::path(map->l_name), error);
    return error ? fs::path(map->l_name) : path.lexically_normal();
}

}  // namespace platform
