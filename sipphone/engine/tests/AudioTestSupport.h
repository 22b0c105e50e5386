#pragma once
// What the audio channel's tests share: a 20 ms microphone block, mu-law helpers, a Goertzel key
// classifier, a loopback peer with the channel's own sockets, and a channel without sound devices whose
// played frames are kept.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "NetTestSupport.h"
#include "engine/AudioChannel.h"
#include "engine/DtmfTones.h"
#include "rtp/G711.h"
#include "rtp/RtpPacket.h"

namespace sipphone::audiotest {

using Bytes = std::vector<std::uint8_t>;
using media::testing::freeRun;
using media::testing::loopback;

inline Bytes toBytes(const std::vector<std::int16_t>& samples) {
    Bytes out;
    for (std::int16_t s : samples) {
        const auto v = static_cast<std::uint16_t>(s);
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

// A 20 ms microphone block: a quiet 440 Hz tone, far from every key frequency.
inline Bytes microphoneBlock() {
    std::vector<std::int16_t> samples;
    for (int n = 0; n < 160; ++n) samples.push_back(static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * n / 8000)));
    return toBytes(samples);
}

inline Bytes muLawDecode(const Bytes& payload) {
    std::vector<std::int16_t> samples;
    for (std::uint8_t code : payload) samples.push_back(muLawToLinear(code));
    return toBytes(samples);
}

inline Bytes muLawRoundTrip(const Bytes& pcm) {
    Bytes codes;
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        codes.push_back(linearToMuLaw(static_cast<std::int16_t>(pcm[i] | (pcm[i + 1] << 8))));
    }
    return muLawDecode(codes);
}

inline double power(const Bytes& block, double frequency) {
    const double coefficient = 2 * std::cos(2 * M_PI * frequency / 8000);
    double previous = 0, beforePrevious = 0;
    for (std::size_t n = 0; n + 1 < block.size(); n += 2) {
        const double sample = static_cast<std::int16_t>(block[n] | (block[n + 1] << 8));
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

// "m" for the microphone's block, else the key (of those given) whose pair stands 10 dB over every other
// key frequency (a 20 ms block resolves 50 Hz), else "?".
inline std::string classify(const Bytes& block, const Bytes& microphone,
                            const std::vector<std::pair<int, char>>& keys) {
    if (block == microphone) return "m";
    for (const auto& [key, name] : keys) {
        const auto pair = DtmfTones::frequencies(key);
        const double own = std::min(power(block, pair.low), power(block, pair.high));
        bool dominant = true;
        for (int other : {697, 770, 852, 941, 1209, 1336, 1477}) {
            if (other == pair.low || other == pair.high) continue;
            if (10 * std::log10(own / power(block, other)) < 10) dominant = false;
        }
        if (dominant) return std::string(1, name);
    }
    return "?";
}

// The peer: an RTP socket and the RTCP socket above it, and the channel's own two sockets.
struct Loopback {
    // Four neighbouring ports; tests running beside this one may take a run first, so the next is tried.
    Loopback() {
        std::uint16_t from = 27000;
        for (int attempt = 0; attempt < 40 && !ok; ++attempt) {
            const auto base = freeRun(from, 4);
            if (!base) return;
            from = static_cast<std::uint16_t>(*base + 4);
            for (auto* socket : {&rtp, &rtcp, &peerRtp, &peerRtcp}) {
                *socket = std::make_unique<media::NetSocket>(media::Variant::Roomlink);  // exactly the port asked
            }
            ours = *base;
            peer = static_cast<std::uint16_t>(*base + 2);
            ok = rtp->Open(ours, 0) == 1 && rtcp->Open(static_cast<std::uint16_t>(ours + 1), 0) == 1 &&
                 peerRtp->Open(peer, 0) == 1 && peerRtcp->Open(static_cast<std::uint16_t>(peer + 1), 0) == 1;
        }
    }
    MediaStart start(int payloadType) const {
        MediaStart s;
        s.remoteAddress = "127.0.0.1";
        s.remotePort = peer;
        s.payloadType = payloadType;
        return s;
    }
    // Every RTP packet waiting at the peer (each wait at most 200 ms once the first came).
    std::vector<RtpPacket> received(std::size_t atMost) {
        std::vector<RtpPacket> packets;
        std::uint8_t buffer[2048];
        while (packets.size() < atMost) {
            const int got = peerRtp->RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 200000);
            if (got <= 0) break;
            if (auto packet = RtpPacket::parse(buffer, static_cast<std::size_t>(got))) packets.push_back(*packet);
        }
        return packets;
    }
    // Drops whatever waits at the peer, without waiting.
    void drain() {
        std::uint8_t buffer[2048];
        for (int i = 0; i < 100000 && peerRtp->RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 0) > 0; ++i) {
        }
    }
    // A datagram from the peer to the channel's RTP port.
    void sendToChannel(int type, std::uint16_t sequence, const Bytes& payload) {
        RtpPacket packet(payload.size());
        packet.setPayloadType(type);
        packet.setSequence(sequence);
        packet.setTimestamp(1000u + 160u * sequence);
        packet.setSsrc(0x51A7E);
        if (!payload.empty()) packet.setPayload(payload.data(), payload.size());
        const auto datagram = packet.datagram();
        peerRtp->SendTo(datagram.data(), static_cast<int>(datagram.size()), loopback(ours));
    }

    bool ok = false;
    std::uint16_t ours = 0, peer = 0;
    std::unique_ptr<media::NetSocket> rtp, rtcp, peerRtp, peerRtcp;
};

// A channel without sound devices on the loopback sockets; what the pump plays is kept.
struct Channel {
    explicit Channel(Loopback& net) {
        audio.useDevices(false);
        audio.setSockets(net.rtp.get(), net.rtcp.get());
        audio.setPlaybackObserver([this](const std::uint8_t* pcm, int length) { played.emplace_back(pcm, pcm + length); });
    }
    AudioChannel audio;
    std::vector<Bytes> played;
};

}  // namespace sipphone::audiotest
