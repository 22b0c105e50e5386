#include "net/connect/IocpEngine.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <new>

#include "core/system/System.h"
#include "net/connect/BlockPool.h"

namespace pn = platform::net;

namespace {

std::atomic<int> g_openSockets{0};
// EMFILE and ENFILE as the socket layer reports them.
constexpr int kTooManyDescriptors = 10024;

FixedPool& requestPool() {
    static FixedPool* pool = new FixedPool(sizeof(IocpSendRequest), 1024);
    return *pool;
}

FixedPool& contextPool() {
    static FixedPool* pool = new FixedPool(sizeof(iocp_user_data), 256);
    return *pool;
}

}  // namespace

void iocp_recv_data::compact() {
    if (consumed > 0) {
        std::memmove(data, data + consumed, static_cast<std::size_t>(fill - consumed));
        fill -= consumed;
        consumed = 0;
    }
}

IocpSendRequest* IocpSendRequest::make(const char* bytes, int length) {
    auto* request = new (requestPool().take()) IocpSendRequest();
    request->length = length;
    request->data = length <= INLINE_BYTES ? request->inlineData : static_cast<char*>(BlockPool::alloc(length));
    std::memcpy(request->data, bytes, static_cast<std::size_t>(length));
    return request;
}

void IocpSendRequest::release(IocpSendRequest* request) {
    if (!request) return;
    if (!request->usesInline()) BlockPool::free(request->data);
    request->~IocpSendRequest();
    requestPool().give(request);
}

void iocp_user_data::release() {
    if (refCount.fetch_sub(1) == 1) {
        engine->destroy(this);
    }
}

void iocp_user_data::closeSocket() {
    std::lock_guard guard(lock);
    if (socket >= 0) {
        pn::shutdownSocket(socket);
    }
}

IocpEngine::IocpEngine() = default;

IocpEngine::~IocpEngine() { stop(); }

void IocpEngine::OnAccept(iocp_user_data*) {}
void IocpEngine::OnReceive(iocp_user_data*, iocp_recv_data*) {}
void IocpEngine::OnClose(iocp_user_data*) {}

int IocpEngine::openSockets() { return g_openSockets.load(); }

int IocpEngine::maxPeers() {
    const char* setting = std::getenv("QEL_SERVER_MAX_PEERS");
    const long value = setting && *setting ? std::strtol(setting, nullptr, 10) : 0;
    return value > 0 && value <= 1000000 ? static_cast<int>(value) : DEFAULT_MAX_PEERS;
}

void IocpEngine::releaseEngine() {
    if (refs_.fetch_sub(1) == 1) {
        delete this;
    }
}

std::uint16_t IocpEngine::listenPort() const {
    if (listenSocket_ < 0) return 0;
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    pn::localAddress(listenSocket_, &ip, &port);
    return pn::swapPort(port);
}

int IocpEngine::start(const char* host, int port) {
    bindAddress_ = 0;
    if (host && host[0]) {
        const std::vector<std::uint32_t> own = pn::localIPv4Addresses();
        if (own.empty()) {
            return 0;
        }
        if (own.size() > 1 && pn::resolveIPv4(host, &bindAddress_) != 0) {
            return 0;
        }
    }
    if (!events_.valid()) {
        return 0;
    }
    maxPeers_ = maxPeers();
    if (spareDescriptor_ < 0) spareDescriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    listenSocket_ = pn::listenTcp(bindAddress_, pn::swapPort(static_cast<std::uint16_t>(port)), LISTEN_BACKLOG);
    if (listenSocket_ < 0) {
        listenSocket_ = -1;
        return 0;
    }
    if (!events_.add(listenSocket_, kListenToken, false)) {
        stop();
        return 0;
    }
    stopping_ = false;
    worker_ = std::thread([this] { run(); });
    return 1;
}

