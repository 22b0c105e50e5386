/*
 * Checks that envelopes open to the content they were made from, and which inputs count as plain
 * content or as failures. Stored bytes, from makeEnvelope or written out by hand, go through
 * open(), which copies them to a buffer of its own, lets openEnvelope rewrite that buffer in place
 * and takes the content from its start. The content is copied out only when the result is ok;
 * otherwise it stays empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EnvelopeMaker.h"
#include "core/files/Envelope.h"

using namespace files;

namespace {

constexpr std::uint64_t kTestKey = 0x1122334455667788ull;

struct Opened {
    EnvelopeResult result;
    std::string content;
};

Opened open(const std::string& stored, std::optional<std::uint64_t> key = kTestKey) {
    std::vector<std::uint8_t> buffer(stored.begin(), stored.end());
    // Plain content fills all of stored.size(), so its terminating zero needs this one byte more.
    buffer.push_back(0);
    Opened opened;
    opened.result = openEnvelope(buffer.data(), stored.size(), key);
    if (opened.result.ok) {
        EXPECT_EQ(0, buffer[opened.result.size]) << "the content is NUL-terminated";
        opened.content.assign(reinterpret_cast<char*>(buffer.data()), opened.result.size);
    }
    return opened;
}

}  // namespace

TEST(Envelope, DesAndXorEnvelopesOpenToTheirContent) {
    for (auto kind : {EnvelopeKind::Des, EnvelopeKind::Xor}) {
        // The lengths cover a padded single block, a full block without padding, a part block
        // after full ones, and many blocks of bytes above 0x7F.
        for (std::string content : {std::string("x"), std::string("exactly8"), std::string("some script text;\n"),
                                    std::string(1000, '\x9C')}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + " " + std::to_string(content.size()));
            Opened opened = open(makeEnvelope(kind, content, kTestKey));
            ASSERT_TRUE(opened.result.ok) << opened.result.error;
            EXPECT_EQ(content, opened.content);
        }
    }
}

TEST(Envelope, WrongKeyGivesOtherBytesNotTheContent) {
    // Flips a key bit that DES uses (the lowest bit of each key byte is parity and is ignored).
    std::string content = "secret content of a script";
    // The envelope carries nothing that tells a wrong key from the right one, so opening still
    // reports ok with the right length; only the bytes differ.
    Opened opened = open(makeEnvelope(EnvelopeKind::Des, content, kTestKey), kTestKey ^ 0x0200000000000000ull);
    ASSERT_TRUE(opened.result.ok);
    EXPECT_EQ(content.size(), opened.content.size());
    EXPECT_NE(content, opened.content);
}

TEST(Envelope, PlainContentStaysAsItIs) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"seven bytes with a DES tag", std::string("DES\0abc", 7)},
        {"lower-case tag", std::string("des\0", 4) + std::string(12, 'x')},
        {"ordinary text", "hello world, this is text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Opened opened = open(c.bytes);
        ASSERT_TRUE(opened.result.ok);
        EXPECT_EQ(c.bytes, opened.content);
    }
}

TEST(Envelope, LengthZeroIsEmptyContent) {
    Opened opened = open(std::string("XOR\0\0\0\0\0", 8));
    ASSERT_TRUE(opened.result.ok);
    EXPECT_EQ(0u, opened.result.size);
}

TEST(Envelope, LengthBeyondTheBodyOrMissingKeyFails) {
    std::string stored = makeEnvelope(EnvelopeKind::Des, "sixteen bytes!!!", kTestKey);
    // Length 17 needs 24 body bytes; only 16 are there.
    std::string tooLong = stored;
    tooLong[4] = 17;
    EXPECT_FALSE(open(tooLong).result.ok);
    std::string huge = stored;
    // Byte 7 is the top byte of the length, which becomes 0xFF000010: far beyond the 16 body
    // bytes, and negative if it were ever taken as a signed 32-bit number.
    huge[7] = '\xFF';
    EXPECT_FALSE(open(huge).result.ok);
    EXPECT_FALSE(open(stored, std::nullopt).result.ok);
    // A length that fits exactly still opens.
    EXPECT_TRUE(open(stored).result.ok);
}
