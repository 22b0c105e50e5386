#pragma once
// The media session of one call: sender, receiver, member table and the RTCP side, which sends one
// compound report (sender report, source description, goodbye) when the session stops. No RTCP is
// ever received.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/NetAddress.h"
#include "rtp/RtpReceiver.h"
#include "rtp/RtpSender.h"

namespace media {
class NetSocket;
}

namespace sipphone {

// A zeroed 2048-byte buffer filled front to back.
class RtcpBuffer {
public:
    static constexpr int kSize = 2048;
    // The next n zero bytes, or null when fewer remain.
    std::uint8_t* reserve(int n);
    int size() const { return fill_; }
    const std::uint8_t* data() const { return bytes_.data(); }

private:
    std::array<std::uint8_t, kSize> bytes_{};
    int fill_ = 0;
};

class RtcpSession {
public:
    enum Item { kCname = 1, kName, kEmail, kPhone, kLocation, kTool, kNote };
    static constexpr int kMaxBlocks = 31;

    RtcpSession(media::NetSocket* rtcpSocket, const char* remoteText, std::uint16_t remoteRtcpPort,
                RtpMemberTable* members, std::atomic<int>* mediaState = nullptr);
    void link(RtpSender* sender, RtpReceiver* receiver);
    // "unknown_user.<process id>@<host name>".
    void setCname();
    void setItem(Item item, std::string_view text);
    const std::string& item(Item item) const { return items_[static_cast<std::size_t>(item - 1)]; }
    const MediaTime& nextReportTime() const { return nextReport_; }

    // The compound packet: sender report with a block per followed source, CNAME, goodbye.
    RtcpBuffer buildFinalReport();
    // Builds and sends it; 0.
    int finalReport();

private:
    media::NetSocket* socket_;
    media::NetAddress remote_;
    RtpMemberTable* members_;
    std::atomic<int>* mediaState_;
    RtpSender* sender_ = nullptr;
    RtpReceiver* receiver_ = nullptr;
    MediaTime nextReport_;
    std::array<std::string, 7> items_;
};

class RtpSession {
public:
    static constexpr int kOpen = 3;

    ~RtpSession();
    int open(media::NetSocket* rtpSocket, media::NetSocket* rtcpSocket, const char* remoteText,
             std::uint16_t remoteRtpPort, std::uint16_t remoteRtcpPort, int codecType, int wireType,
             int playoutDelayMs, std::atomic<int>* mediaState = nullptr);
    int send(const std::uint8_t* bytes, int length);
    std::optional<RtpPacket> nextFrame();
    int state() const { return state_; }
    int finalReport();
    void close();

    RtpSender* sender() { return sender_.get(); }
    RtpReceiver* receiver() { return receiver_.get(); }
    RtcpSession* rtcp() { return rtcp_.get(); }
    RtpMemberTable* members() { return members_.get(); }

private:
    std::unique_ptr<SocketDatagramSource> datagrams_;
    std::unique_ptr<RtpReceiver> receiver_;
    std::unique_ptr<RtpSender> sender_;
    std::unique_ptr<RtpMemberTable> members_;
    std::unique_ptr<RtcpSession> rtcp_;
    int state_ = 0;
};

}  // namespace sipphone
