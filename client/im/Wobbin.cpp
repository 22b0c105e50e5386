// Wobbin, our stand-in IM library: the ImSession object, its settings file and its connection to the
// server (PROTOCOL.md). Operations never wait for the server: requests are queued for the library's
// thread and answered through the event callback, which that thread calls with no lock held.
#include <atomic>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "im/Config.h"
#include "im/History.h"
#include "im/ImSession.h"
#include "im/Phonebook.h"
#include <ctime>
#include "im/Protocol.h"
#include "im/Proxy.h"
#include "im/Sounds.h"
#include "platform/gbk.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "platform/window.h"

namespace wobbin {

namespace {

namespace net = platform::net;
namespace fs = std::filesystem;

// The event being handed to the callback now and the bytes its data points at (the terminator the
// library adds not counted): the client asks while it handles the event.
std::atomic<const ImEvent*> deliveredEvent{nullptr};
std::atomic<std::size_t> deliveredBytes{0};
std::atomic<std::size_t> deliveredSubCodeBytes{0};

// Set once the library object is destroyed at the process's end; a Shutdown that comes after it (a
// client module whose own end runs later) has nothing left to do.
std::atomic<bool> libraryEnded{false};

// Operations a test made fail once, by name.
std::mutex forcedFailuresMutex;
std::vector<std::string> forcedFailures;

bool takeForcedFailure(const char* operation) {
    std::lock_guard lock(forcedFailuresMutex);
    const auto it = std::find(forcedFailures.begin(), forcedFailures.end(), operation);
    if (it == forcedFailures.end()) return false;
    forcedFailures.erase(it);
    return true;
}
using protocol::Message;
using protocol::MessageType;
using Clock = std::chrono::steady_clock;

constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);  // E_FAIL

// The library's folder: the setting QEL_IM_FOLDER, else the folder of this library (the program folder).
fs::path libraryFolder() {
    if (const char* folder = std::getenv("QEL_IM_FOLDER"); folder && *folder) return folder;
    return platform::modulePath(reinterpret_cast<const void*>(&libraryFolder)).parent_path();
}

std::chrono::milliseconds requestTimeout() {
    if (const char* ms = std::getenv("QEL_IM_TIMEOUT_MS"); ms && std::atoi(ms) > 0)
        return std::chrono::milliseconds(std::atoi(ms));
    return std::chrono::seconds(10);
}

// Copies a text into a caller's buffer of size bytes, cut and terminated; false when it does not fit.
bool copyText(const std::string& text, char* out, std::int32_t size) {
    if (!out || size <= 0) return false;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n == text.size();
}

// Writes a file through a temporary beside it and a rename, so a crash leaves the old or the new one.
bool writeAtomically(const fs::path& file, const std::string& bytes) {
    const fs::path temporary = file.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) return false;
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    return !error;
}

// The secrets file: the saved login and the proxy password, never in "Config.ini". A file of the
// user's own (0600) in $XDG_CONFIG_HOME/qel2 (default ~/.config/qel2), lines "login <account> <password>"
// and "proxy <password>" with the texts in hex, so any byte survives.
fs::path secretsFile() {
    fs::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) base = config;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".config";
    else return {};
    return base / "qel2" / "wobbin-secrets";
}

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool fromHex(const std::string& hex, std::string& out) {
    if (hex.size() % 2) return false;
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[i + k];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        out += static_cast<char>(value);
    }
    return true;
}

struct Secrets {
    std::optional<std::pair<std::string, std::string>> login;  // account, password
    std::optional<std::string> proxyPassword;
};

// Unreadable or damaged lines count as missing.
Secrets readSecrets() {
    Secrets secrets;
    std::ifstream in(secretsFile(), std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind, a, b;
        words >> kind >> a >> b;
        std::string first, second;
        if (kind == "login" && fromHex(a, first) && fromHex(b, second)) secrets.login = std::make_pair(first, second);
        if (kind == "proxy" && fromHex(a, first)) secrets.proxyPassword = first;
    }
    return secrets;
}

// Written through a 0600 temporary file and a rename, so the secrets are never readable by others,
// not even for a moment.
bool writeSecrets(const Secrets& secrets) {
    const fs::path file = secretsFile();
    if (file.empty()) return false;
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::string text;
    if (secrets.login) text += "login " + toHex(secrets.login->first) + " " + toHex(secrets.login->second) + "\n";
    if (secrets.proxyPassword) text += "proxy " + toHex(*secrets.proxyPassword) + "\n";
    const fs::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::fchmod(fd, 0600) == 0 &&
                         ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        fs::remove(temporary, error);
        return false;
    }
    fs::rename(temporary, file, error);
    return !error;
}

// A text cut to at most limit bytes without splitting a two-byte character.
std::string cutGbk(const char* text, std::size_t limit) {
    std::string out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p;) {
        const std::size_t width = platform::isGbkLead(*p) && p[1] ? 2 : 1;
        if (out.size() + width > limit) break;
        out.append(reinterpret_cast<const char*>(p), width);
        p += width;
    }
    return out;
}

void releaseList(ImList* list) {
    if (!list) return;
    for (ImListNode* node = list->first; node;) {
        ImListNode* next = node->next;
        if (node->releasePayload && node->payload) node->releasePayload(node->payload);
        delete node;
        node = next;
    }
    list->first = nullptr;
}

template <typename Record>
void appendToList(ImList* list, ImListNode**& tail, Record* payload) {
    *tail = new ImListNode{nullptr, payload, [](void* p) { delete static_cast<Record*>(p); }};
    tail = &(*tail)->next;
    (void)list;
}

struct Pending {
    MessageType type;
    Clock::time_point deadline;
};

class Library {
    // The logged-in user's phonebook as the records lent to the client.
    struct LentPhonebook {
        fs::path file;
        std::vector<std::unique_ptr<PhonebookGroupRecord>> groups;
        std::vector<std::unique_ptr<PhonebookEntry>> entries;
        std::string written;  // the file's text as last read or written
        PhonebookGroupRecord* group(std::uint8_t id) const {
            for (const auto& g : groups)
                if (g->id() == id) return g.get();
            return nullptr;
        }
    };

public:
    ImSession object{};

    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    // A program that ends without Shutdown: the library's thread stops (no callback runs any more)
    // rather than the process ending in std::terminate.
    // What the client wrote into lent phonebook records since the last write reaches the file too: the
    // process may end with a list still lent and no Shutdown.
    ~Library() {
        closing_ = true;
        events_.wake();
        if (thread_.joinable()) thread_.join();
        {
            std::lock_guard lock(mutex_);
            writeLentPhonebook();
        }
        libraryEnded = true;
    }

    // Also starts afresh after a Shutdown.
    std::int32_t initialize() {
        if (closing_ && thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        if (closing_) {
            closing_ = false;
            callback_ = nullptr;
            owner_ = nullptr;
            channels_ = 0;
            pending_.clear();
            outbox_.clear();
            online_ = false;
            own_.clear();
            detail_.clear();
            contacts_.clear();
            balance_ = 0;
            songTypes_.clear();
            songTypesKnown_ = false;
            dialed_.clear();
            dialedKnown_ = false;
            searchCriteria_.clear();
            pendingProfile_.clear();
            pendingPassword_.clear();
        }
        folder_ = libraryFolder();
        const fs::path file = folder_ / "Config.ini";
        std::string error;
        std::ifstream in(file, std::ios::binary);
        IniFile ini;
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            auto parsed = parseIni(text.str(), error);
            if (!parsed) {
                std::fprintf(stderr, "Wobbin: %s: %s\n", file.c_str(), error.c_str());
                return kFail;
            }
            ini = std::move(*parsed);
        }
        auto config = configFromIni(std::move(ini), error);
        if (!config) {
            std::fprintf(stderr, "Wobbin: %s: %s\n", file.c_str(), error.c_str());
            return kFail;
        }
        config_ = std::move(*config);
        initialized_ = true;
        return 0;
    }

    std::int32_t setEventCallback(ImEventCallback callback, void* owner) {
        std::lock_guard lock(mutex_);
        callback_ = callback;
        owner_ = owner;
        return 0;
    }

    // Connects to the server. Loopback only, where a refusal or an accept comes back at once; the
    // wait is bounded all the same.
    std::int32_t startNetwork() {
        std::unique_lock lock(mutex_);
        if (!initialized_ || closing_) return kFail;
        if (connected_) return 0;
        if (thread_.joinable()) {
            lock.unlock();
            thread_.join();  // the thread of a lost connection has ended
            lock.lock();
        }
        std::uint32_t ip = 0;
        if (net::resolveIPv4(config_.serverAddress.c_str(), &ip) != 0) return kFail;
        std::string error;
        const int fd = connectServer(storedProxy(), ip, config_.serverPort, error);
        if (fd < 0) {
            std::fprintf(stderr, "Wobbin: no connection to the server\n");
            return kFail;
        }
        fd_ = fd;
        connected_ = true;
        threadDone_ = false;
        reader_ = protocol::FrameReader{};
        thread_ = std::thread([this] { run(); });
        return 0;
    }

    std::int32_t openChannel(std::int32_t channel) {
        std::lock_guard lock(mutex_);
        if (!connected_ || (channel != 1 && channel != 2)) return kFail;
        channels_ |= 1 << channel;
        return 0;
    }

    std::int32_t isNetworkReady() {
        std::lock_guard lock(mutex_);
        return connected_ && channels_ == 6 ? 1 : 0;
    }

    // Sets the closing flag (no callback starts after it), then waits for the library's thread while
    // answering messages sent to this thread, so a callback blocked in a send to it can finish.
    std::int32_t shutdown() {
        {
            std::lock_guard lock(mutex_);
            if (closing_) return 0;
            closing_ = true;
        }
        events_.wake();
        if (thread_.joinable()) {
            while (!threadDone_.load()) {
                MSG message;
                platform::peekMessage(&message, nullptr, platform::PM_NOREMOVE);
                platform::waitMessage(5);
            }
            thread_.join();
        }
        sounds_.release();
        std::lock_guard lock(mutex_);
        dropLentPhonebook();
        if (fd_ >= 0) net::closeSocket(fd_);
        fd_ = -1;
        connected_ = false;
        initialized_ = false;
        return 0;
    }

    std::int32_t login(const char* account, const char* password, std::int32_t status, std::int32_t automatic) {
        if (!account || !password || status < 0 || status > 5) return kFail;
        std::lock_guard lock(mutex_);
        if (!connected_ || closing_) return kFail;
        config_.ini.set("Settings", "LastAccount", account);
        saveConfig();
        loginAccount_ = account;
        loginPassword_ = password;
        queueRequest(MessageType::Login, {account, password, protocol::u8Field(static_cast<std::uint8_t>(status))});
        return 0;
    }

