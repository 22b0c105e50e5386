// The server kind on the epoll engine: accepts, limits, the block pool, the sweep, oversize frames, the
// owner's busy mark, deletion with live peers, and 200 clients at once.
#include <atomic>
#include <random>
#include <thread>

#include "NetTestSupport.h"
#include "net/connect/BlockPool.h"
#include "net/connect/IocpServer.h"

using namespace nettest;

namespace {

// Sends every payload it accepts straight back.
class EchoIo : public Io {
public:
    void accept(char* data, int len, IPADDRESS* from) override { send(data, len, from); }
    Item* clone() override { return new EchoIo(); }
};

void registerServerClasses() {
    static const bool done = [] {
        System::addClass("srvrec", new RecordingIo());
        System::addClass("echo", new EchoIo());
        return true;
    }();
    (void)done;
}


class net_server : public ::testing::Test {
protected:
    void SetUp() override {
        registerKindsOnce();
        registerServerClasses();
        clearPrinted();
        socketsBefore = IocpEngine::openSockets();
        server = new Io();
        root.append(server);
    }
    void TearDown() override {
        freeChildren(root);
        EXPECT_EQ(IocpEngine::openSockets(), socketsBefore) << "a socket was left open";
    }
    void openServer(const char* className) {
        server->open((std::string("tcps:://127.0.0.1:0;class=") + className).c_str());
        driver = dynamic_cast<IOCP_tcpS*>(server->__getConnectDriver());
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(driver->engine(), nullptr);
        port = driver->engine()->listenPort();
        ASSERT_NE(port, 0);
    }
    bool updateUntil(const std::function<bool()>& done, int ms = 5000) {
        return waitFor(
            [&] {
                server->update();
                return done();
            },
            ms);
    }
    // Connects a peer, hands it over in update passes and reads its greeting: the element and the key.
    RecordingIo* linkPeer(Peer& peer, std::uint32_t& key) {
        EXPECT_TRUE(peer.connectTo(port));
        EXPECT_TRUE(updateUntil([&] { return peersOf(*server).size() == 1; }));
        key = keyOfGreeting(peer.readFrame());
        EXPECT_NE(key, 0u);
        return peersOf(*server).at(0);
    }
    IOCP_tcpC* connOf(Io* element) { return dynamic_cast<IOCP_tcpC*>(element->__getConnectDriver()); }

    Item root;
    Io* server = nullptr;
    IOCP_tcpS* driver = nullptr;
    std::uint16_t port = 0;
    int socketsBefore = 0;
};

}  // namespace

TEST_F(net_server, TwoConnectsInOnePassGiveTwoElementsInAcceptOrderBothGreeted) {
    openServer("srvrec");
    Peer a, b;
    ASSERT_TRUE(a.connectTo(port));
    ASSERT_TRUE(b.connectTo(port));
    ASSERT_TRUE(waitFor([&] { return driver->engine()->acceptedCount() == 2; }));
    server->update();
    const auto peers = peersOf(*server);
    ASSERT_EQ(peers.size(), 2u);
    const std::string greetA = a.readFrame();
    const std::string greetB = b.readFrame();
    EXPECT_EQ(keyOfGreeting(greetA), peers[0]->identity());
    EXPECT_EQ(keyOfGreeting(greetB), peers[1]->identity());
    EXPECT_EQ(pn::swapPort(peers[0]->__getConnectDriver()->__getIpAddress()->port), portOf(a.fd()));
    EXPECT_TRUE(peers[0]->isConnected());
}

TEST_F(net_server, UnconsumedBytesFillingTheBufferCloseThePeer) {
    openServer("srvrec");
    Peer peer;
    ASSERT_TRUE(peer.connectTo(port));
    // Before the accept is handed over nobody takes the bytes.
    ASSERT_TRUE(peer.sendAll(std::string(iocp_recv_data::SIZE, 'u')));
    EXPECT_TRUE(peer.sawClose());
    updateUntil([&] { return peersOf(*server).empty() && driver->engine()->acceptedCount() == 0; });
    EXPECT_TRUE(peersOf(*server).empty());
}

TEST_F(net_server, APeerThatNeverReadsIsClosedAtASendWith64KPending) {
    openServer("srvrec");
    Peer peer;
    ASSERT_TRUE(peer.connectTo(port));
    pn::setReceiveBuffer(peer.fd(), 8192);
    ASSERT_TRUE(updateUntil([&] { return peersOf(*server).size() == 1; }));
    RecordingIo* element = peersOf(*server)[0];
    IOCP_tcpC* conn = connOf(element);
    ASSERT_NE(conn, nullptr);
    const std::string payload(6000, 'p');
    int mostPending = 0;
    for (int i = 0; i < 5000 && conn->context(); ++i) {
        mostPending = std::max(mostPending, conn->pendingSend());
        if (mostPending >= IocpEngine::PEND_LIMIT) break;
        element->send(payload.data(), static_cast<int>(payload.size()), nullptr);
    }
    ASSERT_GE(mostPending, IocpEngine::PEND_LIMIT);
    element->send(payload.data(), static_cast<int>(payload.size()), nullptr);
    EXPECT_TRUE(updateUntil([&] { return peersOf(*server).empty(); }));
    EXPECT_TRUE(peer.sawClose(10000));
}

