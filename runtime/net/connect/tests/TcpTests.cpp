// The TCP client against a loopback test socket, with the manual clock driving its retries.
#include "NetTestSupport.h"
#include "net/connect/TcpClientConnect.h"
#include "platform/clock.h"

using namespace nettest;

namespace {

constexpr std::uint32_t kServerKey = 0x0BADF00Du;

// Holds one client whose link advances as the tests call update(), while the manual clock decides
// when retries fall due. The usual order is openTo, linkAndGreet, then greet.
class net_tcp : public ::testing::Test {
protected:
    void SetUp() override {
        registerKindsOnce();
        clearPrinted();
        platform::useManualClock(5'000'000);
        client.setGroup(true);
    }
    // Later tests in the same process need the real clock back.
    void TearDown() override { platform::useRealClock(); }

    void openTo(std::uint16_t port) {
        client.open(("tcp:://127.0.0.1:" + std::to_string(port)).c_str());
        driver = client.__getConnectDriver();
        // A failed ASSERT leaves this helper but not the calling test.
        ASSERT_NE(driver, nullptr);
    }
    // Looks at the state after each update, so a state entered and left within a single update
    // goes unseen. Needs openTo first, since driver is null until then.
    bool passUntilState(std::uint8_t state) {
        return waitFor([&] {
            client.update();
            return driver->getActive() == state;
        });
    }
    // Accepts the client's connection and greets it.
    int linkAndGreet(Listener& listener) {
        // This update starts the connect, so it has to run before the accept. The helper stops at
        // STATE_LINKED; the caller wraps the returned descriptor in a Peer and sends the greeting
        // with greet().
        client.update();
        const int fd = listener.acceptOne();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_GE(fd, 0);
        EXPECT_TRUE(passUntilState(IoConnect::STATE_LINKED));
        return fd;
    }
    // The greeting takes sequence number 0, so the peer's later frames start at 1.
    void greet(Peer& peer) {
        ASSERT_TRUE(peer.sendAll(makeFrame(0, 0, kServerKey, greetingCall(kServerKey))));
        ASSERT_TRUE(passUntilState(IoConnect::STATE_CONNECTED));
    }

    RecordingIo client;
    IoConnect* driver = nullptr;
};

// Letters cycle from an offset of i: payloadOf(25, 3) is "zab". Two payloads of equal size repeat
// when i differs by 26, so tests also compare sequence numbers. The first byte is a lowercase
// letter.
std::string payloadOf(int i, std::size_t size) {
    std::string p(size, '\0');
    for (std::size_t j = 0; j < size; ++j) p[j] = static_cast<char>('a' + (i + j) % 26);
    return p;
}

}  // namespace

TEST_F(net_tcp, FirstUpdateConnectsAndFramesSentBeforeTheGreetingFollowItInOrder) {
    Listener listener;
    openTo(listener.port());
    EXPECT_EQ(driver->getActive(), IoConnect::STATE_CLOSED);
    client.update();
    EXPECT_EQ(driver->getActive(), IoConnect::STATE_OPENING);
    Peer peer(listener.acceptOne());
    ASSERT_TRUE(passUntilState(IoConnect::STATE_LINKED));
    EXPECT_FALSE(client.isConnected());

    // More frames than the key threshold wait for the greeting.
    const int count = static_cast<int>(frame::kKeyFromIndex) + 24;
    for (int i = 0; i < count; ++i) {
        // Each payload is one byte longer than the one before, so a swapped or merged frame shows
        // in its size as well.
        const std::string p = payloadOf(i, 10 + i);
        driver->__send(p.data(), static_cast<int>(p.size()), nullptr);
    }
    // Nothing may leave before the greeting brings the key: every frame is still queued.
    EXPECT_EQ(driver->sendCacheSize(), static_cast<std::size_t>(count));
    greet(peer);
    EXPECT_TRUE(client.isConnected());
    client.update();
    for (int i = 0; i < count; ++i) {
        const std::string f = peer.readFrame();
        ASSERT_FALSE(f.empty()) << i;
        // Numbering starts at 0 and runs past kKeyFromIndex, so one flushed queue covers both
        // sides of the key threshold.
        EXPECT_EQ(frame::readHeader(reinterpret_cast<const unsigned char*>(f.data())).index, static_cast<std::uint32_t>(i));
        EXPECT_EQ(openFrame(f, kServerKey), payloadOf(i, 10 + i)) << i;
    }
}

