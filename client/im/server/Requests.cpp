// imserver's answers to the client's requests, and the world queries behind them.
#include "Server.h"

#include <algorithm>
#include <string>
#include <vector>

#include "im/ImSession.h"

namespace imserver {

// Carries out one client request: it checks the fields, then who is logged in, then changes the
// world or the session state and answers. A request with missing or badly sized fields returns
// without an answer, which handle then logs as "none". Result 0 means success; the other codes
// depend on the request type, though 3 often means not logged in. Pushes to other users go out
// beside the answer, through connectionOf and send. The queries below serve these cases, and the
// control port reads the sends, tones and hang-ups recorded here.
void Server::handleRequest(int fd, const Message& m) {
    Connection& c = connections_[fd];
    std::uint8_t byte = 0;
    std::uint32_t number = 0;
    switch (static_cast<MessageType>(m.type)) {
    case MessageType::Login: {
        if (m.fields.size() < 3 || !wobbin::protocol::readU8(m.fields[2], byte)) return;
        const imserver::Account* account = world_.findByAccountText(m.fields[0]);
        if (!account) return answer(fd, m, 1);
        if (account->password != m.fields[1]) return answer(fd, m, 2);
        // With the type held or forced, the login ends here, so neither the connection's user nor
        // anyone's presence changes.
        if (held_.count(m.type) || forced_.count(m.type)) return answer(fd, m, 0);
        // A user has one connection at a time: a login elsewhere ends the earlier one. Logging in
        // again on the same connection skips this.
        if (Connection* first = connectionOf(account->userId); first && first->fd != fd) {
            const int firstFd = first->fd;
            first->userId = 0;  // no presence change: the user stays online
            send(firstFd, Message{static_cast<std::uint16_t>(MessageType::LoggedOut), 0, {u8Field(1)}});
            endWithLastWord(firstFd);
        }
        c.userId = account->userId;
        // A login asking for status 0 is taken as 1, since 0 is what statusOf gives for a user who
        // is not there.
        const std::uint8_t status = byte == 0 ? 1 : byte;
        // Stored before the answer is built, because the contact list record is made from this
        // map.
        statuses_[c.userId] = status;
        answer(fd, m, 0,
               {imserver::ownUserRecord(*account, status), imserver::detailRecord(*account),
                imserver::contactListRecord(world_, c.userId, statuses_)});
        pushPresence(c.userId, status);
        return;
    }
    case MessageType::Logout: {
        // Kept aside because the connection's user is cleared next, while the status and the
        // presence push still need the id. A logout without a login is answered with 0 and pushes
        // nothing.
        const std::uint32_t user = c.userId;
        c.userId = 0;
        answer(fd, m, 0);
        if (user) {
            statuses_.erase(user);
            pushPresence(user, 0);
        }
        return;
    }
    case MessageType::SetStatus:
        if (m.fields.empty() || !wobbin::protocol::readU8(m.fields[0], byte) || byte > 5) return;
        if (!c.userId) return answer(fd, m, 3);
        statuses_[c.userId] = byte;
        answer(fd, m, 0);
        pushPresence(c.userId, byte);
        return;
    case MessageType::SendChat: {
        if (m.fields.size() < 2 || !wobbin::protocol::readU32(m.fields[0], number)) return;
        if (!c.userId) return answer(fd, m, 3);
        // An unknown receiver gives 1. A known one who is not connected still gives 0, and the
        // text is not kept for later.
        if (!world_.accounts.count(number)) return answer(fd, m, 1);
        if (Connection* to = connectionOf(number))
            send(to->fd, Message{static_cast<std::uint16_t>(MessageType::Chat), 0, {u32Field(c.userId), m.fields[1]}});
        return answer(fd, m, 0, {u32Field(number)});
    }
    case MessageType::RegisterAccount: {
        // The exact size is required because the bytes are copied straight into the record below.
        if (m.fields.size() < 3 || m.fields[1].size() != sizeof(wobbin::OwnUserRecord)) return;
        wobbin::OwnUserRecord record{};
        std::memcpy(record.bytes, m.fields[1].data(), sizeof record.bytes);
        // An account is looked up by its zone and number written one after the other: zone 10 with
        // number 100000 is "10100000".
        const std::string text = std::to_string(record.zone()) + std::to_string(record.number());
        if (world_.findByAccountText(text)) return answer(fd, m, 1, {text});
        imserver::Account account;
        // The new id is one above the highest in use, or 1 in an empty world; gaps left lower down
        // are not filled.
        account.userId = world_.accounts.empty() ? 1 : world_.accounts.rbegin()->first + 1;
        account.zone = record.zone();
        account.number = record.number();
        account.password = m.fields[0];
        account.nickname = record.nickname();
        world_.accounts[account.userId] = account;
        return answer(fd, m, 0, {text});
    }
    case MessageType::ProposeAccount: {
        if (m.fields.empty() || !wobbin::protocol::readU32(m.fields[0], number) || number > 0xFFFF) return;
        // The next number after the zone's highest, from 100000.
        std::uint32_t next = 100000;
        // Gaps are not reused: with 100000 and 100005 taken in the zone, 100006 is proposed.
        // Leaving out the largest 32-bit value keeps the addition from wrapping to 0.
        for (const auto& [id, account] : world_.accounts)
            if (account.zone == number && account.number >= next && account.number < 0xFFFFFFFF) next = account.number + 1;
        return answer(fd, m, 0, {u32Field(number), u32Field(next)});
    }
    case MessageType::CheckAccount: {
        std::uint32_t zone = 0;
        if (m.fields.size() < 2 || !wobbin::protocol::readU32(m.fields[0], zone) ||
            !wobbin::protocol::readU32(m.fields[1], number))
            return;
        // 1 means the account is taken and 0 that it is free.
        return answer(fd, m, world_.findByAccountText(std::to_string(zone) + std::to_string(number)) ? 1 : 0);
    }
    case MessageType::ChangePassword: {
        if (m.fields.size() < 2) return;
        imserver::Account* account = own(c);
        // Not being logged in, a wrong old password and an empty new one all give the same result,
        // 1.
        if (!account || account->password != m.fields[0] || m.fields[1].empty()) return answer(fd, m, 1);
        account->password = m.fields[1];
        return answer(fd, m, 0);
    }
    case MessageType::UpdateProfile: {
        if (m.fields.size() < 3 || m.fields[1].size() != sizeof(wobbin::OwnUserRecord) ||
            m.fields[2].size() != sizeof(wobbin::DetailRecord))
            return;
        imserver::Account* account = own(c);
        if (!account) return answer(fd, m, 2);
        wobbin::OwnUserRecord record{};
        std::memcpy(record.bytes, m.fields[1].data(), sizeof record.bytes);
        wobbin::DetailRecord detail{};
        std::memcpy(detail.bytes, m.fields[2].data(), sizeof detail.bytes);
        const std::string phone = record.phone();
        // Checked before the first assignment, so a refused phone leaves the whole profile
        // unchanged. An empty phone passes.
        if (phone.find_first_not_of("0123456789") != std::string::npos) return answer(fd, m, 1);
        account->nickname = record.nickname();
        account->sex = record.sex();
        account->head = record.head();
        account->phone = phone;
        account->age = detail.age();
        account->province = detail.province();
        account->city = detail.city();
        return answer(fd, m, 0);
    }
    case MessageType::ChargeCard: {
        if (m.fields.size() < 2) return;
        imserver::Account* account = own(c);
        const auto card = world_.cards.find(m.fields[0]);
        if (!account || card == world_.cards.end()) return answer(fd, m, 2);
        // The password is tested before the used mark, so a wrong password on a spent card gives
        // 1, not 4.
        if (card->second.password != m.fields[1]) return answer(fd, m, 1);
        if (card->second.used) return answer(fd, m, 4);
        // Marked in the world itself, so the card pays out once until a reset reads the world
        // again.
        card->second.used = true;
        account->balance += card->second.value;
        return answer(fd, m, 0, {u32Field(account->balance)});
    }
    case MessageType::Balance: {
        imserver::Account* account = own(c);
        if (!account) return answer(fd, m, 3);
        return answer(fd, m, 0, {u32Field(account->balance)});
    }
    case MessageType::PeerInfo: {
        if (m.fields.empty() || !wobbin::protocol::readU32(m.fields[0], number)) return;
        const auto account = world_.accounts.find(number);
        // The requested id is returned on failure too, so the client can tell which lookup failed.
        if (!c.userId || account == world_.accounts.end()) return answer(fd, m, 1, {u32Field(number)});
        return answer(fd, m, 0, {u32Field(number), imserver::detailRecord(account->second)});
    }
    case MessageType::ApplyFriend: {
        if (m.fields.size() < 2 || !wobbin::protocol::readU32(m.fields[0], number)) return;
        if (!c.userId) return answer(fd, m, 3);
        Connection* to = connectionOf(number);
        // Only a connected user can be asked, and nobody can ask themselves. The control port's
        // "apply" has no such demand on the sender, who may be offline.
        if (!to || number == c.userId) return answer(fd, m, 1);
        requests_[number].insert(c.userId);
        send(to->fd, Message{static_cast<std::uint16_t>(MessageType::FriendRequest), 0,
                             {peerOf(c.userId, 0), m.fields[1]}});
        return answer(fd, m, 0);
    }
    case MessageType::AnswerFriend: {
        if (m.fields.size() < 2 || !wobbin::protocol::readU32(m.fields[0], number) ||
            !wobbin::protocol::readU8(m.fields[1], byte))
            return;
        // Erasing doubles as the test: it yields 0 when no such request is waiting. Accepting and
        // refusing both use the request up, so a second answer gets 1.
        if (!c.userId || !requests_[c.userId].erase(number)) return answer(fd, m, 1);
        const std::uint32_t me = c.userId;
        answer(fd, m, 0);
        if (byte) {
            // Friendship is stored in both directions, each in the default group 0.
            addFriend(me, number, 0);
            addFriend(number, me, 0);
            pushContacts(me);
        }
        // The asker learns the outcome only if connected, as 1 for accepted or 2 for refused, with
        // the answering user's record.
        if (Connection* asker = connectionOf(number))
            send(asker->fd, Message{static_cast<std::uint16_t>(MessageType::FriendAnswer), 0,
                                    {u8Field(byte ? 1 : 2), peerOf(me, 0)}});
        return;
    }
    case MessageType::ModifyFriend: {
        std::uint8_t group = 0;
        if (m.fields.size() < 3 || !wobbin::protocol::readU8(m.fields[0], byte) ||
            !wobbin::protocol::readU32(m.fields[1], number) || !wobbin::protocol::readU8(m.fields[2], group))
            return;
        if (!c.userId || !world_.accounts.count(number) || number == c.userId) return answer(fd, m, 1);
        auto& list = world_.friends[c.userId];
        const auto it = std::find_if(list.begin(), list.end(), [&](const imserver::Friend& f) { return f.userId == number; });
        // The first field selects the change: 0 adds, 1 removes, 2 moves to another group. Adding
        // someone already listed succeeds and keeps their old group, because addFriend returns
        // early.
        if (byte == 0) {
            addFriend(c.userId, number, group);
        } else if (byte == 1 && it != list.end()) {
            list.erase(it);
        } else if (byte == 2 && it != list.end()) {
            it->group = group;
        } else {
            return answer(fd, m, 1);
        }
        return answer(fd, m, 0, {imserver::contactListRecord(world_, c.userId, statuses_)});
    }
    case MessageType::ModifyGroup: {
        std::uint8_t id = 0;
        if (m.fields.size() < 3 || !wobbin::protocol::readU8(m.fields[0], byte) || !wobbin::protocol::readU8(m.fields[1], id))
            return;
        if (!c.userId) return answer(fd, m, 1);
        auto& groups = world_.groups[c.userId];
        const auto it = std::find_if(groups.begin(), groups.end(), [&](const imserver::Group& g) { return g.id == id; });
        // A new group needs an unused id from 6 to 31, a name of at most 16 bytes and fewer than
        // 32 groups in the list; anything else gets 1.
        if (byte == 0 && it == groups.end() && id >= 6 && id < 32 && groups.size() < 32 && m.fields[2].size() <= 16) {
            groups.push_back(imserver::Group{id, m.fields[2]});
        } else if (byte == 1 && it != groups.end()) {
            groups.erase(it);
            // Without this the friends would keep pointing at a group id that is gone.
            for (imserver::Friend& f : world_.friends[c.userId])
                if (f.group == id) f.group = 0;  // back to the default group
        } else {
            return answer(fd, m, 1);
        }
        return answer(fd, m, 0, {imserver::contactListRecord(world_, c.userId, statuses_)});
    }
    case MessageType::Search: {
        // search reads the criteria at fixed offsets up to byte 91 without checking the length, so
        // this size test must come first.
        if (m.fields.size() < 2 || m.fields[0].size() != 104 || !wobbin::protocol::readU32(m.fields[1], number)) return;
        if (!c.userId) return answer(fd, m, 3);
        return answer(fd, m, 0, {u32Field(number), search(c.userId, m.fields[0], number)});
    }
    case MessageType::SendSms: {
        if (m.fields.size() < 2) return;
        const bool digits = !m.fields[0].empty() && m.fields[0].find_first_not_of("0123456789") == std::string::npos;
        // 3 without a login, 0 for a number made of digits with some content, otherwise 1.
        const std::uint8_t result = !c.userId ? 3 : digits && !m.fields[1].empty() ? 0 : 1;
        // Every part the server took, for the control port's "sent-sms".
        if (result == 0 && sentSms_.size() < kMaxRecorded) sentSms_.push_back(hex(m.fields[0]) + " " + hex(m.fields[1]));
        return answer(fd, m, result);
    }
    case MessageType::DialedNumbers: {
        if (!c.userId) return answer(fd, m, 3);
        std::string records;
        for (const std::string& dialed : world_.dialed[c.userId]) {
            // Each record is 42 zero bytes with the dialed number placed at offset 21, which
            // leaves it 21 bytes of room.
            std::string record(42, '\0');
            std::memcpy(record.data() + 21, dialed.data(), dialed.size());
            records += record;
        }
        return answer(fd, m, 0, {records});
    }
    case MessageType::SendDtmf:
        if (m.fields.empty() || !wobbin::protocol::readU8(m.fields[0], byte)) return;
        if (!c.userId) return answer(fd, m, 3);
        // Tones run from 1 to 12; one outside gets 1 and is not recorded.
        if (byte < 1 || byte > 12) return answer(fd, m, 1);
        phone_[c.userId].tones.push_back(byte);
        return answer(fd, m, 0);
    case MessageType::HangUp:
        if (!c.userId) return answer(fd, m, 3);
        ++phone_[c.userId].hangUps;
        return answer(fd, m, 0);
    case MessageType::SongTypes: {
        if (!c.userId) return answer(fd, m, 3);
        std::string records;
        for (const imserver::SongCategory& category : world_.songCategories) {
            // A record is 255 bytes for the name, padded with zeros, then the 4-byte category id
            // at offset 255.
            std::string record(259, '\0');
            std::memcpy(record.data(), category.name.data(), category.name.size());
            wobbin::protocol::storeU32(reinterpret_cast<std::uint8_t*>(record.data()) + 255, category.id);
            records += record;
        }
        return answer(fd, m, 0, {records});
    }
    case MessageType::SongPage:
    case MessageType::Sentences: {
        // Both requests share one paging loop. A song page carries a keyword as its second field,
        // which moves count and offset one place along.
        const bool songs = m.type == static_cast<std::uint16_t>(MessageType::SongPage);
        std::uint32_t category = 0, count = 0, offset = 0;
        if (m.fields.size() < (songs ? 4u : 3u) || !wobbin::protocol::readU32(m.fields[0], category) ||
            !wobbin::protocol::readU32(m.fields[songs ? 2 : 1], count) ||
            !wobbin::protocol::readU32(m.fields[songs ? 3 : 2], offset))
            return;
        if (!c.userId) return answer(fd, m, 3);
        const auto found = std::find_if(world_.songCategories.begin(), world_.songCategories.end(),
                                        [&](const imserver::SongCategory& sc) { return sc.id == category; });
        if (found == world_.songCategories.end()) return answer(fd, m, 1);
        // Sentences have no keyword, and an empty one filters nothing.
        const std::string keyword = songs ? m.fields[1] : "";
        const std::size_t width = songs ? 64 : 128;
        std::string entries;
        std::uint32_t skipped = 0, taken = 0;
        for (const auto& [id, text] : songs ? found->songs : found->sentences) {
            if (!keyword.empty() && text.find(keyword) == std::string::npos) continue;
            // Skipping comes after the keyword test, so the offset counts matches, not entries.
            if (skipped++ < offset) continue;
            // Count is capped at 100. With offset 2, count 3 and seven matches, the first two are
            // skipped, the next three taken, and the loop ends at the sixth. A count of 0 takes
            // none.
            if (taken++ == std::min<std::uint32_t>(count, 100)) break;
            std::string entry = u32Field(id) + text;
            // Pads or cuts the text so that entries have a fixed size: 68 bytes for a song, 132
            // for a sentence.
            entry.resize(4 + width, '\0');
            entries += entry;
        }
        if (songs) return answer(fd, m, 0, {u32Field(category), u32Field(offset), entries});
        return answer(fd, m, 0, {u32Field(category), entries});
    }
    case MessageType::SendSong: {
        std::uint32_t media = 0, sentence = 0;
        if (m.fields.size() < 6 || !wobbin::protocol::readU8(m.fields[0], byte) || !wobbin::protocol::readU32(m.fields[2], media) ||
            !wobbin::protocol::readU32(m.fields[3], sentence))
            return;
        if (!c.userId) return answer(fd, m, 3);
        bool known = false;
        // The song may come from any category, since the request names none that is checked.
        for (const imserver::SongCategory& category : world_.songCategories)
            for (const auto& song : category.songs) known = known || song.first == media;
        // Kind 0 sends to a user, so the receiver field must be a 4-byte id of an existing
        // account. Other kinds take a phone number in digits.
        if (byte == 0) known = known && wobbin::protocol::readU32(m.fields[1], number) && world_.accounts.count(number);
        else known = known && !m.fields[1].empty() && m.fields[1].find_first_not_of("0123456789") == std::string::npos;
        // The line for "sent-song" holds the kind, the receiver, the media and sentence ids, the
        // fifth field in hex, and the sixth as a number, which is 0 unless that field is exactly
        // one byte.
        if (known && sentSongs_.size() < kMaxRecorded)
            sentSongs_.push_back(std::to_string(byte) + " " + (byte == 0 ? std::to_string(number) : hex(m.fields[1])) + " " +
                                 std::to_string(media) + " " + std::to_string(sentence) + " " + hex(m.fields[4]) + " " +
                                 std::to_string(m.fields[5].size() == 1 ? static_cast<unsigned char>(m.fields[5][0]) : 0));
        return answer(fd, m, known ? 0 : 1);
    }
    default:
        return;  // unknown or not a request: ignored
    }
}

// Finds the account behind a connection, or null when nobody is logged in or the account is
// missing. The pointer leads into world_, so writes through it change the world directly.
imserver::Account* Server::own(const Connection& c) {
    const auto it = world_.accounts.find(c.userId);
    return c.userId && it != world_.accounts.end() ? &it->second : nullptr;
}

// A user without an entry counts as 0. Using find rather than indexing keeps lookups from adding
// entries.
std::uint8_t Server::statusOf(std::uint32_t user) const {
    const auto it = statuses_.find(user);
    return it == statuses_.end() ? 0 : it->second;
}

// The user must exist, since at throws for an unknown id; callers pass a logged-in user or one
// already checked.
std::string Server::peerOf(std::uint32_t user, std::uint8_t group) const {
    return imserver::peerRecord(world_.accounts.at(user), group, statusOf(user));
}

// Adds one direction only, so a mutual friendship takes two calls. A user already listed is left
// alone, group included, and a list stops growing at 1000.
void Server::addFriend(std::uint32_t owner, std::uint32_t user, std::uint8_t group) {
    auto& list = world_.friends[owner];
    for (const imserver::Friend& f : list)
        if (f.userId == user) return;
    if (list.size() < 1000) list.push_back(imserver::Friend{user, group});
}

// The users who match a search, a page of ten at a time, in user id order. Empty criteria find the
// users online now; otherwise every set condition must hold.
std::string Server::search(std::uint32_t me, const std::string& criteria, std::uint32_t page) const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(criteria.data());
    const std::uint32_t kind = wobbin::protocol::loadU32(p);
    const std::uint32_t flags = wobbin::protocol::loadU32(p + 4);
    const std::string place = wobbin::detail::text(p + 10, 21);
    const std::string accountText = wobbin::detail::text(p + 53, 16);
    const std::string nickname = wobbin::detail::text(p + 69, 21);
    std::string found;
    // Pages count from 0: with ten to a page, page 2 passes over 20 matches and returns the 21st
    // to the 30th.
    std::uint32_t skip = page * kSearchPage, taken = 0;
    for (const auto& [id, a] : world_.accounts) {
        if (id == me) continue;
        bool match = true;
        // Kind 1 looks for one exact account, zone and number joined, and ignores the flags.
        if (kind == 1) {
            match = std::to_string(a.zone) + std::to_string(a.number) == accountText;
        } else if (flags == 0) {
            match = statusOf(id) != 0;
        } else {
            // The nickname matches anywhere within the account's. If this condition is set with an
            // empty nickname, nobody matches, whereas a plain find would accept everyone.
            if (flags & 0x80) match = match && !nickname.empty() && a.nickname.find(nickname) != std::string::npos;
            if (flags & 0x10) match = match && a.sex == p[52];
            // City takes precedence: when both flags are set the province is not tested, as the
            // one place field can hold only one of them.
            if (flags & 0x40) match = match && a.city == place;
            else if (flags & 0x20) match = match && a.province == place;
            // Both ends of the age range are included.
            if (flags & 0x100) match = match && a.age >= p[90] && a.age <= p[91];
        }
        if (!match) continue;
        // Counted only after a match, so pages are cut from the results and not from the account
        // list. Presence is read on each call, so the pages of an online search can shift between
        // requests.
        if (skip) {
            --skip;
            continue;
        }
        if (taken++ == kSearchPage) break;
        found += imserver::peerRecord(a, 0, statusOf(id));
    }
    return found;
}

}  // namespace imserver
