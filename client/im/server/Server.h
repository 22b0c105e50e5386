#pragma once
// imserver's server: one thread, one epoll set. The client port speaks the frame protocol
// (Server.cpp, Requests.cpp), every request leaves a line in the log (RequestLog.cpp), and the control
// port takes text lines that steer the world (Control.cpp).
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "World.h"
#include "im/Protocol.h"
#include "platform/socket.h"

namespace imserver {

namespace net = platform::net;
using wobbin::protocol::Message;
using wobbin::protocol::MessageType;
using wobbin::protocol::u32Field;
using wobbin::protocol::u8Field;

struct Connection {
    int fd = -1;
    bool control = false;
    wobbin::protocol::FrameReader reader;
    std::string lines;
    std::uint32_t userId = 0;  // 0 until logged in
    bool closing = false;      // sent its last word; waits for the peer to close
};

class Server {
public:
    Server(std::string worldFile, imserver::World world, std::FILE* log)
        : worldFile_(std::move(worldFile)), world_(std::move(world)), log_(log) {}

    bool listen(int port, int controlPort);

    int port(int fd) const;
    int clientPort() const { return port(clientListener_); }
    int controlPort() const { return port(controlListener_); }

    void run();

private:
    static constexpr std::uint64_t kClientListenerToken = 1ull << 40;
    static constexpr std::uint64_t kControlListenerToken = (1ull << 40) + 1;

    void accept(bool control);
    void close(int fd);
    // Ends a connection after what was just sent to it: see the source.
    void endWithLastWord(int fd);
    void readFrom(int fd);
    void writeAll(int fd, const void* data, std::size_t size);
    void send(int fd, const Message& message);
    Connection* connectionOf(std::uint32_t user);
    void answer(int fd, const Message& request, std::uint8_t result, std::vector<std::string> more = {});

    // --- the request log ---

    static std::string printable(std::string_view field);
    static std::string describe(const Connection& c, const Message& m);
    void logAnswer(const std::string& outcome);
    void writeLog(const std::string& line);
    void pushPresence(std::uint32_t user, std::uint8_t status);
    void handle(int fd, const Message& m);
    void handleRequest(int fd, const Message& m);
    imserver::Account* own(const Connection& c);

    std::uint8_t statusOf(std::uint32_t user) const;

    std::string peerOf(std::uint32_t user, std::uint8_t group) const;

    void addFriend(std::uint32_t owner, std::uint32_t user, std::uint8_t group);
    void pushContacts(std::uint32_t user);

    std::string search(std::uint32_t me, const std::string& criteria, std::uint32_t page) const;

    // --- control ---

    std::string control(const std::string& line);
    static std::string hex(const std::string& bytes);
    static bool unhex(const std::string& text, std::string& out);
    static int digitValue(char c);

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

}  // namespace imserver
