#pragma once
// The room control: the classroom program's sink (a window or a callback), the notification thread
// that delivers every RoomEvent in order, the timer that refreshes the cached clock, the codec object
// held from Start to Stop, and the connection and room operations of RoomSession.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "PellvidCodec.h"
#include "RoomControl.h"
#include "RoomSession.h"
#include "timer/TimerService.h"
#include "VoiceSide.h"

namespace room {

class ClassroomCtrl final : public RoomEvents, public media::TimerSink {
public:
    static constexpr int kClockTimerId = 1;
    static constexpr int kClockTimerMs = 1000;
    static constexpr int kTimerRate = 5;

    // pellvidFolder: where "Pellvid.dll" lies (beside Roomlink's own file in an installation).
    ClassroomCtrl(VoiceSide& voice, std::filesystem::path pellvidFolder, RoomSession::Timing timing = {});
    ~ClassroomCtrl() override;
    ClassroomCtrl(const ClassroomCtrl&) = delete;
    ClassroomCtrl& operator=(const ClassroomCtrl&) = delete;

    int SetNotifyWindow(HWND window, UINT message);
    int SetNotifyCallback(RoomCallback callback, std::intptr_t user);
    int Start(int unused);
    void Stop();
    void MuteMicrophone() { voice_.mute(); }
    void UnmuteMicrophone() { voice_.unmute(); }
    RoomSession& session() { return session_; }

    // RoomEvents: queued for the notification thread.
    void raise(RoomEventCode code, std::intptr_t a) override;
    void raiseMessage(std::int32_t kind, std::uint32_t senderId, std::string_view text) override;
    void raiseTeacherText(std::string_view text) override;
    // TimerSink: entry 1 refreshes the cached clock.
    void OnTimer(int id, int arg) override;

private:
    enum class SinkMode { None, Window, Callback };
    bool loadCodec();
    void releaseCodec();
    void queue(RoomEventCode code, std::intptr_t a, const void* payload, std::size_t payloadLength);
    void notifyLoop();
    void deliver(RoomEvent* event);
    void freeQueued();

    VoiceSide& voice_;
    std::filesystem::path pellvidFolder_;
    RoomSession session_;
    media::TimerService timer_{media::Variant::Roomlink};

    std::mutex sinkLock_;
    SinkMode mode_ = SinkMode::None;
    HWND window_ = nullptr;
    UINT message_ = 0;
    RoomCallback callback_ = nullptr;
    std::intptr_t user_ = 0;

    bool started_ = false;
    std::atomic<bool> stop_{false};
    std::thread notifier_;
    std::mutex queueLock_;
    std::condition_variable queueSignal_;
    std::deque<RoomEvent*> queue_;
    // Records a window procedure was still running when Stop asked the delivery to end (Stop called
    // from inside that procedure): the receiver may still read them, so they are freed only with the
    // control.
    std::vector<RoomEvent*> stillLent_;

    void* codecLibrary_ = nullptr;
    PellvidCodec* codec_ = nullptr;
};

}  // namespace room
