/*
 * Builds and sends the closing RTCP datagram of a call, and creates and tears down the objects
 * that carry its audio. Audio passes straight through RtpSession: outgoing bytes go to the sender,
 * incoming frames come from the receiver. The report draws its sender counters from the linked
 * RtpSender and its reception figures from the receivers that own entries in the member table.
 * Those parts hold plain pointers to one another, so the order in open() and close() matters. The
 * final report has to be requested before close(), which destroys the RTCP side and sends nothing
 * itself.
 */
#include "rtp/RtpSession.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "net/NetSocket.h"

namespace sipphone {

namespace {

// Seconds from 1900, where NTP time starts, to 1970: 25567 days of 86400 seconds.
constexpr std::uint32_t kNtpFrom1970 = 2208988800u;
constexpr std::string_view kGoodbyeReason = "Program Ended.";

void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Pads the buffer to a 32-bit boundary and writes the length word of the packet that starts at start.
void finishPacket(RtcpBuffer& buffer, int start, std::uint8_t* header) {
    // Reserved bytes are already zero, so reserving is enough to pad. The 23-byte goodbye, for
    // example, grows by one byte to 24. A full buffer ends the loop, which could otherwise never
    // finish.
    while ((buffer.size() - start) % 4 != 0) {
        if (buffer.reserve(1) == nullptr) break;
    }
    // RTCP counts 32-bit words less one: 24 bytes are 6 words, stored as 5.
    put16(header + 2, static_cast<std::uint32_t>((buffer.size() - start) / 4 - 1));
}

}  // namespace

// A refused request leaves the fill level alone, so what was written earlier stays usable.
// Comparing with the room left, instead of adding n to fill_, keeps a huge n from overflowing. The
// pointer leads into this object's own array and does not follow a copy of the buffer.
std::uint8_t* RtcpBuffer::reserve(int n) {
    if (n < 0 || n > kSize - fill_) return nullptr;
    std::uint8_t* at = bytes_.data() + fill_;
    fill_ += n;
    return at;
}

// Keeps the socket, table and state pointers without owning them, so they must outlive this
// object. A null address text falls back to loopback.
RtcpSession::RtcpSession(media::NetSocket* rtcpSocket, const char* remoteText, std::uint16_t remoteRtcpPort,
                         RtpMemberTable* members, std::atomic<int>* mediaState)
    : socket_(rtcpSocket),
      remote_(media::NetAddress::fromText(remoteText != nullptr ? remoteText : "127.0.0.1", remoteRtcpPort)),
      members_(members),
      mediaState_(mediaState) {
    // (r / 32 + 500) x 5 ms: 2500 to 7615 ms. Kept; no periodic report is sent.
    const std::uint32_t r = randomWord() % 32768;
    nextReport_ = MediaTime::now().plusMs((r / 32 + 500) * 5);
}

// A null sender is allowed: the report then carries SSRC 0 and zero counters.
void RtcpSession::link(RtpSender* sender, RtpReceiver* receiver) {
    sender_ = sender;
    receiver_ = receiver;
}

void RtcpSession::setCname() {
    char host[256] = {};
    // The last byte is held back so that a name cut off by gethostname still ends in the zero set
    // above.
    const bool haveHost = ::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0';
    char cname[512];
    std::snprintf(cname, sizeof cname, "%s.%d@%s", "unknown_user", static_cast<int>(::getpid()),
                  haveHost ? host : "uknown_host");
    setItem(kCname, cname);
}

// Values outside 1 to 7 are ignored, since they would index past the array. Text is cut to 255
// bytes because its length travels in a single byte.
void RtcpSession::setItem(Item item, std::string_view text) {
    if (item < kCname || item > kNote) return;
    items_[static_cast<std::size_t>(item - 1)] = std::string(text.substr(0, 255));
}

// Not a pure read: each reported member's prior counts move forward, so a second call measures
// loss only since the first.
RtcpBuffer RtcpSession::buildFinalReport() {
    RtcpBuffer buffer;
    const MediaTime now = MediaTime::now();

    // Sender report.
    std::uint8_t* header = buffer.reserve(28);
    // The buffer is new, so its first 28 bytes are sure to fit. The block count written here is
    // provisional and is set again once the blocks are known.
    header[0] = 0x80;
    header[1] = 200;
    put32(header + 4, sender_ != nullptr ? sender_->ssrc() : 0);
    put32(header + 8, now.seconds + kNtpFrom1970);
    put32(header + 12, now.fraction);
    if (sender_ != nullptr) {
        // A wall clock set back during the call would give a negative time, hence the floor of
        // zero.
        const std::int64_t elapsedMs = std::max<std::int64_t>(0, MediaTime::differenceMs(now, sender_->created()));
        // Elapsed time in RTP clock units: 2500 ms at 8000 Hz is 20000. Added to the first
        // timestamp, it puts the same instant on the media clock, wrapping at 32 bits as RTP
        // timestamps do.
        const auto units = static_cast<std::uint32_t>(elapsedMs * sender_->wireSide().clockRate / 1000);
        put32(header + 16, sender_->firstTimestamp() + units);
        put32(header + 20, sender_->packetsSent());
        put32(header + 24, sender_->octetsSent());
    }
    int blocks = 0;
    // The count field has five bits, hence the limit of 31 blocks.
    for (int i = 0; members_ != nullptr && i < members_->count() && blocks < kMaxBlocks; ++i) {
        RtpMember* member = members_->memberAt(i);
        RtpReceiver* owner = member->owner;
        if (owner == nullptr || owner->probation() < 0 || !owner->followsSource()) continue;
        std::uint8_t* block = buffer.reserve(24);
        if (block == nullptr) break;
        // Both ends count: base 1 and highest 4 without a wrap give 4 expected packets.
        const std::uint32_t expected =
            owner->cycles() + owner->highestSequence() - owner->baseSequence() + 1;
        const std::int64_t expectedInterval = static_cast<std::int64_t>(expected) - member->expectedPrior;
        const std::int64_t receivedInterval = static_cast<std::int64_t>(owner->received()) - member->receivedPrior;
        const std::int64_t lostInterval = expectedInterval - receivedInterval;
        std::uint32_t fraction = 0;
        if (expectedInterval > 0 && receivedInterval != 0 && lostInterval > 0) {
            // Loss as a fraction of 256: one lost of four is 1 * 256 / 4 = 64. The cap keeps the
            // value within its byte.
            fraction = static_cast<std::uint32_t>(std::min<std::int64_t>(255, lostInterval * 256 / expectedInterval));
        }
        member->expectedPrior = expected;
        member->receivedPrior = owner->received();
        // The cumulative loss is a signed 24-bit field. Duplicates can make it negative, and the
        // mask below then keeps the low 24 bits: -1 is sent as 0xFFFFFF.
        const std::int64_t lost = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(expected) - owner->received(), -0x800000, 0x7FFFFF);
        put32(block, owner->sourceSsrc());
        put32(block + 4, fraction << 24 | (static_cast<std::uint32_t>(lost) & 0xFFFFFF));
        put32(block + 8, owner->cycles() + owner->highestSequence());
        // The block's last 8 bytes stay zero, which in RTCP means no sender report has come from
        // this source.
        put32(block + 12, owner->jitter());
        ++blocks;
    }
    header[0] = static_cast<std::uint8_t>(0x80 | blocks);
    put16(header + 2, static_cast<std::uint32_t>(buffer.size() / 4 - 1));

