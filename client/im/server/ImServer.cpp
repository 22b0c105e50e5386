// imserver: the test server of the Wobbin IM library (PROTOCOL.md). One thread, one epoll set: the
// client port speaks the frame protocol, the control port takes text lines that steer the world.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include "World.h"
#include "im/ImSession.h"
#include "im/Protocol.h"
#include "platform/gbk.h"
#include "platform/socket.h"

namespace {

namespace net = platform::net;
using wobbin::protocol::Message;
using wobbin::protocol::MessageType;
using wobbin::protocol::u32Field;
using wobbin::protocol::u8Field;

constexpr std::uint32_t kLoopback = 0x7F000001;

struct Connection {
    int fd = -1;
    bool control = false;
    wobbin::protocol::FrameReader reader;
    std::string lines;
    std::uint32_t userId = 0;  // 0 until logged in
};

class Server {
public:
    Server(std::string worldFile, imserver::World world, std::FILE* log)
        : worldFile_(std::move(worldFile)), world_(std::move(world)), log_(log) {}

    bool listen(int port, int controlPort) {
        clientListener_ = net::listenTcp(net::swapAddress(kLoopback), net::swapPort(static_cast<std::uint16_t>(port)), 16);
        controlListener_ =
            net::listenTcp(net::swapAddress(kLoopback), net::swapPort(static_cast<std::uint16_t>(controlPort)), 4);
        if (clientListener_ < 0 || controlListener_ < 0 || !events_.valid()) return false;
        events_.add(clientListener_, kClientListenerToken, false);
        events_.add(controlListener_, kControlListenerToken, false);
        return true;
    }

    int port(int fd) const {
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        net::localAddress(fd, &ip, &port);
        return net::swapPort(port);
    }
    int clientPort() const { return port(clientListener_); }
    int controlPort() const { return port(controlListener_); }

    void run() {
        std::vector<net::EventSet::Ready> ready;
        while (true) {
            events_.wait(ready, 64, -1);
            for (const auto& r : ready) {
                if (r.token == kClientListenerToken || r.token == kControlListenerToken) {
                    accept(r.token == kControlListenerToken);
                } else if (connections_.count(static_cast<int>(r.token))) {
                    readFrom(static_cast<int>(r.token));
                }
            }
        }
    }

private:
    static constexpr std::uint64_t kClientListenerToken = 1ull << 40;
    static constexpr std::uint64_t kControlListenerToken = (1ull << 40) + 1;

    void accept(bool control) {
        const int listener = control ? controlListener_ : clientListener_;
        while (true) {
            std::uint32_t ip = 0;
            std::uint16_t port = 0;
            const int fd = net::acceptPeer(listener, &ip, &port);
            if (fd < 0) return;
            Connection& c = connections_[fd];
            c.fd = fd;
            c.control = control;
            events_.add(fd, static_cast<std::uint64_t>(fd), false);
        }
    }

    void close(int fd) {
        auto it = connections_.find(fd);
        if (it == connections_.end()) return;
        const std::uint32_t user = it->second.userId;
        if (fd >= 0) {
            events_.remove(fd);
            net::closeSocket(fd);
        } else {
            fakeInbox_.erase(fd);
        }
        connections_.erase(it);
        if (user && !connectionOf(user)) {
            statuses_.erase(user);
            pushPresence(user, 0);
        }
    }

    void readFrom(int fd) {
        char buffer[8192];
        const int n = net::recvBytes(fd, buffer, sizeof buffer);
        if (n == -net::kWouldBlock) return;
        if (n <= 0) {
            close(fd);
            return;
        }
        Connection& c = connections_[fd];
        if (c.control) {
            c.lines.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while (connections_.count(fd) && (end = connections_[fd].lines.find('\n')) != std::string::npos) {
                std::string line = connections_[fd].lines.substr(0, end);
                connections_[fd].lines.erase(0, end + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                const std::string answer = control(line) + "\n";
                writeAll(fd, answer.data(), answer.size());
            }
            return;
        }
        std::vector<Message> messages;
        const bool open = c.reader.feed(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n), messages);
        for (const Message& m : messages) {
            if (!connections_.count(fd)) return;
            handle(fd, m);
        }
        if (!open) {
            std::fprintf(stderr, "imserver: closing a connection: %s\n", c.reader.error().c_str());
            close(fd);
        }
    }

