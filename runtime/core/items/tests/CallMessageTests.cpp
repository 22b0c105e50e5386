// The call messages an element builds for its peers, the group and server sends, shares, and what an
// element does with the calls it receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/items/IoMessage.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/msgbox.h"

namespace {

using itemtest::takePrintedLines;

// A connection element: keeps what it is asked to send.
class Wire : public Item {
public:
    // The bytes are copied with their given length, because messages hold zero bytes in the middle
    // and the caller's buffer may be reused by the next send.
    void send(const char* data, int length, IPADDRESS*) override { sent.emplace_back(data, static_cast<std::size_t>(length)); }
    bool isConnected() override { return connected; }
    // The wire names itself as its connection, so an element that is given it by setIo has a
    // connection object that is itself an element.
    Item* getIo() override { return this; }
    std::vector<std::string> sent;
    // Tests set this to false to play a lost connection, which updateIo then finds.
    bool connected = true;
};

// A group member that keeps what reaches its send.
class Member : public Item {
public:
    // Recording here, ahead of any connection, lets a test see what was addressed to a member
    // without giving that member a wire.
    void send(const char* data, int length, IPADDRESS*) override { sent.emplace_back(data, static_cast<std::size_t>(length)); }
    std::vector<std::string> sent;
};

// An element with share texts of its own.
class Shared : public Item {
public:
    // The two share texts differ in their first word, "client" here and "clientself" below, so a
    // test can tell which one a receiver was given.
    bool getShare(String& out) override {
        out = "client,pos,1,2";
        return true;
    }
    bool getSelfShare(String& out) override {
        out = "clientself,pos,1,2";
        return true;
    }
    // Unlike Member, this one hands the message on after noting it, so it still travels to the
    // element's connection if there is one.
    void send(const char* data, int length, IPADDRESS* to) override {
        sent.emplace_back(data, static_cast<std::size_t>(length));
        Item::send(data, length, to);
    }
    std::vector<std::string> sent;
};

// The four bytes of a method's hash as they lie in this machine's memory, which is how the
// expected messages carry a method. The explicit length of 4 matters, since a hash may contain a
// zero byte that would otherwise end the string.
std::string code(const char* name) {
    const auto value = static_cast<std::uint32_t>(System::hascord(name));
    return std::string(reinterpret_cast<const char*>(&value), 4);
}

// Every test gets a fresh element joined to a fresh wire. The wire is declared first, so it is
// destroyed last and outlives the element that points to it.
class CallMessages : public ::testing::Test {
protected:
    void SetUp() override {
        // Lines printed by earlier tests are taken away here, so that a test counting printed
        // lines sees only its own.
        takePrintedLines();
        element.setIo(&wire);
    }
    // The element lets go of the wire while both still exist, so its destructor runs without a
    // connection.
    void TearDown() override { element.setIo(nullptr); }
    Wire wire;
    Item element;
};

// A length of -1 means a C string and sends its terminator too: "ab" becomes three bytes. A length
// of 0, a null payload or an empty string adds nothing after the code, not even a terminator. A
// positive length sends exactly that many bytes, zeros included. A leading '-' on the method is
// not hashed but moves to the front of the message, before the 'R'.
TEST_F(CallMessages, BuiltBytesFollowThePayloadRule) {
    struct Case {
        const char* method;
        const char* payload;
        int length;
        std::string expected;
    } cases[] = {
        {"-move", "ab", -1, "-R" + code("move") + std::string("ab\0", 3)},
        {"move", "ab", 0, "R" + code("move")},
        {"move", nullptr, 5, "R" + code("move")},
        {"move", "", -1, "R" + code("move")},
        {"move", "a\0b", 3, "R" + code("move") + std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so the comparison also proves that one call sends exactly one
        // message.
        wire.sent.clear();
        element.too(c.method, c.payload, c.length, nullptr);
        EXPECT_EQ(wire.sent, std::vector<std::string>{c.expected}) << c.method << " " << c.length;
    }
    // The wire still holds the last case of the loop: 1 byte for 'R', 4 for the code and 3 for
    // "a\0b" make 8.
    EXPECT_EQ(wire.sent[0].size(), 8u);
    wire.sent.clear();
    element.too("-move", "ab", -1, nullptr);
    // Here the '-' adds a byte and the terminator of "ab" another: 2 + 4 + 3 = 9.
    EXPECT_EQ(wire.sent.at(0).size(), 9u);
}

// toc puts the element's own name after 'r', and '.' while it has none; top puts the given name
// after 'P'. In both, a zero byte ends the name and the code follows directly. The '-' again goes
// to the very front, so "-pos" from "hero" starts with "-rhero".
TEST_F(CallMessages, NamedFormsAddressTheNameOrTheDot) {
    element.toc("pos", "1,2", -1, nullptr);
    element.setName("hero");
    element.toc("-pos", "1,2", -1, nullptr);
    element.top("villain", "pos", "1,2", -1, nullptr);
    element.top("villain", "-pos", "1,2", -1, nullptr);
    // The length of 4 keeps the terminator, which a payload length of -1 sends along; a plain
    // literal would stop before it.
    const std::string args("1,2\0", 4);
    EXPECT_EQ(wire.sent, (std::vector<std::string>{
                             "r." + std::string(1, '\0') + code("pos") + args,
                             "-rhero" + std::string(1, '\0') + code("pos") + args,
                             "Pvillain" + std::string(1, '\0') + code("pos") + args,
                             "-Pvillain" + std::string(1, '\0') + code("pos") + args,
                         }));
}

// The payload is made 100 bytes larger than the buffer is now, so the message cannot fit and the
// buffer must grow. The size is asked for and not assumed, as it belongs to the class and an
// earlier test may have changed it.
TEST_F(CallMessages, ALongMessageGrowsTheSendBufferBySpare) {
    const std::string big(ItemIo::sendBufferSize() + 100, 'x');
    element.too("big", big.data(), static_cast<int>(big.size()), nullptr);
    ASSERT_EQ(wire.sent.size(), 1u);
    // The 5 bytes in front are the 'R' and the four-byte code; the explicit length adds no
    // terminator.
    EXPECT_EQ(wire.sent[0].size(), big.size() + 5);
    EXPECT_EQ(wire.sent[0].substr(5), big);
    // The buffer grows to the whole message plus 10240 spare bytes, not just to the payload's
    // size.
    EXPECT_EQ(ItemIo::sendBufferSize(), big.size() + 5 + 10240);
}

// The member has no connection of its own, so its server sends go out through the group's wire. A
// creation text is 'c', the parent name or '.' for null, '?', the class and then the procedure or
// the payload, parted by commas. The payload form keeps its terminator: "c.,?,cls,xy" is 11
// characters and 12 bytes.
TEST_F(CallMessages, RemoteCreationTextAndServerSends) {
    Item group;
    group.setGroup(true);
    auto* member = new Item();
    group.append(member);
    group.setIo(&wire);
    member->tos_new("room", "cls", "go", nullptr, -1);
    member->tos_new(nullptr, "cls", nullptr, "xy", -1);
    member->tos("pos", "3", -1);
    EXPECT_EQ(wire.sent, (std::vector<std::string>{
                             "croom,?,cls,go",
                             std::string("c.,?,cls,xy\0", 12),
                             "r." + std::string(1, '\0') + code("pos") + std::string("3\0", 2),
                         }));
    // Both ways of having no connection follow: a member whose group has lost its wire, and an
    // element without a group. Neither send fails loudly; each prints one line, hence the count of
    // 2.
    group.setIo(nullptr);
    member->tos("pos", "3", -1);
    Item alone;
    alone.tos_new("room", "cls", "go", nullptr, -1);
    const auto lines = takePrintedLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "sendlnToS no create io!\n"), 2) << ::testing::PrintToString(lines);
    group.delAllChild();
    group.__tidy();
}

