#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sip/SipTransport.h"
#include "testsupport/ScopedSetting.h"

using namespace sipphone;

namespace {

struct Sent {
    std::vector<std::string> texts;
    static void record(const char* text, int length, void* user) {
        static_cast<Sent*>(user)->texts.emplace_back(text, static_cast<std::size_t>(length));
    }
};

}  // namespace

TEST(SipTransport, LocalAddressFromTheSettingOrTheRouteToThePeer) {
    {
        testsupport::ScopedSetting setting("QEL_SIP_LOCAL_ADDRESS", "192.0.2.7");
        EXPECT_EQ(findLocalAddress("127.0.0.1"), "192.0.2.7");
    }
    testsupport::ScopedSetting unset("QEL_SIP_LOCAL_ADDRESS", "");  // empty counts as unset
    EXPECT_EQ(findLocalAddress("127.0.0.1"), "127.0.0.1") << "the source address of a route to the peer";
    auto fallback = findLocalAddress("");
    if (fallback) {
        EXPECT_NE(fallback->substr(0, 4), "127.") << "never a loopback address";
    }
}

TEST(SipTransport, SendsBuiltMessagesAndParsesOnlyWhileStarted) {
    testsupport::ScopedSetting setting("QEL_SIP_LOCAL_ADDRESS", "127.0.0.1");
    SipTransport transport;
    Sent sent;
    char before[] = "SIP/2.0 200 OK\r\n\r\n";
    EXPECT_FALSE(transport.parseDatagram(before, sizeof before - 1, {})) << "tables empty before start";
    ASSERT_TRUE(transport.start(&Sent::record, &sent));
    EXPECT_EQ(transport.localAddress(), "127.0.0.1");

    char datagram[] = "SIP/2.0 180 Ringing\r\nCall-ID: c@h\r\nContent-Length: 0\r\n\r\n";
    auto message = transport.parseDatagram(datagram, sizeof datagram - 1, {});
    ASSERT_TRUE(message);
    EXPECT_TRUE(transport.send(*message));
    ASSERT_EQ(sent.texts.size(), 1u);
    EXPECT_EQ(sent.texts[0], "SIP/2.0 180 Ringing\r\nCall-ID: c@h\r\nContent-Length: 0\r\n\r\n");

    SipMessage unbuildable;  // no type
    EXPECT_FALSE(transport.send(unbuildable));
    EXPECT_EQ(sent.texts.size(), 1u) << "a message that does not build is not sent";

    transport.close();
    char after[] = "SIP/2.0 200 OK\r\n\r\n";
    EXPECT_FALSE(transport.parseDatagram(after, sizeof after - 1, {}));
}

namespace {

struct Routes : SipDispatchTarget {
    std::optional<std::string_view> call, registration;
    std::vector<std::string> taken;  // "call", "register" or "outside", in order
    std::optional<std::string_view> callCallId() const override { return call; }
    std::optional<std::string_view> registerCallId() const override { return registration; }
    std::string callSender;  // source record of the last message the call took
    void handleCallMessage(std::unique_ptr<SipMessage> message) override {
        taken.push_back("call");
        callSender = std::string(message->source.text.view()) + ":" + std::to_string(message->source.port);
    }
    void handleRegisterMessage(std::unique_ptr<SipMessage>) override { taken.push_back("register"); }
    void handleOutsideMessage(std::unique_ptr<SipMessage>) override { taken.push_back("outside"); }
};

bool receive(SipTransport& transport, std::string datagram, Routes& routes, std::uint32_t sender = 0x0100007F) {
    return transport.receive(datagram.data(), datagram.size(), sender, 5060, routes);
}

}  // namespace

TEST(SipTransport, RoutesByCallId) {
    testsupport::ScopedSetting setting("QEL_SIP_LOCAL_ADDRESS", "127.0.0.1");
    SipTransport transport;
    ASSERT_TRUE(transport.start(nullptr, nullptr));
    Routes routes;
    routes.call = "c1";
    routes.registration = "r1";
    EXPECT_TRUE(receive(transport, "SIP/2.0 200 OK\r\nCall-ID: c1@h\r\n\r\n", routes));
    EXPECT_TRUE(receive(transport, "SIP/2.0 401 Unauthorized\r\nCall-ID: r1@h\r\n\r\n", routes));
    EXPECT_TRUE(receive(transport, "BYE sip:a@h SIP/2.0\r\nCall-ID: other@h\r\n\r\n", routes));
    EXPECT_FALSE(receive(transport, "SIP/2.0 200 OK\n", routes)) << "no Call-ID";
    EXPECT_FALSE(receive(transport, "\r\n\r\n", routes));
    EXPECT_EQ(routes.taken, (std::vector<std::string>{"call", "register", "outside"}));
    EXPECT_EQ(routes.callSender, "127.0.0.1:5060");

    // With a server named, other senders are dropped.
    transport.setServerAddress(0x0100007F);
    EXPECT_FALSE(receive(transport, "SIP/2.0 200 OK\r\nCall-ID: c1@h\r\n\r\n", routes, 0x0200007F));
    EXPECT_TRUE(receive(transport, "SIP/2.0 200 OK\r\nCall-ID: c1@h\r\n\r\n", routes, 0x0100007F));
    EXPECT_EQ(routes.taken.size(), 4u);
}
