#include "World.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "im/ImSession.h"
#include "platform/gbk.h"

namespace imserver {

namespace {

bool toNumber(const std::string& word, std::uint64_t limit, std::uint64_t& value) {
    if (word.empty() || word.size() > 10) return false;
    value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value <= limit;
}

std::string accountText(std::uint16_t zone, std::uint32_t number) {
    return std::to_string(zone) + std::to_string(number);
}

}  // namespace

const Account* World::findByAccountText(const std::string& text) const {
    for (const auto& [id, account] : accounts) {
        if (accountText(account.zone, account.number) == text) return &account;
    }
    return nullptr;
}

std::optional<World> parseWorld(const std::string& text, std::string& error) {
    World world;
    std::istringstream lines(text);
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string word; in >> word;) words.push_back(word);
        if (words.empty() || words[0][0] == '#') continue;
        std::uint64_t a = 0, b = 0, c = 0;
        if (words[0] == "account") {
            if (words.size() < 6 || words.size() > 9) return fail("account needs 5 to 8 fields");
            Account account;
            if (!toNumber(words[1], 0xFFFFFFFF, a) || a == 0 || !toNumber(words[2], 0xFFFF, b) ||
                !toNumber(words[3], 0xFFFFFFFF, c))
                return fail("account numbers");
            account.userId = static_cast<std::uint32_t>(a);
            account.zone = static_cast<std::uint16_t>(b);
            account.number = static_cast<std::uint32_t>(c);
            account.password = words[4];
            if (!platform::utf8ToGbkStrict(words[5], account.nickname) || account.nickname.size() > 20)
                return fail("nickname not UTF-8 or longer than 20 GBK bytes");
            if (words.size() > 6) {
                if (!toNumber(words[6], 0xFFFF, a)) return fail("head number");
                account.head = static_cast<std::uint16_t>(a);
            }
            if (words.size() > 7) {
                if (!toNumber(words[7], 255, a)) return fail("sex");
                account.sex = static_cast<std::uint8_t>(a);
            }
            if (words.size() > 8) {
                if (words[8].size() > 24) return fail("phone longer than 24");
                account.phone = words[8];
            }
            if (world.accounts.count(account.userId)) return fail("user id twice");
            world.accounts[account.userId] = account;
        } else if (words[0] == "group") {
            if (words.size() != 4 || !toNumber(words[1], 0xFFFFFFFF, a) || !toNumber(words[2], 255, b))
                return fail("group <owner> <id> <name>");
            Group group{static_cast<std::uint8_t>(b), {}};
            if (!platform::utf8ToGbkStrict(words[3], group.name) || group.name.size() > 16)
                return fail("group name not UTF-8 or longer than 16 GBK bytes");
            auto& list = world.groups[static_cast<std::uint32_t>(a)];
            if (list.size() == wobbin::ContactListRecord::kMaxGroups) return fail("more than 32 groups");
            list.push_back(group);
        } else if (words[0] == "friend") {
            if (words.size() != 4 || !toNumber(words[1], 0xFFFFFFFF, a) || !toNumber(words[2], 0xFFFFFFFF, b) ||
                !toNumber(words[3], 255, c))
                return fail("friend <owner> <friend> <group>");
            world.friends[static_cast<std::uint32_t>(a)].push_back(
                Friend{static_cast<std::uint32_t>(b), static_cast<std::uint8_t>(c)});
        } else if (words[0] == "balance") {
            if (words.size() != 3 || !toNumber(words[1], 0xFFFFFFFF, a) || !toNumber(words[2], 0xFFFFFFFF, b))
                return fail("balance <user id> <value>");
            const auto account = world.accounts.find(static_cast<std::uint32_t>(a));
            if (account == world.accounts.end()) return fail("balance of an unknown user");
            account->second.balance = static_cast<std::uint32_t>(b);
        } else if (words[0] == "card") {
            if (words.size() != 4 || words[1].size() > 24 || words[2].size() > 24 || !toNumber(words[3], 0xFFFFFFFF, a))
                return fail("card <number> <password> <value>");
            world.cards[words[1]] = Card{words[2], static_cast<std::uint32_t>(a), false};
        } else if (words[0] == "dialed") {
            if (words.size() != 3 || !toNumber(words[1], 0xFFFFFFFF, a) || words[2].size() > 20 ||
                words[2].find_first_not_of("0123456789*#") != std::string::npos)
                return fail("dialed <user id> <number of up to 20 digits, * or #>");
            world.dialed[static_cast<std::uint32_t>(a)].push_back(words[2]);
        } else if (words[0] == "songtype" || words[0] == "song" || words[0] == "sentence") {
            if (words.size() < 3 || !toNumber(words[1], 0xFFFFFFFF, a)) return fail(words[0] + " <category id> ...");
            // The rest of the line is the text: song names and sentences may hold blanks.
            std::string gbk;
            if (words[0] == "songtype") {
                if (!platform::utf8ToGbkStrict(words[2], gbk) || gbk.size() > 254) return fail("category name");
                world.songCategories.push_back(SongCategory{static_cast<std::uint32_t>(a), gbk, {}, {}});
                continue;
            }
            if (words.size() < 4 || !toNumber(words[2], 0xFFFFFFFF, b)) return fail(words[0] + " <category id> <id> <text>");
            std::string rest;
            for (std::size_t i = 3; i < words.size(); ++i) rest += (i > 3 ? " " : "") + words[i];
            if (!platform::utf8ToGbkStrict(rest, gbk) || gbk.size() > (words[0] == "song" ? 63u : 127u))
                return fail(words[0] + " text not UTF-8 or too long");
            auto found = std::find_if(world.songCategories.begin(), world.songCategories.end(),
                                         [&](const SongCategory& category) { return category.id == a; });
            if (found == world.songCategories.end()) return fail(words[0] + " of an unknown category");
            (words[0] == "song" ? found->songs : found->sentences).emplace_back(static_cast<std::uint32_t>(b), gbk);
        } else if (words[0] == "profile") {
            std::uint64_t postal = 0;
            if (words.size() < 5 || words.size() > 7 || !toNumber(words[1], 0xFFFFFFFF, a) || !toNumber(words[2], 255, b) ||
                (words.size() > 5 && !toNumber(words[5], 0xFFFFFFFF, postal)) || (words.size() > 6 && words[6].size() > 63))
                return fail("profile <user id> <age> <province> <city> [postal code] [e-mail]");
            const auto account = world.accounts.find(static_cast<std::uint32_t>(a));
            if (account == world.accounts.end()) return fail("profile of an unknown user");
            account->second.age = static_cast<std::uint8_t>(b);
            if (!platform::utf8ToGbkStrict(words[3], account->second.province) || account->second.province.size() > 20 ||
                !platform::utf8ToGbkStrict(words[4], account->second.city) || account->second.city.size() > 20)
                return fail("place not UTF-8 or longer than 20 GBK bytes");
            account->second.postalCode = static_cast<std::uint32_t>(postal);
            if (words.size() > 6) account->second.email = words[6];
        } else {
            return fail("unknown entry " + words[0]);
        }
    }
    for (const auto& [owner, list] : world.friends) {
        if (!world.accounts.count(owner)) return fail("friends of an unknown user " + std::to_string(owner));
        for (const Friend& f : list) {
            if (!world.accounts.count(f.userId)) return fail("unknown friend " + std::to_string(f.userId));
        }
        // The record counts friends in 16 bits and a frame holds 64 KiB.
        if (list.size() > 1000) return fail("more than 1000 friends");
    }
    return world;
}

