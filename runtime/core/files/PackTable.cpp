// The table of open packs: one PackData per resolved pack file for the whole run.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "core/files/PackData.h"
#include "core/system/System.h"
#include "platform/paths.h"

namespace files {
namespace {

namespace fs = std::filesystem;

struct PackTable {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<PackData>> packs;  // by resolved file path
    // Every pack path text already resolved to an open pack (a relative one with the folder it was
    // relative to): a load through the file cache resolves a pack's name once, not on every load.
    std::map<std::string, PackData*> names;
};

PackTable& table() {
    static PackTable packs;
    return packs;
}

// The name under which a pack path text is remembered: relative text depends on the current folder.
std::string nameKeyOf(std::string_view path) {
    if (platform::isAbsoluteName(path)) {
        return std::string(path);
    }
    std::error_code code;
    return fs::current_path(code).string() + '\n' + std::string(path);
}

std::string keyOf(std::string_view path) {
    std::error_code code;
    fs::path resolved = fs::weakly_canonical(fs::absolute(platform::resolve(path)), code);
    return code ? fs::absolute(platform::resolve(path)).lexically_normal().string() : resolved.string();
}

// The pack file of a "zpack<" name: the text up to the first ">://".
std::optional<std::string> packPathOf(std::string_view name) {
    if (name.substr(0, 6) != "zpack<") {
        return std::nullopt;
    }
    std::size_t end = name.find(">://", 6);
    if (end == std::string_view::npos || end == 6) {
        System::Print("find pk name err %.*s\n", static_cast<int>(name.size()), name.data());
        return std::nullopt;
    }
    return std::string(name.substr(6, end - 6));
}

}  // namespace

PackData* findPack(std::string_view name, bool open) {
    auto path = packPathOf(name);
    if (!path) {
        return nullptr;
    }
    PackTable& packs = table();
    std::lock_guard lock(packs.mutex);
    // Once a pack is open, names are told apart by their ".zpk" pack: a name without one, or with
    // nothing behind its ">://", names no pack. The first pack of the run may have any name.
    if (!packs.packs.empty()) {
        const std::size_t zpk = name.find(".zpk");
        if (zpk == std::string_view::npos || zpk + 8 >= name.size()) {
            System::Print("find pk name err %.*s\n", static_cast<int>(name.size()), name.data());
            return nullptr;
        }
    }
    const std::string nameKey = nameKeyOf(*path);
    if (auto named = packs.names.find(nameKey); named != packs.names.end()) {
        return named->second;
    }
    std::string key = keyOf(*path);
    auto found = packs.packs.find(key);
    if (found != packs.packs.end()) {
        packs.names.emplace(nameKey, found->second.get());
        return found->second.get();
    }
    std::error_code code;
    if (!open || static_cast<std::int64_t>(fs::file_size(key, code)) < 1 || code) {
        return nullptr;
    }
    auto pack = std::make_unique<PackData>(*path);
    PackData* raw = pack.get();
    packs.packs.emplace(key, std::move(pack));
    packs.names.emplace(nameKey, raw);
    return raw;
}

PackData* openPack(std::string_view path) {
    std::string key = keyOf(path);
    PackTable& packs = table();
    std::lock_guard lock(packs.mutex);
    auto& slot = packs.packs[key];
    if (!slot) {
        slot = std::make_unique<PackData>(path);
    }
    return slot.get();
}

std::optional<EntryBytes> readPackEntry(std::string_view name, ReadPurpose purpose) {
    PackData* pack = findPack(name, true);
    if (!pack) {
        return std::nullopt;
    }
    if (auto entry = pack->findEntry(name); entry && entry->size > kPackEntryLoadLimit) {
        System::Print("entry %s of %u bytes is over the load limit of %u\n", entry->name.c_str(), entry->size,
                      kPackEntryLoadLimit);
        return std::nullopt;
    }
    std::string error;
    auto bytes = pack->readEntry(name, 0, 0, &error, purpose);
    if (!bytes) {
        System::Print("%s\n", error.c_str());
    }
    return bytes;
}

void closeAllPacks() {
    PackTable& packs = table();
    std::lock_guard lock(packs.mutex);
    packs.names.clear();
    packs.packs.clear();
}

}  // namespace files
