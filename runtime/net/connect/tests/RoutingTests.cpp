// What the network element does with each received message kind, its system messages (greeting,
// clock, post), the calls a peer may not make, idle supervision and the address and post texts.
#include <filesystem>
#include <fstream>

#include "NetTestSupport.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "testsupport/TemporaryFolder.h"

using namespace nettest;

namespace {

// Both fixtures give this key to their connections and open the recorded frames with it. A frame
// scrambled with a different key fails openFrame's check and shows up as an empty string.
constexpr std::uint32_t kPeerKey = 0x0BADCAFEu;

// Lays out a direct call as 'R', four code bytes, then the arguments, so arguments start at byte
// 5. A leading "-" is added by the tests that want it.
std::string rCall(const char* method, const std::string& args = "") { return "R" + codeBytes(method) + args; }
// Hands the payload straight to accept, past framing and keys, with a null sender address. The
// string is taken by value because accept wants a writable buffer, so the caller's copy stays as
// it was.
void deliver(Io* element, std::string payload) {
    element->accept(payload.data(), static_cast<int>(payload.size()), nullptr);
}
// Copies the value's eight bytes as they lie in memory. Negative clock differences are cast to
// unsigned first and travel as two's complement.
std::string u64Bytes(std::uint64_t value) { return std::string(reinterpret_cast<const char*>(&value), 8); }

// An element that records the calls its netFun sees, then answers them as any element does.
class CallRecorder : public Item {
public:
    // Null arguments are stored as "<null>" so that a test can tell them from an empty string. The
    // text is cut by message.len and not at a NUL, so bytes after an embedded zero are kept too.
    std::intptr_t netFun(int code, const char* args, IOMSG& message) override {
        calls.push_back({code, args ? std::string(args, static_cast<std::size_t>(message.len)) : "<null>"});
        return Item::netFun(code, args, message);
    }
    Item* clone() override { return new CallRecorder(); }
    std::vector<std::pair<int, std::string>> calls;
};

// A network element that records its own netFun calls.
class NetRecordingIo : public RecordingIo {
public:
    // Records first and then passes the call to Io::netFun, so the clock, post and system messages
    // are still answered while a test watches them. A call refused before dispatch leaves no entry
    // here.
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override {
        calls.push_back({code, data ? std::string(data, static_cast<std::size_t>(message.len)) : "<null>"});
        return Io::netFun(code, data, message);
    }
    Item* clone() override { return new NetRecordingIo(); }
    std::vector<std::pair<int, std::string>> calls;
};

// SetUp runs before each test, but the static local makes the registration happen once in the
// program. The prototype goes to System under the name "callrec", which the 'c' messages in the
// tests use as their class.
void registerRoutingClasses() {
    static const bool done = [] {
        System::addClass("callrec", new CallRecorder());
        return true;
    }();
    (void)done;
}

// A small server tree without sockets: root holds the group server, and the server holds two
// accepted peers. A test delivers a payload to one peer, then reads what either connection was
// asked to send, the recorded calls, the printed lines or the message boxes.
class net_routing : public ::testing::Test {
protected:
    // The manual clock is set before the peers are connected, so their silence is counted from
    // 1000. The printed lines and message boxes are cleared here because they are shared by all
    // tests of the program.
    void SetUp() override {
        registerKindsOnce();
        registerRoutingClasses();
        clearPrinted();
        platform::clearRecordedMessageBoxes();
        platform::useManualClock(1000);
        // Points the marker into a fresh folder where no such file exists yet, so each test starts
        // with debugging off until it calls makeMarker.
        Io::setDebugMarkerPath((folder.path() / "program.debug").string());
        server = new Io();
        // The server is never opened here, so it is made a group by hand; opening a server scheme
        // gives the same isGroup result, as the table in net_open shows.
        server->setGroup(true);
        root.append(server);
        peerA = addPeer();
        peerB = addPeer();
    }
    // The tree is freed while the manual clock and marker path are still in force; only then are
    // the process-wide settings put back for the next test.
    void TearDown() override {
        freeChildren(root);
        platform::useRealClock();
        Io::setDebugMarkerPath("");
    }
    // An accepted peer's element under the server, connected through a connection without transport.
    NetRecordingIo* addPeer() {
        auto* peer = new NetRecordingIo();
        server->append(peer);
        auto* conn = new BareConnect(IoConnect::KIND_TCP_ACCEPTED, peer, kPeerKey);
        // The accepted flag is set before the driver is attached and Connected is called, so the
        // element is already an accepted peer when it first learns of its connection. The limits
        // on peer calls tested below concern such peers.
        conn->setAccepted();
        peer->__setConnectDriver(conn);
        peer->Connected();
        return peer;
    }
    // The cast is unchecked: it holds only for elements whose driver is a BareConnect, as addPeer
    // makes them.
    static BareConnect* connOf(Io* element) { return static_cast<BareConnect*>(element->__getConnectDriver()); }
    // The payloads an element's connection sent, unframed.
    static std::vector<std::string> sentBy(Io* element) {
        // Reading also empties the record, so a second call returns only what was sent since the
        // first. Tests use this to check that a later message caused no reply.
        std::vector<std::string> out;
        for (const std::string& f : connOf(element)->sent) out.push_back(openFrame(f, kPeerKey));
        connOf(element)->sent.clear();
        return out;
    }
    // The temporary stream closes at the end of the statement, so the file is on disk when this
    // returns.
    void makeMarker() { std::ofstream(folder.path() / "program.debug") << "x"; }

