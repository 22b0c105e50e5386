#include "engine/AudioChannel.h"

#include <cstdio>

#include "platform/msgbox.h"

namespace sipphone {

namespace {
// The capture input the channel builds: always selected, so the call's device is the one captured.
const char kMicrophoneInput[] = "麦克风";
}  // namespace

AudioChannel::AudioChannel() = default;

AudioChannel::~AudioChannel() { stop(); }

void AudioChannel::setPlaybackObserver(std::function<void(const std::uint8_t*, int)> observer) {
    std::lock_guard<std::mutex> guard(channelLock_);
    playbackObserver_ = std::move(observer);
}

void AudioChannel::setCaptureFilterMaker(CaptureFilterMaker maker) {
    std::lock_guard<std::mutex> control(controlLock_);
    captureFilterMaker_ = std::move(maker);
}

void AudioChannel::setSockets(media::NetSocket* rtp, media::NetSocket* rtcp) {
    std::lock_guard<std::mutex> channel(channelLock_);
    std::lock_guard<std::mutex> send(sendLock_);
    rtp_ = rtp;
    rtcp_ = rtcp;
    tones_.clear();
    blocker_.clear();
}

int AudioChannel::start(const MediaStart& request) {
    std::lock_guard<std::mutex> control(controlLock_);
    {
        std::lock_guard<std::mutex> channel(channelLock_);
        if (session_) return 0;
    }
    capture_.ReleaseAll();
    playback_.ReleaseAll();
    captureFilter_.reset();
    renderer_.reset();
    {
        std::lock_guard<std::mutex> channel(channelLock_);
        source_ = nullptr;
        std::lock_guard<std::mutex> send(sendLock_);
        auto session = std::make_unique<RtpSession>();
        const int type = request.payloadType;
        // Playout delay -1: frames are handed on as they come.
        if (rtp_ == nullptr || rtcp_ == nullptr ||
            session->open(rtp_, rtcp_, request.remoteAddress.c_str(), request.remotePort,
                          static_cast<std::uint16_t>(request.remotePort + 1), type, type, -1,
                          mediaState_.load()) != 1) {
            return 1;
        }
        session_ = std::move(session);
        payloadType_ = type;
        blocker_.clear();
        running_ = true;
    }
    if (!useDevices_) return 0;

    // The graphs run outside the channel and send locks: a capture callback may start at once.
    captureFilter_ = captureFilterMaker_ ? captureFilterMaker_(request.captureDevice)
                                         : std::make_shared<media::SoundCaptureFilter>(
                                               std::vector<media::SoundCaptureFilter::Input>{
                                                   {kMicrophoneInput, request.captureDevice}});
    if (capture_.SetCapturePinBuffer(captureFilter_.get(), kCaptureBufferBytes, kCaptureBuffers, 2) != 1) {
        std::lock_guard<std::mutex> guard(messageLock_);
        pendingMessages_.emplace_back(capture_.lastError(), "SetCapturePinBuffer 错误");
    }
    if (capture_.SetSendFilter(captureFilter_, this) != 1) {
        std::lock_guard<std::mutex> guard(messageLock_);
        pendingMessages_.emplace_back(capture_.lastError(), "SetSendFilter 错误");
    }
    if (capture_.mediaControl() != nullptr) capture_.mediaControl()->Run();

    renderer_ = std::make_shared<media::SoundOutputFilter>(request.playbackDevice);
    playback_.setVolume(playVolume_);
    media::NetworkWaveSource* source = nullptr;
    if (playback_.SetRecvFilter(renderer_, &source) == 1 && source != nullptr) {
        playback_.mediaControl()->Run();
        std::lock_guard<std::mutex> channel(channelLock_);
        source_ = source;
    }
    return 0;
}

void AudioChannel::stopGraphs() {
    {
        // The pump pushes into the playback source under the channel lock.
        std::lock_guard<std::mutex> channel(channelLock_);
        source_ = nullptr;
        if (playback_.mediaControl() != nullptr) playback_.mediaControl()->Stop();
    }
    // Holding neither lock: the capture callback takes the send lock, and stopping waits for it.
    if (capture_.mediaControl() != nullptr) capture_.mediaControl()->Stop();
}

int AudioChannel::stop() {
    std::lock_guard<std::mutex> control(controlLock_);
    if (!running_.exchange(false)) return 1;
    stopGraphs();
    // No capture callback runs any more; the session can go.
    std::unique_ptr<RtpSession> session;
    {
        std::lock_guard<std::mutex> channel(channelLock_);
        std::lock_guard<std::mutex> send(sendLock_);
        session = std::move(session_);
        tones_.clear();
        blocker_.clear();
    }
    if (session) {
        session->finalReport();
        session->close();
    }
    return 0;
}

int AudioChannel::pump() {
    int wait = kIdleWaitMs;
    {
        std::lock_guard<std::mutex> channel(channelLock_);
        if (session_) {
            wait = kCallWaitMs;
            // One frame per run: at 5 ms a run that is up to 200 frames a second against 50 arriving.
            if (auto frame = session_->nextFrame()) {
                const auto& payload = frame->payload();
                const auto pcm = decodePayload(frame->payloadType(), payload.data(), static_cast<int>(payload.size()),
                                               codec_);
                if (!pcm.empty()) play(pcm.data(), static_cast<int>(pcm.size()));
            }
        }
    }
    showPendingMessages();
    return wait;
}

void AudioChannel::play(const std::uint8_t* pcm, int length) {
    if (source_ != nullptr) source_->PushData(pcm, length);
    if (playbackObserver_) playbackObserver_(pcm, length);
}

void AudioChannel::showPendingMessages() {
    std::vector<std::pair<std::string, std::string>> messages;
    {
        std::lock_guard<std::mutex> guard(messageLock_);
        messages.swap(pendingMessages_);
    }
    // Shown on the platform's box thread: a box waiting for a person must not stop the received audio
    // here, nor the engine's stop, which joins this thread.
    for (const auto& [text, title] : messages) platform::showMessageBoxLater(nullptr, text, title, MB_OK);
}

void AudioChannel::OnCapturedPcm(const std::uint8_t* pcm, int length) {
    if (pcm == nullptr || length <= 0 || !running_) return;
    std::lock_guard<std::mutex> send(sendLock_);
    if (!session_) return;
    // Tails shorter than a block wait for the next buffer: capture buffers of any size lose nothing.
    blocker_.feed(pcm, length, [this](std::uint8_t* block) {
        tones_.mix(block);
        const auto payload = encodeBlock(payloadType_, block, codec_);
        if (!payload.empty()) session_->send(payload.data(), static_cast<int>(payload.size()));
    });
}

void AudioChannel::sendDtmf(int key) {
    std::lock_guard<std::mutex> send(sendLock_);
    if (!session_) return;  // no call's audio: dropped
    tones_.add(key);
}

void AudioChannel::setRecordLevel(double level) {
    std::lock_guard<std::mutex> control(controlLock_);
    capture_.SetMicVolume(level);
}

void AudioChannel::setPlayVolume(int volume) {
    std::lock_guard<std::mutex> control(controlLock_);
    playVolume_ = volume;
    playback_.setVolume(volume);
    // A running graph takes it at once.
    if (media::FilterGraph* graph = playback_.mediaControl(); graph != nullptr && graph->hasBasicAudio()) {
        graph->SetVolume(volume);
    }
}

std::shared_ptr<media::SoundOutputFilter> AudioChannel::renderer() const { return renderer_; }

std::uint32_t AudioChannel::packetsSent() const {
    std::lock_guard<std::mutex> send(sendLock_);
    return session_ && session_->sender() ? session_->sender()->packetsSent() : 0;
}

int AudioChannel::tonesWaiting() const {
    std::lock_guard<std::mutex> send(sendLock_);
    return tones_.waiting();
}

}  // namespace sipphone
