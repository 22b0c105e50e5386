#pragma once
// Connection kind 0: a TCP client that keeps reconnecting, on a non-blocking socket polled once per
// update pass, with a 32 KB receive buffer.
#include <cstdint>
#include <cstring>
#include <string>

#include "net/connect/IoConnect.h"

struct TcpRecvBuffer {
    static constexpr int SIZE = 32768;
    char data[SIZE];
    int writePos = 0;
    int readPos = 0;

    void clear() { writePos = readPos = 0; }
    char* writePointer() { return data + writePos; }
    int freeSpace() const { return SIZE - writePos; }
    void commit(int n) { writePos += n; }
    void compact() {
        std::memmove(data, data + readPos, static_cast<std::size_t>(writePos - readPos));
        writePos -= readPos;
        readPos = 0;
    }
    int available() const { return writePos - readPos; }
    char* readPointer() { return data + readPos; }
    void consume(int n) { readPos += n; }
};

class QEL2_API TcpEventSocket {
public:
    // Event bits of poll.
    static constexpr std::uint32_t FD_READ = 1;
    static constexpr std::uint32_t FD_WRITE = 2;
    static constexpr std::uint32_t FD_CONNECT = 16;
    static constexpr std::uint32_t FD_CLOSE = 32;
    // Flag bits.
    static constexpr std::uint32_t CONNECTED = 1;
    static constexpr std::uint32_t WRITABLE = 2;
    static constexpr std::uint32_t READABLE = 4;
    static constexpr std::int32_t E_FAIL = static_cast<std::int32_t>(0x80004005u);

    TcpEventSocket() = default;
    ~TcpEventSocket() { close(); }
    TcpEventSocket(const TcpEventSocket&) = delete;
    TcpEventSocket& operator=(const TcpEventSocket&) = delete;

    std::int32_t connect(const char* dottedIp, int port);
    std::uint32_t poll();
    int send(const char* buf, int len);
    int recv(char* buf, int len);
    int fill();
    void close();
    // Shuts both directions down; the close event follows.
    void shutdown();

    bool hasSocket() const { return m_sock >= 0; }
    std::uint32_t flags() const { return m_flags; }
    TcpRecvBuffer& buffer() { return m_recv; }

    // Writes "网络错误[name] : description" to the trace for a code with a row; the line, empty otherwise.
    static std::string reportError(int code);

private:
    int m_sock = -1;
    bool m_connecting = false;
    bool m_watchWrite = false;  // set by a send that would block: the next poll asks for writability
    bool m_peerClosed = false;
    int m_connectError = 0;  // a connect refused at once, reported by the next poll
    std::uint32_t m_flags = 0;
    TcpRecvBuffer m_recv;
};

class QEL2_API TcpClientConnect : public IoConnect {
public:
    static constexpr std::int64_t RETRY_MS = 10000;

    TcpClientConnect();
    ~TcpClientConnect() override;
    IoConnect* clone() override;
    int connectto(const char* host, int port) override;
    int send(const char* frame, int len, IPADDRESS* to) override;
    int close() override;
    void update() override;

    TcpEventSocket* socket() { return m_tcp; }

private:
    TcpEventSocket* m_tcp;
    std::int64_t m_lastTry = 0;
};
