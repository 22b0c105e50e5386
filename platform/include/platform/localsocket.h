#pragma once
// Unix sockets between processes of one user: the single-instance channel, the launch hand-off and the
// extension library's named events. A socket lives either as a file (in the user's runtime folder) or
// under an abstract name (no file; gone with its last descriptor). Whoever is on the other end is known
// by the kernel's credentials, never by what it says, and every wait for a peer is bounded.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/export.h"

namespace platform::local {

// Where a local socket lives.
class PLATFORM_API Address {
public:
    // A socket file; nothing when the path is empty or longer than an address holds.
    static std::optional<Address> file(const std::string& path);
    // An abstract name, cut to what an address holds (107 bytes).
    static Address abstract(const std::string& name);
    // A file of that name in the user's runtime folder (XDG_RUNTIME_DIR, when it is an absolute path to a
    // folder this user owns and the whole path fits), else the abstract name.
    static Address perUser(const std::string& name);

    bool isFile() const { return !abstract_; }
    // The file's path, or the abstract name (without its leading zero byte).
    const std::string& name() const { return name_; }

private:
    Address(std::string name, bool abstract) : name_(std::move(name)), abstract_(abstract) {}
    friend struct AddressBytes;

    std::string name_;
    bool abstract_ = false;
};

// Which user ids count as this process's own. By default only this process's user; tests narrow it.
class PLATFORM_API TrustedUsers {
public:
    using Test = bool (*)(unsigned uid);
    // null puts the default back.
    void set(Test test) { test_.store(test); }
    bool trusts(unsigned uid) const;
    // The connected stream's peer, as the kernel reports it (SO_PEERCRED); false when it cannot say.
    bool trustsPeer(int fd) const;

private:
    std::atomic<Test> test_{nullptr};
};

// The user id of the process at the other end of a connected stream socket.
PLATFORM_API std::optional<unsigned> peerUser(int fd);

// A blocking stream connection (closed on exec) to address; -1 when nobody listens there.
PLATFORM_API int connectStream(const Address& address);
// Reads exactly size bytes, waiting at most timeoutMs for each read; false on a timeout, an error or the
// peer's end before size bytes.
PLATFORM_API bool readAll(int fd, void* out, std::size_t size, int timeoutMs);
// Writes all of size bytes (a closed peer is an error, never a signal).
PLATFORM_API bool writeAll(int fd, const void* data, std::size_t size);

// A listening stream socket with a thread that hands each connection to a function, then closes it.
class PLATFORM_API Listener {
public:
    using Serve = std::function<void(int peer)>;

    Listener() = default;
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener();

    // Stops any earlier listening of this object, then listens at address. False when a live listener
    // already answers there, or no socket could be made. A file left by a listener that ended is
    // replaced; a new file is readable and writable by the user alone.
    bool start(const Address& address, Serve serve);
    // Stops the thread and removes the socket file.
    void stop();

private:
    void stopLocked();
    void run(int fd, const Serve& serve);

    std::mutex mutex_;
    std::thread thread_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
};

// A datagram socket bound to address (non-blocking, closed on exec, told each sender's credentials);
// -1 with errno in error when it cannot be bound (EADDRINUSE: someone holds the name).
PLATFORM_API int bindDatagram(const Address& address, int& error);
// Sends one datagram to address from a socket of its own; nothing is reported.
PLATFORM_API void sendDatagram(const Address& address, const void* data, std::size_t size);
// One datagram that waits on a bound socket (no wait): its size (cut to capacity) and its sender's user
// id when the kernel told it. Nothing when none waits.
struct Datagram {
    std::size_t size = 0;
    std::optional<unsigned> sender;
};
PLATFORM_API std::optional<Datagram> receiveDatagram(int fd, void* out, std::size_t capacity);

}  // namespace platform::local
