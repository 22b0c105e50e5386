// The frame: framing limits, types and counters, round trips, golden vectors, order and check rules,
// the prototype registry, the open texts and a stream split anywhere.
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "NetTestSupport.h"
#include "platform/msgbox.h"

using namespace nettest;

namespace {

// Frames are built and taken apart in memory, with no socket: one BareConnect turns payloads into
// frames through getWrite, another takes the bytes through OnReceive or deliverStream, and a
// RecordingIo keeps what was delivered. Outcomes are read from that list, from the connection's
// counters, key and close count, and from the text in printed(). Sequence numbers belong to a
// connection and start at 0, so the order of getWrite calls decides which index a frame carries. A
// receiver unscrambles in the caller's buffer, so a test that needs the sent bytes later copies
// them first.
constexpr std::uint32_t kKey = 0x5EC0FFEEu;

class net_frame : public ::testing::Test {
protected:
    // The printed text outlasts a single test, so it is emptied here; otherwise a search of
    // printed() could match a line left by an earlier test.
    void SetUp() override {
        clearPrinted();
        registerKindsOnce();
    }
    RecordingIo sender;
    RecordingIo receiver;
};

// The loop variable is unsigned because a signed char above 0x7f would make c >> 4 a negative
// index. Byte 0xAF gives digits[10] and digits[15], "af".
std::string hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Digits are taken in pairs, so "0aff" becomes two bytes and a lone last digit is dropped. A pair
// such as "zz" makes std::stoi throw.
std::string unhex(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

// A frame is the payload plus an 8-byte header, and 6144 bytes is the largest one made: 6136 + 8
// fits, 6137 is refused with an empty result. A length of -1 means a C string sent with its
// terminator, so "aaa" gives 3 + 1 + 8 = 12.
TEST_F(net_frame, LengthLimitsOfFraming) {
    BareConnect conn(IoConnect::KIND_TCP_CLIENT, &sender, kKey);
    struct Case {
        int payload;
        int len;       // as passed
        std::size_t frame;  // 0: refused
    } cases[] = {{6136, 6136, 6144}, {6137, 6137, 0}, {1, 1, 9}, {0, 0, 0}, {3, -1, 12}};
    for (const Case& c : cases) {
        const std::string data = std::string(static_cast<std::size_t>(c.payload), 'a');
        EXPECT_EQ(conn.getWrite(data.c_str(), c.len, 0).size(), c.frame) << c.payload << " " << c.len;
    }
    EXPECT_TRUE(conn.getWrite(nullptr, 5, 0).empty());

    const std::string tooLong(6137, 'a');
    clearPrinted();
    // The sending call keeps the same limit as getWrite: it reports the refusal and hands nothing
    // on to the transport.
    conn.__send(tooLong.data(), 6137, nullptr);
    EXPECT_NE(printed().find("__Send no"), std::string::npos);
    EXPECT_TRUE(conn.sent.empty());
}

// On a kind 0 connection '!' gives type 1 and '-' type 2, and both draw from the express counter,
// while plain payloads draw from the ordinary one. On kind 2 an unmarked payload is already type
// 2. An '@' payload is type 3 and advances neither counter.
TEST_F(net_frame, TypeComesFromTheFirstByteAndPicksItsCounter) {
    struct Case {
        int kind;
        const char* payload;
        int type;
        std::uint32_t index;
    };
    // One connection per kind; rows in sending order.
    const Case cases[] = {
        {0, "a", 0, 0}, {0, "!b", 1, 0}, {0, "-c", 2, 1}, {0, "d", 0, 1}, {0, "@e", 3, 77},
        {2, "a", 2, 0}, {2, "b", 2, 1},  {2, "!c", 1, 2},
    };
    BareConnect tcp(0, &sender, kKey);
    BareConnect udp(2, &sender, kKey);
    for (const Case& c : cases) {
        BareConnect& conn = c.kind == 0 ? tcp : udp;
        // The caller's 77 may appear only in the '@' row, where it is the index itself; the other
        // rows must take theirs from a counter.
        const std::string f = conn.getWrite(c.payload, -1, 77);
        const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(f.data()));
        EXPECT_EQ(h.type, c.type) << c.payload;
        EXPECT_EQ(h.index, c.index) << c.payload;
        EXPECT_EQ(h.length, static_cast<int>(f.size()));
    }
    // The counters hold the next index to use: "a" and "d" moved the first to 2, "!b" and "-c" the
    // second to 2, and the three udp rows moved only the express one.
    EXPECT_EQ(tcp.writeIndex(), 2u);
    EXPECT_EQ(tcp.writeIndexExpress(), 2u);
    EXPECT_EQ(udp.writeIndex(), 0u);
    EXPECT_EQ(udp.writeIndexExpress(), 3u);
}

TEST_F(net_frame, EveryTypeAndLengthRoundTripsAcrossTheKeyThreshold) {
    const int lengths[] = {1, 2, 3, 4, 5, 64, 1000, 6136};
    const char firsts[] = {'a', '!', '-', '@'};
    for (char first : firsts) {
        // A new pair for each first byte starts both ends at index 0, so an order fault in one
        // type can't spill into the next.
        BareConnect out(0, &sender, kKey);
        BareConnect in(0, &receiver, kKey);
        receiver.received.clear();
        std::vector<std::string> sentPayloads;
        // 40 frames per type: sequence numbers run past the key threshold.
        for (int i = 0; i < 40; ++i) {
            // With i % 8 the 40 frames run through the eight lengths five times, so each length is
            // met at early and late sequence numbers.
            std::string payload(static_cast<std::size_t>(lengths[i % 8]), '\0');
            for (std::size_t j = 0; j < payload.size(); ++j) payload[j] = static_cast<char>(i * 31 + j * 7);
            // The marker is set after the fill loop, which would otherwise overwrite it and change
            // the frame's type. The filler holds arbitrary bytes, zeros among them, which is why
            // the length is passed explicitly.
            payload[0] = first;
            sentPayloads.push_back(payload);
            std::string f = out.getWrite(payload.data(), static_cast<int>(payload.size()), static_cast<unsigned long>(i));
            EXPECT_NE(f.substr(8), payload.size() > 1 ? payload : std::string("?")) << "payload left plain";
            EXPECT_EQ(in.OnReceive(f.data(), static_cast<int>(f.size()), nullptr), static_cast<int>(f.size()));
        }
        // The marker byte belongs to the payload and is delivered with it, so whole strings can be
        // compared, in order.
        EXPECT_EQ(receiver.received, sentPayloads) << first;
    }
}

TEST_F(net_frame, GoldenVectorsFreezeTheScrambler) {
    std::ifstream file(std::string(std::getenv("QEL_TEST_DATA")) + "/golden_frames.txt");
    ASSERT_TRUE(file.good());
    std::string line;
    int rows = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int type = 0;
        std::uint32_t index = 0;
        std::uint32_t key = 0;
        std::string payloadHex, frameHex;
        // std::hex takes effect from the key on: type and index are decimal in the file, the key
        // is hexadecimal, and the last two fields are read as text and left to unhex.
        fields >> type >> index >> std::hex >> key >> payloadHex >> frameHex;
        const std::string f = makeFrame(static_cast<std::uint8_t>(type), index, key, unhex(payloadHex));
        EXPECT_EQ(hex(f), frameHex) << line;
        // The frame is opened again as well, so the reading side is held to the same vectors as
        // the writing side.
        EXPECT_EQ(openFrame(f, key), unhex(payloadHex));
        ++rows;
    }
    // Without a minimum count, a file holding only comments or blank lines would pass with nothing
    // compared.
    EXPECT_GE(rows, 6);
}

