#pragma once
// Roomlink's voice side: the UDP voice socket the microphone is sent from, the list of audio devices,
// one Voicelink process per voice port of the room, and the microphone graph whose renderer codes every
// 20 ms as one iLBC frame and sends it to the voice target.
//
// Process starts and graph work run in order on a voice worker of its own (from open to close), never
// on the control's receive thread or under its connection lock. The boxes they show (a process that
// cannot start, "无法找到麦克风输入端") go to the platform's box thread, so a box left open holds
// neither the worker nor the room's Stop, which joins it. The worker raises RE_MICROPHONE_ON when sending
// has started; a stop asked for after the start but before it was done withholds it.
#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "IlbcCodec.h"
#include "RoomEvents.h"
#include "VoiceSide.h"
#include "graph/GraphHolder.h"
#include "net/NetSocket.h"
#include "platform/process.h"

namespace voice {

// The audio devices found at open, names in GBK of at most 127 bytes.
struct MediaDevices {
    std::vector<std::string> capture;
    std::vector<std::string> output;
};
// The system's devices: SDL's capture devices and sound outputs.
MediaDevices systemMediaDevices();
// A device name from SDL (UTF-8) as the list keeps it: GBK, cut to 127 bytes without splitting a
// character.
std::string deviceName(const std::string& utf8);

// The microphone graph's renderer: whole 160-sample frames from a sample queue, each coded and sent as
// one 46-byte voice datagram, sequence numbers from 1. Called on the capture graph's streaming thread.
class VoiceRenderer final : public media::WaveConsumer {
public:
    VoiceRenderer(media::NetSocket& socket, const media::NetAddress& target);
    void OnWaveData(const std::uint8_t* pcm, int length) override;
    std::uint32_t nextSequence() const { return sequence_; }

private:
    media::NetSocket& socket_;
    media::NetAddress target_;
    IlbcCodec codec_;
    bool codecReady_ = false;
    std::uint32_t sequence_ = 1;
    std::vector<std::int16_t> queue_;  // samples waiting for a whole frame
};

class RoomVoiceSide final : public room::VoiceSide {
public:
    static constexpr int kEndWaitMs = 1000;  // SIGTERM, then SIGKILL after this long

    // programFolder: where "Voicelink.dll" lies. devices: the device list (the system's by default).
    explicit RoomVoiceSide(std::filesystem::path programFolder,
                           std::function<MediaDevices()> devices = systemMediaDevices);
    ~RoomVoiceSide() override;
    RoomVoiceSide(const RoomVoiceSide&) = delete;
    RoomVoiceSide& operator=(const RoomVoiceSide&) = delete;

    // Where RE_MICROPHONE_ON goes; set once before open.
    void bindEvents(room::RoomEvents* events) { events_ = events; }

    bool open() override;
    void close() override;
    bool audioCapable() override;
    void setToken(std::string_view token) override;
    bool startVoiceProcess(std::uint32_t serverIp, std::uint16_t port, std::uint32_t ownId) override;
    void endVoiceProcesses() override;
    // Queued for the worker: false, as sending has not started yet (the worker raises RE_MICROPHONE_ON).
    bool startSending(std::uint32_t targetIp, std::uint16_t targetPort) override;
    void stopSending(bool release) override;
    void mute() override;
    void unmute() override;

    // For tests: waits until the worker has done everything queued so far.
    void drain();
    // The processes started and not ended: port and process id.
    std::vector<std::pair<std::uint16_t, int>> processes();
    std::uint16_t socketPort() const { return socket_.boundPort(); }
    const media::GraphHolder& graph() const { return graph_; }

private:
    struct Helper {
        std::uint16_t port = 0;
        platform::Process process;
    };
    void post(std::function<void()> job);
    void workerLoop();
    void startProcess(std::uint32_t serverIp, std::uint16_t port, std::uint32_t ownId, std::uint64_t epoch);
    void startGraph(std::uint32_t targetIp, std::uint16_t targetPort, std::uint64_t stops);
    void stopGraph(bool release);
    static void endAll(std::vector<Helper> helpers);

    std::filesystem::path programFolder_;
    std::function<MediaDevices()> devicesOf_;
    room::RoomEvents* events_ = nullptr;

    media::NetSocket socket_{media::Variant::Roomlink};
    std::mutex stateLock_;
    MediaDevices devices_;
    std::string token_;
    std::vector<Helper> helpers_;
    std::uint64_t processEpoch_ = 0;  // raised by every end of the processes
    std::uint64_t stops_ = 0;         // raised by every stop of the microphone

    // Worker state: only the worker touches the graph and the renderer.
    media::GraphHolder graph_{media::Variant::Roomlink};
    std::unique_ptr<VoiceRenderer> renderer_;

    std::mutex queueLock_;
    std::condition_variable queueSignal_;
    std::deque<std::function<void()>> queue_;
    bool busy_ = false;
    bool stopWorker_ = false;
    std::thread worker_;
};

}  // namespace voice
