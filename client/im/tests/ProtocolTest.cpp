// The frame codec: the document's byte vectors both ways, every split of a stream, and the streams
// that must close the connection.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "im/Protocol.h"

namespace {

using namespace wobbin::protocol;
using Bytes = std::vector<std::uint8_t>;

// Takes two digits per byte, so "616263" gives "abc". The bound i + 1 < size leaves an odd last
// digit out, and an empty text gives an empty field. A pair that does not begin like a hex number
// makes std::stoi throw, which fails the test.
std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

// One entry of the document in both forms: the message parsed from its first words and the frame
// bytes that must belong to it. The line itself is kept for SCOPED_TRACE, so a failure names its
// vector.
struct Vector {
    std::string line;
    Message message;
    Bytes frame;
};

// The vectors block of PROTOCOL.md: the document and the codec cannot drift apart.
std::vector<Vector> documentVectors() {
    std::ifstream in(WOBBIN_PROTOCOL_DOCUMENT);
    std::vector<Vector> vectors;
    std::string line;
    bool inside = false;
    // Text before the opening fence is skipped and the closing fence ends the reading. If the
    // document cannot be opened the loop never runs and the list stays empty; the count checked in
    // DocumentVectorsMatchBothWays turns that into a failure.
    while (std::getline(in, line)) {
        if (line == "```vectors") {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line == "```") break;
        Vector v;
        v.line = line;
        std::istringstream words(line);
        std::string type, id, fields, colon;
        // The type is hexadecimal and the request id decimal. The fourth word only separates the
        // fields from the frame bytes and is read to step over it.
        words >> type >> id >> fields >> colon;
        v.message.type = static_cast<std::uint16_t>(std::stoul(type, nullptr, 16));
        v.message.requestId = static_cast<std::uint32_t>(std::stoul(id));
        // A lone "-" means no fields at all, which differs from one empty field. Otherwise commas
        // separate hex fields: "616263,01" gives "abc" and the byte 1, and "," gives two empty
        // fields.
        if (fields != "-") {
            std::size_t start = 0;
            while (true) {
                const std::size_t comma = fields.find(',', start);
                // For the last field comma is npos, so the count is huge and substr stops at the
                // end of the text. The test for npos therefore has to come after the push, or the
                // last field would be lost.
                v.message.fields.push_back(fromHex(fields.substr(start, comma - start)));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
        }
        std::string byte;
        while (words >> byte) v.frame.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
        vectors.push_back(std::move(v));
    }
    return vectors;
}

// Joins the frames with nothing between them, as they follow one another on a connection.
Bytes stream(const std::vector<Vector>& vectors) {
    Bytes all;
    for (const Vector& v : vectors) all.insert(all.end(), v.frame.begin(), v.frame.end());
    return all;
}

TEST(wobbin_protocol, DocumentVectorsMatchBothWays) {
    const auto vectors = documentVectors();
    // Without a fixed count an empty or shortened block would pass, since the loop would have
    // nothing to compare. Adding a vector to the document means raising this number too.
    ASSERT_EQ(vectors.size(), 13u) << "the vectors block of " << WOBBIN_PROTOCOL_DOCUMENT;
    for (const Vector& v : vectors) {
        SCOPED_TRACE(v.line);
        const auto encoded = encode(v.message);
        ASSERT_TRUE(encoded.has_value());
        EXPECT_EQ(*encoded, v.frame);
        // A new reader for each vector: bytes left over from one frame cannot complete or disturb
        // the next.
        FrameReader reader;
        std::vector<Message> decoded;
        ASSERT_TRUE(reader.feed(v.frame.data(), v.frame.size(), decoded));
        ASSERT_EQ(decoded.size(), 1u);
        EXPECT_EQ(decoded[0], v.message);
    }
}

TEST(wobbin_protocol, EverySplitOffsetGivesTheSameMessages) {
    const auto vectors = documentVectors();
    const Bytes all = stream(vectors);
    for (std::size_t first = 0; first <= all.size(); ++first) {
        // The first cut takes each offset while the second moves on from it in steps of 7, which
        // keeps the quadratic number of pairs down. Where both cuts coincide, or lie at an end,
        // feed gets zero bytes and must still return true.
        for (std::size_t second = first; second <= all.size(); second += 7) {
            FrameReader reader;
            std::vector<Message> got;
            ASSERT_TRUE(reader.feed(all.data(), first, got));
            ASSERT_TRUE(reader.feed(all.data() + first, second - first, got));
            ASSERT_TRUE(reader.feed(all.data() + second, all.size() - second, got));
            // The reader appends to got, so after three feeds it must hold the messages of the
            // whole stream, in order and without doubles.
            ASSERT_EQ(got.size(), vectors.size()) << "split at " << first << " and " << second;
            for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], vectors[i].message);
        }
    }
    // One byte at a time.
    FrameReader reader;
    std::vector<Message> got;
    for (std::uint8_t byte : all) ASSERT_TRUE(reader.feed(&byte, 1, got));
    EXPECT_EQ(got.size(), vectors.size());
}