    std::int32_t logout() {
        std::lock_guard lock(mutex_);
        if (!connected_ || !online_) return kFail;
        online_ = false;
        queueRequest(MessageType::Logout, {});
        return 0;
    }

    std::int32_t setMyStatus(std::int32_t status) {
        std::lock_guard lock(mutex_);
        if (!online_ || status < 0 || status > 5) return kFail;
        queueRequest(MessageType::SetStatus, {protocol::u8Field(static_cast<std::uint8_t>(status))});
        pendingStatus_ = static_cast<std::uint8_t>(status);
        return 0;
    }

    std::int32_t sendChat(const PeerRecord* peer, const char* text) {
        if (!peer || !text) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        queueRequest(MessageType::SendChat, {protocol::u32Field(peer->userId()), text});
        appendHistory(peer->userId(), 0, text);
        return 0;
    }

    std::int32_t registerAccount(const char* password, const OwnUserRecord* record, const DetailRecord* detail) {
        if (!password || !record || !detail) return kFail;
        std::lock_guard lock(mutex_);
        if (!connected_) return kFail;
        queueRequest(MessageType::RegisterAccount,
                     {password, std::string(reinterpret_cast<const char*>(record->bytes), sizeof record->bytes),
                      std::string(reinterpret_cast<const char*>(detail->bytes), sizeof detail->bytes)});
        return 0;
    }

    std::int32_t isOnline() {
        std::lock_guard lock(mutex_);
        return online_ ? 1 : 0;
    }

    std::int32_t myStatus() {
        std::lock_guard lock(mutex_);
        return online_ ? status_ : 0;
    }

    // Getters copy into a buffer lent to the caller until the same getter's next call.
    std::int32_t getMyInfo(const OwnUserRecord** out) {
        if (!out) return kFail;
        std::lock_guard lock(mutex_);
        if (own_.size() != sizeof(OwnUserRecord)) return kFail;
        lentOwn_ = std::make_unique<OwnUserRecord>();
        std::memcpy(lentOwn_->bytes, own_.data(), own_.size());
        *out = lentOwn_.get();
        return 0;
    }

    std::int32_t getMyDetail(const DetailRecord** out) {
        if (!out) return kFail;
        std::lock_guard lock(mutex_);
        if (detail_.size() != sizeof(DetailRecord)) return kFail;
        lentDetail_ = std::make_unique<DetailRecord>();
        std::memcpy(lentDetail_->bytes, detail_.data(), detail_.size());
        *out = lentDetail_.get();
        return 0;
    }

    std::int32_t getContactList(const ContactListRecord** out) {
        if (!out) return kFail;
        std::lock_guard lock(mutex_);
        if (contacts_.size() < sizeof(ContactListRecord)) return kFail;
        lentContacts_ = std::make_unique<std::uint8_t[]>(contacts_.size());
        std::memcpy(lentContacts_.get(), contacts_.data(), contacts_.size());
        *out = reinterpret_cast<const ContactListRecord*>(lentContacts_.get());
        return 0;
    }

    std::int32_t getPeerState(const PeerRecord* peer, std::int32_t* state) {
        if (!peer || !state) return kFail;
        std::lock_guard lock(mutex_);
        if (const PeerRecord* entry = findFriend(peer->userId())) {
            *state = entry->status();
            return 0;
        }
        return kFail;
    }

    std::int32_t libraryFolderText(char* out, std::int32_t size) {
        std::lock_guard lock(mutex_);
        const fs::path folder = initialized_ ? folder_ : libraryFolder();
        return copyText(platform::toGbkName(folder), out, size) ? 0 : kFail;
    }

    std::int32_t webBase(char* out, std::int32_t size) {
        std::lock_guard lock(mutex_);
        return initialized_ && copyText(config_.webBase, out, size) ? 0 : kFail;
    }

    std::int32_t lastAccount(char* out, std::int32_t size) {
        std::lock_guard lock(mutex_);
        const auto account = config_.ini.get("Settings", "LastAccount");
        return account && !account->empty() && copyText(*account, out, size) ? 0 : kFail;
    }

    std::int32_t autoLogin() {
        std::lock_guard lock(mutex_);
        return config_.ini.get("Settings", "AutoLogin").value_or("0") == "1" ? 1 : 0;
    }

    // Switching automatic login off erases the saved login; switching it on saves the next one.
    std::int32_t setAutoLogin(std::int32_t on) {
        std::lock_guard lock(mutex_);
        if (!initialized_) return kFail;
        config_.ini.set("Settings", "AutoLogin", on ? "1" : "0");
        saveConfig();
        if (!on) {
            Secrets secrets = readSecrets();
            if (secrets.login) {
                secrets.login.reset();
                if (!writeSecrets(secrets)) return kFail;
            }
        }
        return 0;
    }

    std::int32_t savedLogin(char* account, std::int32_t accountSize, char* password, std::int32_t passwordSize) {
        std::lock_guard lock(mutex_);
        const Secrets secrets = readSecrets();
        if (!secrets.login || !copyText(secrets.login->first, account, accountSize) ||
            !copyText(secrets.login->second, password, passwordSize))
            return kFail;
        return 0;
    }

    // --- the phonebook, a file in the user's folder; only while logged in ---
    //
    // The group and entry records in the lists are the library's own: the client renames a group or
    // edits an entry by writing into them and makes no call after it, so the file is written from these
    // records, not from a copy, whenever a lent list is released (releasing is the client's sign that
    // it is done with them), on every change made through a call, and at Shutdown. A record keeps its
    // address until the process ends: one taken out of the book (a deleted entry, the book of another
    // user, a book let go at Shutdown) is set aside, not freed, as rows may still point at it.

    std::int32_t phonebookGroups(ImList* out) {
        if (!out) return kFail;
        *out = ImList{nullptr, releaseLentList};
        std::lock_guard lock(mutex_);
        LentPhonebook* book = lentPhonebook();
        if (!book) return kFail;
        ImListNode** tail = &out->first;
        for (const auto& group : book->groups) lend(tail, group.get());
        return 0;
    }

    std::int32_t phonebookContacts(std::uint8_t group, ImList* out) {
        if (!out) return kFail;
        *out = ImList{nullptr, releaseLentList};
        std::lock_guard lock(mutex_);
        LentPhonebook* book = lentPhonebook();
        if (!book) return kFail;
        ImListNode** tail = &out->first;
        for (const auto& entry : book->entries)
            if (entry->group() == group) lend(tail, entry.get());
        return 0;
    }

    // A new group takes the smallest id from 1 that no group uses.
    std::int32_t addPhonebookGroup(const char* name, PhonebookGroupRecord* out) {
        if (!name) return kFail;
        std::lock_guard lock(mutex_);
        LentPhonebook* book = lentPhonebook();
        if (!book) return kFail;
        int id = 1;
        for (; id < 256 && book->group(static_cast<std::uint8_t>(id)); ++id) {
        }
        if (id == 256) return kFail;
        auto record = std::make_unique<PhonebookGroupRecord>();
        record->bytes[0] = static_cast<std::uint8_t>(id);
        detail::putText(record->bytes + 1, 11, cutGbk(name, 10).c_str());
        book->groups.push_back(std::move(record));
        if (!writeLentPhonebook()) {
            book->groups.pop_back();  // nobody has seen it yet
            return kFail;
        }
        if (out) *out = *book->groups.back();
        return 0;
    }

    std::int32_t deletePhonebookGroup(std::uint8_t id) {
        std::lock_guard lock(mutex_);
        LentPhonebook* book = lentPhonebook();
        if (!book || !book->group(id)) return kFail;
        retire(book->groups, [&](const PhonebookGroupRecord& g) { return g.id() == id; });
        retire(book->entries, [&](const PhonebookEntry& e) { return e.group() == id; });
        return writeLentPhonebook() ? 0 : kFail;
    }

    // A contact is the lent record itself, or else is known by its group and name: saving one of the
    // same replaces it.
    std::int32_t savePhonebookContact(const PhonebookEntry* entry, bool remove) {
        if (!entry) return kFail;
        const std::string name = cutGbk(entry->name(), 20);
        if (name.empty()) return kFail;
        std::lock_guard lock(mutex_);
        LentPhonebook* book = lentPhonebook();
        if (!book || !book->group(entry->group())) return kFail;
        auto same = std::find_if(book->entries.begin(), book->entries.end(),
                                 [&](const auto& e) { return e.get() == entry; });
        if (same == book->entries.end())
            same = std::find_if(book->entries.begin(), book->entries.end(), [&](const auto& e) {
                return e->group() == entry->group() && cutGbk(e->name(), 20) == name;
            });
        if (remove) {
            if (same == book->entries.end()) return kFail;
            const PhonebookEntry* gone = same->get();
            retire(book->entries, [&](const PhonebookEntry& e) { return &e == gone; });
        } else {
            PhonebookEntry stored{};
            stored.bytes[0] = entry->group();
            detail::putText(stored.bytes + 1, 21, name.c_str());
            detail::putText(stored.bytes + 22, 21, cutGbk(entry->mobile(), 20).c_str());
            detail::putText(stored.bytes + 43, 21, cutGbk(entry->fixedLine(), 20).c_str());
            detail::putText(stored.bytes + 64, 21, cutGbk(entry->phs(), 20).c_str());
            if (same != book->entries.end()) **same = stored;  // in place: lent pointers stay good
            else book->entries.push_back(std::make_unique<PhonebookEntry>(stored));
        }
        return writeLentPhonebook() ? 0 : kFail;
    }

    // The release routine of the phonebook lists: the nodes go, the records stay the library's, and
    // what the client wrote into them reaches the file.
    static void releaseLentList(ImList* list);

    void flushPhonebook() {
        std::lock_guard lock(mutex_);
        writeLentPhonebook();
    }

    // --- chat history: "History/<account>.txt" in the user's folder, while saving is switched on ---

    std::int32_t setSaveChatHistory(std::int32_t on) {
        std::lock_guard lock(mutex_);
        if (!initialized_) return kFail;
        config_.ini.set("Settings", "SaveChatHistory", on ? "1" : "0");
        saveConfig();
        return 0;
    }

