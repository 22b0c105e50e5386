#pragma once
// The IM library's one object behind the ImSession table, shared by the files that make it up:
// LibraryConnection.cpp (the settings file, the connection to the server and the library's thread),
// LibraryRequests.cpp (requests sent to the server), LibraryEvents.cpp (what the server sends, turned
// into the client's events), LibraryRecords.cpp (records lent to the client), LibraryPhonebook.cpp
// (the phonebook store), LibraryHistory.cpp (chat history) and LibrarySettings.cpp (settings kept in
// "Config.ini"). Operations never wait for the server: requests are queued for the library's thread and
// answered through the event callback, which that thread calls with no lock held.
#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "im/Config.h"
#include "im/ImSession.h"
#include "im/Protocol.h"
#include "im/Proxy.h"
#include "im/Sounds.h"
#include "platform/socket.h"

namespace wobbin {

namespace net = platform::net;
namespace fs = std::filesystem;
using protocol::Message;
using protocol::MessageType;
using Clock = std::chrono::steady_clock;

inline constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005u);  // E_FAIL

// Set once the library object is destroyed at the process's end; a Shutdown that comes after it (a
// client module whose own end runs later) has nothing left to do.
extern std::atomic<bool> libraryEnded;

// The library's folder: the setting QEL_IM_FOLDER, else the folder of this library (the program folder).
fs::path libraryFolder();

// Copies a text into a caller's buffer of size bytes, cut and terminated; false when it does not fit.
bool copyText(const std::string& text, char* out, std::int32_t size);

// Writes a file through a temporary beside it and a rename, so a crash leaves the old or the new one.
bool writeAtomically(const fs::path& file, const std::string& bytes);

// A text cut to at most limit bytes without splitting a two-byte character.
std::string cutGbk(const char* text, std::size_t limit);

// The release routine of lists whose payloads are the client's to free with them.
void releaseList(ImList* list);

template <typename Record>
void appendToList(ImList* list, ImListNode**& tail, Record* payload) {
    *tail = new ImListNode{nullptr, payload, [](void* p) { delete static_cast<Record*>(p); }};
    tail = &(*tail)->next;
    (void)list;
}