    testsupport::TemporaryFolder folder;
    Item root;
    // These three are plain pointers into root's tree. freeChildren in TearDown releases them, so
    // a test must not delete them.
    Io* server = nullptr;
    NetRecordingIo* peerA = nullptr;
    NetRecordingIo* peerB = nullptr;
};

TEST_F(net_routing, RWithOnlyItsCodeGetsNullDataAndArgumentsAreTerminated) {
    deliver(peerA, rCall("NO"));
    // The leading "-" does not change how the call is dispatched: the same code and arguments
    // arrive. The 3 in the printed line matches the length of "abc".
    deliver(peerA, "-" + rCall("TEST", "abc"));
    ASSERT_EQ(peerA->calls.size(), 2u);
    EXPECT_EQ(peerA->calls[0], std::make_pair(System::hascord("NO"), std::string("<null>")));
    EXPECT_EQ(peerA->calls[1], std::make_pair(System::hascord("TEST"), std::string("abc")));
    EXPECT_NE(printed().find("test 3"), std::string::npos);
}

TEST_F(net_routing, ShortOrBrokenMessagesAreIgnored) {
    // In order: two of the four code bytes, no code at all, a name without its NUL, a name
    // followed by half a code, and two messages with a full code but an empty name. The lengths
    // are given explicitly because a plain literal would end at its first zero byte.
    const std::string cases[] = {
        std::string("R\x01\x02", 3), std::string("-R", 2), std::string("rname", 5),
        std::string("r.\0\x01\x02", 5), std::string("P\0\0\0\0\0", 6), std::string("r\0abcd", 6),
    };
    for (const std::string& payload : cases) {
        // All cases go to the same peer, so each also shows that the broken message before it left
        // the peer alive and quiet.
        deliver(peerA, payload);
        EXPECT_TRUE(peerA->calls.empty()) << payload;
        EXPECT_TRUE(sentBy(peerA).empty()) << payload;
        EXPECT_TRUE(sentBy(peerB).empty()) << payload;
        EXPECT_FALSE(peerA->isDestroyed());
    }
}

TEST_F(net_routing, HyphenQClosesAndDeletesTheAcceptedPeer) {
    deliver(peerA, "-Q");
    // Destruction only marks the element; it stays in the tree until it is tidied, which is why
    // the peer and its connection can still be read here.
    EXPECT_TRUE(peerA->isDestroyed());
    // At least one close is required, not exactly one, since closing and deleting may each reach
    // the connection.
    EXPECT_GE(connOf(peerA)->closes, 1);
    EXPECT_FALSE(peerB->isDestroyed());
}

TEST_F(net_routing, AlertToTheDotTargetShowsTheText) {
    // The text is sent without a closing NUL, so the five bytes must be bounded by the message
    // length for the box to show exactly "hello".
    deliver(peerA, namedCall('r', ".", "alert", std::string("hello", 5)));
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "hello");
}

