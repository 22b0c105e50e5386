#include "net/connect/IocpServer.h"

#include <algorithm>
#include <cstring>

#include "core/system/System.h"
#include "net/connect/Frame.h"
#include "net/connect/Io.h"
#include "platform/socket.h"

namespace pn = platform::net;

void IocpServerEngine::OnAccept(iocp_user_data* context) { server_->OnAccept(context); }
void IocpServerEngine::OnReceive(iocp_user_data* context, iocp_recv_data* received) {
    server_->OnReceive(context, received);
}
void IocpServerEngine::OnClose(iocp_user_data* context) { server_->OnClose(context); }

// --- IOCP_tcpS ---

IOCP_tcpS::~IOCP_tcpS() {
    dropEngine();
    clearEvents();
}

void IOCP_tcpS::dropEngine() {
    if (m_engine) {
        m_engine->stop();
        IocpServerEngine* engine = m_engine;
        m_engine = nullptr;
        clearEvents();
        engine->releaseEngine();
    }
}

void IOCP_tcpS::clearEvents() {
    std::deque<QueuedEvent> events;
    {
        std::lock_guard guard(m_eventLock);
        events.swap(m_events);
    }
    for (const QueuedEvent& event : events) event.context->release();
}

void IOCP_tcpS::initData() {
    IoConnect::initData();
    clearEvents();
}

IoConnect* IOCP_tcpS::clone() { return new IOCP_tcpS(); }

int IOCP_tcpS::open(const char* host, int port) {
    dropEngine();
    m_engine = new IocpServerEngine(this);
    if (!m_engine->start(host, port)) {
        dropEngine();
        return 0;
    }
    __OnConnected();
    return 1;
}

int IOCP_tcpS::send(const char*, int, IPADDRESS*) { return 0; }

int IOCP_tcpS::close() {
    if (m_engine) {
        m_engine->stop();
    }
    OnClose();
    return 0;
}

void IOCP_tcpS::OnAccept(iocp_user_data* context) {
    std::lock_guard guard(m_eventLock);
    context->addRef();
    m_events.push_back({0, context});
}

void IOCP_tcpS::OnClose(iocp_user_data* context) {
    std::lock_guard guard(m_eventLock);
    context->addRef();
    m_events.push_back({1, context});
}

void IOCP_tcpS::OnReceive(iocp_user_data* context, iocp_recv_data* received) {
    std::lock_guard guard(context->lock);
    if (context->owner) {
        if (context->busy.load() == 0) {
            context->owner->takeFrom(*received);
        }
        context->owner->m_received.store(1, std::memory_order_release);
    }
}

void IOCP_tcpS::closePeer(iocp_user_data* context) {
    IOCP_tcpC* owner = nullptr;
    {
        std::lock_guard guard(context->lock);
        owner = context->owner;
        context->owner = nullptr;
    }
    if (owner) {
        owner->m_ctx = nullptr;
        owner->m_engine = nullptr;
        context->release();  // the owner's reference
        owner->OnClose();
    }
    context->closeSocket();
}

void IOCP_tcpS::acceptPeer(iocp_user_data* context) {
    IPADDRESS from;
    from.ip = pn::swapAddress(context->ip);
    from.port = context->port;
    auto* conn = dynamic_cast<IOCP_tcpC*>(OnAcceptConnect(from, static_cast<unsigned>(context->socket), KIND_TCP_ACCEPTED));
    if (!conn) {
        context->closeSocket();
        return;
    }
    bool closedAlready = false;
    {
        std::lock_guard guard(context->lock);
        context->owner = conn;
        context->addRef();
        conn->m_engine = m_engine;
        conn->m_ctx = context;
        // Bytes may have come before the peer had an owner: the first pass looks.
        conn->m_received.store(1, std::memory_order_release);
        closedAlready = context->socket < 0;
    }
    conn->OnConnected();
    if (closedAlready) {
        // The peer went away before it was handed over: its close was raised without an owner.
        closePeer(context);
    }
}

