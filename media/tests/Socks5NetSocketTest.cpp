/*
 * Tests UDP traffic through a SOCKS5 proxy, mostly against a scripted proxy running on its own
 * thread. openThrough starts that thread, opens the client and joins the thread, after which the
 * recorded requests can be compared byte by byte. Once the association stands, the test itself
 * drives the proxy's relay socket, to see the header put before outgoing data and to feed the
 * client good, malformed and foreign datagrams. The last tests check the byte layout of the
 * settings and a round trip through a real proxy server.
 */
#include "net/Socks5NetSocket.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "NetTestSupport.h"
#include "net/Socks5Wire.h"
#include "platform/socket.h"
#include "testsupport/DanteServer.h"
#include "testsupport/TemporaryFolder.h"

namespace media {
namespace {

using testing::loopback;

// A SOCKS5 proxy of one connection, scripted by the test: it answers the greeting with a chosen
// method, checks a user name and password, answers the ASSOCIATE with a chosen reply naming its UDP
// relay socket, and records what the client sent. The relay socket is the test's to drive.
class ScriptedProxy {
public:
    // The script fields must be set before serve(), because the proxy thread reads them without a
    // lock.
    std::uint8_t method = socks5::kMethodNone;
    std::uint8_t authStatus = 0;
    std::uint8_t replyAddressType = 1;
    bool relayAtZeroAddress = false;

    // Written by the proxy thread, so read these only after join(). A step that wasn't reached
    // leaves its record empty.
    std::vector<std::uint8_t> greeting;
    std::vector<std::uint8_t> authRequest;
    std::vector<std::uint8_t> associate;
    // Opened in the constructor, so its port is known before the proxy has to name it in the
    // ASSOCIATE reply.
    NetSocket relay{Variant::MediaLibrary};

    ScriptedProxy() {
        // Port 0 lets the system choose, and localAddress then reads the choice into port_ in
        // network byte order. Listening starts here and not on the thread, so a client can connect
        // even before the thread reaches accept.
        listen_ = platform::net::listenTcp(platform::net::swapAddress(0x7f000001), 0, 1);
        std::uint32_t ip = 0;
        platform::net::localAddress(listen_, &ip, &port_);
        EXPECT_EQ(relay.Open(0, 0), 1);
    }
    ~ScriptedProxy() {
        // The thread uses both sockets, so it has to end before they are closed.
        if (thread_.joinable()) thread_.join();
        if (client_ >= 0) platform::net::closeSocket(client_);
        platform::net::closeSocket(listen_);
    }

    // The name and password are copied without a length check; each must fit its field, which
    // holds 255 characters and a terminator.
    SocksServer_t settings(const char* user = "", const char* password = "") const {
        SocksServer_t s;
        std::strcpy(s.ip, "127.0.0.1");
        // The settings hold the port in host order, port_ in network order.
        s.port = platform::net::swapPort(port_);
        std::strcpy(s.user, user);
        std::strcpy(s.password, password);
        s.timeoutSeconds = 2;
        return s;
    }

