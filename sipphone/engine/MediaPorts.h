#pragma once
// The engine's media side: the RTP and RTCP sockets of every call, opened once at engine start and kept
// between calls, and the media thread that runs the audio path's pump. The audio path itself (codecs,
// capture, playback, the call's RtpSession) sits behind AudioPath.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/MediaControl.h"
#include "net/NetSocket.h"
#include "net/Socks5NetSocket.h"

namespace sipphone {

// What MediaPorts drives of a call's audio.
class AudioPath {
public:
    virtual ~AudioPath() = default;
    // Lends the sockets (null at close); they outlive every start and stop.
    virtual void setSockets(media::NetSocket* rtp, media::NetSocket* rtcp) = 0;
    // 0 when the media runs, 1 when its session cannot be opened.
    virtual int start(const MediaStart& start) = 0;
    // 0, or 1 when it was not running.
    virtual int stop() = 0;
    // One round of the media thread: the next wait in ms.
    virtual int pump() = 0;
    virtual void setRecordLevel(double level) = 0;
    virtual void setPlayVolume(int volume) = 0;
    virtual void sendDtmf(int key) = 0;
};

class MediaPorts : public MediaControl {
public:
    static constexpr std::uint16_t kRtpPort = 10000;
    static constexpr std::uint16_t kRtcpPort = 10001;
    static constexpr int kFirstWaitMs = 10;
    static constexpr int kClosePauseMs = 500;

    explicit MediaPorts(AudioPath& audio);
    ~MediaPorts() override;
    MediaPorts(const MediaPorts&) = delete;
    MediaPorts& operator=(const MediaPorts&) = delete;

    // From 10000 and 10001 upward.
    bool open(const media::SocksServer_t* socks) override;
    // The same from other ports (tests, where 10000 may belong to another program).
    bool open(std::uint16_t rtpPort, std::uint16_t rtcpPort, const media::SocksServer_t* socks);
    std::uint32_t openError() const override { return openError_; }
    void close() override;
    bool startMedia(const MediaStart& start) override;
    void stopMedia() override;
    // The port the RTP socket was bound to at open, which the SDP names; 0 while closed.
    std::uint16_t rtpPort() const override;
    void setRecordLevel(double level) override { audio_.setRecordLevel(level); }
    void setPlayVolume(int volume) override { audio_.setPlayVolume(volume); }
    void sendDtmf(int key) override { audio_.sendDtmf(key); }

    // Called on the media thread with every wait before it starts, in ms (the seam tests record).
    void setWaitObserver(std::function<void(int)> observer);
    bool threadRunning() const;
    const media::NetSocket* rtpSocket() const { return rtp_.get(); }
    const media::NetSocket* rtcpSocket() const { return rtcp_.get(); }
    // The engine's last error when the media thread cannot be made.
    static constexpr std::uint32_t kNoThread = 4100;

private:
    void run();
    void closeSockets();

    AudioPath& audio_;
    mutable std::mutex lock_;  // sockets, ports, thread handle
    std::unique_ptr<media::NetSocket> rtp_;
    std::unique_ptr<media::NetSocket> rtcp_;
    std::uint16_t rtpPort_ = 0;
    std::uint16_t rtcpPort_ = 0;
    std::thread thread_;
    std::atomic<std::uint32_t> openError_{0};

    std::mutex stopLock_;  // the stop event
    std::condition_variable stopSignal_;
    bool stopRequested_ = false;
    std::function<void(int)> waitObserver_;
};

}  // namespace sipphone
