// Wobbin, our stand-in IM library: the ImSession table the client asks for, over the library object
// (Library.h), and the few operations that need no connection (text tables, autostart, window places).
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "im/Library.h"
#include "im/Secrets.h"
#include "platform/paths.h"
#include "platform/window.h"

namespace wobbin {

// Built on the first call, which the language makes thread-safe, and shared by the table entries
// and the exported functions below.
Library& library() {
    static Library instance;
    return instance;
}

namespace {

// The profile code tables: index = code, 0 the empty text.
constexpr const char* kBloodTypes[] = {"", "O型", "A型", "B型", "AB型"};
// Codes run from 1 to 12 beginning with Aquarius, not Aries; the position is the code, so entries
// cannot be reordered.
constexpr const char* kConstellations[] = {"",       "水平座", "双鱼座", "牧羊座", "金牛座", "双子座", "巨蟹座",
                                           "狮子座", "处女座", "天平座", "天蝎座", "射手座", "魔羯座"};
// Presence 0 to 5.
constexpr const char* kStatuses[] = {"离线", "在线", "忙碌", "离开", "隐身", "请勿打扰"};
constexpr const char* kZodiacAnimals[] = {"", "鼠", "牛", "虎", "兔", "龙", "蛇", "马", "羊", "猴", "鸡", "狗", "猪"};

// A code beyond its table gives the empty text.
template <std::size_t N>
std::int32_t tableText(const char* const (&table)[N], std::int32_t code, char* out, std::int32_t size) {
    // N is deduced from the table, so a longer table needs no other change. The sign is tested
    // before the cast, and the end is exclusive: kStatuses has 6 entries, so 5 gives 请勿打扰 and 6
    // gives the empty text.
    const char* text = code >= 0 && static_cast<std::size_t>(code) < N ? table[code] : "";
    return copyText(text, out, size) ? 0 : kFail;
}

// Starting with the desktop session: an XDG autostart entry of the program that loaded the library.
fs::path autostartEntry() {
    // Without a settings folder the path is empty, which setAutoRun() reports as a failure and
    // getAutoRun() as off.
    const fs::path base = userConfigFolder();
    if (base.empty()) return {};
    return base / "autostart" / "qel2-client.desktop";
}

// Quotes a program path for an Exec line by the desktop-entry rules.
std::string execQuoted(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        // The quotes keep spaces in the path together; these four characters are still special
        // inside them, so a$b is written as a\$b.
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// The entry's presence is the whole setting: on writes the file anew, off deletes it, and no other
// copy of the choice is kept here.
std::int32_t setAutoRun(std::int32_t on) {
    const fs::path entry = autostartEntry();
    if (entry.empty()) return kFail;
    std::error_code error;
    if (!on) {
        // Removing a file that is not there sets no error, so switching off twice succeeds both
        // times.
        fs::remove(entry, error);
        return error ? kFail : 0;
    }
    fs::create_directories(entry.parent_path(), error);
    // The entry holds the path as it is at this call; after the program has moved, the setting
    // must be switched on again to record the new place.
    const std::string program = platform::programPath().string();
    const std::string text = "[Desktop Entry]\nType=Application\nName=Quillora\nExec=" + execQuoted(program) +
                             "\nX-GNOME-Autostart-enabled=true\n";
    return writeAtomically(entry, text) ? 0 : kFail;
}

std::int32_t getAutoRun() {
    std::error_code error;
    // Looks at the file's existence, not its text. An empty path or a failed lookup also gives 0,
    // since the error is set aside.
    return fs::is_regular_file(autostartEntry(), error) ? 1 : 0;
}

// Where a window of this size first appears: placement 4 is the screen's top right corner (the main
// window, beside other programs' windows); any other placement centres it.
std::int32_t defaultWindowPos(std::int32_t kind, std::int32_t width, std::int32_t height, ImPoint* out) {
    if (!out) return kFail;
    const int screenWidth = platform::getSystemMetrics(platform::SM_CXSCREEN);
    const int screenHeight = platform::getSystemMetrics(platform::SM_CYSCREEN);
    // On a 1920 by 1080 screen a window of 300 by 600 goes to (1620, 0) for placement 4 and to
    // (810, 240) otherwise. max gives 0 for a window larger than the screen, so its top left
    // corner stays visible.
    if (kind == 4) {
        *out = ImPoint{std::max(0, screenWidth - width), 0};
    } else {
        *out = ImPoint{std::max(0, (screenWidth - width) / 2), std::max(0, (screenHeight - height) / 2)};
    }
    return 0;
}

// Fills the table the client calls through. The lambdas capture nothing, which lets them convert
// to plain function pointers; state must therefore be reached through library(). The session
// argument goes unused, so it does not matter which copy of the table a call comes from. A
// parameter without a name is accepted for the signature and dropped.
ImSession makeTable() {
    // Value-initialised, so a function pointer not assigned below is null rather than garbage.
    ImSession t{};
    t.Initialize = [](ImSession*) { return library().initialize(); };
    t.SetEventCallback = [](ImSession*, ImEventCallback c, void* o) { return library().setEventCallback(c, o); };
    t.StartNetwork = [](ImSession*) { return library().startNetwork(); };
    t.OpenChannel = [](ImSession*, std::int32_t c) { return library().openChannel(c); };
    t.SetStartupValue = [](ImSession*, std::int32_t v) { return library().setStartupValue(v); };
    // Once libraryEnded is set this answers 0 without calling library(), so a late Shutdown does
    // not touch the library object. It is the one entry that makes this test.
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
    // Answered from the tables above without the library object, as are the constellation, blood
    // type and status texts, so no login is needed.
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
    // Saving and deleting share one method; the flag is true for deleting.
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
    // Both directions go through searchPage(), with -1 for back and 1 for forward; the current
    // page is not held in this table.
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
    // n and o have the same type, so passing them in the wrong order would compile unnoticed.
    t.GetSongPage = [](ImSession*, std::intptr_t c, const char* k, std::int32_t n, std::int32_t o, std::int32_t) {
        return library().songPage(c, k, n, o);
    };
    t.GetSongSentences = [](ImSession*, std::intptr_t c, std::int32_t, std::int32_t n, std::int32_t o, std::int32_t) {
        return library().sentences(c, n, o);
    };
    t.SendSongToAccount = [](ImSession*, const char* s, std::int32_t x, std::uint32_t u, std::int32_t, std::int32_t,
                             std::int32_t m, std::int32_t t2, std::int32_t* r, std::int32_t) {
        // The receiver goes in as field bytes, with false marking it as a user id rather than a
        // phone number: user 258 becomes 02 01 00 00. The phone variant passes text in the same
        // place, so flag and field have to change together.
        return library().sendSong(s, x, false, protocol::u32Field(u), m, t2, r);
    };
    t.SendSongToPhone = [](ImSession*, const char* s, std::int32_t x, const PhonebookEntry* e, std::int32_t, std::int32_t,
                           std::int32_t m, std::int32_t t2, std::int32_t* r, std::int32_t) {
        // Tested here because the number is taken from e before the library is called.
        if (!e) return kFail;
        // The first number that is not empty wins, in the order mobile(), fixedLine(), phs(): with
        // no mobile and a fixed line of 5550100, that one is used. With none of them filled in,
        // the empty phs() text goes on to sendSong().
        const std::string number = *e->mobile() ? e->mobile() : *e->fixedLine() ? e->fixedLine() : e->phs();
        return library().sendSong(s, x, true, number, m, t2, r);
    };
    t.SendSms = [](ImSession*, const char* n, const char* text) { return library().sendSms(n, text); };
    t.GetLibraryFolder = [](ImSession*, char* o, std::int32_t s) { return library().libraryFolderText(o, s); };
    t.SetSoundFolder = [](ImSession*, const char* f) { return library().setSoundFolder(f); };
    return t;
}

}  // namespace

}  // namespace wobbin

// Tests make the library refuse its next song sends, as the service may refuse one receiver.
extern "C" __attribute__((visibility("default"))) void WobbinRefuseSongSendsForTesting(int count) {
    wobbin::library().refuseSongSends(count);
}

// The way into the library: the caller names the interface by its id and gets the shared table. C
// linkage keeps the exported name unmangled, so it can be looked up as it is written here.
extern "C" __attribute__((visibility("default"))) std::int32_t _GetParleeClassObject(const wobbin::Guid* id,
                                                                                     wobbin::ImSession** out) {
    // Tested first, since the next line writes through out; from then on a failed call leaves null
    // there.
    if (!out) return static_cast<std::int32_t>(0x80004003);  // E_POINTER
    *out = nullptr;
    const wobbin::Guid& want = wobbin::kImSessionId;
    // Compared part by part, so padding in the struct could not matter. A null id gets the same
    // answer as an unknown one.
    if (!id || id->data1 != want.data1 || id->data2 != want.data2 || id->data3 != want.data3 ||
        std::memcmp(id->data4, want.data4, sizeof want.data4) != 0)
        return static_cast<std::int32_t>(0x80004005);
    // Made once, on the first successful call, and kept as long as the library is loaded; later
    // callers get the same pointer and must not free it.
    static wobbin::ImSession table = wobbin::makeTable();
    *out = &table;
    return 0;
}
