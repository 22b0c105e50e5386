#pragma once
// Connection kinds 2 and 3: frames in UDP datagrams, one per datagram. Kind 2 is a client that says
// "hi" until greeted (and, made by a server, the connection of one peer); kind 3 listens and hands each
// datagram to its sender's connection. Type-0 frames are put back in order in a receive window.
#include <deque>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/connect/IoConnect.h"
#include "net/connect/UdpSocket.h"

// Datagram copies by sequence number.
class QEL2_API SeqWindow {
public:
    // Numbers further than this past next are dropped: one datagram must not make the array grow
    // without bound.
    static constexpr std::int64_t MAX_AHEAD = 1024;
    static constexpr int GROW_STEP = 320;
    static constexpr int COMPACT_AT = 32;

    bool put(std::uint32_t seq, std::unique_ptr<std::string> datagram);
    std::unique_ptr<std::string> take(std::uint32_t seq);
    void compact();
    int missing(std::uint32_t* out, int max) const;
    int pending() const { return static_cast<int>(end - next); }
    // The slot held for seq, or null.
    const std::string* peek(std::uint32_t seq) const;
    void reset();

    std::int64_t base = 0;
    std::int64_t next = 0;
    std::int64_t end = 0;
    std::vector<std::unique_ptr<std::string>> slots;
    int busy = 1;
};

class QEL2_API UdpsConnect : public IoConnect {
public:
    static constexpr int RETRY_MS = 2000;
    static constexpr int LOST_PERIOD_MS = 300;
    static constexpr int MAX_LOST = 16;
    static constexpr int ACK_EVERY = 50;
    static constexpr int CLIENT_READS_PER_UPDATE = 1000;

    UdpsConnect();
    ~UdpsConnect() override;
    void initData() override;
    IoConnect* clone() override;
    int open(const char* host, int port) override;
    int connectto(const char* host, int port) override;
    int send(const char* frame, int len, IPADDRESS* to) override;
    int close() override;
    int OnReceive(char* buf, int len, IPADDRESS* from) override;
    void update() override;
    void setSocket(IPADDRESS& from, unsigned socket) override;

    static void releaseRegistry();
    // The connection of a peer address, or null.
    static UdpsConnect* connectionOf(const IPADDRESS& address);

    UdpSocket& socket() { return m_udp; }
    // Whether an accepted connection has heard a frame from its peer since the greeting request.
    bool heardFromPeer() const { return m_heard; }
    const SeqWindow& receiveWindow() const { return m_recvWindow; }

protected:
    static std::uint64_t mapKey(const IPADDRESS& address) {
        return static_cast<std::uint64_t>(address.ip) << 32 | address.port;
    }
    void enterMap(const IPADDRESS& address);
    void leaveMap(const IPADDRESS& address);
    // Reads one datagram into m_recvBuf; its length or minus the error.
    int receiveOne(IPADDRESS& from);
    static bool isFrameType3(const char* datagram, int len);
    static void dropDatagramMessage(int len);

    std::int64_t m_lastTry;
    std::uint16_t m_retryPeriod = RETRY_MS;
    UdpSocket m_udp;
    char m_recvBuf[6144 + 2];
    SeqWindow m_recvWindow;
    SeqWindow m_sendWindow;
    std::int64_t m_nextLostCheck = 0;
    int m_lostPeriod = LOST_PERIOD_MS;
    bool m_heard = false;

private:
    void tryConnect();
    void sendHi();
    void checkLost(IPADDRESS* peer);
    void handleControl(const char* datagram, int len, IPADDRESS* from);
    // The port the greeting came from: after it, the client reads only that port.
    std::uint16_t m_greetedPort = 0;
};

class QEL2_API UdpsServerConnect : public UdpsConnect {
public:
    static constexpr int SERVER_READS_PER_UPDATE = 10000;
    static constexpr int BUFFER_BYTES = 204800;
    // Greeting requests whose sender has not been heard from since: each holds an element and a
    // socket, and anyone can send them from forged addresses. Past this many the oldest is let go.
    static constexpr std::size_t MAX_UNHEARD = 64;

    ~UdpsServerConnect() override;
    IoConnect* clone() override;
    int open(const char* host, int port) override;
    int connectto(const char* host, int port) override;
    int close() override;
    void update() override;

private:
    // Makes room for one more unheard peer: forgets the heard and gone ones, closes the oldest beyond
    // the bound.
    void boundUnheard();

    std::vector<std::uint32_t> m_localAddresses;
    std::deque<IPADDRESS> m_unheard;
};

// The socket of the last server that opened (the UDP element sends through it when it has none); null
// once that server is gone.
extern QEL2_API UdpSocket* g_udpServerSocket;
