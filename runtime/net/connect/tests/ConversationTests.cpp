// A server element and two client elements talking over loopback TCP: greetings and "OnConnected",
// calls each way, a message to every member, a call from one client to a named element of the other,
// and a close request.
#include "NetTestSupport.h"
#include "net/connect/IocpServer.h"

using namespace nettest;

namespace {

// Counts its connections and records the calls that reach it.
class TalkingIo : public Io {
public:
    void OnConnected() override { ++connects; }
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override {
        calls.push_back({code, data ? std::string(data, static_cast<std::size_t>(message.len)) : std::string()});
        return Io::netFun(code, data, message);
    }
    Item* clone() override { return new TalkingIo(); }
    int connects = 0;
    std::vector<std::pair<int, std::string>> calls;
};

// A plain element that records the calls addressed to it by name.
class NamedTarget : public Item {
public:
    std::intptr_t netFun(int code, const char* args, IOMSG& message) override {
        calls.push_back({code, args ? std::string(args, static_cast<std::size_t>(message.len)) : std::string()});
        return 1;
    }
    std::vector<std::pair<int, std::string>> calls;
};

void registerTalking() {
    static const bool done = [] {
        System::addClass("talker", new TalkingIo());
        return true;
    }();
    (void)done;
}

std::vector<TalkingIo*> talkersOf(Item& server) {
    std::vector<TalkingIo*> out;
    Child* child = server.getChild();
    for (int i = 0; child && i < child->size(); ++i) {
        if (auto* io = dynamic_cast<TalkingIo*>(child->elementAt(i)); io && !io->isDestroyed()) out.push_back(io);
    }
    return out;
}

bool hasCall(const std::vector<std::pair<int, std::string>>& calls, const char* method, const std::string& args) {
    for (const auto& call : calls) {
        if (call.first == System::hascord(method) && call.second == args) return true;
    }
    return false;
}

TEST(net_conversation, TwoClientsTalkThroughAServer) {
    registerKindsOnce();
    registerTalking();
    clearPrinted();
    Item root;
    auto* server = new Io();
    root.append(server);
    server->open("tcps:://127.0.0.1:0;class=talker");
    ASSERT_TRUE(server->isConnected());
    const std::uint16_t port = dynamic_cast<IOCP_tcpS*>(server->__getConnectDriver())->engine()->listenPort();
    auto* clientA = new TalkingIo();
    auto* clientB = new TalkingIo();
    root.append(clientA);
    root.append(clientB);
    for (TalkingIo* client : {clientA, clientB}) {
        client->setGroup(true);
        client->open(("tcp:://127.0.0.1:" + std::to_string(port)).c_str());
    }
    auto pump = [&] {
        server->update();
        clientA->update();
        clientB->update();
    };
    auto until = [&](const std::function<bool()>& done) {
        return waitFor([&] {
            pump();
            return done();
        });
    };
    ASSERT_TRUE(until([&] { return clientA->isConnected() && clientB->isConnected() && talkersOf(*server).size() == 2; }));
    EXPECT_EQ(clientA->connects, 1);
    EXPECT_EQ(clientB->connects, 1);
    std::vector<TalkingIo*> peers = talkersOf(*server);
    for (TalkingIo* peer : peers) EXPECT_EQ(peer->connects, 1);
    // The peers are in accept order, which need not be the clients' order: find each by a call.
    clientA->too("TEST", "from A", 6, nullptr);
    ASSERT_TRUE(until([&] { return hasCall(peers[0]->calls, "TEST", "from A") || hasCall(peers[1]->calls, "TEST", "from A"); }));
    TalkingIo* peerA = hasCall(peers[0]->calls, "TEST", "from A") ? peers[0] : peers[1];
    TalkingIo* peerB = peerA == peers[0] ? peers[1] : peers[0];

    // A call the other way.
    peerB->too("TEST", "to B", 4, nullptr);
    ASSERT_TRUE(until([&] { return hasCall(clientB->calls, "TEST", "to B"); }));

    // A message to every member reaches both clients as an 'r' call.
    auto* boardA = new NamedTarget();
    auto* boardB = new NamedTarget();
    clientA->append(boardA);
    clientB->append(boardB);
    boardA->setName("board");
    boardB->setName("board");
    std::string star = "*board" + std::string(1, '\0');
    const auto noteCode = static_cast<std::uint32_t>(System::hascord("note"));
    star.append(reinterpret_cast<const char*>(&noteCode), 4);
    star += "all";
    clientA->send(star.data(), static_cast<int>(star.size()), nullptr);
    ASSERT_TRUE(until([&] { return hasCall(boardA->calls, "note", "all") && hasCall(boardB->calls, "note", "all"); }));

    // A's peer form reaches the element of B's that the server knows by name.
    auto* serverSide = new NamedTarget();
    server->append(serverSide);
    serverSide->setName("bobel");
    serverSide->setIo(peerB);
    auto* bobel = new NamedTarget();
    clientB->append(bobel);
    bobel->setName("bobel");
    clientA->top("bobel", "say", "hi", -1, nullptr);
    ASSERT_TRUE(until([&] { return hasCall(bobel->calls, "say", std::string("hi\0", 3)); }));
    EXPECT_TRUE(serverSide->calls.empty());
    serverSide->setIo(nullptr);

    // "-Q" closes A's peer, and the server deletes its element.
    clientA->send("-Q", 2, nullptr);
    ASSERT_TRUE(until([&] { return peerA->isDestroyed(); }));
    EXPECT_FALSE(peerB->isDestroyed());
    freeChildren(root);
}

}  // namespace
