#pragma once
// The media library's UDP socket: binds the first free port of a range, sends a datagram and tells
// the outcome as one of six codes, receives with or without a time-out while reporting the sender.
#include <cstdint>

#include "Variant.h"
#include "net/NetAddress.h"

namespace media {

// Outcome of NetSocket::SendTo.
enum SendResult : int {
    kSentWhole = 0,
    kConnectionReset = 1,  // the peer's port answered unreachable, or the send was aborted
    kTimedOut = 2,
    kHostUnreachable = 3,
    kSentPartly = 4,
    kOtherError = 5,       // also: no socket
};

class NetSocket {
public:
    static constexpr int kErrorTextSize = 2048;

    explicit NetSocket(Variant variant = Variant::MediaLibrary);
    virtual ~NetSocket();
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // The result of closing, or -1 when there was no socket.
    virtual int Close();
    // One of SendResult.
    virtual int SendTo(const void* bytes, int length, const NetAddress& destination);
    // The size of one datagram; 0 without a socket; -1 on an error (a datagram longer than size is an
    // error too, as it was cut). sender may be null.
    virtual int RecvFrom(void* buffer, int size, NetAddress* sender);
    // As RecvFrom after waiting at most the time given: 0 when nothing came, -1 on an error.
    virtual int RecvFromTimeout(void* buffer, int size, NetAddress* sender, int seconds, int microseconds);
    // A datagram already waiting, taken without waiting or writing the sender's text (for a loop that
    // polls): its size, 0 for an empty one; kNothingWaiting when none waits; -1 on an error. The sender's
    // address and port in network order.
    static constexpr int kNothingWaiting = -2;
    virtual int RecvWaiting(void* buffer, int size, std::uint32_t* ip, std::uint16_t* port);

    // Creates the socket and binds it to the first free port of the range: 1, or 0 with the error text.
    int Open(std::uint16_t lowPort, std::uint16_t highPort);
    int BindRange(std::uint16_t lowPort, std::uint16_t highPort);
    int SetNonBlocking(bool on);
    // Closes and makes the socket again with the same range and blocking mode.
    int Reopen();
    // Closes and makes the socket again on exactly the port it had (range and blocking mode kept), for
    // a port already advertised to a peer: rebinding from the range's start could take a lower port
    // freed meanwhile. 0 when there was no bound port or it is taken now.
    int ReopenOnBoundPort();

    bool isOpen() const { return fd_ >= 0; }
    int handle() const { return fd_; }
    std::uint16_t boundPort() const { return boundPort_; }
    bool hasError() const { return error_; }
    const char* lastError() const { return errorText_; }
    bool nonBlocking() const { return nonBlocking_; }
    Variant variant() const { return variant_; }

protected:
    // What one receive gave: a datagram of count bytes, nothing waiting, or an error.
    static constexpr int kNothing = -2;
    // One datagram into buffer; the sender's binary address. dontWait: never blocks (kNothing when
    // nothing waits). Reset reports left by earlier sends are skipped.
    int receiveOne(void* buffer, int size, std::uint32_t* ip, std::uint16_t* port, bool dontWait);
    // Waits until the socket is readable or the deadline (monotonic ms) passes: 1, 0, or -1.
    int waitReadable(std::int64_t deadlineMs);
    static std::int64_t deadlineAfter(int seconds, int microseconds);
    void setError(const char* what, int error);
    // Tells the caller who sent a datagram, by the variant's rule.
    void reportSender(NetAddress* sender, std::uint32_t ip, std::uint16_t port) const;
    int openAndBind(std::uint16_t lowPort, std::uint16_t highPort);

private:
    Variant variant_;
    int fd_ = -1;
    bool error_ = false;
    char errorText_[kErrorTextSize] = {};
    bool nonBlocking_ = false;
    std::uint16_t boundPort_ = 0;
    std::uint16_t lowPort_ = 0;
    std::uint16_t highPort_ = 0;
};

}  // namespace media