// A group send reaches the members except the one named as excepted, here the sender itself, and
// those already marked as deleted.
TEST_F(CallMessages, GroupSendsSkipTheExceptedAndDeletedMembers) {
    Item group;
    group.setGroup(true);
    auto* a = new Member();
    auto* b = new Member();
    auto* c = new Member();
    group.append(a);
    group.append(b);
    group.append(c);
    a->setName("a");
    // Deletion only marks the member: the object stays in memory until later tidying, which is why
    // its list can still be read below.
    c->del();
    // The explicit length of 1 sends the '1' without a terminator.
    a->tog("hit", "1", 1);
    const std::string expected = "ra" + std::string(1, '\0') + code("hit") + "1";
    EXPECT_TRUE(a->sent.empty());
    EXPECT_EQ(b->sent, std::vector<std::string>{expected});
    EXPECT_TRUE(c->sent.empty());
    // This notice, unlike the send before it, also comes back to the element itself, and it has no
    // arguments after the code.
    a->delshare();
    EXPECT_EQ(a->sent, std::vector<std::string>{"ra" + std::string(1, '\0') + code("del")});
    group.delAllChild();
    group.__tidy();
}

// The clip is given relative to the sender. With the sender at 100,100 the rectangle 0..50 covers
// 100..150 in the group, so 120,130 is reached and 300,100 is not.
TEST_F(CallMessages, ClippedGroupSendReachesMembersWhoseCornerIsInside) {
    Item group;
    group.setGroup(true);
    auto* sender = new Member();
    auto* inside = new Member();
    auto* outside = new Member();
    group.append(sender);
    group.append(inside);
    group.append(outside);
    sender->setPos(100, 100);
    inside->setPos(120, 130);
    outside->setPos(300, 100);
    RECT clip{0, 0, 50, 50};
    sender->toGByClip("near", nullptr, 0, sender, clip);
    EXPECT_TRUE(sender->sent.empty());
    EXPECT_EQ(inside->sent, std::vector<std::string>{"r." + std::string(1, '\0') + code("near")});
    EXPECT_TRUE(outside->sent.empty());
    group.delAllChild();
    group.__tidy();
}