    // The last count lines (count < 0: all), oldest first. Each payload: 4 bytes not used, the time
    // (32 bits), the direction (32 bits), then the markup, terminated.
    std::int32_t chatHistory(const char* account, std::int32_t count, ImList* out) {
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

    std::int32_t setSoundFolder(const char* folder) {
        if (!folder) return kFail;
        std::lock_guard lock(mutex_);
        soundFolder_ = folder;
        return 0;
    }

    std::int32_t setStartupValue(std::int32_t value) {
        std::lock_guard lock(mutex_);
        startupValue_ = value;
        return 0;
    }

    // --- settings kept in "Config.ini" ---

    std::int32_t zoneCode(std::uint16_t* zone) {
        if (!zone) return kFail;
        std::lock_guard lock(mutex_);
        if (!initialized_) return kFail;
        *zone = config_.zone;
        return 0;
    }

    std::int32_t courseCode(char* out, std::int32_t size) {
        std::lock_guard lock(mutex_);
        return initialized_ && !config_.courseCode.empty() && copyText(config_.courseCode, out, size) ? 0 : kFail;
    }

    std::int32_t clientSettings(ClientSettingsRecord* out) {
        if (!out) return kFail;
        std::lock_guard lock(mutex_);
        *out = ClientSettingsRecord{};
        for (std::size_t i = 0; i < std::size(kFlagKeys); ++i)
            detail::put32(out->bytes + 4 * i, static_cast<std::uint32_t>(settingNumber(kFlagKeys[i].key, kFlagKeys[i].fallback, 1)));
        for (std::size_t i = 0; i < std::size(kWindowKeys); ++i)
            detail::put16(out->bytes + 20 + 2 * i, static_cast<std::uint16_t>(settingNumber(kWindowKeys[i], 65535, 65535)));
        return 0;
    }

    // Writes the fields whose mask bits are set: 1, 2, 4, 16 and 32 the flags, 64 the window rectangle.
    std::int32_t setClientSettings(std::uint32_t mask, const ClientSettingsRecord* settings) {
        if (!settings) return kFail;
        std::lock_guard lock(mutex_);
        if (!initialized_) return kFail;
        for (std::size_t i = 0; i < std::size(kFlagKeys); ++i)
            if (mask & kFlagKeys[i].mask)
                config_.ini.set("Settings", kFlagKeys[i].key, detail::get32(settings->bytes + 4 * i) ? "1" : "0");
        if (mask & 64)
            for (std::size_t i = 0; i < std::size(kWindowKeys); ++i)
                config_.ini.set("Settings", kWindowKeys[i], std::to_string(detail::get16(settings->bytes + 20 + 2 * i)));
        saveConfig();
        return 0;
    }

    std::int32_t lastChannel() {
        std::lock_guard lock(mutex_);
        return static_cast<std::int32_t>(settingNumber("LastChannel", 0, 4));
    }

    std::int32_t setLastChannel(std::int32_t index) {
        std::lock_guard lock(mutex_);
        if (!initialized_ || index < 0 || index > 4) return kFail;
        config_.ini.set("Settings", "LastChannel", std::to_string(index));
        saveConfig();
        return 0;
    }

    // Proxy type 0 none, 1 SOCKS5, 2 HTTP CONNECT, 3 direct; the password lives in the secrets file.
    std::int32_t proxy(std::int32_t* type, ProxyRecord* out) {
        if (!type || !out) return kFail;
        std::lock_guard lock(mutex_);
        if (!initialized_) return kFail;
        const ProxySettings p = storedProxy();
        *type = p.type;
        *out = ProxyRecord{};
        out->setAddress(p.address.c_str());
        out->setPort(p.port);
        out->setUser(p.user.c_str());
        out->setPassword(p.password.c_str());
        out->setTimeoutSeconds(p.timeoutSeconds);
        return 0;
    }

    std::int32_t setProxy(std::int32_t type, const ProxyRecord* record) {
        std::string error;
        const auto p = proxyOf(type, record, error);
        if (!p) return kFail;
        std::lock_guard lock(mutex_);
        if (!initialized_) return kFail;
        config_.ini.set("Proxy", "Type", std::to_string(p->type));
        config_.ini.set("Proxy", "Address", p->address);
        config_.ini.set("Proxy", "Port", std::to_string(p->port));
        config_.ini.set("Proxy", "User", p->user);
        config_.ini.set("Proxy", "Timeout", std::to_string(p->timeoutSeconds));
        saveConfig();
        Secrets secrets = readSecrets();
        if (p->password.empty()) secrets.proxyPassword.reset();
        else secrets.proxyPassword = p->password;
        return writeSecrets(secrets) ? 0 : kFail;
    }

    // Reaches the server through the proxy and leaves again; the reason of a failure in errorText.
    std::int32_t testProxy(std::int32_t type, const ProxyRecord* record, char* errorText, std::int32_t errorSize) {
        std::string error;
        auto p = proxyOf(type, record, error);
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        {
            std::lock_guard lock(mutex_);
            if (!initialized_) error = "网络库没有初始化";
            else if (net::resolveIPv4(config_.serverAddress.c_str(), &ip) != 0) error = "服务器地址错误";
            port = config_.serverPort;
        }
        if (p && error.empty()) {
            const int fd = connectServer(*p, ip, port, error);
            if (fd >= 0) {
                net::closeSocket(fd);
                return 0;
            }
        }
        copyText(error, errorText, errorSize);
        return kFail;
    }

    std::int32_t volumeRange(std::int32_t control, std::int32_t* min, std::int32_t* max) {
        if (control < 0 || control > 1 || !min || !max) return kFail;
        *min = 0;
        *max = 100;
        return 0;
    }

    std::int32_t volume(std::int32_t control, std::int32_t* value) {
        if (control < 0 || control > 1 || !value) return kFail;
        std::lock_guard lock(mutex_);
        *value = static_cast<std::int32_t>(settingNumber(kVolumeKeys[control], 80, 100));
        return 0;
    }

    std::int32_t setVolume(std::int32_t control, std::int32_t value) {
        if (control < 0 || control > 1 || value < 0 || value > 100) return kFail;
        std::lock_guard lock(mutex_);
        if (!initialized_) return kFail;
        config_.ini.set("Settings", kVolumeKeys[control], std::to_string(value));
        saveConfig();
        return 0;
    }

    // The numbers the service recorded for the account, in its order, as the server gave them after
    // login: one DialedNumberRecord a node.
    std::int32_t dialedNumbers(std::int32_t, ImList* out) {
        if (!out) return kFail;
        *out = ImList{nullptr, releaseList};
        std::lock_guard lock(mutex_);
        if (!online_ || !dialedKnown_) return kFail;
        ImListNode** tail = &out->first;
        for (std::size_t at = 0; at + sizeof(DialedNumberRecord) <= dialed_.size(); at += sizeof(DialedNumberRecord)) {
            auto* record = new DialedNumberRecord{};
            std::memcpy(record->bytes, dialed_.data() + at, sizeof record->bytes);
            appendToList(out, tail, record);
        }
        return 0;
    }

    // Key tones (codes 1 to 12: digits 1 to 10, '*' 11, '#' 12) and the hang-up go to the server, which
    // carries the call; their answers are not waited for.
    std::int32_t sendDtmf(std::uint16_t code) {
        if (code < 1 || code > 12) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        queueRequest(MessageType::SendDtmf, {protocol::u8Field(static_cast<std::uint8_t>(code))});
        return 0;
    }

    std::int32_t hangUp() {
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        queueRequest(MessageType::HangUp, {});
        return 0;
    }

    // --- requests answered by events ---

    std::int32_t requestSystemAccount(std::uint16_t zone) {
        std::lock_guard lock(mutex_);
        if (!connected_ || closing_) return kFail;
        queueRequest(MessageType::ProposeAccount, {protocol::u32Field(zone)});
        return 0;
    }

    std::int32_t checkAccount(std::uint16_t zone, std::uint32_t number) {
        std::lock_guard lock(mutex_);
        if (!connected_ || closing_) return kFail;
        queueRequest(MessageType::CheckAccount, {protocol::u32Field(zone), protocol::u32Field(number)});
        return 0;
    }

    std::int32_t changePassword(const char* current, const char* next) {
        if (!current || !next || !*next) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        const std::uint32_t id = queueRequest(MessageType::ChangePassword, {current, next});
        pendingPassword_[id] = next;
        return 0;
    }

    std::int32_t updateMyProfile(std::uint32_t mask, const OwnUserRecord* record, const DetailRecord* detail) {
        if (!record || !detail) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        std::string own(reinterpret_cast<const char*>(record->bytes), sizeof record->bytes);
        std::string more(reinterpret_cast<const char*>(detail->bytes), sizeof detail->bytes);
        const std::uint32_t id = queueRequest(MessageType::UpdateProfile, {protocol::u32Field(mask), own, more});
        pendingProfile_[id] = std::make_pair(own, more);
        return 0;
    }

    std::int32_t chargeCard(const char* card, const char* password) {
        if (!card || !password || !*card || !*password) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        queueRequest(MessageType::ChargeCard, {card, password});
        return 0;
    }

    // The balance last reported by the server (after login and after a top-up).
    std::int32_t balance() {
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        return static_cast<std::int32_t>(std::min<std::uint32_t>(balance_, 0x7FFFFFFF));
    }

    std::int32_t requestPeerInfo(std::uint32_t userId) {
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        queueRequest(MessageType::PeerInfo, {protocol::u32Field(userId)});
        return 0;
    }

    std::int32_t applyFriend(std::uint32_t userId, const char* text) {
        std::lock_guard lock(mutex_);
        if (!online_ || takeForcedFailure("ApplyFriend")) return kFail;
        queueRequest(MessageType::ApplyFriend, {protocol::u32Field(userId), cutGbk(text ? text : "", 255)});
        return 0;
    }

    std::int32_t answerFriendRequest(std::uint32_t userId, std::int32_t accept) {
        std::lock_guard lock(mutex_);
        if (!online_ || takeForcedFailure("AnswerFriendRequest")) return kFail;
        queueRequest(MessageType::AnswerFriend, {protocol::u32Field(userId), protocol::u8Field(accept ? 1 : 0)});
        return 0;
    }

    std::int32_t searchPeers(const std::uint8_t* criteria) {
        if (!criteria) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        searchCriteria_.assign(reinterpret_cast<const char*>(criteria), 104);
        searchPage_ = 0;
        queueRequest(MessageType::Search, {searchCriteria_, protocol::u32Field(0)});
        return 0;
    }

    // Another page of the last search; none before the first.
    std::int32_t searchPage(int step) {
        std::lock_guard lock(mutex_);
        if (!online_ || searchCriteria_.empty() || (step < 0 && searchPage_ == 0)) return kFail;
        searchPage_ += step;
        queueRequest(MessageType::Search, {searchCriteria_, protocol::u32Field(searchPage_)});
        return 0;
    }

    // Action 0 adds the user of a PeerRecord to a group, 1 deletes the friend with that user id, 2 moves
    // that friend to the group. The new list arrives as event 1290.
    std::int32_t modifyFriend(std::int32_t action, std::intptr_t subject, std::int32_t group) {
        if (action < 0 || action > 2 || group < 0 || group > 255) return kFail;
        std::uint32_t userId = 0;
        if (action == 0) {
            if (!subject) return kFail;
            userId = reinterpret_cast<const PeerRecord*>(subject)->userId();
        } else {
            userId = static_cast<std::uint32_t>(subject);
        }
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        queueRequest(MessageType::ModifyFriend, {protocol::u8Field(static_cast<std::uint8_t>(action)), protocol::u32Field(userId),
                                                 protocol::u8Field(static_cast<std::uint8_t>(group))});
        return 0;
    }

    // Action 0 adds a group under the id given, 1 deletes the group of that id. An added group whose id
    // is taken or outside 6..31 gets the smallest free one, written back, and the result is negative so
    // that the caller takes it; with no id free nothing is sent.
    std::int32_t modifyFriendGroup(std::int32_t action, const char* name, std::uint8_t* id) {
        if (!id || (action != 0 && action != 1)) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_ || contacts_.size() < sizeof(ContactListRecord)) return kFail;
        const auto* list = reinterpret_cast<const ContactListRecord*>(contacts_.data());
        auto used = [&](int candidate) {
            for (int i = 0; i < list->groupCount(); ++i)
                if (list->groupId(i) == candidate) return true;
            return false;
        };
        std::int32_t result = 0;
        if (action == 0) {
            if (list->groupCount() >= ContactListRecord::kMaxGroups) return kFail;
            if (*id < 6 || *id > 31 || used(*id)) {
                int free = 6;
                while (free <= 31 && used(free)) ++free;
                if (free > 31) return kFail;
                *id = static_cast<std::uint8_t>(free);
                result = kFail;
            }
        } else if (!used(*id)) {
            return kFail;
        }
        queueRequest(MessageType::ModifyGroup, {protocol::u8Field(static_cast<std::uint8_t>(action)), protocol::u8Field(*id),
                                                cutGbk(name ? name : "", 16)});
        return result;
    }