    void serve() {
        // One call per proxy unless join() comes between: assigning to a thread that is still
        // joinable ends the program.
        thread_ = std::thread([this] { run(); });
    }
    // Waits until the proxy has played its part; what it recorded is then stable.
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    NetAddress relayAddress() const { return loopback(relay.boundPort()); }

private:
    // TCP may deliver a message in pieces, so this loops until the whole length is there. Each
    // wait is limited to two seconds, and a closed connection or an error gives false. A length of
    // 0 succeeds without reading, which covers an empty password.
    bool readExactly(void* buffer, std::size_t length) {
        auto* p = static_cast<std::uint8_t*>(buffer);
        while (length > 0) {
            if (platform::net::pollSocket(client_, true, false, 2000) == 0) return false;
            const int got = platform::net::recvBytes(client_, p, static_cast<int>(length));
            if (got <= 0) return false;
            p += got;
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }
    void write(const std::vector<std::uint8_t>& bytes) {
        platform::net::sendBytes(client_, bytes.data(), static_cast<int>(bytes.size()));
    }
    void run() {
        // Since the waits are bounded, the thread ends even if no client connects, and the join in
        // the destructor can't hang on it.
        if (platform::net::pollSocket(listen_, true, false, 2000) == 0) return;
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        client_ = platform::net::acceptPeer(listen_, &ip, &port);
        if (client_ < 0) return;
        std::uint8_t head[2];
        if (!readExactly(head, 2)) return;
        greeting.assign(head, head + 2);
        // The second byte of the greeting counts the methods that follow: {5, 2, 0, 2} announces
        // two, 0 and 2.
        std::vector<std::uint8_t> methods(head[1]);
        if (!readExactly(methods.data(), methods.size())) return;
        greeting.insert(greeting.end(), methods.begin(), methods.end());
        // Sends the scripted method even if the client didn't offer it, which lets a test play a
        // proxy that asks for something else.
        write({5, method});
        if (method == socks5::kMethodUserName) {
            std::uint8_t byte[2];
            if (!readExactly(byte, 2)) return;
            authRequest.assign(byte, byte + 2);
            // Reads the name and, in the same step, the length byte of the password behind it. For
            // "alice" and "secret" that is 5 + 1 bytes, the last of which is 6, the number of
            // bytes read next.
            std::vector<std::uint8_t> rest(byte[1] + 1u);
            if (!readExactly(rest.data(), rest.size())) return;
            authRequest.insert(authRequest.end(), rest.begin(), rest.end());
            std::vector<std::uint8_t> password(rest.back());
            if (!readExactly(password.data(), password.size())) return;
            authRequest.insert(authRequest.end(), password.begin(), password.end());
            write({1, authStatus});
            // A refused login ends the exchange, so no ASSOCIATE is read.
            if (authStatus != 0) return;
        } else if (method != socks5::kMethodNone) {
            return;
        }
        // An ASSOCIATE with an IPv4 address is 10 bytes long: version, command, reserved byte,
        // address type, four address bytes and two port bytes.
        associate.resize(10);
        if (!readExactly(associate.data(), 10)) return;
        const std::uint16_t relayPort = platform::net::swapPort(relay.boundPort());
        // The port is already in network order, so its bytes in memory order are the bytes for the
        // wire.
        const auto* p = reinterpret_cast<const std::uint8_t*>(&relayPort);
        const std::uint8_t first = relayAtZeroAddress ? 0 : 127;
        const std::uint8_t last = relayAtZeroAddress ? 0 : 1;
        // The reply has the IPv4 length whatever replyAddressType says; only the type byte
        // changes, and the client must judge by that.
        write({5, 0, 0, replyAddressType, first, 0, 0, last, p[0], p[1]});
    }

    int listen_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// One set-up through a scripted proxy; the proxy has finished when this returns.
int openThrough(ScriptedProxy& proxy, Socks5NetSocket& socket, const SocksServer_t& settings,
                const char* peer = nullptr) {
    // The proxy has to run before Open, which waits for its answers. Joining afterwards makes the
    // records readable and leaves the control connection open, as the proxy closes it only in its
    // destructor.
    proxy.serve();
    const int result = socket.Open(peer, 5004, settings, 0);
    proxy.join();
    return result;
}

TEST(Socks5NetSocketTest, GreetingOffersUserNameOnlyWithBoth) {
    struct Case {
        const char* user;
        const char* password;
        std::uint8_t method;  // the proxy's choice
        int result;
        std::vector<std::uint8_t> greeting;
    };
    // The name method, 2, is offered only if both name and password are non-empty. With one of
    // them missing the greeting is {5, 1, 0}, and the set-up still works if the proxy settles for
    // no login.
    const Case cases[] = {
        {"", "secret", socks5::kMethodNone, 1, {5, 1, 0}},
        {"alice", "", socks5::kMethodNone, 1, {5, 1, 0}},
        {"alice", "secret", socks5::kMethodUserName, 1, {5, 2, 0, 2}},
        {"", "secret", socks5::kMethodUserName, 0, {5, 1, 0}},  // asked for a name it does not have
        {"alice", "secret", socks5::kMethodRefused, 0, {5, 2, 0, 2}},
        {"alice", "secret", 1, 0, {5, 2, 0, 2}},  // GSSAPI: not spoken
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user) + "/" + c.password + " method " + std::to_string(c.method));
        ScriptedProxy proxy;
        proxy.method = c.method;
        Socks5NetSocket socket;
        EXPECT_EQ(openThrough(proxy, socket, proxy.settings(c.user, c.password)), c.result);
        EXPECT_EQ(proxy.greeting, c.greeting);
        // A failed set-up must leave neither the TCP control connection nor the UDP socket open.
        EXPECT_EQ(socket.controlConnected(), c.result == 1);
        EXPECT_EQ(socket.isOpen(), c.result == 1) << "the UDP socket lives only with the relay";
    }
}

TEST(Socks5NetSocketTest, UserNameExchangeAndItsRefusal) {
    for (std::uint8_t status : {0, 1}) {
        SCOPED_TRACE(status);
        ScriptedProxy proxy;
        proxy.method = socks5::kMethodUserName;
        proxy.authStatus = status;
        Socks5NetSocket socket;
        EXPECT_EQ(openThrough(proxy, socket, proxy.settings("alice", "secret")), status == 0 ? 1 : 0);
        // The request is version 1, then the length and bytes of the name, then those of the
        // password. It is the same in both rounds, because the proxy's status comes only after it;
        // a status other than 0 is the refusal.
        const std::vector<std::uint8_t> request{1, 5, 'a', 'l', 'i', 'c', 'e', 6, 's', 'e', 'c', 'r', 'e', 't'};
        EXPECT_EQ(proxy.authRequest, request);
    }
}

TEST(Socks5NetSocketTest, AssociateAnnouncesTheBoundPortAndNeedsAnIPv4Relay) {
    struct Case {
        std::uint8_t addressType;
        bool zeroAddress;
        int result;
    };
    // Address type 1 is IPv4, 3 a domain name and 4 IPv6. Only the first is accepted, also when
    // the address in it is 0.0.0.0.
    for (const Case& c : {Case{1, false, 1}, Case{1, true, 1}, Case{3, false, 0}, Case{4, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.addressType) + (c.zeroAddress ? " at 0.0.0.0" : ""));
        ScriptedProxy proxy;
        proxy.replyAddressType = c.addressType;
        proxy.relayAtZeroAddress = c.zeroAddress;
        Socks5NetSocket socket;
        ASSERT_EQ(openThrough(proxy, socket, proxy.settings(), "10.0.0.9"), c.result);
        ASSERT_EQ(proxy.associate.size(), 10u);
        // Version 5, command 3 for UDP ASSOCIATE, a reserved 0, address type 1 and the address
        // 0.0.0.0. This holds for the failing cases too, since the request goes out before the
        // reply that spoils them.
        EXPECT_EQ(std::vector<std::uint8_t>(proxy.associate.begin(), proxy.associate.begin() + 8),
                  (std::vector<std::uint8_t>{5, 3, 0, 1, 0, 0, 0, 0}));
        if (c.result != 1) continue;
        // The port is sent high byte first: 0x13 0x8c would be 0x13 * 256 + 0x8c = 5004. It must
        // be the client's own UDP port, so the socket has to be bound before the request is sent.
        EXPECT_EQ(proxy.associate[8] << 8 | proxy.associate[9], socket.boundPort());
        EXPECT_STREQ(socket.relayAddress().text, "127.0.0.1") << "a relay at 0.0.0.0 is the proxy itself";
        EXPECT_EQ(socket.relayAddress().hostPort(), proxy.relay.boundPort());
        EXPECT_STREQ(socket.peerAddress().text, "10.0.0.9");
        EXPECT_EQ(socket.peerAddress().hostPort(), 5004);
    }
}

TEST(Socks5NetSocketTest, ProxyThatIsNotThereFails) {
    NetSocket holder;  // a port nobody listens on with TCP
    // UDP and TCP ports are separate, so this bind only supplies a number at which a TCP
    // connection is expected to be refused.
    ASSERT_EQ(holder.Open(0, 0), 1);
    SocksServer_t settings;
    std::strcpy(settings.ip, "127.0.0.1");
    settings.port = holder.boundPort();
    settings.timeoutSeconds = 1;
    Socks5NetSocket socket;
    EXPECT_EQ(socket.Open(nullptr, 0, settings, 0), 0);
    EXPECT_FALSE(socket.isOpen());
}

// A client opened through the scripted proxy, and the relay that the test plays.
class RelayTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can count on an open
    // association.
    void SetUp() override { ASSERT_EQ(openThrough(proxy, socket, proxy.settings()), 1); }