TEST_F(net_frame, KeyEntersTypeZeroFramesOnlyFromTheThreshold) {
    const std::string payload = "keyed payload bytes";
    // The four indexes are the very first one and the three around the threshold, where a
    // comparison wrong by one would show.
    for (std::uint32_t index : {0u, frame::kKeyFromIndex - 1, frame::kKeyFromIndex, frame::kKeyFromIndex + 1}) {
        const std::string f = makeFrame(0, index, kKey, payload);
        const bool keyed = index >= frame::kKeyFromIndex;
        // Opening with a wrong key tells whether the key took part: below the threshold the
        // payload still comes out, from it on the check fails and openFrame returns an empty
        // string.
        EXPECT_EQ(openFrame(f, kKey + 1).empty(), keyed) << index;
        const std::string express = makeFrame(2, index, kKey, payload);
        // Type 2 frames stay independent of the key on both sides of the threshold, so the wrong
        // key opens them at all four indexes.
        EXPECT_EQ(openFrame(express, kKey + 1), payload) << index;
    }
}

TEST_F(net_frame, AnOldIndexIsDroppedUncounted) {
    BareConnect out(0, &sender, kKey);
    BareConnect in(0, &receiver, kKey);
    std::string f0 = out.getWrite("first", -1, 0);
    std::string f1 = out.getWrite("second", -1, 0);
    // The copy must be made before delivery, because OnReceive unscrambles f0 in place and the
    // result would no longer be a proper frame to repeat.
    std::string replay = f0;
    in.OnReceive(f0.data(), static_cast<int>(f0.size()), nullptr);
    in.OnReceive(f1.data(), static_cast<int>(f1.size()), nullptr);
    const std::uint32_t counted = Io::READLENGTH;
    clearPrinted();
    // The full size is returned although the frame is dropped: the bytes count as consumed, so a
    // stream can go on with the frame behind it.
    EXPECT_EQ(in.OnReceive(replay.data(), static_cast<int>(replay.size()), nullptr), static_cast<int>(replay.size()));
    EXPECT_EQ(Io::READLENGTH, counted);
    EXPECT_EQ(receiver.received.size(), 2u);
    // After indexes 0 and 1 the receiver expects 2, hence old=2, and the repeated frame brings 0.
    EXPECT_NE(printed().find("消息次序错误1：old=2 new=0"), std::string::npos);
}