// True once for each time a test named the operation to fail.
bool takeForcedFailure(const char* operation);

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
    ~Library();
    std::int32_t initialize();
    std::int32_t setEventCallback(ImEventCallback callback, void* owner);
    std::int32_t startNetwork();
    std::int32_t openChannel(std::int32_t channel);
    std::int32_t isNetworkReady();
    std::int32_t shutdown();

    // --- requests answered by events ---
    std::int32_t login(const char* account, const char* password, std::int32_t status, std::int32_t automatic);
    std::int32_t logout();
    std::int32_t setMyStatus(std::int32_t status);
    std::int32_t sendChat(const PeerRecord* peer, const char* text);
    std::int32_t registerAccount(const char* password, const OwnUserRecord* record, const DetailRecord* detail);
    std::int32_t sendDtmf(std::uint16_t code);
    std::int32_t hangUp();
    std::int32_t requestSystemAccount(std::uint16_t zone);
    std::int32_t checkAccount(std::uint16_t zone, std::uint32_t number);
    std::int32_t changePassword(const char* current, const char* next);
    std::int32_t updateMyProfile(std::uint32_t mask, const OwnUserRecord* record, const DetailRecord* detail);
    std::int32_t chargeCard(const char* card, const char* password);
    std::int32_t requestPeerInfo(std::uint32_t userId);
    std::int32_t applyFriend(std::uint32_t userId, const char* text);
    std::int32_t answerFriendRequest(std::uint32_t userId, std::int32_t accept);
    std::int32_t searchPeers(const std::uint8_t* criteria);
    std::int32_t searchPage(int step);
    std::int32_t modifyFriend(std::int32_t action, std::intptr_t subject, std::int32_t group);
    std::int32_t modifyFriendGroup(std::int32_t action, const char* name, std::uint8_t* id);
    std::int32_t songPage(std::intptr_t category, const char* keyword, std::int32_t count, std::int32_t offset);
    std::int32_t sentences(std::intptr_t category, std::int32_t count, std::int32_t offset);
    std::int32_t sendSong(const char* sender, std::int32_t sex, bool toPhone, const std::string& receiver,
                          std::int32_t mediaId, std::int32_t sentenceId, std::int32_t* requestNumber);
    std::int32_t sendSms(const char* number, const char* text);

    // --- records lent to the client ---
    std::int32_t isOnline();
    std::int32_t myStatus();
    std::int32_t getMyInfo(const OwnUserRecord** out);
    std::int32_t getMyDetail(const DetailRecord** out);
    std::int32_t getContactList(const ContactListRecord** out);
    std::int32_t getPeerState(const PeerRecord* peer, std::int32_t* state);
    std::int32_t balance();
    std::int32_t dialedNumbers(std::int32_t, ImList* out);
    std::int32_t songTypes(ImList* out, std::int32_t* count);

    // --- the phonebook ---
    std::int32_t phonebookGroups(ImList* out);
    std::int32_t phonebookContacts(std::uint8_t group, ImList* out);
    std::int32_t addPhonebookGroup(const char* name, PhonebookGroupRecord* out);
    std::int32_t deletePhonebookGroup(std::uint8_t id);
    std::int32_t savePhonebookContact(const PhonebookEntry* entry, bool remove);
    void flushPhonebook();
    // The release routine of the phonebook lists: the nodes go, the records stay the library's, and
    // what the client wrote into them reaches the file.
    static void releaseLentList(ImList* list);

    // --- chat history ---
    std::int32_t setSaveChatHistory(std::int32_t on);
    std::int32_t chatHistory(const char* account, std::int32_t count, ImList* out);

    // --- settings kept in "Config.ini" ---
    std::int32_t libraryFolderText(char* out, std::int32_t size);
    std::int32_t webBase(char* out, std::int32_t size);
    std::int32_t lastAccount(char* out, std::int32_t size);
    std::int32_t autoLogin();
    std::int32_t setAutoLogin(std::int32_t on);
    std::int32_t savedLogin(char* account, std::int32_t accountSize, char* password, std::int32_t passwordSize);
    std::int32_t setSoundFolder(const char* folder);
    std::int32_t setStartupValue(std::int32_t value);
    std::int32_t zoneCode(std::uint16_t* zone);
    std::int32_t courseCode(char* out, std::int32_t size);
    std::int32_t clientSettings(ClientSettingsRecord* out);
    std::int32_t setClientSettings(std::uint32_t mask, const ClientSettingsRecord* settings);
    std::int32_t lastChannel();
    std::int32_t setLastChannel(std::int32_t index);
    std::int32_t proxy(std::int32_t* type, ProxyRecord* out);
    std::int32_t setProxy(std::int32_t type, const ProxyRecord* record);
    std::int32_t testProxy(std::int32_t type, const ProxyRecord* record, char* errorText, std::int32_t errorSize);
    std::int32_t volumeRange(std::int32_t control, std::int32_t* min, std::int32_t* max);
    std::int32_t volume(std::int32_t control, std::int32_t* value);
    std::int32_t setVolume(std::int32_t control, std::int32_t value);
    std::int32_t playSound(std::int32_t code, std::int32_t flags);

    void refuseSongSends(int count) { refusedSongSends_ = count; }

private:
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

    // The connection and the library's thread.
    std::uint32_t queueRequest(MessageType type, std::vector<std::string> fields);
    void run();
    int waitMs();
    bool flushOutbox();
    bool readServer(std::vector<ImEventCopy>& out);
    void expireRequests(std::vector<ImEventCopy>& out);

    // Events.
    void take(const Message& m, std::vector<ImEventCopy>& out);
    static std::optional<ImEventCopy> pushedEvent(std::uint32_t code, std::uint32_t sub, std::uint32_t data,
                                                  const std::string* bytes);
    bool takeContacts(const std::string& bytes);
    void deliver(std::vector<ImEventCopy>& events);

    const PeerRecord* findFriend(std::uint32_t userId) const;

    // The phonebook store.
    static std::string fileText(const fs::path& file);
    LentPhonebook* lentPhonebook();
    bool writeLentPhonebook();
    void dropLentPhonebook();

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

    // Chat history.
    fs::path userFolder() const;
    fs::path historyFile(const std::string& account) const;
    void appendHistory(std::uint32_t friendId, std::uint8_t direction, const std::string& markup);

    // Settings.
    std::uint64_t settingNumber(const char* key, std::uint64_t fallback, std::uint64_t limit) const;
    ProxySettings storedProxy() const;
    static std::optional<ProxySettings> proxyOf(std::int32_t type, const ProxyRecord* record, std::string& error);
    void saveConfig();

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
};

// The one library object of the process.
Library& library();

}  // namespace wobbin
