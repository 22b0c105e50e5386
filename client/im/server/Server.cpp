// imserver's connections: listening, accepting, reading frames and control lines, sending, answering.
#include "Server.h"

#include <sys/socket.h>

#include <string>
#include <utility>
#include <vector>

namespace imserver {

namespace {
constexpr std::uint32_t kLoopback = 0x7F000001;
}  // namespace

bool Server::listen(int port, int controlPort) {
    clientListener_ = net::listenTcp(net::swapAddress(kLoopback), net::swapPort(static_cast<std::uint16_t>(port)), 16);
    controlListener_ =
        net::listenTcp(net::swapAddress(kLoopback), net::swapPort(static_cast<std::uint16_t>(controlPort)), 4);
    if (clientListener_ < 0 || controlListener_ < 0 || !events_.valid()) return false;
    events_.add(clientListener_, kClientListenerToken, false);
    events_.add(controlListener_, kControlListenerToken, false);
    return true;
}

int Server::port(int fd) const {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    net::localAddress(fd, &ip, &port);
    return net::swapPort(port);
}

void Server::run() {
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

void Server::accept(bool control) {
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

void Server::close(int fd) {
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

void Server::endWithLastWord(int fd) {
    auto it = connections_.find(fd);
    if (it == connections_.end()) return;
    if (fd < 0) {
        close(fd);
        return;
    }
    // The peer must read the last word (a log-out notice) before the connection ends. Closing at once,
    // with requests of the peer still unread here, resets the connection, and a reset throws away what
    // the peer had not read yet: the socket is shut for sending, and closed when the peer closes it.
    const std::uint32_t user = std::exchange(it->second.userId, 0);
    it->second.closing = true;
    ::shutdown(fd, SHUT_WR);
    if (user && !connectionOf(user)) {
        statuses_.erase(user);
        pushPresence(user, 0);
    }
}

void Server::readFrom(int fd) {
    char buffer[8192];
    const int n = net::recvBytes(fd, buffer, sizeof buffer);
    if (n == -net::kWouldBlock) return;
    if (n <= 0) {
        close(fd);
        return;
    }
    Connection& c = connections_[fd];
    if (c.closing) return;  // what a peer sends after its last word is not read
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
void Server::writeAll(int fd, const void* data, std::size_t size) {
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

void Server::send(int fd, const Message& message) {
    // A fake user (negative "descriptor") keeps what it receives for the control port to read.
    if (fd < 0) {
        if (fakeInbox_[fd].size() < 1000) fakeInbox_[fd].push_back(message);
        return;
    }
    if (const auto frame = wobbin::protocol::encode(message)) writeAll(fd, frame->data(), frame->size());
}

Connection* Server::connectionOf(std::uint32_t user) {
    for (auto& [fd, c] : connections_) {
        if (!c.control && c.userId == user) return &c;
    }
    return nullptr;
}

// An answer, unless the control port held this type or set its result.
void Server::answer(int fd, const Message& request, std::uint8_t result, std::vector<std::string> more) {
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

void Server::pushPresence(std::uint32_t user, std::uint8_t status) {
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

void Server::pushContacts(std::uint32_t user) {
    if (Connection* to = connectionOf(user))
        send(to->fd, Message{static_cast<std::uint16_t>(MessageType::Contacts), 0,
                             {imserver::contactListRecord(world_, user, statuses_)}});
}

}  // namespace imserver