TEST_F(net_frame, ANewIndexIsDeliveredButBreaksTheKeyOfStreams) {
    // Kinds 0 and 1 lose their key but stay open, kinds 2 and 3 carry on with the key intact, and
    // kind 4 both loses the key and closes once.
    struct Case {
        int kind;
        bool keyBroken;
        int closes;
    } cases[] = {{0, true, 0}, {1, true, 0}, {2, false, 0}, {3, false, 0}, {4, true, 1}};
    for (const Case& c : cases) {
        RecordingIo element;
        BareConnect out(0, &sender, kKey);
        BareConnect in(c.kind, &element, kKey);
        // This frame is thrown away; making it moves the sender's counter, so the next one carries
        // index 1 while the receiver still expects 0.
        out.getWrite("lost", -1, 0);
        std::string f = out.getWrite("after the gap", -1, 0);
        clearPrinted();
        in.OnReceive(f.data(), static_cast<int>(f.size()), nullptr);
        ASSERT_EQ(element.received.size(), 1u) << c.kind;
        // The frame behind the gap is still delivered. Its 14 bytes are the 13 characters and the
        // terminator that length -1 adds.
        EXPECT_EQ(element.received[0], std::string("after the gap", 14));
        EXPECT_EQ(in.keyValue() != kKey, c.keyBroken) << c.kind;
        EXPECT_EQ(in.closes, c.closes) << c.kind;
        EXPECT_NE(printed().find("消息次序错误2：old=0 new=1"), std::string::npos) << c.kind;
    }
}

TEST_F(net_frame, BadCheckClosesStreamsButKeepsAReliableUdpLink) {
    struct Case {
        int kind;
        int closes;
    } cases[] = {{0, 1}, {2, 0}, {4, 1}};
    for (const Case& c : cases) {
        RecordingIo element;
        BareConnect out(0, &sender, kKey);
        BareConnect in(c.kind, &element, kKey);
        std::string f = out.getWrite("-corrupted on the way", -1, 0);
        // Byte 12 lies behind the 8-byte header, in the payload. Flipping one bit there leaves
        // length, type and index valid, so only the check can fail.
        f[12] ^= 0x40;
        clearPrinted();
        EXPECT_EQ(in.OnReceive(f.data(), static_cast<int>(f.size()), nullptr), static_cast<int>(f.size()));
        EXPECT_TRUE(element.received.empty());
        EXPECT_EQ(in.closes, c.closes) << c.kind;
        // The state still reads connected in the rows that count a close as well, so closes is the
        // value that tells the kinds apart.
        EXPECT_EQ(in.getActive(), IoConnect::STATE_CONNECTED);
        const std::string lines = printed();
        EXPECT_NE(lines.find("!!key err"), std::string::npos);
        EXPECT_EQ(lines.find("corrupted"), std::string::npos) << "payload printed";
    }
}

