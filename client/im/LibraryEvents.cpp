// What the server sends, taken into the IM library's state and turned into the client's events, and
// their delivery to the event callback.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "im/Library.h"
#include "im/Secrets.h"

namespace wobbin {

namespace {

// The event being handed to the callback now and the bytes its data points at (the terminator the
// library adds not counted): the client asks while it handles the event.
std::atomic<const ImEvent*> deliveredEvent{nullptr};
std::atomic<std::size_t> deliveredBytes{0};
std::atomic<std::size_t> deliveredSubCodeBytes{0};

}  // namespace

// Under the lock: one message from the server into the state and the events it raises.
void Library::take(const Message& m, std::vector<ImEventCopy>& out) {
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
std::optional<Library::ImEventCopy> Library::pushedEvent(std::uint32_t code, std::uint32_t sub, std::uint32_t data,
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
bool Library::takeContacts(const std::string& bytes) {
    if (bytes.size() < sizeof(ContactListRecord)) return false;
    const auto* list = reinterpret_cast<const ContactListRecord*>(bytes.data());
    if (bytes.size() != ContactListRecord::sizeFor(list->friendCount()) || list->groupCount() > ContactListRecord::kMaxGroups)
        return false;
    contacts_.assign(bytes.begin(), bytes.end());
    return true;
}

// Calls the callback for each event, no lock held; nothing once closing.
void Library::deliver(std::vector<ImEventCopy>& events) {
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

std::size_t eventDataBytes(const ImEvent* event) {
    return event && deliveredEvent.load() == event ? deliveredBytes.load() : 0;
}

std::size_t eventSubCodeBytes(const ImEvent* event) {
    return event && deliveredEvent.load() == event ? deliveredSubCodeBytes.load() : 0;
}

}  // namespace wobbin
