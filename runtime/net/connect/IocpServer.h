#pragma once
// Connection kinds 1 and 4: a TCP server on the engine, and the connection of one accepted peer. The
// engine's worker only queues accepts and closes and copies received bytes into a peer connection's
// buffer; everything that touches elements runs in the update pass.
#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>

#include "net/connect/IocpEngine.h"
#include "net/connect/IoConnect.h"

class IOCP_tcpS;

// The server's engine: its callbacks go to the server.
class IocpServerEngine : public IocpEngine {
public:
    explicit IocpServerEngine(IOCP_tcpS* server) : server_(server) {}
    void OnAccept(iocp_user_data* context) override;
    void OnReceive(iocp_user_data* context, iocp_recv_data* received) override;
    void OnClose(iocp_user_data* context) override;

private:
    IOCP_tcpS* server_;
};

class QEL2_API IOCP_tcpS : public IoConnect {
public:
    // Idle contexts lose their sockets after this long (seconds), checked every 16th update.
    static constexpr std::time_t SWEEP_IDLE_SECONDS = 120000;
    static constexpr std::uint32_t SWEEP_EVERY_UPDATES = 16;

    IOCP_tcpS() = default;
    ~IOCP_tcpS() override;
    void initData() override;
    IoConnect* clone() override;
    int open(const char* host, int port) override;
    int send(const char* frame, int len, IPADDRESS* to) override;
    int close() override;
    void update() override;

    // Worker side.
    using IoConnect::OnClose;
    using IoConnect::OnReceive;
    void OnAccept(iocp_user_data* context);
    void OnReceive(iocp_user_data* context, iocp_recv_data* received);
    void OnClose(iocp_user_data* context);

    IocpEngine* engine() const { return m_engine; }
    std::uint32_t updateCount() const { return m_updateCount; }

private:
    struct QueuedEvent {
        std::uint32_t type;  // 0 accept, 1 close
        iocp_user_data* context;
    };
    void dropEngine();
    void clearEvents();
    void acceptPeer(iocp_user_data* context);
    static void closePeer(iocp_user_data* context);

    IocpServerEngine* m_engine = nullptr;
    std::uint32_t m_updateCount = 0;
    std::deque<QueuedEvent> m_events;
    std::recursive_mutex m_eventLock;
};

class QEL2_API IOCP_tcpC : public IoConnect {
public:
    IOCP_tcpC() = default;
    ~IOCP_tcpC() override;
    IoConnect* clone() override;
    // Hands the frame to the engine; the frame counts as sent (the engine keeps what the socket has
    // not taken yet).
    int send(const char* frame, int len, IPADDRESS* to) override;
    int canRelease() override;
    int close() override;
    void update() override;

    iocp_user_data* context() const { return m_ctx; }
    int pendingSend() const { return m_ctx ? m_ctx->pendingSend.load() : 0; }

private:
    friend class IOCP_tcpS;
    // Copies what fits of the context's unconsumed bytes into m_input. Context lock held.
    void takeFrom(iocp_recv_data& received);

    IocpEngine* m_engine = nullptr;
    iocp_user_data* m_ctx = nullptr;
    // Raised under the context lock whenever bytes for this connection arrive, so a pass that finds it
    // clear (and kept nothing back itself) knows without the lock that there is nothing to read. It
    // sits beside m_ctx, away from the buffers, so an idle pass touches one line of this object only.
    std::atomic<int> m_received{0};
    // m_input kept bytes (an unfinished frame) at the end of the last pass: the next looks again.
    bool m_inputLeft = false;
    iocp_recv_data m_input;
};
