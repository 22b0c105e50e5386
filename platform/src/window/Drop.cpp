// Dropped files: the drop handles that WM_DROPFILES carries, and the posting of a drop.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Display.h"
#include "platform/gbk.h"
#include "platform/window.h"

namespace platform {

namespace {

// Keeps the name lists of dropped files until their receiver is done with them. A drop is opened
// under a number that serves as its handle, travels in the message's wParam, is read through
// dragQueryFile() and must be given back with dragFinish(), or its names stay in the table. One
// mutex guards the table, so threads may open, read and finish drops at the same time.
struct Drops {
    std::mutex mutex;
    std::map<std::uintptr_t, std::vector<std::string>> names;
    // Counting starts at 1 because a handle of 0 would be null, which means that no drop was
    // opened.
    std::uintptr_t next = 1;
};

Drops& drops() {
    static Drops* table = new Drops();  // drops may be finished while the process ends
    return *table;
}

}  // namespace

HANDLE window_detail::openDrop(const std::vector<std::string>& utf8Paths) {
    std::vector<std::string> names;
    for (const std::string& path : utf8Paths) {
        std::string gbk;
        if (!utf8ToGbkStrict(path, gbk)) {
            std::fprintf(stderr, "dropped file without a GBK name left out: %s\n", path.c_str());
            continue;
        }
        names.push_back(std::move(gbk));
    }
    if (names.empty()) return nullptr;
    Drops& table = drops();
    std::lock_guard lock(table.mutex);
    // Numbers are counted up rather than taken from freed entries, so a finished handle does not
    // come to name a later drop.
    const std::uintptr_t id = table.next++;
    table.names.emplace(id, std::move(names));
    return reinterpret_cast<HANDLE>(id);
}

bool postDroppedFiles(HWND window, const std::vector<std::string>& utf8Paths) {
    if (!isWindow(window)) return false;
    const HANDLE drop = window_detail::openDrop(utf8Paths);
    if (drop == nullptr) return false;
    if (postMessage(window, WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0)) return true;
    // The window can go away after the check above; with no receiver to finish the drop, it is
    // removed here.
    dragFinish(drop);
    return false;
}

UINT dragQueryFile(HANDLE drop, UINT index, char* buffer, UINT size) {
    Drops& table = drops();
    std::lock_guard lock(table.mutex);
    const auto found = table.names.find(reinterpret_cast<std::uintptr_t>(drop));
    if (found == table.names.end()) return 0;
    const std::vector<std::string>& names = found->second;
    // This index asks for the number of names instead of a name.
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(names.size());
    if (index >= names.size()) return 0;
    const std::string& name = names[index];
    // The length leaves out the terminator, so a caller needs a buffer one byte larger.
    if (buffer == nullptr) return static_cast<UINT>(name.size());
    if (size == 0) return 0;
    // One byte is kept for the terminator: a name of 6 bytes with size 4 copies 3 and returns 3.
    const std::size_t length = std::min<std::size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return static_cast<UINT>(length);
}

// An unknown or already finished handle changes nothing.
void dragFinish(HANDLE drop) {
    Drops& table = drops();
    std::lock_guard lock(table.mutex);
    table.names.erase(reinterpret_cast<std::uintptr_t>(drop));
}

std::size_t openDropCount() {
    Drops& table = drops();
    std::lock_guard lock(table.mutex);
    return table.names.size();
}

}  // namespace platform
