/*
 * Checks the SDP model from both sides: which lines parseLine takes and what it stores, then what
 * build() writes and when it refuses. Most tests fill a model through parseLine instead of setting
 * members, so a parser change can also show up in the build tests. Each test creates its own
 * models, which keeps list entries from one case out of another.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdp/SdpDescription.h"

using namespace sipphone;

// The refused lines each miss one rule: too few words, an unknown word, a missing colon or equals
// sign, nothing after the slash, or a line letter that the parser does not handle.
TEST(SdpDescription, LinesKeptAndRefused) {
    struct Case {
        const char* line;
        bool accepted;
    } cases[] = {
        {"v=0", true}, {"v=1", false}, {"o=- 1 2 IN IP4 h", true}, {"o=- 1 2 IN IP4", false},
        {"s=session", true}, {"i=info", true}, {"u=http://x", true}, {"e=a@b", true}, {"p=+1 555", true},
        {"z=0 0", true}, {"c=IN IP4 10.0.0.1", true}, {"c=IN IP4", false}, {"c=IN IP4 224.2.1.1/", false},
        {"t=0 0", true}, {"t=0", false}, {"b=AS:64", true}, {"b=X-YZ:1", false}, {"b=AS64", false},
        {"k=prompt", true}, {"k=base64:a2V5", true}, {"k=pgp:x", false}, {"k=nothing", false},
        {"m=audio 5004 RTP/AVP 0 8", true}, {"m=audio 5004 RTP/AVP", false},
        {"m=application 9 UDP 1", false}, {"m=audio 9 TCP 0", false}, {"a=sendrecv", true},
        {"r=604800 3600 0", false}, {"w=x", false}, {"v", false}, {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new model per line means that no verdict can depend on an earlier line.
        SdpDescription sdp;
        EXPECT_EQ(sdp.parseLine(c.line), c.accepted);
    }
}

// The lines are deliberately out of the usual SDP order, which parseLine does not check.
// Lower-case "in ip6" shows that case is ignored.
TEST(SdpDescription, ParsedValues) {
    SdpDescription sdp;
    for (const char* line : {"o=alice 2890844526 2890844527 in ip6 ::1", "c=IN IP6 ::2",
                             "c=IN IP4 224.2.1.1/127", "m=audio 49170/2 RTP/AVP 0 18", "b=A:128",
                             "k=base64:a2V5OnZhbA==", "t=1 2 3 4", "a=rtpmap:0 PCMU/8000", "a=ptime"})
        ASSERT_TRUE(sdp.parseLine(line)) << line;
    EXPECT_EQ(sdp.originUser.view(), "alice");
    EXPECT_EQ(sdp.sessionVersion.view(), "2890844527");
    EXPECT_EQ(sdp.originNetworkType, SdpToken::In);
    EXPECT_EQ(sdp.originAddressType, SdpToken::Ip6);
    ASSERT_EQ(sdp.connections.size(), 2u);
    EXPECT_EQ(sdp.connections[0].addressType, SdpToken::Ip6);
    // The part after the slash must leave the address and appear only as ttl.
    EXPECT_EQ(sdp.connections[1].address.view(), "224.2.1.1");
    EXPECT_EQ(sdp.connections[1].ttl, 127);
    ASSERT_EQ(sdp.media.size(), 1u);
    EXPECT_EQ(sdp.media[0].port, 49170);
    EXPECT_EQ(sdp.media[0].portCount, 2);
    EXPECT_EQ(sdp.media[0].formats, (std::vector<std::int32_t>{0, 18}));
    ASSERT_EQ(sdp.bandwidths.size(), 1u);
    // The line said "A", which is accepted as a shortened "AS".
    EXPECT_EQ(sdp.bandwidths[0].modifier, SdpToken::As);
    EXPECT_EQ(sdp.bandwidths[0].value, 128);
    EXPECT_EQ(sdp.key.method, SdpToken::Base64);
    // The expected text is the same base64 as in the line, so the parser must not decode it.
    EXPECT_EQ(sdp.key.key.view(), "a2V5OnZhbA==");
    EXPECT_EQ(sdp.times[0].further, (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(sdp.attributes[0].name.view(), "rtpmap");
    EXPECT_EQ(sdp.attributes[0].value.view(), "0 PCMU/8000");
    EXPECT_EQ(sdp.attributes[1].value.view(), "");

    // A second model is used because a model holds one key; parsing k=prompt above would overwrite
    // the base64 key.
    SdpDescription prompt;
    ASSERT_TRUE(prompt.parseLine("k=prompt"));
    EXPECT_EQ(prompt.key.method, SdpToken::Prompt);
    EXPECT_TRUE(prompt.key.key.empty());
}

TEST(SdpDescription, BuildsTheOfferText) {
    SdpDescription sdp;
    for (const char* line : {"v=0", "o=qel 123 456 IN IP4 10.0.0.1", "s=call", "i=information", "u=http://u",
                             "e=a@b", "b=AS:64", "k=prompt", "c=IN IP4 224.2.1.1/127", "t=0 0",
                             "m=audio 8000/2 RTP/AVP 0 18 101", "a=rtpmap:101 telephone-event/8000", "a=sendrecv"})
        ASSERT_TRUE(sdp.parseLine(line)) << line;
    ASSERT_TRUE(sdp.build());
    // The expected text differs from the input on purpose. The u, e, b and k lines are parsed but
    // not written, the address loses "/127" and the port loses "/2". An exact comparison also
    // fixes the line order and the CRLF ends.
    EXPECT_EQ(sdp.text.view(), "v=0\r\n"
                               "o=qel 123 456 IN IP4 10.0.0.1\r\n"
                               "s=call\r\n"
                               "i=information\r\n"
                               "c=IN IP4 224.2.1.1\r\n"
                               "t=0 0\r\n"
                               "m=audio 8000 RTP/AVP 0 18 101\r\n"
                               "a=rtpmap:101 telephone-event/8000\r\n"
                               "a=sendrecv:\r\n");
}

TEST(SdpDescription, BuildFailures) {
    // Nothing is parsed, so both origin tokens are still None.
    SdpDescription noOrigin;
    EXPECT_FALSE(noOrigin.build()) << "the origin needs IN and IP4 or IP6";

    SdpDescription badConnection;
    ASSERT_TRUE(badConnection.parseLine("o=- 1 1 IN IP4 h"));
    // Unknown network and address words pass the parser as None; the refusal comes only from
    // build().
    ASSERT_TRUE(badConnection.parseLine("c=ATM NSAP x"));
    EXPECT_FALSE(badConnection.build());

    SdpDescription tooLong;
    ASSERT_TRUE(tooLong.parseLine("o=- 1 1 IN IP4 h"));
    // Each attribute line takes 35 characters with its line end, so twenty need 700, well past the
    // limit of 511. Every single value still fits its own field.
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(tooLong.parseLine("a=rtpmap:101 telephone-event/8000"));
    EXPECT_FALSE(tooLong.build());
    // A failed build must not leave a cut-off body behind.
    EXPECT_TRUE(tooLong.text.empty());

    SdpDescription unsafe;
    ASSERT_TRUE(unsafe.parseLine("o=- 1 1 IN IP4 h"));
    // The parser keeps the bare carriage return, but build() must refuse it: written out, it could
    // break the line structure of the body.
    ASSERT_TRUE(unsafe.parseLine("s=a\rb"));
    EXPECT_FALSE(unsafe.build());
}

// One media line and one attribute stand for the lists; an entry that survived clear() would turn
// up in the next description built from the same object.
TEST(SdpDescription, ClearEmptiesEveryList) {
    SdpDescription sdp;
    ASSERT_TRUE(sdp.parseLine("m=audio 1 RTP/AVP 0"));
    ASSERT_TRUE(sdp.parseLine("a=x"));
    sdp.clear();
    EXPECT_TRUE(sdp.media.empty());
    EXPECT_TRUE(sdp.attributes.empty());
}

// The second case moves a lone byte each way: 0xFF000000 becomes 255, and 0x80 becomes 0x80000000,
// or 2147483648, which would turn negative if handled as a signed 32-bit number. The all-ones word
// reads the same reversed and gives the longest result, ten digits, which must fit the
// 15-character fields.
TEST(SdpDescription, OriginFromTheClockReversesEachWordsBytes) {
    struct Case {
        std::uint32_t seconds, fraction;
        const char* id;
        const char* version;
    } cases[] = {
        {0x01020304u, 0, "67305985", "0"},
        {0xFF000000u, 0x00000080u, "255", "2147483648"},
        {0xFFFFFFFFu, 0x12345678u, "4294967295", "2018915346"},
    };
    for (const Case& c : cases) {
        SdpDescription sdp;
        sdp.setOriginFromClock(c.seconds, c.fraction);
        EXPECT_EQ(sdp.sessionId.view(), c.id);
        EXPECT_EQ(sdp.sessionVersion.view(), c.version);
    }
}
