#pragma once
// The control's side of the classroom server: one TCP connection with its frame writer and backlog,
// the receive thread that reads, splits, answers and keeps the link alive, the room state the frames
// build, and the room operations of the classroom program.
//
// Locks, always taken in this order: the connection lock (the record, parsing and the room-state
// changes it causes), the send lock (socket sends and the backlog), then the event queue's lock
// inside whatever raises an event.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "RoomDispatch.h"
#include "RoomEvents.h"
#include "RoomProtocol.h"
#include "RoomState.h"
#include "VoiceSide.h"
#include "platform/socket.h"

namespace room {

inline constexpr int kConnectTimeoutMs = 5000;
inline constexpr int kPassWaitMs = 500;
inline constexpr int kIdleWaitMs = 200;
inline constexpr std::int64_t kPingAfterSeconds = 10;
inline constexpr std::int64_t kDropAfterSeconds = 30;
inline constexpr std::size_t kReceiveBufferSize = 655360;
inline constexpr std::size_t kBacklogSize = 655360;

class RoomSession {
public:
    struct Timing {
        int connectTimeoutMs = kConnectTimeoutMs;
        int passWaitMs = kPassWaitMs;
        int idleWaitMs = kIdleWaitMs;
    };

    RoomSession(RoomEvents& events, VoiceSide& voice);
    explicit RoomSession(RoomEvents& events, VoiceSide& voice, Timing timing);
    ~RoomSession();
    RoomSession(const RoomSession&) = delete;
    RoomSession& operator=(const RoomSession&) = delete;

    // The cached clock: whole seconds of the monotonic clock, refreshed once a second by the control's
    // timer, so a change of the wall clock never looks like silence.
    void refreshClock();
    std::int64_t clockSeconds() const;

    // The receive thread runs from the control's Start to its Stop, connected or not. Starting clears
    // an earlier stop request; stopping wakes the thread and joins it.
    bool startReceiving();
    void stopReceiving();
    bool receiving() const { return thread_.joinable(); }

    int Connect(const char* host, std::uint16_t port, const char* token);
    void Disconnect();
    // Closes the socket and empties the record, the room left as it stands (the control's Stop).
    void closeConnection();
    int EnterRoom(std::uint32_t roomNumber);
    int LeaveRoom();
    int IsInRoom() const;
    int IsTeacher() const;
    const std::uint8_t* GetRoomInfo() const;
    int GetUser(std::uint32_t memberId, RoomUser* out) const;
    int GetSelf(RoomUser* out) const;
    int CloseUserVoice(std::uint32_t memberId);
    int OpenUserVoice(std::uint32_t memberId);
    int SendTeacherText(const char* text);
    const RoomUser* const* GetUserList();
    int SendChat(const char* text);

    // The frame writer: sends at once while the socket takes data, else keeps the bytes in the backlog;
    // 0 without a socket or when the backlog has no room for them.
    int send(const Bytes& frame);

    // Fault seam: the receive thread's next wait fails with this Windows Sockets code.
    void failNextWait(int code) { failNextWait_.store(code); }
    bool connected() const { return connected_.load(); }

private:
    void receiveLoop();
    // Under the connection lock.
    void resetRecord();
    void leaveRoomLocked();
    // Outside it, after leaving: the room's voice processes end and the microphone stops.
    void endVoice();
    void dropConnection();
    void readSocket();
    // Under the send lock.
    int sendLocked(const std::uint8_t* data, std::size_t length);
    int appendBacklog(const std::uint8_t* data, std::size_t length);
    std::size_t sendAll(const std::uint8_t* data, std::size_t length);
    int flushBacklog();
    void idleWait(int ms);
    bool stopRequested() const { return stop_.load(); }

    RoomEvents& events_;
    VoiceSide& voice_;
    Timing timing_;
    RoomState state_;
    RoomDispatch dispatch_;

    std::mutex connectionLock_;
    std::mutex sendLock_;
    int socket_ = platform::net::kNoSocket;
    std::uint64_t generation_ = 0;  // changes with every socket, so old readiness is never mistaken
    bool writable_ = false;
    std::int64_t lastReceive_ = 0;
    std::vector<std::uint8_t> receive_;
    std::size_t receiveFill_ = 0;
    std::vector<std::uint8_t> backlog_;
    std::size_t backlogFill_ = 0;
    std::atomic<bool> connected_{false};

    std::atomic<std::int64_t> clock_{0};
    std::atomic<bool> stop_{false};
    std::atomic<int> failNextWait_{0};
    std::mutex idleMutex_;
    std::condition_variable idleWake_;
    platform::net::EventSet readiness_;
    int watchedSocket_ = platform::net::kNoSocket;
    std::uint64_t watchedGeneration_ = 0;
    bool watchingWrite_ = false;
    std::thread thread_;
};

}  // namespace room