    // "<sound folder>/<code>.wav" from the library folder, once; flag 2 stops every sound instead.
    // Nothing plays in silent mode; the volume is that of control 0.
    std::int32_t playSound(std::int32_t code, std::int32_t flags) {
        if (flags & 2) {
            sounds_.stopAll();
            return 0;
        }
        if (code < 0) return kFail;
        std::string name;
        int volume = 0;
        {
            std::lock_guard lock(mutex_);
            if (!initialized_) return kFail;
            if (settingNumber("Silent", 0, 1) == 1) return 0;
            volume = static_cast<int>(settingNumber(kVolumeKeys[0], 80, 100));
            name = platform::isAbsoluteName(soundFolder_) ? soundFolder_ : platform::toGbkName(folder_) + "/" + soundFolder_;
        }
        name += "/" + std::to_string(code) + ".wav";
        return sounds_.play(platform::resolve(name), volume) ? 0 : kFail;
    }

    // --- song greetings ---

    // The categories the server gave after login, one SongTypeRecord a node.
    std::int32_t songTypes(ImList* out, std::int32_t* count) {
        if (!out) return kFail;
        *out = ImList{nullptr, releaseList};
        std::lock_guard lock(mutex_);
        if (!online_ || !songTypesKnown_) return kFail;
        ImListNode** tail = &out->first;
        std::int32_t n = 0;
        for (std::size_t at = 0; at + sizeof(SongTypeRecord) <= songTypes_.size(); at += sizeof(SongTypeRecord), ++n) {
            auto* record = new SongTypeRecord{};
            std::memcpy(record->bytes, songTypes_.data() + at, sizeof record->bytes);
            record->bytes[254] = 0;
            appendToList(out, tail, record);
        }
        if (count) *count = n;
        return 0;
    }

    // A page of a category's songs (a keyword of at most 40 bytes narrows it); arrives as event 1247.
    std::int32_t songPage(std::intptr_t category, const char* keyword, std::int32_t count, std::int32_t offset) {
        const std::string word = keyword ? keyword : "";
        if (category < 0 || category > 0xFFFFFFFF || word.size() > 40 || count < 1 || count > 100 || offset < 0) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        queueRequest(MessageType::SongPage, {protocol::u32Field(static_cast<std::uint32_t>(category)), word,
                                             protocol::u32Field(static_cast<std::uint32_t>(count)),
                                             protocol::u32Field(static_cast<std::uint32_t>(offset))});
        return 0;
    }

    // A page of a category's greeting sentences; arrives as event 1248.
    std::int32_t sentences(std::intptr_t category, std::int32_t count, std::int32_t offset) {
        if (category < 0 || category > 0xFFFFFFFF || count < 1 || count > 100 || offset < 0) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        queueRequest(MessageType::Sentences, {protocol::u32Field(static_cast<std::uint32_t>(category)),
                                              protocol::u32Field(static_cast<std::uint32_t>(count)),
                                              protocol::u32Field(static_cast<std::uint32_t>(offset))});
        return 0;
    }

    // A song with a greeting to a user (toPhone false) or to a telephone number; the request's number
    // goes to requestNumber. A refusal by the server is only logged: the client has no event for it.
    std::int32_t sendSong(const char* sender, std::int32_t sex, bool toPhone, const std::string& receiver,
                          std::int32_t mediaId, std::int32_t sentenceId, std::int32_t* requestNumber) {
        if (!sender || sex < 0 || sex > 255 || receiver.empty()) return kFail;
        if (refusedSongSends_ > 0) {
            --refusedSongSends_;
            return kFail;
        }
        if (toPhone && (receiver.size() > 20 || receiver.find_first_not_of("0123456789") != std::string::npos)) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        const std::uint32_t id = queueRequest(
            MessageType::SendSong,
            {protocol::u8Field(toPhone ? 1 : 0), receiver, protocol::u32Field(static_cast<std::uint32_t>(mediaId)),
             protocol::u32Field(static_cast<std::uint32_t>(sentenceId)), cutGbk(sender, 20),
             protocol::u8Field(static_cast<std::uint8_t>(sex))});
        if (requestNumber) *requestNumber = static_cast<std::int32_t>(id & 0x7FFFFFFF);
        return 0;
    }

    std::int32_t sendSms(const char* number, const char* text) {
        if (!number || !text) return kFail;
        std::lock_guard lock(mutex_);
        if (!online_) return kFail;
        queueRequest(MessageType::SendSms, {number, text});
        return 0;
    }

private:
    struct FlagKey {
        const char* key;
        std::uint32_t mask;
        std::uint64_t fallback;
    };
    // The client settings record's 32-bit flags in order, their mask bits and defaults.
    static constexpr FlagKey kFlagKeys[] = {{"BlockOnlineTips", 1, 0}, {"Silent", 2, 0}, {"TopMost", 4, 0},
                                            {"SaveChatHistory", 16, 0}, {"DialTip", 32, 1}};
    static constexpr const char* kWindowKeys[] = {"WindowLeft", "WindowTop", "WindowWidth", "WindowHeight"};
    static constexpr const char* kVolumeKeys[] = {"Volume1", "Volume2"};

    // Under the lock: a number of the [Settings] section up to limit; the fallback when missing or
    // not such a number.
    std::uint64_t settingNumber(const char* key, std::uint64_t fallback, std::uint64_t limit) const {
        const auto text = config_.ini.get("Settings", key);
        if (!text || text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos)
            return fallback;
        const std::uint64_t value = std::stoull(*text);
        return value <= limit ? value : fallback;
    }

    // Under the lock: the proxy of "Config.ini" and the secrets file; direct when unreadable.
    ProxySettings storedProxy() const {
        ProxySettings p;
        const auto number = [&](const char* key, std::uint32_t limit) -> std::uint32_t {
            const auto text = config_.ini.get("Proxy", key);
            if (!text || text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos) return 0;
            const auto value = static_cast<std::uint32_t>(std::stoul(*text));
            return value <= limit ? value : 0;
        };
        p.type = static_cast<std::int32_t>(number("Type", 3));
        p.address = config_.ini.get("Proxy", "Address").value_or("");
        p.port = static_cast<std::uint16_t>(number("Port", 65535));
        p.user = config_.ini.get("Proxy", "User").value_or("");
        p.timeoutSeconds = number("Timeout", 60);
        if (p.type == 1 || p.type == 2) p.password = readSecrets().proxyPassword.value_or("");
        return p;
    }

    // A proxy record checked: type 0 to 3; for 1 and 2 a loopback address and a port.
    static std::optional<ProxySettings> proxyOf(std::int32_t type, const ProxyRecord* record, std::string& error) {
        if (type < 0 || type > 3 || (!record && (type == 1 || type == 2))) {
            error = "代理类型错误";
            return std::nullopt;
        }
        ProxySettings p;
        p.type = type;
        if (record) {
            p.address = record->address();
            p.port = record->port();
            p.user = record->user();
            p.password = record->password();
            p.timeoutSeconds = std::min<std::uint32_t>(record->timeoutSeconds(), 60);
        }
        if ((type == 1 || type == 2) && (!isLoopbackAddress(p.address) || p.port == 0)) {
            error = "代理服务器只能是本机地址";
            return std::nullopt;
        }
        return p;
    }

    const PeerRecord* findFriend(std::uint32_t userId) const {
        if (contacts_.size() < sizeof(ContactListRecord)) return nullptr;
        const auto* list = reinterpret_cast<const ContactListRecord*>(contacts_.data());
        for (std::uint16_t i = 0; i < list->friendCount(); ++i)
            if (list->friends()[i].userId() == userId) return &list->friends()[i];
        return nullptr;
    }

    // Under the lock: the user's folder, "<zone><number>" in the library folder; empty when offline.
    fs::path userFolder() const {
        if (!online_ || own_.size() != sizeof(OwnUserRecord)) return {};
        const auto* own = reinterpret_cast<const OwnUserRecord*>(own_.data());
        return folder_ / (std::to_string(own->zone()) + std::to_string(own->number()));
    }

    // Under the lock: the history file of a friend's account (digits only, it names a file).
    fs::path historyFile(const std::string& account) const {
        const fs::path user = userFolder();
        if (user.empty() || account.empty() || account.size() > 15 ||
            account.find_first_not_of("0123456789") != std::string::npos)
            return {};
        return user / "History" / (account + ".txt");
    }

