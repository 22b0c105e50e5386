// imserver's control port: the text lines that push events, read what users were sent and reset the world.
#include "Server.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gbk.h"

namespace imserver {

// Runs one control line against the live server state and returns the reply, which starts with
// "ok" or "error". The first word picks the branch, and the shared readers take the remaining
// words from one stream, so arguments are consumed in the order they are checked. Some branches
// build messages and push them to a connected user. Others read back what handleRequest recorded,
// such as sentSms_, sentSongs_ and phone_, or plant state it consults later, such as held_,
// forced_ and requests_. The hex helpers at the end carry arbitrary bytes through these text
// lines.
std::string Server::control(const std::string& line) {
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::uint64_t a = 0, b = 0, c = 0, d = 0;
    // Reads the next word as a number and reports false when the line has ended, the word is not a
    // number or the value does not fit.
    auto number = [&](std::uint64_t& value) {
        std::string word;
        if (!(in >> word)) return false;
        try {
            std::size_t used = 0;
            // Base 0 lets the prefix choose the base: "0x1F" gives 31 and "010" gives 8. Comparing
            // used with the word's length rejects trailing characters, as in "12x".
            value = std::stoull(word, &used, 0);
            return used == word.size();
        } catch (...) {
            return false;
        }
    };
    // Takes whatever is left of the line as text, so it must come after the last number is read.
    // One separating space is dropped; further spaces belong to the text.
    auto rest = [&]() {
        std::string text;
        std::getline(in, text);
        if (!text.empty() && text[0] == ' ') text.erase(0, 1);
        return platform::utf8ToGbk(text);
    };
    if (verb == "presence") {
        if (!number(a) || !number(b) || b > 5) return "error presence <user id> <status>";
        const auto user = static_cast<std::uint32_t>(a);
        // Status 0 erases the entry instead of storing it; statusOf reports a missing user as 0,
        // so the map agrees with the presence pushed below.
        if (b) statuses_[user] = static_cast<std::uint8_t>(b);
        else statuses_.erase(user);
        pushPresence(user, static_cast<std::uint8_t>(b));
        return "ok";
    }
    if (verb == "chat") {
        if (!number(a) || !number(b)) return "error chat <sender> <receiver> <text>";
        Connection* to = connectionOf(static_cast<std::uint32_t>(b));
        if (!to) return "error receiver not connected";
        send(to->fd, Message{static_cast<std::uint16_t>(MessageType::Chat), 0,
                             {u32Field(static_cast<std::uint32_t>(a)), rest()}});
        return "ok";
    }
    if (verb == "event") {
        if (!number(a) || !number(b) || !number(c) || !number(d)) return "error event <user> <code> <sub> <data> [text]";
        Connection* to = connectionOf(static_cast<std::uint32_t>(a));
        if (!to) return "error user not connected";
        Message push{static_cast<std::uint16_t>(MessageType::Event), 0,
                     {u32Field(static_cast<std::uint32_t>(b)), u32Field(static_cast<std::uint32_t>(c)),
                      u32Field(static_cast<std::uint32_t>(d))}};
        // Without text the push carries three fields, not a fourth empty one.
        if (std::string text = rest(); !text.empty()) push.fields.push_back(text);
        send(to->fd, push);
        return "ok";
    }
    if (verb == "sms") {
        std::string source, content;
        // unhex may write over its own input because it decodes into a local string and assigns
        // only at the end.
        if (!number(a) || !(in >> source) || !unhex(source, source)) return "error sms <user id> <source hex> <content hex>";
        // A missing content word counts as empty, and unhex turns the empty string into no bytes,
        // so the message still has two fields.
        if (!(in >> content)) content.clear();
        if (!unhex(content, content)) return "error sms <user id> <source hex> <content hex>";
        Connection* to = connectionOf(static_cast<std::uint32_t>(a));
        if (!to) return "error user not connected";
        send(to->fd, Message{static_cast<std::uint16_t>(MessageType::ShortMessage), 0, {source, content}});
        return "ok";
    }
    if (verb == "sent-sms" || verb == "sent-song") {
        const std::vector<std::string>& sent = verb == "sent-sms" ? sentSms_ : sentSongs_;
        // Without an index the reply is the number of recorded sends; with one it is that entry,
        // counted from 0.
        if (!number(a)) return "ok " + std::to_string(sent.size());
        if (a >= sent.size()) return "error no such send";
        return "ok " + sent[a];
    }
    if (verb == "fake") {
        // A user logged in without a client: what the server sends it waits for "received".
        if (!number(a) || !world_.accounts.count(static_cast<std::uint32_t>(a))) return "error fake <user id>";
        const auto user = static_cast<std::uint32_t>(a);
        if (connectionOf(user)) return "error user already connected";
        // Fake users get descriptors from a counter that runs downwards; "received" tells them
        // from real clients by the negative value.
        const int fd = nextFakeFd_--;
        Connection& fake = connections_[fd];
        fake.fd = fd;
        fake.userId = user;
        statuses_[user] = 1;
        pushPresence(user, 1);
        return "ok";
    }
    if (verb == "received") {
        // "ok", then per message " <type in hex>" and ":<field in hex>" per field; the inbox empties.
        if (!number(a)) return "error received <user id>";
        Connection* fake = connectionOf(static_cast<std::uint32_t>(a));
        // Only a fake user has an inbox to read here; a real client's messages went to its socket.
        if (!fake || fake->fd >= 0) return "error not a fake user";
        std::string out = "ok";
        static const char* digits = "0123456789abcdef";
        for (const Message& m : fakeInbox_[fake->fd]) {
            char type[8];
            // The type is 16 bits wide, so a space, four digits and the terminator take six of the
            // eight bytes.
            std::snprintf(type, sizeof type, " %04x", m.type);
            out += type;
            for (const std::string& field : m.fields) {
                out += ':';
                for (unsigned char byte : field) out += digits[byte >> 4], out += digits[byte & 15];
            }
        }
        // Emptying the inbox makes each "received" report only what arrived since the one before.
        fakeInbox_[fake->fd].clear();
        return out;
    }
    if (verb == "apply") {
        // A friend request from one user (any, connected or not) to a connected one.
        if (!number(a) || !number(b) || !world_.accounts.count(static_cast<std::uint32_t>(a)))
            return "error apply <from> <to> <text>";
        Connection* to = connectionOf(static_cast<std::uint32_t>(b));
        if (!to) return "error receiver not connected";
        // The request is recorded before it is sent, because AnswerFriend refuses an answer to a
        // request that is not in this set.
        requests_[static_cast<std::uint32_t>(b)].insert(static_cast<std::uint32_t>(a));
        send(to->fd, Message{static_cast<std::uint16_t>(MessageType::FriendRequest), 0,
                             {peerOf(static_cast<std::uint32_t>(a), 0), rest()}});
        return "ok";
    }
    if (verb == "eventhex") {
        // As "event" with the data bytes in hex (any bytes, zero and 0xFF included).
        std::string hex;
        if (!number(a) || !number(b) || !number(c) || !number(d) || !(in >> hex) || hex.size() % 2)
            return "error eventhex <user> <code> <sub> <data> <hex>";
        std::string bytes;
        if (!unhex(hex, bytes)) return "error eventhex: not hex";
        Connection* to = connectionOf(static_cast<std::uint32_t>(a));
        if (!to) return "error user not connected";
        send(to->fd, Message{static_cast<std::uint16_t>(MessageType::Event), 0,
                             {u32Field(static_cast<std::uint32_t>(b)), u32Field(static_cast<std::uint32_t>(c)),
                              u32Field(static_cast<std::uint32_t>(d)), bytes}});
        return "ok";
    }
    if (verb == "kick") {
        if (!number(a)) return "error kick <user id>";
        Connection* to = connectionOf(static_cast<std::uint32_t>(a));
        if (!to) return "error user not connected";
        const int fd = to->fd;
        send(fd, Message{static_cast<std::uint16_t>(MessageType::LoggedOut), 0, {u8Field(0)}});
        endWithLastWord(fd);
        return "ok";
    }
    if (verb == "hold") {
        if (!number(a) || a > 0xFFFF) return "error hold <type>";
        // Login also looks at this set and at forced_: for a listed type it stops after the
        // password check, before the user is bound to the connection.
        held_.insert(static_cast<std::uint16_t>(a));
        return "ok";
    }
    if (verb == "answer") {
        if (!number(a) || a > 0xFFFF || !number(b) || b > 255) return "error answer <type> <result>";
        forced_[static_cast<std::uint16_t>(a)] = static_cast<std::uint8_t>(b);
        return "ok";
    }
    if (verb == "status") {
        if (!number(a)) return "error status <user id>";
        return "ok " + std::to_string(statusOf(static_cast<std::uint32_t>(a)));
    }
    if (verb == "phone") {
        // What the user's pad sent: "ok tones=1,11 hangups=0".
        if (!number(a)) return "error phone <user id>";
        const PhoneRecord& record = phone_[static_cast<std::uint32_t>(a)];
        std::string tones;
        for (std::uint8_t tone : record.tones) tones += (tones.empty() ? "" : ",") + std::to_string(tone);
        return "ok tones=" + tones + " hangups=" + std::to_string(record.hangUps);
    }
    if (verb == "connections") {
        int count = 0;
        for (const auto& [fd, conn] : connections_) count += conn.control ? 0 : 1;
        return "ok " + std::to_string(count);
    }
    if (verb == "reset") {
        // The descriptors are gathered first so that no connection is closed while the loop is
        // still walking the map.
        std::vector<int> clients;
        for (const auto& [fd, conn] : connections_)
            if (!conn.control) clients.push_back(fd);
        for (int fd : clients) close(fd);
        statuses_.clear();
        held_.clear();
        forced_.clear();
        requests_.clear();
        sentSms_.clear();
        sentSongs_.clear();
        phone_.clear();
        std::string error;
        // The world is read from its file again, which undoes accounts, friends and balances
        // changed by requests. If parsing fails, the old world_ stays in place, but the clients
        // are already closed and the records already cleared.
        std::ifstream file(worldFile_, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        auto world = imserver::parseWorld(text.str(), error);
        if (!world) return "error world " + error;
        world_ = std::move(*world);
        return "ok";
    }
    return "error unknown command";
}

// Writes two lowercase digits per byte, and "-" for no bytes, so that an empty value still shows
// as a word in a space-separated line.
std::string Server::hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) out += digits[b >> 4], out += digits[b & 15];
    return out.empty() ? "-" : out;
}

// "-" stands for no bytes.
bool Server::unhex(const std::string& text, std::string& out) {
    // Compared before the length check, since a single character would otherwise be refused as
    // half a byte.
    if (text == "-") return out.clear(), true;
    if (text.size() % 2) return false;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digitValue(text[i]), low = digitValue(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high * 16 + low);
    }
    // Assigned only once every pair has decoded, so a failed call leaves out as it was.
    out = bytes;
    return true;
}

// Gives the value of one hex digit in either case, or -1, which unhex takes as the sign to fail.
int Server::digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace imserver