    // Small frames to a loopback peer: waits briefly for room rather than keeping a send queue.
    void writeAll(int fd, const void* data, std::size_t size) {
        const char* p = static_cast<const char*>(data);
        for (int rounds = 0; size > 0 && rounds < 1000; ++rounds) {
            const int n = net::sendBytes(fd, p, static_cast<int>(size));
            if (n > 0) {
                p += n;
                size -= static_cast<std::size_t>(n);
            } else if (n == -net::kWouldBlock) {
                net::pollSocket(fd, false, true, 100);
            } else {
                return;
            }
        }
    }

    void send(int fd, const Message& message) {
        // A fake user (negative "descriptor") keeps what it receives for the control port to read.
        if (fd < 0) {
            if (fakeInbox_[fd].size() < 1000) fakeInbox_[fd].push_back(message);
            return;
        }
        if (const auto frame = wobbin::protocol::encode(message)) writeAll(fd, frame->data(), frame->size());
    }

    Connection* connectionOf(std::uint32_t user) {
        for (auto& [fd, c] : connections_) {
            if (!c.control && c.userId == user) return &c;
        }
        return nullptr;
    }

    // An answer, unless the control port held this type or set its result.
    void answer(int fd, const Message& request, std::uint8_t result, std::vector<std::string> more = {}) {
        const std::uint16_t type = request.type | wobbin::protocol::kAnswerBit;
        if (held_.erase(request.type)) {
            logAnswer("held");
            return;
        }
        if (const auto forced = forced_.find(request.type); forced != forced_.end()) {
            result = forced->second;
            forced_.erase(forced);
            more.clear();
        }
        logAnswer(std::to_string(result));
        Message reply{type, request.requestId, {u8Field(result)}};
        for (std::string& field : more) reply.fields.push_back(std::move(field));
        send(fd, reply);
    }

    // --- the request log ---

    // A field as log text: printable ASCII as it is, every other byte as \xNN, so that no field can
    // break a line or pass for another.
    static std::string printable(std::string_view field) {
        static const char* const digits = "0123456789abcdef";
        std::string text;
        for (const char ch : field) {
            const auto byte = static_cast<unsigned char>(ch);
            if (byte > 0x20 && byte < 0x7F && byte != '\\') {
                text += ch;
            } else {
                text += "\\x";
                text += digits[byte >> 4];
                text += digits[byte & 15];
            }
        }
        return text;
    }

