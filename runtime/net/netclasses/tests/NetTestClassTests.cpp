// The network test and monitor classes: their registration, the object-count load test, the server
// monitor's questions and alarm, the monitor entry's script, and the peer-to-peer element's address
// and ping rules.
#include <gtest/gtest.h>

#include <cstring>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/script/Zml.h"
#include "core/system/DebugConsole.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"
#include "net/connect/Frame.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "net/netclasses/NetTestClasses.h"
#include "platform/beep.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "testsupport/PrintedLines.h"

namespace {

namespace pn = platform::net;

// Gives a call's name as it stands inside a payload: the four bytes of its hash code, copied in
// the host's byte order. The tests build expected and delivered calls with it, so the names
// themselves never appear in those bytes.
std::string codeBytes(const char* name) {
    const auto code = static_cast<std::uint32_t>(System::hascord(name));
    return std::string(reinterpret_cast<const char*>(&code), 4);
}

std::string u64Bytes(std::uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

// Compares by substring and stops at the first match. SetUp discards the lines left by an earlier
// test, so a match belongs to the running one.
bool printedContains(const std::string& text) {
    for (const std::string& line : testsupport::takePrintedLines()) {
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

// A connection without transport that keeps the payloads it is asked to send.
class KeepingConnect : public IoConnect {
public:
    // Sets the connected state directly, so no handshake has to take place before the element may
    // send.
    explicit KeepingConnect(Io* element, int kind = KIND_TCP_CLIENT) {
        m_io = element;
        m_drivertype = static_cast<std::uint8_t>(kind);
        m_active = STATE_CONNECTED;
    }
    // Undoes the framing, so tests compare plain payloads. The header's type and index, together
    // with the connection's own key, are what unscrambling needs. The frame must hold at least
    // kHeaderSize bytes, since the payload length is the difference. Returning len reports the
    // whole frame as sent.
    int send(const char* frame, int len, IPADDRESS*) override {
        const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(frame));
        std::string payload(frame + frame::kHeaderSize, static_cast<std::size_t>(len - frame::kHeaderSize));
        frame::unscramble(h.type, h.index, m_key, reinterpret_cast<unsigned char*>(payload.data()),
                          static_cast<int>(payload.size()));
        sent.push_back(payload);
        return len;
    }
    int close() override { return 0; }
    std::vector<std::string> sent;
};

// Makes element a connected client over a connection without transport.
KeepingConnect* connectBare(Io& element, const char* define = "tcp:://127.0.0.1:1") {
    // open() makes a real driver from the define. It is deleted and replaced by the keeping one
    // before anything else uses the element, because the element's pointer dangles between the two
    // calls. Connected() is then called by hand, as no transport will report the connection.
    element.setGroup(true);
    element.open(define);
    delete element.__getConnectDriver();
    auto* conn = new KeepingConnect(&element);
    element.__setConnectDriver(conn);
    element.Connected();
    return conn;
}

// A loopback port on which nothing listens, as address texts write it (the network-order field).
std::uint16_t closedPort() {
    const int fd = pn::udpSocket();
    pn::bindSocket(fd, 0x0100007F, 0);
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    pn::localAddress(fd, &ip, &port);
    pn::closeSocket(fd);
    return port;
}

// Counts payloads that equal the call byte for byte, so a call with additional arguments is not
// counted.
int countOf(const std::vector<std::string>& sent, const std::string& call) {
    return static_cast<int>(std::count(sent.begin(), sent.end(), call));
}

// The registries live until the end of the test program, as they live until shut-down.
class RegistryRelease : public ::testing::Environment {
public:
    // Runs once, after the last test, when the fixtures have already deleted their elements.
    void TearDown() override {
        UdpTester::closeShared();
        System::releaseSystemMem();
        IoConnect::releaseRegistry();
        UdpsConnect::releaseRegistry();
        Io2::releaseRegistry();
        ItemIo::releaseSendBuffer();
    }
};
// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment, so nothing here may delete it.
const auto* const registryRelease = ::testing::AddGlobalTestEnvironment(new RegistryRelease());

// The function-local static runs the registration once per process, however many tests call this,
// so all of them share the same prototypes.
void registerOnce() {
    static const bool done = [] {
        IoConnect::registerKinds();
        System::addClass("item", new Item());
        registerNetTestClasses();
        Zml::define("netclasses_tests", "1");  // the script layer: variables of elements
        return true;
    }();
    (void)done;
}

class NetTestClasses : public ::testing::Test {
protected:
    // Time stands still at 1000000 ms until a test advances it, which makes the exact limits below
    // testable. Lines and beeps recorded earlier are taken and dropped so that each test counts
    // its own.
    void SetUp() override {
        registerOnce();
        testsupport::takePrintedLines();
        platform::useManualClock(1'000'000);
        platform::takeRecordedBeeps();
    }
    // The elements go while the manual clock is still in force; real time returns only after them.
    void TearDown() override {
        root.delAllChild();
        root.__tidy();
        platform::useRealClock();
    }
    Item root;
};

TEST_F(NetTestClasses, ElevenClassesEachKnowTheirOwnName) {
    const char* names[] = {"p2p",           "p2p_client",       "ShareMan", "ShareMan_client",
                           "IoTest",        "SYS_servermanage", "SYS_addIoSee", "SYS_seeIo",
                           "MYIO2",         "CTESTUDP",         "TESTUPDATE"};
    for (const char* name : names) {
        auto* prototype = static_cast<Item*>(System::getClassModl(name));
        ASSERT_NE(prototype, nullptr) << name;
        EXPECT_STREQ(prototype->GetRecordName(), name);
        EXPECT_STREQ(prototype->getClassName(), name);
        EXPECT_EQ(prototype->ISTHISCLASS(System::hascord(name)), 1) << name;
        // A clone must report the name of its own class too, since elements are made from these
        // prototypes.
        Item* copy = prototype->clone();
        EXPECT_STREQ(copy->getClassName(), name);
        delete copy;
    }
}

TEST_F(NetTestClasses, IoTestStopsAtItsLimitAndRefillsAfterADelete) {
    Item* first = root.NEW("IoTest", nullptr, true);
    ASSERT_NE(first, nullptr);
    // The count covers the whole process, so the test works relative to a base. The base is read
    // after the first object is made and therefore includes it and the prototype.
    const int base = IoTest::count();
    const int limit = base + 18;
    first->setSrc(std::to_string(limit).c_str());
    for (int pass = 0; pass < 10; ++pass) first->update();
    EXPECT_EQ(IoTest::count(), limit) << "three rounds of six, then no more";
    root.getChild()->elementAt(1)->del();
    // The count falls at del() itself, with no update or tidy in between.
    EXPECT_EQ(IoTest::count(), limit - 1);
    first->update();
    // The limit is checked before a round and not within it: at limit - 1 a full round of six is
    // still made, which ends at limit + 5. The next pass finds the count above the limit and adds
    // nothing.
    EXPECT_EQ(IoTest::count(), limit + 5);
    first->update();
    EXPECT_EQ(IoTest::count(), limit + 5);
}

TEST_F(NetTestClasses, MonitorAsksAtMostEvery800MsAndSoundsWhenTheServerFallsSilent) {
    auto* monitor = static_cast<ServerMonitor*>(root.NEW("SYS_servermanage", nullptr, true));
    ASSERT_NE(monitor, nullptr);
    monitor->setSize(40, 20);
    KeepingConnect* conn = connectBare(*monitor);
    monitor->update();  // first pass: OnCreated; no answer yet, so the alarm sounds
    EXPECT_EQ(platform::takeRecordedBeeps().size(), 1u);
    // Drops what connecting and the first pass sent, so the counts below start at zero.
    conn->sent.clear();
    const std::string ask = "R" + codeBytes("~ASKSYSTEM");
    // Feeds the monitor a clock answer as if it had come from the server: the present time and a
    // second, zero value. It has to be repeated after each advance to keep the alarm quiet.
    auto answerClock = [&] {
        std::string sp = "R" + codeBytes("SP") + u64Bytes(static_cast<std::uint64_t>(System::currentTimeMillis())) +
                         u64Bytes(0);
        monitor->accept(sp.data(), static_cast<int>(sp.size()), nullptr);
    };
    answerClock();
    monitor->update();
    EXPECT_EQ(countOf(conn->sent, ask), 1);
    platform::advanceManualClock(500);
    answerClock();
    monitor->update();
    EXPECT_EQ(countOf(conn->sent, ask), 1) << "500 ms after the last question";
    platform::advanceManualClock(300);
    answerClock();
    monitor->update();
    // 500 + 300 gives exactly 800 ms since the last question, and that is already enough to ask
    // again.
    EXPECT_EQ(countOf(conn->sent, ask), 2);
    EXPECT_TRUE(platform::takeRecordedBeeps().empty());

    // A report fills the figures.
    std::string report(56, '\0');
    const std::uint32_t sockets = 7;
    // The report's words start at byte 8 and take four bytes each, so byte 32 is word (32 - 8) / 4
    // = 6, the index read back from the history below. The newest report is in the last slot.
    std::memcpy(report.data() + 32, &sockets, 4);
    std::string call = "R" + codeBytes("~GETSYSTEM") + report;
    monitor->accept(call.data(), static_cast<int>(call.size()), nullptr);
    std::uint32_t seen = 0;
    std::memcpy(&seen, monitor->lastReport().data() + 32, 4);
    EXPECT_EQ(seen, 7u);
    EXPECT_EQ(monitor->historyWord(monitor->historyLength() - 1, 6), 7u);

    // Silent for more than two seconds: a tone on every pass, rising with the pass count.
    platform::advanceManualClock(2001);
    monitor->update();
    monitor->update();
    const auto beeps = platform::takeRecordedBeeps();
    ASSERT_EQ(beeps.size(), 2u);
    EXPECT_EQ(beeps[0].ms, 20);
    EXPECT_NE(beeps[0].frequency, beeps[1].frequency);
    EXPECT_GE(beeps[0].frequency, 1000);
    EXPECT_LT(beeps[0].frequency, 1300);
    monitor->setIo(nullptr);
}

TEST_F(NetTestClasses, MonitorWithAHistoryUnderTenPixelsTakesReports) {
    auto* monitor = static_cast<ServerMonitor*>(root.NEW("SYS_servermanage", nullptr, true));
    monitor->setSize(3, 3);
    connectBare(*monitor);
    monitor->update();
    // Fewer history slots than the five seconds the report reaches back: the first slot is filled.
    std::string call = "R" + codeBytes("~GETSYSTEM") + std::string(56, '\x01');
    monitor->accept(call.data(), static_cast<int>(call.size()), nullptr);
    EXPECT_EQ(monitor->historyLength(), 1u);
    // Four bytes of 0x01 read the same in either byte order.
    EXPECT_EQ(monitor->historyWord(0, 0), 0x01010101u);
}

TEST(AddIoSeeScript, EveryPlaceIsFilledAndOnlyPlainTextsAreAccepted) {
    std::string script;
    ASSERT_TRUE(AddIoSee::scriptFor("mon1", "127.0.0.1:7000", script));
    // No placeholder may be left once the name and the address are filled in.
    EXPECT_EQ(script.find("$["), std::string::npos);
    EXPECT_NE(script.find("name=mon1_2"), std::string::npos);
    EXPECT_NE(script.find("name=mon1_1"), std::string::npos);
    EXPECT_NE(script.find("socket:://127.0.0.1:7000"), std::string::npos);
    EXPECT_NE(script.find("\"mon1_2\""), std::string::npos);
    // The refused pairs are, in turn: a quote in the name, an address that would end the string
    // and the call around it, an empty name, a semicolon in the address and a blank in the name.
    for (const auto& [name, url] : std::vector<std::pair<std::string, std::string>>{
             {"a\"b", "1.2.3.4:5"}, {"mon", "1.2.3.4:5\");del("}, {"", "1.2.3.4:5"}, {"mon", "x;y"}, {"m o", "h:1"}}) {
        std::string out;
        EXPECT_FALSE(AddIoSee::scriptFor(name, url, out)) << name << " " << url;
    }
}

TEST_F(NetTestClasses, AddIoSeeWithAnUnsafeAddressMakesNothing) {
    auto* entry = new AddIoSee();
    root.append(entry);
    entry->setName("mon1");
    entry->setSrc("1.2.3.4:5\");del(\"");
    // The first pass runs OnCreated, so this is where the entry would make its children.
    entry->update();
    EXPECT_EQ(entry->getChild() ? entry->getChild()->size() : 0, 0);
    EXPECT_TRUE(printedContains("SYS_addIoSee: not a plain name and address"));
}

// The peer-to-peer element of the user "bob" on alice's runtime, its group a client connection.
class PeerToPeer : public NetTestClasses {
protected:
    // The bound socket plays the server's UDP side. connectBare has to come before the UDP open
    // because it replaces the driver; the tests go on reading the server questions from conn
    // afterwards.
    void SetUp() override {
        NetTestClasses::SetUp();
        socket_ = pn::udpSocket();
        pn::bindSocket(socket_, 0x0100007F, 0);
        std::uint32_t ip = 0;
        pn::localAddress(socket_, &ip, &listenPort_);
        io = new Io2();
        root.append(io);
        conn = connectBare(*io, "socket:://127.0.0.1:1");
        // The define takes the port in host order, while the address texts in the tests carry the
        // network-order field as a plain number. On a little-endian host port 7000 (0x1B58) would
        // be written 22555 (0x581B) there, hence the swap only here.
        io->open(("udp:://127.0.0.1:" + std::to_string(pn::swapPort(listenPort_))).c_str());
        alice = static_cast<P2pClient*>(io->NEW("p2p_client", nullptr, true));
        bob = static_cast<P2pClient*>(io->NEW("p2p_client", nullptr, true));
        alice->setName("alice");
        bob->setName("bob");
        alice->fun("isself", "", nullptr);
        alice->setIo(io);
        bob->setIo(io);
        datagrams();  // the UDP path's first check
    }
    // Both elements let go of io first, because the base TearDown deletes it along with the root's
    // other children.
    void TearDown() override {
        alice->setIo(nullptr);
        bob->setIo(nullptr);
        pn::closeSocket(socket_);
        NetTestClasses::TearDown();
    }
    // Datagrams that reached the test's socket, unframed.
    std::vector<std::string> datagrams() {
        std::vector<std::string> out;
        char buffer[8192];
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        int r = 0;
        // Reads until nothing is waiting, so each call returns just the datagrams that came since
        // the previous one. Those frames are unscrambled with key 0, not with a connection's key.
        while ((r = pn::recvFromAddress(socket_, buffer, sizeof buffer, &ip, &port)) > 0) {
            const frame::Header h = frame::readHeader(reinterpret_cast<unsigned char*>(buffer));
            std::string payload(buffer + 8, static_cast<std::size_t>(r - 8));
            frame::unscramble(h.type, h.index, 0, reinterpret_cast<unsigned char*>(payload.data()),
                              static_cast<int>(payload.size()));
            out.push_back(payload);
        }
        return out;
    }
    // Calls netFun directly, without a connection parsing the call first. args must include any
    // terminator the method expects, as its full size becomes the message length; a null from
    // stands for a call without a sender address.
    void deliver(Item* target, const char* method, const std::string& args, IPADDRESS* from) {
        IOMSG message;
        message.data = args.c_str();
        message.len = static_cast<int>(args.size());
        message.from = from;
        message.io = io;
        target->netFun(System::hascord(method), args.c_str(), message);
    }
    int socket_ = -1;
    std::uint16_t listenPort_ = 0;
    Io2* io = nullptr;
    KeepingConnect* conn = nullptr;
    P2pClient* alice = nullptr;
    P2pClient* bob = nullptr;
};

TEST_F(PeerToPeer, AskTheServerAgainHalfASecondAfterANo) {
    platform::advanceManualClock(101);
    bob->update();
    const std::string ask = "R" + codeBytes("~ASKIP2") + std::string("bob\0", 4);
    EXPECT_EQ(countOf(conn->sent, ask), 1);
    deliver(bob, "~ASKIP2OK", std::string("NO\0", 3), nullptr);
    platform::advanceManualClock(500);
    bob->update();
    EXPECT_EQ(countOf(conn->sent, ask), 1);
    // The wait must exceed 500 ms: at exactly 500 bob stays quiet, at 501 he asks again.
    platform::advanceManualClock(1);
    bob->update();
    EXPECT_EQ(countOf(conn->sent, ask), 2);
}

TEST_F(PeerToPeer, OnlyNamedAddressesAndOwnEchoesMoveThePeerAddress) {
    alice->update();  // alice is the own element: the group's variable names her
    bob->update();
    const std::string net = "127.0.0.1:" + std::to_string(closedPort());
    const std::string local = "127.0.0.1:" + std::to_string(closedPort());
    deliver(bob, "~ASKIP2OK", net + "," + local + std::string(1, '\0'), nullptr);
    IPADDRESS before;
    ASSERT_TRUE(bob->getP2pIp(before));
    // bob pings both addresses at once (datagrams go to the test socket only when addressed there, so
    // the direct pings are checked by their answers below).
    bob->update();

    // A stranger's ping for bob's element does not move the address.
    std::string strangerText = "127.0.0.1:" + std::to_string(closedPort());
    IPADDRESS stranger = Io::getIPaddress(strangerText.data());
    // The ping carries a time and the sender's name. It goes to alice, the own element, and
    // concerns the address kept by bob's element, which is why bob is the one examined afterwards.
    deliver(alice, "CPp2p", u64Bytes(5) + std::string("bob\0", 4), &stranger);
    IPADDRESS now;
    bob->getP2pIp(now);
    EXPECT_EQ(now.ip, before.ip);
    EXPECT_EQ(now.port, before.port);

    // A ping from the peer's local address, which the server named, does.
    std::string localText = local;
    IPADDRESS localAddress = Io::getIPaddress(localText.data());
    deliver(alice, "CPp2p", u64Bytes(5) + std::string("bob\0", 4), &localAddress);
    bob->getP2pIp(now);
    EXPECT_EQ(now.ip, localAddress.ip);
    EXPECT_EQ(now.port, localAddress.port);

    // An answer echoing a time bob never sent is no answer.
    deliver(bob, "SPp2p", u64Bytes(12345), &stranger);
    EXPECT_EQ(bob->p2p_getPing(), IoP2P::NO_PING);
    bob->getP2pIp(now);
    EXPECT_EQ(now.port, localAddress.port);
}

TEST_F(PeerToPeer, AStoppedElementForgetsItsPingsAndSendsNone) {
    alice->update();
    bob->update();
    // Both named addresses are the test's own socket, so every ping bob sends can be read there.
    deliver(bob, "~ASKIP2OK",
            "127.0.0.1:" + std::to_string(listenPort_) + ",127.0.0.1:" + std::to_string(listenPort_) +
                std::string(1, '\0'),
            nullptr);
    bob->update();
    // A ping to each address, and one through the server (whose UDP address is the same socket here).
    const std::uint64_t sentAt = System::currentTimeMillis();
    const std::string block = u64Bytes(sentAt) + std::string("alice\0", 6);
    const std::string direct = "@rbob" + std::string(1, '\0') + codeBytes("CPp2p") + block;
    const std::string viaServer = "@Pbob" + std::string(1, '\0') + codeBytes("~CP2") + block;
    const auto sent = datagrams();
    // The two addresses are equal here, yet each gets its own ping.
    EXPECT_EQ(countOf(sent, direct), 2);
    EXPECT_EQ(countOf(sent, viaServer), 1);
    EXPECT_EQ(sent.size(), 3u) << ::testing::PrintToString(sent);

    // The answer to that ping gives the direct round trip.
    platform::advanceManualClock(30);
    std::string fromText = "127.0.0.1:" + std::to_string(listenPort_);
    IPADDRESS from = Io::getIPaddress(fromText.data());
    deliver(bob, "SPp2p", u64Bytes(sentAt), &from);
    // The round trip is the present time less the echoed one, here the 30 ms the clock was
    // advanced.
    EXPECT_EQ(bob->p2p_getPing(), 30);

    MouseEvent click;
    // A click switches between stopped and started. Stopping clears both the direct ping and the
    // one through the server, and even 30 seconds later no datagram leaves.
    bob->OnMouseDownL(&click, 0, 0);
    EXPECT_FALSE(bob->p2p_isStarted());
    EXPECT_EQ(bob->p2p_getPing(), IoP2P::NO_PING);
    EXPECT_EQ(bob->p2p_getPingBySv(), IoP2P::NO_PING);
    platform::advanceManualClock(30'000);
    bob->update();
    EXPECT_TRUE(datagrams().empty());
    bob->OnMouseDownL(&click, 0, 0);
    EXPECT_TRUE(bob->p2p_isStarted());
}

}  // namespace

namespace {

// A group member that keeps what reaches its send.
class Listener : public Item {
public:
    // Overriding send keeps what the group passes to this member, so the test sees the bytes a
    // member is given.
    void send(const char* data, int length, IPADDRESS*) override { sent.emplace_back(data, static_cast<std::size_t>(length)); }
    std::vector<std::string> sent;
};

TEST_F(NetTestClasses, SharedObjectsSendTheirMovesToTheGroupAndTheOwner) {
    Io group;
    KeepingConnect* conn = connectBare(group);
    auto* owner = static_cast<ShareMan*>(group.NEW("ShareMan", nullptr, true));
    auto* other = new Listener();
    group.append(other);
    owner->setName("box");
    const std::string pos = "rbox" + std::string(1, '\0') + codeBytes("pos");

    // "pos2" from a peer: the owner moves and tells the other members only.
    IOMSG message;
    // Two 16-bit little-endian numbers, 5 and 7. The position comes in as binary but is passed on
    // as the text "5,7" with its terminator.
    const std::string shorts("\x05\x00\x07\x00", 4);
    message.data = shorts.data();
    message.len = 4;
    EXPECT_EQ(owner->netFun(System::hascord("pos2"), shorts.data(), message), 1);
    EXPECT_EQ(owner->getLeft(), 5);
    EXPECT_EQ(owner->getTop(), 7);
    EXPECT_EQ(other->sent, std::vector<std::string>{pos + std::string("5,7\0", 4)});

    // "MYTEST": to the whole group twice, without and with an argument.
    other->sent.clear();
    message.data = nullptr;
    message.len = 0;
    owner->netFun(System::hascord("MYTEST"), nullptr, message);
    const std::string mytest = "rbox" + std::string(1, '\0') + codeBytes("MYTEST");
    EXPECT_EQ(other->sent, (std::vector<std::string>{mytest, mytest + std::string("a\0", 2)}));

    // A copy on another client sends its drag to the owner through the group's connection.
    auto* copy = static_cast<ShareManClient*>(group.NEW("ShareMan_client", nullptr, true));
    // The copy bears the owner's name, since the calls find their element by name.
    copy->setName("box");
    copy->setPos(-2, 3);
    conn->sent.clear();
    // A drag by nothing still sends the present position: -2 becomes FE FF and 3 becomes 03 00.
    // The order of the three calls is checked as well, and the "a" has no terminator here, unlike
    // in the owner's call above.
    copy->OnDrag(0, 0);
    const std::string name = "box" + std::string(1, '\0');
    EXPECT_EQ(conn->sent, (std::vector<std::string>{"-r" + name + codeBytes("pos2") + std::string("\xFE\xFF\x03\x00", 4),
                                                    "r" + name + codeBytes("MYTEST") + "a",
                                                    "-r" + name + codeBytes("MYTEST")}));
    // The group is a local object outside root, so the fixture's TearDown does not reach its
    // children and they are deleted here.
    group.delAllChild();
    group.__tidy();
}

}  // namespace