namespace {
// A connection element with script text of its own, as a skin's element has.
class ScriptedIo : public RecordingIo {
public:
    // The fixed text gives the tests below something to find behind "zml=" in the printed fault.
    void getZmlstring(const char*, String* out) override { *out = "<io name=link host=127.0.0.1>"; }
};

// Received bytes as the diagnostics show them: control bytes as '.'.
std::string shown(const std::string& bytes) {
    // Codes 0 to 20 become '.', and 21 and above stay. The cast keeps bytes from 0x80 up from
    // comparing as negative and being masked too.
    std::string text = bytes;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 21) c = '.';
    }
    return text;
}
}  // namespace

TEST_F(net_frame, FrameFaultsShowTheBytesAsTheyCameAndTheElementsScript) {
    {
        SCOPED_TRACE("a lost frame on an accepted connection");
        ScriptedIo element;
        BareConnect out(0, &sender, kKey);
        BareConnect in(4, &element, kKey);
        out.getWrite("lost", -1, 0);
        // The control byte exercises the masking. The escape ends after 01 because 't' is not a
        // hexadecimal digit.
        const std::string asSent = out.getWrite("after\x01the gap", -1, 0);
        std::string f = asSent;  // the receiver unscrambles in place
        clearPrinted();
        in.OnReceive(f.data(), static_cast<int>(f.size()), nullptr);
        const std::string lines = printed();
        // An order fault shows the whole frame, header included, whereas the check fault below
        // shows only what follows the header.
        EXPECT_NE(lines.find("INDEX err[" + shown(asSent) + "]"), std::string::npos) << lines;
        EXPECT_NE(lines.find("zml=<io name=link host=127.0.0.1>"), std::string::npos) << lines;
    }
    {
        SCOPED_TRACE("a frame that fails its check");
        ScriptedIo element;
        BareConnect out(0, &sender, kKey);
        BareConnect in(0, &element, kKey);
        std::string f = out.getWrite("-password=secret", -1, 0);
        f[12] ^= 0x40;
        // Taken after the bit flip, since the log is to show the bytes the receiver got, and
        // before OnReceive, which may change the buffer.
        const std::string payloadAsSent = f.substr(8);
        clearPrinted();
        in.OnReceive(f.data(), static_cast<int>(f.size()), nullptr);
        const std::string lines = printed();
        EXPECT_NE(lines.find("buf=[" + shown(payloadAsSent) + "]"), std::string::npos) << lines;
        EXPECT_EQ(lines.find("secret"), std::string::npos) << "the clear payload stays out of the log";
        EXPECT_NE(lines.find("zml=<io name=link host=127.0.0.1>"), std::string::npos) << lines;
    }
}

TEST_F(net_frame, LengthFieldsBelowTheHeader) {
    struct Case {
        int kind;
        int lengthField;
        int closes;
    } cases[] = {{0, 7, 1}, {0, 0, 1}, {2, 7, 0}, {2, 0, 0}};
    for (const Case& c : cases) {
        BareConnect in(c.kind, &receiver, kKey);
        std::string f = makeFrame(0, 0, kKey, "payload");
        // The length is stored times 4, with the two low bits left zero here: 7 is written as 28.
        // Clearing the next byte removes the upper part of the real length, so the field reads
        // exactly 7 or 0, both below the 8-byte header.
        f[0] = static_cast<char>(c.lengthField * 4);
        f[1] = 0;
        clearPrinted();
        // Nothing is left to stall on: the bytes are dropped.
        EXPECT_EQ(in.OnReceive(f.data(), static_cast<int>(f.size()), nullptr), static_cast<int>(f.size()));
        EXPECT_EQ(in.closes, c.closes);
        EXPECT_NE(printed().find("协议长度超过合法范围[" + std::to_string(c.lengthField) + "]"), std::string::npos);
    }
}

