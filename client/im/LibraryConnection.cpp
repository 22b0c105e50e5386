// The IM library's settings file, its connection to the server (PROTOCOL.md) and the library's
// thread, which sends the queued requests, reads the server and hands events to the client.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "im/Library.h"
#include "platform/paths.h"
#include "platform/window.h"

namespace wobbin {

namespace {

// Starts and ends one connection at a time and runs the loop that serves it. Other threads only
// put encoded frames into outbox_ and deadlines into pending_, both under mutex_; the library's
// thread wakes, sends the frames, reads answers, expires overdue requests and then delivers the
// resulting events. A client calls initialize, startNetwork and openChannel for both channels
// before isNetworkReady reports 1. After shutdown, closing_ stays set until initialize clears it,
// so startNetwork fails in between.
std::chrono::milliseconds requestTimeout() {
    // Text that is not a number gives 0 in atoi and falls back to ten seconds, as does a negative
    // value; "250" gives 250 ms.
    if (const char* ms = std::getenv("QEL_IM_TIMEOUT_MS"); ms && std::atoi(ms) > 0)
        return std::chrono::milliseconds(std::atoi(ms));
    return std::chrono::seconds(10);
}

}  // namespace

std::atomic<bool> libraryEnded{false};

fs::path libraryFolder() {
    // A variable that is set but empty counts as unset.
    if (const char* folder = std::getenv("QEL_IM_FOLDER"); folder && *folder) return folder;
    return platform::modulePath(reinterpret_cast<const void*>(&libraryFolder)).parent_path();
}

// A program that ends without Shutdown: the library's thread stops (no callback runs any more)
// rather than the process ending in std::terminate.
// What the client wrote into lent phonebook records since the last write reaches the file too: the
// process may end with a list still lent and no Shutdown.
Library::~Library() {
    // The flag goes up before the wake, so the woken thread sees it in its loop condition and
    // leaves.
    closing_ = true;
    events_.wake();
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard lock(mutex_);
        writeLentPhonebook();
    }
    libraryEnded = true;
}

// Also starts afresh after a Shutdown.
std::int32_t Library::initialize() {
    // Joined before the lock is taken, because the ending thread still needs mutex_ itself.
    if (closing_ && thread_.joinable()) thread_.join();
    std::lock_guard lock(mutex_);
    // Without a Shutdown before it, a repeated call only reads the settings again and keeps the
    // callback, the login state and the queued requests.
    if (closing_) {
        closing_ = false;
        callback_ = nullptr;
        owner_ = nullptr;
        channels_ = 0;
        pending_.clear();
        outbox_.clear();
        online_ = false;
        own_.clear();
        detail_.clear();
        contacts_.clear();
        balance_ = 0;
        songTypes_.clear();
        songTypesKnown_ = false;
        dialed_.clear();
        dialedKnown_ = false;
        searchCriteria_.clear();
        pendingProfile_.clear();
        pendingPassword_.clear();
    }
    folder_ = libraryFolder();
    const fs::path file = folder_ / "Config.ini";
    std::string error;
    std::ifstream in(file, std::ios::binary);
    IniFile ini;
    // A missing file is no error: the configuration is then built from an empty IniFile. A file
    // that does not parse fails the call and leaves config_ as it was.
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        auto parsed = parseIni(text.str(), error);
        if (!parsed) {
            std::fprintf(stderr, "Wobbin: %s: %s\n", file.c_str(), error.c_str());
            return kFail;
        }
        ini = std::move(*parsed);
    }
    auto config = configFromIni(std::move(ini), error);
    if (!config) {
        std::fprintf(stderr, "Wobbin: %s: %s\n", file.c_str(), error.c_str());
        return kFail;
    }
    config_ = std::move(*config);
    initialized_ = true;
    return 0;
}

// Both values change under one lock, so deliver never pairs a new callback with the old owner. A
// batch already being delivered keeps the pair it copied, and events that arrive while no callback
// is set are dropped.
std::int32_t Library::setEventCallback(ImEventCallback callback, void* owner) {
    std::lock_guard lock(mutex_);
    callback_ = callback;
    owner_ = owner;
    return 0;
}