    void fromRelay(const std::vector<std::uint8_t>& datagram) {
        // A failed assertion returns from this helper only; the test that called it goes on.
        ASSERT_EQ(proxy.relay.SendTo(datagram.data(), static_cast<int>(datagram.size()), loopback(socket.boundPort())),
                  kSentWhole);
    }

    // Declared before the socket and so destroyed after it: the proxy's end of the control
    // connection outlives the client.
    ScriptedProxy proxy;
    Socks5NetSocket socket;
};

TEST_F(RelayTest, SendPutsTheDestinationHeaderInFront) {
    ASSERT_EQ(socket.SendTo("voice", 5, NetAddress::fromText("10.0.0.5", 5004)), kSentWhole);
    std::uint8_t buffer[64];
    NetAddress from;
    // 10 header bytes and the 5 of "voice" arrive as one datagram.
    ASSERT_EQ(proxy.relay.RecvFromTimeout(buffer, sizeof buffer, &from, 2, 0), 15);
    const std::vector<std::uint8_t> header{0, 0, 0, 1, 10, 0, 0, 5, 0x13, 0x8c};
    EXPECT_EQ(std::vector<std::uint8_t>(buffer, buffer + 10), header);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 10, 5), "voice");
    EXPECT_EQ(from.hostPort(), socket.boundPort());
}

