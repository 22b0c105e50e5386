// Chat history: "History/<account>.txt" in the user's folder, while saving is switched on.
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>

#include "im/History.h"
#include "im/Library.h"

namespace wobbin {

std::int32_t Library::setSaveChatHistory(std::int32_t on) {
    std::lock_guard lock(mutex_);
    if (!initialized_) return kFail;
    config_.ini.set("Settings", "SaveChatHistory", on ? "1" : "0");
    saveConfig();
    return 0;
}

// The last count lines (count < 0: all), oldest first. Each payload: 4 bytes not used, the time
// (32 bits), the direction (32 bits), then the markup, terminated.
std::int32_t Library::chatHistory(const char* account, std::int32_t count, ImList* out) {
    if (!out) return kFail;
    *out = ImList{nullptr, releaseList};
    std::lock_guard lock(mutex_);
    const fs::path file = historyFile(account ? account : "");
    if (file.empty()) return kFail;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::vector<HistoryLine> lines = parseHistory(text.str());
    const std::size_t first = count < 0 || static_cast<std::size_t>(count) >= lines.size() ? 0 : lines.size() - count;
    ImListNode** tail = &out->first;
    for (std::size_t i = first; i < lines.size(); ++i) {
        auto* payload = new std::uint8_t[12 + lines[i].markup.size() + 1]();
        detail::put32(payload + 4, static_cast<std::uint32_t>(lines[i].time));
        detail::put32(payload + 8, lines[i].direction);
        std::memcpy(payload + 12, lines[i].markup.data(), lines[i].markup.size());
        *tail = new ImListNode{nullptr, payload, [](void* p) { delete[] static_cast<std::uint8_t*>(p); }};
        tail = &(*tail)->next;
    }
    return 0;
}

// Under the lock: the user's folder, "<zone><number>" in the library folder; empty when offline.
fs::path Library::userFolder() const {
    if (!online_ || own_.size() != sizeof(OwnUserRecord)) return {};
    const auto* own = reinterpret_cast<const OwnUserRecord*>(own_.data());
    return folder_ / (std::to_string(own->zone()) + std::to_string(own->number()));
}

// Under the lock: the history file of a friend's account (digits only, it names a file).
fs::path Library::historyFile(const std::string& account) const {
    const fs::path user = userFolder();
    if (user.empty() || account.empty() || account.size() > 15 ||
        account.find_first_not_of("0123456789") != std::string::npos)
        return {};
    return user / "History" / (account + ".txt");
}

// Under the lock.
void Library::appendHistory(std::uint32_t friendId, std::uint8_t direction, const std::string& markup) {
    if (config_.ini.get("Settings", "SaveChatHistory").value_or("0") != "1") return;
    const PeerRecord* peer = findFriend(friendId);
    if (!peer) return;
    const fs::path file = historyFile(std::to_string(peer->zone()) + std::to_string(peer->number()));
    if (file.empty() || markup.find('\0') != std::string::npos) return;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << historyLineText(HistoryLine{static_cast<std::int64_t>(std::time(nullptr)), direction, markup});
}

}  // namespace wobbin