// Connects to the server. Loopback only, where a refusal or an accept comes back at once; the
// wait is bounded all the same.
std::int32_t Library::startNetwork() {
    std::unique_lock lock(mutex_);
    if (!initialized_ || closing_) return kFail;
    if (connected_) return 0;
    if (thread_.joinable()) {
        // The old thread may still be in its last deliver, whose callback may call into the
        // library and need mutex_; joining with the lock held could then block forever.
        lock.unlock();
        thread_.join();  // the thread of a lost connection has ended
        lock.lock();
    }
    std::uint32_t ip = 0;
    if (net::resolveIPv4(config_.serverAddress.c_str(), &ip) != 0) return kFail;
    std::string error;
    const int fd = connectServer(storedProxy(), ip, config_.serverPort, error);
    if (fd < 0) {
        std::fprintf(stderr, "Wobbin: no connection to the server\n");
        return kFail;
    }
    fd_ = fd;
    connected_ = true;
    // Cleared before the thread starts: set afterwards, it could overwrite the true of a thread
    // that ended quickly, and shutdown would wait without end.
    threadDone_ = false;
    // A fresh reader, so that part of a frame left from the previous connection is not joined to
    // the new stream.
    reader_ = protocol::FrameReader{};
    thread_ = std::thread([this] { run(); });
    return 0;
}

std::int32_t Library::openChannel(std::int32_t channel) {
    std::lock_guard lock(mutex_);
    if (!connected_ || (channel != 1 && channel != 2)) return kFail;
    // Channels 1 and 2 set bits 2 and 4, so both open make the 6 that isNetworkReady compares
    // with.
    channels_ |= 1 << channel;
    return 0;
}

std::int32_t Library::isNetworkReady() {
    std::lock_guard lock(mutex_);
    return connected_ && channels_ == 6 ? 1 : 0;
}

// Sets the closing flag (no callback starts after it), then waits for the library's thread while
// answering messages sent to this thread, so a callback blocked in a send to it can finish.
std::int32_t Library::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (closing_) return 0;
        closing_ = true;
    }
    events_.wake();
    if (thread_.joinable()) {
        while (!threadDone_.load()) {
            MSG message;
            // PM_NOREMOVE leaves posted messages in the queue for the client's own message loop.
            platform::peekMessage(&message, nullptr, platform::PM_NOREMOVE);
            platform::waitMessage(5);
        }
        thread_.join();
    }
    sounds_.release();
    std::lock_guard lock(mutex_);
    dropLentPhonebook();
    // Closed only after the join, so the thread never reads or sends on a descriptor that is
    // already closed. After a lost connection fd_ is already -1.
    if (fd_ >= 0) net::closeSocket(fd_);
    fd_ = -1;
    connected_ = false;
    initialized_ = false;
    return 0;
}

// Under the lock.
std::uint32_t Library::queueRequest(MessageType type, std::vector<std::string> fields) {
    const std::uint32_t id = nextRequest_++;
    if (nextRequest_ == 0) nextRequest_ = 1;  // 0 marks a push
    if (auto frame = protocol::encode(Message{static_cast<std::uint16_t>(type), id, std::move(fields)})) {
        outbox_.push_back(std::move(*frame));
        // The deadline counts from queueing, not from sending. Frame and entry are added under the
        // same lock, so take finds the entry when the answer comes.
        pending_[id] = Pending{type, Clock::now() + requestTimeout()};
        events_.wake();
    }
    return id;
}

void Library::run() {
    events_.add(fd_, 1, false);
    std::vector<net::EventSet::Ready> ready;
    std::vector<ImEventCopy> toDeliver;
    bool lost = false;
    while (!closing_ && !lost) {
        events_.wait(ready, 8, waitMs());
        // Drained before the outbox is emptied: a request queued after this point leaves its wake
        // pending, and the next wait returns at once. In the reverse order that wake could be
        // swallowed and the frame would sit for up to 200 ms.
        events_.drainWake();
        lost = !flushOutbox();
        for (const auto& r : ready)
            if (r.token == 1 && !readServer(toDeliver)) lost = true;
        expireRequests(toDeliver);
        deliver(toDeliver);
    }
    events_.remove(fd_);
    {
        std::lock_guard lock(mutex_);
        // When closing, shutdown does the cleanup instead. On a loss the outstanding requests are
        // dropped without time-out events; the client gets a single logged-out event, and only if
        // it was online.
        if (lost && !closing_) {
            net::closeSocket(fd_);
            fd_ = -1;
            connected_ = false;
            channels_ = 0;
            pending_.clear();
            outbox_.clear();
            if (online_) {
                online_ = false;
                toDeliver.push_back(ImEventCopy{kEventLoggedOut, 0, 0, {}, false, false});
            }
        }
    }
    // Outside the lock, since the callback may call library operations that take mutex_.
    deliver(toDeliver);
    threadDone_ = true;
}