TEST_F(net_frame, ShortInputWaitsForMore) {
    BareConnect in(0, &receiver, kKey);
    std::string f = makeFrame(0, 0, kKey, "complete");
    // Seven bytes don't even complete the header, and one byte short of the frame is no better: 0
    // means nothing was consumed and the caller must keep the bytes.
    EXPECT_EQ(in.OnReceive(f.data(), 7, nullptr), 0);
    EXPECT_EQ(in.OnReceive(f.data(), static_cast<int>(f.size()) - 1, nullptr), 0);
    EXPECT_TRUE(receiver.received.empty());
}

TEST_F(net_frame, FramesSplitAtEveryOffsetArriveTheSame) {
    BareConnect out(0, &sender, kKey);
    std::string stream;
    const std::vector<std::string> payloads = {"one", std::string(300, 'x'), "!three", "four"};
    for (const auto& p : payloads) stream += out.getWrite(p.data(), static_cast<int>(p.size()), 0);
    // Both ends are included, so one of the two calls may get an empty buffer. The frames take 11
    // + 308 + 14 + 12 = 345 bytes, which makes 346 splits.
    for (std::size_t split = 0; split <= stream.size(); ++split) {
        RecordingIo element;
        BareConnect in(0, &element, kKey);
        std::string buffer = stream.substr(0, split);
        const int used = in.deliverStream(buffer.data(), static_cast<int>(buffer.size()));
        // What the first call left must go in front of the rest. Split at 15, the first frame uses
        // 11 bytes and the 4 bytes of the second are carried over.
        buffer = buffer.substr(static_cast<std::size_t>(used)) + stream.substr(split);
        EXPECT_EQ(in.deliverStream(buffer.data(), static_cast<int>(buffer.size())), static_cast<int>(buffer.size()));
        EXPECT_EQ(element.received, payloads) << "split at " << split;
    }
}

namespace {
// The mark survives clone(), so an object made by the registry reveals which of two prototypes it
// came from.
class MarkedConnect : public IoConnect {
public:
    explicit MarkedConnect(int value) : mark(value) {}
    IoConnect* clone() override { return new MarkedConnect(mark); }
    int mark;
};
}  // namespace

TEST_F(net_frame, RegisteringAKindTwiceAlertsAndTheLaterWins) {
    const int kind = 9;
    platform::clearRecordedMessageBoxes();
    IoConnect::REG(kind, new MarkedConnect(1));
    IoConnect::REG(kind, new MarkedConnect(2));
    const auto boxes = platform::recordedMessageBoxes();
    // Exactly one box: the first registration is silent and only the second alerts.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "IoConnect::REG this index has reg 9");
    IoConnect* made = IoConnect::__NEW(kind, &receiver);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(static_cast<MarkedConnect*>(made)->mark, 2);
    // clone() copies only the mark, so kind and element must have been set by __NEW after cloning.
    EXPECT_EQ(made->getKind(), kind);
    EXPECT_EQ(made->getIo(), &receiver);
    delete made;
    // A kind with no prototype gives null, which callers have to check before use.
    EXPECT_EQ(IoConnect::__NEW(8, &receiver), nullptr);
    EXPECT_EQ(IoConnect::__NEW(42, &receiver), nullptr);
}

namespace {
// Both ways of opening only note host and port and report success, so the parsing can be tested
// without a network. An empty host with port 0 afterwards means that neither was called.
class OpenRecorder : public BareConnect {
public:
    OpenRecorder() : BareConnect(1, nullptr, 0) {}
    int open(const char* host, int port) override {
        // A server text with a port but no address passes a null host; "(none)" tells that apart
        // from no call at all.
        openedHost = host ? host : "(none)";
        openedPort = port;
        return 1;
    }
    int connectto(const char* host, int port) override {
        openedHost = host;
        openedPort = port;
        return 1;
    }
    std::string openedHost;
    int openedPort = 0;
};
}  // namespace