TEST_F(net_routing, StarReachesEveryMemberOnAServerAndNothingOnAClient) {
    deliver(peerA, "-" + namedCall('*', "obj", "move", "1,2"));
    // The relayed message starts with 'r' in place of '*', and the leading "-" is gone. The sender
    // is a member too, so peerA receives its own call back.
    const std::string expected = namedCall('r', "obj", "move", "1,2");
    EXPECT_EQ(sentBy(peerA), std::vector<std::string>{expected});
    EXPECT_EQ(sentBy(peerB), std::vector<std::string>{expected});

    Io client;
    // This scheme gives a connected client with no driver, enough to take the client branch
    // without a network.
    client.open("self:://client");
    deliver(&client, namedCall('*', "obj", "move"));
    EXPECT_NE(printed().find("only server accept *msg"), std::string::npos);
}

TEST_F(net_routing, PeerFormIsForwardedAsRToTheNamedElementsConnection) {
    auto* bob = new CallRecorder();
    server->append(bob);
    bob->setName("bob");
    // The forwarding follows the Io set on the named element, not its place in the tree: bob sits
    // under the server, yet his calls go out through peerB.
    bob->setIo(peerB);
    deliver(peerA, "-" + namedCall('P', "bob", "say", "hi"));
    // Here the "-" survives the forwarding, unlike with '*', and only the kind letter changes from
    // 'P' to 'r'.
    EXPECT_EQ(sentBy(peerB), std::vector<std::string>{"-" + namedCall('r', "bob", "say", "hi")});
    EXPECT_TRUE(sentBy(peerA).empty());
    deliver(peerA, namedCall('P', "nobody", "say", "hi"));
    EXPECT_TRUE(sentBy(peerB).empty());
}

TEST_F(net_routing, CreateInTheDotRoomWithAOneLetterNameBecomesTheGroupItem) {
    auto* parent = new Item();
    server->append(parent);
    parent->setName("stage");
    // "newobjectparent" looks the name up from the window; without one the group is the room.
    deliver(peerA, "c.,x,callrec,pos,");
    Child* made = server->getChild();
    CallRecorder* created = nullptr;
    // The server's children also include the two peers and the stage item, so the cast picks out
    // the recorder and the destroyed check skips elements waiting to be tidied.
    for (int i = 0; i < made->size(); ++i) {
        if (auto* r = dynamic_cast<CallRecorder*>(made->elementAt(i)); r && !r->isDestroyed()) created = r;
    }
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->getName(), nullptr) << "a one-letter name is not given";
    // The new element is tied to the peer that asked for it, which is how later calls to it find
    // their connection.
    EXPECT_EQ(created->getIo(), peerA);
    EXPECT_EQ(peerA->ioData().groupItem, created);
    ASSERT_EQ(created->calls.size(), 1u);
    // The message ends right after the comma, so the method runs with null arguments and not with
    // an empty string.
    EXPECT_EQ(created->calls[0], std::make_pair(System::hascord("pos"), std::string("<null>")));

    // The fields are room, name, class, method and then the arguments; the rest after the method
    // keeps its own commas, so "5,6" arrives whole and pos places the element at left 5, top 6.
    deliver(peerB, "c.,hero,callrec,pos,5,6");
    Item* hero = server->find("hero", true);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(dynamic_cast<CallRecorder*>(hero)->calls.at(0).second, "5,6");
    EXPECT_EQ(hero->getLeft(), 5);
    EXPECT_EQ(hero->getTop(), 6);
}

// A created element replaces the room's element of its name, and only that: reserved names, and a name
// whose code equals a reserved one's ("=uL\xe3" shares "style"'s), answer the room or what is above it.
TEST_F(net_routing, ACreatedNameReplacesOnlyAnElementInsideTheRoom) {
    // If the hash changed and the two codes no longer matched, the collision case below would pass
    // without testing anything, so the match is asserted first.
    ASSERT_EQ(System::hascord2("=uL\xe3"), System::hascord2("style")) << "the fixture needs a colliding name";
    // Names the element above the room, so that "stage" in the loop resolves to root, which must
    // survive.
    root.setName("stage");
    for (const char* name : {"parent", "=uL\xe3", "this", "all", "group", "window", "stage"}) {
        // Only room, name and class are given, with no method to call. Each round checks the room,
        // the element above it and the asking peer, the ones a wrong replacement would destroy.
        deliver(peerA, std::string("c.,") + name + ",callrec");
        ASSERT_FALSE(root.isDestroyed()) << name;
        ASSERT_FALSE(server->isDestroyed()) << name;
        ASSERT_FALSE(peerA->isDestroyed()) << name;
    }
    deliver(peerA, "c.,hero,callrec,pos,1,2");
    Item* first = server->find("hero", true);
    ASSERT_NE(first, nullptr);
    // The second creation comes from the other peer, so replacement goes by name and not by who
    // made the element.
    deliver(peerB, "c.,hero,callrec,pos,3,4");
    Item* second = server->find("hero", true);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->getLeft(), 3);
    // The old element is only marked destroyed, so its pointer may still be read, while find
    // already skips it and returns the new one.
    EXPECT_TRUE(first->isDestroyed());
}