    // Source description: the CNAME only.
    const int sdesStart = buffer.size();
    const std::string& cname = item(kCname);
    std::uint8_t* sdes = buffer.reserve(8 + static_cast<int>(cname.size()) + 2);
    if (sdes != nullptr) {
        sdes[0] = 0x81;
        sdes[1] = 202;
        put32(sdes + 4, sender_ != nullptr ? sender_->ssrc() : 0);
        sdes[8] = kCname;
        sdes[9] = static_cast<std::uint8_t>(cname.size());
        std::memcpy(sdes + 10, cname.data(), cname.size());
        // then an end item and a zero byte, already zero
        finishPacket(buffer, sdesStart, sdes);
    }

    // Goodbye.
    const int byeStart = buffer.size();
    // Four header bytes, four of SSRC and one for the reason's length come before the text.
    std::uint8_t* bye = buffer.reserve(9 + static_cast<int>(kGoodbyeReason.size()));
    if (bye != nullptr) {
        bye[0] = 0x81;
        bye[1] = 203;
        put32(bye + 4, sender_ != nullptr ? sender_->ssrc() : 0);
        bye[8] = static_cast<std::uint8_t>(kGoodbyeReason.size());
        std::memcpy(bye + 9, kGoodbyeReason.data(), kGoodbyeReason.size());
        finishPacket(buffer, byeStart, bye);
    }
    return buffer;
}