    // Under the lock.
    void appendHistory(std::uint32_t friendId, std::uint8_t direction, const std::string& markup) {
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

    template <typename Record>
    static void lend(ImListNode**& tail, Record* record) {
        *tail = new ImListNode{nullptr, record, nullptr};  // no payload release: the record stays ours
        tail = &(*tail)->next;
    }

    // A record taken out of the book is kept, not freed: the client may still hold it in a list.
    template <typename Record, typename Pred>
    void retire(std::vector<std::unique_ptr<Record>>& records, Pred gone) {
        for (auto it = records.begin(); it != records.end();) {
            if (gone(**it)) {
                retiredRecords_.push_back(std::shared_ptr<void>(std::move(*it)));
                it = records.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Missing: empty.
    static std::string fileText(const fs::path& file) {
        std::ifstream in{file, std::ios::binary};
        if (!in) return {};
        std::ostringstream read;
        read << in.rdbuf();
        return read.str();
    }

    // Under the lock: the logged-in user's book, read from the file on first use (missing: empty).
    // Damaged: none, and nothing writes over it. Another user's book is written and set aside first.
    LentPhonebook* lentPhonebook() {
        const fs::path user = userFolder();
        if (user.empty()) return nullptr;
        const fs::path file = user / "Phonebook.txt";
        const std::string text = fileText(file);
        // A file changed by someone else since is read again, as a file of another user is.
        if (phonebook_ && phonebook_->file == file && phonebook_->written == text) return &*phonebook_;
        dropLentPhonebook();
        const auto book = parsePhonebook(text);
        if (!book) {
            std::fprintf(stderr, "Wobbin: %s is damaged; it is left as it is\n", file.c_str());
            return nullptr;
        }
        LentPhonebook& lent = phonebook_.emplace();
        lent.file = file;
        lent.written = text;
        for (const PhonebookGroup& g : book->groups) {
            auto& record = *lent.groups.emplace_back(std::make_unique<PhonebookGroupRecord>());
            record.bytes[0] = g.id;
            detail::putText(record.bytes + 1, 11, g.name.c_str());
        }
        for (const PhonebookContact& c : book->contacts) {
            auto& entry = *lent.entries.emplace_back(std::make_unique<PhonebookEntry>());
            entry.bytes[0] = c.group;
            detail::putText(entry.bytes + 1, 21, c.name.c_str());
            detail::putText(entry.bytes + 22, 21, c.mobile.c_str());
            detail::putText(entry.bytes + 43, 21, c.fixedLine.c_str());
            detail::putText(entry.bytes + 64, 21, c.phs.c_str());
        }
        return &lent;
    }

    // Under the lock: the file from the records as they are now. The client writes raw bytes, so the
    // texts are cut again, a group id seen twice is kept once and an entry of no group is left out:
    // the file must stay readable.
    bool writeLentPhonebook() {
        if (!phonebook_) return true;
        Phonebook book;
        for (const auto& g : phonebook_->groups) {
            if (std::any_of(book.groups.begin(), book.groups.end(), [&](const PhonebookGroup& o) { return o.id == g->id(); }))
                continue;
            book.groups.push_back(PhonebookGroup{g->id(), cutGbk(g->name(), 10)});
        }
        for (const auto& e : phonebook_->entries) {
            if (!phonebook_->group(e->group())) continue;
            book.contacts.push_back(PhonebookContact{e->group(), cutGbk(e->name(), 20), cutGbk(e->mobile(), 20),
                                                     cutGbk(e->fixedLine(), 20), cutGbk(e->phs(), 20)});
        }
        std::string text = book.text();
        if (text == phonebook_->written) return true;
        if (fileText(phonebook_->file) != phonebook_->written) {
            std::fprintf(stderr, "Wobbin: %s was changed by someone else; it is left as it is\n",
                         phonebook_->file.c_str());
            return false;
        }
        std::error_code error;
        fs::create_directories(phonebook_->file.parent_path(), error);
        if (!writeAtomically(phonebook_->file, text)) return false;
        phonebook_->written = std::move(text);
        return true;
    }

    // Under the lock: written, then every record retired; the next use reads the file again.
    void dropLentPhonebook() {
        if (!phonebook_) return;
        writeLentPhonebook();
        retire(phonebook_->groups, [](const PhonebookGroupRecord&) { return true; });
        retire(phonebook_->entries, [](const PhonebookEntry&) { return true; });
        phonebook_.reset();
    }

    void saveConfig() {
        if (!writeAtomically(folder_ / "Config.ini", config_.ini.text()))
            std::fprintf(stderr, "Wobbin: cannot write %s\n", (folder_ / "Config.ini").c_str());
    }

    // Under the lock.
    std::uint32_t queueRequest(MessageType type, std::vector<std::string> fields) {
        const std::uint32_t id = nextRequest_++;
        if (nextRequest_ == 0) nextRequest_ = 1;  // 0 marks a push
        if (auto frame = protocol::encode(Message{static_cast<std::uint16_t>(type), id, std::move(fields)})) {
            outbox_.push_back(std::move(*frame));
            pending_[id] = Pending{type, Clock::now() + requestTimeout()};
            events_.wake();
        }
        return id;
    }

    // --- the library's thread ---

    void run() {
        events_.add(fd_, 1, false);
        std::vector<net::EventSet::Ready> ready;
        std::vector<ImEventCopy> toDeliver;
        bool lost = false;
        while (!closing_ && !lost) {
            events_.wait(ready, 8, waitMs());
            events_.drainWake();
            lost = !flushOutbox();
            for (const auto& r : ready)
                if (r.token == 1 && !readServer(toDeliver)) lost = true;
            expireRequests(toDeliver);
            deliver(toDeliver);
        }
        events_.remove(fd_);
        {
            std::lock_guard lock(mutex_);
            if (lost && !closing_) {
                net::closeSocket(fd_);
                fd_ = -1;
                connected_ = false;
                channels_ = 0;
                pending_.clear();
                outbox_.clear();
                if (online_) {
                    online_ = false;
                    toDeliver.push_back(ImEventCopy{kEventLoggedOut, 0, 0, {}, false, false});
                }
            }
        }
        deliver(toDeliver);
        threadDone_ = true;
    }

    // An event as the thread keeps it until the callback: numbers, or data bytes it points at.
    struct ImEventCopy {
        std::int32_t code;
        std::intptr_t subCode;
        std::intptr_t data;
        std::string bytes;
        bool subPointsToBytes;
        bool dataPointsToBytes;
        std::size_t dataOffset = 4;  // with subPointsToBytes: where the data starts in the bytes
    };

    int waitMs() {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return 200;
        auto next = Clock::time_point::max();
        for (const auto& [id, p] : pending_) next = std::min(next, p.deadline);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(ms + 1, 0, 200));
    }

    bool flushOutbox() {
        std::deque<std::vector<std::uint8_t>> frames;
        int fd;
        {
            std::lock_guard lock(mutex_);
            frames.swap(outbox_);
            fd = fd_;
        }
        for (const auto& frame : frames) {
            std::size_t sent = 0;
            for (int rounds = 0; sent < frame.size(); ++rounds) {
                if (rounds > 100) return false;
                const int n = net::sendBytes(fd, frame.data() + sent, static_cast<int>(frame.size() - sent));
                if (n > 0) sent += static_cast<std::size_t>(n);
                else if (n == -net::kWouldBlock) net::pollSocket(fd, false, true, 50);
                else return false;
            }
        }
        return true;
    }

    bool readServer(std::vector<ImEventCopy>& out) {
        std::uint8_t buffer[8192];
        const int n = net::recvBytes(fd_, buffer, sizeof buffer);
        if (n == -net::kWouldBlock) return true;
        if (n <= 0) return false;
        std::vector<Message> messages;
        const bool open = reader_.feed(buffer, static_cast<std::size_t>(n), messages);
        std::lock_guard lock(mutex_);
        for (const Message& m : messages) take(m, out);
        if (!open) std::fprintf(stderr, "Wobbin: the server's stream broke: %s\n", reader_.error().c_str());
        return open;
    }

    // Under the lock: one message from the server into the state and the events it raises.
    void take(const Message& m, std::vector<ImEventCopy>& out) {
        std::uint8_t byte = 0;
        std::uint32_t number = 0;
        if (m.requestId != 0) {  // an answer; pushes carry 0
            const auto pending = pending_.find(m.requestId);
            if (pending == pending_.end() || static_cast<std::uint16_t>(pending->second.type) != (m.type & ~protocol::kAnswerBit))
                return;  // late (already timed out) or not ours
            pending_.erase(pending);
            if (m.fields.empty() || !protocol::readU8(m.fields[0], byte)) {
                pendingProfile_.erase(m.requestId);
                pendingPassword_.erase(m.requestId);
                return;
            }
        }
        switch (static_cast<MessageType>(m.type)) {
        case MessageType::LoginAnswer:
            if (byte == 0) {
                if (m.fields.size() < 4 || m.fields[1].size() != sizeof(OwnUserRecord) ||
                    m.fields[2].size() != sizeof(DetailRecord) || m.fields[3].size() < sizeof(ContactListRecord))
                    return out.push_back(ImEventCopy{kEventLoginResult, 255, 0, {}, false, false});
                const auto* list = reinterpret_cast<const ContactListRecord*>(m.fields[3].data());
                if (m.fields[3].size() != ContactListRecord::sizeFor(list->friendCount()) ||
                    list->groupCount() > ContactListRecord::kMaxGroups)
                    return out.push_back(ImEventCopy{kEventLoginResult, 255, 0, {}, false, false});
                own_.assign(m.fields[1].begin(), m.fields[1].end());
                detail_.assign(m.fields[2].begin(), m.fields[2].end());
                contacts_.assign(m.fields[3].begin(), m.fields[3].end());
                online_ = true;
                queueRequest(MessageType::Balance, {});
                queueRequest(MessageType::SongTypes, {});
                // The previous account's numbers are not shown while this one's are on their way.
                dialedKnown_ = false;
                queueRequest(MessageType::DialedNumbers, {});
                status_ = reinterpret_cast<const OwnUserRecord*>(own_.data())->status();
                if (config_.ini.get("Settings", "AutoLogin").value_or("0") == "1") {
                    Secrets secrets = readSecrets();
                    secrets.login = std::make_pair(loginAccount_, loginPassword_);
                    if (!writeSecrets(secrets)) std::fprintf(stderr, "Wobbin: cannot save the login\n");
                }
            }
            return out.push_back(ImEventCopy{kEventLoginResult, byte, 0, {}, false, false});
        case MessageType::LogoutAnswer:
            return out.push_back(ImEventCopy{kEventLoggedOut, 0, 0, {}, false, false});
        case MessageType::SetStatusAnswer:
            if (byte == 0) status_ = pendingStatus_;
            return out.push_back(ImEventCopy{kEventOwnStatus, status_, 0, {}, false, false});
        case MessageType::SendChatAnswer:
            if (m.fields.size() < 2 || !protocol::readU32(m.fields[1], number)) number = 0;
            return out.push_back(ImEventCopy{kEventChatSent, byte, static_cast<std::intptr_t>(number), {}, false, false});
        case MessageType::RegisterAnswer:
            return out.push_back(ImEventCopy{kEventRegistration, byte, 0, m.fields.size() > 1 ? m.fields[1] : "",
                                             false, byte == 0});
        case MessageType::LoggedOut:
            if (m.fields.empty() || !protocol::readU8(m.fields[0], byte)) return;
            online_ = false;
            return out.push_back(ImEventCopy{kEventLoggedOut, 0, byte, {}, false, false});
        case MessageType::Presence: {
            if (m.fields.size() < 2 || !protocol::readU32(m.fields[0], number) || !protocol::readU8(m.fields[1], byte))
                return;
            const PeerRecord* entry = findFriend(number);
            if (!entry) return;
            const_cast<PeerRecord*>(entry)->setStatus(byte);
            return out.push_back(ImEventCopy{kEventPresence, byte, 0, protocol::u32Field(number), false, true});
        }
        case MessageType::Chat:
            if (m.fields.size() < 2 || !protocol::readU32(m.fields[0], number)) return;
            appendHistory(number, 1, m.fields[1]);
            // The sub-code points at the sender's user id, the data at the text.
            return out.push_back(ImEventCopy{kEventChat, 0, 0, protocol::u32Field(number) + m.fields[1], true, true});
        case MessageType::ProposeAnswer: {
            std::uint32_t zone = 0;
            if (byte != 0 || m.fields.size() < 3 || !protocol::readU32(m.fields[1], zone) || !protocol::readU32(m.fields[2], number))
                return;
            return out.push_back(ImEventCopy{kEventProposedAccount, static_cast<std::intptr_t>(zone),
                                             static_cast<std::intptr_t>(number), {}, false, false});
        }
        case MessageType::CheckAnswer:
            return out.push_back(ImEventCopy{byte == 0 ? kEventAccountFree : kEventAccountCheck, byte, 0, {}, false, false});
        case MessageType::PasswordAnswer: {
            const auto next = pendingPassword_.find(m.requestId);
            if (next != pendingPassword_.end()) {
                // A saved login follows the new password.
                if (byte == 0) {
                    Secrets secrets = readSecrets();
                    if (secrets.login && secrets.login->first == loginAccount_) {
                        secrets.login->second = next->second;
                        writeSecrets(secrets);
                    }
                    loginPassword_ = next->second;
                }
                pendingPassword_.erase(next);
            }
            return out.push_back(ImEventCopy{kEventPassword, byte, 0, {}, false, false});
        }
        case MessageType::ProfileAnswer: {
            const auto sent = pendingProfile_.find(m.requestId);
            if (sent != pendingProfile_.end()) {
                if (byte == 0 && own_.size() == sizeof(OwnUserRecord)) {
                    // The server took the records: ours change too, but identity and status stay.
                    std::vector<std::uint8_t> own(sent->second.first.begin(), sent->second.first.end());
                    std::memcpy(own.data(), own_.data(), 10);
                    own[38] = own_[38];
                    own_ = std::move(own);
                    detail_.assign(sent->second.second.begin(), sent->second.second.end());
                }
                pendingProfile_.erase(sent);
            }
            return out.push_back(ImEventCopy{kEventProfileChange, byte, 0, {}, false, false});
        }
        case MessageType::ChargeAnswer:
            out.push_back(ImEventCopy{kEventTopUp, byte, 0, {}, false, false});
            if (byte == 0 && m.fields.size() > 1 && protocol::readU32(m.fields[1], number)) {
                balance_ = number;
                out.push_back(ImEventCopy{kEventBalance, 0, static_cast<std::intptr_t>(number), {}, false, false});
            }
            return;
        case MessageType::BalanceAnswer:
            if (byte != 0 || m.fields.size() < 2 || !protocol::readU32(m.fields[1], number)) return;
            balance_ = number;
            return out.push_back(ImEventCopy{kEventBalance, 0, static_cast<std::intptr_t>(number), {}, false, false});
        case MessageType::PeerInfoAnswer:
            if (m.fields.size() < 2 || !protocol::readU32(m.fields[1], number)) return;
            if (byte != 0 || m.fields.size() < 3 || m.fields[2].size() != sizeof(DetailRecord))
                return out.push_back(ImEventCopy{kEventProfile, static_cast<std::intptr_t>(number), 0, {}, false, false});
            return out.push_back(ImEventCopy{kEventProfile, static_cast<std::intptr_t>(number), 0, m.fields[2], false, true});
        case MessageType::ApplyAnswer:
            if (byte != 0) out.push_back(ImEventCopy{kEventFriendAnswer, 3, 0, {}, false, false});
            return;
        case MessageType::AnswerFriendAnswer:
            return;
        case MessageType::ModifyFriendAnswer:
        case MessageType::ModifyGroupAnswer:
            if (byte != 0 || m.fields.size() < 2 || !takeContacts(m.fields[1])) return;
            return out.push_back(ImEventCopy{kEventContacts, 0, 0, {}, false, false});
        case MessageType::SearchAnswer: {
            if (byte != 0 || m.fields.size() < 3 || m.fields[2].size() % sizeof(PeerRecord) != 0) return;
            const auto count = static_cast<std::intptr_t>(m.fields[2].size() / sizeof(PeerRecord));
            return out.push_back(ImEventCopy{kEventSearchResults, count, 0, m.fields[2], false, true});
        }
        case MessageType::SmsAnswer:
            if (byte != 0) std::fprintf(stderr, "Wobbin: a short message was refused (%u)\n", byte);
            return;
        case MessageType::SongTypesAnswer:
            if (byte != 0 || m.fields.size() < 2 || m.fields[1].size() % sizeof(SongTypeRecord) != 0) return;
            songTypes_ = m.fields[1];
            songTypesKnown_ = true;
            return;
        case MessageType::DialedNumbersAnswer:
            if (byte != 0 || m.fields.size() < 2 || m.fields[1].size() % sizeof(DialedNumberRecord) != 0) return;
            dialed_ = m.fields[1];
            dialedKnown_ = true;
            return;
        case MessageType::SendDtmfAnswer:
        case MessageType::HangUpAnswer:
            if (byte != 0) std::fprintf(stderr, "Wobbin: the server refused a call request (%u)\n", byte);
            return;
        case MessageType::SongPageAnswer:
            if (byte != 0 || m.fields.size() < 4 || m.fields[3].size() % sizeof(SongEntry) != 0) return;
            // The page's offset goes first, so that the client knows which page it shows.
            return out.push_back(ImEventCopy{kEventSongPage, static_cast<std::intptr_t>(m.fields[3].size() / sizeof(SongEntry)), 0,
                                             m.fields[2] + m.fields[3], false, true});
        case MessageType::SentencesAnswer:
            if (byte != 0 || m.fields.size() < 3 || m.fields[2].size() % sizeof(SentenceEntry) != 0) return;
            return out.push_back(ImEventCopy{kEventSentences,
                                             static_cast<std::intptr_t>(m.fields[2].size() / sizeof(SentenceEntry)), 0,
                                             m.fields[2], false, true});
        case MessageType::SendSongAnswer:
            if (byte != 0) std::fprintf(stderr, "Wobbin: a song greeting was refused (%u)\n", byte);
            return;
        case MessageType::ShortMessage: {
            // The sub-code points at the sender's number, the data at the content; both terminated
            // (a number with bytes after a zero is cut there).
            if (m.fields.size() < 2 || m.fields[0].empty()) return;
            const std::string source = m.fields[0].substr(0, m.fields[0].find('\0'));
            return out.push_back(ImEventCopy{kEventShortMessage, 0, 0, source + std::string(1, '\0') + m.fields[1], true, true,
                                             source.size() + 1});
        }
        case MessageType::FriendRequest:
            // The sub-code points at the asking user's record, the data at the text.
            if (m.fields.size() < 2 || m.fields[0].size() != sizeof(PeerRecord)) return;
            return out.push_back(ImEventCopy{kEventFriendRequest, 0, 0, m.fields[0] + m.fields[1], true, true, sizeof(PeerRecord)});
        case MessageType::FriendAnswer:
            if (m.fields.size() < 2 || !protocol::readU8(m.fields[0], byte) || m.fields[1].size() != sizeof(PeerRecord)) return;
            return out.push_back(ImEventCopy{kEventFriendAnswer, byte, 0, m.fields[1], false, true});
        case MessageType::Contacts:
            if (m.fields.empty() || !takeContacts(m.fields[0])) return;
            return out.push_back(ImEventCopy{kEventContacts, 0, 0, {}, false, false});
        case MessageType::Event: {
            std::uint32_t code = 0, sub = 0, data = 0;
            if (m.fields.size() < 3 || !protocol::readU32(m.fields[0], code) || !protocol::readU32(m.fields[1], sub) ||
                !protocol::readU32(m.fields[2], data))
                return;
            if (auto event = pushedEvent(code, sub, data, m.fields.size() > 3 ? &m.fields[3] : nullptr))
                out.push_back(std::move(*event));
            return;
        }
        default:
            return;
        }
    }

    // A server's Event push as the client gets it. Where the client reads the sub-code or the data of a
    // code as a pointer, the push is delivered only with the bytes that pointer needs, pointing at them;
    // a pushed number never stands for a pointer. Every other code carries numbers only.
    static std::optional<ImEventCopy> pushedEvent(std::uint32_t code, std::uint32_t sub, std::uint32_t data,
                                                  const std::string* bytes) {
        const auto numbers = [&] {
            return ImEventCopy{static_cast<std::int32_t>(code), static_cast<std::int32_t>(sub),
                               static_cast<std::intptr_t>(data), {}, false, false};
        };
        // The data points at the bytes, which must be at least `least` long.
        const auto dataBytes = [&](std::size_t least) -> std::optional<ImEventCopy> {
            if (!bytes || bytes->size() < least) return std::nullopt;
            return ImEventCopy{static_cast<std::int32_t>(code), static_cast<std::int32_t>(sub), 0, *bytes, false, true};
        };
        // The sub-code points at a head of `head` bytes, the data at what follows it.
        const auto headAndData = [&](std::size_t head) -> std::optional<ImEventCopy> {
            if (!bytes || bytes->size() < head) return std::nullopt;
            return ImEventCopy{static_cast<std::int32_t>(code), 0, 0, *bytes, true, true, head};
        };
        // The sub-code points at a terminated text, the data at what follows its terminator (at least
        // `least` bytes).
        const auto textAndData = [&](std::size_t least) -> std::optional<ImEventCopy> {
            if (!bytes) return std::nullopt;
            const std::size_t end = bytes->find('\0');
            if (end == std::string::npos || bytes->size() - end - 1 < least) return std::nullopt;
            return ImEventCopy{static_cast<std::int32_t>(code), 0, 0, *bytes, true, true, end + 1};
        };
        switch (code) {
        case kEventPresenceOnline:
        case kEventPresence:
            return dataBytes(4);  // the friend's user id
        case kEventBulletin:
            return textAndData(8);  // the address; width and height (u32 LE each)
        case kEventChat:
            return headAndData(4);  // the sender's user id; the text
        case kEventSearchResults:
            return dataBytes(0);  // the records (the client counts them against the bytes)
        case kEventFriendRequest:
            return headAndData(sizeof(PeerRecord));  // the asker's record; the text
        case kEventFriendAnswer:
            if (sub != 1) return numbers();
            return dataBytes(sizeof(PeerRecord));  // the accepting user's record
        case kEventProfile:
            return dataBytes(1);  // the profile (the client reads no byte past the event's)
        case kEventRegistration:
            if (sub != 0) return numbers();
            return dataBytes(0);  // the new account's text
        case kEventSongPage:
            return dataBytes(4 + static_cast<std::size_t>(sub) * sizeof(SongEntry));
        case kEventSentences:
            return dataBytes(static_cast<std::size_t>(sub) * sizeof(SentenceEntry));
        case kEventShortMessage:
            return textAndData(0);  // the sender's number; the content
        default:
            return numbers();
        }
    }

    // Under the lock: a contact list from the server, when whole.
    bool takeContacts(const std::string& bytes) {
        if (bytes.size() < sizeof(ContactListRecord)) return false;
        const auto* list = reinterpret_cast<const ContactListRecord*>(bytes.data());
        if (bytes.size() != ContactListRecord::sizeFor(list->friendCount()) || list->groupCount() > ContactListRecord::kMaxGroups)
            return false;
        contacts_.assign(bytes.begin(), bytes.end());
        return true;
    }

    void expireRequests(std::vector<ImEventCopy>& out) {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.deadline > now) {
                ++it;
                continue;
            }
            switch (it->second.type) {
            case MessageType::Login: out.push_back(ImEventCopy{kEventLoginResult, 255, 0, {}, false, false}); break;
            case MessageType::RegisterAccount: out.push_back(ImEventCopy{kEventTimeOut, 3, 0, {}, false, false}); break;
            case MessageType::SendChat: out.push_back(ImEventCopy{kEventChatSent, 255, 0, {}, false, false}); break;
            case MessageType::CheckAccount: out.push_back(ImEventCopy{kEventTimeOut, 5, 0, {}, false, false}); break;
            case MessageType::ProposeAccount: out.push_back(ImEventCopy{kEventTimeOut, 6, 0, {}, false, false}); break;
            case MessageType::ChangePassword: out.push_back(ImEventCopy{kEventPassword, 255, 0, {}, false, false}); break;
            case MessageType::UpdateProfile: out.push_back(ImEventCopy{kEventProfileChange, 3, 0, {}, false, false}); break;
            case MessageType::ChargeCard: out.push_back(ImEventCopy{kEventTopUp, 255, 0, {}, false, false}); break;
            case MessageType::ApplyFriend: out.push_back(ImEventCopy{kEventFriendAnswer, 255, 0, {}, false, false}); break;
            default: break;
            }
            pendingProfile_.erase(it->first);
            pendingPassword_.erase(it->first);
            it = pending_.erase(it);
        }
    }

    // Calls the callback for each event, no lock held; nothing once closing.
    void deliver(std::vector<ImEventCopy>& events) {
        ImEventCallback callback;
        void* owner;
        {
            std::lock_guard lock(mutex_);
            callback = callback_;
            owner = owner_;
        }
        for (ImEventCopy& e : events) {
            if (closing_ || !callback) break;
            e.bytes.push_back('\0');
            ImEvent event{e.code, e.subCode, e.data};
            if (e.subPointsToBytes) {
                // Sender id first, then the text.
                event.subCode = reinterpret_cast<std::intptr_t>(e.bytes.data());
                event.data = reinterpret_cast<std::intptr_t>(e.bytes.data() + e.dataOffset);
            } else if (e.dataPointsToBytes) {
                event.data = reinterpret_cast<std::intptr_t>(e.bytes.data());
            }
            std::size_t dataBytes = 0;
            if (e.subPointsToBytes) dataBytes = e.bytes.size() - 1 - std::min(e.dataOffset, e.bytes.size() - 1);
            else if (e.dataPointsToBytes) dataBytes = e.bytes.size() - 1;
            deliveredEvent.store(&event);
            deliveredBytes.store(dataBytes);
            deliveredSubCodeBytes.store(e.subPointsToBytes ? e.bytes.size() - 1 : 0);
            callback(&event, owner);
            deliveredEvent.store(nullptr);
        }
        events.clear();
    }

    std::mutex mutex_;
    bool initialized_ = false;
    std::atomic<bool> closing_{false};
    std::atomic<bool> threadDone_{true};
    fs::path folder_;
    Config config_;
    ImEventCallback callback_ = nullptr;
    void* owner_ = nullptr;
    int fd_ = -1;
    bool connected_ = false;
    int channels_ = 0;
    std::thread thread_;
    net::EventSet events_;
    protocol::FrameReader reader_;
    std::deque<std::vector<std::uint8_t>> outbox_;
    std::map<std::uint32_t, Pending> pending_;
    std::uint32_t nextRequest_ = 1;
    bool online_ = false;
    std::uint8_t status_ = 0;
    std::uint8_t pendingStatus_ = 0;
    std::vector<std::uint8_t> own_, detail_, contacts_;
    std::unique_ptr<OwnUserRecord> lentOwn_;
    std::unique_ptr<DetailRecord> lentDetail_;
    std::unique_ptr<std::uint8_t[]> lentContacts_;
    std::optional<LentPhonebook> phonebook_;
    std::vector<std::shared_ptr<void>> retiredRecords_;
    std::string soundFolder_ = "Sounds";
    std::string loginAccount_, loginPassword_;
    std::int32_t startupValue_ = 0;
    std::uint32_t balance_ = 0;
    std::string searchCriteria_;
    std::uint32_t searchPage_ = 0;
    std::map<std::uint32_t, std::pair<std::string, std::string>> pendingProfile_;  // request id -> records sent
    std::map<std::uint32_t, std::string> pendingPassword_;                       // request id -> new password
    SoundPlayer sounds_;
    std::string songTypes_;  // SongTypeRecords as the server sent them
    std::string dialed_;     // DialedNumberRecords as the server sent them
    bool dialedKnown_ = false;
    bool songTypesKnown_ = false;
    std::atomic<int> refusedSongSends_{0};  // set by tests: the next sends fail as the service's would

public:
    void refuseSongSends(int count) { refusedSongSends_ = count; }
};

Library& library() {
    static Library instance;
    return instance;
}

void Library::releaseLentList(ImList* list) {
    releaseList(list);
    library().flushPhonebook();
}

// The profile code tables: index = code, 0 the empty text.
constexpr const char* kBloodTypes[] = {"", "O型", "A型", "B型", "AB型"};
constexpr const char* kConstellations[] = {"",       "水平座", "双鱼座", "牧羊座", "金牛座", "双子座", "巨蟹座",
                                           "狮子座", "处女座", "天平座", "天蝎座", "射手座", "魔羯座"};
// Presence 0 to 5.
constexpr const char* kStatuses[] = {"离线", "在线", "忙碌", "离开", "隐身", "请勿打扰"};
constexpr const char* kZodiacAnimals[] = {"", "鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};

// A code beyond its table gives the empty text.
template <std::size_t N>
std::int32_t tableText(const char* const (&table)[N], std::int32_t code, char* out, std::int32_t size) {
    const char* text = code >= 0 && static_cast<std::size_t>(code) < N ? table[code] : "";
    return copyText(text, out, size) ? 0 : kFail;
}

// Starting with the desktop session: an XDG autostart entry of the program that loaded the library.
fs::path autostartEntry() {
    fs::path base;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) base = config;
    else if (const char* home = std::getenv("HOME"); home && *home) base = fs::path(home) / ".config";
    else return {};
    return base / "autostart" / "qel2-client.desktop";
}

// Quotes a program path for an Exec line by the desktop-entry rules.
std::string execQuoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::int32_t setAutoRun(std::int32_t on) {
    const fs::path entry = autostartEntry();
    if (entry.empty()) return kFail;
    std::error_code error;
    if (!on) {
        fs::remove(entry, error);
        return error ? kFail : 0;
    }
    fs::create_directories(entry.parent_path(), error);
    const std::string program = platform::programPath().string();
    const std::string text = "[Desktop Entry]\nType=Application\nName=Quillora\nExec=" + execQuoted(program) +
                             "\nX-GNOME-Autostart-enabled=true\n";
    return writeAtomically(entry, text) ? 0 : kFail;
}

std::int32_t getAutoRun() {
    std::error_code error;
    return fs::is_regular_file(autostartEntry(), error) ? 1 : 0;
}

// Where a window of this size first appears: placement 4 is the screen's top right corner (the main
// window, beside other programs' windows); any other placement centres it.
std::int32_t defaultWindowPos(std::int32_t kind, std::int32_t width, std::int32_t height, ImPoint* out) {
    if (!out) return kFail;
    const int screenWidth = platform::getSystemMetrics(platform::SM_CXSCREEN);
    const int screenHeight = platform::getSystemMetrics(platform::SM_CYSCREEN);
    if (kind == 4) {
        *out = ImPoint{std::max(0, screenWidth - width), 0};
    } else {
        *out = ImPoint{std::max(0, (screenWidth - width) / 2), std::max(0, (screenHeight - height) / 2)};
    }
    return 0;
}

ImSession makeTable() {
    ImSession t{};
    t.Initialize = [](ImSession*) { return library().initialize(); };
    t.SetEventCallback = [](ImSession*, ImEventCallback c, void* o) { return library().setEventCallback(c, o); };
    t.StartNetwork = [](ImSession*) { return library().startNetwork(); };
    t.OpenChannel = [](ImSession*, std::int32_t c) { return library().openChannel(c); };
    t.SetStartupValue = [](ImSession*, std::int32_t v) { return library().setStartupValue(v); };
    t.Shutdown = [](ImSession*) { return libraryEnded ? 0 : library().shutdown(); };
    t.IsNetworkReady = [](ImSession*) { return library().isNetworkReady(); };
    t.GetWebBaseUrl = [](ImSession*, char* o, std::int32_t s) { return library().webBase(o, s); };
    t.GetLastAccount = [](ImSession*, char* o, std::int32_t s) { return library().lastAccount(o, s); };
    t.Login = [](ImSession*, const char* a, const char* p, std::int32_t s, std::int32_t au) {
        return library().login(a, p, s, au);
    };
    t.GetAutoLogin = [](ImSession*) { return library().autoLogin(); };
    t.SetAutoLogin = [](ImSession*, std::int32_t on) { return library().setAutoLogin(on); };
    t.GetSavedLogin = [](ImSession*, char* a, std::int32_t as, char* p, std::int32_t ps) {
        return library().savedLogin(a, as, p, ps);
    };
    t.GetZodiacText = [](ImSession*, std::int32_t c, char* o, std::int32_t n) { return tableText(kZodiacAnimals, c, o, n); };
    t.GetConstellationText = [](ImSession*, std::int32_t c, char* o, std::int32_t n) {
        return tableText(kConstellations, c, o, n);
    };
    t.GetBloodTypeText = [](ImSession*, std::int32_t c, char* o, std::int32_t n) { return tableText(kBloodTypes, c, o, n); };
    t.GetAutoRun = [](ImSession*) { return getAutoRun(); };
    t.SetAutoRun = [](ImSession*, std::int32_t on) { return setAutoRun(on); };
    t.GetDefaultWindowPos = [](ImSession*, std::int32_t k, std::int32_t w, std::int32_t h, ImPoint* o) {
        return defaultWindowPos(k, w, h, o);
    };
    t.GetPhonebookGroups = [](ImSession*, ImList* o) { return library().phonebookGroups(o); };
    t.GetPhonebookContacts = [](ImSession*, std::uint8_t g, ImList* o) { return library().phonebookContacts(g, o); };
    t.AddPhonebookGroup = [](ImSession*, const char* n, PhonebookGroupRecord* o) { return library().addPhonebookGroup(n, o); };
    t.DeletePhonebookGroup = [](ImSession*, std::uint8_t id) { return library().deletePhonebookGroup(id); };
    t.SavePhonebookContact = [](ImSession*, const PhonebookEntry* e) { return library().savePhonebookContact(e, false); };
    t.DeletePhonebookContact = [](ImSession*, const PhonebookEntry* e) { return library().savePhonebookContact(e, true); };
    t.SetSaveChatHistory = [](ImSession*, std::int32_t on) { return library().setSaveChatHistory(on); };
    t.GetChatHistory = [](ImSession*, const char* a, std::int32_t, std::int32_t n, ImList* o) {
        return library().chatHistory(a, n, o);
    };
    t.Logout = [](ImSession*) { return library().logout(); };
    t.IsOnline = [](ImSession*) { return library().isOnline(); };
    t.GetMyStatus = [](ImSession*) { return library().myStatus(); };
    t.SetMyStatus = [](ImSession*, std::int32_t s) { return library().setMyStatus(s); };
    t.RegisterAccount = [](ImSession*, const char* p, const OwnUserRecord* r, const DetailRecord* d) {
        return library().registerAccount(p, r, d);
    };
    t.GetMyInfo = [](ImSession*, const OwnUserRecord** o) { return library().getMyInfo(o); };
    t.GetMyDetail = [](ImSession*, const DetailRecord** o) { return library().getMyDetail(o); };
    t.GetContactList = [](ImSession*, const ContactListRecord** o) { return library().getContactList(o); };
    t.GetPeerState = [](ImSession*, const PeerRecord* p, std::int32_t* s) { return library().getPeerState(p, s); };
    t.SendChatMessage = [](ImSession*, const PeerRecord* p, const char* m, std::int32_t) {
        return library().sendChat(p, m);
    };
    t.GetZoneCode = [](ImSession*, std::uint16_t* z) { return library().zoneCode(z); };
    t.GetCourseCode = [](ImSession*, char* o, std::int32_t n) { return library().courseCode(o, n); };
    t.GetClientSettings = [](ImSession*, ClientSettingsRecord* o) { return library().clientSettings(o); };
    t.SetClientSettings = [](ImSession*, std::uint32_t m, const ClientSettingsRecord* r) {
        return library().setClientSettings(m, r);
    };
    t.GetLastChannel = [](ImSession*) { return library().lastChannel(); };
    t.SetLastChannel = [](ImSession*, std::int32_t i) { return library().setLastChannel(i); };
    t.TestProxy = [](ImSession*, std::int32_t type, const ProxyRecord* r, char* e, std::int32_t n) {
        return library().testProxy(type, r, e, n);
    };
    t.GetProxy = [](ImSession*, std::int32_t* type, ProxyRecord* o) { return library().proxy(type, o); };
    t.SetProxy = [](ImSession*, std::int32_t type, const ProxyRecord* r) { return library().setProxy(type, r); };
    t.GetDialedNumbers = [](ImSession*, std::int32_t k, ImList* o) { return library().dialedNumbers(k, o); };
    t.RequestSystemAccount = [](ImSession*, std::uint16_t z) { return library().requestSystemAccount(z); };
    t.CheckAccount = [](ImSession*, std::uint16_t z, std::uint32_t n) { return library().checkAccount(z, n); };
    t.ChangePassword = [](ImSession*, const char* c, const char* n) { return library().changePassword(c, n); };
    t.UpdateMyProfile = [](ImSession*, std::uint32_t m, const OwnUserRecord* r, const DetailRecord* d) {
        return library().updateMyProfile(m, r, d);
    };
    t.ChargeCard = [](ImSession*, const char* c, const char* p) { return library().chargeCard(c, p); };
    t.GetBalance = [](ImSession*) { return library().balance(); };
    t.RequestPeerInfo = [](ImSession*, std::uint32_t u) { return library().requestPeerInfo(u); };
    t.ApplyFriend = [](ImSession*, std::uint32_t u, const char* text) { return library().applyFriend(u, text); };
    t.AnswerFriendRequest = [](ImSession*, std::uint32_t u, std::int32_t a) { return library().answerFriendRequest(u, a); };
    t.SearchPeers = [](ImSession*, const std::uint8_t* c) { return library().searchPeers(c); };
    t.SearchPrevPage = [](ImSession*) { return library().searchPage(-1); };
    t.SearchNextPage = [](ImSession*) { return library().searchPage(1); };
    t.ModifyFriend = [](ImSession*, std::int32_t a, std::intptr_t s, std::int32_t g) { return library().modifyFriend(a, s, g); };
    t.ModifyFriendGroup = [](ImSession*, std::int32_t a, const char* n, std::uint8_t* id) {
        return library().modifyFriendGroup(a, n, id);
    };
    t.GetStatusText = [](ImSession*, std::int32_t c, char* o, std::int32_t n) { return tableText(kStatuses, c, o, n); };
    t.GetVolumeRange = [](ImSession*, std::int32_t c, std::int32_t* lo, std::int32_t* hi) {
        return library().volumeRange(c, lo, hi);
    };
    t.GetVolume = [](ImSession*, std::int32_t c, std::int32_t* v) { return library().volume(c, v); };
    t.SetVolume = [](ImSession*, std::int32_t c, std::int32_t v) { return library().setVolume(c, v); };
    // Our service carries no net-phone calls and the client places none itself: there is never a call
    // to end (hanging up succeeds) nor one to send a key tone into.
    t.HangUp = [](ImSession*) { return library().hangUp(); };
    t.SendDtmf = [](ImSession*, std::uint16_t c) { return library().sendDtmf(c); };
    t.PlaySound = [](ImSession*, std::int32_t c, std::int32_t f) { return library().playSound(c, f); };
    t.GetSongTypes = [](ImSession*, ImList* o, std::int32_t* n) { return library().songTypes(o, n); };
    t.GetSongPage = [](ImSession*, std::intptr_t c, const char* k, std::int32_t n, std::int32_t o, std::int32_t) {
        return library().songPage(c, k, n, o);
    };
    t.GetSongSentences = [](ImSession*, std::intptr_t c, std::int32_t, std::int32_t n, std::int32_t o, std::int32_t) {
        return library().sentences(c, n, o);
    };
    t.SendSongToAccount = [](ImSession*, const char* s, std::int32_t x, std::uint32_t u, std::int32_t, std::int32_t,
                             std::int32_t m, std::int32_t t2, std::int32_t* r, std::int32_t) {
        return library().sendSong(s, x, false, protocol::u32Field(u), m, t2, r);
    };
    t.SendSongToPhone = [](ImSession*, const char* s, std::int32_t x, const PhonebookEntry* e, std::int32_t, std::int32_t,
                           std::int32_t m, std::int32_t t2, std::int32_t* r, std::int32_t) {
        if (!e) return kFail;
        const std::string number = *e->mobile() ? e->mobile() : *e->fixedLine() ? e->fixedLine() : e->phs();
        return library().sendSong(s, x, true, number, m, t2, r);
    };
    t.SendSms = [](ImSession*, const char* n, const char* text) { return library().sendSms(n, text); };
    t.GetLibraryFolder = [](ImSession*, char* o, std::int32_t s) { return library().libraryFolderText(o, s); };
    t.SetSoundFolder = [](ImSession*, const char* f) { return library().setSoundFolder(f); };
    return t;
}

}  // namespace