TEST_F(net_routing, AcceptedPeersMayNotCreateInNamedRoomsNorRunProcedures) {
    // The count is taken before the calls, so the comparison at the end shows that the refused
    // creation added no child.
    const std::size_t children = static_cast<std::size_t>(server->getChild()->size());
    deliver(peerA, "croom,hero,callrec,pos,1,2");
    deliver(peerA, rCall("scriptprc", std::string("OnSecret", 8)));
    deliver(peerA, namedCall('r', ".", "zml", "del()"));
    const std::string lines = printed();
    EXPECT_NE(lines.find("peer call refused [c] room callrec"), std::string::npos) << lines;
    EXPECT_NE(lines.find("peer call refused [R]"), std::string::npos) << lines;
    EXPECT_NE(lines.find("peer call refused [r]"), std::string::npos) << lines;
    EXPECT_EQ(static_cast<std::size_t>(server->getChild()->size()), children);
    // The refusal comes before dispatch: netFun never saw the calls.
    EXPECT_TRUE(peerA->calls.empty());

    // A client lets its own server name a room (here there is none to find).
    Io client;
    client.open("self:://client");
    deliver(&client, "croom,hero,callrec,pos,1,2");
    // The message about a missing room shows that the client got past the refusal and on to
    // looking the room up.
    EXPECT_NE(printed().find("no this room [room]"), std::string::npos);
}

TEST_F(net_routing, DebugTextAndSystemReportOnlyWhileTheMarkerExists) {
    // The same two requests are sent before and after the marker appears, with no restart between,
    // so the file is looked up while running and not just at start.
    deliver(peerA, "?");
    deliver(peerA, rCall("~ASKSYSTEM"));
    EXPECT_TRUE(sentBy(peerA).empty());
    makeMarker();
    deliver(peerA, "?");
    deliver(peerA, rCall("~ASKSYSTEM"));
    const auto sent = sentBy(peerA);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], std::string(1, '\0'));
    // Five bytes of call header and a 56-byte report. Within the report the server's time is at
    // offset 0 and the socket count at offset 32; memcpy is used because neither need be aligned
    // in the string.
    ASSERT_EQ(sent[1].size(), 5u + 56u);
    EXPECT_EQ(sent[1].substr(0, 5), rCall("~GETSYSTEM"));
    std::uint64_t time = 0;
    std::memcpy(&time, sent[1].data() + 5, 8);
    EXPECT_EQ(time, 1000u);
    std::uint32_t sockets = 0;
    std::memcpy(&sockets, sent[1].data() + 5 + 32, 4);
    EXPECT_EQ(sockets, Io::SOCKETCOUNT);
}

