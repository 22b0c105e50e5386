// The datagram socket, and reliable UDP between a server element and loopback test sockets.
#include <random>

#include "NetTestSupport.h"
#include "net/connect/UdpSocket.h"
#include "platform/clock.h"

using namespace nettest;

namespace {

// A raw datagram socket on a free loopback port.
class Datagrams {
public:
    // Port 0 leaves the choice of port to the system, so several instances can live side by side
    // in one test.
    Datagrams() : fd_(pn::udpSocket()) { pn::bindSocket(fd_, kLoopback, 0); }
    ~Datagrams() { pn::closeSocket(fd_); }
    std::uint16_t port() const { return portOf(fd_); }
    // networkPort is in network byte order, as UdpSocket::localPort() and the fromPort of
    // receive() give it. port() gives the plain number that goes into a URL and needs pn::swapPort
    // before it can be used here.
    void sendTo(const std::string& bytes, std::uint16_t networkPort) {
        pn::sendToAddress(fd_, bytes.data(), static_cast<int>(bytes.size()), kLoopback, networkPort);
    }
    // The next datagram that came while pump ran, or empty when none came in time.
    template <class Pump>
    std::string receive(Pump pump, std::uint16_t* fromPort = nullptr, int ms = 3000) {
        // Stays empty when the wait runs out, so an empty result means that nothing came; fromPort
        // is then left untouched.
        std::string out;
        waitFor(
            [&] {
                // The pump runs before every read, because the elements under test send and
                // receive only inside their update().
                pump();
                char buffer[8192];
                std::uint32_t ip = 0;
                std::uint16_t port = 0;
                const int r = pn::recvFromAddress(fd_, buffer, sizeof buffer, &ip, &port);
                // Zero and negative results both count as nothing yet, so the wait goes on.
                if (r > 0) {
                    out.assign(buffer, static_cast<std::size_t>(r));
                    if (fromPort) *fromPort = port;
                    return true;
                }
                return false;
            },
            ms);
        return out;
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// Copies the bytes instead of casting the pointer, since callers read at odd offsets such as 5, 9
// and 13. There is no bounds check: the caller must have checked the size first.
std::uint32_t u32At(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Gives each test a server element under a manual clock. openServer() has to come before greet()
// and greetedElement(), because both send to serverPort, which is 0 until then.
class net_udp : public ::testing::Test {
protected:
    void SetUp() override {
        registerKindsOnce();
        // The static makes the registration happen once per process, although SetUp runs again for
        // each test.
        static const bool classAdded = System::addClass("udprec", new RecordingIo());
        (void)classAdded;
        clearPrinted();
        // From here on the periods for retries and lost lists pass only when a test advances the
        // clock, so slow machines do not change the outcome.
        platform::useManualClock(9'000'000);
    }
    void TearDown() override {
        // The peers are freed while the manual clock is still in force; server itself is a member
        // and is destroyed only after TearDown.
        freeChildren(server);
        platform::useRealClock();
    }
    void openServer() {
        // class=udprec makes the element of each accepted peer a RecordingIo, which is what lets
        // tests look into its received list.
        server.open("udps:://port=0;class=udprec");
        auto* driver = dynamic_cast<UdpsServerConnect*>(server.__getConnectDriver());
        // ASSERT macros return from the enclosing function without a value, so this helper has to
        // be void. greet() returns a key and therefore uses EXPECT.
        ASSERT_NE(driver, nullptr);
        serverPort = static_cast<std::uint16_t>(driver->socket().localPort());
        ASSERT_NE(serverPort, 0);
    }
    // Says "hi" from the test socket and reads the greeting; the key it carries, 0 when none came.
    std::uint32_t greet(Datagrams& peer, std::uint16_t* connPort = nullptr) {
        // The length 3 takes in the terminating NUL, which is part of the request;
        // std::string("hi") would send two bytes.
        peer.sendTo(std::string("hi", 3), serverPort);
        const std::string hi = peer.receive([&] { server.update(); }, connPort);
        // 8 bytes stand before a call of 17: 5 bytes of prefix, then three 4-byte values at 5
        // (address), 9 (port) and 13 (key), so 5 + 3 * 4 = 17.
        if (hi.size() != 8 + 17) return 0;
        const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(hi.data()));
        EXPECT_EQ(h.type, frame::kUnreliable);
        const std::string call = openFrame(hi, 0);
        // Only the prefix is compared, as the values behind it differ from peer to peer.
        EXPECT_EQ(call.substr(0, 5), greetingCall(0).substr(0, 5));
        EXPECT_EQ(u32At(call, 5), kLoopback) << "the address the server saw";
        EXPECT_EQ(u32At(call, 9), pn::swapPort(peer.port()));
        return u32At(call, 13);
    }
    // A greeted peer's element, emptied of what it received so far.
    RecordingIo* greetedElement(Datagrams& peer, std::uint32_t& key) {
        key = greet(peer);
        EXPECT_NE(key, 0u);
        // Takes the first peer of the server, so it suits tests in which this peer is the only
        // one.
        RecordingIo* element = peersOf(server).at(0);
        // Whatever the greeting left behind is dropped, so later checks can count from zero.
        element->received.clear();
        return element;
    }
    // A fixed number of passes serves the checks that nothing happens, where there is no condition
    // to wait for.
    void pump(int passes = 5) {
        for (int i = 0; i < passes; ++i) {
            server.update();
            nettest::pause();
        }
    }

    Io server;
    // In network byte order, as localPort() returns it, and so ready for Datagrams::sendTo.
    std::uint16_t serverPort = 0;
};

}  // namespace

TEST(net_udp_socket, OpenBindAndReceiveCases) {
    clearPrinted();
    UdpSocket any;
    ASSERT_EQ(any.open(0), 1);
    EXPECT_NE(any.localPort(), 0u);
    const int first = any.handle();
    // A second open on an open socket is refused and must leave the first handle in place; the
    // printed message names the port asked for, 5.
    EXPECT_EQ(any.open(5), 0);
    EXPECT_EQ(any.handle(), first);
    EXPECT_NE(printed().find("udp err Create udp socket failed  m_socket!=null port=5."), std::string::npos);

    UdpSocket unbound;
    // With -1 the socket is created but not bound, so open succeeds while localPort() stays 0.
    ASSERT_EQ(unbound.open(-1), 1);
    EXPECT_EQ(unbound.localPort(), 0u);

    UdpSocket clash;
    // open() takes the plain port number and localPort() returns network order. Without the swap
    // the test would try another port: on a little-endian machine 5000 (0x1388) would read as
    // 34835 (0x8813).
    const int takenPort = pn::swapPort(static_cast<std::uint16_t>(any.localPort()));
    EXPECT_EQ(clash.open(takenPort), 0);
    EXPECT_GE(clash.handle(), 0) << "a failed bind keeps the socket";
    EXPECT_NE(printed().find("[错误:udp 无法打开端口 " + std::to_string(takenPort) + "]"), std::string::npos);
    // The failed bind left a handle behind, so even a free port is refused until close() has run.
    EXPECT_EQ(clash.open(0), 0);
    clash.close();
    EXPECT_EQ(clash.open(0), 1);

    UdpSocket lookup;
    // A failed name lookup behaves like a failed bind: the result is 0, but the socket stays.
    EXPECT_EQ(lookup.openTo("no such host", 5000), 0);
    EXPECT_GE(lookup.handle(), 0);
}

// recvFrom is given a limit of 6144 and writes two zero bytes behind the data, so its buffer needs
// 6144 + 2 = 6146 bytes.
TEST(net_udp_socket, DatagramSizesAndTheTwoBytesBehind) {
    UdpSocket receiver;
    ASSERT_EQ(receiver.open(0), 1);
    UdpSocket sender;
    ASSERT_EQ(sender.open(0), 1);
    IPADDRESS to;
    to.ip = kLoopback;
    to.port = static_cast<std::uint16_t>(receiver.localPort());
    // 6144 just fits and 6145 is one byte too many. The single byte after it shows that the
    // refused datagram is used up and does not block the next one.
    struct Case {
        int size;
        int result;
    } cases[] = {{5, 5}, {6144, 6144}, {6145, -10040}, {1, 1}};
    for (const Case& c : cases) {
        const std::string bytes(static_cast<std::size_t>(c.size), 'd');
        // Sending succeeds at full size even for 6145 bytes; the limit lies on the receiving side
        // alone.
        ASSERT_EQ(sender.sendTo(bytes.data(), c.size, &to), c.size);
        // The filling of 'x' proves that the zeros found behind the data were written by recvFrom.
        std::string buffer(6146, 'x');
        ASSERT_TRUE(waitFor([&] { return receiver.readable(); }));
        IPADDRESS from;
        EXPECT_EQ(receiver.recvFrom(buffer.data(), 6144, &from, 0), c.result) << c.size;
        if (c.result > 0) {
            EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(c.size)), bytes);
            EXPECT_EQ(buffer[static_cast<std::size_t>(c.size)], 0);
            EXPECT_EQ(buffer[static_cast<std::size_t>(c.size) + 1], 0);
            EXPECT_EQ(from.port, static_cast<std::uint16_t>(sender.localPort()));
        }
    }
    // No rest of the oversized datagram may be waiting as if it were another one.
    EXPECT_FALSE(receiver.readable());
    EXPECT_TRUE(receiver.setRecvBufferSize(65536));
}