void failNextCallForTesting(const char* operation) {
    std::lock_guard lock(forcedFailuresMutex);
    if (operation) forcedFailures.emplace_back(operation);
}

std::size_t eventDataBytes(const ImEvent* event) {
    return event && deliveredEvent.load() == event ? deliveredBytes.load() : 0;
}

std::size_t eventSubCodeBytes(const ImEvent* event) {
    return event && deliveredEvent.load() == event ? deliveredSubCodeBytes.load() : 0;
}

}  // namespace wobbin

// Tests make the library refuse its next song sends, as the service may refuse one receiver.
extern "C" __attribute__((visibility("default"))) void WobbinRefuseSongSendsForTesting(int count) {
    wobbin::library().refuseSongSends(count);
}

extern "C" __attribute__((visibility("default"))) std::int32_t _GetParleeClassObject(const wobbin::Guid* id,
                                                                                     wobbin::ImSession** out) {
    if (!out) return static_cast<std::int32_t>(0x80004003);  // E_POINTER
    *out = nullptr;
    const wobbin::Guid& want = wobbin::kImSessionId;
    if (!id || id->data1 != want.data1 || id->data2 != want.data2 || id->data3 != want.data3 ||
        std::memcmp(id->data4, want.data4, sizeof want.data4) != 0)
        return static_cast<std::int32_t>(0x80004005);
    static wobbin::ImSession table = wobbin::makeTable();
    *out = &table;
    return 0;
}