    // The request's name, id and sender, with the fields worth reading that hold no secret (never a
    // password or a card's).
    static std::string describe(const Connection& c, const Message& m) {
        static const char* const names[] = {"Unknown",        "Login",        "Logout",      "SetStatus",
                                            "SendChat",       "RegisterAccount", "ProposeAccount", "CheckAccount",
                                            "ChangePassword", "UpdateProfile", "ChargeCard",  "Balance",
                                            "PeerInfo",       "ApplyFriend",  "AnswerFriend", "ModifyFriend",
                                            "ModifyGroup",    "Search",       "SendSms",     "SongTypes",
                                            "SongPage",       "Sentences",    "SendSong"};
        const std::size_t count = sizeof names / sizeof names[0];
        std::string line = m.type < count ? names[m.type] : "Unknown";
        if (m.type == static_cast<std::uint16_t>(MessageType::DialedNumbers)) line = "DialedNumbers";
        else if (m.type == static_cast<std::uint16_t>(MessageType::SendDtmf)) line = "SendDtmf";
        else if (m.type == static_cast<std::uint16_t>(MessageType::HangUp)) line = "HangUp";
        line += " type " + std::to_string(m.type) + " id " + std::to_string(m.requestId) + " user " +
                std::to_string(c.userId);
        std::uint8_t byte = 0;
        std::uint32_t a = 0, b = 0;
        switch (static_cast<MessageType>(m.type)) {
        case MessageType::Login:
            if (!m.fields.empty()) line += " account " + printable(m.fields[0]);
            if (m.fields.size() > 2 && wobbin::protocol::readU8(m.fields[2], byte)) line += " status " + std::to_string(byte);
            break;
        case MessageType::SetStatus:
            if (!m.fields.empty() && wobbin::protocol::readU8(m.fields[0], byte)) line += " status " + std::to_string(byte);
            break;
        case MessageType::ProposeAccount:
            if (!m.fields.empty() && wobbin::protocol::readU32(m.fields[0], a)) line += " zone " + std::to_string(a);
            break;
        case MessageType::CheckAccount:
            if (m.fields.size() > 1 && wobbin::protocol::readU32(m.fields[0], a) && wobbin::protocol::readU32(m.fields[1], b))
                line += " zone " + std::to_string(a) + " number " + std::to_string(b);
            break;
        case MessageType::UpdateProfile:
            if (!m.fields.empty() && wobbin::protocol::readU32(m.fields[0], a)) line += " mask " + std::to_string(a);
            break;
        case MessageType::PeerInfo:
        case MessageType::ApplyFriend:
        case MessageType::AnswerFriend:
            if (!m.fields.empty() && wobbin::protocol::readU32(m.fields[0], a)) line += " peer " + std::to_string(a);
            break;
        default:
            break;
        }
        return line;
    }

    void logAnswer(const std::string& outcome) {
        if (pending_.empty()) return;
        writeLog(pending_ + " answer " + outcome);
        pending_.clear();
    }

    // Written before the answer goes out: whoever got the answer finds the line already there.
    void writeLog(const std::string& line) {
        std::fprintf(log_, "%s\n", line.c_str());
        std::fflush(log_);
    }

    void pushPresence(std::uint32_t user, std::uint8_t status) {
        for (auto& [fd, c] : connections_) {
            if (c.control || !c.userId) continue;
            const auto list = world_.friends.find(c.userId);
            if (list == world_.friends.end()) continue;
            for (const imserver::Friend& f : list->second) {
                if (f.userId == user) {
                    send(fd, Message{static_cast<std::uint16_t>(MessageType::Presence), 0, {u32Field(user), u8Field(status)}});
                    break;
                }
            }
        }
    }

    // Every request leaves one line in the log, with the answer it got (or "held", "none" when the
    // request was held back or malformed): tests and a person running the client read what reached the
    // server there.
    void handle(int fd, const Message& m) {
        pending_ = describe(connections_[fd], m);
        handleRequest(fd, m);
        if (!pending_.empty()) writeLog(pending_ + " answer none");
        pending_.clear();
    }