void IocpEngine::stop() {
    if (worker_.joinable()) {
        stopping_ = true;
        events_.wake();
        worker_.join();
    }
    // The worker is gone: this thread may close descriptors now.
    {
        std::lock_guard list(listLock_);
        for (iocp_user_data* context : contexts_) {
            std::lock_guard guard(context->lock);
            closeDescriptor(context);
        }
    }
    releaseClosed();
    if (listenSocket_ >= 0) {
        events_.remove(listenSocket_);
        pn::closeSocket(listenSocket_);
        listenSocket_ = -1;
        System::trace("统计到的未关闭Socket句柄数目[%d]\n", g_openSockets.load());
    }
    if (spareDescriptor_ >= 0) {
        ::close(spareDescriptor_);
        spareDescriptor_ = -1;
    }
}

void IocpEngine::run() {
    std::vector<pn::EventSet::Ready> ready;
    while (!stopping_) {
        events_.wait(ready, 64, -1);
        {
            std::lock_guard engine(engineLock_);
            for (const auto& event : ready) {
                if (event.token == pn::EventSet::kWakeToken) {
                    events_.drainWake();
                } else if (event.token == kListenToken) {
                    acceptPeers();
                } else {
                    handle(reinterpret_cast<iocp_user_data*>(event.token), event.bits);
                }
            }
        }
        // Contexts closed in this batch drop their registration only now: a later event of the same
        // batch may still have named them.
        releaseClosed();
    }
}

void IocpEngine::acceptPeers() {
    for (int i = 0; i < ACCEPTS_PER_READINESS; ++i) {
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        if (accepted_.load() >= maxPeers_) {
            // The server holds as many peers as it may: the newcomer is let go at once.
            if (!refuseOne(false)) return;
            continue;
        }
        const int fd = pn::acceptPeer(listenSocket_, &ip, &port);
        if (fd == -kTooManyDescriptors) {
            if (!refuseOne(true)) return;
            continue;
        }
        if (fd < 0) {
            return;
        }
        pn::setSendBuffer(fd, PEER_SEND_BUFFER);
        g_openSockets.fetch_add(1);
        auto* context = new (contextPool().take()) iocp_user_data();
        context->socket = fd;
        context->ip = pn::swapAddress(ip);
        context->port = port;
        context->lastActive = std::time(nullptr);
        context->engine = this;
        retain();
        {
            std::lock_guard list(listLock_);
            contexts_.push_back(context);
            accepted_.fetch_add(1);
        }
        {
            std::lock_guard guard(context->lock);
            context->addRef();  // the registration in the epoll set
            if (events_.add(fd, reinterpret_cast<std::uint64_t>(context), false)) {
                OnAccept(context);
            } else {
                pn::closeSocket(fd);
                context->socket = -1;
                g_openSockets.fetch_sub(1);
                context->refCount.fetch_sub(1);
            }
        }
        context->release();
    }
}

bool IocpEngine::refuseOne(bool outOfDescriptors) {
    if (outOfDescriptors) {
        if (spareDescriptor_ < 0) {
            // Nothing in reserve: the listener waits for the next readiness rather than spin.
            return false;
        }
        ::close(spareDescriptor_);
        spareDescriptor_ = -1;
    }
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    const int fd = pn::acceptPeer(listenSocket_, &ip, &port);
    if (fd >= 0) pn::closeSocket(fd);
    if (outOfDescriptors) spareDescriptor_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0;
}

void IocpEngine::handle(iocp_user_data* context, int bits) {
    std::lock_guard guard(context->lock);
    if (context->socket < 0) {
        return;
    }
    if (bits & (pn::kReadyRead | pn::kReadyHangUp | pn::kReadyError)) {
        receive(context);
    }
    if (context->socket >= 0 && (bits & pn::kReadyWrite)) {
        flushSends(context);
    }
}

void IocpEngine::receive(iocp_user_data* context) {
    iocp_recv_data& recv = context->recv;
    const int room = iocp_recv_data::SIZE - recv.fill;
    const int r = room > 0 ? pn::recvBytes(context->socket, recv.data + recv.fill, room) : 0;
    if (r == -pn::kWouldBlock) {
        return;
    }
    if (r <= 0) {
        closeDescriptor(context);
        raiseClose(context);
        return;
    }
    context->lastActive = std::time(nullptr);
    recv.fill += r;
    OnReceive(context, &recv);
    recv.compact();
    if (recv.fill >= iocp_recv_data::SIZE) {
        // Nobody takes the bytes: the peer is out of step for good.
        closeDescriptor(context);
        raiseClose(context);
    }
}

