// Requests the IM library sends to the server for the client; the answers come back as events.
#include <algorithm>
#include <thread>

#include "im/Library.h"

namespace wobbin {

namespace {

// Operations a test made fail once, by name.
std::mutex forcedFailuresMutex;
std::vector<std::string> forcedFailures;

}  // namespace

// Uses up one entry of that name, so a name queued twice fails two calls. applyFriend and
// answerFriendRequest call it while holding mutex_, so code that holds forcedFailuresMutex must
// not go on to take mutex_, or the two could deadlock.
bool takeForcedFailure(const char* operation) {
    std::lock_guard lock(forcedFailuresMutex);
    const auto it = std::find(forcedFailures.begin(), forcedFailures.end(), operation);
    if (it == forcedFailures.end()) return false;
    forcedFailures.erase(it);
    return true;
}

// A result of 0 means only that the request is queued; whether the login succeeds is for the
// server to answer. Bad arguments are refused before the lock, a library that is not connected or
// is closing under it.
std::int32_t Library::login(const char* account, const char* password, std::int32_t status, std::int32_t automatic) {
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

// online_ drops at once instead of waiting for the server, so the calls that need a login fail
// from here on. connected_ stays as it is, so a login can follow on the same connection.
std::int32_t Library::logout() {
    std::lock_guard lock(mutex_);
    if (!connected_ || !online_) return kFail;
    online_ = false;
    queueRequest(MessageType::Logout, {});
    return 0;
}

std::int32_t Library::setMyStatus(std::int32_t status) {
    std::lock_guard lock(mutex_);
    if (!online_ || status < 0 || status > 5) return kFail;
    queueRequest(MessageType::SetStatus, {protocol::u8Field(static_cast<std::uint8_t>(status))});
    // The new status is only noted as pending, in a single slot: a second call overwrites the
    // value of the first.
    pendingStatus_ = static_cast<std::uint8_t>(status);
    return 0;
}

std::int32_t Library::sendChat(const PeerRecord* peer, const char* text) {
    if (!peer || !text) return kFail;
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    // The message enters the history as soon as it is queued, without waiting for an answer. The
    // peer record belongs to the caller and must stay valid for the whole call.
    queueRequest(MessageType::SendChat, {protocol::u32Field(peer->userId()), text});
    appendHistory(peer->userId(), 0, text);
    return 0;
}

std::int32_t Library::registerAccount(const char* password, const OwnUserRecord* record, const DetailRecord* detail) {
    if (!password || !record || !detail) return kFail;
    std::lock_guard lock(mutex_);
    if (!connected_) return kFail;
    // Registering needs a connection but no login. Both records travel as raw bytes at their full
    // size; the explicit lengths keep zero bytes inside them from ending the strings early.
    queueRequest(MessageType::RegisterAccount,
                 {password, std::string(reinterpret_cast<const char*>(record->bytes), sizeof record->bytes),
                  std::string(reinterpret_cast<const char*>(detail->bytes), sizeof detail->bytes)});
    return 0;
}

// Key tones (codes 1 to 12: digits 1 to 10, '*' 11, '#' 12) and the hang-up go to the server, which
// carries the call; their answers are not waited for.
std::int32_t Library::sendDtmf(std::uint16_t code) {
    if (code < 1 || code > 12) return kFail;
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    queueRequest(MessageType::SendDtmf, {protocol::u8Field(static_cast<std::uint8_t>(code))});
    return 0;
}

std::int32_t Library::hangUp() {
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    queueRequest(MessageType::HangUp, {});
    return 0;
}

std::int32_t Library::requestSystemAccount(std::uint16_t zone) {
    std::lock_guard lock(mutex_);
    // An account can be proposed without a login, so connected_ is tested and not online_. The
    // 16-bit zone is widened and takes four bytes in the request.
    if (!connected_ || closing_) return kFail;
    queueRequest(MessageType::ProposeAccount, {protocol::u32Field(zone)});
    return 0;
}

std::int32_t Library::checkAccount(std::uint16_t zone, std::uint32_t number) {
    std::lock_guard lock(mutex_);
    if (!connected_ || closing_) return kFail;
    queueRequest(MessageType::CheckAccount, {protocol::u32Field(zone), protocol::u32Field(number)});
    return 0;
}

std::int32_t Library::changePassword(const char* current, const char* next) {
    if (!current || !next || !*next) return kFail;
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    // The new password waits in pendingPassword_ under the request's id, so an answer can be
    // matched to its password even with several changes under way. The lock covers both steps:
    // other code that takes mutex_ cannot find the request queued without its entry.
    const std::uint32_t id = queueRequest(MessageType::ChangePassword, {current, next});
    pendingPassword_[id] = next;
    return 0;
}

std::int32_t Library::updateMyProfile(std::uint32_t mask, const OwnUserRecord* record, const DetailRecord* detail) {
    if (!record || !detail) return kFail;
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    // Both records are copied whole whatever mask says. The copies serve twice: as fields of the
    // request and, under its id, as the profile waiting in pendingProfile_.
    std::string own(reinterpret_cast<const char*>(record->bytes), sizeof record->bytes);
    std::string more(reinterpret_cast<const char*>(detail->bytes), sizeof detail->bytes);
    const std::uint32_t id = queueRequest(MessageType::UpdateProfile, {protocol::u32Field(mask), own, more});
    pendingProfile_[id] = std::make_pair(own, more);
    return 0;
}

std::int32_t Library::chargeCard(const char* card, const char* password) {
    if (!card || !password || !*card || !*password) return kFail;
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    queueRequest(MessageType::ChargeCard, {card, password});
    return 0;
}

std::int32_t Library::requestPeerInfo(std::uint32_t userId) {
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    queueRequest(MessageType::PeerInfo, {protocol::u32Field(userId)});
    return 0;
}

std::int32_t Library::applyFriend(std::uint32_t userId, const char* text) {
    std::lock_guard lock(mutex_);
    // The order matters for tests: when offline, the first condition already decides and the
    // forced failure stays for a later call.
    if (!online_ || takeForcedFailure("ApplyFriend")) return kFail;
    queueRequest(MessageType::ApplyFriend, {protocol::u32Field(userId), cutGbk(text ? text : "", 255)});
    return 0;
}

std::int32_t Library::answerFriendRequest(std::uint32_t userId, std::int32_t accept) {
    std::lock_guard lock(mutex_);
    if (!online_ || takeForcedFailure("AnswerFriendRequest")) return kFail;
    // Any nonzero accept is sent as 1.
    queueRequest(MessageType::AnswerFriend, {protocol::u32Field(userId), protocol::u8Field(accept ? 1 : 0)});
    return 0;
}

std::int32_t Library::searchPeers(const std::uint8_t* criteria) {
    if (!criteria) return kFail;
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    // criteria must point to at least 104 readable bytes, since no length comes with it. The block
    // is kept, zero bytes included, because searchPage sends the same criteria again.
    searchCriteria_.assign(reinterpret_cast<const char*>(criteria), 104);
    searchPage_ = 0;
    queueRequest(MessageType::Search, {searchCriteria_, protocol::u32Field(0)});
    return 0;
}

// Another page of the last search; none before the first.
std::int32_t Library::searchPage(int step) {
    std::lock_guard lock(mutex_);
    if (!online_ || searchCriteria_.empty() || (step < 0 && searchPage_ == 0)) return kFail;
    // The page moves when the request is queued, not when the answer comes: after searchPeers, two
    // calls with step 1 ask for pages 1 and 2 even if no answer has arrived.
    searchPage_ += step;
    queueRequest(MessageType::Search, {searchCriteria_, protocol::u32Field(searchPage_)});
    return 0;
}

// Action 0 adds the user of a PeerRecord to a group, 1 deletes the friend with that user id, 2 moves
// that friend to the group. The new list arrives as event 1290.
std::int32_t Library::modifyFriend(std::int32_t action, std::intptr_t subject, std::int32_t group) {
    if (action < 0 || action > 2 || group < 0 || group > 255) return kFail;
    std::uint32_t userId = 0;
    // subject is a pointer to a PeerRecord for action 0 and the user id itself for 1 and 2. With
    // the wrong pairing a user id would be read as a memory address.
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
std::int32_t Library::modifyFriendGroup(std::int32_t action, const char* name, std::uint8_t* id) {
    if (!id || (action != 0 && action != 1)) return kFail;
    std::lock_guard lock(mutex_);
    // contacts_ is read as a ContactListRecord below, so it has to hold at least that many bytes.
    // Until a list is there, adding and deleting both fail.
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
        // With 6 and 7 taken, a wish for 7 searches from 6 up, writes 8 to *id and sets the result
        // to kFail, yet the request is queued, with 8. A real refusal leaves *id unchanged, which
        // is how a caller can tell the two apart.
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

// A page of a category's songs (a keyword of at most 40 bytes narrows it); arrives as event 1247.
std::int32_t Library::songPage(std::intptr_t category, const char* keyword, std::int32_t count, std::int32_t offset) {
    const std::string word = keyword ? keyword : "";
    // category is as wide as a pointer but travels in four bytes, so a larger value is refused
    // instead of being cut. The keyword is measured in bytes, not characters; a null one counts as
    // empty.
    if (category < 0 || category > 0xFFFFFFFF || word.size() > 40 || count < 1 || count > 100 || offset < 0) return kFail;
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    queueRequest(MessageType::SongPage, {protocol::u32Field(static_cast<std::uint32_t>(category)), word,
                                         protocol::u32Field(static_cast<std::uint32_t>(count)),
                                         protocol::u32Field(static_cast<std::uint32_t>(offset))});
    return 0;
}

// A page of a category's greeting sentences; arrives as event 1248.
std::int32_t Library::sentences(std::intptr_t category, std::int32_t count, std::int32_t offset) {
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
std::int32_t Library::sendSong(const char* sender, std::int32_t sex, bool toPhone, const std::string& receiver,
                      std::int32_t mediaId, std::int32_t sentenceId, std::int32_t* requestNumber) {
    if (!sender || sex < 0 || sex > 255 || receiver.empty()) return kFail;
    // While refusedSongSends_ is above 0, a call that passed the check above fails and lowers it
    // by one. The telephone number is checked later, so a call with a bad number uses one up too.
    if (refusedSongSends_ > 0) {
        --refusedSongSends_;
        return kFail;
    }
    // Only a telephone number is checked for its form, 1 to 20 digits and nothing else; for a user
    // the receiver just has to be non-empty.
    if (toPhone && (receiver.size() > 20 || receiver.find_first_not_of("0123456789") != std::string::npos)) return kFail;
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    const std::uint32_t id = queueRequest(
        MessageType::SendSong,
        {protocol::u8Field(toPhone ? 1 : 0), receiver, protocol::u32Field(static_cast<std::uint32_t>(mediaId)),
         protocol::u32Field(static_cast<std::uint32_t>(sentenceId)), cutGbk(sender, 20),
         protocol::u8Field(static_cast<std::uint8_t>(sex))});
    // Clearing the top bit keeps the number from turning negative in the signed result: id
    // 0x80000005 is reported as 5.
    if (requestNumber) *requestNumber = static_cast<std::int32_t>(id & 0x7FFFFFFF);
    return 0;
}

std::int32_t Library::sendSms(const char* number, const char* text) {
    if (!number || !text) return kFail;
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    queueRequest(MessageType::SendSms, {number, text});
    return 0;
}

// Each call adds one failure; null adds none. The name must match exactly, for example
// "ApplyFriend" or "AnswerFriendRequest".
void failNextCallForTesting(const char* operation) {
    std::lock_guard lock(forcedFailuresMutex);
    if (operation) forcedFailures.emplace_back(operation);
}

}  // namespace wobbin
