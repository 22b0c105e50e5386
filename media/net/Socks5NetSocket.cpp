/*
 * Carries UDP datagrams through a SOCKS5 proxy's relay. Open runs the handshake on a TCP control
 * connection in a fixed order: connect, greeting, login if the proxy chooses it, binding of the
 * UDP socket, then the associate request whose answer fills relay_. After that SendTo puts a relay
 * header before each payload and sends it to relay_. The three receive calls share receiveRelayed,
 * which checks the source against relay_ and strips the header; they differ in how they answer a
 * dropped datagram.
 */
#include "net/Socks5NetSocket.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "net/Socks5Wire.h"
#include "platform/socket.h"

namespace media {

namespace {

// A fixed text field: copied up to its size, always NUL-terminated.
template <std::size_t N>
void copyField(char (&field)[N], const std::uint8_t* source) {
    // Reads N bytes whatever the text length, so source must have that many. A field filled to the
    // end loses its last character to the terminator.
    std::memcpy(field, source, N);
    field[N - 1] = '\0';
}

// A definite value for relay_ and peer_ before the first successful Open. Close does not restore
// it, so both keep their last addresses afterwards.
NetAddress unsetAddress() { return NetAddress::fromText("127.0.0.1", 65534); }

}  // namespace

SocksServer_t SocksServer_t::fromBytes(const std::uint8_t (&bytes)[kSize]) {
    SocksServer_t settings;
    copyField(settings.ip, bytes + 0);
    // Low byte first: 0x38 0x04 gives 0x0438, port 1080.
    settings.port = static_cast<std::uint16_t>(bytes[16] | bytes[17] << 8);
    copyField(settings.user, bytes + 18);
    copyField(settings.password, bytes + 274);
    // Each byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
    // 24 would not fit a signed int. Four bytes of 0xff come out as -1.
    settings.timeoutSeconds = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[532]) |
                                                        static_cast<std::uint32_t>(bytes[533]) << 8 |
                                                        static_cast<std::uint32_t>(bytes[534]) << 16 |
                                                        static_cast<std::uint32_t>(bytes[535]) << 24);
    return settings;
}

std::array<std::uint8_t, SocksServer_t::kSize> SocksServer_t::toBytes() const {
    // The zero fill also settles the two padding bytes, 530 and 531, which nothing below writes.
    std::array<std::uint8_t, kSize> bytes{};
    std::memcpy(bytes.data() + 0, ip, sizeof ip);
    // The last byte of each text field (15, 273 and 529) is forced to 0, so a reader finds an end
    // even when the array was filled completely.
    bytes[15] = 0;
    bytes[16] = static_cast<std::uint8_t>(port);
    bytes[17] = static_cast<std::uint8_t>(port >> 8);
    std::memcpy(bytes.data() + 18, user, sizeof user);
    bytes[273] = 0;
    std::memcpy(bytes.data() + 274, password, sizeof password);
    bytes[529] = 0;
    const auto timeout = static_cast<std::uint32_t>(timeoutSeconds);
    // Low byte first, matching fromBytes: 5 seconds becomes 05 00 00 00.
    for (int i = 0; i < 4; ++i) bytes[532 + i] = static_cast<std::uint8_t>(timeout >> (8 * i));
    return bytes;
}

Socks5NetSocket::Socks5NetSocket(Variant variant)
    : NetSocket(variant), relay_(unsetAddress()), peer_(unsetAddress()) {}

Socks5NetSocket::~Socks5NetSocket() {
    closeControl();
    // The copy of the password does not outlive the socket.
    ::explicit_bzero(&settings_, sizeof settings_);
}

// Can be called repeatedly: -1 marks the connection as closed, so a descriptor number the system
// has since reused is not closed by a second call.
void Socks5NetSocket::closeControl() {
    if (control_ >= 0) platform::net::closeSocket(control_);
    control_ = -1;
}