TEST(net_udp_server, TheSharedServerSocketGoesWithItsServer) {
    registerKindsOnce();
    {
        Io server;
        server.open("udps:://port=0;class=udprec");
        auto* driver = dynamic_cast<UdpsServerConnect*>(server.__getConnectDriver());
        ASSERT_NE(driver, nullptr);
        // The global points at the socket inside the driver, so it may not outlive that driver.
        EXPECT_EQ(g_udpServerSocket, &driver->socket()) << "elements without a socket send through it";
    }
    // Checked after the block, because the server is destroyed at its closing brace.
    EXPECT_EQ(g_udpServerSocket, nullptr) << "a later element must not send through a freed socket";
}

TEST_F(net_udp, HiFromAStrangerMakesAnElementAndThePeerReadsHI) {
    openServer();
    Datagrams peer;
    std::uint16_t connPort = 0;
    const std::uint32_t key = greet(peer, &connPort);
    const auto peers = peersOf(server);
    ASSERT_EQ(peers.size(), 1u);
    EXPECT_EQ(key, peers[0]->identity());
    // connPort is the source port of the greeting, which must differ from the port the request
    // went to.
    EXPECT_NE(connPort, serverPort) << "a peer's frames come from its own port";
    EXPECT_TRUE(peers[0]->isConnected());
    EXPECT_EQ(peers[0]->getZmlClassName(), std::string("udprec"));
}

