// Two client runtimes and a server in one process over loopback: each client has a TCP and a UDP
// path, elements for both users, and the peer's element pings the peer directly and through the
// server until both round trips are known.
#include <gtest/gtest.h>

#include <functional>
#include <time.h>

#include "core/items/Child.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "net/connect/IocpServer.h"
#include "net/connect/UdpsConnect.h"
#include "net/netclasses/NetTestClasses.h"
#include "platform/socket.h"
#include "render/windows/Window.h"
#include "testsupport/PrintedLines.h"

namespace {

namespace pn = platform::net;

long long realMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool waitFor(const std::function<bool()>& ready, int ms) {
    const long long end = realMs() + ms;
    while (!ready()) {
        if (realMs() > end) return false;
        timespec pause{0, 1000000L};
        nanosleep(&pause, nullptr);
    }
    return true;
}

// One runtime's screen: the window that lookups by name start from.
struct Runtime {
    ~Runtime() {
        screen.delAllChild();
        screen.__tidy();
    }
    Window screen;
};

Io2* peerWithAddress(Io& server, std::uint32_t ioKey) {
    Child* child = server.getChild();
    for (int i = 0; child && i < child->size(); ++i) {
        auto* peer = dynamic_cast<Io2*>(child->elementAt(i));
        if (peer && !peer->isDestroyed() && peer->identity() == ioKey) return peer;
    }
    return nullptr;
}

TEST(PeerPings, TwoClientsMeasureADirectAndAServerRoundTrip) {
    static const bool registered = [] {
        IoConnect::registerKinds();
        System::addClass("io2", new Io2());
        System::addClass("item", new Item());
        registerNetTestClasses();
        Zml::define("peer_ping_tests", "1");  // the script layer: the group's variables
        return true;
    }();
    (void)registered;
    testsupport::takePrintedLines();
    Runtime serverSide;
    auto* tcpServer = new Io();
    auto* udpServer = new Io();
    serverSide.screen.append(tcpServer);
    serverSide.screen.append(udpServer);
    tcpServer->open("sockets:://127.0.0.1:0;class=io2");
    udpServer->open("udps:://127.0.0.1:0");
    ASSERT_TRUE(tcpServer->isConnected());
    ASSERT_TRUE(udpServer->isConnected());
    const std::uint16_t tcpPort = dynamic_cast<IOCP_tcpS*>(tcpServer->__getConnectDriver())->engine()->listenPort();
    const int udpPort = pn::swapPort(static_cast<std::uint16_t>(
        dynamic_cast<UdpsConnect*>(udpServer->__getConnectDriver())->socket().localPort()));

    Runtime runtimes[2];
    const char* users[2] = {"alice", "bob"};
    Io2* clients[2] = {};
    P2pClient* elements[2][2] = {};  // [runtime][user]
    for (int r = 0; r < 2; ++r) {
        auto* client = new Io2();
        runtimes[r].screen.append(client);
        client->setGroup(true);
        client->open(("socket:://127.0.0.1:" + std::to_string(tcpPort)).c_str());
        client->open(("udp:://127.0.0.1:" + std::to_string(udpPort)).c_str());
        // Peers on this machine reach each other on loopback in this test.
        client->getUdpLocalIp().ip = 0x0100007F;
        clients[r] = client;
    }
    auto pump = [&] {
        tcpServer->update();
        udpServer->update();
        for (Io2* client : clients) client->update();
    };
    ASSERT_TRUE(waitFor(
        [&] {
            pump();
            return clients[0]->udpIsConnected() && clients[1]->udpIsConnected();
        },
        10000));
    // The server knows each user's element by name and sends it through that user's connection.
    std::vector<Item*> named;
    for (int r = 0; r < 2; ++r) {
        Io2* peer = peerWithAddress(*tcpServer, clients[r]->ioData().ioKey);
        ASSERT_NE(peer, nullptr);
        auto* standIn = new Item();
        tcpServer->append(standIn);
        standIn->setName(users[r]);
        standIn->setIo(peer);
        named.push_back(standIn);
    }
    for (int r = 0; r < 2; ++r) {
        for (int u = 0; u < 2; ++u) {
            auto* element = static_cast<P2pClient*>(clients[r]->NEW("p2p_client", nullptr, true));
            ASSERT_NE(element, nullptr);
            element->setName(users[u]);
            element->setIo(clients[r]);
            if (u == r) element->fun("isself", "", nullptr);
            elements[r][u] = element;
        }
    }
    // Each runtime's element for the other user measures both round trips.
    P2pClient* aliceSeesBob = elements[0][1];
    P2pClient* bobSeesAlice = elements[1][0];
    const bool measured = waitFor(
        [&] {
            pump();
            return aliceSeesBob->p2p_getPing() < IoP2P::NO_PING && aliceSeesBob->p2p_getPingBySv() < IoP2P::NO_PING &&
                   bobSeesAlice->p2p_getPing() < IoP2P::NO_PING && bobSeesAlice->p2p_getPingBySv() < IoP2P::NO_PING;
        },
        10000);
    std::string lines;
    if (!measured) {
        for (const std::string& line : testsupport::takePrintedLines()) lines += line + "\n";
    }
    EXPECT_TRUE(measured) << lines << aliceSeesBob->p2p_getPing() << " " << aliceSeesBob->p2p_getPingBySv() << " "
                          << bobSeesAlice->p2p_getPing() << " " << bobSeesAlice->p2p_getPingBySv();
    for (Item* standIn : named) standIn->setIo(nullptr);
    for (auto& row : elements) {
        for (P2pClient* element : row) element->setIo(nullptr);
    }
}

}  // namespace
