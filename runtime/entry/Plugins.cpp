#include "entry/Plugins.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/system/System.h"
#include "platform/dynlib.h"
#include "platform/gbk.h"
#include "platform/paths.h"

namespace plugins {
namespace {

// Only the user-interface thread loads libraries (at start-up and on a script's import), so these
// tables need no lock.
struct State {
    std::optional<std::filesystem::path> folder;
    std::map<std::string, HMODULE> tried;  // every name tried, exactly as given
    std::vector<HMODULE> modules;
};

State& state() {
    static State* instance = new State();
    return *instance;
}

bool isBareName(std::string_view name) {
    return !name.empty() && name.find_first_of("/\\:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

// The file of the plug-in folder with that name; an exact match first, then one that differs only in
// ASCII case (names come from Windows installations).
std::optional<std::filesystem::path> findInFolder(std::string_view gbkName) {
    const std::filesystem::path base = folder();
    std::error_code error;
    const std::filesystem::path exact = base / platform::gbkToUtf8(gbkName);
    if (std::filesystem::exists(exact, error)) return exact;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        if (platform::gbkCompareNoCase(platform::toGbkName(entry.path().filename()), gbkName) == 0) {
            return entry.path();
        }
    }
    return std::nullopt;
}

// Puts "x.zll.znew" in the place of "x.zll" in one atomic rename: the old library stays when the
// rename fails.
void replaceByNewFile(const std::string& name) {
    const std::string lower = platform::gbkLower(name);
    const std::size_t marker = lower.find(".znew");
    const std::string targetName = name.substr(0, lower.size() - 5);
    const auto source = findInFolder(name);
    if (!source || marker + 5 != lower.size()) {
        System::Print("rename err [%s] [%s]\n", name.c_str(), targetName.c_str());
        return;
    }
    // The library being replaced keeps its own spelling; without one the new file names it.
    const std::string sourceFile = source->filename().string();
    const std::filesystem::path target = findInFolder(targetName).value_or(
        source->parent_path() / sourceFile.substr(0, sourceFile.size() - 5));
    std::error_code error;
    const bool replacing = std::filesystem::exists(target, error);
    std::filesystem::rename(*source, target, error);
    if (error) {
        // The old library could not be put aside: it stays, and so does the new file.
        if (replacing) {
            System::Print("remove err [%s]\n", targetName.c_str());
        } else {
            System::Print("rename err [%s] [%s]\n", name.c_str(), targetName.c_str());
        }
        return;
    }
    System::Print("remove ok [%s]\n", targetName.c_str());
}

}  // namespace

std::filesystem::path folder() {
    const auto& chosen = state().folder;
    return chosen ? *chosen : platform::programFolder();
}

void setFolder(const std::filesystem::path& newFolder) { state().folder = newFolder; }

HMODULE loadPlugin(const char* name) {
    if (name == nullptr) return nullptr;
    const std::string given(name);
    if (!isBareName(given)) {
        System::Print("load dll err [%s]\n", name);
        return nullptr;
    }
    if (platform::gbkLower(given).find(".znew") != std::string::npos) {
        replaceByNewFile(given);
        return nullptr;
    }
    State& s = state();
    if (s.tried.count(given) != 0) {
        System::Print("dll [%s] 已经载入\n", name);
        return nullptr;
    }
    HMODULE module = nullptr;
    if (const auto path = findInFolder(given)) {
        std::string error;
        module = reinterpret_cast<HMODULE>(platform::loadLibrary(*path, &error));
    }
    if (module != nullptr) {
        System::Print("load dll [%s]\n", name);
        s.modules.push_back(module);
    } else {
        System::Print("load dll err [%s]\n", name);
    }
    s.tried.emplace(given, module);
    return module;
}

void loadAllPlugins(const char* pattern) {
    if (pattern == nullptr) return;
    std::string_view suffix(pattern);
    if (!suffix.empty() && suffix.front() == '*') suffix.remove_prefix(1);
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder(), error)) {
        if (!entry.is_regular_file(error)) continue;
        const std::string name = platform::toGbkName(entry.path().filename());
        if (name.size() >= suffix.size() &&
            platform::gbkCompareNoCase(std::string_view(name).substr(name.size() - suffix.size()), suffix) == 0) {
            names.push_back(name);
        }
    }
    // The system lists a folder in name order; the order decides which plug-in's class wins.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        loadPlugin(name.c_str());
    }
}

const std::vector<HMODULE>& loadedModules() { return state().modules; }

void releaseModuleList() {
    std::vector<HMODULE>().swap(state().modules);
}

}  // namespace plugins
