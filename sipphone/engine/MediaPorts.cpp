#include "engine/MediaPorts.h"

#include <system_error>  // <chrono> itself is left out: its UCN literals do not convert to GBK

#include "platform/clock.h"

namespace sipphone {

MediaPorts::MediaPorts(AudioPath& audio) : audio_(audio) {}

MediaPorts::~MediaPorts() {
    bool opened = false;
    {
        std::lock_guard<std::mutex> guard(lock_);
        opened = thread_.joinable() || rtp_ != nullptr;
    }
    if (opened) close();
}

bool MediaPorts::open(const media::SocksServer_t* socks) { return open(kRtpPort, kRtcpPort, socks); }

bool MediaPorts::open(std::uint16_t rtpPort, std::uint16_t rtcpPort, const media::SocksServer_t* socks) {
    std::unique_lock<std::mutex> guard(lock_);
    openError_ = 0;
    if (rtp_ || thread_.joinable()) return false;  // open once per engine start
    // No address reuse: with it a second socket could bind a port a call already uses (see NetSocket).
    auto makeSocket = [socks](std::uint16_t port) -> std::unique_ptr<media::NetSocket> {
        if (socks) {
            auto socket = std::make_unique<media::Socks5NetSocket>();
            if (socket->Open(nullptr, 0, *socks, port) != 1) return nullptr;
            return socket;
        }
        auto socket = std::make_unique<media::NetSocket>();
        if (socket->Open(port, 0) != 1) return nullptr;
        return socket;
    };
    auto rtp = makeSocket(rtpPort);
    if (!rtp) return false;
    auto rtcp = makeSocket(rtcpPort);
    if (!rtcp) return false;
    rtp_ = std::move(rtp);
    rtcp_ = std::move(rtcp);
    rtpPort_ = rtp_->boundPort();
    rtcpPort_ = rtcp_->boundPort();
    audio_.setSockets(rtp_.get(), rtcp_.get());
    {
        std::lock_guard<std::mutex> stopGuard(stopLock_);
        stopRequested_ = false;
    }
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        openError_ = kNoThread;
        closeSockets();
        return false;
    }
    return true;
}

void MediaPorts::run() {
    int waitMs = kFirstWaitMs;
    for (;;) {
        std::function<void(int)> observer;
        {
            std::lock_guard<std::mutex> guard(stopLock_);
            observer = waitObserver_;
        }
        if (observer) observer(waitMs);
        {
            std::unique_lock<std::mutex> guard(stopLock_);
            if (stopSignal_.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return stopRequested_; })) {
                return;
            }
        }
        waitMs = audio_.pump();
    }
}

void MediaPorts::close() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(lock_);
        thread = std::move(thread_);
    }
    if (thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(stopLock_);
            stopRequested_ = true;
        }
        stopSignal_.notify_all();
        thread.join();
    }
    // The pause lets the last datagrams of a call leave before the sockets go.
    platform::sleepMs(kClosePauseMs);
    audio_.stop();
    std::lock_guard<std::mutex> guard(lock_);
    closeSockets();
}

void MediaPorts::closeSockets() {
    audio_.setSockets(nullptr, nullptr);
    if (rtp_) rtp_->Close();
    if (rtcp_) rtcp_->Close();
    rtp_.reset();
    rtcp_.reset();
    rtpPort_ = 0;
    rtcpPort_ = 0;
}

bool MediaPorts::startMedia(const MediaStart& start) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (!rtp_ || !rtcp_) return false;
        // Each socket comes back on the port it had: the SDP already names the RTP one. A SOCKS5
        // socket keeps its proxy connection; only its UDP socket is made again.
        const bool rtpBack = rtp_->ReopenOnBoundPort() == 1;
        const bool rtcpBack = rtcp_->ReopenOnBoundPort() == 1;
        if (!rtpBack || !rtcpBack) return false;  // no audio for this call
    }
    return audio_.start(start) == 0;
}

void MediaPorts::stopMedia() { audio_.stop(); }

std::uint16_t MediaPorts::rtpPort() const {
    std::lock_guard<std::mutex> guard(lock_);
    return rtpPort_;
}

void MediaPorts::setWaitObserver(std::function<void(int)> observer) {
    std::lock_guard<std::mutex> guard(stopLock_);
    waitObserver_ = std::move(observer);
}

bool MediaPorts::threadRunning() const {
    std::lock_guard<std::mutex> guard(lock_);
    return thread_.joinable();
}

}  // namespace sipphone
