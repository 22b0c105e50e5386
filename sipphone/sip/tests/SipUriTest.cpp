#include <gtest/gtest.h>

#include "sip/SipUri.h"

using namespace sipphone;

TEST(SipUri, ParsesAndBuildsBack) {
    struct Case {
        const char* text;
        bool parses;
        const char* scheme;
        const char* user;
        const char* password;
        const char* host;
        const char* port;
        const char* built;
    } cases[] = {
        {"sip:alice@10.0.0.1:5060", true, "sip", "alice", "", "10.0.0.1", "5060", "sip:alice@10.0.0.1:5060"},
        {"SIP:bob@example.com", true, "SIP", "bob", "", "example.com", "", "SIP:bob@example.com"},
        {"sips:u:pw@h", true, "sips", "u", "pw", "h", "", "sips:u:pw@h"},
        {"sip::pw@h", true, "sip", "", "pw", "h", "", "sip::pw@h"},
        {"sip:10.0.0.2", true, "sip", "", "", "10.0.0.2", "", "sip:10.0.0.2"},
        {"sip:a@h?subject=x", true, "sip", "a", "", "h", "", "sip:a@h"},
        {"sip:h;lr", true, "sip", "", "", "h;lr", "", "sip:h;lr"},
        {"sip:", true, "sip", "", "", "", "", ""},
        {"tel:1", false},
        {"sipx:a@h", false},
        {"sip:[::1]", false},
        {"", false},
        {"nocolon", false},
        {"sip:a@h:12345678", false},
        {"sip:abcdefghijklmnopqrstuvwxyz0123456@h", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SipUri uri;
        ASSERT_EQ(uri.parse(c.text), c.parses);
        if (!c.parses)
            continue;
        EXPECT_EQ(uri.scheme.view(), c.scheme);
        EXPECT_EQ(uri.user.view(), c.user);
        EXPECT_EQ(uri.password.view(), c.password);
        EXPECT_EQ(uri.host.view(), c.host);
        EXPECT_EQ(uri.port.view(), c.port);
        char buffer[128];
        ASSERT_TRUE(uri.build(buffer, sizeof buffer));
        EXPECT_STREQ(buffer, c.built);
    }
}

TEST(SipUri, BuildsTheParameterSlotAndChecksCapacity) {
    SipUri uri;
    ASSERT_TRUE(uri.parse("sip:a@h:5060"));
    uri.param.name = "transport";
    uri.param.value = "udp";
    char buffer[64];
    ASSERT_TRUE(uri.build(buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "sip:a@h:5060;transport=udp");
    // The text is 26 characters: it needs 27 bytes with its terminator.
    EXPECT_FALSE(uri.build(buffer, 26));
    EXPECT_TRUE(uri.build(buffer, 27));

    SipUri userOnly;
    userOnly.user = "a";
    EXPECT_FALSE(userOnly.build(buffer, sizeof buffer)) << "a URI with a user needs a host";

    SipUri bracket;
    ASSERT_TRUE(bracket.parse("sip:b@h>"));
    EXPECT_FALSE(bracket.build(buffer, sizeof buffer)) << "a bracket would end the URI of a header early";
    SipUri at;
    ASSERT_TRUE(at.parse("sip:@h@"));
    EXPECT_EQ(at.host.view(), "h@");
    EXPECT_FALSE(at.build(buffer, sizeof buffer)) << "the host would read back as a user";
    ASSERT_TRUE(at.parse("sips:@h:@x"));
    EXPECT_EQ(at.port.view(), "@x");
    EXPECT_FALSE(at.build(buffer, sizeof buffer)) << "the host and port would read back as a user";
}

TEST(SipUri, EqualityIgnoresTheSchemeOnly) {
    SipUri a, b;
    ASSERT_TRUE(a.parse("sip:x@h:1"));
    ASSERT_TRUE(b.parse("SIPS:x@h:1"));
    EXPECT_TRUE(a.equals(b));
    b.param.name = "lr";
    EXPECT_FALSE(a.equals(b));
    b.clear();
    ASSERT_TRUE(b.parse("sip:X@h:1"));
    EXPECT_FALSE(a.equals(b));
}
