// "RC:/" resources: the runtime's built-in files, registered by start-up and copied into the cache.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/files/File.h"

namespace {

struct ResourceTable {
    std::mutex mutex;
    std::map<std::pair<int, std::string>, std::vector<char>> resources;
};

ResourceTable& resources() {
    static ResourceTable table;
    return table;
}

}  // namespace

void registerFileResource(int id, const char* type, const void* data, std::size_t size) {
    ResourceTable& table = resources();
    std::lock_guard lock(table.mutex);
    const char* bytes = static_cast<const char*>(data);
    table.resources[{id, type ? type : ""}] = std::vector<char>(bytes, bytes + size);
}

bool File::loadFileOfResource(const char* name, int id, const char* type, HINSTANCE) {
    std::vector<char> bytes;
    {
        ResourceTable& table = resources();
        std::lock_guard lock(table.mutex);
        auto found = table.resources.find({id, type ? type : ""});
        if (found != table.resources.end()) {
            bytes = found->second;
        }
    }
    createFileByPointBuf(name, bytes.data(), static_cast<int>(bytes.size()));
    return true;
}