void IocpEngine::flushSends(iocp_user_data* context) {
    while (!context->sendQueue.empty()) {
        IocpSendRequest* request = context->sendQueue.front();
        const int r = pn::sendBytes(context->socket, request->data + request->offset, request->length - request->offset);
        if (r == -pn::kWouldBlock) {
            return;
        }
        if (r < 0) {
            closeDescriptor(context);
            raiseClose(context);
            return;
        }
        request->offset += r;
        context->pendingSend.fetch_sub(r);
        if (request->offset < request->length) {
            return;
        }
        context->sendQueue.pop_front();
        IocpSendRequest::release(request);
    }
    if (context->watchingWrite) {
        events_.modify(context->socket, reinterpret_cast<std::uint64_t>(context), false);
        context->watchingWrite = false;
    }
}

void IocpEngine::closeDescriptor(iocp_user_data* context) {
    if (context->socket < 0) {
        return;
    }
    events_.remove(context->socket);
    pn::closeSocket(context->socket);
    context->socket = -1;
    g_openSockets.fetch_sub(1);
    for (IocpSendRequest* request : context->sendQueue) IocpSendRequest::release(request);
    context->sendQueue.clear();
    context->pendingSend = 0;
    closedThisBatch_.push_back(context);
}

void IocpEngine::releaseClosed() {
    std::vector<iocp_user_data*> closed;
    closed.swap(closedThisBatch_);
    for (iocp_user_data* context : closed) context->release();
}

void IocpEngine::raiseClose(iocp_user_data* context) {
    context->addRef();
    {
        std::lock_guard guard(context->lock);
        if (context->owner) {
            OnClose(context);
        }
    }
    context->release();
}

int IocpEngine::send(iocp_user_data* context, const char* data, int len) {
    if (len < 1 || !context) {
        return 0;
    }
    context->addRef();
    int result = 1;
    {
        std::lock_guard guard(context->lock);
        const int before = context->pendingSend.fetch_add(len);
        if (before >= PEND_LIMIT || context->socket < 0) {
            context->pendingSend.fetch_sub(len);
            context->closeSocket();
            result = 0;
        } else if (!context->sendQueue.empty()) {
            context->sendQueue.push_back(IocpSendRequest::make(data, len));
        } else {
            const int r = pn::sendBytes(context->socket, data, len);
            if (r < 0 && r != -pn::kWouldBlock) {
                context->pendingSend.fetch_sub(len);
                context->closeSocket();
                result = 0;
            } else {
                const int written = r > 0 ? r : 0;
                context->pendingSend.fetch_sub(written);
                if (written < len) {
                    context->sendQueue.push_back(IocpSendRequest::make(data + written, len - written));
                    context->watchingWrite = true;
                    events_.modify(context->socket, reinterpret_cast<std::uint64_t>(context), true);
                }
            }
        }
    }
    context->release();
    return result;
}

void IocpEngine::sweep(std::time_t before) {
    std::lock_guard list(listLock_);
    for (iocp_user_data* context : contexts_) {
        if (context->lastActive.load() < before) {
            context->closeSocket();
        }
    }
}

void IocpEngine::destroy(iocp_user_data* context) {
    {
        std::lock_guard list(listLock_);
        contexts_.remove(context);
        accepted_.fetch_sub(1);
    }
    if (context->socket >= 0) {
        // Only reached when the engine never ran a worker for it.
        pn::closeSocket(context->socket);
        g_openSockets.fetch_sub(1);
    }
    for (IocpSendRequest* request : context->sendQueue) IocpSendRequest::release(request);
    context->~iocp_user_data();
    contextPool().give(context);
    releaseEngine();
}