void IOCP_tcpS::update() {
    if (m_active == STATE_DELETED || System::SYSTEMWILLEXIT || !m_engine) {
        return;
    }
    ++m_updateCount;
    IocpEngine* engine = m_engine;
    engine->retain();
    {
        std::lock_guard engineGuard(engine->engineLock());
        // The worker queues only while it holds the engine lock, so the queue taken here is all of it;
        // handling it outside the queue's lock keeps one lock order (context, then queue) everywhere.
        std::deque<QueuedEvent> events;
        {
            std::lock_guard eventGuard(m_eventLock);
            events.swap(m_events);
        }
        for (const QueuedEvent& event : events) {
            if (event.type == 0) {
                acceptPeer(event.context);
            } else {
                closePeer(event.context);
            }
            event.context->release();
        }
        if (m_updateCount % SWEEP_EVERY_UPDATES == 0 && m_engine) {
            m_engine->sweep(std::time(nullptr) - SWEEP_IDLE_SECONDS);
        }
    }
    engine->releaseEngine();
}

// --- IOCP_tcpC ---

IOCP_tcpC::~IOCP_tcpC() {
    if (m_ctx) {
        iocp_user_data* context = m_ctx;
        m_ctx = nullptr;
        context->closeSocket();
        {
            std::lock_guard guard(context->lock);
            if (context->owner == this) context->owner = nullptr;
        }
        context->release();
    }
}

IoConnect* IOCP_tcpC::clone() { return new IOCP_tcpC(); }

int IOCP_tcpC::send(const char* frameBytes, int len, IPADDRESS*) {
    if (m_engine && m_ctx) {
        m_engine->send(m_ctx, frameBytes, len);
    }
    return len;
}

int IOCP_tcpC::canRelease() { return 1; }

int IOCP_tcpC::close() {
    if (m_ctx) {
        m_ctx->closeSocket();
    }
    return 0;
}

void IOCP_tcpC::takeFrom(iocp_recv_data& received) {
    m_input.compact();
    const int count = std::min(received.unconsumed(), iocp_recv_data::SIZE - m_input.fill);
    if (count <= 0) {
        return;
    }
    std::memcpy(m_input.data + m_input.fill, received.data + received.consumed, static_cast<std::size_t>(count));
    m_input.fill += count;
    received.consumed += count;
}

void IOCP_tcpC::update() {
    IoConnect::update();
    // An idle peer costs no lock: the mark is taken before the lock, so bytes that come after it was
    // read raise it again and the next pass looks.
    // A plain load first: the locked exchange costs more than the rest of an idle pass.
    if (m_ctx && !m_inputLeft &&
        (m_received.load(std::memory_order_acquire) == 0 || m_received.exchange(0, std::memory_order_acq_rel) == 0)) {
        return;
    }
    // Bytes that waited in the context while this connection last read are taken first; a second
    // round takes what came during this read. While a context is set, the worker may write m_input
    // whenever the busy mark is clear: m_input is looked at only under the context lock or the mark.
    for (int round = 0; round < 2; ++round) {
        iocp_user_data* context = m_ctx;
        if (context) {
            std::lock_guard guard(context->lock);
            takeFrom(context->recv);
            context->recv.compact();
            if (context->recv.unconsumed() > 0) {
                // m_input is full: the rest waits in the context for a later pass.
                m_received.store(1, std::memory_order_relaxed);
            }
            if (m_input.unconsumed() <= 0) {
                m_inputLeft = false;
                break;
            }
            context->busy.store(1);
        } else if (m_input.unconsumed() <= 0) {
            break;
        }
        while (m_input.unconsumed() > 0) {
            const int n = OnReceive(m_input.data + m_input.consumed, m_input.unconsumed(), nullptr);
            if (n < 0 || n > frame::kMaxFrame) {
                // A server shows no message box: the line is printed and the bytes skipped.
                System::Print("协议长度超过允许范围[%d]", n);
            }
            if (n <= 0) {
                break;
            }
            m_input.consumed += n;
        }
        m_input.compact();
        // Still under the busy mark: the worker does not write m_input now.
        m_inputLeft = m_input.unconsumed() > 0;
        if (context) {
            std::lock_guard guard(context->lock);
            context->busy.store(0);
        }
        if (m_active == STATE_DELETED) {
            return;
        }
    }
    if (!m_ctx && m_active != STATE_DELETED && m_input.unconsumed() == 0) {
        del();
    }
}
