// The UDP companion element: the handshake that confirms a client's UDP path through a relay, the
// address question about other members, a NAT mapping that changes, and the datagrams that must not
// move anything (unknown keys, bad checks, broken lengths).
#include "NetTestSupport.h"
#include "net/connect/Io2.h"
#include "net/connect/IocpServer.h"
#include "platform/clock.h"

using namespace nettest;

namespace {

// Counts confirmed UDP paths and records the calls that reach it.
class UdpRecorder : public Io2 {
public:
    // The count lets a test demand exactly one confirmation per side; a repeated handshake would
    // show as 2.
    void OnUdpConnected(IPADDRESS& peer) override {
        ++udpConnects;
        lastPeer = peer;
    }
    // The call is recorded before Io2 handles it, so it is listed whatever Io2 then does with it.
    // The text is copied by message.len because arguments include their terminator and may hold
    // other zero bytes; null data becomes an empty string.
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override {
        calls.push_back({code, data ? std::string(data, static_cast<std::size_t>(message.len)) : std::string()});
        return Io2::netFun(code, data, message);
    }
    // An accepted connection gets its element by cloning the registered class, so this must return
    // a UdpRecorder for recordersOf to find it. The clone starts with an empty call list.
    Item* clone() override { return new UdpRecorder(); }
    // Calls arrive as numeric codes, so the name is converted with System::hascord before
    // comparing.
    bool saw(const char* method) const {
        for (const auto& call : calls) {
            if (call.first == System::hascord(method)) return true;
        }
        return false;
    }
    // Returns the argument of the first matching call, so older calls must be cleared before a
    // later answer is read. An empty result can mean no call or a call without data; saw() tells
    // them apart.
    std::string argumentOf(const char* method) const {
        for (const auto& call : calls) {
            if (call.first == System::hascord(method)) return call.second;
        }
        return {};
    }
    int udpConnects = 0;
    IPADDRESS lastPeer;
    std::vector<std::pair<int, std::string>> calls;
};

// The static initialiser runs once per process, however many fixtures call this, so the class is
// added a single time.
void registerUdpRecorder() {
    static const bool done = [] {
        System::addClass("udprec", new UdpRecorder());
        return true;
    }();
    (void)done;
}

// A loopback relay between a client and a UDP server whose server-facing socket can be replaced, as a
// NAT that gives the client a new public port.
class Relay {
public:
    // The server port is kept in network order, as it is handed straight to sendToAddress. Binding
    // to port 0 lets the system choose, so relays don't collide on a fixed port.
    explicit Relay(std::uint16_t serverNetworkPort) : serverPort_(serverNetworkPort) {
        front_ = pn::udpSocket();
        pn::bindSocket(front_, kLoopback, 0);
        backs_.push_back(newBack());
    }
    // Changing the mapping leaves the earlier sockets open, so the whole list has to be closed
    // here.
    ~Relay() {
        pn::closeSocket(front_);
        for (int fd : backs_) pn::closeSocket(fd);
    }
    std::uint16_t port() const { return portOf(front_); }
    std::uint16_t backPort() const { return portOf(backs_.back()); }
    // The new socket is appended and the old one kept: client traffic leaves through the last
    // socket from now on, while replies the server still sends to the old port continue to reach
    // the client.
    void changeMapping() { backs_.push_back(newBack()); }
    // Moves what is waiting in both directions and returns; a receive result of 0 or less ends
    // each loop.
    void pump() {
        char buffer[8192];
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        int r = 0;
        while ((r = pn::recvFromAddress(front_, buffer, sizeof buffer, &ip, &port)) > 0) {
            // The client's port is learned from its own datagrams. Until one has come there is
            // nowhere to send replies, so those read before that are dropped below.
            clientPort_ = port;
            pn::sendToAddress(backs_.back(), buffer, r, kLoopback, serverPort_);
        }
        for (int fd : backs_) {
            while ((r = pn::recvFromAddress(fd, buffer, sizeof buffer, &ip, &port)) > 0) {
                if (clientPort_) pn::sendToAddress(front_, buffer, r, kLoopback, clientPort_);
            }
        }
    }

private:
    static int newBack() {
        const int fd = pn::udpSocket();
        pn::bindSocket(fd, kLoopback, 0);
        return fd;
    }
    std::uint16_t serverPort_;
    int front_ = -1;
    std::vector<int> backs_;
    std::uint16_t clientPort_ = 0;
};

// IPADDRESS carries its port in network order, while port() and backPort() give host order;
// comparing the two without this swap would fail.
IPADDRESS loopbackAt(std::uint16_t hostPort) {
    IPADDRESS address;
    address.ip = kLoopback;
    address.port = pn::swapPort(hostPort);
    return address;
}

// Returns the live recorders in child order. Destroyed elements may still sit in the child list
// and are left out, and a server without children gives an empty vector.
std::vector<UdpRecorder*> recordersOf(Item& server) {
    std::vector<UdpRecorder*> out;
    Child* child = server.getChild();
    for (int i = 0; child && i < child->size(); ++i) {
        if (auto* io = dynamic_cast<UdpRecorder*>(child->elementAt(i)); io && !io->isDestroyed()) out.push_back(io);
    }
    return out;
}

class net_io2 : public ::testing::Test {
protected:
    void SetUp() override {
        registerKindsOnce();
        registerUdpRecorder();
        clearPrinted();
        // The manual clock is set before anything opens, so timers start from a known time and
        // advance only when a test moves it.
        platform::useManualClock(1'000'000);
        tcpServer = new Io();
        udpServer = new Io();
        root.append(tcpServer);
        root.append(udpServer);
        // The class in the address decides what is created per accepted client; a recorder is
        // needed to see the server's side of the exchange. Port 0 asks for a free one, read back
        // below.
        tcpServer->open("sockets:://127.0.0.1:0;class=udprec");
        udpServer->open("udps:://127.0.0.1:0");
        ASSERT_TRUE(tcpServer->isConnected());
        ASSERT_TRUE(udpServer->isConnected());
        tcpPort = dynamic_cast<IOCP_tcpS*>(tcpServer->__getConnectDriver())->engine()->listenPort();
        // This port stays in network order for the relay and the raw sends, unlike tcpPort, which
        // is written into an address text.
        udpNetworkPort = static_cast<std::uint16_t>(
            dynamic_cast<UdpsConnect*>(udpServer->__getConnectDriver())->socket().localPort());
    }
    void TearDown() override {
        // The elements are freed while the manual clock still rules, so they don't see the time
        // jump to the real one.
        freeChildren(root);
        platform::useRealClock();
    }
    // One element gets two links, first TCP and then UDP, the latter aimed at the relay instead of
    // the server. The relay pointer is used only when withUdp is set, so null is fine otherwise.
    // The element hangs under root, and the clients list just refers to it.
    UdpRecorder* addClient(bool withUdp, Relay* relay) {
        auto* client = new UdpRecorder();
        root.append(client);
        client->setGroup(true);
        client->open(("socket:://127.0.0.1:" + std::to_string(tcpPort)).c_str());
        if (withUdp) client->open(("udp:://127.0.0.1:" + std::to_string(relay->port())).c_str());
        clients.push_back(client);
        return client;
    }
    // One pass gives both servers, the relay and the clients a turn each. An exchange with several
    // steps needs several passes, which is why tests wait through until().
    void pump() {
        tcpServer->update();
        udpServer->update();
        if (relay) relay->pump();
        for (UdpRecorder* client : clients) client->update();
    }
    // The condition is looked at after each pass, so it sees the effects of the pass just made.
    bool until(const std::function<bool()>& done) {
        return waitFor([&] {
            pump();
            return done();
        });
    }