TEST_F(net_tcp, RefusedConnectRetriesNoSoonerThan10001Ms) {
    openTo(closedPort());
    client.update();
    ASSERT_TRUE(passUntilState(IoConnect::STATE_CLOSED));
    // The clock has stood still since the attempt at 5,000,000. At 5,010,000 the client must still
    // wait; one millisecond more lets it try again.
    platform::advanceManualClock(10000);
    client.update();
    EXPECT_EQ(driver->getActive(), IoConnect::STATE_CLOSED);
    platform::advanceManualClock(1);
    client.update();
    EXPECT_EQ(driver->getActive(), IoConnect::STATE_OPENING);
}

TEST_F(net_tcp, PeerCloseGivesStateOneAndANewLinkTenSecondsLater) {
    Listener listener;
    openTo(listener.port());
    Peer peer(linkAndGreet(listener));
    greet(peer);
    peer.close();
    ASSERT_TRUE(passUntilState(IoConnect::STATE_CLOSED));
    EXPECT_FALSE(client.isConnected());
    EXPECT_NE(printed().find("disConnected"), std::string::npos);
    platform::advanceManualClock(10000);
    client.update();
    EXPECT_EQ(driver->getActive(), IoConnect::STATE_CLOSED);
    platform::advanceManualClock(1);
    // The first update inside linkAndGreet makes the retry that has just fallen due, and the same
    // listener accepts it.
    Peer second(linkAndGreet(listener));
    greet(second);
    EXPECT_TRUE(client.isConnected());
}

TEST_F(net_tcp, OneAndAHalfFramesDeliverTheFirstAndKeepTheHalf) {
    Listener listener;
    openTo(listener.port());
    Peer peer(linkAndGreet(listener));
    greet(peer);
    // Drops whatever the greeting left in the list, so the counts below cover the two test frames
    // alone.
    client.received.clear();
    const std::string first = makeFrame(0, 1, kServerKey, "first whole frame");
    const std::string second = makeFrame(0, 2, kServerKey, "second frame, sent in two halves");
    const std::size_t half = second.size() / 2;
    ASSERT_TRUE(peer.sendAll(first + second.substr(0, half)));
    ASSERT_TRUE(waitFor([&] {
        client.update();
        return client.received.size() == 1;
    }));
    // Further passes with no new bytes must neither deliver the half frame nor throw it away.
    for (int i = 0; i < 20; ++i) client.update();
    EXPECT_EQ(client.received.size(), 1u);
    ASSERT_TRUE(peer.sendAll(second.substr(half)));
    ASSERT_TRUE(waitFor([&] {
        client.update();
        return client.received.size() == 2;
    }));
    EXPECT_EQ(client.received[0], "first whole frame");
    EXPECT_EQ(client.received[1], "second frame, sent in two halves");
}