TEST_F(net_routing, PrintedMessagesShowPayloadsOnlyWhileTheMarkerExists) {
    // Turns on one printed line per received message, even without the marker; the marker only
    // decides whether the payload appears in it.
    peerA->fun("printiomsg", "1", nullptr);
    EXPECT_NE(printed().find("printiomsg........1"), std::string::npos);
    clearPrinted();
    deliver(peerA, rCall("NO", "secret"));
    std::string lines = printed();
    // The 11 is the payload length: one byte for 'R', four for the code and six for "secret".
    EXPECT_NE(lines.find("accept:[R] " + std::to_string(System::hascord("NO")) + " 11"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("secret"), std::string::npos) << lines;
    makeMarker();
    clearPrinted();
    deliver(peerA, rCall("NO", "secret"));
    lines = printed();
    EXPECT_NE(lines.find("secret"), std::string::npos) << lines;
}

TEST_F(net_routing, AnEchoIsAnsweredOnceMarked) {
    deliver(peerA, "'ping me");
    const auto sent = sentBy(peerA);
    ASSERT_EQ(sent.size(), 1u);
    // Ten bytes: the quote, a 1 as the mark, the seven characters of "ping me" and a NUL.
    EXPECT_EQ(sent[0], std::string("'\x01ping me\0", 10));
    // Sending the marked answer back must give silence; otherwise two ends that both answer echoes
    // would bounce one message forever.
    deliver(peerA, sent[0]);
    EXPECT_TRUE(sentBy(peerA).empty());
}

TEST_F(net_routing, ServerAnswersTheClockPingWithItsDifference) {
    platform::useManualClock(1500);
    deliver(peerA, rCall("CP", u64Bytes(1000)));
    // The reply repeats the sent time and adds sent time minus server clock: 1000 - 1500 = -500.
    // The repeated time lets the client work out the round trip without remembering its pings.
    EXPECT_EQ(sentBy(peerA), std::vector<std::string>{rCall("SP", u64Bytes(1000) + u64Bytes(static_cast<std::uint64_t>(-500)))});
    // Five argument bytes cannot hold the eight-byte time, so no reply is sent.
    deliver(peerA, rCall("CP", "short"));
    EXPECT_TRUE(sentBy(peerA).empty());
}

TEST_F(net_routing, PostedUserNamesEnterTheReplyOnlyAsQuotedLiterals) {
    struct Case {
        const char* post;
        // A plain name goes in double quotes, and one holding a double quote goes in single
        // quotes. A name with both kinds, or one like "x;del()", leaves the assignment out while
        // the rest of the reply stays the same.
        std::string reply;
    } cases[] = {
        {"login?username=bob&pw=1", "index_list.htm,target=MAINFM,var _username=\"bob\";alert(test passed)"},
        {"login?username=o\"k", "index_list.htm,target=MAINFM,var _username='o\"k';alert(test passed)"},
        {"login?username=x;del()", "index_list.htm,target=MAINFM,alert(test passed)"},
        {"login?username=a'b\"c", "index_list.htm,target=MAINFM,alert(test passed)"},
    };
    for (const Case& c : cases) {
        deliver(peerA, rCall("@POST", std::string(c.post) + '\0'));
        EXPECT_EQ(sentBy(peerA), std::vector<std::string>{rCall("href", c.reply)}) << c.post;
    }
}

TEST(net_post_text, NamesAndPairsUpToTheFirstWordWithoutEquals) {
    struct Case {
        const char* text;
        const char* name;
        // The second case stops at "word", so k2 is lost although it is well formed. With two
        // question marks the name is the part between them, and "k=" still yields an entry, with
        // an empty value.
        std::map<std::string, std::string> params;
    } cases[] = {
        {"name?k=v&k2=v2", "name", {{"k", "v"}, {"k2", "v2"}}},
        {"k=v&word&k2=v2", "", {{"k", "v"}}},
        {"a?b?k=1", "b", {{"k", "1"}}},
        {"", "", {}},
        {"n?k=", "n", {{"k", ""}}},
    };
    for (const Case& c : cases) {
        std::string name;
        std::map<std::string, std::string> params;
        Io::parsePostText(c.text, name, params);
        EXPECT_EQ(name, c.name) << c.text;
        EXPECT_EQ(params, c.params) << c.text;
    }
}

TEST(net_address_text, RoundTripsAndZeroFills) {
    struct Case {
        const char* text;
        // A port of 0, given or missing, is written as empty text. A port keeps its low 16 bits:
        // 70000 - 65536 = 4464.
        const char* written;
    } cases[] = {
        {"10.0.0.2:5000", "10.0.0.2:5000"},
        {"1.2.3.4:0", ""},
        {"1.2.3", ""},
        {"127.0.0.1:65535", "127.0.0.1:65535"},
        {"9.8.7.6:70000", "9.8.7.6:4464"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        // The parser takes a writable pointer, so the text is compared afterwards to show that
        // parsing does not cut it up in place.
        IPADDRESS address = Io::getIPaddress(text.data());
        EXPECT_EQ(std::string(Io::getIPaddress(address).c_str()), c.written) << c.text;
        EXPECT_EQ(text, c.text) << "the text is left as it was";
    }
    IPADDRESS shortOne = Io::getIPaddress(const_cast<char*>("7.7"));
    // The first number goes into the lowest byte and the next one above it, and the rest stay
    // zero: 7 + 7 * 256 = 0x0707.
    EXPECT_EQ(shortOne.ip, 0x0707u);
    EXPECT_EQ(shortOne.port, 0);
}

// A client whose real driver is swapped for a BareConnect, so pings can be read and answers
// delivered at exact clock values.
class net_clock : public ::testing::Test {
protected:
    void SetUp() override {
        registerKindsOnce();
        clearPrinted();
        platform::useManualClock(100000);
        client = new NetRecordingIo();
        root.append(client);
        client->setGroup(true);
        // Opened with a real scheme so that the element takes the client role; the connection
        // itself is not needed.
        client->open("tcp:://127.0.0.1:1");
        // The driver made by open is deleted by hand before its replacement is attached. Connected
        // is then called directly, because a BareConnect has no transport that would report it.
        delete client->__getConnectDriver();
        conn = new BareConnect(IoConnect::KIND_TCP_CLIENT, client, kPeerKey);
        client->__setConnectDriver(conn);
        client->Connected();
    }
    void TearDown() override {
        freeChildren(root);
        platform::useRealClock();
    }
    // Empties the record as it reads, so each call returns only the pings since the last one.
    std::vector<std::string> pings() {
        std::vector<std::string> out;
        for (const std::string& f : conn->sent) out.push_back(openFrame(f, kPeerKey));
        conn->sent.clear();
        return out;
    }
    Item root;
    NetRecordingIo* client = nullptr;
    BareConnect* conn = nullptr;
};

TEST_F(net_clock, TheFastestExchangeSetsTheOffsetAndServerTimeNeverGoesBack) {
    EXPECT_EQ(client->getCurrentTimeMillisOfServer(), 0) << "no answer yet";
    platform::useManualClock(1040);
    deliver(client, rCall("SP", u64Bytes(1000) + u64Bytes(static_cast<std::uint64_t>(-500))));
    EXPECT_EQ(client->getPing(), 40);
    // The round trip is 1040 - 1000 = 40, and half of it corrects the reported difference: -500 +
    // 20 = -480. The server time is the clock minus the offset, 1040 + 480 = 1520.
    EXPECT_EQ(client->ioData().serverTimeOffset, -480);
    EXPECT_EQ(client->getCurrentTimeMillisOfServer(), 1520);

    // Slower: only the last ping changes.
    platform::useManualClock(1200);
    deliver(client, rCall("SP", u64Bytes(1100) + u64Bytes(static_cast<std::uint64_t>(-400))));
    // The round trip is 1200 - 1100 = 100, slower than the best of 40, so its less exact
    // difference is not used.
    EXPECT_EQ(client->getPing(), 100);
    EXPECT_EQ(client->ioData().serverTimeOffset, -480);

    // Faster with a smaller offset: the server time holds until the clock catches up.
    const std::int64_t before = client->getCurrentTimeMillisOfServer();
    platform::useManualClock(1210);
    deliver(client, rCall("SP", u64Bytes(1200) + u64Bytes(static_cast<std::uint64_t>(-300))));
    // The round trip is now 10, so the offset becomes -300 + 5 = -295. That alone would give 1210
    // + 295 = 1505, below the 1680 already handed out, so 1680 is returned again.
    EXPECT_EQ(client->ioData().serverTimeOffset, -295);
    EXPECT_EQ(client->getCurrentTimeMillisOfServer(), before);

    // A wrapped low word is no answer; a disconnection forgets the clock.
    deliver(client, rCall("SP", u64Bytes(5000) + u64Bytes(0)));
    // The echoed time 5000 lies ahead of the clock at 1210, which would make a negative round
    // trip; the answer is dropped and the last ping of 10 stays.
    EXPECT_EQ(client->getPing(), 10);
    client->disConnected();
    EXPECT_EQ(client->getCurrentTimeMillisOfServer(), 0);
}

TEST_F(net_clock, PingSpeedSetsTheDelayBetweenPings) {
    client->setPingSpeed(0.5f);
    // The speed is in pings per second: 1000 / 0.5 = 2000 ms. A speed of 0 has no delay to match
    // and leaves the old one in place.
    EXPECT_EQ(client->ioData().pingDelay, 2000);
    client->setPingSpeed(0);
    EXPECT_EQ(client->ioData().pingDelay, 2000);
    // The first update pings at once. After that the delay must be exceeded, not just reached:
    // nothing at 102000, a ping at 102001.
    client->update();
    EXPECT_EQ(pings(), std::vector<std::string>{rCall("CP", u64Bytes(100000))});
    platform::advanceManualClock(2000);
    client->update();
    EXPECT_TRUE(pings().empty());
    platform::advanceManualClock(1);
    client->update();
    EXPECT_EQ(pings(), std::vector<std::string>{rCall("CP", u64Bytes(102001))});
}

TEST_F(net_routing, APeerSilentLongerThanTheLimitIsClosedAndDeleted) {
    // The limit is exclusive: a silence of exactly 40000 ms keeps the peer, and one more
    // millisecond closes it.
    platform::advanceManualClock(40000);
    peerA->update();
    EXPECT_FALSE(peerA->isDestroyed());
    platform::advanceManualClock(1);
    peerA->update();
    EXPECT_TRUE(peerA->isDestroyed());
    EXPECT_NE(printed().find("长时间未接到任何信息，关闭此IO"), std::string::npos);
}

TEST_F(net_routing, TheIdleLimitIsMeasuredAgainstThePassTime) {
    // The screen's frame started before the limit ran out: this pass keeps the peer even though the
    // clock has passed it; the next frame closes it.
    const std::int64_t start = System::currentTimeMillis();
    // The pass time is 41000, a silence of exactly 40000 and so within the limit, while the clock
    // already reads 41001. Judging by the clock would close the peer here.
    System::beginUpdatePass(start + 40000);
    platform::advanceManualClock(40001);
    peerA->update();
    System::endUpdatePass();
    EXPECT_FALSE(peerA->isDestroyed());
    // The new pass takes its time from the clock, so the silence is now 40001 and the same update
    // closes the peer.
    System::beginUpdatePass(System::currentTimeMillis());
    peerA->update();
    System::endUpdatePass();
    EXPECT_TRUE(peerA->isDestroyed());
}

TEST(net_open, SchemesChooseKindAndState) {
    registerKindsOnce();
    struct Case {
        const char* define;
        bool hasDriver;
        bool client;
        bool connected;
        bool group;
    } cases[] = {
        {"self:://server", false, false, true, false},
        {"self:://client", false, true, true, false},
        {"tcps:://127.0.0.1:0;class=io", true, false, true, true},
        {"sockets:://127.0.0.1:0", true, false, true, true},
        {"udps:://127.0.0.1:0", true, false, true, true},
        {"tcp:://127.0.0.1:1", true, true, false, false},
        {"socket:://127.0.0.1:1", true, true, false, false},
        {"sockets:://nothing", true, false, false, true},
    };
    for (const Case& c : cases) {
        Item root;
        auto* element = new Io();
        root.append(element);
        element->open(c.define);
        EXPECT_EQ(element->__getConnectDriver() != nullptr, c.hasDriver) << c.define;
        EXPECT_EQ(element->isclient(), c.client) << c.define;
        EXPECT_EQ(element->isConnected(), c.connected) << c.define;
        EXPECT_EQ(element->isGroup(), c.group) << c.define;
        freeChildren(root);
    }
    // Boxes raised while the table was opened must not count towards the one box expected for the
    // unknown scheme.
    platform::clearRecordedMessageBoxes();
    Io unknown;
    unknown.open("ftp:://x");
    EXPECT_EQ(unknown.__getConnectDriver(), nullptr);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "inaccurate IO's define[ftp:://x]");

    // A second open replaces the driver; the element waits for the new one.
    Io twice;
    twice.open("udps:://127.0.0.1:0");
    ASSERT_TRUE(twice.isConnected());
    twice.open("tcp:://127.0.0.1:1");
    // The connected state of the first driver must not carry over: a UDP server is ready at once,
    // but the TCP client replacing it still has to connect.
    EXPECT_FALSE(twice.isConnected());
    EXPECT_TRUE(twice.isclient());
}

}  // namespace