// The report is built even without a socket, so the members' prior counts advance in that case
// too. A failed send shows only in the media state, not in the result.
int RtcpSession::finalReport() {
    const RtcpBuffer report = buildFinalReport();
    if (socket_ == nullptr) return 0;
    const int result = socket_->SendTo(report.data(), report.size(), remote_);
    if ((result == media::kTimedOut || result == media::kHostUnreachable) && mediaState_ != nullptr) {
        *mediaState_ = kMediaUnreachable;
    }
    return 0;
}

RtpSession::~RtpSession() { close(); }

int RtpSession::open(media::NetSocket* rtpSocket, media::NetSocket* rtcpSocket, const char* remoteText,
                     std::uint16_t remoteRtpPort, std::uint16_t remoteRtcpPort, int codecType, int wireType,
                     int playoutDelayMs, std::atomic<int>* mediaState) {
    // Opening again drops the earlier session first, so no part is left pointing into a replaced
    // one.
    close();
    const media::NetAddress remote = media::NetAddress::fromText(remoteText, remoteRtpPort);
    datagrams_ = std::make_unique<SocketDatagramSource>(rtpSocket);
    receiver_ = std::make_unique<RtpReceiver>(datagrams_.get(), codecType, wireType, playoutDelayMs, remote.ip);
    sender_ = std::make_unique<RtpSender>(rtpSocket, remoteText, remoteRtpPort, codecType, wireType, mediaState);
    members_ = std::make_unique<RtpMemberTable>();
    rtcp_ = std::make_unique<RtcpSession>(rtcpSocket, remoteText, remoteRtcpPort, members_.get(), mediaState);
    // Linking needs the finished sender and receiver, and the table must be attached before the
    // first frame is read for its source to be entered there.
    rtcp_->link(sender_.get(), receiver_.get());
    receiver_->setMemberTable(members_.get());
    rtcp_->setCname();
    for (auto item : {RtcpSession::kName, RtcpSession::kEmail, RtcpSession::kPhone, RtcpSession::kLocation,
                      RtcpSession::kTool, RtcpSession::kNote}) {
        rtcp_->setItem(item, "");
    }
    state_ = kOpen;
    return 1;
}

int RtpSession::send(const std::uint8_t* bytes, int length) {
    return sender_ ? sender_->addPayload(bytes, length) : 0;
}

std::optional<RtpPacket> RtpSession::nextFrame() {
    if (!receiver_) return std::nullopt;
    return receiver_->readNextFrame();
}

int RtpSession::finalReport() { return rtcp_ ? rtcp_->finalReport() : 0; }

// The order follows the plain pointers. The RTCP side goes first because it refers to the table
// and sender. The table is emptied while the receiver is still alive to be told, and the receiver
// lets go of it before it is freed. The datagram source outlives the receiver that reads from it.
// Null checks make repeated calls harmless.
void RtpSession::close() {
    rtcp_.reset();
    if (members_) members_->destroy();
    if (receiver_) receiver_->setMemberTable(nullptr);
    members_.reset();
    sender_.reset();
    receiver_.reset();
    datagrams_.reset();
    state_ = 0;
}

}  // namespace sipphone