TEST(net_server_pool, SendStorageAndBlockSizes) {
    struct Case {
        int bytes;
        bool inlined;
        int blockSize;
    } cases[] = {{1, true, 0}, {64, true, 0}, {65, false, 512}, {512, false, 512}, {513, false, 1024}, {6144, false, 6144}};
    for (const Case& c : cases) {
        const std::string data(static_cast<std::size_t>(c.bytes), 'b');
        IocpSendRequest* request = IocpSendRequest::make(data.data(), c.bytes);
        EXPECT_EQ(request->usesInline(), c.inlined) << c.bytes;
        if (!c.inlined) {
            EXPECT_EQ(BlockPool::sizeOf(request->data), c.blockSize) << c.bytes;
        }
        EXPECT_EQ(std::string(request->data, static_cast<std::size_t>(request->length)), data);
        IocpSendRequest::release(request);
    }
    struct BlockCase {
        int asked;
        int rounded;
        bool pooled;
    } blocks[] = {{1, 512, true}, {8192, 8192, true}, {8193, 8704, false}, {20000, 20480, false}};
    for (const BlockCase& c : blocks) {
        void* block = BlockPool::alloc(c.asked);
        EXPECT_EQ(BlockPool::sizeOf(block), c.rounded) << c.asked;
        EXPECT_EQ(BlockPool::pooled(block), c.pooled) << c.asked;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        std::memset(block, 0xAB, static_cast<std::size_t>(c.asked));
        BlockPool::free(block);
    }
    // A freed class block is the next one handed out.
    void* first = BlockPool::alloc(700);
    BlockPool::free(first);
    void* again = BlockPool::alloc(1000);
    EXPECT_EQ(again, first);
    BlockPool::free(again);
}

TEST_F(net_server, TheSweepRunsOnEverySixteenthUpdate) {
    openServer("srvrec");
    Peer peer;
    std::uint32_t key = 0;
    iocp_user_data* context = connOf(linkPeer(peer, key))->context();
    ASSERT_NE(context, nullptr);
    context->lastActive = 1;  // idle since 1970
    while (driver->updateCount() % IOCP_tcpS::SWEEP_EVERY_UPDATES != IOCP_tcpS::SWEEP_EVERY_UPDATES - 1) {
        server->update();
    }
    nettest::pause(50);
    char byte = 0;
    EXPECT_EQ(pn::recvBytes(peer.fd(), &byte, 1), -pn::kWouldBlock) << "closed before the sixteenth update";
    server->update();
    EXPECT_TRUE(peer.sawClose());
    EXPECT_TRUE(updateUntil([&] { return peersOf(*server).empty(); }));
}

TEST_F(net_server, AnOversizeFrameIsPrintedAndSkipped) {
    openServer("srvrec");
    Peer peer;
    std::uint32_t key = 0;
    RecordingIo* element = linkPeer(peer, key);
    std::string oversize(7000, 'o');
    frame::writeHeader(reinterpret_cast<unsigned char*>(oversize.data()), 7000, 0, 0, 0);
    clearPrinted();
    ASSERT_TRUE(peer.sendAll(oversize + makeFrame(0, 0, key, "after the big one")));
    ASSERT_TRUE(updateUntil([&] { return !element->received.empty(); }));
    EXPECT_EQ(element->received, std::vector<std::string>{"after the big one"});
    const std::string lines = printed();
    EXPECT_NE(lines.find("协议长度超过合法范围[7000]"), std::string::npos);
    EXPECT_NE(lines.find("协议长度超过允许范围[7000]"), std::string::npos);
}

TEST_F(net_server, BytesThatArriveWhileTheOwnerReadsAreDelivered) {
    openServer("srvrec");
    Peer peer;
    std::uint32_t key = 0;
    RecordingIo* element = linkPeer(peer, key);
    iocp_user_data* context = connOf(element)->context();
    context->busy = 1;  // the owner is reading its buffer
    ASSERT_TRUE(peer.sendAll(makeFrame(0, 0, key, "while busy")));
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard guard(context->lock);
        return context->recv.fill > 0;
    }));
    context->busy = 0;
    // Nothing more comes from the peer: the waiting bytes are taken all the same.
    ASSERT_TRUE(updateUntil([&] { return !element->received.empty(); }, 2000));
    EXPECT_EQ(element->received, std::vector<std::string>{"while busy"});
}

