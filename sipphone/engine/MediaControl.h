#pragma once
// What the call control asks of a call's audio: sockets opened with the engine, media started and
// stopped per call, the bound RTP port the SDP names, levels and DTMF keys. RecordingMedia stands in
// until the audio channel exists: it keeps every request and binds nothing.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "net/Socks5NetSocket.h"

namespace sipphone {

struct MediaStart {
    std::string remoteAddress;
    std::uint16_t remotePort = 0;
    int payloadType = -1;  // -1: no codec agreed, the audio neither sends nor plays
    int packetTimeMs = 20;
    std::string captureDevice;   // SDL's device name, empty for the default device
    std::string playbackDevice;
};

class MediaControl {
public:
    virtual ~MediaControl() = default;
    // At engine start; socks is null without a proxy.
    virtual bool open(const media::SocksServer_t* socks) = 0;
    // Why the last open failed, as the engine's last error (4100: no media thread), or 0 when the
    // failure has no number of its own.
    virtual std::uint32_t openError() const { return 0; }
    virtual void close() = 0;
    virtual bool startMedia(const MediaStart& start) = 0;
    virtual void stopMedia() = 0;
    virtual std::uint16_t rtpPort() const = 0;
    // 0..1 of the microphone's range.
    virtual void setRecordLevel(double level) = 0;
    // Hundredths of a decibel, -10000..0.
    virtual void setPlayVolume(int volume) = 0;
    // 1..10 the digits, 11 '*', 12 '#'.
    virtual void sendDtmf(int key) = 0;
};

class RecordingMedia : public MediaControl {
public:
    static constexpr std::uint16_t kRtpPort = 10000;

    bool open(const media::SocksServer_t* socks) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (failOpen_ != 0) return false;
        ++opens_;
        proxied_ = socks != nullptr;
        return true;
    }
    std::uint32_t openError() const override { return failOpen_; }
    void close() override {
        std::lock_guard<std::mutex> guard(lock_);
        ++closes_;
    }
    bool startMedia(const MediaStart& start) override {
        std::lock_guard<std::mutex> guard(lock_);
        starts_.push_back(start);
        running_ = true;
        return true;
    }
    void stopMedia() override {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
    }
    std::uint16_t rtpPort() const override { return port_; }
    void setRecordLevel(double level) override {
        std::lock_guard<std::mutex> guard(lock_);
        recordLevel_ = level;
    }
    void setPlayVolume(int volume) override {
        std::lock_guard<std::mutex> guard(lock_);
        playVolume_ = volume;
    }
    void sendDtmf(int key) override {
        std::lock_guard<std::mutex> guard(lock_);
        keys_.push_back(key);
    }

    // For tests: opens fail with this error from now on (0: they succeed again).
    void failOpens(std::uint32_t error) { failOpen_ = error; }
    // For tests: the port a bound socket got, when not the usual one.
    void setRtpPort(std::uint16_t port) { port_ = port; }
    std::vector<MediaStart> starts() const {
        std::lock_guard<std::mutex> guard(lock_);
        return starts_;
    }
    bool running() const {
        std::lock_guard<std::mutex> guard(lock_);
        return running_;
    }
    double recordLevel() const {
        std::lock_guard<std::mutex> guard(lock_);
        return recordLevel_;
    }
    int playVolume() const {
        std::lock_guard<std::mutex> guard(lock_);
        return playVolume_;
    }
    std::vector<int> keys() const {
        std::lock_guard<std::mutex> guard(lock_);
        return keys_;
    }
    int opens() const { return opens_; }
    int closes() const { return closes_; }
    bool proxied() const { return proxied_; }

private:
    mutable std::mutex lock_;
    std::uint16_t port_ = kRtpPort;
    std::vector<MediaStart> starts_;
    bool running_ = false;
    double recordLevel_ = -1;
    int playVolume_ = 1;  // no volume set yet
    std::vector<int> keys_;
    int opens_ = 0, closes_ = 0;
    bool proxied_ = false;
    std::atomic<std::uint32_t> failOpen_{0};
};

}  // namespace sipphone