TEST_F(RelayTest, PayloadAboveTheRelayBufferIsRefused) {
    const std::vector<std::uint8_t> largest(Socks5NetSocket::kLargestPayload, 7);
    // The length is one more than the vector holds, so the refusal has to come before the payload
    // is read.
    EXPECT_EQ(socket.SendTo(largest.data(), Socks5NetSocket::kLargestPayload + 1, loopback(9)), kOtherError);
    EXPECT_EQ(socket.SendTo(largest.data(), Socks5NetSocket::kLargestPayload, loopback(9)), kSentWhole);
    std::vector<std::uint8_t> buffer(9000);
    // The largest payload and its header together fill the relay buffer exactly. As this is the
    // first datagram to arrive, it also shows that the refused one sent nothing. The buffer here
    // is larger still, since a datagram that doesn't fit would give -1.
    EXPECT_EQ(proxy.relay.RecvFromTimeout(buffer.data(), 9000, nullptr, 2, 0), Socks5NetSocket::kRelayBufferSize);
}

TEST_F(RelayTest, BothReceivesReportTheHostTheHeaderNames) {
    const std::vector<std::uint8_t> datagram{0, 0, 0, 1, 10, 0, 0, 5, 0x13, 0x8c, 'h', 'i'};
    for (int timed = 0; timed < 2; ++timed) {
        SCOPED_TRACE(timed ? "RecvFromTimeout" : "RecvFrom");
        fromRelay(datagram);
        char buffer[32] = {};
        NetAddress sender;
        const int count = timed ? socket.RecvFromTimeout(buffer, sizeof buffer, &sender, 2, 0)
                                : socket.RecvFrom(buffer, sizeof buffer, &sender);
        ASSERT_EQ(count, 2);
        EXPECT_EQ(std::string(buffer, 2), "hi");
        EXPECT_STREQ(sender.text, "10.0.0.5");
        EXPECT_EQ(sender.hostPort(), 5004);
    }
}

