// Frames per second on one core through a call's audio channel, beside the least any audio path must do
// with the same frames, on 127.0.0.1. One run of each; the ratios are the result.
//   Send: OnCapturedPcm (blocks, key tones, encode, RTP, sendto) beside a bare sendto of the same
//   datagrams (PCMU) or a bcg729 encode plus that sendto (G.729).
//   Receive: a datagram sent to the channel and one pump run (recvfrom, RTP, decode, PushData through
//   the playback graph into the sound output) beside the same sendto plus a bare recvfrom (PCMU), or
//   that plus a bcg729 decode (G.729).
// The send side runs without sound devices. The receive side runs its graphs on SDL's dummy audio
// driver, the null backend: the sound output queues what it is given and nothing is heard.
//   AudioPathBenchmark [frames]
#include <time.h>

#include <malloc.h>
#include <stdlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/AudioChannel.h"
#include "engine/G729Codec.h"
#include "net/NetSocket.h"
#include "rtp/RtpPacket.h"

using namespace sipphone;

namespace {

double nowSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::unique_ptr<media::NetSocket> openSocket() {
    auto socket = std::make_unique<media::NetSocket>(media::Variant::Roomlink);
    if (socket->Open(0, 0) != 1) return nullptr;
    return socket;
}

std::vector<std::uint8_t> speechBlock(int index) {
    std::vector<std::uint8_t> pcm;
    for (int n = 0; n < 160; ++n) {
        const auto v = static_cast<std::uint16_t>(static_cast<std::int16_t>(((index * 160 + n) * 37) % 12000 - 6000));
        pcm.push_back(static_cast<std::uint8_t>(v & 0xFF));
        pcm.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return pcm;
}

struct Result {
    double ours;
    double bare;
};

// The channel's sockets, the peer's socket (its RTCP port is never read), and a drain of the peer.
struct Net {
    std::unique_ptr<media::NetSocket> rtp = openSocket(), rtcp = openSocket(), peer = openSocket(), peerRtcp = openSocket();
    bool ok() const { return rtp && rtcp && peer && peerRtcp; }
    media::NetAddress channel() const { return media::NetAddress::fromText("127.0.0.1", rtp->boundPort()); }
    media::NetAddress peerAddress() const { return media::NetAddress::fromText("127.0.0.1", peer->boundPort()); }
    void drainPeer() {
        std::uint8_t buffer[2048];
        while (peer->RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 0) > 0) {
        }
    }
};

MediaStart startFor(const Net& net, int type) {
    MediaStart start;
    start.remoteAddress = "127.0.0.1";
    start.remotePort = net.peer->boundPort();
    start.payloadType = type;
    return start;
}

Result sendPaths(int type, int frames) {
    Net net;
    if (!net.ok()) std::exit(1);
    std::vector<std::vector<std::uint8_t>> blocks;
    for (int i = 0; i < 50; ++i) blocks.push_back(speechBlock(i));

    AudioChannel channel;
    channel.useDevices(false);
    channel.setSockets(net.rtp.get(), net.rtcp.get());
    if (channel.start(startFor(net, type)) != 0) std::exit(1);
    double began = nowSeconds();
    for (int i = 0; i < frames; ++i) {
        channel.OnCapturedPcm(blocks[static_cast<std::size_t>(i % 50)].data(), 320);
        if (i % 64 == 63) net.drainPeer();
    }
    const double ours = frames / (nowSeconds() - began);
    channel.stop();
    net.drainPeer();

    // The same datagrams built beforehand; G.729 encodes each block as it goes.
    std::vector<std::vector<std::uint8_t>> datagrams;
    G729Codec codec;
    for (int i = 0; i < 50; ++i) {
        RtpPacket packet;
        packet.setPayloadType(type);
        packet.setSequence(static_cast<std::uint16_t>(i));
        packet.setTimestamp(160u * static_cast<std::uint32_t>(i));
        packet.setSsrc(0xBE4C);
        if (type == kPcmuType) {
            const auto payload = encodeBlock(type, blocks[static_cast<std::size_t>(i)].data(), codec);
            packet.setPayload(payload.data(), payload.size());
        } else {
            packet.payload().assign(20, 0);
        }
        datagrams.push_back(packet.datagram());
    }
    const media::NetAddress to = net.peerAddress();
    began = nowSeconds();
    for (int i = 0; i < frames; ++i) {
        auto& datagram = datagrams[static_cast<std::size_t>(i % 50)];
        if (type == kG729Type) {
            const auto encoded = codec.encode(blocks[static_cast<std::size_t>(i % 50)].data(), 320);
            std::copy(encoded.begin(), encoded.end(), datagram.begin() + 12);
        }
        net.rtp->SendTo(datagram.data(), static_cast<int>(datagram.size()), to);
        if (i % 64 == 63) net.drainPeer();
    }
    return {ours, frames / (nowSeconds() - began)};
}

Result receivePaths(int type, int frames) {
    Net net;
    if (!net.ok()) std::exit(1);
    G729Codec codec;
    std::vector<std::vector<std::uint8_t>> datagrams;
    for (int i = 0; i < 50; ++i) {
        RtpPacket packet;
        packet.setPayloadType(type);
        packet.setSsrc(0xBE4C);
        const auto block = speechBlock(i);
        const auto payload = encodeBlock(type, block.data(), codec);
        packet.setPayload(payload.data(), payload.size());
        packet.setSequence(static_cast<std::uint16_t>(i));
        packet.setTimestamp(160u * static_cast<std::uint32_t>(i));
        datagrams.push_back(packet.datagram());
    }
    // Sequence numbers and timestamps run on, so every datagram is the stream's next frame.
    auto stamp = [](std::vector<std::uint8_t>& datagram, int i) {
        const auto sequence = static_cast<std::uint16_t>(i);
        const auto timestamp = 160u * static_cast<std::uint32_t>(i);
        datagram[2] = static_cast<std::uint8_t>(sequence >> 8);
        datagram[3] = static_cast<std::uint8_t>(sequence);
        for (int b = 0; b < 4; ++b) datagram[4 + static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(timestamp >> (24 - 8 * b));
    };

    AudioChannel channel;  // with its sound devices
    long long playedBytes = 0;
    channel.setPlaybackObserver([&playedBytes](const std::uint8_t*, int length) { playedBytes += length; });
    channel.setSockets(net.rtp.get(), net.rtcp.get());
    if (channel.start(startFor(net, type)) != 0) std::exit(1);
    if (channel.renderer() == nullptr || channel.playbackHolder().mediaControl() == nullptr ||
        channel.playbackHolder().mediaControl()->state() != media::FilterState::Running) {
        std::fprintf(stderr, "no playback graph runs\n");
        std::exit(1);
    }
    const media::NetAddress to = net.channel();
    double began = nowSeconds();
    for (int i = 0; i < frames; ++i) {
        auto& datagram = datagrams[static_cast<std::size_t>(i % 50)];
        stamp(datagram, i);
        net.peer->SendTo(datagram.data(), static_cast<int>(datagram.size()), to);
        channel.pump();
    }
    const double ours = frames / (nowSeconds() - began);
    channel.stop();
    if (playedBytes != 320LL * frames) std::fprintf(stderr, "played %lld bytes of %lld\n", playedBytes, 320LL * frames);

    std::uint8_t buffer[2048];
    long long decoded = 0;
    began = nowSeconds();
    for (int i = 0; i < frames; ++i) {
        auto& datagram = datagrams[static_cast<std::size_t>(i % 50)];
        net.peer->SendTo(datagram.data(), static_cast<int>(datagram.size()), to);
        const int got = net.rtp->RecvFrom(buffer, sizeof buffer, nullptr);
        if (type == kG729Type && got > 12) decoded += static_cast<long long>(codec.decode(buffer + 12, got - 12).size());
    }
    const double bare = frames / (nowSeconds() - began);
    if (type == kG729Type && decoded != 320LL * frames) std::fprintf(stderr, "decoded %lld bytes\n", decoded);
    return {ours, bare};
}

// SDL's dummy output plays 50 frames a second, so its queue keeps all the bench pushes (64 MB for
// 200,000 frames) where a call's stays short. The heap is grown and touched beforehand and kept, so the
// queue's memory is not faulted in during the timed runs (a page fault costs microseconds here).
void warmHeap(std::size_t bytes) {
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    ::mallopt(M_TRIM_THRESHOLD, INT_MAX);
    ::mallopt(M_TOP_PAD, 0);
    std::vector<void*> chunks;
    for (std::size_t done = 0; done < bytes; done += 1 << 18) {
        void* chunk = std::malloc(1 << 18);
        if (chunk == nullptr) break;
        std::memset(chunk, 1, 1 << 18);
        chunks.push_back(chunk);
    }
    for (void* chunk : chunks) std::free(chunk);
}

void report(const char* what, const Result& result, double goal) {
    std::printf("%-16s ours %9.0f frames/s, bare %9.0f frames/s, ratio %.2f (goal >= %.1f)\n", what, result.ours,
                result.bare, result.ours / result.bare, goal);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 200000;
    if (frames <= 0) return 2;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    warmHeap(static_cast<std::size_t>(frames) * 320 * 3 / 2);
    report("send PCMU", sendPaths(kPcmuType, frames), 0.7);
    report("send G.729", sendPaths(kG729Type, frames / 4), 0.9);
    report("receive PCMU", receivePaths(kPcmuType, frames), 0.7);
    report("receive G.729", receivePaths(kG729Type, frames / 4), 0.9);
    return 0;
}