    void handleRequest(int fd, const Message& m) {
        Connection& c = connections_[fd];
        std::uint8_t byte = 0;
        std::uint32_t number = 0;
        switch (static_cast<MessageType>(m.type)) {
        case MessageType::Login: {
            if (m.fields.size() < 3 || !wobbin::protocol::readU8(m.fields[2], byte)) return;
            const imserver::Account* account = world_.findByAccountText(m.fields[0]);
            if (!account) return answer(fd, m, 1);
            if (account->password != m.fields[1]) return answer(fd, m, 2);
            if (held_.count(m.type) || forced_.count(m.type)) return answer(fd, m, 0);
            if (Connection* first = connectionOf(account->userId); first && first->fd != fd) {
                const int firstFd = first->fd;
                first->userId = 0;  // no presence change: the user stays online
                send(firstFd, Message{static_cast<std::uint16_t>(MessageType::LoggedOut), 0, {u8Field(1)}});
                close(firstFd);
            }
            c.userId = account->userId;
            const std::uint8_t status = byte == 0 ? 1 : byte;
            statuses_[c.userId] = status;
            answer(fd, m, 0,
                   {imserver::ownUserRecord(*account, status), imserver::detailRecord(*account),
                    imserver::contactListRecord(world_, c.userId, statuses_)});
            pushPresence(c.userId, status);
            return;
        }
        case MessageType::Logout: {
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
            if (!world_.accounts.count(number)) return answer(fd, m, 1);
            if (Connection* to = connectionOf(number))
                send(to->fd, Message{static_cast<std::uint16_t>(MessageType::Chat), 0, {u32Field(c.userId), m.fields[1]}});
            return answer(fd, m, 0, {u32Field(number)});
        }
        case MessageType::RegisterAccount: {
            if (m.fields.size() < 3 || m.fields[1].size() != sizeof(wobbin::OwnUserRecord)) return;
            wobbin::OwnUserRecord record{};
            std::memcpy(record.bytes, m.fields[1].data(), sizeof record.bytes);
            const std::string text = std::to_string(record.zone()) + std::to_string(record.number());
            if (world_.findByAccountText(text)) return answer(fd, m, 1, {text});
            imserver::Account account;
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
            for (const auto& [id, account] : world_.accounts)
                if (account.zone == number && account.number >= next && account.number < 0xFFFFFFFF) next = account.number + 1;
            return answer(fd, m, 0, {u32Field(number), u32Field(next)});
        }
        case MessageType::CheckAccount: {
            std::uint32_t zone = 0;
            if (m.fields.size() < 2 || !wobbin::protocol::readU32(m.fields[0], zone) ||
                !wobbin::protocol::readU32(m.fields[1], number))
                return;
            return answer(fd, m, world_.findByAccountText(std::to_string(zone) + std::to_string(number)) ? 1 : 0);
        }
        case MessageType::ChangePassword: {
            if (m.fields.size() < 2) return;
            imserver::Account* account = own(c);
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
            if (card->second.password != m.fields[1]) return answer(fd, m, 1);
            if (card->second.used) return answer(fd, m, 4);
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
            if (!c.userId || account == world_.accounts.end()) return answer(fd, m, 1, {u32Field(number)});
            return answer(fd, m, 0, {u32Field(number), imserver::detailRecord(account->second)});
        }
        case MessageType::ApplyFriend: {
            if (m.fields.size() < 2 || !wobbin::protocol::readU32(m.fields[0], number)) return;
            if (!c.userId) return answer(fd, m, 3);
            Connection* to = connectionOf(number);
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
            if (!c.userId || !requests_[c.userId].erase(number)) return answer(fd, m, 1);
            const std::uint32_t me = c.userId;
            answer(fd, m, 0);
            if (byte) {
                addFriend(me, number, 0);
                addFriend(number, me, 0);
                pushContacts(me);
            }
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
            if (byte == 0 && it == groups.end() && id >= 6 && id < 32 && groups.size() < 32 && m.fields[2].size() <= 16) {
                groups.push_back(imserver::Group{id, m.fields[2]});
            } else if (byte == 1 && it != groups.end()) {
                groups.erase(it);
                for (imserver::Friend& f : world_.friends[c.userId])
                    if (f.group == id) f.group = 0;  // back to the default group
            } else {
                return answer(fd, m, 1);
            }
            return answer(fd, m, 0, {imserver::contactListRecord(world_, c.userId, statuses_)});
        }
        case MessageType::Search: {
            if (m.fields.size() < 2 || m.fields[0].size() != 104 || !wobbin::protocol::readU32(m.fields[1], number)) return;
            if (!c.userId) return answer(fd, m, 3);
            return answer(fd, m, 0, {u32Field(number), search(c.userId, m.fields[0], number)});
        }
        case MessageType::SendSms: {
            if (m.fields.size() < 2) return;
            const bool digits = !m.fields[0].empty() && m.fields[0].find_first_not_of("0123456789") == std::string::npos;
            const std::uint8_t result = !c.userId ? 3 : digits && !m.fields[1].empty() ? 0 : 1;
            // Every part the server took, for the control port's "sent-sms".
            if (result == 0 && sentSms_.size() < kMaxRecorded) sentSms_.push_back(hex(m.fields[0]) + " " + hex(m.fields[1]));
            return answer(fd, m, result);
        }
        case MessageType::DialedNumbers: {
            if (!c.userId) return answer(fd, m, 3);
            std::string records;
            for (const std::string& dialed : world_.dialed[c.userId]) {
                std::string record(42, '\0');
                std::memcpy(record.data() + 21, dialed.data(), dialed.size());
                records += record;
            }
            return answer(fd, m, 0, {records});
        }
        case MessageType::SendDtmf:
            if (m.fields.empty() || !wobbin::protocol::readU8(m.fields[0], byte)) return;
            if (!c.userId) return answer(fd, m, 3);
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
                std::string record(259, '\0');
                std::memcpy(record.data(), category.name.data(), category.name.size());
                wobbin::protocol::storeU32(reinterpret_cast<std::uint8_t*>(record.data()) + 255, category.id);
                records += record;
            }
            return answer(fd, m, 0, {records});
        }
        case MessageType::SongPage:
        case MessageType::Sentences: {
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
            const std::string keyword = songs ? m.fields[1] : "";
            const std::size_t width = songs ? 64 : 128;
            std::string entries;
            std::uint32_t skipped = 0, taken = 0;
            for (const auto& [id, text] : songs ? found->songs : found->sentences) {
                if (!keyword.empty() && text.find(keyword) == std::string::npos) continue;
                if (skipped++ < offset) continue;
                if (taken++ == std::min<std::uint32_t>(count, 100)) break;
                std::string entry = u32Field(id) + text;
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
            for (const imserver::SongCategory& category : world_.songCategories)
                for (const auto& song : category.songs) known = known || song.first == media;
            if (byte == 0) known = known && wobbin::protocol::readU32(m.fields[1], number) && world_.accounts.count(number);
            else known = known && !m.fields[1].empty() && m.fields[1].find_first_not_of("0123456789") == std::string::npos;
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

    imserver::Account* own(const Connection& c) {
        const auto it = world_.accounts.find(c.userId);
        return c.userId && it != world_.accounts.end() ? &it->second : nullptr;
    }

    std::uint8_t statusOf(std::uint32_t user) const {
        const auto it = statuses_.find(user);
        return it == statuses_.end() ? 0 : it->second;
    }

    std::string peerOf(std::uint32_t user, std::uint8_t group) const {
        return imserver::peerRecord(world_.accounts.at(user), group, statusOf(user));
    }

    void addFriend(std::uint32_t owner, std::uint32_t user, std::uint8_t group) {
        auto& list = world_.friends[owner];
        for (const imserver::Friend& f : list)
            if (f.userId == user) return;
        if (list.size() < 1000) list.push_back(imserver::Friend{user, group});
    }

    void pushContacts(std::uint32_t user) {
        if (Connection* to = connectionOf(user))
            send(to->fd, Message{static_cast<std::uint16_t>(MessageType::Contacts), 0,
                                 {imserver::contactListRecord(world_, user, statuses_)}});
    }

    // The users who match a search, a page of ten at a time, in user id order. Empty criteria find the
    // users online now; otherwise every set condition must hold.
    std::string search(std::uint32_t me, const std::string& criteria, std::uint32_t page) const {
        const auto* p = reinterpret_cast<const std::uint8_t*>(criteria.data());
        const std::uint32_t kind = wobbin::protocol::loadU32(p);
        const std::uint32_t flags = wobbin::protocol::loadU32(p + 4);
        const std::string place = wobbin::detail::text(p + 10, 21);
        const std::string accountText = wobbin::detail::text(p + 53, 16);
        const std::string nickname = wobbin::detail::text(p + 69, 21);
        std::string found;
        std::uint32_t skip = page * kSearchPage, taken = 0;
        for (const auto& [id, a] : world_.accounts) {
            if (id == me) continue;
            bool match = true;
            if (kind == 1) {
                match = std::to_string(a.zone) + std::to_string(a.number) == accountText;
            } else if (flags == 0) {
                match = statusOf(id) != 0;
            } else {
                if (flags & 0x80) match = match && !nickname.empty() && a.nickname.find(nickname) != std::string::npos;
                if (flags & 0x10) match = match && a.sex == p[52];
                if (flags & 0x40) match = match && a.city == place;
                else if (flags & 0x20) match = match && a.province == place;
                if (flags & 0x100) match = match && a.age >= p[90] && a.age <= p[91];
            }
            if (!match) continue;
            if (skip) {
                --skip;
                continue;
            }
            if (taken++ == kSearchPage) break;
            found += imserver::peerRecord(a, 0, statusOf(id));
        }
        return found;
    }

    // --- control ---

    std::string control(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        auto number = [&](std::uint64_t& value) {
            std::string word;
            if (!(in >> word)) return false;
            try {
                std::size_t used = 0;
                value = std::stoull(word, &used, 0);
                return used == word.size();
            } catch (...) {
                return false;
            }
        };
        auto rest = [&]() {
            std::string text;
            std::getline(in, text);
            if (!text.empty() && text[0] == ' ') text.erase(0, 1);
            return platform::utf8ToGbk(text);
        };
        if (verb == "presence") {
            if (!number(a) || !number(b) || b > 5) return "error presence <user id> <status>";
            const auto user = static_cast<std::uint32_t>(a);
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
            if (std::string text = rest(); !text.empty()) push.fields.push_back(text);
            send(to->fd, push);
            return "ok";
        }
        if (verb == "sms") {
            std::string source, content;
            if (!number(a) || !(in >> source) || !unhex(source, source)) return "error sms <user id> <source hex> <content hex>";
            if (!(in >> content)) content.clear();
            if (!unhex(content, content)) return "error sms <user id> <source hex> <content hex>";
            Connection* to = connectionOf(static_cast<std::uint32_t>(a));
            if (!to) return "error user not connected";
            send(to->fd, Message{static_cast<std::uint16_t>(MessageType::ShortMessage), 0, {source, content}});
            return "ok";
        }
        if (verb == "sent-sms" || verb == "sent-song") {
            const std::vector<std::string>& sent = verb == "sent-sms" ? sentSms_ : sentSongs_;
            if (!number(a)) return "ok " + std::to_string(sent.size());
            if (a >= sent.size()) return "error no such send";
            return "ok " + sent[a];
        }
        if (verb == "fake") {
            // A user logged in without a client: what the server sends it waits for "received".
            if (!number(a) || !world_.accounts.count(static_cast<std::uint32_t>(a))) return "error fake <user id>";
            const auto user = static_cast<std::uint32_t>(a);
            if (connectionOf(user)) return "error user already connected";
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
            if (!fake || fake->fd >= 0) return "error not a fake user";
            std::string out = "ok";
            static const char* digits = "0123456789abcdef";
            for (const Message& m : fakeInbox_[fake->fd]) {
                char type[8];
                std::snprintf(type, sizeof type, " %04x", m.type);
                out += type;
                for (const std::string& field : m.fields) {
                    out += ':';
                    for (unsigned char byte : field) out += digits[byte >> 4], out += digits[byte & 15];
                }
            }
            fakeInbox_[fake->fd].clear();
            return out;
        }
        if (verb == "apply") {
            // A friend request from one user (any, connected or not) to a connected one.
            if (!number(a) || !number(b) || !world_.accounts.count(static_cast<std::uint32_t>(a)))
                return "error apply <from> <to> <text>";
            Connection* to = connectionOf(static_cast<std::uint32_t>(b));
            if (!to) return "error receiver not connected";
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
            close(fd);
            return "ok";
        }
        if (verb == "hold") {
            if (!number(a) || a > 0xFFFF) return "error hold <type>";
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

    static std::string hex(const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char b : bytes) out += digits[b >> 4], out += digits[b & 15];
        return out.empty() ? "-" : out;
    }
    // "-" stands for no bytes.
    static bool unhex(const std::string& text, std::string& out) {
        if (text == "-") return out.clear(), true;
        if (text.size() % 2) return false;
        std::string bytes;
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int high = digitValue(text[i]), low = digitValue(text[i + 1]);
            if (high < 0 || low < 0) return false;
            bytes += static_cast<char>(high * 16 + low);
        }
        out = bytes;
        return true;
    }
    static int digitValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::string worldFile_;
    imserver::World world_;
    // What the server took, in order, as the control port shows it (hex for texts).
    static constexpr std::size_t kMaxRecorded = 100000;
    std::vector<std::string> sentSms_;    // "<number hex> <text hex>"
    std::vector<std::string> sentSongs_;  // "<kind> <user id or number hex> <media> <sentence> <sender hex> <sex>"
    net::EventSet events_;
    int clientListener_ = -1;
    int controlListener_ = -1;
    std::map<int, Connection> connections_;
    std::map<std::uint32_t, std::uint8_t> statuses_;  // online users and their status
    std::FILE* log_;
    std::string pending_;  // the log line of the request being handled, until its answer is known
    std::set<std::uint16_t> held_;
    std::map<int, std::vector<Message>> fakeInbox_;  // by a fake user's negative descriptor
    int nextFakeFd_ = -2;
    std::map<std::uint16_t, std::uint8_t> forced_;
    std::map<std::uint32_t, std::set<std::uint32_t>> requests_;  // friend requests: asked user -> askers
    // Key tones and hang-ups by user: the server stands for the call's far end and takes them down.
    struct PhoneRecord {
        std::vector<std::uint8_t> tones;
        int hangUps = 0;
    };
    std::map<std::uint32_t, PhoneRecord> phone_;
    static constexpr std::uint32_t kSearchPage = 10;
};

int usage() {
    std::fprintf(stderr, "usage: imserver --world FILE [--port N] [--control-port N] [--log FILE] [--exit-with-parent]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string worldFile, logFile;
    int port = 0, controlPort = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exit-with-parent") {
            // A test program that crashes must not leave its server behind holding the test runner's
            // output open: end with the process that started us (checked once more, in case it ended
            // before the request took).
            const pid_t parent = getppid();
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) return 1;
            continue;
        }
        if (i + 1 >= argc) return usage();
        if (arg == "--world") worldFile = argv[++i];
        else if (arg == "--port") port = std::atoi(argv[++i]);
        else if (arg == "--control-port") controlPort = std::atoi(argv[++i]);
        else if (arg == "--log") logFile = argv[++i];
        else return usage();
    }
    if (worldFile.empty() || port < 0 || port > 65535 || controlPort < 0 || controlPort > 65535) return usage();
    std::ifstream file(worldFile, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "imserver: cannot read %s\n", worldFile.c_str());
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string error;
    auto world = imserver::parseWorld(text.str(), error);
    if (!world) {
        std::fprintf(stderr, "imserver: %s: %s\n", worldFile.c_str(), error.c_str());
        return 1;
    }
    // The request log: standard error unless a file is named (appended to, so runs follow each other).
    std::FILE* log = stderr;
    if (!logFile.empty() && (log = std::fopen(logFile.c_str(), "a")) == nullptr) {
        std::fprintf(stderr, "imserver: cannot write %s\n", logFile.c_str());
        return 1;
    }
    Server server(worldFile, std::move(*world), log);
    if (!server.listen(port, controlPort)) {
        std::fprintf(stderr, "imserver: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("port %d\ncontrol-port %d\n", server.clientPort(), server.controlPort());
    std::fflush(stdout);
    server.run();
}
