#pragma once
// Recording doubles of what the control talks to besides the server: the voice side (its own issue
// builds the real one) and the event queue, for tests that drive the protocol without threads.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "RoomEvents.h"
#include "VoiceSide.h"

namespace roomtest {

class RecordingVoiceSide : public room::VoiceSide {
public:
    // Set by the test while the receive thread reads them.
    std::atomic<bool> capable{true};       // audio capture and output present
    std::atomic<bool> sendingWorks{true};  // startSending's answer
    std::atomic<bool> openWorks{true};

    bool open() override { return note("open"), openWorks; }
    void close() override { note("close"); }
    bool audioCapable() override { return capable; }
    void setToken(std::string_view token) override { note("token " + std::string(token)); }
    bool startVoiceProcess(std::uint32_t serverIp, std::uint16_t port, std::uint32_t ownId) override {
        note("process " + dotted(serverIp) + ":" + std::to_string(port) + " id " + std::to_string(ownId));
        return true;
    }
    void endVoiceProcesses() override {
        note("end processes");
        if (whileEnding) whileEnding();
    }
    // Runs while the voice processes end (as a Voicelink slow to end would take its time).
    std::function<void()> whileEnding;
    bool startSending(std::uint32_t ip, std::uint16_t port) override {
        note("send " + dotted(ip) + ":" + std::to_string(static_cast<std::uint16_t>(port << 8 | port >> 8)));
        return sendingWorks;
    }
    void stopSending(bool release) override { note(release ? "stop release" : "stop keep"); }
    void mute() override { note("mute"); }
    void unmute() override { note("unmute"); }

    std::vector<std::string> calls() {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    std::vector<std::string> takeCalls() {
        std::lock_guard guard(mutex_);
        return std::exchange(calls_, {});
    }

private:
    static std::string dotted(std::uint32_t networkOrder) {
        const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
        return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
               std::to_string(b[3]);
    }
    void note(std::string call) {
        std::lock_guard guard(mutex_);
        calls_.push_back(std::move(call));
    }
    std::mutex mutex_;
    std::vector<std::string> calls_;
};

struct SeenEvent {
    int code = 0;
    std::intptr_t a = 0;
    std::int32_t kind = 0;
    std::uint32_t sender = 0;
    std::string text;
    bool operator==(const SeenEvent&) const = default;
};

class RecordingEvents : public room::RoomEvents {
public:
    void raise(room::RoomEventCode code, std::intptr_t a) override { add({code, a, 0, 0, {}}); }
    void raiseMessage(std::int32_t kind, std::uint32_t sender, std::string_view text) override {
        add({room::RE_MESSAGE, 0, kind, sender, std::string(text)});
    }
    void raiseTeacherText(std::string_view text) override {
        add({room::RE_TEACHER_TEXT, 0, 0, 0, std::string(text)});
    }
    std::vector<SeenEvent> take() {
        std::lock_guard guard(mutex_);
        return std::exchange(events_, {});
    }

private:
    void add(SeenEvent event) {
        std::lock_guard guard(mutex_);
        events_.push_back(std::move(event));
    }
    std::mutex mutex_;
    std::vector<SeenEvent> events_;
};

}  // namespace roomtest