TEST_F(net_udp, OneByteFromAStrangerDoesNothingFromAPeerItCloses) {
    openServer();
    Datagrams stranger;
    stranger.sendTo("Q", serverPort);
    pump();
    EXPECT_TRUE(peersOf(server).empty());
    // A longer datagram that is not the greeting request must be ignored as well, so length alone
    // does not decide.
    stranger.sendTo(std::string(40, 'z'), serverPort);
    pump();
    EXPECT_TRUE(peersOf(server).empty()) << "only a greeting request opens a connection";

    Datagrams peer;
    ASSERT_NE(greet(peer), 0u);
    ASSERT_EQ(peersOf(server).size(), 1u);
    // The same byte that did nothing from a stranger ends the connection when it comes from a
    // greeted peer.
    peer.sendTo("Q", serverPort);
    pump();
    EXPECT_TRUE(peersOf(server).empty());
}

TEST_F(net_udp, OrderedFramesAreDeliveredInOrderAndAcknowledged) {
    openServer();
    Datagrams peer;
    std::uint32_t key = 0;
    RecordingIo* element = greetedElement(peer, key);
    // Frame 2 arrives before frame 1, so it has to wait in the receive window until 1 has filled
    // the gap.
    for (std::uint32_t n : {0u, 2u, 1u}) peer.sendTo(makeFrame(0, n, key, "frame " + std::to_string(n)), serverPort);
    ASSERT_TRUE(waitFor([&] {
        server.update();
        return element->received.size() == 3;
    }));
    EXPECT_EQ(element->received, (std::vector<std::string>{"frame 0", "frame 1", "frame 2"}));
    // Frame 0 was acknowledged.
    const std::string ack = peer.receive([&] { server.update(); });
    // An acknowledgement has 12 bytes: it begins with "!C" and carries the frame number at offset
    // 4.
    ASSERT_EQ(ack.size(), 12u);
    EXPECT_EQ(ack.substr(0, 2), "!C");
    EXPECT_EQ(u32At(ack, 4), 0u);

    // Of the frames 3 to 100 only 50 and 100 are acknowledged; together with frame 0 above, these
    // are the multiples of 50.
    for (std::uint32_t n = 3; n <= 100; ++n) peer.sendTo(makeFrame(0, n, key, "f" + std::to_string(n)), serverPort);
    std::vector<std::uint32_t> acked;
    waitFor([&] {
        server.update();
        char buffer[64];
        const int r = pn::recvBytes(peer.fd(), buffer, sizeof buffer);
        // Other datagrams are passed over, so only acknowledgements are counted.
        if (r == 12 && buffer[1] == 'C') acked.push_back(u32At(std::string(buffer, 12), 4));
        return acked.size() == 2;
    });
    EXPECT_EQ(acked, (std::vector<std::uint32_t>{50, 100}));
    EXPECT_EQ(element->received.size(), 101u);

    // Far-off and already delivered numbers take no room.
    peer.sendTo(makeFrame(0, 0x80000000u, key, "far"), serverPort);
    // The next number due is 101, so 5000 lies 4899 ahead and 7 lies behind; neither may take a
    // slot.
    peer.sendTo(makeFrame(0, 5000, key, "far"), serverPort);
    peer.sendTo(makeFrame(0, 7, key, "again"), serverPort);
    pump();
    auto* conn = dynamic_cast<UdpsConnect*>(element->__getConnectDriver());
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(conn->receiveWindow().slots.size(), 0u);
    EXPECT_EQ(element->received.size(), 101u);
}

