#pragma once
// IoConnect: the base of every connection kind. It frames outgoing payloads, keeps the send cache of a
// stream until it can write, checks incoming frames (length, order, check code) and hands their
// payloads to its element's Io::accept. The kinds are made by cloning the prototype registered for
// their index.
#include <cstdint>
#include <deque>
#include <string>

#include "core/Qel2Export.h"
#include "core/system/String.h"

class Io;

// An IPv4 address and port, both in network byte order; the two spare bytes go out zeroed.
struct IPADDRESS {
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    std::uint8_t spare[2] = {0, 0};
};

class QEL2_API IoConnect {
public:
    // Kind indexes of the prototype registry.
    static constexpr int KIND_TCP_CLIENT = 0;
    static constexpr int KIND_TCP_SERVER = 1;
    static constexpr int KIND_UDP_CLIENT = 2;
    static constexpr int KIND_UDP_SERVER = 3;
    static constexpr int KIND_TCP_ACCEPTED = 4;

    // States of m_active.
    static constexpr std::uint8_t STATE_OPENING = 0;
    static constexpr std::uint8_t STATE_CLOSED = 1;
    static constexpr std::uint8_t STATE_DELETED = 2;
    static constexpr std::uint8_t STATE_LINKED = 3;
    static constexpr std::uint8_t STATE_CONNECTED = 4;

    // A stream retries its send cache at most this often (ms).
    static constexpr std::int64_t FLUSH_PERIOD_MS = 200;

    IoConnect() = default;
    IoConnect(const IoConnect&) = delete;
    IoConnect& operator=(const IoConnect&) = delete;

    // --- Virtual operations, in table order ---
    virtual ~IoConnect();
    virtual void initData();
    virtual IoConnect* clone();
    virtual int open(const char* host, int port);
    virtual int connectto(const char* host, int port);
    // Kinds: the bytes sent, or minus the socket error.
    virtual int send(const char* frame, int len, IPADDRESS* to);
    // len > 0 scrambles len bytes for sending, len < 0 unscrambles -len received bytes; both give the
    // check code of the plain bytes.
    virtual int getKeyCord(std::uint8_t type, int index, void* data, int len);
    virtual int getKeyCord_2(std::uint8_t type, int index, void* data, int len);
    // The frame of a payload (len < 0: text with its NUL); empty when it cannot be framed.
    virtual std::string getWrite(const char* data, int len, unsigned long index);
    virtual std::string getWrite_2(const char* data, int len, unsigned long index);
    virtual int canRelease();
    virtual int close();
    // Checks and delivers the frame at the front of buf (unscrambled in place); the bytes consumed,
    // 0 to wait for more.
    virtual int OnReceive(char* buf, int len, IPADDRESS* from);
    virtual int OnReceive_2(char* buf, int len, IPADDRESS* from);
    // (Not a slot.) Delivers every whole frame at the front of a stream's unread bytes; the bytes
    // consumed. It never reads past len and always consumes a frame it has whole.
    int deliverStream(char* data, int len);
    virtual int del();
    virtual void update();
    virtual IoConnect* OnAcceptConnect(IPADDRESS& from, unsigned socket, int kind);
    virtual void OnConnected();
    virtual void setSocket(IPADDRESS& from, unsigned socket);
    virtual void saveSendList(const char* data, int len);

    // --- Registry ---
    static void REG(int index, IoConnect* prototype);
    static IoConnect* __NEW(int kind, Io* io);
    static void releaseRegistry();
    // Registers the five kinds in the start-up order 2, 3, 0, 1, 4.
    static void registerKinds();

    // "host:port[;...]" split into host and port; false (printed) without ':'. text is not changed.
    static bool getIpAndPort(const char* text, std::string& host, int& port);

    int __open(const char* text);
    int __openserver(const char* text);
    // Frames and sends one payload (or keeps it in the send cache); always 0.
    int __send(const char* data, int len, IPADDRESS* to);
    void __setIoKey(unsigned long key);
    void __clientAcceptHi(IPADDRESS& seen);
    void __OnConnected();
    void OnClose();
    void OnConnecting();

    Io* getIo() const { return m_io; }
    std::uint8_t getActive() const { return m_active; }
    bool can_recv() const { return m_active >= STATE_LINKED; }
    bool isConnected() const { return m_active == STATE_CONNECTED; }
    bool isDestroyed() const { return m_active == STATE_DELETED; }
    IPADDRESS* __getIpAddress() { return &m_address; }
    int getKind() const { return m_drivertype; }
    bool isAccepted() const { return m_accepted != 0; }
    std::uint32_t keyValue() const { return m_key; }
    std::uint32_t readIndex() const { return mReadindex; }
    std::uint32_t writeIndex() const { return m_writeIndex; }
    std::uint32_t writeIndexExpress() const { return m_writeIndexExpress; }
    std::size_t sendCacheSize() const { return m_sendCache.size(); }
    const std::string& hostText() const { return m_host; }
    int portNumber() const { return m_port; }
    const std::string& className() const { return m_className; }
    // The connection's number in printed lines: its element's key.
    std::uint32_t identity() const;

protected:
    bool isStreamKind() const { return m_drivertype == KIND_TCP_CLIENT || m_drivertype == KIND_TCP_SERVER ||
                                       m_drivertype == KIND_TCP_ACCEPTED; }
    // Sends the cache oldest first; 1 when it is empty afterwards, 0 when not connected or blocked.
    int _outSendCache();
    // The "HI" greeting: the peer's seen address and this connection's key, as an 'R' call.
    void sendGreeting();
    void printPeerLine();
    void breakKey() { ++m_key; }

    Io* m_io = nullptr;
    std::uint32_t m_socketId = 0;
    IPADDRESS m_seenAddress;
    IPADDRESS m_address;
    std::uint32_t m_writeIndex = 0;
    std::uint32_t m_writeIndexExpress = 0;
    std::uint8_t m_active = STATE_OPENING;
    int m_port = -1;
    std::string m_host;
    std::string m_className;
    int m_accepted = 0;
    std::uint32_t mReadindex = 0;
    std::uint32_t m_key = 0;
    std::uint8_t m_drivertype = 0;

    // A payload waiting to go out: framed when it leaves, so it carries the key of that moment. A frame
    // that went out in part keeps its rest here, first, framed.
    struct CachedSend {
        std::string bytes;
        bool framed = false;
        bool hasTo = false;
        IPADDRESS to;
    };
    std::deque<CachedSend> m_sendCache;
    std::int64_t m_nextFlushTime = 0;

private:
    // Sends one framed entry; true when all of it went out.
    bool sendCached(CachedSend& entry);
};
