#include "sip/SipTransport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace sipphone {

namespace {

std::optional<std::string> dottedText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    if (!inet_ntop(AF_INET, &address.sin_addr, text, sizeof text))
        return std::nullopt;
    return std::string(text);
}

std::optional<std::string> sourceAddressTowards(std::string_view peerHost) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(std::string(peerHost).c_str(), "5060", &hints, &found) != 0 || !found)
        return std::nullopt;
    std::optional<std::string> result;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr != 0)
            result = dottedText(local);
    }
    if (fd >= 0)
        ::close(fd);
    freeaddrinfo(found);
    return result;
}

std::optional<std::string> firstInterfaceAddress() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return std::nullopt;
    std::optional<std::string> result;
    for (ifaddrs* entry = interfaces; entry && !result; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        const auto& address = *reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if ((ntohl(address.sin_addr.s_addr) >> 24) != 127)
            result = dottedText(address);
    }
    freeifaddrs(interfaces);
    return result;
}

}  // namespace

std::optional<std::string> findLocalAddress(std::string_view peerHost) {
    if (const char* configured = std::getenv("QEL_SIP_LOCAL_ADDRESS"); configured && *configured)
        return std::string(configured);
    if (!peerHost.empty())
        if (auto address = sourceAddressTowards(peerHost))
            return address;
    return firstInterfaceAddress();
}

bool SipTransport::start(SipSendCallback sendCallback, void* user, std::string_view peerHost) {
    std::optional<std::string> address = findLocalAddress(peerHost);
    if (!address || address->size() > 63) {
        lastError_ = errorNoLocalAddress;
        return false;
    }
    close();
    localAddress_ = *address;
    send_ = sendCallback;
    user_ = user;
    methods_.fill();
    registry_.fill();
    return true;
}

void SipTransport::close() {
    methods_.clear();
    registry_.clear();
}

bool SipTransport::send(const SipMessage& message) const {
    char buffer[sendCapacity];
    if (!message.build(buffer, sizeof buffer))
        return false;
    if (send_)
        send_(buffer, static_cast<int>(std::strlen(buffer)), user_);
    return true;
}

std::unique_ptr<SipMessage> SipTransport::parseDatagram(char* bytes, std::size_t length,
                                                        const SipAddress& sender) const {
    return parseSipDatagram(methods_, registry_, bytes, length, sender);
}

bool SipTransport::receive(char* bytes, std::size_t length, std::uint32_t senderAddress, std::uint16_t senderPort,
                           SipDispatchTarget& target) const {
    if (serverAddress_ != 0 && senderAddress != serverAddress_)
        return false;
    SipAddress sender;
    sockaddr_in address{};
    address.sin_addr.s_addr = senderAddress;
    sender.text = dottedText(address).value_or("");
    sender.address = senderAddress;
    sender.port = senderPort;
    auto message = parseDatagram(bytes, length, sender);
    if (!message || message->type == SipMethod::None || !message->callId())
        return false;
    std::string_view callId = *message->callId();
    if (target.callCallId() == callId)
        target.handleCallMessage(std::move(message));
    else if (target.registerCallId() == callId)
        target.handleRegisterMessage(std::move(message));
    else
        target.handleOutsideMessage(std::move(message));
    return true;
}

}  // namespace sipphone
