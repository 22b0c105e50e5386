#pragma once
// The TCP server engine: a listening socket, one worker thread on an epoll set, a reference-counted
// context with a 16 KB receive buffer per accepted peer, and three callbacks (accept, received bytes,
// close) to its owner. Sends write at once when nothing waits; the worker writes the rest when the
// socket takes more. Only the worker closes a peer's descriptor; other threads shut it down, so no
// descriptor number is reused while an event for it may still wait.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Qel2Export.h"
#include "platform/socket.h"

class IocpEngine;
class IOCP_tcpC;

struct iocp_recv_data {
    static constexpr int SIZE = 16384;
    int fill = 0;
    int consumed = 0;
    char data[SIZE];

    int unconsumed() const { return fill - consumed; }
    // Moves the unconsumed bytes to the front.
    void compact();
};

// Bytes of one send that the socket has not taken yet: up to 64 inside the request, more in a block.
struct QEL2_API IocpSendRequest {
    static constexpr int INLINE_BYTES = 64;
    int length = 0;
    int offset = 0;
    char inlineData[INLINE_BYTES];
    char* data = nullptr;

    static IocpSendRequest* make(const char* bytes, int length);
    static void release(IocpSendRequest* request);
    bool usesInline() const { return data == inlineData; }
};

struct QEL2_API iocp_user_data {
    int socket = -1;
    std::uint32_t ip = 0;     // host byte order
    std::uint16_t port = 0;   // network byte order
    iocp_recv_data recv;
    std::atomic<std::time_t> lastActive{0};
    std::atomic<int> pendingSend{0};  // bytes queued that the kernel has not taken
    std::atomic<int> refCount{1};
    IOCP_tcpC* owner = nullptr;
    std::atomic<int> busy{0};
    IocpEngine* engine = nullptr;
    std::recursive_mutex lock;
    // Ours: the queue of sends the socket has not taken, and whether the worker watches for room.
    std::deque<IocpSendRequest*> sendQueue;
    bool watchingWrite = false;

    void addRef() { refCount.fetch_add(1); }
    void release();
    // Shuts the socket down both ways; the worker closes it when it sees that.
    void closeSocket();
};

class QEL2_API IocpEngine {
public:
    static constexpr int PEND_LIMIT = 65536;
    static constexpr int ACCEPTS_PER_READINESS = 32;
    static constexpr int LISTEN_BACKLOG = 32;
    static constexpr int PEER_SEND_BUFFER = 65536;
    // The peers one server holds at most unless QEL_SERVER_MAX_PEERS says otherwise; a connection past
    // the bound is accepted and closed at once.
    static constexpr int DEFAULT_MAX_PEERS = 4096;
    // The bound in force (the setting, read at each start).
    static int maxPeers();

    IocpEngine();
    IocpEngine(const IocpEngine&) = delete;
    IocpEngine& operator=(const IocpEngine&) = delete;

    // --- Virtual operations, in table order ---
    virtual ~IocpEngine();
    virtual void OnAccept(iocp_user_data* context);
    virtual void OnReceive(iocp_user_data* context, iocp_recv_data* received);
    virtual void OnClose(iocp_user_data* context);

    int start(const char* host, int port);
    void stop();
    int send(iocp_user_data* context, const char* data, int len);
    void sweep(std::time_t before);

    // Held by the worker around each event and by the owner around its event handling.
    std::recursive_mutex& engineLock() { return engineLock_; }
    // The engine lives while its server or a context holds it.
    void retain() { refs_.fetch_add(1); }
    void releaseEngine();

    std::uint16_t listenPort() const;  // host byte order; 0 when not listening
    int acceptedCount() const { return accepted_.load(); }
    bool running() const { return worker_.joinable(); }
    // Accepted descriptors not yet closed, process-wide.
    static int openSockets();

private:
    friend struct iocp_user_data;
    static constexpr std::uint64_t kListenToken = 1;

    void run();
    void acceptPeers();
    // Takes one waiting connection and closes it: at the descriptor limit through the reserved
    // descriptor, so that the listening socket does not stay readable with nothing taken.
    bool refuseOne(bool outOfDescriptors);
    void handle(iocp_user_data* context, int bits);
    void receive(iocp_user_data* context);
    void flushSends(iocp_user_data* context);
    // Worker only (or after it ended): closes the descriptor and leaves the epoll set; the registration's reference is
    // dropped after the current batch of events.
    void closeDescriptor(iocp_user_data* context);
    void releaseClosed();
    void raiseClose(iocp_user_data* context);
    void destroy(iocp_user_data* context);

    std::uint32_t bindAddress_ = 0;
    std::mutex listLock_;
    std::recursive_mutex engineLock_;
    std::list<iocp_user_data*> contexts_;
    int listenSocket_ = -1;
    // A descriptor kept in reserve for refusing a connection when the process has no other left.
    int spareDescriptor_ = -1;
    int maxPeers_ = DEFAULT_MAX_PEERS;
    std::thread worker_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> refs_{1};
    platform::net::EventSet events_;
    std::vector<iocp_user_data*> closedThisBatch_;
};
