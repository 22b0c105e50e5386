#include "sip/SipTransport.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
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

bool isLoopback(std::uint32_t networkOrder) { return (ntohl(networkOrder) >> 24) == 127; }

// The source address the kernel would give a datagram to the server: a UDP socket connected to it,
// nothing sent. Only a dotted address is taken; a name is never looked up.
std::optional<sockaddr_in> sourceAddressTowards(const in_addr& server) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(5060);
    peer.sin_addr = server;
    std::optional<sockaddr_in> result;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0 && local.sin_addr.s_addr != 0)
            result = local;
    }
    if (fd >= 0)
        ::close(fd);
    return result;
}

std::optional<std::string> firstInterfaceAddress() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return std::nullopt;
    std::optional<std::string> result;
    for (ifaddrs* entry = interfaces; entry && !result; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        const auto& address = *reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (!isLoopback(address.sin_addr.s_addr))
            result = dottedText(address);
    }
    freeifaddrs(interfaces);
    return result;
}

}  // namespace

std::optional<std::string> findLocalAddress(std::string_view server) {
    if (const char* configured = std::getenv("QEL_SIP_LOCAL_ADDRESS"); configured && *configured)
        return std::string(configured);
    in_addr address{};
    if (!server.empty() && server.size() <= 15 && inet_pton(AF_INET, std::string(server).c_str(), &address) == 1) {
        // A loopback source reaches only this machine: it counts only for a server on this machine's loopback.
        if (auto source = sourceAddressTowards(address);
            source && (!isLoopback(source->sin_addr.s_addr) || isLoopback(address.s_addr)))
            return dottedText(*source);
    }
    return firstInterfaceAddress();
}

bool SipTransport::start(SipSendCallback sendCallback, void* user, std::string_view server) {
    std::optional<std::string> address = findLocalAddress(server);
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

bool SipTransport::locate(std::string_view server) {
    std::optional<std::string> address = findLocalAddress(server);
    if (!address || address->size() > 63 || *address == localAddress_)
        return false;
    localAddress_ = *address;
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
