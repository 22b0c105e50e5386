// Datagram sequences into the RTP receiver past the socket, with no buffering (delay -1) and with a
// playout ring (delay 0 or more); then the final RTCP report of that call is built and its layout
// checked: whole 32-bit words, packets that add up to the datagram, one block per followed source.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "rtp/RtpReceiver.h"
#include "rtp/RtpSender.h"
#include "rtp/RtpSession.h"

namespace {

// Input: one byte of set-up, then datagrams each behind a one-byte length.
class FuzzDatagrams : public sipphone::DatagramSource {
public:
    std::deque<std::vector<std::uint8_t>> queue;
    int next(std::uint8_t* buffer, int size, std::uint32_t* ip, std::uint16_t* port) override {
        if (queue.empty()) return -1;
        const auto datagram = std::move(queue.front());
        queue.pop_front();
        const int count = static_cast<int>(datagram.size()) < size ? static_cast<int>(datagram.size()) : size;
        for (int i = 0; i < count; ++i) buffer[i] = datagram[static_cast<std::size_t>(i)];
        *ip = 0x0100007f;
        *port = 5004;
        return count;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t setup = data[0];
    const int delay = (setup & 1) != 0 ? -1 : (setup >> 1 & 3) * 20;
    const int types[] = {0, 18, 8, 11};
    const int type = types[(setup >> 3) & 3];
    FuzzDatagrams datagrams;
    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = data[at++];
        const std::size_t take = length < size - at ? length : size - at;
        std::vector<std::uint8_t> datagram(data + at, data + at + take);
        // Most inputs should be RTP: version 2 unless the length's low bit says otherwise.
        if (!datagram.empty() && (length & 1) == 0) datagram[0] = static_cast<std::uint8_t>((datagram[0] & 0x3F) | 0x80);
        datagrams.queue.push_back(std::move(datagram));
        at += take;
    }

    sipphone::RtpMemberTable members;
    sipphone::RtpReceiver receiver(&datagrams, type, type, delay, 0x0100007f);
    receiver.setMemberTable(&members);
    for (int call = 0; call < 2000 && (!datagrams.queue.empty() || receiver.status() == 0); ++call) {
        const auto frame = receiver.readNextFrame();
        if (frame && frame->payload().size() > sipphone::RtpPacket::kPayloadRoom) std::abort();
    }

    sipphone::RtpSender sender(nullptr, "127.0.0.1", 5004, type, type);
    sipphone::RtcpSession rtcp(nullptr, "127.0.0.1", 5005, &members);
    rtcp.link(&sender, &receiver);
    rtcp.setCname();
    const sipphone::RtcpBuffer report = rtcp.buildFinalReport();
    const std::uint8_t* bytes = report.data();
    if (report.size() % 4 != 0) std::abort();
    int followed = 0;
    for (int i = 0; i < members.count(); ++i) {
        const auto* owner = members.memberAt(i)->owner;
        if (owner != nullptr && owner->probation() >= 0 && owner->followsSource()) ++followed;
    }
    const int blocks = bytes[0] & 0x1F;
    if (blocks != (followed < 31 ? followed : 31)) std::abort();
    int at2 = 0;
    int packets = 0;
    while (at2 < report.size()) {
        if ((bytes[at2] >> 6) != 2) std::abort();
        at2 += ((bytes[at2 + 2] << 8 | bytes[at2 + 3]) + 1) * 4;
        ++packets;
    }
    if (at2 != report.size() || packets != 3) std::abort();
    if (((bytes[2] << 8 | bytes[3]) + 1) * 4 != 28 + 24 * blocks) std::abort();
    return 0;
}
