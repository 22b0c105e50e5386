#include "ClassroomCtrl.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/dynlib.h"
#include "platform/window.h"

namespace room {

ClassroomCtrl::ClassroomCtrl(VoiceSide& voice, std::filesystem::path pellvidFolder, RoomSession::Timing timing)
    : voice_(voice), pellvidFolder_(std::move(pellvidFolder)), session_(*this, voice, timing) {}

ClassroomCtrl::~ClassroomCtrl() {
    Stop();
    for (RoomEvent* event : stillLent_) std::free(event);
}

int ClassroomCtrl::SetNotifyWindow(HWND window, UINT message) {
    std::lock_guard guard(sinkLock_);
    if (mode_ != SinkMode::None || !platform::isWindow(window)) return 0;
    mode_ = SinkMode::Window;
    window_ = window;
    message_ = message;
    return 1;
}

int ClassroomCtrl::SetNotifyCallback(RoomCallback callback, std::intptr_t user) {
    std::lock_guard guard(sinkLock_);
    if (mode_ != SinkMode::None || callback == nullptr) return 0;
    mode_ = SinkMode::Callback;
    callback_ = callback;
    user_ = user;
    return 1;
}

int ClassroomCtrl::Start(int) {
    if (started_) return 1;
    Stop();  // nothing of an earlier run remains
    {
        std::lock_guard guard(sinkLock_);
        if (mode_ == SinkMode::None) return 0;
    }
    if (!timer_.Init(kTimerRate) || !timer_.Start()) return 0;
    if (!voice_.open()) return 0;
    stop_.store(false);
    if (!session_.startReceiving()) return 0;
    if (notifier_.joinable()) return 0;  // still inside the callback that stopped the control
    notifier_ = std::thread([this] { notifyLoop(); });
    session_.refreshClock();
    if (timer_.Schedule(this, kClockTimerMs, true, kClockTimerId) == 0) return 0;
    if (codec_ == nullptr && !loadCodec()) return 0;
    started_ = true;
    return 1;
}

void ClassroomCtrl::Stop() {
    // Both threads are woken and joined, not waited for a while and then left running: nothing they
    // use is freed under them, and a delivery to a window whose thread is the one stopping is
    // withdrawn instead of waiting for an answer that cannot come.
    stop_.store(true);
    session_.stopReceiving();
    {
        std::lock_guard guard(queueLock_);
        queueSignal_.notify_all();
    }
    // A callback that stops the control runs on the notification thread itself: that thread ends as
    // the callback returns, and the next Start or Stop from another thread joins it.
    if (notifier_.joinable() && notifier_.get_id() != std::this_thread::get_id()) notifier_.join();
    timer_.Stop();
    session_.closeConnection();
    voice_.close();
    releaseCodec();
    freeQueued();
    started_ = false;
}

namespace {

// The codec library at a path, loaded on first use and kept for the rest of the process. Unloading it
// would unload libavcodec and the libraries it brings, and the blocks those made as they loaded would
// be left without an owner (the leak checker reports them); a room entered again finds it ready.
void* keptCodecLibrary(const std::filesystem::path& file) {
    static std::mutex lock;
    static std::map<std::filesystem::path, void*> libraries;
    std::lock_guard guard(lock);
    void*& library = libraries[file];
    if (library == nullptr) library = platform::loadLibrary(file);
    return library;
}

}  // namespace

bool ClassroomCtrl::loadCodec() {
    codecLibrary_ = keptCodecLibrary(pellvidFolder_ / "Pellvid.dll");
    if (codecLibrary_ == nullptr) return false;
    auto factory = reinterpret_cast<GetPellvidClassObjectFunction>(
        platform::findSymbol(codecLibrary_, "GetPellvidClassObject"));
    PellvidCodec* codec = nullptr;
    if (factory == nullptr || factory(&kPellvidCodecId, &codec) != S_OK || codec == nullptr ||
        codec->Open == nullptr || codec->Open(kPellvidQcif, kPellvidKeyFrameInterval) == 0) {
        codecLibrary_ = nullptr;
        return false;
    }
    codec_ = codec;
    return true;
}

void ClassroomCtrl::releaseCodec() {
    if (codec_ != nullptr && codec_->Close != nullptr) codec_->Close();
    codec_ = nullptr;
    codecLibrary_ = nullptr;
}

void ClassroomCtrl::OnTimer(int id, int) {
    if (id == kClockTimerId) session_.refreshClock();
}

// --- events ---

void ClassroomCtrl::queue(RoomEventCode code, std::intptr_t a, const void* payload, std::size_t payloadLength) {
    auto* event = static_cast<RoomEvent*>(std::malloc(sizeof(RoomEvent) + payloadLength));
    if (event == nullptr) return;
    event->code = code;
    event->a = a;
    event->b = 0;
    if (payload != nullptr) {
        auto* copy = reinterpret_cast<std::uint8_t*>(event) + sizeof(RoomEvent);
        std::memcpy(copy, payload, payloadLength);
        event->a = reinterpret_cast<std::intptr_t>(copy);
    }
    {
        std::lock_guard guard(queueLock_);
        queue_.push_back(event);
    }
    queueSignal_.notify_all();
}

void ClassroomCtrl::raise(RoomEventCode code, std::intptr_t a) {
    queue(code, a, nullptr, 0);
}

void ClassroomCtrl::raiseMessage(std::int32_t kind, std::uint32_t senderId, std::string_view text) {
    std::vector<std::uint8_t> payload(kRoomMessageHeader + text.size() + 1, 0);
    std::memcpy(payload.data(), &kind, 4);
    std::memcpy(payload.data() + 4, &senderId, 4);
    std::memcpy(payload.data() + kRoomMessageHeader, text.data(), text.size());
    queue(RE_MESSAGE, 0, payload.data(), payload.size());
}

void ClassroomCtrl::raiseTeacherText(std::string_view text) {
    std::vector<std::uint8_t> payload(text.begin(), text.end());
    payload.push_back(0);
    queue(RE_TEACHER_TEXT, 0, payload.data(), payload.size());
}

void ClassroomCtrl::notifyLoop() {
    for (;;) {
        RoomEvent* event = nullptr;
        {
            std::unique_lock guard(queueLock_);
            queueSignal_.wait(guard, [this] { return stop_.load() || !queue_.empty(); });
            if (stop_.load()) return;
            event = queue_.front();
            queue_.pop_front();
        }
        deliver(event);
    }
}

void ClassroomCtrl::deliver(RoomEvent* event) {
    SinkMode mode;
    HWND window;
    UINT message;
    RoomCallback callback;
    std::intptr_t user;
    {
        std::lock_guard guard(sinkLock_);
        mode = mode_;
        window = window_;
        message = message_;
        callback = callback_;
        user = user_;
    }
    if (mode == SinkMode::Callback) {
        callback(event->code, event->a, event->b, user);
    } else if (mode == SinkMode::Window && platform::isWindow(window)) {
        const auto outcome = platform::sendMessageAbortable(window, message, reinterpret_cast<WPARAM>(event), 0,
                                                            stop_, nullptr);
        if (outcome == platform::SendOutcome::LeftRunning) {
            std::lock_guard guard(queueLock_);
            stillLent_.push_back(event);
            return;
        }
    }
    std::free(event);
}

void ClassroomCtrl::freeQueued() {
    std::lock_guard guard(queueLock_);
    for (RoomEvent* event : queue_) std::free(event);
    queue_.clear();
}

}  // namespace room