TEST_F(net_frame, OpenTexts) {
    struct Case {
        bool server;
        const char* text;
        int result;
        const char* host;
        int port;
        const char* className;
    } cases[] = {
        {false, "127.0.0.1:5000;more text", 1, "127.0.0.1", 5000, ""},
        {false, "localhost:6000", 1, "127.0.0.1", 6000, ""},
        {false, "no port here", 0, "", 0, ""},
        {true, "port=5000;class=room", 1, "(none)", 5000, "room"},
        {true, "127.0.0.1:7000;class=player", 1, "127.0.0.1", 7000, "player"},
        {true, "class=room", 0, "", 0, "room"},
    };
    for (const Case& c : cases) {
        OpenRecorder conn;
        const std::string callerText = c.text;
        std::string copy = callerText;
        clearPrinted();
        EXPECT_EQ(c.server ? conn.__openserver(copy.c_str()) : conn.__open(copy.c_str()), c.result) << c.text;
        // Parsing must leave the caller's text as it was, so the buffer passed in is compared with
        // an untouched copy.
        EXPECT_EQ(copy, callerText);
        EXPECT_EQ(conn.openedHost, c.host) << c.text;
        EXPECT_EQ(conn.openedPort, c.port) << c.text;
        EXPECT_EQ(conn.className(), c.className) << c.text;
    }
    clearPrinted();
    std::string host;
    int port = 0;
    EXPECT_FALSE(IoConnect::getIpAndPort("nowhere", host, port));
    EXPECT_NE(printed().find("未定义连接的端口[nowhere]"), std::string::npos);
}

TEST_F(net_frame, GreetingBeforeTheKeyThresholdReadsWithoutTheKey) {
    // An accepting side greets with its own key at sequence number 0; the client, still holding its own
    // key, takes the greeting and from then on uses the key it carried.
    RecordingIo client;
    client.setGroup(true);
    client.open("self:://client");  // marks the element a client without a transport
    auto* driver = new BareConnect(0, &client, client.identity());
    // The link starts in the state before the greeting; taking the greeting is what moves it to
    // connected.
    driver->setState(IoConnect::STATE_LINKED);
    client.__setConnectDriver(driver);

    std::string hi = makeFrame(0, 0, 0xABCDEF12u, greetingCall(0xABCDEF12u));
    driver->OnReceive(hi.data(), static_cast<int>(hi.size()), nullptr);
    EXPECT_EQ(driver->getActive(), IoConnect::STATE_CONNECTED);
    EXPECT_EQ(driver->keyValue(), 0xABCDEF12u);
    EXPECT_TRUE(client.isConnected());
    EXPECT_EQ(client.ioData().ioKey, 0xABCDEF12u);

    // A second greeting on the same link is not taken.
    std::string again = makeFrame(0, 1, 0xABCDEF12u, greetingCall(0x11111111u));
    // This frame is in order, with index 1 and the current key, so the key stays because the
    // greeting is ignored and not because the frame failed its check.
    driver->OnReceive(again.data(), static_cast<int>(again.size()), nullptr);
    EXPECT_EQ(driver->keyValue(), 0xABCDEF12u);
}

TEST_F(net_frame, EveryElementHasItsOwnNonZeroKey) {
    // Other elements may be alive already, so the counts are relative to this one.
    const std::size_t before = Io::liveIdentityCount();
    {
        // The vector lives in an inner block so that the 200 elements are destroyed, and their
        // identities given back, before the last count.
        std::vector<std::unique_ptr<Io>> elements;
        std::set<std::uint32_t> keys;
        for (int i = 0; i < 200; ++i) {
            elements.push_back(std::make_unique<Io>());
            EXPECT_NE(elements.back()->identity(), 0u);
            keys.insert(elements.back()->identity());
        }
        EXPECT_EQ(keys.size(), 200u);
        EXPECT_EQ(Io::liveIdentityCount(), before + 200);
    }
    EXPECT_EQ(Io::liveIdentityCount(), before);
}