// Sharing sends two different texts: the self share to the element's own side and the plain share
// to the other members. Both are creation texts with the element's name where an unnamed creation
// has '?'.
TEST_F(CallMessages, SharesGoToTheGroupAndNewcomers) {
    Item group;
    group.setGroup(true);
    auto* shared = new Shared();
    auto* other = new Member();
    group.append(shared);
    group.append(other);
    shared->setName("s1");
    shared->setIo(&wire);
    shared->update();  // the first pass notes that it has a share of its own
    EXPECT_TRUE(shared->__isShare());
    // The answer changes once the share has gone out: before that, clients have no copy that would
    // need deleting.
    EXPECT_FALSE(shared->willDelInClient());
    shared->outAllShar();
    // The 24 characters and the terminator make 25 bytes; the plain share below lacks "self" and
    // so has 21.
    EXPECT_EQ(shared->sent.at(0), std::string("c.,s1,clientself,pos,1,2\0", 25));
    EXPECT_EQ(other->sent, std::vector<std::string>{std::string("c.,s1,client,pos,1,2\0", 21)});
    EXPECT_TRUE(shared->willDelInClient());
    // The deletion notice is in plain text form, with the method written out after a comma instead
    // of a zero byte and a hash.
    String notice;
    shared->getDelMsg(notice);
    EXPECT_STREQ(notice.c_str(), "rs1,del");
    shared->setIo(nullptr);
    group.delAllChild();
    group.__tidy();
}

TEST_F(CallMessages, ANewcomerHearsTheShareOfEverySharedMemberButTheGroups) {
    // The group itself has a share of its own but, being the group, tells nobody.
    Shared group;
    group.setGroup(true);
    group.setName("g");
    auto* first = new Shared();
    auto* second = new Shared();
    auto* plain = new Member();
    auto* newcomer = new Member();
    for (Item* member : {static_cast<Item*>(first), static_cast<Item*>(second), static_cast<Item*>(plain),
                         static_cast<Item*>(newcomer)}) {
        group.append(member);
    }
    first->setName("s1");
    second->setName("s2");
    // The group is included so that its later silence means something: it does have a share and
    // still must not send it.
    for (Item* shared : {static_cast<Item*>(&group), static_cast<Item*>(first), static_cast<Item*>(second)}) {
        shared->update();  // the first pass notes the share
        ASSERT_TRUE(shared->__isShare());
    }
    // The newcomer travels in the event as the receiver, and each sharing member sends its text
    // straight to it. The messages come in the order the members were appended.
    Event event(Event::EVENT_OUTOTHERSHAR, 0, 0, newcomer);
    // The result stays false and both shares arrive, so the first member's answer does not end the
    // walk through the others.
    EXPECT_FALSE(group.outEvent(&event, true, false));
    EXPECT_EQ(newcomer->sent, (std::vector<std::string>{std::string("c.,s1,client,pos,1,2\0", 21),
                                                        std::string("c.,s2,client,pos,1,2\0", 21)}));
    // The lists of the others stay empty because the sends go through the newcomer's own send.
    EXPECT_TRUE(group.sent.empty());
    EXPECT_TRUE(plain->sent.empty());

    // Without a receiver nobody sends.
    newcomer->sent.clear();
    Event unaddressed(Event::EVENT_OUTOTHERSHAR, 0, 0, nullptr);
    group.outEvent(&unaddressed, true, false);
    EXPECT_TRUE(newcomer->sent.empty());
    EXPECT_TRUE(first->sent.empty());
    group.delAllChild();
    group.__tidy();
}

