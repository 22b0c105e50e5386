#pragma once
// The audio path of a call: the microphone's capture graph hands PCM to OnCapturedPcm, which cuts it
// into 20 ms blocks, lets queued key tones replace whole blocks, encodes each block as PCMU or G.729
// and sends it through the call's RtpSession; the media thread's pump takes one received frame per run,
// decodes it by its own payload type and pushes the PCM into the playback graph.
//
// Locks: the send lock guards what the capture thread shares with the call control (tone queue,
// blocker, encoder, the session pointer); the channel lock guards what the pump uses (the session's
// receive side, the playback source). Start and stop take both, channel lock first, and never hold
// either while the capture graph stops: stopping it closes its SDL device, which waits for a running
// capture callback, and that callback takes the send lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/AudioPayload.h"
#include "engine/G729Codec.h"
#include "engine/MediaPorts.h"
#include "engine/SendAudio.h"
#include "graph/GraphHolder.h"
#include "rtp/RtpSession.h"

namespace sipphone {

class AudioChannel : public AudioPath, public media::WaveConsumer {
public:
    static constexpr int kIdleWaitMs = 500;
    static constexpr int kCallWaitMs = 5;
    static constexpr int kCaptureBufferBytes = 320;
    static constexpr int kCaptureBuffers = 6;

    AudioChannel();
    ~AudioChannel() override;
    AudioChannel(const AudioChannel&) = delete;
    AudioChannel& operator=(const AudioChannel&) = delete;

    // The engine's media network state word, set to 40961 when a send finds no route.
    void setMediaState(std::atomic<int>* state) { mediaState_ = state; }
    // Off: start opens the session but no sound device (captured PCM comes only through OnCapturedPcm,
    // received audio only reaches the playback observer). For tests and benchmarks without devices.
    void useDevices(bool on) { useDevices_ = on; }
    // Called with every decoded block the pump plays, on the media thread, under the channel lock.
    void setPlaybackObserver(std::function<void(const std::uint8_t*, int)> observer);
    // Makes the capture filter of a call from its device name; SDL's capture filter unless a test
    // gives a filter of its own (one whose pins the graph cannot use, to see the start's error boxes).
    using CaptureFilterMaker = std::function<std::shared_ptr<media::SoundCaptureFilter>(const std::string& device)>;
    void setCaptureFilterMaker(CaptureFilterMaker maker);

    // AudioPath
    void setSockets(media::NetSocket* rtp, media::NetSocket* rtcp) override;
    int start(const MediaStart& start) override;
    int stop() override;
    int pump() override;
    void setRecordLevel(double level) override;
    void setPlayVolume(int volume) override;
    void sendDtmf(int key) override;

    // The capture graph's streaming thread: every captured buffer.
    void OnCapturedPcm(const std::uint8_t* pcm, int length);
    void OnWaveData(const std::uint8_t* pcm, int length) override { OnCapturedPcm(pcm, length); }

    // Texts of the message boxes start could not show under the caller's locks; the pump shows them.
    void showPendingMessages();

    // For tests.
    bool running() const { return running_; }
    media::GraphHolder& captureHolder() { return capture_; }
    media::GraphHolder& playbackHolder() { return playback_; }
    std::shared_ptr<media::SoundOutputFilter> renderer() const;
    std::uint32_t packetsSent() const;
    int tonesWaiting() const;

private:
    void stopGraphs();
    void play(const std::uint8_t* pcm, int length);

    std::atomic<std::atomic<int>*> mediaState_{nullptr};
    bool useDevices_ = true;

    std::mutex controlLock_;  // start, stop, levels: the graph holders
    media::GraphHolder capture_;
    media::GraphHolder playback_;
    std::shared_ptr<media::SoundCaptureFilter> captureFilter_;
    std::shared_ptr<media::SoundOutputFilter> renderer_;
    long playVolume_ = 0;
    CaptureFilterMaker captureFilterMaker_;

    mutable std::mutex channelLock_;  // the pump's side
    media::NetworkWaveSource* source_ = nullptr;
    std::function<void(const std::uint8_t*, int)> playbackObserver_;

    mutable std::mutex sendLock_;  // the capture thread's side
    PcmBlocker blocker_;
    ToneQueue tones_;
    int payloadType_ = -1;

    // One codec for the channel, its state running on across calls: its encoder is used only under the
    // send lock and its decoder only under the channel lock, and the two share nothing.
    G729Codec codec_;

    // Both locks to change, either to read.
    media::NetSocket* rtp_ = nullptr;
    media::NetSocket* rtcp_ = nullptr;
    std::unique_ptr<RtpSession> session_;
    std::atomic<bool> running_{false};

    std::mutex messageLock_;
    std::vector<std::pair<std::string, std::string>> pendingMessages_;  // text, title
};

}  // namespace sipphone
