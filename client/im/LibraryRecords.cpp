// Records the IM library lends to the client: the own user, details and contact list, copied into
// buffers lent until the same getter's next call, and lists whose payloads the client frees.
#include <algorithm>
#include <cstring>
#include <thread>

#include "im/Library.h"
#include "platform/gbk.h"

namespace wobbin {

namespace {

// Under the lock: the record's bytes copied into the getter's buffer, which replaces the one it lent last.
template <typename Record>
std::int32_t lendCopy(const std::vector<std::uint8_t>& bytes, std::unique_ptr<Record>& lent, const Record** out) {
    if (bytes.size() != sizeof(Record)) return kFail;
    lent = std::make_unique<Record>();
    std::memcpy(lent->bytes, bytes.data(), bytes.size());
    *out = lent.get();
    return 0;
}

}  // namespace

bool copyText(const std::string& text, char* out, std::int32_t size) {
    if (!out || size <= 0) return false;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n == text.size();
}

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

std::int32_t Library::isOnline() {
    std::lock_guard lock(mutex_);
    return online_ ? 1 : 0;
}

std::int32_t Library::myStatus() {
    std::lock_guard lock(mutex_);
    return online_ ? status_ : 0;
}

// Getters copy into a buffer lent to the caller until the same getter's next call.
std::int32_t Library::getMyInfo(const OwnUserRecord** out) {
    if (!out) return kFail;
    std::lock_guard lock(mutex_);
    return lendCopy(own_, lentOwn_, out);
}

std::int32_t Library::getMyDetail(const DetailRecord** out) {
    if (!out) return kFail;
    std::lock_guard lock(mutex_);
    return lendCopy(detail_, lentDetail_, out);
}

std::int32_t Library::getContactList(const ContactListRecord** out) {
    if (!out) return kFail;
    std::lock_guard lock(mutex_);
    if (contacts_.size() < sizeof(ContactListRecord)) return kFail;
    lentContacts_ = std::make_unique<std::uint8_t[]>(contacts_.size());
    std::memcpy(lentContacts_.get(), contacts_.data(), contacts_.size());
    *out = reinterpret_cast<const ContactListRecord*>(lentContacts_.get());
    return 0;
}

std::int32_t Library::getPeerState(const PeerRecord* peer, std::int32_t* state) {
    if (!peer || !state) return kFail;
    std::lock_guard lock(mutex_);
    if (const PeerRecord* entry = findFriend(peer->userId())) {
        *state = entry->status();
        return 0;
    }
    return kFail;
}

const PeerRecord* Library::findFriend(std::uint32_t userId) const {
    if (contacts_.size() < sizeof(ContactListRecord)) return nullptr;
    const auto* list = reinterpret_cast<const ContactListRecord*>(contacts_.data());
    for (std::uint16_t i = 0; i < list->friendCount(); ++i)
        if (list->friends()[i].userId() == userId) return &list->friends()[i];
    return nullptr;
}

// The balance last reported by the server (after login and after a top-up).
std::int32_t Library::balance() {
    std::lock_guard lock(mutex_);
    if (!online_) return kFail;
    return static_cast<std::int32_t>(std::min<std::uint32_t>(balance_, 0x7FFFFFFF));
}

// The numbers the service recorded for the account, in its order, as the server gave them after
// login: one DialedNumberRecord a node.
std::int32_t Library::dialedNumbers(std::int32_t, ImList* out) {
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

// The categories the server gave after login, one SongTypeRecord a node.
std::int32_t Library::songTypes(ImList* out, std::int32_t* count) {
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

}  // namespace wobbin
