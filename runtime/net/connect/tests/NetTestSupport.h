#pragma once
// Shared pieces of the connection tests: the printed-line capture, an element that records what it
// accepts, a connection without transport of any kind, frames built by hand, and loopback peers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <time.h>
#include <vector>

#include "core/items/Child.h"
#include "core/system/DebugConsole.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"
#include "net/connect/Frame.h"
#include "net/connect/Io.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "platform/socket.h"
#include "testsupport/PrintedLines.h"

namespace nettest {

namespace pn = platform::net;

using testsupport::clearPrinted;
using testsupport::printed;

// An element that keeps every payload it accepts, then routes it as any Io does.
class RecordingIo : public Io {
public:
    void accept(char* data, int len, IPADDRESS* from) override {
        received.emplace_back(data, static_cast<std::size_t>(len));
        Io::accept(data, len, from);
    }
    Item* clone() override { return new RecordingIo(); }
    std::vector<std::string> received;
};

// A connection of any kind number without a transport: it keeps what it is asked to send.
class BareConnect : public IoConnect {
public:
    BareConnect(int kind, Io* io, std::uint32_t key) {
        m_drivertype = static_cast<std::uint8_t>(kind);
        m_io = io;
        m_key = key;
        m_active = STATE_CONNECTED;
    }
    IoConnect* clone() override { return new BareConnect(m_drivertype, nullptr, 0); }
    int send(const char* frame, int len, IPADDRESS*) override {
        sent.emplace_back(frame, static_cast<std::size_t>(len));
        return len;
    }
    int close() override {
        ++closes;
        return 0;
    }
    void setState(std::uint8_t state) { m_active = state; }
    void setAccepted() { m_accepted = 1; }
    std::vector<std::string> sent;
    int closes = 0;
};

inline std::string makeFrame(std::uint8_t type, std::uint32_t index, std::uint32_t key, std::string payload) {
    std::string out(frame::kHeaderSize, '\0');
    auto* data = reinterpret_cast<unsigned char*>(payload.data());
    const std::uint16_t check = frame::scramble(type, index, key, data, static_cast<int>(payload.size()));
    frame::writeHeader(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(payload.size()) + 8, type,
                       check, index);
    return out + payload;
}

// The payload of a frame made by makeFrame or a connection; empty when the check fails.
inline std::string openFrame(std::string bytes, std::uint32_t key) {
    if (bytes.size() < frame::kHeaderSize) return std::string();
    const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
    std::string payload = bytes.substr(frame::kHeaderSize, static_cast<std::size_t>(h.length - frame::kHeaderSize));
    const std::uint16_t check = frame::unscramble(h.type, h.index, key,
                                                  reinterpret_cast<unsigned char*>(payload.data()),
                                                  static_cast<int>(payload.size()));
    return check == h.check ? payload : std::string();
}

// A method's code as the four little-endian bytes a routed call carries.
inline std::string codeBytes(const char* name) {
    const auto code = static_cast<std::uint32_t>(System::hascord(name));
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(code >> (8 * i));
    return bytes;
}
// A call to a named element: kind, the name and its NUL, the method's code, the arguments.
inline std::string namedCall(char kind, const std::string& target, const char* method, const std::string& args = "") {
    return std::string(1, kind) + target + std::string(1, '\0') + codeBytes(method) + args;
}
// The key a server's greeting frame hands its new peer; 0 when the frame is no greeting.
inline std::uint32_t keyOfGreeting(const std::string& f) {
    const std::string call = openFrame(f, 0);
    if (call.size() != 17 || call[0] != 'R') return 0;
    std::uint32_t key = 0;
    for (int i = 0; i < 4; ++i) key |= static_cast<std::uint32_t>(static_cast<unsigned char>(call[13 + static_cast<std::size_t>(i)])) << (8 * i);
    return key;
}

// The "HI" call a server sends: 'R', the code, the seen address, the key.
inline std::string greetingCall(std::uint32_t key) {
    std::string call(17, '\0');
    call[0] = 'R';
    const std::uint32_t code = static_cast<std::uint32_t>(System::hascord("HI"));
    std::memcpy(&call[1], &code, 4);
    const std::uint32_t ip = 0x0100007F;
    std::memcpy(&call[5], &ip, 4);
    std::memcpy(&call[13], &key, 4);
    return call;
}

inline std::uint16_t portOf(int fd) {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    pn::localAddress(fd, &ip, &port);
    return pn::swapPort(port);
}

inline constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 in network order

// Polls until ready says yes or the time runs out (real time, so a busy machine cannot fail a test).
inline long long realMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
inline void pause(int ms = 1) {
    timespec wait{0, static_cast<long>(ms) * 1000000L};
    nanosleep(&wait, nullptr);
}
template <class Ready>
bool waitFor(Ready ready, int ms = 5000) {
    const long long end = realMs() + ms;
    while (!ready()) {
        if (realMs() > end) return false;
        nettest::pause();
    }
    return true;
}

// A blocking-style loopback peer over a non-blocking descriptor.
class Peer {
public:
    explicit Peer(int fd = -1) : fd_(fd) {}
    ~Peer() { pn::closeSocket(fd_); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    int fd() const { return fd_; }
    void close() {
        pn::closeSocket(fd_);
        fd_ = -1;
    }
    bool connectTo(std::uint16_t port, int ms = 5000) {
        fd_ = pn::tcpSocket();
        if (fd_ < 0 || pn::connectStart(fd_, kLoopback, pn::swapPort(port)) < 0) return false;
        return waitReady(false, realMs() + ms) && pn::pendingError(fd_) == 0;
    }
    bool sendAll(const std::string& bytes, int ms = 5000) {
        const long long end = realMs() + ms;
        std::size_t done = 0;
        while (done < bytes.size()) {
            const int r = pn::sendBytes(fd_, bytes.data() + done, static_cast<int>(bytes.size() - done));
            if (r > 0) {
                done += static_cast<std::size_t>(r);
            } else if (r != -pn::kWouldBlock || !waitReady(false, end)) {
                return false;
            }
        }
        return true;
    }
    // Reads exactly n bytes, or what came before the time ran out or the peer closed.
    std::string readExactly(std::size_t n, int ms = 5000) {
        const long long end = realMs() + ms;
        std::string out;
        while (out.size() < n) {
            char buffer[65536];
            const std::size_t want = std::min(sizeof buffer, n - out.size());
            const int r = pn::recvBytes(fd_, buffer, static_cast<int>(want));
            if (r > 0) {
                out.append(buffer, static_cast<std::size_t>(r));
            } else if (r != -pn::kWouldBlock || !waitReady(true, end)) {
                break;
            }
        }
        return out;
    }
    // One whole frame (header first), or empty.
    std::string readFrame(int ms = 5000) {
        std::string header = readExactly(frame::kHeaderSize, ms);
        if (header.size() != frame::kHeaderSize) return {};
        const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(header.data()));
        return header + readExactly(static_cast<std::size_t>(h.length - frame::kHeaderSize), ms);
    }
    // True once the other side closed (a read gives 0 or fails with a reset).
    bool sawClose(int ms = 5000) {
        return waitFor(
            [&] {
                char buffer[65536];
                const int r = pn::recvBytes(fd_, buffer, sizeof buffer);
                return r == 0 || (r < 0 && r != -pn::kWouldBlock);
            },
            ms);
    }

private:
    // Sleeps in poll until the socket is ready or the time is up: many peers waiting at once must not
    // take the processor from the code under test, as peers that spin would on one or two cores.
    bool waitReady(bool read, long long end) const {
        const long long left = end - realMs();
        return left > 0 && pn::pollSocket(fd_, read, !read, static_cast<int>(left)) > 0;
    }
    int fd_;
};

// A listening socket on a free loopback port.
class Listener {
public:
    Listener() : fd_(pn::listenTcp(kLoopback, 0, 32)) {}
    ~Listener() { pn::closeSocket(fd_); }
    std::uint16_t port() const { return portOf(fd_); }
    int acceptOne(int ms = 5000) {
        int fd = -1;
        waitFor(
            [&] {
                std::uint32_t ip = 0;
                std::uint16_t port = 0;
                fd = pn::acceptPeer(fd_, &ip, &port);
                return fd >= 0;
            },
            ms);
        return fd;
    }

private:
    int fd_;
};

// A port on which nothing listens: bound for a moment, then closed.
inline std::uint16_t closedPort() {
    const int fd = pn::listenTcp(kLoopback, 0, 1);
    const std::uint16_t port = portOf(fd);
    pn::closeSocket(fd);
    return port;
}

// The live children of an element that are network elements, in order.
inline std::vector<RecordingIo*> peersOf(Item& server) {
    std::vector<RecordingIo*> out;
    if (Child* child = server.getChild()) {
        for (int i = 0; i < child->size(); ++i) {
            Item* item = child->elementAt(i);
            if (item && !item->isDestroyed()) {
                if (auto* io = dynamic_cast<RecordingIo*>(item)) out.push_back(io);
            }
        }
    }
    return out;
}

// Frees what a test's element made under it.
inline void freeChildren(Item& element) {
    element.delAllChild();
    element.__tidy();
}

// Registers the connection kinds once for the whole test program.
inline void registerKindsOnce() {
    static const bool done = [] {
        IoConnect::registerKinds();
        return true;
    }();
    (void)done;
}

// The prototypes live until the end of the test program, as they live until shut-down.
class RegistryRelease : public ::testing::Environment {
public:
    void TearDown() override {
        IoConnect::releaseRegistry();
        UdpsConnect::releaseRegistry();
    }
};
inline ::testing::Environment* const registryRelease = ::testing::AddGlobalTestEnvironment(new RegistryRelease);

}  // namespace nettest