TEST_F(net_udp, AGapIsAskedForAgainSixteenNumbersAtATime) {
    openServer();
    Datagrams peer;
    const std::uint32_t key = greet(peer);
    ASSERT_NE(key, 0u);
    // Empties the peer's socket, so that the next datagram read is the lost list and not an older
    // acknowledgement.
    auto drainAcks = [&] {
        char buffer[256];
        while (pn::recvBytes(peer.fd(), buffer, sizeof buffer) > 0) {
        }
    };
    peer.sendTo(makeFrame(0, 0, key, "zero"), serverPort);
    pump();
    drainAcks();
    // Number 1 is left out, so 2 to 5 arrive but cannot be delivered yet.
    for (std::uint32_t n = 2; n <= 5; ++n) peer.sendTo(makeFrame(0, n, key, "x"), serverPort);
    pump();
    // One millisecond past the period, so that a lost list is due when frame 6 comes.
    platform::advanceManualClock(UdpsConnect::LOST_PERIOD_MS + 1);
    clearPrinted();
    peer.sendTo(makeFrame(0, 6, key, "x"), serverPort);
    const std::string list = peer.receive([&] { server.update(); });
    // One missing number gives 12 + 4 = 16 bytes, with the count at offset 4 and the numbers from
    // offset 12.
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(list.substr(0, 2), "!L");
    EXPECT_EQ(u32At(list, 4), 1u);
    EXPECT_EQ(u32At(list, 12), 1u);
    EXPECT_NE(printed().find("lost 1 6 s=1"), std::string::npos);

    // Twenty more missing: only the first sixteen are named.
    peer.sendTo(makeFrame(0, 1, key, "x"), serverPort);
    pump();
    drainAcks();
    platform::advanceManualClock(UdpsConnect::LOST_PERIOD_MS + 1);
    // Everything up to 6 is delivered by now, so frame 27 leaves 7 to 26 missing, which is twenty
    // numbers.
    peer.sendTo(makeFrame(0, 27, key, "x"), serverPort);
    const std::string longList = peer.receive([&] { server.update(); });
    ASSERT_EQ(longList.size(), 12u + 4 * 16);
    EXPECT_EQ(u32At(longList, 4), 16u);
    // The list names 7 to 22; 23 to 26 have to wait for a later list.
    for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(u32At(longList, 12 + 4 * i), 7 + i);
}

