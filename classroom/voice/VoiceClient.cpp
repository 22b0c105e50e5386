/*
 * Holds one login to the voice server and turns its voice datagrams into PCM for the player. Each
 * turn sends what is due, then waits for one datagram and passes it to handle. The state moves
 * from LoggingIn to LoggedIn or Refused, and Refused is final. There are no locks, so the calls
 * belong on one thread.
 */
#include "VoiceClient.h"

#include <utility>

#include "platform/clock.h"
#include "platform/msgbox.h"

namespace voice {

VoiceClient::VoiceClient(media::NetSocket& socket, const media::NetAddress& server, std::uint32_t userId,
                         std::string token, Player player)
    : socket_(socket), server_(server), userId_(userId), token_(std::move(token)), player_(std::move(player)) {
    codecReady_ = codec_.initialise(20);
}

void VoiceClient::sendDue() {
    const std::int64_t now = platform::monotonicMs();
    if (state_ == State::LoggingIn) {
        // sentOnce_ lets the first login go out at once, whatever the clock reads.
        if (sentOnce_ && now - lastSentMs_ < kLoginRepeatMs) return;
        const LoginDatagram login = loginDatagram(userId_, token_);
        socket_.SendTo(login.data(), static_cast<int>(login.size()), server_);
        sentOnce_ = true;
        lastSentMs_ = now;
    } else if (state_ == State::LoggedIn) {
        // Counted from the last login sent, not from its reply: a login sent at 3000 and accepted
        // at 3080 gives the first keep-alive at 8000.
        if (now - lastSentMs_ < kKeepAliveMs) return;
        const auto keepAlive = keepAliveDatagram();
        socket_.SendTo(keepAlive.data(), static_cast<int>(keepAlive.size()), server_);
        lastSentMs_ = now;
    }
}

void VoiceClient::handle(const std::uint8_t* bytes, std::size_t length, const media::NetAddress& sender) {
    // Anyone may send to our port: only the voice server's replies and voice count.
    if (state_ == State::Refused || sender.ip != server_.ip || sender.port != server_.port) return;
    const Incoming in = classify(bytes, length);
    if (in.kind == Incoming::Kind::LoginReply) {
        // Repeated logins can bring several replies; those after the first are ignored, so the
        // player is started once.
        if (state_ != State::LoggingIn) return;
        if (in.result != 0) {
            // Set before the box is shown, so the state is already final while it is up.
            state_ = State::Refused;
            platform::messageBox(nullptr, "登陆语音端口失败", "错误", MB_OK | MB_ICONERROR);
            return;
        }
        state_ = State::LoggedIn;
        if (player_.start) player_.start();
    } else if (in.kind == Incoming::Kind::Voice && state_ == State::LoggedIn && codecReady_) {
        std::int16_t samples[IlbcCodec::kSamplesPerFrame];
        if (codec_.decode(std::span<const std::uint8_t, IlbcCodec::kBytesPerFrame>(in.frame, kFrameLength),
                          samples) != IlbcCodec::kSamplesPerFrame) {
            return;
        }
        std::uint8_t pcm[IlbcCodec::kSamplesPerFrame * 2];
        for (int i = 0; i < IlbcCodec::kSamplesPerFrame; ++i) {
            // Made unsigned first, so the bytes are the plain bit pattern: -2 is 0xFFFE and goes
            // out as FE FF.
            const auto value = static_cast<std::uint16_t>(samples[i]);
            pcm[2 * i] = static_cast<std::uint8_t>(value);
            pcm[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
        }
        // Counts decoded frames, even when no play function is set.
        ++framesPlayed_;
        if (player_.play) player_.play(pcm, static_cast<int>(sizeof pcm));
    }
}

void VoiceClient::turn(int waitMs) {
    // Returns without waiting once refused, so a loop around it must watch state() or it will
    // spin.
    if (state_ == State::Refused) return;
    sendDue();
    media::NetAddress sender;
    const int count = socket_.RecvFromTimeout(buffer_, static_cast<int>(sizeof buffer_), &sender, 0, waitMs * 1000);
    if (count <= 0) return;
    handle(buffer_, static_cast<std::size_t>(count), sender);
}

}  // namespace voice
