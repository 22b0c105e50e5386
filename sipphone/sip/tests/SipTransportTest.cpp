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
