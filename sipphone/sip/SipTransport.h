#pragma once
// The engine's signalling edge: it owns no socket. Built messages go to the host's send callback;
// datagrams the host hands in become messages.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sip/SipMessage.h"

namespace sipphone {

using SipSendCallback = void (*)(const char* text, int length, void* user);

// Where received messages go, by their Call-ID: the call, registration, or requests outside the call.
// Each handler takes the message over.
class SipDispatchTarget {
public:
    virtual ~SipDispatchTarget() = default;
    virtual std::optional<std::string_view> callCallId() const = 0;
    virtual std::optional<std::string_view> registerCallId() const = 0;
    virtual void handleCallMessage(std::unique_ptr<SipMessage> message) = 0;
    virtual void handleRegisterMessage(std::unique_ptr<SipMessage> message) = 0;
    virtual void handleOutsideMessage(std::unique_ptr<SipMessage> message) = 0;
};

// The IPv4 address peers reach this host at. QEL_SIP_LOCAL_ADDRESS wins; else, for a dotted server, the
// source address of a UDP socket connected to it (nothing sent), a loopback one only when the server is
// on loopback too; else the first non-loopback IPv4 address of an interface that is up; else nothing.
// The host name's own address is not used: Debian maps it to 127.0.1.1, which no peer reaches.
std::optional<std::string> findLocalAddress(std::string_view server);

class SipTransport {
public:
    static constexpr int errorNoLocalAddress = 4101;
    static constexpr std::size_t sendCapacity = 4096;

    // Finds the local address, then takes the callback and fills the tables; on failure the last error
    // becomes errorNoLocalAddress and nothing else changes.
    bool start(SipSendCallback sendCallback, void* user, std::string_view server = {});
    // Finds the local address again for another server; true when it found one that differs.
    bool locate(std::string_view server);
    void close();
    // Builds and hands the text to the callback; a message that does not build is not sent.
    bool send(const SipMessage& message) const;
    std::unique_ptr<SipMessage> parseDatagram(char* bytes, std::size_t length, const SipAddress& sender) const;

    // Only datagrams from this IPv4 address (network order) are taken; 0 takes every sender.
    void setServerAddress(std::uint32_t address) { serverAddress_ = address; }
    // A datagram the host hands in: parsed and routed by Call-ID; dropped when it does not parse, has no
    // Call-ID, or comes from another host than the named server. Returns whether it was routed.
    bool receive(char* bytes, std::size_t length, std::uint32_t senderAddress, std::uint16_t senderPort,
                 SipDispatchTarget& target) const;

    const std::string& localAddress() const { return localAddress_; }
    int lastError() const { return lastError_; }

private:
    SipSendCallback send_ = nullptr;
    void* user_ = nullptr;
    std::string localAddress_;
    int lastError_ = 0;
    std::uint32_t serverAddress_ = 0;
    SipMethodTable methods_;
    SipHeaderRegistry registry_;
};

}  // namespace sipphone
