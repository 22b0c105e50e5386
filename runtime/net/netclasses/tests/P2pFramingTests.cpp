// The calls a peer-to-peer element sends for its user, straight to one address (p2p_toc) or to the
// other users' elements of its group (p2p_tog): the bytes handed to the connection, and what a
// receiving connection makes of exactly those bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/System.h"
#include "net/connect/Io.h"
#include "net/connect/Io2.h"
#include "net/netclasses/NetTestClasses.h"
#include "platform/clock.h"

namespace {

std::string codeBytes(const std::string& name) {
    const auto code = static_cast<std::uint32_t>(System::hascord(name.c_str()));
    return std::string(reinterpret_cast<const char*>(&code), 4);
}

// A UDP-capable connection whose sends stay in the test instead of reaching a socket.
class CapturingIo2 : public Io2 {
public:
    struct Sent {
        std::string bytes;
        IPADDRESS to;
    };
    void send(const char* data, int length, IPADDRESS* to) override {
        sent.push_back({std::string(data, static_cast<std::size_t>(length)), to ? *to : IPADDRESS()});
    }
    std::vector<Sent> sent;
};

// The receiving side's element of the sending user: keeps each call that reaches it.
class Recorder : public Item {
public:
    struct Call {
        int code;
        std::string payload;
        bool hadPayload;
        IPADDRESS* from;
    };
    std::intptr_t netFun(int code, const char* data, IOMSG& message) override {
        calls.push_back({code, data ? std::string(data, static_cast<std::size_t>(message.len)) : std::string(),
                         data != nullptr, message.from});
        return 1;
    }
    std::vector<Call> calls;
};

IPADDRESS address(std::uint32_t ip, std::uint16_t port) {
    IPADDRESS out;
    out.ip = ip;
    out.port = port;
    return out;
}

class P2pFraming : public ::testing::Test {
protected:
    void SetUp() override {
        // No pass may ask the server for addresses while the calls are checked.
        platform::useManualClock(1'000'000);
        io = new CapturingIo2();
        connections.append(io);
        group.setGroup(true);
        alice = member("alice");
        bob = member("bob");
        carol = member("carol");
        IPADDRESS bobNet = bobAddress;
        IPADDRESS carolNet = address(0x0300007F, 7003);
        bob->__setP2pIp(bobNet, bobNet);
        carol->__setP2pIp(carolNet, carolNet);
        reader = new Io();
        reader->setGroup(true);
        receiving.append(reader);
        recorder = new Recorder();
        recorder->setName("alice");
        reader->append(recorder);
        io->sent.clear();
    }
    void TearDown() override {
        for (P2pClient* element : {alice, bob, carol}) element->setIo(nullptr);
        for (Item* root : {&group, &receiving, &connections}) {
            root->delAllChild();
            root->__tidy();
        }
        platform::useRealClock();
    }
    P2pClient* member(const char* name) {
        auto* element = new P2pClient();
        group.append(element);
        element->setName(name);
        element->setIo(io);
        element->p2p_update(element, false);
        return element;
    }
    // What the receiving connection makes of bytes that arrived from `from`.
    void read(const std::string& bytes, IPADDRESS* from) {
        std::vector<char> copy(bytes.begin(), bytes.end());
        reader->accept(copy.data(), static_cast<int>(copy.size()), from);
    }

    const IPADDRESS bobAddress = address(0x0200007F, 7002);
    Item connections;
    Item group;
    Item receiving;
    CapturingIo2* io = nullptr;
    P2pClient* alice = nullptr;
    P2pClient* bob = nullptr;
    P2pClient* carol = nullptr;
    Io* reader = nullptr;
    Recorder* recorder = nullptr;
};

TEST_F(P2pFraming, CallsAreFramedForTheUserAndReadBackWhole) {
    const std::string longer(ItemIo::sendBufferSize() + 1000, 'z');
    struct Case {
        const char* what;
        const char* method;
        const char* payload;
        int length;
        std::string code;     // the method's name without its '-'
        std::string carried;  // the payload bytes the frame carries
    } cases[] = {
        {"binary payload", "pos2", "\x01\x00\x02\x00", 4, "pos2", std::string("\x01\x00\x02\x00", 4)},
        {"method with its own '-'", "-pos2", "\x01\x00\x02\x00", 4, "pos2", std::string("\x01\x00\x02\x00", 4)},
        {"text with its terminator", "note", "hello", -1, "note", std::string("hello\0", 6)},
        {"empty payload", "note", nullptr, 0, "note", ""},
        {"empty text", "note", "", -1, "note", ""},
        {"longer than the send buffer", "big", longer.data(), static_cast<int>(longer.size()), "big", longer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string frame = "-ralice" + std::string(1, '\0') + codeBytes(c.code) + c.carried;

        IPADDRESS to = address(0x0100007F, 7001);
        alice->p2p_toc(c.method, c.payload, c.length, &to);
        ASSERT_EQ(io->sent.size(), 1u);
        EXPECT_TRUE(io->sent[0].bytes == frame) << io->sent[0].bytes.size() << " bytes, not " << frame.size();
        EXPECT_EQ(io->sent[0].to.ip, to.ip);
        EXPECT_EQ(io->sent[0].to.port, to.port);

        // To the group: bob's element sends it to bob, carol's is left out, alice's own stays quiet.
        io->sent.clear();
        alice->p2p_tog(c.method, c.payload, c.length, carol);
        ASSERT_EQ(io->sent.size(), 1u);
        EXPECT_TRUE(io->sent[0].bytes == frame) << io->sent[0].bytes.size() << " bytes, not " << frame.size();
        EXPECT_EQ(io->sent[0].to.ip, bobAddress.ip);
        EXPECT_EQ(io->sent[0].to.port, bobAddress.port);

        // The receiving side calls alice's element there with the method and exactly the payload.
        recorder->calls.clear();
        IPADDRESS from = address(0x0100007F, 7009);
        read(io->sent[0].bytes, &from);
        ASSERT_EQ(recorder->calls.size(), 1u);
        EXPECT_EQ(recorder->calls[0].code, System::hascord(c.code.c_str()));
        EXPECT_EQ(recorder->calls[0].hadPayload, !c.carried.empty());
        EXPECT_TRUE(recorder->calls[0].payload == c.carried)
            << recorder->calls[0].payload.size() << " bytes, not " << c.carried.size();
        EXPECT_EQ(recorder->calls[0].from, &from);
        io->sent.clear();
    }
}

TEST_F(P2pFraming, AnUnnamedUserIsTheDotAndNothingGoesWithoutAnAddressOrAStart) {
    auto* unnamed = new P2pClient();
    group.append(unnamed);
    unnamed->setIo(io);
    unnamed->p2p_update(unnamed, false);
    IPADDRESS to = address(0x0100007F, 7001);
    unnamed->p2p_toc("pos2", "ab", 2, &to);
    ASSERT_EQ(io->sent.size(), 1u);
    EXPECT_EQ(io->sent[0].bytes, "-r." + std::string(1, '\0') + codeBytes("pos2") + "ab");
    unnamed->setIo(nullptr);

    // alice has no peer address of her own: a call without one goes nowhere.
    io->sent.clear();
    alice->p2p_toc("pos2", "ab", 2, nullptr);
    EXPECT_TRUE(io->sent.empty());
    // A stopped element sends nothing to the group.
    alice->p2p_stop();
    alice->p2p_tog("pos2", "ab", 2, nullptr);
    EXPECT_TRUE(io->sent.empty());
}

}  // namespace
