// A hostile client against a real server over 127.0.0.1: it speaks the frame format and tries to make
// the server, or through the server every other client, navigate, run script or leave its group.
#include <algorithm>
#include <functional>
#include <map>

#include "NetTestSupport.h"
#include "net/connect/IocpServer.h"

using namespace nettest;

namespace {


// Every method code that reaches the element's fun, whoever called it.
std::vector<int>& funCodes() {
    static std::vector<int> codes;
    return codes;
}

class FunRecordingIo : public RecordingIo {
public:
    using Item::fun;
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        funCodes().push_back(code);
        return Io::fun(code, args, caller);
    }
    Item* clone() override { return new FunRecordingIo(); }
};

void registerHostileClasses() {
    static const bool done = [] {
        System::addClass("hostrec", new FunRecordingIo());
        return true;
    }();
    (void)done;
}


bool hasCode(const std::vector<int>& codes, const char* name) {
    return std::find(codes.begin(), codes.end(), System::hascord(name)) != codes.end();
}

// root > stage > server (the group) > one element per accepted client.
class net_hostile_peer : public ::testing::Test {
protected:
    void SetUp() override {
        registerKindsOnce();
        registerHostileClasses();
        clearPrinted();
        funCodes().clear();
        stage = new Item();
        root.append(stage);
        stage->setName("stage");
        server = new Io();
        server->setGroup(true);
        stage->append(server);
        server->open("tcps:://127.0.0.1:0;class=hostrec");
        auto* driver = dynamic_cast<IOCP_tcpS*>(server->__getConnectDriver());
        ASSERT_NE(driver, nullptr);
        port = driver->engine()->listenPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override { freeChildren(root); }
    bool updateUntil(const std::function<bool()>& done, int ms = 5000) {
        return waitFor(
            [&] {
                if (!server->isDestroyed()) server->update();
                return done();
            },
            ms);
    }
    // Connects a client and reads its greeting: the key its frames are scrambled with.
    std::uint32_t link(Peer& peer) {
        const std::size_t before = peersOf(*server).size();
        EXPECT_TRUE(peer.connectTo(port));
        EXPECT_TRUE(updateUntil([&] { return peersOf(*server).size() == before + 1; }));
        const std::uint32_t key = keyOfGreeting(peer.readFrame());
        EXPECT_NE(key, 0u);
        return key;
    }
    // Sends the calls, then one harmless call behind them, and waits until the server took it: every
    // call before it has been routed by then.
    void sendCalls(Peer& peer, std::uint32_t key, const std::vector<std::string>& calls) {
        std::uint32_t& index = frameIndex[peer.fd()];  // frames of one link count up
        for (const std::string& call : calls) ASSERT_TRUE(peer.sendAll(makeFrame(0, index++, key, "-" + call)));
        const int mark = ++marks;
        const std::string place = std::to_string(mark) + "," + std::to_string(mark);
        ASSERT_TRUE(peer.sendAll(makeFrame(0, index++, key, "-" + namedCall('r', ".", "pos", place))));
        ASSERT_TRUE(updateUntil([&] {
            for (RecordingIo* p : peersOf(*server)) {
                if (p->getLeft() == mark && p->getTop() == mark) return true;
            }
            return server->isDestroyed();
        }));
    }

    Item root;
    Item* stage = nullptr;
    Io* server = nullptr;
    std::uint16_t port = 0;
    std::map<int, std::uint32_t> frameIndex;
    int marks = 0;  // the place each sendCalls moves the sender's element to, to know its calls were taken
};

}  // namespace

// "href" runs script on its target ("script:" addresses, a target's script text) or imports a file:
// the server must not follow one a client sends, neither to an element nor through a created one.
TEST_F(net_hostile_peer, AClientsHrefNeverReachesTheServersElements) {
    Peer attacker;
    const std::uint32_t key = link(attacker);
    sendCalls(attacker, key,
              {namedCall('r', ".", "href", "x,target=_blank,print(owned)"),
               namedCall('w', ".", "href", "script:print(owned)"),
               std::string("R") + codeBytes("href") + "file.gml,target=_blank",
               namedCall('r', ".", "HrefDisableCache", "script:print(owned)"),
               "c.,made,hostrec,href,script:print(owned)"});
    EXPECT_FALSE(hasCode(funCodes(), "href")) << printed();
    EXPECT_FALSE(hasCode(funCodes(), "HrefDisableCache"));
    EXPECT_NE(printed().find("peer call refused"), std::string::npos);
    // The honest call behind them still went through.
    EXPECT_EQ(peersOf(*server).at(0)->getLeft(), marks);
}

// Reserved names answer elements outside the group (or the group itself): "del" on any of them from
// a client must delete nothing but the client's own group members.
TEST_F(net_hostile_peer, ACallReachesOnlyMembersOfTheGroup) {
    auto* member = new Item();
    server->append(member);
    member->setName("member");
    Peer attacker;
    const std::uint32_t key = link(attacker);
    std::vector<std::string> calls;
    for (const char* name : {"window", "screen", "document", "parent", "self", "all", "style", "group", "stage"}) {
        calls.push_back(namedCall('r', name, "del"));
        calls.push_back(namedCall('w', name, "del"));
    }
    sendCalls(attacker, key, calls);
    EXPECT_FALSE(server->isDestroyed());
    EXPECT_FALSE(stage->isDestroyed());
    EXPECT_FALSE(member->isDestroyed());
    // A member is reached by its name.
    sendCalls(attacker, key, {namedCall('r', "member", "del")});
    EXPECT_TRUE(member->isDestroyed());
}

// A '*' message goes to every client as its server's own call: what the server would refuse for
// itself it must not relay either, and honest relays keep going.
TEST_F(net_hostile_peer, RelayedCallsKeepThePeerRule) {
    Peer attacker, victim;
    const std::uint32_t attackerKey = link(attacker);
    const std::uint32_t victimKey = link(victim);
    sendCalls(attacker, attackerKey,
              {namedCall('*', "obj", "scriptprc", "OnSecret"), namedCall('*', "obj", "href", "script:print(owned)"),
               namedCall('*', "obj", "zml", "print(owned)"), namedCall('*', "obj", "move", "1,2")});
    // The victim gets the honest relay and nothing before it.
    const std::string first = openFrame(victim.readFrame(), victimKey);
    EXPECT_EQ(first, namedCall('r', "obj", "move", "1,2"));
    EXPECT_NE(printed().find("peer call refused [*]"), std::string::npos) << printed();
}