    Item root;
    Io* tcpServer = nullptr;
    Io* udpServer = nullptr;
    std::uint16_t tcpPort = 0;
    std::uint16_t udpNetworkPort = 0;
    std::unique_ptr<Relay> relay;
    std::vector<UdpRecorder*> clients;
};

TEST_F(net_io2, HandshakeAddressQuestionAndANewMapping) {
    relay = std::make_unique<Relay>(udpNetworkPort);
    UdpRecorder* clientA = addClient(true, relay.get());
    UdpRecorder* clientB = addClient(false, nullptr);
    ASSERT_TRUE(until([&] { return clientA->udpIsConnected() && clientB->isConnected(); }));
    ASSERT_EQ(recordersOf(*tcpServer).size(), 2u);
    UdpRecorder* peerA = nullptr;
    UdpRecorder* peerB = nullptr;
    // Which peer belongs to which client isn't known from the order, so the confirmed path
    // decides. A pass that finds neither confirmed sets only peerB; the pass that finds peerA
    // assigns both again, so an early wrong guess doesn't stay.
    ASSERT_TRUE(until([&] {
        for (UdpRecorder* peer : recordersOf(*tcpServer)) {
            if (peer->udpIsConnected()) peerA = peer;
            else peerB = peer;
        }
        return peerA && peerB;
    }));
    EXPECT_EQ(clientA->udpConnects, 1);
    EXPECT_EQ(peerA->udpConnects, 1);
    // Both sides agree on the client's public address: the relay's server-facing port.
    const IPADDRESS publicAddress = loopbackAt(relay->backPort());
    EXPECT_EQ(std::string(Io::getIPaddress(peerA->getUdpIp()).c_str()),
              std::string(Io::getIPaddress(const_cast<IPADDRESS&>(publicAddress)).c_str()));
    // The server must have learned the relay's outer port and not the client's own, and the client
    // must have been told the same address.
    EXPECT_EQ(peerA->getUdpIp().port, publicAddress.port);
    EXPECT_EQ(clientA->getUdpIpOfSv().port, publicAddress.port);
    EXPECT_EQ(clientA->getUdpIpOfSv().ip, kLoopback);

    // The address question about a member whose UDP path is not confirmed, and about a confirmed one.
    peerA->setName("userA");
    peerB->setName("userB");
    clientA->too("~ASKIP2", "userB", -1, nullptr);
    ASSERT_TRUE(until([&] { return clientA->saw("~ASKIP2OK"); }));
    // For an unconfirmed member the answer is the name and NO. The explicit 9 counts 5 + 1 + 2
    // characters and the terminator, which a plain literal would lose.
    EXPECT_EQ(clientA->argumentOf("~ASKIP2OK"), std::string("userB,NO\0", 9));
    clientA->calls.clear();
    clientB->too("~ASKIP2", "userA", -1, nullptr);
    ASSERT_TRUE(until([&] { return clientB->saw("~ASKIP2OK"); }));
    // For a confirmed member the addresses follow the name, again with the terminator counted.
    const std::string expected = "userA," + std::string(peerA->__getUdpNetIpAndLocIp().c_str()) + std::string(1, '\0');
    EXPECT_EQ(clientB->argumentOf("~ASKIP2OK"), expected);
    // The name was given to the server's element only, so clientB has no object called userA and
    // says so when the answer arrives.
    EXPECT_NE(printed().find("io2 ASKIP2OK no this obj[userA]"), std::string::npos);

    // The NAT gives the client a new public port: the next keep-alive brings the new address back,
    // and the client confirms it at once.
    relay->changeMapping();
    // Both lists are emptied because calls from the first handshake would satisfy the waits below
    // at once.
    clientA->calls.clear();
    peerA->calls.clear();
    // The clock stands still otherwise, so without this step no further keep-alive would leave and
    // the server would not learn the new port.
    platform::advanceManualClock(1001);
    ASSERT_TRUE(until([&] { return clientA->saw("~NEWUDPIP_P2"); }));
    EXPECT_EQ(peerA->getUdpIp().port, loopbackAt(relay->backPort()).port);
    ASSERT_TRUE(until([&] { return clientA->getUdpIpOfSv().port == loopbackAt(relay->backPort()).port; }));
    ASSERT_TRUE(until([&] { return peerA->saw("~UDPCHK2_P2"); }));
}

TEST_F(net_io2, StrangersDatagramsMoveNoPath) {
    relay = std::make_unique<Relay>(udpNetworkPort);
    UdpRecorder* client = addClient(true, relay.get());
    ASSERT_TRUE(until([&] { return client->udpIsConnected(); }));
    UdpRecorder* peer = recordersOf(*tcpServer).at(0);
    ASSERT_TRUE(until([&] { return peer->udpIsConnected(); }));
    // The client's first keep-alive has come; the clock stands, so no other one follows.
    ASSERT_TRUE(until([&] { return peer->saw("~UDPCHK2_P2"); }));
    const IPADDRESS before = peer->getUdpIp();
    // Emptied after the genuine keep-alive has been seen, so a later ~UDPCHK2_P2 in the list could
    // come only from the stranger.
    peer->calls.clear();

    // A socket of its own gives the stranger a different source port; had the server believed it,
    // getUdpIp() would change to that port.
    const int stranger = pn::udpSocket();
    pn::bindSocket(stranger, kLoopback, 0);
    // Builds a keep-alive by hand: "@R", the 4-byte method code and 8 zero bytes make 14, and the
    // header brings it to 22. The index field holds the key that names the element.
    auto sendRaw = [&](std::uint32_t index, bool goodCheck) {
        std::string payload = "@R";
        const auto code = static_cast<std::uint32_t>(System::hascord("~UDPCHK2_P2"));
        payload.append(reinterpret_cast<const char*>(&code), 4);
        payload.append(8, '\0');
        std::string datagram(frame::kHeaderSize, '\0');
        // Scrambling changes the payload in place and yields the check, so it must come before the
        // header is written and the payload appended.
        std::uint16_t check = frame::scramble(frame::kDatagram, index, 0, reinterpret_cast<unsigned char*>(payload.data()),
                                              static_cast<int>(payload.size()));
        // Flipping one bit is enough to make the check differ from the right one whatever its
        // value.
        if (!goodCheck) check ^= 1;
        frame::writeHeader(reinterpret_cast<unsigned char*>(datagram.data()), static_cast<int>(payload.size()) + 8,
                           frame::kDatagram, check, index);
        datagram += payload;
        pn::sendToAddress(stranger, datagram.data(), static_cast<int>(datagram.size()), kLoopback, udpNetworkPort);
    };
    // A guessed key, and the right key with a bad check code.
    sendRaw(peer->identity() ^ 0x5A5A5A5Au, true);
    sendRaw(peer->identity(), false);
    ASSERT_TRUE(waitFor([&] {
        pump();
        return printed().find("udp key err") != std::string::npos;
    }));
    // The wait above ends on the first matching line. These passes give the other datagram its
    // chance to do harm before the address is compared.
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_EQ(peer->getUdpIp().ip, before.ip);
    EXPECT_EQ(peer->getUdpIp().port, before.port);
    EXPECT_FALSE(peer->saw("~UDPCHK2_P2"));
    pn::closeSocket(stranger);
}

// The client's UDP socket is open to anyone: datagrams from an address that is neither its server's
// nor a peer the server named over TCP are dropped, whatever call they carry, and no datagram moves
// the client's own path.
TEST_F(net_io2, ForgedDatagramsToTheClientRunNothingAndMoveNoPath) {
    relay = std::make_unique<Relay>(udpNetworkPort);
    UdpRecorder* client = addClient(true, relay.get());
    ASSERT_TRUE(until([&] { return client->udpIsConnected(); }));
    const IPADDRESS before = client->getUdpIp();
    client->calls.clear();

    const int forger = pn::udpSocket();
    pn::bindSocket(forger, kLoopback, 0);
    // The forged datagrams go straight to the client's own socket and bypass the relay, so they
    // arrive from an address the client was never told about.
    const auto clientPort = static_cast<std::uint16_t>(client->getUdp()->localPort());
    auto forge = [&](const char* method, const std::string& args) {
        std::string payload = "@R";
        const auto code = static_cast<std::uint32_t>(System::hascord(method));
        payload.append(reinterpret_cast<const char*>(&code), 4);
        payload += args;
        std::string datagram(frame::kHeaderSize, '\0');
        // The check of a datagram takes no key: anyone can make a valid one.
        const std::uint16_t check = frame::scramble(frame::kDatagram, 0, 0, reinterpret_cast<unsigned char*>(payload.data()),
                                                    static_cast<int>(payload.size()));
        frame::writeHeader(reinterpret_cast<unsigned char*>(datagram.data()), static_cast<int>(payload.size()) + 8,
                           frame::kDatagram, check, 0);
        datagram += payload;
        pn::sendToAddress(forger, datagram.data(), static_cast<int>(datagram.size()), kLoopback, clientPort);
    };
    // The lengths count the terminator: "script:print(owned)" is 19 characters, so 20. Without a
    // length the string would stop before the zero.
    forge("href", std::string("script:print(owned)\0", 20));
    forge("~UDPCHK2_P2", std::string(8, '\0'));
    forge("~UDPCHK", std::string("127.0.0.1:9\0", 12));
    forge("TEST", std::string("last\0", 5));
    // The datagrams are in the client's socket before the passes that read it.
    nettest::pause(50);
    // Nothing is expected to happen, so there is no condition to wait for; a fixed number of
    // passes reads whatever is in the socket.
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_FALSE(client->saw("href"));
    EXPECT_FALSE(client->saw("~UDPCHK2_P2"));
    EXPECT_FALSE(client->saw("~UDPCHK"));
    EXPECT_FALSE(client->saw("TEST"));
    EXPECT_EQ(client->getUdpIp().ip, before.ip);
    EXPECT_EQ(client->getUdpIp().port, before.port);
    // The server's own datagrams still arrive.
    UdpRecorder* peer = recordersOf(*tcpServer).at(0);
    ASSERT_TRUE(until([&] { return peer->udpIsConnected(); }));
    // The same method name from the server does arrive, which shows that the forged one was
    // dropped for its sender and not for its name.
    peer->too("-TEST", "from the server", -1, nullptr);
    EXPECT_TRUE(until([&] { return client->saw("TEST"); }));
    pn::closeSocket(forger);
}

TEST(net_io2_datagram, BrokenLengthsAndUnknownKeysAreDropped) {
    registerKindsOnce();
    clearPrinted();
    UdpRecorder element;
    element.__setConnectDriver(new BareConnect(IoConnect::KIND_TCP_ACCEPTED, &element, 1));
    IPADDRESS from = loopbackAt(4000);
    // The claimed length goes into the header on its own, while the check is made over the real
    // payload, so a wrong length is the only fault in such a row. The two extra zero bytes lie
    // outside the length passed on.
    auto frameFor = [](std::uint32_t index, std::string payload, int claimedLength) {
        std::string datagram(frame::kHeaderSize, '\0');
        const std::uint16_t check = frame::scramble(frame::kDatagram, index, 0,
                                                    reinterpret_cast<unsigned char*>(payload.data()),
                                                    static_cast<int>(payload.size()));
        frame::writeHeader(reinterpret_cast<unsigned char*>(datagram.data()), claimedLength, frame::kDatagram, check, index);
        return datagram + payload + std::string(2, '\0');
    };
    // Two marker bytes and a 4-byte code make 6, so a correct datagram is 6 + 8 = 14 bytes long.
    const std::string call = "@R" + std::string("\x01\x02\x03\x04", 4);
    struct Case {
        const char* what;
        std::string datagram;
        // This is the number of bytes said to have arrived, separate from the length written in
        // the header; the second row claims 100 with 14 received.
        int length;
    } cases[] = {
        {"shorter than a header", std::string("\x0c\0\0\0\0\0", 6), 6},
        {"claims more than came", frameFor(element.identity(), call, 100), 14},
        {"claims less than a header", frameFor(element.identity(), call, 4), 14},
        {"unknown key", frameFor(element.identity() + 1, call, 14), 14},
        {"payload below two bytes", frameFor(element.identity(), "@", 9), 9},
    };
    for (Case& c : cases) {
        Io2::aceeptUdpMsg(c.datagram.data(), c.length, from);
        EXPECT_TRUE(element.calls.empty()) << c.what;
    }
    std::string good = frameFor(element.identity(), call, 14);
    Io2::aceeptUdpMsg(good.data(), 14, from);
    // The accepted datagram proves that the rows above failed for their own faults and not because
    // the element was unreachable.
    ASSERT_EQ(element.calls.size(), 1u);
    // The code is read with its low byte first: 01 02 03 04 becomes 0x04030201.
    EXPECT_EQ(element.calls[0].first, 0x04030201);
    // The element that left the registry gets nothing more.
    const std::size_t entries = Io2::registrySize();
    element.del();
    EXPECT_EQ(Io2::registrySize(), entries - 1);
    Io2::aceeptUdpMsg(good.data(), 14, from);
    EXPECT_EQ(element.calls.size(), 1u);
}

}  // namespace