int Library::waitMs() {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return 200;
    auto next = Clock::time_point::max();
    for (const auto& [id, p] : pending_) next = std::min(next, p.deadline);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
    // The cast cuts fractions off, so 1 ms is added to avoid waking just before the deadline: 0.4
    // ms left becomes 0 and waits 1. A deadline 3 ms past gives -2, clamped to 0, and 5000 ms left
    // is capped at 200.
    return static_cast<int>(std::clamp<long long>(ms + 1, 0, 200));
}

bool Library::flushOutbox() {
    std::deque<std::vector<std::uint8_t>> frames;
    int fd;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole queue at once lets other threads go on queueing while the sends run
        // unlocked.
        frames.swap(outbox_);
        fd = fd_;
    }
    for (const auto& frame : frames) {
        std::size_t sent = 0;
        for (int rounds = 0; sent < frame.size(); ++rounds) {
            // Bounds each frame to 101 passes, about five seconds if every one waits its full 50
            // ms. A false result makes run treat the connection as lost, so the unsent rest is not
            // kept.
            if (rounds > 100) return false;
            const int n = net::sendBytes(fd, frame.data() + sent, static_cast<int>(frame.size() - sent));
            if (n > 0) sent += static_cast<std::size_t>(n);
            else if (n == -net::kWouldBlock) net::pollSocket(fd, false, true, 50);
            else return false;
        }
    }
    return true;
}

bool Library::readServer(std::vector<ImEventCopy>& out) {
    std::uint8_t buffer[8192];
    const int n = net::recvBytes(fd_, buffer, sizeof buffer);
    if (n == -net::kWouldBlock) return true;
    // Zero bytes means that the server closed the connection.
    if (n <= 0) return false;
    std::vector<Message> messages;
    const bool open = reader_.feed(buffer, static_cast<std::size_t>(n), messages);
    std::lock_guard lock(mutex_);
    // Messages completed before a break in the stream are still taken, and run delivers their
    // events before it ends.
    for (const Message& m : messages) take(m, out);
    if (!open) std::fprintf(stderr, "Wobbin: the server's stream broke: %s\n", reader_.error().c_str());
    return open;
}

void Library::expireRequests(std::vector<ImEventCopy>& out) {
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.deadline > now) {
            ++it;
            continue;
        }
        // Where an answer would carry the server's result byte, most of these events carry 255
        // instead. Types not listed, such as Balance, expire without an event.
        switch (it->second.type) {
        case MessageType::Login: out.push_back(ImEventCopy{kEventLoginResult, 255, 0, {}, false, false}); break;
        case MessageType::RegisterAccount: out.push_back(ImEventCopy{kEventTimeOut, 3, 0, {}, false, false}); break;
        case MessageType::SendChat: out.push_back(ImEventCopy{kEventChatSent, 255, 0, {}, false, false}); break;
        case MessageType::CheckAccount: out.push_back(ImEventCopy{kEventTimeOut, 5, 0, {}, false, false}); break;
        case MessageType::ProposeAccount: out.push_back(ImEventCopy{kEventTimeOut, 6, 0, {}, false, false}); break;
        case MessageType::ChangePassword: out.push_back(ImEventCopy{kEventPassword, 255, 0, {}, false, false}); break;
        case MessageType::UpdateProfile: out.push_back(ImEventCopy{kEventProfileChange, 3, 0, {}, false, false}); break;
        case MessageType::ChargeCard: out.push_back(ImEventCopy{kEventTopUp, 255, 0, {}, false, false}); break;
        case MessageType::ApplyFriend: out.push_back(ImEventCopy{kEventFriendAnswer, 255, 0, {}, false, false}); break;
        default: break;
        }
        pendingProfile_.erase(it->first);
        pendingPassword_.erase(it->first);
        // With the entry gone, an answer that comes later finds no match in take and is ignored,
        // so the client does not get a second result.
        it = pending_.erase(it);
    }
}

}  // namespace wobbin
