#pragma once
// A classroom server of our own on 127.0.0.1 for the room control's tests. It speaks the classroom
// frames with little readers and writers of its own (written from the frame tables, sharing nothing
// with the control, so one mistake cannot pass both ends) and is scripted by the test: answers to login,
// enter and the member request, frames pushed to a client, chat and teacher text relayed between
// clients, a pause in reading, a close, raw bytes. Every frame it receives is kept, per client. Started
// by the test at a free port, stopped (connections closed, threads joined) when it goes out of scope.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
// <chrono> itself is left out: its micro-second suffix cannot be written in GBK; the thread headers
// bring the clocks and durations.
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace classroomtest {

using Bytes = std::vector<std::uint8_t>;

// --- frame writers, from the tables: u8 category, u8 type, u32 total length (little-endian) ---

inline void putLe(Bytes& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline void putText(Bytes& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
inline Bytes frame(std::uint8_t category, std::uint8_t type, const Bytes& payload = {}) {
    Bytes out{category, type};
    putLe(out, payload.size() + 6, 4);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}
inline std::uint32_t getLe(const Bytes& in, std::size_t offset, int width) {
    std::uint32_t value = 0;
    for (int i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(in.at(offset + i)) << (8 * i);
    return value;
}

struct Member {
    std::uint32_t id = 0;
    std::uint16_t accountHigh = 0;
    std::uint32_t accountLow = 0;
    std::string name;  // up to 24 bytes; exactly 24 goes without a NUL
    std::uint8_t role = 0;
    std::uint8_t state = 0;
};

// A 38-byte member record.
inline Bytes memberRecord(const Member& m) {
    Bytes out;
    putLe(out, m.id, 4);
    putLe(out, m.accountHigh, 2);
    putLe(out, m.accountLow, 4);
    Bytes name(24, 0);
    std::memcpy(name.data(), m.name.data(), std::min<std::size_t>(m.name.size(), 24));
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(m.role);
    out.push_back(m.state);
    putLe(out, 0, 2);
    return out;
}

inline Bytes loginReply(std::uint8_t result, std::uint32_t ownId) {
    Bytes payload{result};
    putLe(payload, ownId, 4);
    return frame(1, 3, payload);
}

struct EnterAnswer {
    std::uint8_t result = 0;
    std::uint8_t role = 0;
    std::string voiceServer = "127.0.0.1";
    std::uint16_t ports[3] = {7001, 7002, 7003};
    std::string classPage = "http://127.0.0.1/class/page.htm";  // at offset 356 of RoomInfo
};

inline Bytes enterReply(const EnterAnswer& answer) {
    Bytes payload{answer.result, answer.role};
    in_addr address{};
    ::inet_pton(AF_INET, answer.voiceServer.c_str(), &address);
    const auto* ip = reinterpret_cast<const std::uint8_t*>(&address.s_addr);
    payload.insert(payload.end(), ip, ip + 4);
    putLe(payload, 0, 2);
    for (std::uint16_t port : answer.ports) {  // network order
        payload.push_back(static_cast<std::uint8_t>(port >> 8));
        payload.push_back(static_cast<std::uint8_t>(port));
    }
    payload.push_back(0);
    Bytes info(557, 0);
    std::memcpy(info.data() + 356, answer.classPage.data(), std::min<std::size_t>(answer.classPage.size(), 200));
    payload.insert(payload.end(), info.begin(), info.end());
    return frame(2, 2, payload);
}

inline Bytes memberList(const std::vector<Member>& members) {
    Bytes payload;
    putLe(payload, members.size(), 2);
    for (const Member& m : members) {
        const Bytes record = memberRecord(m);
        payload.insert(payload.end(), record.begin(), record.end());
    }
    return frame(2, 4, payload);
}
inline Bytes memberEntered(const Member& m) { return frame(2, 5, memberRecord(m)); }
inline Bytes memberLeft(std::uint32_t id) {
    Bytes payload;
    putLe(payload, id, 4);
    return frame(2, 6, payload);
}
inline Bytes memberState(std::uint32_t id, std::uint32_t attribute, std::uint8_t state) {
    Bytes payload;
    putLe(payload, id, 4);
    putLe(payload, attribute, 4);
    payload.push_back(state);
    return frame(2, 7, payload);
}
inline Bytes voiceTarget(const std::string& ip, std::uint16_t port) {
    in_addr address{};
    ::inet_pton(AF_INET, ip.c_str(), &address);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address.s_addr);
    Bytes payload(bytes, bytes + 4);
    payload.push_back(static_cast<std::uint8_t>(port >> 8));
    payload.push_back(static_cast<std::uint8_t>(port));
    return frame(2, 8, payload);
}
inline Bytes voiceStop() { return frame(2, 9); }
inline Bytes chat(std::uint8_t kind, std::uint32_t sender, const std::string& text) {
    Bytes payload{kind};
    putLe(payload, sender, 4);
    putText(payload, text);
    return frame(3, 1, payload);
}
inline Bytes teacherText(const std::string& text) {
    Bytes payload;
    putText(payload, text);
    return frame(4, 3, payload);
}
inline Bytes ping() { return frame(0, 1); }

// One frame as the server received it.
struct Received {
    std::uint8_t category = 0;
    std::uint8_t type = 0;
    Bytes bytes;  // the whole frame, header included
    std::string text(std::size_t offset) const {
        if (offset >= bytes.size()) return {};
        const char* start = reinterpret_cast<const char*>(bytes.data()) + offset;
        return std::string(start, strnlen(start, bytes.size() - offset));
    }
};

class ClassroomServer {
public:
    // listenBacklog: how many finished connections may wait unaccepted; acceptClients false leaves
    // them waiting (a listener whose queue fills).
    explicit ClassroomServer(int listenBacklog = 16, bool acceptClients = true) : accepting_(acceptClients) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, listenBacklog);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~ClassroomServer() { stop(); }
    ClassroomServer(const ClassroomServer&) = delete;
    ClassroomServer& operator=(const ClassroomServer&) = delete;

    std::uint16_t port() const { return port_; }

    // --- the script ---
    // Answers to the control's requests; unset, the request is only recorded.
    void answerLogin(std::uint8_t result, std::uint32_t ownId) { setAnswer(login_, loginReply(result, ownId)); }
    void answerEnter(const EnterAnswer& answer) { setAnswer(enter_, enterReply(answer)); }
    void answerMembers(const std::vector<Member>& members) { setAnswer(members_, memberList(members)); }
    // Chat and teacher text from one client go to every other client.
    void relay(bool on) { relay_.store(on); }
    // Pings from the control answered with a pong (off: the server stays silent).
    void answerPings(bool on) { answerPings_.store(on); }
    // Reading pauses (the control's sends pile up in the kernel, then in its backlog) and resumes.
    void pauseReading(bool paused) { paused_.store(paused); }

    // Raw bytes to a client (the index in order of acceptance).
    bool push(std::size_t client, const Bytes& bytes) {
        auto peer = clientAt(client);
        return peer && writeAll(*peer, bytes);
    }
    void close(std::size_t client) {
        if (auto peer = clientAt(client)) ::shutdown(peer->fd, SHUT_RDWR);
    }

    // --- what it saw ---
    std::size_t clientCount() {
        std::lock_guard lock(mutex_);
        return clients_.size();
    }
    std::vector<Received> frames(std::size_t client) {
        auto peer = clientAt(client);
        if (!peer) return {};
        std::lock_guard lock(mutex_);
        return peer->frames;
    }
    Bytes rawBytes(std::size_t client) {
        auto peer = clientAt(client);
        if (!peer) return {};
        std::lock_guard lock(mutex_);
        return peer->raw;
    }
    std::size_t countFrames(std::size_t client, std::uint8_t category, std::uint8_t type) {
        std::size_t count = 0;
        for (const Received& r : frames(client)) count += r.category == category && r.type == type;
        return count;
    }
    // Waits until the condition holds, looking again whenever something arrives and at least every
    // 10 ms; false after timeoutMs.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 3000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }
    bool waitForFrames(std::size_t client, std::uint8_t category, std::uint8_t type, std::size_t count,
                       int timeoutMs = 3000) {
        return waitFor([&] { return countFrames(client, category, type) >= count; }, timeoutMs);
    }
    // True once the client's connection has ended (the control closed it).
    bool clientClosed(std::size_t client) {
        auto peer = clientAt(client);
        return peer && peer->closed.load();
    }

    void stop() {
        if (stopping_.exchange(true)) return;
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        std::vector<std::shared_ptr<Peer>> peers;
        {
            std::lock_guard lock(mutex_);
            peers = clients_;
        }
        for (auto& peer : peers) {
            ::shutdown(peer->fd, SHUT_RDWR);
            if (peer->reader.joinable()) peer->reader.join();
            ::close(peer->fd);
        }
        ::close(listener_);
    }

private:
    struct Peer {
        int fd = -1;
        std::thread reader;
        std::mutex writeMutex;
        std::vector<Received> frames;  // under the server's mutex
        Bytes raw;
        std::atomic<bool> closed{false};
    };

    void setAnswer(std::optional<Bytes>& slot, Bytes answer) {
        std::lock_guard lock(mutex_);
        slot = std::move(answer);
    }

    std::shared_ptr<Peer> clientAt(std::size_t index) {
        std::lock_guard lock(mutex_);
        return index < clients_.size() ? clients_[index] : nullptr;
    }

    static bool writeAll(Peer& peer, const Bytes& bytes) {
        std::lock_guard lock(peer.writeMutex);
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(peer.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    void acceptLoop() {
        while (!stopping_.load()) {
            pollfd entry{listener_, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            if (!accepting_) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            auto peer = std::make_shared<Peer>();
            peer->fd = fd;
            {
                std::lock_guard lock(mutex_);
                clients_.push_back(peer);
            }
            peer->reader = std::thread([this, peer] { readLoop(*peer); });
            changed_.notify_all();
        }
    }

    void readLoop(Peer& peer) {
        Bytes pending;
        std::uint8_t chunk[65536];
        while (!stopping_.load()) {
            if (paused_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            pollfd entry{peer.fd, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0) continue;
            const ssize_t n = ::recv(peer.fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            pending.insert(pending.end(), chunk, chunk + n);
            {
                std::lock_guard lock(mutex_);
                peer.raw.insert(peer.raw.end(), chunk, chunk + n);
            }
            std::size_t at = 0;
            while (pending.size() - at >= 6) {
                const std::uint32_t total = getLe(pending, at + 2, 4);
                if (total < 6 || total > (1u << 24)) {  // not the control's: stop listening to it
                    at = pending.size();
                    break;
                }
                if (pending.size() - at < total) break;
                Received r{pending[at], pending[at + 1], Bytes(pending.begin() + at, pending.begin() + at + total)};
                at += total;
                handle(peer, r);
            }
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
        }
        peer.closed.store(true);
        changed_.notify_all();
    }

    void handle(Peer& peer, const Received& r) {
        std::optional<Bytes> answer;
        std::vector<std::shared_ptr<Peer>> others;
        {
            std::lock_guard lock(mutex_);
            peer.frames.push_back(r);
            if (r.category == 1 && r.type == 1) answer = login_;
            if (r.category == 2 && r.type == 1) answer = enter_;
            if (r.category == 2 && r.type == 3) answer = members_;
            if (r.category == 0 && r.type == 1 && answerPings_.load()) answer = frame(0, 2);
            if (relay_.load() && ((r.category == 3 && r.type == 1) || (r.category == 4 && r.type == 3))) {
                for (auto& other : clients_) {
                    if (other.get() != &peer) others.push_back(other);
                }
            }
        }
        changed_.notify_all();
        if (answer) writeAll(peer, *answer);
        for (auto& other : others) writeAll(*other, r.bytes);
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    bool accepting_ = true;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> relay_{false};
    std::atomic<bool> answerPings_{false};
    std::atomic<bool> paused_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::shared_ptr<Peer>> clients_;
    std::optional<Bytes> login_, enter_, members_;
    std::thread acceptor_;
};

}  // namespace classroomtest