TEST_F(net_udp, ClientSaysHiEveryTwoSecondsAndReadsOnlyItsServer) {
    Datagrams fakeServer;
    RecordingIo client;
    client.setGroup(true);
    client.open(("udp:://127.0.0.1:" + std::to_string(fakeServer.port())).c_str());
    auto* driver = client.__getConnectDriver();
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->getActive(), IoConnect::STATE_LINKED);
    std::uint16_t clientPort = 0;
    // The pump is empty on purpose: the first request is sent by open() itself, without an update.
    EXPECT_EQ(fakeServer.receive([] {}, &clientPort), std::string("hi", 3));
    platform::advanceManualClock(UdpsConnect::RETRY_MS - 1);
    // The 200 ms of waiting do not move the manual clock, so the retry stays one millisecond away
    // until the next step.
    EXPECT_TRUE(fakeServer.receive([&] { client.update(); }, nullptr, 200).empty());
    platform::advanceManualClock(1);
    EXPECT_EQ(fakeServer.receive([&] { client.update(); }), std::string("hi", 3));

    // The greeting comes from another port of the server's address; from then on only that port counts.
    Datagrams connSide;
    const std::uint32_t key = 0x12345678u;
    std::string hi = makeFrame(2, 0, key, greetingCall(key));
    pn::sendToAddress(connSide.fd(), hi.data(), static_cast<int>(hi.size()), kLoopback, clientPort);
    ASSERT_TRUE(waitFor([&] {
        client.update();
        return driver->getActive() == IoConnect::STATE_CONNECTED;
    }));
    client.received.clear();
    Datagrams stranger;
    // Same type, number and key as the true frame below, so the source port is what tells them
    // apart. It is sent first, so if it were accepted it would take number 1.
    const std::string strangerFrame = makeFrame(2, 1, key, "-from a stranger");
    pn::sendToAddress(stranger.fd(), strangerFrame.data(), static_cast<int>(strangerFrame.size()), kLoopback, clientPort);
    const std::string own = makeFrame(2, 1, key, "-from the server");
    pn::sendToAddress(connSide.fd(), own.data(), static_cast<int>(own.size()), kLoopback, clientPort);
    ASSERT_TRUE(waitFor([&] {
        client.update();
        return !client.received.empty();
    }));
    // Further updates give a wrongly accepted frame the chance to show up before the list is
    // compared.
    for (int i = 0; i < 10; ++i) client.update();
    EXPECT_EQ(client.received, std::vector<std::string>{"-from the server"});
}

TEST_F(net_udp, ALossyLinkStillDeliversEachFrameOnceInOrder) {
    openServer();
    Datagrams peer;
    std::uint32_t key = 0;
    RecordingIo* element = greetedElement(peer, key);

    const int count = 300;
    std::vector<std::string> frames;
    std::vector<std::string> payloads;
    for (int i = 0; i < count; ++i) {
        // The padding of 0 to 96 characters varies the frame sizes and makes a mixed-up payload
        // visible.
        payloads.push_back("payload " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '#'));
        frames.push_back(makeFrame(0, static_cast<std::uint32_t>(i), key, payloads.back()));
    }
    // The shim: a seeded generator drops, duplicates and holds back frames.
    std::mt19937 random(20261217);
    std::vector<std::string> heldBack;
    auto throughShim = [&](const std::string& f) {
        // Of the rolls 0 to 99, 0-14 drop the frame, 15-24 hold it back, 25-34 send it twice and
        // 35-99 send it once.
        const int roll = static_cast<int>(random() % 100);
        if (roll < 15) return;  // dropped
        if (roll < 25) {
            heldBack.push_back(f);  // reordered
            return;
        }
        peer.sendTo(f, serverPort);
        if (roll < 35) peer.sendTo(f, serverPort);  // duplicated
    };
    for (const std::string& f : frames) {
        throughShim(f);
        // The oldest held frame goes out once a fourth is held, and so arrives behind frames with
        // higher numbers.
        if (heldBack.size() > 3) {
            peer.sendTo(heldBack.front(), serverPort);
            heldBack.erase(heldBack.begin());
        }
    }
    // These go straight to the socket and not through the shim. Frames held back later, during
    // resending, stay in heldBack and act as lost until a list names them again.
    for (const std::string& f : heldBack) peer.sendTo(f, serverPort);
    // The sender resends what each lost list names (again through the shim), until all arrived.
    const bool all = waitFor(
        [&] {
            // Each pass steps over the whole period, so a new lost list can fall due every time.
            platform::advanceManualClock(UdpsConnect::LOST_PERIOD_MS + 1);
            server.update();
            char buffer[256];
            int r = 0;
            while ((r = pn::recvBytes(peer.fd(), buffer, sizeof buffer)) > 0) {
                if (r >= 12 && buffer[0] == '!' && buffer[1] == 'L') {
                    const std::string list(buffer, static_cast<std::size_t>(r));
                    // Bounded by the stated count and by the bytes that really came, so u32At
                    // never reads behind the list.
                    for (std::uint32_t i = 0; i < u32At(list, 4) && 12 + 4 * i + 4 <= list.size(); ++i) {
                        throughShim(frames.at(u32At(list, 12 + 4 * i)));
                    }
                }
            }
            // The tail has no later frame to show its gap: the sender repeats its last frame.
            if (element->received.size() < payloads.size()) throughShim(frames.back());
            // Uses >= so that a frame delivered twice also ends the wait; the comparison below
            // then reports it.
            return element->received.size() >= payloads.size();
        },
        20000);
    EXPECT_TRUE(all) << element->received.size();
    EXPECT_EQ(element->received, payloads);
}