std::string ownUserRecord(const Account& account, std::uint8_t status) {
    wobbin::OwnUserRecord record{};
    record.setUserId(account.userId);
    record.setZone(account.zone);
    record.setNumber(account.number);
    record.setNickname(account.nickname.c_str());
    record.setSex(account.sex);
    record.setHead(account.head);
    record.setStatus(status);
    record.setPhone(account.phone.c_str());
    return std::string(reinterpret_cast<const char*>(record.bytes), sizeof record.bytes);
}

// Age 1, province 24, city 45: the fields the world gives.
std::string detailRecord(const Account& account) {
    std::string bytes(sizeof(wobbin::DetailRecord), '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(bytes.data());
    p[1] = account.age;
    wobbin::detail::putText(p + 24, 21, account.province.c_str());
    wobbin::detail::putText(p + 45, 21, account.city.c_str());
    wobbin::detail::put32(p + 66, account.postalCode);
    wobbin::detail::putText(p + 95, 64, account.email.c_str());
    return bytes;
}

std::string peerRecord(const Account& account, std::uint8_t group, std::uint8_t status) {
    wobbin::PeerRecord peer{};
    peer.setUserId(account.userId);
    peer.setGroup(group);
    peer.setZone(account.zone);
    peer.setNumber(account.number);
    peer.setNickname(account.nickname.c_str());
    peer.setHead(account.head);
    peer.setGender(account.sex);
    peer.setFlags(account.phone.empty() ? 0 : 0x40);
    peer.setStatus(status);
    return std::string(reinterpret_cast<const char*>(peer.bytes), sizeof peer.bytes);
}

std::string contactListRecord(const World& world, std::uint32_t owner,
                              const std::map<std::uint32_t, std::uint8_t>& statuses) {
    const auto friendsOf = world.friends.find(owner);
    const std::size_t count = friendsOf == world.friends.end() ? 0 : friendsOf->second.size();
    std::string bytes(wobbin::ContactListRecord::sizeFor(count), '\0');
    auto* record = reinterpret_cast<wobbin::ContactListRecord*>(bytes.data());
    if (const auto groups = world.groups.find(owner); groups != world.groups.end()) {
        record->setGroupCount(static_cast<std::uint8_t>(groups->second.size()));
        for (std::size_t i = 0; i < groups->second.size(); ++i)
            record->setGroup(static_cast<int>(i), groups->second[i].id, groups->second[i].name.c_str());
    }
    record->setFriendCount(static_cast<std::uint16_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const Friend& f = friendsOf->second[i];
        const Account& account = world.accounts.at(f.userId);
        const auto status = statuses.find(account.userId);
        const std::string peer = peerRecord(account, f.group, status == statuses.end() ? 0 : status->second);
        std::memcpy(record->friends() + i, peer.data(), peer.size());
    }
    return bytes;
}

}  // namespace imserver
