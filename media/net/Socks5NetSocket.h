#pragma once
// The UDP socket whose datagrams go through a SOCKS5 proxy's UDP relay. A TCP control connection to
// the proxy stays open as long as the relay is used.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "net/NetSocket.h"

namespace media {

// The proxy settings a host passes, 536 bytes on the wire (see toBytes/fromBytes):
//   0  ip[16]        dotted IPv4 address, NUL-terminated
//   16 port          u16, host order (little-endian)
//   18 user[256]     NUL-terminated, empty for no authentication
//   274 password[256]
//   530 padding[2]
//   532 timeoutSeconds  i32: how long the TCP connection may take
struct SocksServer_t {
    static constexpr std::size_t kSize = 536;
    char ip[16] = {};
    std::uint16_t port = 0;
    char user[256] = {};
    char password[256] = {};
    std::int32_t timeoutSeconds = 5;

    static SocksServer_t fromBytes(const std::uint8_t (&bytes)[kSize]);
    std::array<std::uint8_t, kSize> toBytes() const;
};

class Socks5NetSocket : public NetSocket {
public:
    static constexpr int kRelayBufferSize = 8192;
    // The largest payload a relayed datagram carries: the buffer less the relay header.
    static constexpr int kLargestPayload = kRelayBufferSize - 10;

    explicit Socks5NetSocket(Variant variant = Variant::MediaLibrary);
    ~Socks5NetSocket() override;

    // Connects to the proxy, authenticates, binds the UDP socket (from localPort upward, as
    // NetSocket::Open) and asks for the relay: 1, or 0 with everything closed again.
    int Open(const char* peerText, std::uint16_t peerPort, const SocksServer_t& settings, std::uint16_t localPort);
    bool ConnectProxy(const SocksServer_t& settings);
    bool Authenticate(const char* user, const char* password);
    bool SendAll(const void* bytes, int length);
    bool RecvAll(void* buffer, int length);

    int Close() override;
    // Refuses (SendResult::kOtherError) a payload above kLargestPayload.
    int SendTo(const void* bytes, int length, const NetAddress& destination) override;
    // How many dropped datagrams one non-blocking receive reads before it reports nothing waiting.
    static constexpr int kMostDroppedPerCall = 256;
    // Only datagrams from the relay with a well-formed header count; the sender reported is the host
    // the header names. Others are dropped (a blocking RecvFrom then answers 0).
    int RecvFrom(void* buffer, int size, NetAddress* sender) override;
    int RecvFromTimeout(void* buffer, int size, NetAddress* sender, int seconds, int microseconds) override;
    // The relayed payload and its original sender; datagrams not from the relay are passed over.
    int RecvWaiting(void* buffer, int size, std::uint32_t* ip, std::uint16_t* port) override;

    const NetAddress& relayAddress() const { return relay_; }
    const NetAddress& peerAddress() const { return peer_; }
    bool controlConnected() const { return control_ >= 0; }

private:
    static constexpr int kDropped = -3;
    void closeControl();
    // One datagram from the relay, unwrapped into buffer.
    int receiveRelayed(void* buffer, int size, NetAddress* sender, bool dontWait);

    int control_ = -1;
    SocksServer_t settings_{};
    NetAddress relay_;
    NetAddress peer_;
    std::uint8_t sendBuffer_[kRelayBufferSize] = {};
    std::uint8_t receiveBuffer_[kRelayBufferSize] = {};
};

}  // namespace media