// The test is left <= x < right and top <= y < bottom. With 100..150, a corner at 149 is in and
// one at 150 is out, so two neighbouring areas never both claim a corner.
TEST_F(CallMessages, AClippedSendCountsTheLeftAndTopEdgesInAndTheOthersOut) {
    Item group;
    group.setGroup(true);
    auto* sender = new Member();
    group.append(sender);
    sender->setPos(100, 100);
    // Each corner that is not reached breaks just one edge, so a failure points to the comparison
    // at fault: 150,120 the right, 120,150 the bottom, 99,120 the left and 120,99 the top.
    const struct Corner {
        int x, y;
        bool reached;
    } corners[] = {{100, 100, true}, {149, 149, true}, {150, 120, false}, {120, 150, false},
                   {99, 120, false},  {120, 99, false},  {100, 149, true}};
    // Kept in step with the corners, so one index serves both lists in the check.
    std::vector<Member*> members;
    for (const Corner& c : corners) {
        auto* member = new Member();
        member->setPos(c.x, c.y);
        group.append(member);
        members.push_back(member);
    }
    RECT clip{0, 0, 50, 50};  // the sender's own coordinates: 100..150 in the group's
    sender->toGByClip("near", "ab", 2, sender, clip);
    const std::string message = "r." + std::string(1, '\0') + code("near") + "ab";
    for (std::size_t i = 0; i < members.size(); ++i) {
        SCOPED_TRACE(std::to_string(corners[i].x) + "," + std::to_string(corners[i].y));
        EXPECT_EQ(members[i]->sent, corners[i].reached ? std::vector<std::string>{message} : std::vector<std::string>{});
    }
    // Its own corner at 100,100 lies inside the clip, so the empty list comes from the exception
    // and not from the clipping.
    EXPECT_TRUE(sender->sent.empty()) << "the sender is excepted";
    group.delAllChild();
    group.__tidy();
}

// One wire serves both, so the same loss is seen from two sides: a member is marked as deleted,
// while a group must survive for its other members and only forgets the connection.
TEST_F(CallMessages, ADeadConnectionDeletesAMemberAndIsDroppedByAGroup) {
    Item group;
    group.setGroup(true);
    auto* member = new Item();
    group.append(member);
    member->setIo(&wire);
    group.setIo(&wire);
    wire.connected = false;
    member->updateIo(5);
    group.updateIo(5);
    EXPECT_TRUE(member->isDestroyed());
    EXPECT_FALSE(group.isDestroyed());
    EXPECT_EQ(group.getIo(), nullptr);
    group.delAllChild();
    group.__tidy();
}

TEST_F(CallMessages, ReceivedCallsAlertMoveAndDelete) {
    // The list of boxes is shared between tests and must be empty for the count of 1 below to
    // hold.
    platform::clearRecordedMessageBoxes();
    IOMSG message;
    message.data = "hello";
    message.len = 5;
    // netFun answers 1 for a method it handled and 0 for one it does not know; it also writes the
    // method's name into the message.
    EXPECT_EQ(element.netFun("alert", message), 1);
    EXPECT_STREQ(message.name, "alert");
    ASSERT_EQ(platform::recordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::recordedMessageBoxes()[0].text, "hello");
    message.data = "7,9";
    EXPECT_EQ(element.netFun("setpos", message), 1);
    EXPECT_EQ(element.getLeft(), 7);
    EXPECT_EQ(element.getTop(), 9);
    // With only one number given, the call still counts as handled and the left position is kept
    // at 7.
    message.data = "7";
    EXPECT_EQ(element.netFun("pos", message), 1);
    EXPECT_EQ(element.getLeft(), 7);
    message.data = nullptr;
    EXPECT_EQ(element.netFun("nosuch", message), 0);
    // The element is a member of the fixture, so this works only because the call marks it as
    // deleted and does not free it.
    EXPECT_EQ(element.netFun("del", message), 1);
    EXPECT_TRUE(element.isDestroyed());
}

// The rule is asked with the hash of a name, which ignores case, so spellings such as "LOADHTTPED"
// and "inClass" need no entries of their own.
TEST(CallMessageRule, MethodsThatRunScriptOrTouchFilesAreNotForPeers) {
    for (const char* name : {"zml", "load", "LOADHTTPED", "import", "inClass", "attach", "createProcess"}) {
        EXPECT_FALSE(ItemIo::isPeerCallable(System::hascord(name))) << name;
    }
    // "href" is allowed here but refused by the narrower client rule in the next test; a new
    // method has to be considered for both.
    for (const char* name : {"alert", "pos", "del", "href", "move"}) {
        EXPECT_TRUE(ItemIo::isPeerCallable(System::hascord(name))) << name;
    }
}

// A server may make its client navigate; a client may not make its server (nor, through the relay,
// the other clients) follow, import or run an address or a procedure.
TEST(CallMessageRule, MethodsThatFollowAnAddressAreNotForClients) {
    for (const char* name : {"href", "HrefDisableCache", "setHrefDisableCache", "scriptprc", "zml", "import"}) {
        EXPECT_FALSE(ItemIo::isClientCallable(System::hascord(name))) << name;
    }
    for (const char* name : {"alert", "pos", "del", "move"}) {
        EXPECT_TRUE(ItemIo::isClientCallable(System::hascord(name))) << name;
    }
}

}  // namespace