TEST_F(net_server, DeletingTheServerWithLivePeersLeavesNothing) {
    openServer("srvrec");
    Peer peers[3];
    for (Peer& peer : peers) ASSERT_TRUE(peer.connectTo(port));
    ASSERT_TRUE(updateUntil([&] { return peersOf(*server).size() == 3; }));
    const std::size_t keys = Io::liveIdentityCount();
    // A peer sends while the server goes away.
    peers[1].sendAll(makeFrame(0, 0, 0, "late"));
    freeChildren(root);
    server = nullptr;
    for (Peer& peer : peers) EXPECT_TRUE(peer.sawClose());
    EXPECT_EQ(Io::liveIdentityCount(), keys - 4);
}

TEST_F(net_server, TwoHundredClientsEchoEveryFrameIntactAndInOrder) {
    openServer("echo");
    const int clients = 200;
    const int frames = 100;
    // Bytes in flight per client. A peer whose bytes fill the server's receive buffer is closed, and
    // all of a client's window can lie there at once: while the owner echoes the last frame it holds, the
    // client reads that echo and sends its next frames, which wait in the buffer until the owner's pass
    // ends. So a client keeps less than the buffer in flight; a full buffer closes it, rightly.
    const std::size_t window = iocp_recv_data::SIZE - 1;
    std::atomic<int> finished{0};
    std::atomic<int> failures{0};
    std::mutex failedLock;
    std::string failed;  // each failed client: its number, the step and when, to tell a stall from a close
    const long long start = realMs();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Peer peer;
            std::string why;
            // Clients come in groups the listen backlog holds (a connect beyond it is retried by the
            // kernel only a second later).
            nettest::pause(c / IocpEngine::LISTEN_BACKLOG * 20);
            std::uint32_t key = 0;
            if (!peer.connectTo(port, 30000)) {
                why = "connect";
            } else if ((key = keyOfGreeting(peer.readFrame(20000))) == 0) {
                why = "greeting";
            }
            std::mt19937 random(static_cast<unsigned>(c) * 7919u + 17u);
            std::vector<std::string> payloads;
            for (int i = 0; i < frames; ++i) {
                // Sizes up to 2048 keep the run to seconds; the full range is covered by the frame tests.
                std::string p(1 + random() % 2048, '\0');
                for (char& ch : p) ch = static_cast<char>(random());
                p[0] = 'x';  // an ordered frame
                payloads.push_back(p);
            }
            int sent = 0;
            std::size_t inFlight = 0;
            for (int got = 0; why.empty() && got < frames; ++got) {
                while (why.empty() && sent < frames &&
                       (sent == got || inFlight + payloads[static_cast<std::size_t>(sent)].size() + 8 <= window)) {
                    if (!peer.sendAll(makeFrame(0, static_cast<std::uint32_t>(sent), key, payloads[static_cast<std::size_t>(sent)]), 20000)) {
                        why = "send " + std::to_string(sent);
                    }
                    inFlight += payloads[static_cast<std::size_t>(sent)].size() + 8;
                    ++sent;
                }
                inFlight -= payloads[static_cast<std::size_t>(got)].size() + 8;
                const std::string f = why.empty() ? peer.readFrame(20000) : std::string();
                if (!why.empty()) break;
                if (f.size() < frame::kHeaderSize) {
                    why = "read " + std::to_string(got) + (peer.sawClose(0) ? " closed" : " nothing");
                } else if (frame::readHeader(reinterpret_cast<const unsigned char*>(f.data())).index != static_cast<std::uint32_t>(got + 1) ||
                           openFrame(f, key) != payloads[static_cast<std::size_t>(got)]) {
                    why = "echo " + std::to_string(got);
                }
            }
            if (!why.empty()) {
                failures.fetch_add(1);
                std::lock_guard guard(failedLock);
                failed += " [" + std::to_string(c) + " " + why + " at " + std::to_string(realMs() - start) + " ms]";
            }
            finished.fetch_add(1);
        });
    }
    // Update passes back to back, as a busy user-interface thread runs them.
    const long long deadline = realMs() + 60000;
    while (finished.load() < clients && realMs() < deadline) server->update();
    const bool done = finished.load() == clients;
    for (auto& t : threads) t.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(failures.load(), 0) << failed;
    // Every client has gone: every element and socket goes with it.
    EXPECT_TRUE(updateUntil([&] { return peersOf(*server).empty() && driver->engine()->acceptedCount() == 0; }, 10000));
    EXPECT_EQ(IocpEngine::openSockets(), socketsBefore);
    server->__tidy();
    EXPECT_EQ(server->getChild() ? server->getChild()->size() : 0, 0) << "an element was kept alive";
}