TEST_F(RelayTest, DatagramsNotFromTheRelayOrMalformedAreDropped) {
    // Its datagram is well formed and differs from a relay's only in the port it comes from, so
    // the source address alone must rule it out.
    NetSocket stranger;
    ASSERT_EQ(stranger.Open(0, 0), 1);
    const std::vector<std::uint8_t> wellFormed{0, 0, 0, 1, 10, 0, 0, 5, 0x13, 0x8c, 'x'};
    ASSERT_EQ(stranger.SendTo(wellFormed.data(), static_cast<int>(wellFormed.size()), loopback(socket.boundPort())),
              kSentWhole);
    const std::vector<std::vector<std::uint8_t>> malformed{
        {0, 0, 1, 1, 10, 0, 0, 5, 0x13, 0x8c, 'f'},  // a fragment
        {0, 1, 0, 1, 10, 0, 0, 5, 0x13, 0x8c, 'r'},  // reserved bytes not 0
        {0, 0, 0, 3, 10, 0, 0, 5, 0x13, 0x8c, 'd'},  // a domain name
        {0, 0, 0, 1, 10, 0, 0},                      // shorter than a header
    };
    for (const auto& datagram : malformed) fromRelay(datagram);
    char buffer[32];
    NetAddress sender;
    // The five bad datagrams have been sent by now. The timed receive has to discard them and
    // still report a plain timeout, 0, within its 200 ms.
    EXPECT_EQ(socket.RecvFromTimeout(buffer, sizeof buffer, &sender, 0, 200000), 0);
    fromRelay({0, 0, 0, 1, 10, 0, 0, 6, 0x13, 0x8c, 'o', 'k'});
    // RecvFrom gives 0 when it meets a datagram it drops, as the next test shows, so the 2 here
    // also means that the timed receive had cleared the queue. The address ending in 6 tells this
    // datagram from the bad ones.
    ASSERT_EQ(socket.RecvFrom(buffer, sizeof buffer, &sender), 2);
    EXPECT_EQ(std::string(buffer, 2), "ok");
    EXPECT_STREQ(sender.text, "10.0.0.6");
}

TEST_F(RelayTest, ABlockingReceiveEndsOnAStrangersDatagram) {
    NetSocket stranger;
    ASSERT_EQ(stranger.Open(0, 0), 1);
    const std::vector<std::uint8_t> wellFormed{0, 0, 0, 1, 10, 0, 0, 5, 0x13, 0x8c, 'x'};
    // Runs on another thread because the call may block for good. It doesn't matter whether the
    // datagram comes before or after the receive starts, since the socket queues it.
    auto receive = std::async(std::launch::async, [this] {
        char buffer[32];
        NetAddress sender;
        return socket.RecvFrom(buffer, sizeof buffer, &sender);
    });
    ASSERT_EQ(stranger.SendTo(wellFormed.data(), static_cast<int>(wellFormed.size()), loopback(socket.boundPort())),
              kSentWhole);
    const bool ended = receive.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // The future of std::async waits for its thread when destroyed, so a receive that is still
    // blocked must be released before the assertion below leaves the test.
    if (!ended) fromRelay({0, 0, 0, 1, 10, 0, 0, 6, 0x13, 0x8c, 'o', 'k'});  // lets the receive end
    ASSERT_TRUE(ended) << "the receive waited on after the stranger's datagram";
    EXPECT_EQ(receive.get(), 0) << "nothing of the stranger's reaches the caller";
}

