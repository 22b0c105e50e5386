/*
 * Runs one server connection from two sides: the program's calls change the record and send
 * frames, while the receive thread reads, parses and watches for silence. Both meet in the
 * connection record, guarded by the connection lock, and in the frame writer, guarded by the send
 * lock. A frame goes straight to the socket while it accepts data; after a short send the bytes
 * wait in the backlog until the receive thread sees the socket writable again. Each new or closed
 * socket changes generation_, which lets the thread recognise readiness that belongs to an earlier
 * one. Voice is ended after the connection lock is released.
 */
#include "RoomSession.h"

#include <sys/socket.h>

#include <cstring>
#include <fstream>

#include "platform/clock.h"

namespace room {

namespace net = platform::net;

RoomSession::RoomSession(RoomEvents& events, VoiceSide& voice) : RoomSession(events, voice, Timing{}) {}

// The writer handed to dispatch_ captures this, so the session must stay at one address; copying
// is deleted. Replies sent during parsing take the send lock while the connection lock is held,
// which keeps the lock order.
RoomSession::RoomSession(RoomEvents& events, VoiceSide& voice, Timing timing)
    : events_(events),
      voice_(voice),
      timing_(timing),
      dispatch_(state_, events_, voice_, [this](const Bytes& frame) { return send(frame); }),
      receive_(kReceiveBufferSize),
      backlog_(kBacklogSize) {}

RoomSession::~RoomSession() {
    // The thread is joined before the connection lock is taken: it needs that lock to finish its
    // pass, so joining while holding it would deadlock.
    stopReceiving();
    std::lock_guard connection(connectionLock_);
    resetRecord();
}

void RoomSession::refreshClock() { clock_.store(platform::monotonicMs() / 1000); }

std::int64_t RoomSession::clockSeconds() const {
    const std::int64_t cached = clock_.load();
    // Zero means refreshClock has not run yet, so the time is read directly.
    return cached != 0 ? cached : platform::monotonicMs() / 1000;
}

bool RoomSession::startReceiving() {
    if (thread_.joinable()) return true;
    if (!readiness_.valid()) return false;
    stop_.store(false);
    // A wake left over from an earlier stop would make the first wait return at once.
    readiness_.drainWake();
    thread_ = std::thread([this] { receiveLoop(); });
    return true;
}

void RoomSession::stopReceiving() {
    {
        // The flag changes under idleMutex_ so that it cannot slip in between idleWait's test of
        // it and its going to sleep, which would lose the notification.
        std::lock_guard idle(idleMutex_);
        stop_.store(true);
    }
    // The thread may be sleeping in idleWait or in the readiness wait, so both are woken before
    // the join.
    idleWake_.notify_all();
    readiness_.wake();
    if (thread_.joinable()) thread_.join();
}

// --- the connection record ---

void RoomSession::resetRecord() {
    std::lock_guard sending(sendLock_);
    // Not connected before the socket closes: whoever sees the peer gone must also see the session gone.
    connected_.store(false);
    if (socket_ != net::kNoSocket) {
        // The socket leaves the readiness set before it is closed, because the system may give the
        // same number to the next socket. It is not in the set if the receive thread has not yet
        // registered it.
        if (watchedSocket_ == socket_) {
            readiness_.remove(socket_);
            watchedSocket_ = net::kNoSocket;
        }
        net::closeSocket(socket_);
    }
    socket_ = net::kNoSocket;
    // Readiness already collected for the closed socket now fails the generation comparison in
    // receiveLoop. Unsent and half-received bytes are dropped with it, as they would corrupt the
    // next connection's stream.
    ++generation_;
    writable_ = false;
    receiveFill_ = 0;
    backlogFill_ = 0;
    lastReceive_ = 0;
}

// The room state is left as it stands; IsInRoom still turns to 0 because it also requires
// connected_.
void RoomSession::dropConnection() {
    events_.raise(RE_CONNECTION_LOST, 0);
    resetRecord();
}

// Returns 1 once the TCP connection stands and the login frame has been handed to the writer; the
// server's answer to the login arrives later as a frame of its own. The checks and the name lookup
// come before Disconnect, so a bad argument or an unknown host leaves the present connection
// untouched.
int RoomSession::Connect(const char* host, std::uint16_t port, const char* token) {
    if (host == nullptr || token == nullptr) return 0;
    const std::size_t tokenLength = std::strlen(token);
    if (tokenLength > kMaxTokenLength) return 0;  // it would not fit the login frame
    std::uint32_t ip = 0;
    if (net::resolveIPv4(host, &ip) != 0) return 0;
    Disconnect();

    std::lock_guard connection(connectionLock_);
    // Another caller may have connected between Disconnect's release of the lock and this point;
    // that socket is closed here rather than leaked.
    resetRecord();
    const int fd = net::tcpSocket();
    if (fd < 0) return 0;
    net::setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    if (net::connectStart(fd, ip, net::swapPort(port)) < 0) {
        net::closeSocket(fd);
        return 0;
    }
    // Writability alone does not prove success: a refused connection can also report ready, so the
    // error bit and the socket's pending error are checked too. The connection lock is held during
    // this wait, by default up to 5 seconds.
    const int ready = net::pollSocket(fd, false, true, timing_.connectTimeoutMs);
    if (ready < 0 || (ready & net::kReadyWrite) == 0 || (ready & net::kReadyError) != 0 ||
        net::pendingError(fd) != 0) {
        net::closeSocket(fd);
        return 0;
    }
    {
        std::lock_guard sending(sendLock_);
        socket_ = fd;
        ++generation_;
        writable_ = true;
        connected_.store(true);
    }
    // Set before the connection lock is released; with the 0 left by resetRecord, the receive
    // thread could take the new link for a long-silent one and drop it.
    lastReceive_ = clockSeconds();
    // The token is stored after Disconnect, whose state reset clears it.
    state_.setToken(token);
    voice_.setToken(token);
    // The receive thread may be idling without a socket: it should start watching this one now.
    idleWake_.notify_all();
    readiness_.wake();
    send(loginFrame(token));
    return 1;
}

void RoomSession::Disconnect() {
    bool left = false;
    {
        std::lock_guard connection(connectionLock_);
        // The leave frame has to be sent while the socket is still open, so this comes before
        // resetRecord. Anything still in the backlog by then is discarded.
        if (state_.inRoom()) {
            leaveRoomLocked();
            left = true;
        }
        state_.reset();
        resetRecord();
    }
    if (left) endVoice();
}

void RoomSession::closeConnection() {
    std::lock_guard connection(connectionLock_);
    resetRecord();
}

// --- room operations ---

void RoomSession::leaveRoomLocked() {
    send(leaveFrame());
    state_.reset();
}

void RoomSession::endVoice() {
    // Outside the connection lock: the Voicelinks may take a second to end, and meanwhile the receive
    // thread goes on (pings answered, events delivered) and the caller's window stays live. The voice
    // side keeps itself consistent; out of the room, nothing starts new voice.
    voice_.endVoiceProcesses();
    voice_.stopSending(false);
}

// A result of 1 means that the request was passed to the writer, not that the room was entered.
// When a room has to be left first, the lock is released for the voice to end and then taken
// again.
int RoomSession::EnterRoom(std::uint32_t roomNumber) {
    bool left = false;
    {
        std::lock_guard connection(connectionLock_);
        if (!connected_.load()) return 0;
        if (state_.inRoom()) {
            leaveRoomLocked();
            left = true;
        }
        if (!left) {
            send(enterFrame(roomNumber));
            return 1;
        }
    }
    // The old room's voice ends before the new room is asked for, so its reply starts fresh voice.
    endVoice();
    std::lock_guard connection(connectionLock_);
    // The link may have been lost or closed while the voice was ending, so the earlier test no
    // longer counts.
    if (!connected_.load()) return 0;
    send(enterFrame(roomNumber));
    return 1;
}

int RoomSession::LeaveRoom() {
    bool left = false;
    {
        std::lock_guard connection(connectionLock_);
        if (state_.inRoom()) {
            leaveRoomLocked();
            left = true;
        }
    }
    if (left) endVoice();
    return 1;
}

int RoomSession::IsInRoom() const { return connected_.load() && state_.inRoom() ? 1 : 0; }

int RoomSession::IsTeacher() const { return IsInRoom() && state_.role() == 1 ? 1 : 0; }

// The pointer leads into the room state's own buffer, which the next room entry overwrites; a
// caller who needs the data longer must copy it.
const std::uint8_t* RoomSession::GetRoomInfo() const { return IsInRoom() ? state_.roomInfo() : nullptr; }

int RoomSession::GetUser(std::uint32_t memberId, RoomUser* out) const {
    if (out == nullptr || !IsInRoom()) return 0;
    const auto found = state_.findMember(memberId);
    if (!found) return 0;
    *out = *found;
    return 1;
}

int RoomSession::GetSelf(RoomUser* out) const {
    if (out == nullptr) return 0;
    const auto found = state_.findMember(state_.ownId());
    if (!found) return 0;
    *out = *found;
    return 1;
}

int RoomSession::CloseUserVoice(std::uint32_t memberId) {
    // Leaving a room resets the role to 0, so this also refuses callers outside a room. The result
    // reports this permission, not the writer's answer.
    if (state_.role() != 1) return 0;
    send(voiceFrame(kCloseVoice, memberId));
    return 1;
}

int RoomSession::OpenUserVoice(std::uint32_t memberId) {
    if (state_.role() != 1) return 0;
    send(voiceFrame(kOpenVoice, memberId));
    return 1;
}

int RoomSession::SendTeacherText(const char* text) {
    if (state_.role() != 1 || text == nullptr || *text == 0) return 0;
    return send(teacherTextFrame(text));
}

// The array and its records belong to the room state and last until the next call or until the
// room is left.
const RoomUser* const* RoomSession::GetUserList() {
    if (!IsInRoom()) return nullptr;
    return state_.buildOrderedList();
}

int RoomSession::SendChat(const char* text) {
    if (text == nullptr || !IsInRoom()) return 0;
    return send(chatFrame(text, state_.ownId(), state_.role() == 1));
}

// --- the frame writer ---

int RoomSession::send(const Bytes& frame) {
    std::lock_guard sending(sendLock_);
    return sendLocked(frame.data(), frame.size());
}

// Returns how many bytes the socket took. A full socket and a failed one both end the loop, and
// the callers keep the remainder in the backlog in either case.
std::size_t RoomSession::sendAll(const std::uint8_t* data, std::size_t length) {
    std::size_t sent = 0;
    while (sent < length) {
        const int n = net::sendBytes(socket_, data + sent, static_cast<int>(length - sent));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    return sent;
}

int RoomSession::appendBacklog(const std::uint8_t* data, std::size_t length) {
    // Comparing with the space left avoids an overflowing sum. The bytes are taken whole or not at
    // all, so no partial piece is added.
    if (length > kBacklogSize - backlogFill_) return 0;
    std::memcpy(backlog_.data() + backlogFill_, data, length);
    backlogFill_ += length;
    return 1;
}

int RoomSession::sendLocked(const std::uint8_t* data, std::size_t length) {
    if (socket_ == net::kNoSocket) return 0;
    // While older bytes wait, new ones must queue behind them; sending directly would put this
    // frame in the middle of another.
    if (!writable_) return appendBacklog(data, length);
    if (backlogFill_ > 0) {
        const std::size_t sent = sendAll(backlog_.data(), backlogFill_);
        if (sent < backlogFill_) {
            // If the socket takes 400 of 1000 waiting bytes, the other 600 move to the front and a
            // new 10-byte frame follows them, making 610.
            std::memmove(backlog_.data(), backlog_.data() + sent, backlogFill_ - sent);
            backlogFill_ -= sent;
            writable_ = false;
            return appendBacklog(data, length);
        }
        backlogFill_ = 0;
    }
    const std::size_t sent = sendAll(data, length);
    if (sent < length) {
        // Clearing writable_ makes the receive loop ask for write readiness on its next pass. The
        // backlog is empty here, so the rest of the frame has the full kBacklogSize available.
        writable_ = false;
        return appendBacklog(data + sent, length - sent);
    }
    return 1;
}

int RoomSession::flushBacklog() {
    std::lock_guard sending(sendLock_);
    if (socket_ == net::kNoSocket) return 0;
    const std::size_t sent = sendAll(backlog_.data(), backlogFill_);
    if (sent < backlogFill_) {
        std::memmove(backlog_.data(), backlog_.data() + sent, backlogFill_ - sent);
        backlogFill_ -= sent;
        writable_ = false;
        return 0;
    }
    backlogFill_ = 0;
    return 1;
}

// --- the receive thread ---

void RoomSession::idleWait(int ms) {
    std::unique_lock idle(idleMutex_);
    // The predicate ends the wait at once on a stop request, even one made before the wait began.
    idleWake_.wait_for(idle, std::chrono::milliseconds(ms), [this] { return stop_.load(); });
}

void RoomSession::readSocket() {
    const std::size_t room = kReceiveBufferSize - receiveFill_;
    const int n = net::recvBytes(socket_, receive_.data() + receiveFill_, static_cast<int>(room));
    // Errors come back as negated codes. Having nothing to read is no failure, whereas 0 means
    // that the peer closed the connection and ends it like an error.
    if (n == -net::kWouldBlock) return;
    if (n <= 0) {
        dropConnection();
        return;
    }
    // New bytes follow the incomplete frame kept from the last read; parse then lowers the fill to
    // what is still incomplete.
    receiveFill_ += static_cast<std::size_t>(n);
    lastReceive_ = clockSeconds();
    // A length the parser cannot step over would leave the stream stuck for ever: drop it now.
    if (dispatch_.parse(receive_.data(), receiveFill_, kReceiveBufferSize) == RoomDispatch::Parse::BadLength) {
        dropConnection();
    }
}

// Each pass checks the silence and updates the watched socket under the locks, waits without them
// so that the program's calls can proceed, then handles the results under the connection lock
// again.
void RoomSession::receiveLoop() {
    std::vector<net::EventSet::Ready> ready;
    while (!stopRequested()) {
        std::uint64_t generation = 0;
        {
            std::unique_lock connection(connectionLock_);
            if (socket_ != net::kNoSocket) {
                const std::int64_t silence = clockSeconds() - lastReceive_;
                // Both limits are exclusive and in whole seconds: from 11 seconds of silence each
                // pass sends a ping, and at 31 the connection is dropped. A dropped socket is then
                // caught by the next test.
                if (silence > kDropAfterSeconds) dropConnection();
                else if (silence > kPingAfterSeconds) send(pingFrame());
            }
            if (socket_ == net::kNoSocket) {
                // Connect needs this lock to install a socket, so it must not be held while
                // idling.
                connection.unlock();
                idleWait(timing_.idleWaitMs);
                continue;
            }
            generation = generation_;
            std::lock_guard sending(sendLock_);
            const bool wantWrite = !writable_;
            // The generation is compared as well as the number, because a new socket can be given
            // the number of the closed one and would otherwise go unregistered.
            if (watchedGeneration_ != generation || watchedSocket_ != socket_) {
                if (watchedSocket_ != net::kNoSocket) readiness_.remove(watchedSocket_);
                readiness_.add(socket_, generation, wantWrite);
                watchedSocket_ = socket_;
                watchedGeneration_ = generation;
                watchingWrite_ = wantWrite;
            } else if (watchingWrite_ != wantWrite) {
                readiness_.modify(socket_, generation, wantWrite);
                watchingWrite_ = wantWrite;
            }
        }

        int count = readiness_.wait(ready, 8, timing_.passWaitMs);
        // The exchange clears the injected code, so it fails a single wait.
        if (const int injected = failNextWait_.exchange(0); injected != 0) count = -injected;
        if (count < 0) {
            const char* description = net::socketErrorDescription(-count);
            // Truncating keeps just the latest failure in the log.
            std::ofstream log("errlog.txt", std::ios::binary | std::ios::trunc);
            log << "错误[select]：" << (description ? description : "") << "\n";
            log.close();
            events_.raise(RE_RECEIVE_FAILED, 0);
            // The loop ends here, but the thread must still be joined by stopReceiving.
            return;
        }
        if (count == 0) continue;

        std::lock_guard connection(connectionLock_);
        // An entry handled earlier in this loop may have dropped the connection, so each one is
        // compared with the current generation_ rather than the copy taken before the wait.
        for (const auto& entry : ready) {
            if (entry.token == net::EventSet::kWakeToken) {
                readiness_.drainWake();
                continue;
            }
            if (entry.token != generation_ || socket_ == net::kNoSocket) continue;  // an old socket's
            if (entry.bits & net::kReadyWrite) {
                {
                    std::lock_guard sending(sendLock_);
                    writable_ = true;
                }
                // Called after the inner lock is released, since flushBacklog takes the send lock
                // itself.
                flushBacklog();
            }
            // Hang-ups and errors also go through a read, whose result decides whether the
            // connection is dropped.
            if (entry.bits & (net::kReadyRead | net::kReadyHangUp | net::kReadyError)) readSocket();
        }
    }
}

}  // namespace room
