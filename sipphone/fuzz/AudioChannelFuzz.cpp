// A call's audio channel, without sound devices, driven by a script: RTP datagrams (types 0, 18, 8 and 13,
// payloads from the input) sent to its RTP port on 127.0.0.1 and taken by its pump, captured buffers of
// any size, and keys between them. Whatever comes, the pump plays whole 16-bit samples of at most one
// frame a run, and every packet it sends carries one frame of the call's codec.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/AudioChannel.h"
#include "net/NetSocket.h"
#include "rtp/RtpPacket.h"

namespace {

// The channel's two sockets and the peer's, bound once for the whole run on free loopback ports.
struct Wires {
    Wires() {
        for (auto* socket : {&rtp, &rtcp, &peer, &peerRtcp}) {
            *socket = std::make_unique<media::NetSocket>(media::Variant::Roomlink);  // exactly the port asked
        }
        if (rtp->Open(0, 0) != 1 || rtcp->Open(0, 0) != 1) std::abort();
        // The peer's RTCP port is its RTP port + 1, where the final report goes.
        for (std::uint16_t port = 29000; port < 30000; port = static_cast<std::uint16_t>(port + 2)) {
            if (peer->Open(port, 0) == 1 && peerRtcp->Open(static_cast<std::uint16_t>(port + 1), 0) == 1) break;
            peer->Close();
            peerRtcp->Close();
        }
        if (!peer->isOpen()) std::abort();
        peer->SetNonBlocking(true);
    }
    std::unique_ptr<media::NetSocket> rtp, rtcp, peer, peerRtcp;
};

Wires& wires() {
    static Wires made;
    return made;
}

// Input: a set-up byte (bit 0: the call's codec, PCMU or G.729), then steps of an operation byte and its
// bytes: 0 a datagram (type selector, length, payload) and a pump run, 1 a captured buffer (two length
// bytes, filled from the input), 2 a key, 3 a pump run.
class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::vector<std::uint8_t> bytes(std::size_t count) {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back(at_ < size_ ? data_[at_ + (i % (size_ - at_))] : 0);
        at_ += count < size_ - at_ ? count : size_ - at_;
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Wires& net = wires();
    Script script(data, size);
    const int codec = (script.byte() & 1) != 0 ? sipphone::kG729Type : sipphone::kPcmuType;

    sipphone::AudioChannel channel;
    channel.useDevices(false);
    channel.setPlaybackObserver([](const std::uint8_t*, int length) {
        // Decoded 16-bit samples of one packet: two bytes per mu-law byte, 160 per G.729 frame.
        if (length <= 0 || length % 2 != 0 || length > 16 * static_cast<int>(sipphone::RtpPacket::kPayloadRoom)) {
            std::abort();
        }
    });
    channel.setSockets(net.rtp.get(), net.rtcp.get());
    sipphone::MediaStart start;
    start.remoteAddress = "127.0.0.1";
    start.remotePort = net.peer->boundPort();
    start.payloadType = codec;
    if (channel.start(start) != 0) std::abort();

    const media::NetAddress channelAddress = media::NetAddress::fromText("127.0.0.1", net.rtp->boundPort());
    std::uint16_t sequence = 1;
    for (int step = 0; step < 256 && script.more(); ++step) {
        switch (script.byte() % 4) {
            case 0: {
                static const int kTypes[] = {0, 18, 8, 13};
                const int type = kTypes[script.byte() % 4];
                const std::size_t length = script.byte();
                sipphone::RtpPacket packet(0);
                packet.setPayloadType(type);
                packet.setSequence(sequence);
                packet.setTimestamp(160u * sequence);
                packet.setSsrc(0x5EED);
                ++sequence;
                const auto payload = script.bytes(length);
                packet.setPayload(payload.data(), payload.size());
                const auto datagram = packet.datagram();
                net.peer->SendTo(datagram.data(), static_cast<int>(datagram.size()), channelAddress);
                if (channel.pump() != 5) std::abort();
                break;
            }
            case 1: {
                const int length = (script.byte() << 8 | script.byte()) % 4096;
                const auto pcm = script.bytes(static_cast<std::size_t>(length));
                channel.OnCapturedPcm(pcm.data(), length);
                break;
            }
            case 2:
                channel.sendDtmf(script.byte() % 14);
                break;
            default:
                if (channel.pump() != 5) std::abort();
        }
    }
    // What the channel sent: one frame of the call's codec per packet.
    std::uint8_t buffer[2048];
    for (int i = 0; i < 4096; ++i) {
        const int got = net.peer->RecvFrom(buffer, sizeof buffer, nullptr);
        if (got <= 0) break;
        const auto packet = sipphone::RtpPacket::parse(buffer, static_cast<std::size_t>(got));
        if (!packet || packet->payloadType() != codec || packet->payload().size() != (codec == 0 ? 160u : 20u)) {
            std::abort();
        }
    }
    if (channel.stop() != 0) std::abort();
    // Whatever the pump left waiting at the socket goes before the next input.
    for (int i = 0; i < 4096 && net.rtp->RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 0) > 0; ++i) {
    }
    return 0;
}