// Drops any earlier control connection first and assigns control_ only at the very end, so every
// failure leaves it at -1. settings_ is replaced even on failure; Open reads the login from it
// after success.
bool Socks5NetSocket::ConnectProxy(const SocksServer_t& settings) {
    closeControl();
    settings_ = settings;
    // A caller may have filled the struct directly instead of through fromBytes, and the code
    // below reads these arrays as C strings.
    settings_.ip[sizeof settings_.ip - 1] = '\0';
    settings_.user[sizeof settings_.user - 1] = '\0';
    settings_.password[sizeof settings_.password - 1] = '\0';
    std::uint32_t ip = 0;
    if (platform::net::resolveIPv4(settings_.ip, &ip) != 0) return false;
    const int fd = platform::net::tcpSocket();  // non-blocking
    if (fd < 0) return false;
    const int timeoutMs = settings_.timeoutSeconds > 0 ? settings_.timeoutSeconds * 1000 : 0;
    bool connected = platform::net::connectStart(fd, ip, platform::net::swapPort(settings_.port)) == 0;
    if (connected) {
        // The connect runs in the background. Writability only says that the attempt has ended, so
        // pendingError is asked whether it succeeded.
        const int ready = platform::net::pollSocket(fd, false, true, timeoutMs);
        connected = (ready & platform::net::kReadyWrite) != 0 && (ready & platform::net::kReadyError) == 0 &&
                    platform::net::pendingError(fd) == 0;
    }
    // Blocking again; every later read and write on the control connection is bounded by the same
    // time-out, so a proxy that stops answering cannot hold the caller for ever.
    const int flags = ::fcntl(fd, F_GETFL);
    // SendAll and RecvAll treat EAGAIN as a failure, so on a non-blocking descriptor the first
    // read would fail before the proxy had time to answer.
    if (connected && (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0)) connected = false;
    if (connected && timeoutMs > 0) {
        // The limit applies to each send or recv call, not to the whole handshake. An expired call
        // returns -1 and ends the exchange.
        timeval limit{settings_.timeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    // The descriptor is still local here, so it is closed directly; closeControl would not know of
    // it.
    if (!connected) {
        platform::net::closeSocket(fd);
        return false;
    }
    control_ = fd;
    return true;
}

// A stream send may accept only part of the data, so the loop moves on by what was taken: 10 bytes
// may go as 4 and then 6. A length of 0 succeeds without touching the connection.
bool Socks5NetSocket::SendAll(const void* bytes, int length) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (length > 0) {
        if (control_ < 0) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that could end the process.
        const ssize_t sent = ::send(control_, p, static_cast<std::size_t>(length), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        p += sent;
        length -= static_cast<int>(sent);
    }
    return true;
}

// TCP keeps no message boundaries, so callers must ask for the exact reply size: too much waits
// for bytes that do not come, too little leaves the rest for the next read. On failure the buffer
// may be partly filled.
bool Socks5NetSocket::RecvAll(void* buffer, int length) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
        if (control_ < 0) return false;
        const ssize_t got = ::recv(control_, p, static_cast<std::size_t>(length), 0);
        if (got < 0 && errno == EINTR) continue;
        // 0 means that the proxy closed its side, a failure here because bytes are still owed.
        if (got <= 0) return false;
        p += got;
        length -= static_cast<int>(got);
    }
    return true;
}

// Valid only after the proxy has chosen the user name method. A null text becomes empty, which
// userNameRequest rejects, so nothing is sent.
bool Socks5NetSocket::Authenticate(const char* user, const char* password) {
    const auto request = socks5::userNameRequest(user != nullptr ? user : "", password != nullptr ? password : "");
    if (!request) return false;
    if (!SendAll(request->data(), static_cast<int>(request->size()))) return false;
    std::uint8_t reply[2];
    return RecvAll(reply, 2) && socks5::userNameAccepted(reply, 2);
}

int Socks5NetSocket::Open(const char* peerText, std::uint16_t peerPort, const SocksServer_t& settings,
                          std::uint16_t localPort) {
    Close();
    if (!ConnectProxy(settings)) return 0;
    // Undoes both halves, the control connection and the UDP socket, from whatever step failed. A
    // failed ConnectProxy needs none of this, as it cleans up after itself.
    auto fail = [this] {
        closeControl();
        NetSocket::Close();
        return 0;
    };

    const auto hello = socks5::greeting(settings_.user, settings_.password);
    std::uint8_t reply[10];
    if (!SendAll(hello.data(), static_cast<int>(hello.size())) || !RecvAll(reply, 2)) return fail();
    const auto method = socks5::chosenMethod(reply, 2);
    if (!method) return fail();
    // A proxy that accepts none of the offered methods answers 255, which ends in the last branch
    // like any other unsupported method.
    if (*method == socks5::kMethodUserName) {
        if (!Authenticate(settings_.user, settings_.password)) return fail();
    } else if (*method != socks5::kMethodNone) {
        return fail();
    }

    // The UDP socket is bound first, so the port announced to the proxy is the one datagrams leave from.
    if (NetSocket::Open(localPort, 0) == 0) return fail();
    // The request wants network order: port 5000 (0x1388) must travel as 13 88.
    const auto associate = socks5::associateRequest(platform::net::swapPort(boundPort()));
    if (!SendAll(associate.data(), static_cast<int>(associate.size())) || !RecvAll(reply, 10)) return fail();
    const auto relay = socks5::associateReply(reply, 10);
    if (!relay) return fail();

    // A relay at 0.0.0.0 means the proxy's own address.
    std::uint32_t relayIp = relay->ip;
    if (relayIp == 0) platform::net::resolveIPv4(settings_.ip, &relayIp);
    relay_ = NetAddress::fromNetwork(relayIp, relay->port);
    // A null peerText leaves peer_ as it was. The address is only kept for peerAddress; SendTo
    // goes by its own destination argument.
    if (peerText != nullptr) peer_ = NetAddress::fromText(peerText, peerPort);
    return 1;
}

