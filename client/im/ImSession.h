#pragma once
// The interface between the client (Chatdesk, Elevun) and the IM library: one object of plain
// operations, obtained from _GetParleeClassObject, and the records the library lends or takes. Records
// are byte arrays in the service's packed layouts with little-endian accessors; their sizes are part of
// the contract.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>

namespace wobbin {

// --- records ---

namespace detail {
inline std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// A terminated text field: at most size - 1 bytes, the rest zero.
inline void putText(std::uint8_t* p, std::size_t size, const char* text) {
    std::memset(p, 0, size);
    const std::size_t n = text ? std::min(std::strlen(text), size - 1) : 0;
    std::memcpy(p, text, n);
}
// A text field as a terminated C string even when the record's bytes lack the terminator.
inline const char* text(const std::uint8_t* p, std::size_t size) {
    return std::memchr(p, 0, size) ? reinterpret_cast<const char*>(p) : "";
}
}  // namespace detail

// The own user record (also the registration record): user id 0, zone 4, number 6, nickname 10 (21),
// sex 31, head 32, status 38, phone 40 (25).
struct OwnUserRecord {
    std::uint8_t bytes[65];
    std::uint32_t userId() const { return detail::get32(bytes); }
    std::uint16_t zone() const { return detail::get16(bytes + 4); }
    std::uint32_t number() const { return detail::get32(bytes + 6); }
    const char* nickname() const { return detail::text(bytes + 10, 21); }
    std::uint8_t sex() const { return bytes[31]; }
    std::uint16_t head() const { return detail::get16(bytes + 32); }
    std::uint8_t status() const { return bytes[38]; }
    const char* phone() const { return detail::text(bytes + 40, 25); }
    void setUserId(std::uint32_t v) { detail::put32(bytes, v); }
    void setZone(std::uint16_t v) { detail::put16(bytes + 4, v); }
    void setNumber(std::uint32_t v) { detail::put32(bytes + 6, v); }
    void setNickname(const char* v) { detail::putText(bytes + 10, 21, v); }
    void setSex(std::uint8_t v) { bytes[31] = v; }
    void setHead(std::uint16_t v) { detail::put16(bytes + 32, v); }
    void setStatus(std::uint8_t v) { bytes[38] = v; }
    void setPhone(const char* v) { detail::putText(bytes + 40, 25, v); }
};
static_assert(sizeof(OwnUserRecord) == 65);

// The detail record: age 1, name 2 (21), province 24 (21), city 45 (21), postal code 66 (u32),
// occupation 70 (25), e-mail 95 (64), hobbies 159 (64), zodiac 223, constellation 224, blood type 225,
// self description 226 (251).
struct DetailRecord {
    std::uint8_t bytes[477];
    std::uint8_t age() const { return bytes[1]; }
    const char* name() const { return detail::text(bytes + 2, 21); }
    const char* province() const { return detail::text(bytes + 24, 21); }
    const char* city() const { return detail::text(bytes + 45, 21); }
    std::uint32_t postalCode() const { return detail::get32(bytes + 66); }
    const char* occupation() const { return detail::text(bytes + 70, 25); }
    const char* email() const { return detail::text(bytes + 95, 64); }
    const char* hobbies() const { return detail::text(bytes + 159, 64); }
    std::uint8_t zodiac() const { return bytes[223]; }
    std::uint8_t constellation() const { return bytes[224]; }
    std::uint8_t bloodType() const { return bytes[225]; }
    const char* description() const { return detail::text(bytes + 226, 251); }
};
static_assert(sizeof(DetailRecord) == 477);

// A user as friend, search result or friend request: user id 0, group 4, zone 5, number 7,
// nickname 11 (21), head 32, gender 34, flags 35 (0x40: has a phone), status 36.
struct PeerRecord {
    std::uint8_t bytes[37];
    std::uint32_t userId() const { return detail::get32(bytes); }
    std::uint8_t group() const { return bytes[4]; }
    std::uint16_t zone() const { return detail::get16(bytes + 5); }
    std::uint32_t number() const { return detail::get32(bytes + 7); }
    const char* nickname() const { return detail::text(bytes + 11, 21); }
    std::uint16_t head() const { return detail::get16(bytes + 32); }
    std::uint8_t gender() const { return bytes[34]; }
    std::uint8_t flags() const { return bytes[35]; }
    std::uint8_t status() const { return bytes[36]; }
    void setUserId(std::uint32_t v) { detail::put32(bytes, v); }
    void setGroup(std::uint8_t v) { bytes[4] = v; }
    void setZone(std::uint16_t v) { detail::put16(bytes + 5, v); }
    void setNumber(std::uint32_t v) { detail::put32(bytes + 7, v); }
    void setNickname(const char* v) { detail::putText(bytes + 11, 21, v); }
    void setHead(std::uint16_t v) { detail::put16(bytes + 32, v); }
    void setGender(std::uint8_t v) { bytes[34] = v; }
    void setFlags(std::uint8_t v) { bytes[35] = v; }
    void setStatus(std::uint8_t v) { bytes[36] = v; }
};
static_assert(sizeof(PeerRecord) == 37);

// The contact list: (unused) 0, group count 4 (at most 32), friend count 5, 32 groups of a 17-byte
// name and an id at 7, then the friends' PeerRecords from 583 in the same block.
struct ContactListRecord {
    static constexpr int kMaxGroups = 32;
    std::uint8_t bytes[583];
    std::uint8_t groupCount() const { return bytes[4]; }
    std::uint16_t friendCount() const { return detail::get16(bytes + 5); }
    const char* groupName(int i) const { return detail::text(bytes + 7 + 18 * i, 17); }
    std::uint8_t groupId(int i) const { return bytes[7 + 18 * i + 17]; }
    const PeerRecord* friends() const { return reinterpret_cast<const PeerRecord*>(bytes + 583); }
    PeerRecord* friends() { return reinterpret_cast<PeerRecord*>(bytes + 583); }
    void setGroupCount(std::uint8_t v) { bytes[4] = v; }
    void setFriendCount(std::uint16_t v) { detail::put16(bytes + 5, v); }
    void setGroup(int i, std::uint8_t id, const char* name) {
        detail::putText(bytes + 7 + 18 * i, 17, name);
        bytes[7 + 18 * i + 17] = id;
    }
    static constexpr std::size_t sizeFor(std::size_t friendCount) { return 583 + 37 * friendCount; }
};
static_assert(sizeof(ContactListRecord) == 583);
static_assert(alignof(PeerRecord) == 1 && alignof(ContactListRecord) == 1);

// Proxy settings, the media library's SocksServer_t layout: address 0 (16), port 16, user 18 (256),
// password 274 (256), reserved 530, time-out seconds 532.
struct ProxyRecord {
    std::uint8_t bytes[536];
    const char* address() const { return detail::text(bytes, 16); }
    std::uint16_t port() const { return detail::get16(bytes + 16); }
    const char* user() const { return detail::text(bytes + 18, 256); }
    const char* password() const { return detail::text(bytes + 274, 256); }
    std::uint32_t timeoutSeconds() const { return detail::get32(bytes + 532); }
    void setAddress(const char* v) { detail::putText(bytes, 16, v); }
    void setPort(std::uint16_t v) { detail::put16(bytes + 16, v); }
    void setUser(const char* v) { detail::putText(bytes + 18, 256, v); }
    void setPassword(const char* v) { detail::putText(bytes + 274, 256, v); }
    void setTimeoutSeconds(std::uint32_t v) { detail::put32(bytes + 532, v); }
};
static_assert(sizeof(ProxyRecord) == 536);

// A phonebook contact: group 0, name 1, mobile 22, fixed line 43, PHS 64 (21 bytes each).
struct PhonebookEntry {
    std::uint8_t bytes[85];
    std::uint8_t group() const { return bytes[0]; }
    const char* name() const { return detail::text(bytes + 1, 21); }
    const char* mobile() const { return detail::text(bytes + 22, 21); }
    const char* fixedLine() const { return detail::text(bytes + 43, 21); }
    const char* phs() const { return detail::text(bytes + 64, 21); }
};
static_assert(sizeof(PhonebookEntry) == 85);

// A phonebook group: id 0, name 1 (11).
struct PhonebookGroupRecord {
    std::uint8_t bytes[12];
    std::uint8_t id() const { return bytes[0]; }
    const char* name() const { return detail::text(bytes + 1, 11); }
};
static_assert(sizeof(PhonebookGroupRecord) == 12);

// The client settings: block online tips, silent, top-most, save chat history, dial tip (u32 each),
// window left, top, width, height (u16 each, 65535 unset).
struct ClientSettingsRecord {
    std::uint8_t bytes[28];
};
static_assert(sizeof(ClientSettingsRecord) == 28);

// --- events and lists ---

// Lent for one callback; sub-code and data hold a number or a pointer, as the event's code says.
struct ImEvent {
    std::int32_t code;
    std::intptr_t subCode;
    std::intptr_t data;
};

// Event codes.
enum ImEventCode : std::int32_t {
    kEventLoginAsked = 1224,
    kEventLoginResult = 1225,
    kEventLoggedOut = 1226,
    kEventOwnData = 1227,
    kEventPresenceOnline = 1228,
    kEventPresence = 1229,
    kEventUpdate = 1231,
    kEventTopUp = 1232,
    kEventOwnStatus = 1233,
    kEventTimeOut = 1236,
    kEventBalance = 1238,
    kEventBulletin = 1239,
    kEventChatSent = 1244,
    kEventChat = 1245,
    kEventChatStored = 1246,
    kEventSearchResults = 1284,
    kEventFriendRequest = 1285,
    kEventFriendAnswer = 1286,
    kEventProfile = 1287,
    kEventContacts = 1290,
    kEventProposedAccount = 1304,
    kEventRegistration = 1305,
    kEventAccountFree = 1306,
    kEventAccountCheck = 1308,
    kEventPassword = 1309,
    kEventProfileChange = 1310,
    // The library's own: a page of songs (sub-code the count; data the page's offset as u32 LE, then
    // the SongEntry records), a page of greeting sentences (sub-code the count, data SentenceEntry
    // records) and a received short message (sub-code the sender's number, data the content, both
    // terminated texts).
    kEventSongPage = 1247,
    kEventSentences = 1248,
    kEventShortMessage = 1249,
};

// A song of a page: media id 0, name 4 (64).
struct SongEntry {
    std::uint8_t bytes[68];
    std::uint32_t mediaId() const { return detail::get32(bytes); }
    const char* name() const { return detail::text(bytes + 4, 64); }
};
static_assert(sizeof(SongEntry) == 68);

// A greeting sentence: id 0, text 4 (128).
struct SentenceEntry {
    std::uint8_t bytes[132];
    std::uint32_t sentenceId() const { return detail::get32(bytes); }
    const char* text() const { return detail::text(bytes + 4, 128); }
};
static_assert(sizeof(SentenceEntry) == 132);

// A song category of GetSongTypes: name 0 (255), id 255.
struct SongTypeRecord {
    std::uint8_t bytes[259];
    const char* name() const { return detail::text(bytes, 255); }
    std::uint32_t id() const { return detail::get32(bytes + 255); }
};
static_assert(sizeof(SongTypeRecord) == 259);

// A number of GetDialedNumbers: name 0 (21), number 21 (21). The number is read within the record.
struct DialedNumberRecord {
    std::uint8_t bytes[42];
    const char* name() const { return detail::text(bytes, 21); }
    const char* number() const { return detail::text(bytes + 21, 21); }
};
static_assert(sizeof(DialedNumberRecord) == 42);

// A list the library fills for its caller: walk from first, release with release(list).
struct ImListNode {
    ImListNode* next;
    void* payload;
    void (*releasePayload)(void* payload);
};
struct ImList {
    ImListNode* first;
    void (*release)(ImList* list);
};

struct ImPoint {
    std::int32_t x;
    std::int32_t y;
};

// --- the object ---

struct ImSession;
using ImEventCallback = std::intptr_t (*)(const ImEvent* event, void* owner);

// Results: 0 or more success, negative failure.
inline constexpr std::int32_t kImFailed = -1;
inline constexpr std::int32_t kImNotImplemented = -2147467263;  // E_NOTIMPL

struct ImSession {
    std::int32_t (*Initialize)(ImSession*);
    std::int32_t (*SetEventCallback)(ImSession*, ImEventCallback callback, void* owner);
    std::int32_t (*StartNetwork)(ImSession*);
    std::int32_t (*OpenChannel)(ImSession*, std::int32_t channel);
    std::int32_t (*SetStartupValue)(ImSession*, std::int32_t value);
    std::int32_t (*Shutdown)(ImSession*);
    std::int32_t (*IsNetworkReady)(ImSession*);
    std::int32_t (*GetZoneCode)(ImSession*, std::uint16_t* zone);
    std::int32_t (*GetWebBaseUrl)(ImSession*, char* out, std::int32_t size);
    std::int32_t (*GetAutoLogin)(ImSession*);
    std::int32_t (*SetAutoLogin)(ImSession*, std::int32_t on);
    std::int32_t (*GetSavedLogin)(ImSession*, char* account, std::int32_t accountSize, char* password,
                                  std::int32_t passwordSize);
    std::int32_t (*GetClientSettings)(ImSession*, ClientSettingsRecord* out);
    std::int32_t (*SetClientSettings)(ImSession*, std::uint32_t mask, const ClientSettingsRecord* settings);
    std::int32_t (*GetLastAccount)(ImSession*, char* out, std::int32_t size);
    std::int32_t (*GetLastChannel)(ImSession*);
    std::int32_t (*SetLastChannel)(ImSession*, std::int32_t index);
    std::int32_t (*TestProxy)(ImSession*, std::int32_t type, const ProxyRecord* proxy, char* errorText,
                              std::int32_t errorSize);
    std::int32_t (*GetProxy)(ImSession*, std::int32_t* type, ProxyRecord* out);
    std::int32_t (*SetProxy)(ImSession*, std::int32_t type, const ProxyRecord* proxy);
    std::int32_t (*GetPhonebookGroups)(ImSession*, ImList* out);
    std::int32_t (*GetPhonebookContacts)(ImSession*, std::uint8_t group, ImList* out);
    std::int32_t (*AddPhonebookGroup)(ImSession*, const char* name, PhonebookGroupRecord* out);
    std::int32_t (*DeletePhonebookGroup)(ImSession*, std::uint8_t id);
    std::int32_t (*SavePhonebookContact)(ImSession*, const PhonebookEntry* entry);
    std::int32_t (*DeletePhonebookContact)(ImSession*, const PhonebookEntry* entry);
    std::int32_t (*GetDialedNumbers)(ImSession*, std::int32_t kind, ImList* out);
    std::int32_t (*Login)(ImSession*, const char* account, const char* password, std::int32_t status,
                          std::int32_t automatic);
    std::int32_t (*Logout)(ImSession*);
    std::int32_t (*IsOnline)(ImSession*);
    std::int32_t (*GetMyStatus)(ImSession*);
    std::int32_t (*SetMyStatus)(ImSession*, std::int32_t status);
    std::int32_t (*RequestSystemAccount)(ImSession*, std::uint16_t zone);
    std::int32_t (*CheckAccount)(ImSession*, std::uint16_t zone, std::uint32_t number);
    std::int32_t (*RegisterAccount)(ImSession*, const char* password, const OwnUserRecord* record,
                                    const DetailRecord* detail);
    std::int32_t (*ChangePassword)(ImSession*, const char* current, const char* next);
    std::int32_t (*UpdateMyProfile)(ImSession*, std::uint32_t mask, const OwnUserRecord* record,
                                    const DetailRecord* detail);
    std::int32_t (*ChargeCard)(ImSession*, const char* card, const char* password);
    std::int32_t (*GetBalance)(ImSession*);
    std::int32_t (*GetCourseCode)(ImSession*, char* out, std::int32_t size);
    std::int32_t (*GetMyInfo)(ImSession*, const OwnUserRecord** out);
    std::int32_t (*GetMyDetail)(ImSession*, const DetailRecord** out);
    std::int32_t (*GetContactList)(ImSession*, const ContactListRecord** out);
    std::int32_t (*GetPeerState)(ImSession*, const PeerRecord* peer, std::int32_t* state);
    std::int32_t (*RequestPeerInfo)(ImSession*, std::uint32_t userId);
    std::int32_t (*ApplyFriend)(ImSession*, std::uint32_t userId, const char* text);
    std::int32_t (*AnswerFriendRequest)(ImSession*, std::uint32_t userId, std::int32_t accept);
    std::int32_t (*SearchPeers)(ImSession*, const std::uint8_t* criteria /* 104 bytes */);
    std::int32_t (*SearchPrevPage)(ImSession*);
    std::int32_t (*SearchNextPage)(ImSession*);
    std::int32_t (*ModifyFriend)(ImSession*, std::int32_t action, std::intptr_t subject, std::int32_t group);
    std::int32_t (*ModifyFriendGroup)(ImSession*, std::int32_t action, const char* name, std::uint8_t* id);
    std::int32_t (*GetZodiacText)(ImSession*, std::int32_t code, char* out, std::int32_t size);
    std::int32_t (*GetConstellationText)(ImSession*, std::int32_t code, char* out, std::int32_t size);
    std::int32_t (*GetBloodTypeText)(ImSession*, std::int32_t code, char* out, std::int32_t size);
    std::int32_t (*GetStatusText)(ImSession*, std::int32_t status, char* out, std::int32_t size);
    std::int32_t (*SendChatMessage)(ImSession*, const PeerRecord* peer, const char* message, std::int32_t flags);
    std::int32_t (*SetSaveChatHistory)(ImSession*, std::int32_t on);
    std::int32_t (*GetChatHistory)(ImSession*, const char* account, std::int32_t kind, std::int32_t count,
                                   ImList* out);
    std::int32_t (*HangUp)(ImSession*);
    std::int32_t (*SendDtmf)(ImSession*, std::uint16_t code);
    std::int32_t (*GetVolumeRange)(ImSession*, std::int32_t control, std::int32_t* min, std::int32_t* max);
    std::int32_t (*GetVolume)(ImSession*, std::int32_t control, std::int32_t* value);
    std::int32_t (*SetVolume)(ImSession*, std::int32_t control, std::int32_t value);
    std::int32_t (*GetSongTypes)(ImSession*, ImList* out, std::int32_t* count);
    std::int32_t (*SendSongToAccount)(ImSession*, const char* sender, std::int32_t sex, std::uint32_t userId,
                                      std::int32_t, std::int32_t, std::int32_t mediaId, std::int32_t sentenceId,
                                      std::int32_t* requestNumber, std::int32_t);
    std::int32_t (*SendSongToPhone)(ImSession*, const char* sender, std::int32_t sex, const PhonebookEntry* receiver,
                                    std::int32_t, std::int32_t, std::int32_t mediaId, std::int32_t sentenceId,
                                    std::int32_t* requestNumber, std::int32_t);
    std::int32_t (*GetSongPage)(ImSession*, std::intptr_t category, const char* keyword, std::int32_t count,
                                std::int32_t offset, std::int32_t kind);
    std::int32_t (*GetSongSentences)(ImSession*, std::intptr_t category, std::int32_t, std::int32_t count,
                                     std::int32_t offset, std::int32_t kind);
    std::int32_t (*SendSms)(ImSession*, const char* number, const char* text);
    std::int32_t (*GetLibraryFolder)(ImSession*, char* out, std::int32_t size);
    std::int32_t (*GetAutoRun)(ImSession*);
    std::int32_t (*SetAutoRun)(ImSession*, std::int32_t on);
    std::int32_t (*GetDefaultWindowPos)(ImSession*, std::int32_t kind, std::int32_t width, std::int32_t height,
                                        ImPoint* out);
    std::int32_t (*SetSoundFolder)(ImSession*, const char* folder);
    std::int32_t (*PlaySound)(ImSession*, std::int32_t code, std::int32_t flags);
};
static_assert(sizeof(ImSession) == 76 * sizeof(void*), "the 76 operations, nothing else");

// While the library's callback runs for event: the number of bytes its data points at (for events
// whose data are bytes of the library, not counting the terminator it adds); 0 for any other event.
__attribute__((visibility("default"))) std::size_t eventDataBytes(const ImEvent* event);
// The same for events whose sub-code points at bytes (1239, 1245, 1249, 1285): the bytes from where
// the sub-code points to the end of the event's, its data's included; 0 for any other event.
__attribute__((visibility("default"))) std::size_t eventSubCodeBytes(const ImEvent* event);

// Tests: the next call of the operation of that name ("ApplyFriend", "AnswerFriendRequest") fails
// as the library fails, whatever the server would say.
__attribute__((visibility("default"))) void failNextCallForTesting(const char* operation);

struct Guid {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
};
// {3C07E13C-81AF-4966-AEE4-8902C350FAA1}: the one interface the factory hands out.
inline constexpr Guid kImSessionId = {0x3C07E13C, 0x81AF, 0x4966, {0xAE, 0xE4, 0x89, 0x02, 0xC3, 0x50, 0xFA, 0xA1}};

}  // namespace wobbin

// The factory: 0 and the object for kImSessionId, E_FAIL (0x80004005) and null otherwise.
extern "C" __attribute__((visibility("default"))) std::int32_t _GetParleeClassObject(const wobbin::Guid* id,
                                                                                     wobbin::ImSession** out);
