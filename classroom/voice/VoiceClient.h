#pragma once
// The voice program's voice thread: logs in to the voice server on its voice port, keeps the login
// alive, decodes the iLBC frames it receives and hands the samples to the player. Times come from the
// platform's monotonic clock (tests run it on the manual clock); only the voice server's own address
// and port are listened to.
#include <cstdint>
#include <functional>
#include <string>

#include "IlbcCodec.h"
#include "VoiceProtocol.h"
#include "net/NetSocket.h"

namespace voice {

class VoiceClient {
public:
    static constexpr std::int64_t kLoginRepeatMs = 3000;
    static constexpr std::int64_t kKeepAliveMs = 5000;
    static constexpr int kWaitMs = 100;

    enum class State { LoggingIn, LoggedIn, Refused };

    struct Player {
        // The login was accepted: playback starts.
        std::function<void()> start;
        // 20 ms of decoded sound, 320 bytes of 16-bit little-endian samples.
        std::function<void(const std::uint8_t* pcm, int length)> play;
    };

    // socket: open, bound; server: the voice server (network order fields).
    VoiceClient(media::NetSocket& socket, const media::NetAddress& server, std::uint32_t userId,
                std::string token, Player player);

    // Sends the login or the keep-alive when it is due.
    void sendDue();
    // One datagram as received from sender.
    void handle(const std::uint8_t* bytes, std::size_t length, const media::NetAddress& sender);
    // One turn of the thread's loop: what is due is sent, then at most waitMs is waited for one
    // datagram, which is handled.
    void turn(int waitMs = kWaitMs);
    State state() const { return state_; }
    std::uint64_t framesPlayed() const { return framesPlayed_; }

private:
    media::NetSocket& socket_;
    media::NetAddress server_;
    std::uint32_t userId_;
    std::string token_;
    Player player_;
    IlbcCodec codec_;
    bool codecReady_ = false;
    State state_ = State::LoggingIn;
    bool sentOnce_ = false;
    std::int64_t lastSentMs_ = 0;  // the last login or keep-alive
    std::uint64_t framesPlayed_ = 0;
    std::uint8_t buffer_[kReceiveBuffer] = {};
};

}  // namespace voice