// In SOCKS5 the relay association ends with the TCP connection that asked for it, so closing the
// control connection also ends the relaying.
int Socks5NetSocket::Close() {
    closeControl();
    return NetSocket::Close();
}

// Header and payload must leave as one datagram, so they are joined in sendBuffer_. That buffer
// belongs to the object: concurrent sends on one socket need a lock outside.
int Socks5NetSocket::SendTo(const void* bytes, int length, const NetAddress& destination) {
    if (length < 0 || length > kLargestPayload || (bytes == nullptr && length > 0)) return kOtherError;
    const auto header = socks5::relayHeader({destination.ip, destination.port});
    std::memcpy(sendBuffer_, header.data(), header.size());
    if (length > 0) std::memcpy(sendBuffer_ + header.size(), bytes, static_cast<std::size_t>(length));
    return NetSocket::SendTo(sendBuffer_, length + static_cast<int>(header.size()), relay_);
}

// Returns the payload length, kDropped for a datagram that is not a valid one from the relay, or
// the negative result of receiveOne. sender is written only for an accepted datagram.
int Socks5NetSocket::receiveRelayed(void* buffer, int size, NetAddress* sender, bool dontWait) {
    if (size < 0 || (buffer == nullptr && size > 0)) return -1;
    // Room for the header on top of the caller's size: 320 asks for 330 bytes, so the payload
    // cannot exceed 320. Comparing before adding keeps size + 10 from overflowing, and above 8182
    // the whole buffer is used.
    const int capacity = size > kLargestPayload ? kRelayBufferSize : size + 10;
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    const int count = receiveOne(receiveBuffer_, capacity, &ip, &port, dontWait);
    if (count < 0 || !isOpen()) return count;
    if (ip != relay_.ip || port != relay_.port) return kDropped;
    const auto from = socks5::relayedSender(receiveBuffer_, static_cast<std::size_t>(count));
    if (!from) return kDropped;
    // relayedSender has checked that a whole header is there, so this is not negative. Exactly 10
    // bytes is an empty payload and gives 0.
    const int payload = count - static_cast<int>(socks5::kRelayHeaderSize);
    if (payload > 0) std::memcpy(buffer, receiveBuffer_ + socks5::kRelayHeaderSize, static_cast<std::size_t>(payload));
    if (sender != nullptr) *sender = NetAddress::fromNetwork(from->ip, from->port);
    return payload;
}

int Socks5NetSocket::RecvFrom(void* buffer, int size, NetAddress* sender) {
    if (!isOpen()) return 0;
    // One datagram per call, as on a plain socket: one that is not the relay's (or is malformed) is
    // dropped and answers 0, nothing for the caller. Waiting on for the next one would let a stranger
    // who keeps sending to the port hold a blocking caller for ever.
    const int count = receiveRelayed(buffer, size, sender, nonBlocking());
    // kDropped is -3, so it has to be caught before the general test for negative counts.
    if (count == kDropped) return 0;
    if (count < 0) return -1;
    return count;
}

int Socks5NetSocket::RecvFromTimeout(void* buffer, int size, NetAddress* sender, int seconds, int microseconds) {
    if (!isOpen()) return 0;
    // Fixed once, so dropped datagrams do not extend the wait: with 2 seconds given and one
    // dropped after 1.5, half a second remains.
    const std::int64_t deadline = deadlineAfter(seconds, microseconds);
    for (;;) {
        const int ready = waitReadable(deadline);
        if (ready <= 0) return ready;
        // Does not wait, because a socket reported readable may still have nothing to give, and a
        // blocking read would overrun the deadline. The loop then waits again.
        const int count = receiveRelayed(buffer, size, sender, true);
        if (count == kDropped || count == kNothing) continue;
        return count;
    }
}

int Socks5NetSocket::RecvWaiting(void* buffer, int size, std::uint32_t* ip, std::uint16_t* port) {
    if (!isOpen()) return kNothingWaiting;
    // Bounded like the timed receive: datagrams that a stranger keeps sending cannot hold the caller.
    for (int dropped = 0;;) {
        NetAddress from;
        const int count = receiveRelayed(buffer, size, &from, true);
        if (count == kDropped) {
            // More may still be queued at this point; the next call goes on from there.
            if (++dropped >= kMostDroppedPerCall) return kNothingWaiting;
            continue;
        }
        if (count == kNothing) return kNothingWaiting;
        if (count < 0) return -1;
        if (ip != nullptr) *ip = from.ip;
        if (port != nullptr) *port = from.port;
        return count;
    }
}

}  // namespace media