TEST_F(net_tcp, APeerThatStopsReadingThenReadsGetsEveryFrameWhole) {
    Listener listener;
    openTo(listener.port());
    Peer peer(linkAndGreet(listener));
    // A fixed receive buffer keeps the kernel from taking the whole stream for the peer.
    pn::setReceiveBuffer(peer.fd(), 65536);
    greet(peer);
    const int count = 1200;
    // About 7.2 MB goes out while the peer reads nothing, far beyond its 64 KB receive buffer, so
    // the remainder has to wait in the driver's queue.
    for (int i = 0; i < count; ++i) {
        const std::string p = payloadOf(i, 6000);
        client.send(p.data(), static_cast<int>(p.size()), nullptr);
    }
    EXPECT_GT(driver->sendCacheSize(), 0u) << "the socket never blocked";

    std::string got;
    int frames = 0;
    std::uint32_t index = 0;
    bool intact = true;
    // The connected client's clock pings ("CP" calls) share the stream; every other frame is data.
    const std::uint32_t pingCode = static_cast<std::uint32_t>(System::hascord("CP"));
    // A ping is 13 bytes: 'R', a four-byte code and eight more. The code is copied out because it
    // sits at an unaligned offset. Data payloads are 6000 bytes and cannot match.
    auto isPing = [&](const std::string& payload) {
        std::uint32_t code = 0;
        if (payload.size() == 13 && payload[0] == 'R') std::memcpy(&code, payload.data() + 1, 4);
        return code == pingCode && payload.size() == 13;
    };
    const bool all = waitFor(
        [&] {
            // The manual clock does not move by itself, so each pass steps it beyond the flush
            // period to let queued frames go out.
            platform::advanceManualClock(IoConnect::FLUSH_PERIOD_MS + 1);
            client.update();
            char buffer[65536];
            int r = 0;
            while ((r = pn::recvBytes(peer.fd(), buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(r));
            // Takes off every whole frame and leaves a partial one in got for the next pass. The
            // header's length counts the header too.
            while (got.size() >= frame::kHeaderSize) {
                const frame::Header h = frame::readHeader(reinterpret_cast<const unsigned char*>(got.data()));
                if (got.size() < static_cast<std::size_t>(h.length)) break;
                const std::string f = got.substr(0, static_cast<std::size_t>(h.length));
                got.erase(0, static_cast<std::size_t>(h.length));
                const std::string payload = openFrame(f, kServerKey);
                // Checked before pings are skipped, because they use up sequence numbers: data,
                // ping, data arrive as 0, 1, 2 while frames reaches only 2. Once intact is false,
                // index stops advancing, which no longer matters.
                intact = intact && h.index == index++;
                if (isPing(payload)) continue;
                intact = intact && payload == payloadOf(frames, 6000);
                ++frames;
            }
            return frames == count;
        },
        30000);
    EXPECT_TRUE(all) << frames;
    EXPECT_TRUE(intact);
    EXPECT_EQ(driver->sendCacheSize(), 0u);
}

TEST(net_tcp_errors, TraceRowsNameTheCodeAndDescribeIt) {
    struct Case {
        int code;
        const char* start;  // "" for a code without a row
    } cases[] = {
        {10054, "网络错误[WSAECONNRESET] : Connection reset by peer. \n"},
        {995, "网络错误[WSA_OPERATION_ABORTED] : OS dependent \nOverlapped operation aborted. \n"},
        {10035, "网络错误[WSAEWOULDBLOCK] : "},
        {11004, "网络错误[WSANO_DATA] : "},
        {10010, ""},
    };
    for (const Case& c : cases) {
        const std::string line = TcpEventSocket::reportError(c.code);
        // An empty start matches any line, so for 10010 the emptiness check below does the work.
        // Rows ending in " : " pin the name and leave the description open.
        EXPECT_EQ(line.substr(0, std::string(c.start).size()), c.start) << c.code;
        EXPECT_EQ(line.empty(), std::string(c.start).empty()) << c.code;
    }
    // EPIPE and ECONNRESET share 10054, so a write to a closed link reports the same code as a
    // reset.
    struct ErrnoCase {
        int error;
        int code;
    } errnos[] = {{EAGAIN, 10035}, {ECONNRESET, 10054}, {ECONNREFUSED, 10061}, {EPIPE, 10054}, {EMSGSIZE, 10040}};
    for (const ErrnoCase& e : errnos) EXPECT_EQ(pn::wsaFromErrno(e.error), e.code) << e.error;
}
