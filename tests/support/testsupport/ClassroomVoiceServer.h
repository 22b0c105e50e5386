#pragma once
// The voice side of the classroom test server, on 127.0.0.1: one UDP socket per voice port (the
// ports the enter reply names) and one more that plays a forger. It answers logins (kind 1) with a
// chosen result, records every datagram with the port it came from and the voice port it reached, and
// sends voice to a client. Its own little writers and readers, written from the datagram table and
// sharing nothing with the code under test. Stopped (thread joined, sockets closed) at scope end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace classroomtest {

class ClassroomVoiceServer {
public:
    using Bytes = std::vector<std::uint8_t>;
    struct Datagram {
        std::uint16_t voicePort = 0;  // which of the server's ports it reached
        std::uint16_t fromPort = 0;   // the client's port
        Bytes bytes;
    };

    explicit ClassroomVoiceServer(int voicePorts = 1) {
        for (int i = 0; i < voicePorts + 1; ++i) {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
            fds_.push_back(fd);
            ports_.push_back(ntohs(address.sin_port));
        }
        reader_ = std::thread([this] { readLoop(); });
    }
    ~ClassroomVoiceServer() {
        stopping_.store(true);
        if (reader_.joinable()) reader_.join();
        for (int fd : fds_) ::close(fd);
    }
    ClassroomVoiceServer(const ClassroomVoiceServer&) = delete;
    ClassroomVoiceServer& operator=(const ClassroomVoiceServer&) = delete;

    std::uint16_t voicePort(std::size_t index) const { return ports_.at(index); }
    std::uint16_t forgerPort() const { return ports_.back(); }

    // Logins are answered with kind 2 and this result; unset, they are only recorded.
    void answerLogins(std::optional<std::uint8_t> result) {
        std::lock_guard lock(mutex_);
        loginResult_ = result;
    }

    // From voice port index (or the forger, index = number of voice ports) to a client port.
    void send(std::size_t index, std::uint16_t clientPort, const Bytes& bytes) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(clientPort);
        ::sendto(fds_.at(index), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    void forge(std::uint16_t clientPort, const Bytes& bytes) { send(fds_.size() - 1, clientPort, bytes); }
    // Kind 4 around one 38-byte frame.
    static Bytes voice(std::uint32_t sequence, const std::uint8_t* frame) {
        Bytes out{4};
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(sequence >> (8 * i)));
        out.push_back(1);
        out.push_back(38);
        out.push_back(0);
        out.insert(out.end(), frame, frame + 38);
        return out;
    }

    std::vector<Datagram> received() {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::size_t count(const std::function<bool(const Datagram&)>& which) {
        std::size_t n = 0;
        for (const Datagram& d : received()) n += which(d) ? 1 : 0;
        return n;
    }
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (condition()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::unique_lock lock(mutex_);
            changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
    }

private:
    void readLoop() {
        std::vector<pollfd> entries;
        for (int fd : fds_) entries.push_back(pollfd{fd, POLLIN, 0});
        while (!stopping_.load()) {
            if (::poll(entries.data(), entries.size(), 20) <= 0) continue;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if ((entries[i].revents & POLLIN) == 0) continue;
                std::uint8_t buffer[65536];
                sockaddr_in from{};
                socklen_t length = sizeof from;
                const ssize_t n = ::recvfrom(fds_[i], buffer, sizeof buffer, MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &length);
                if (n < 0) continue;
                std::optional<std::uint8_t> answer;
                {
                    std::lock_guard lock(mutex_);
                    received_.push_back(Datagram{ports_[i], ntohs(from.sin_port), Bytes(buffer, buffer + n)});
                    if (n > 0 && buffer[0] == 1 && i + 1 < fds_.size()) answer = loginResult_;
                }
                changed_.notify_all();
                if (answer) send(i, ntohs(from.sin_port), Bytes{2, *answer});
            }
        }
    }

    std::vector<int> fds_;
    std::vector<std::uint16_t> ports_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Datagram> received_;
    std::optional<std::uint8_t> loginResult_;
    std::thread reader_;
};

}  // namespace classroomtest