TEST(SocksServerTest, SettingsBlockKeepsItsLayout) {
    // The address takes bytes 0 to 15, the port 16 and 17, the name 18 to 273 and the password 274
    // to 529. The timeout starts at 532, which leaves two unused bytes before it.
    std::uint8_t bytes[SocksServer_t::kSize] = {};
    std::memcpy(bytes, "192.168.1.20", 12);
    bytes[16] = 0x38;  // 1080, little-endian
    bytes[17] = 0x04;
    std::memcpy(bytes + 18, "alice", 5);
    std::memcpy(bytes + 274, "secret", 6);
    bytes[532] = 9;
    const SocksServer_t settings = SocksServer_t::fromBytes(bytes);
    EXPECT_STREQ(settings.ip, "192.168.1.20");
    EXPECT_EQ(settings.port, 1080);
    EXPECT_STREQ(settings.user, "alice");
    EXPECT_STREQ(settings.password, "secret");
    EXPECT_EQ(settings.timeoutSeconds, 9);
    const auto back = settings.toBytes();
    // Compares the whole block, so the unused bytes and the rest of each text field must come back
    // as zeros.
    EXPECT_EQ(std::memcmp(back.data(), bytes, SocksServer_t::kSize), 0);

    std::uint8_t unterminated[SocksServer_t::kSize];
    // No field has a terminator here. Reading must cut each text one short of its field, to 15 and
    // 255 characters, to make room for one.
    std::memset(unterminated, 'A', sizeof unterminated);
    const SocksServer_t cut = SocksServer_t::fromBytes(unterminated);
    EXPECT_EQ(std::strlen(cut.ip), 15u);
    EXPECT_EQ(std::strlen(cut.user), 255u);
    EXPECT_EQ(std::strlen(cut.password), 255u);
}

// Dante, Debian's SOCKS server, relays our datagrams to an echo socket and back.
TEST(Socks5RealProxyTest, RoundTripThroughDante) {
    if (const std::string why = testsupport::DanteServer::skipReason(); !why.empty()) GTEST_SKIP() << why;
    const auto portRun = testing::freeRun(31080, 1);
    ASSERT_TRUE(portRun);
    // The port is free for UDP; TCP is checked by danted itself, which then fails to start.
    testsupport::TemporaryFolder folder;
    // Declared after the folder it works in, so the server is destroyed before the folder is.
    testsupport::DanteServer server(folder.path(), *portRun);
    ASSERT_TRUE(server.started());

    SocksServer_t settings;
    std::strcpy(settings.ip, "127.0.0.1");
    settings.port = *portRun;
    settings.timeoutSeconds = 2;
    Socks5NetSocket socket;
    int opened = 0;
    for (int attempt = 0; attempt < 200 && opened == 0; ++attempt) {  // until danted listens (at most 20 s on a busy machine)
        // A failed Open must leave the socket fit for another try, because the same object is used
        // until the server answers.
        opened = socket.Open(nullptr, 0, settings, 0);
        if (opened == 0) ::usleep(100000);
    }
    ASSERT_EQ(opened, 1) << "danted did not answer; its log:\n" << server.log();

    NetSocket echo;
    ASSERT_EQ(echo.Open(0, 0), 1);
    const std::string voice(38, '\x5a');
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(socket.SendTo(voice.data(), 38, loopback(echo.boundPort())), kSentWhole);
        char buffer[128];
        NetAddress from;
        const int got = echo.RecvFromTimeout(buffer, sizeof buffer, &from, 3, 0);
        ASSERT_EQ(got, 38) << "round " << round;
        EXPECT_EQ(std::string(buffer, 38), voice);
        // from is the proxy's relay address, not the client's; the reply goes there and the proxy
        // passes it on with a header in front.
        ASSERT_EQ(echo.SendTo(buffer, got, from), kSentWhole);
        NetAddress sender;
        ASSERT_EQ(socket.RecvFromTimeout(buffer, sizeof buffer, &sender, 3, 0), 38);
        EXPECT_EQ(std::string(buffer, 38), voice);
        EXPECT_STREQ(sender.text, "127.0.0.1");
        // The sender is taken from that header, so it is the echo socket's port and not the
        // relay's.
        EXPECT_EQ(sender.hostPort(), echo.boundPort());
    }
}

}  // namespace
}  // namespace media