Bytes frameOfLength(std::uint32_t length) {
    // At least 8 bytes follow the length, the smallest body a frame can have. Length 7 thus
    // arrives as 12 bytes, and the refusal must come from the number and not from a shortage of
    // bytes.
    Bytes frame(4 + std::max<std::uint32_t>(length, 8), 0);
    storeU32(frame.data(), length);
    return frame;
}

TEST(wobbin_protocol, BrokenStreamsClose) {
    const Message good{0x0002, 3, {}};
    const Bytes goodFrame = *encode(good);
    // Offsets in the frame: length at 0, type at 4, request id at 6, field count at 10, the first
    // field's length at 12 and its content at 14. The changes below overwrite single numbers at
    // these places.
    Bytes fieldPastFrame = *encode(Message{0x0004, 1, {"abc"}});
    storeU16(fieldPastFrame.data() + 12, 4);  // the field claims one byte more than its frame has
    Bytes countPastFrame = *encode(Message{0x0004, 1, {"abc"}});
    storeU16(countPastFrame.data() + 10, 2);  // a second field that is not there
    Bytes trailing = *encode(Message{0x0004, 1, {"abc"}});
    // The length grows together with the extra byte, here from 8 + 2 + 3 = 13 to 14. The frame is
    // complete by its own count, and only reading the fields shows that one byte is left.
    storeU32(trailing.data(), loadU32(trailing.data()) + 1);
    trailing.push_back(0);  // a byte after the last field
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"length 7", frameOfLength(7)},
        {"length 0", frameOfLength(0)},
        {"length 65537", frameOfLength(65537)},
        {"field past its frame", fieldPastFrame},
        {"field count past its frame", countPastFrame},
        {"bytes after the last field", trailing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader;
        std::vector<Message> got;
        EXPECT_FALSE(reader.feed(c.bytes.data(), c.bytes.size(), got));
        EXPECT_TRUE(reader.closed());
        EXPECT_FALSE(reader.error().empty());
        EXPECT_TRUE(got.empty());
        // Nothing is taken after the break, not even a good frame.
        EXPECT_FALSE(reader.feed(goodFrame.data(), goodFrame.size(), got));
        EXPECT_TRUE(got.empty());
    }
    // The head of a 65537 frame is refused at once, before any of its body arrives.
    Bytes head(4);
    // Four bytes hold the length and nothing else, so a reader that waited for the body before
    // checking would return true here.
    storeU32(head.data(), 65537);
    FrameReader reader;
    std::vector<Message> got;
    EXPECT_FALSE(reader.feed(head.data(), head.size(), got));
}

TEST(wobbin_protocol, LimitsOfTheFormat) {
    // The largest frame: 65536 bytes after the length.
    const Message largest{0x0004, 1, {std::string(65536 - 8 - 2, 'x')}};
    const auto frame = encode(largest);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(loadU32(frame->data()), 65536u);
    FrameReader reader;
    std::vector<Message> got;
    ASSERT_TRUE(reader.feed(frame->data(), frame->size(), got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], largest);
    // One byte more cannot be framed; neither can a field over 65535 bytes.
    EXPECT_FALSE(encode(Message{0x0004, 1, {std::string(65536 - 8 - 1, 'x')}}).has_value());
    EXPECT_FALSE(encode(Message{0x0004, 1, {std::string(65536, 'x')}}).has_value());
}

TEST(wobbin_protocol, UnknownTypesPassThroughAndTheStreamStaysInStep) {
    const Message unknown{0x7777, 5, {"zz"}};
    const Message known{0xC002, 0, {u32Field(2), u8Field(1)}};
    Bytes all = *encode(unknown);
    const Bytes second = *encode(known);
    all.insert(all.end(), second.begin(), second.end());
    FrameReader reader;
    std::vector<Message> got;
    ASSERT_TRUE(reader.feed(all.data(), all.size(), got));
    ASSERT_EQ(got.size(), 2u);
    // A type the codec does not know is handed on like the others. That the second message comes
    // out right shows the reader moved on by exactly the first frame's length.
    EXPECT_EQ(got[0].type, 0x7777);
    EXPECT_EQ(got[1], known);
}

TEST(wobbin_protocol, FixedWidthFields) {
    std::uint32_t value = 0;
    EXPECT_TRUE(readU32(u32Field(0x01020304), value));
    EXPECT_EQ(value, 0x01020304u);
    // The lowest byte goes first. The explicit length 4 makes the expected text independent of a
    // terminator.
    EXPECT_EQ(u32Field(0x01020304), std::string("\x04\x03\x02\x01", 4));
    // A number field must have exactly its width: three or five bytes are refused, not padded or
    // cut.
    EXPECT_FALSE(readU32("abc", value));
    EXPECT_FALSE(readU32("abcde", value));
    std::uint8_t small = 0;
    EXPECT_TRUE(readU8(u8Field(200), small));
    EXPECT_EQ(small, 200);
    EXPECT_FALSE(readU8("", small));
}

}  // namespace
