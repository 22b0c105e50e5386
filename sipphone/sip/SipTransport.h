#pragma once
// The engine's signalling edge: it owns no socket. Built messages go to the host's send callback;
// datagrams the host hands in become messages.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sip/SipMessage.h"

namespace sipphone {

using SipSendCallback = void (*)(const char* text, int length, void* user);

// The IPv4 address peers reach this host at. QEL_SIP_LOCAL_ADDRESS wins; else the source address of a
// UDP socket connected (nothing sent) to peerHost; else the first IPv4 interface that is not loopback.
// The host name's own address is not used: Debian maps it to 127.0.1.1, which no peer reaches.
std::optional<std::string> findLocalAddress(std::string_view peerHost);

class SipTransport {
public:
    static constexpr int errorNoLocalAddress = 4101;
    static constexpr std::size_t sendCapacity = 4096;

    // Finds the local address, then takes the callback and fills the tables; on failure the last error
    // becomes errorNoLocalAddress and nothing else changes.
    bool start(SipSendCallback sendCallback, void* user, std::string_view peerHost = {});
    void close();
    // Builds and hands the text to the callback; a message that does not build is not sent.
    bool send(const SipMessage& message) const;
    std::unique_ptr<SipMessage> parseDatagram(char* bytes, std::size_t length, const SipAddress& sender) const;

    const std::string& localAddress() const { return localAddress_; }
    int lastError() const { return lastError_; }

private:
    SipSendCallback send_ = nullptr;
    void* user_ = nullptr;
    std::string localAddress_;
    int lastError_ = 0;
    SipMethodTable methods_;
    SipHeaderRegistry registry_;
};

}  // namespace sipphone
