/*
 * Exercises real UDP sockets over loopback, from binding a port through sending, receiving and
 * closing to binding again. Fixed-port tests first ask freeRun for ports it could just bind, then
 * hold some of them with holdPort to force the port search past them; the others open with 0, 0
 * and read the chosen port from boundPort. Opening reports 1 or 0, while a receive reports a byte
 * count, so the tests tell apart the meanings of 0 and -1 in each kind of receive. Receives that
 * expect a datagram mostly use a timeout, so a lost one fails the test instead of hanging it.
 */
#include "net/NetSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "NetTestSupport.h"
#include "platform/clock.h"

namespace media {
namespace {

using testing::freeRun;
using testing::holdPort;
using testing::loopback;

// Port 10000 may belong to another program on the machine, so both outcomes pass: a bind of
// exactly that port, or a failure that reports a bind error.
TEST(NetSocketTest, SinglePortRangeBindsExactlyThatPortOrFails) {
    NetSocket socket;
    if (socket.Open(10000, 10000) == 1) {
        EXPECT_EQ(socket.boundPort(), 10000);
        NetSocket second;
        EXPECT_EQ(second.Open(10000, 10000), 0) << "a port is never shared";
        EXPECT_TRUE(second.hasError());
        // rfind with position 0 can only match at the start, so this checks the prefix and leaves
        // the rest of the error text open.
        EXPECT_EQ(std::string(second.lastError()).rfind("err(bind): ", 0), 0u) << second.lastError();
        EXPECT_FALSE(second.isOpen());
    } else {
        EXPECT_EQ(std::string(socket.lastError()).rfind("err(bind): ", 0), 0u);
    }
}

TEST(NetSocketTest, TakenPortsAreSkippedUpward) {
    // 12000 as in the classroom's range, or the next run of free ports when another program holds it.
    const auto base = freeRun(12000, 11);
    // freeRun returns an empty optional when it finds no run, so this must stop the test before
    // base is dereferenced.
    ASSERT_TRUE(base);
    // Both holders must live until the end of the test, or the search would stop early. With base
    // 12000 they keep 12000 and 12001, so Open over 12000 to 12010 has to settle on 12002.
    auto first = holdPort(*base);
    auto second = holdPort(static_cast<std::uint16_t>(*base + 1));
    ASSERT_TRUE(first && second);
    NetSocket socket;
    ASSERT_EQ(socket.Open(*base, static_cast<std::uint16_t>(*base + 10)), 1) << socket.lastError();
    EXPECT_EQ(socket.boundPort(), *base + 2);
    EXPECT_FALSE(socket.hasError());
}

// Checks what a 0 in the range means. Two zeros select the variant's default range. A low port
// alone is a starting point for MediaLibrary, which searches up to 32766, but the single candidate
// for Roomlink and Voicelink.
TEST(NetSocketTest, RangeRulesByVariant) {
    const auto base = freeRun(23000, 2);
    ASSERT_TRUE(base);
    // Held through the whole table: base is refused in each row while base + 1 stays available.
    auto taken = holdPort(*base);
    ASSERT_TRUE(taken);
    struct Case {
        const char* what;
        Variant variant;
        std::uint16_t low, high;
        int result;
        // Rows that expect a failure put 0 here, and the loop doesn't read it for them.
        int lowest, highest;  // where the bound port must lie
    };
    const Case cases[] = {
        {"media, both 0", Variant::MediaLibrary, 0, 0, 1, 6988, 32766},
        {"classroom, both 0", Variant::Roomlink, 0, 0, 1, 5060, 65534},
        {"media, low only goes on upward", Variant::MediaLibrary, *base, 0, 1, *base + 1, 32766},
        {"classroom, low only is that port", Variant::Voicelink, *base, 0, 0, 0, 0},
        {"classroom, free low only", Variant::Roomlink, static_cast<std::uint16_t>(*base + 1), 0, 1, *base + 1,
         *base + 1},
        {"media, low above the default top", Variant::MediaLibrary, 40000, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new socket per row, gone before the next one: the third row may take base + 1, which
        // the fifth row needs free.
        NetSocket socket(c.variant);
        ASSERT_EQ(socket.Open(c.low, c.high), c.result) << socket.lastError();
        if (c.result == 1) {
            EXPECT_GE(socket.boundPort(), c.lowest);
            EXPECT_LE(socket.boundPort(), c.highest);
        }
    }
}

// Without a socket, sending gives kOtherError and Close gives -1, but both receives give 0, the
// same value as a timeout.
TEST(NetSocketTest, SendWithoutSocketIsAFailure) {
    NetSocket socket;
    const char byte = 'x';
    EXPECT_EQ(socket.SendTo(&byte, 1, loopback(9)), kOtherError);
    char buffer[8];
    EXPECT_EQ(socket.RecvFrom(buffer, sizeof buffer, nullptr), 0);
    // The last two arguments are seconds and microseconds, so this asks for a wait of at most 1
    // ms.
    EXPECT_EQ(socket.RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 1000), 0);
    EXPECT_EQ(socket.Close(), -1);
}

TEST(NetSocketTest, DatagramArrivesWithItsSender) {
    NetSocket sender;
    NetSocket receiver;
    ASSERT_EQ(sender.Open(0, 0), 1);
    ASSERT_EQ(receiver.Open(0, 0), 1);
    const std::string payload(160, '\x55');
    ASSERT_EQ(sender.SendTo(payload.data(), static_cast<int>(payload.size()), loopback(receiver.boundPort())),
              kSentWhole);
    char buffer[512];
    NetAddress from;
    // The two-second limit only matters if the datagram is lost; 160 bytes fit the 512-byte
    // buffer, so the count is the whole payload.
    ASSERT_EQ(receiver.RecvFromTimeout(buffer, sizeof buffer, &from, 2, 0), 160);
    EXPECT_EQ(std::string(buffer, 160), payload);
    EXPECT_STREQ(from.text, "127.0.0.1");
    EXPECT_EQ(from.hostPort(), sender.boundPort());
}

// A poller's receive: what waits, in order (an empty datagram as 0), then "nothing", never a wait, on a
// socket left blocking; without a socket, nothing.
TEST(NetSocketTest, WaitingDatagramsAreTakenWithoutWaiting) {
    NetSocket sender;
    NetSocket receiver;
    ASSERT_EQ(sender.Open(0, 0), 1);
    ASSERT_EQ(receiver.Open(0, 0), 1);
    char buffer[64];
    std::uint32_t ip = 0;
    std::uint16_t port = 0;
    // kNothingWaiting has to differ from 0, because 0 is the length of an empty datagram, as
    // received further down.
    EXPECT_EQ(receiver.RecvWaiting(buffer, sizeof buffer, &ip, &port), NetSocket::kNothingWaiting);
    ASSERT_EQ(sender.SendTo("abc", 3, loopback(receiver.boundPort())), kSentWhole);
    ASSERT_EQ(sender.SendTo("", 0, loopback(receiver.boundPort())), kSentWhole);
    // Loopback delivers at once; a timed receive of nothing would say so otherwise.
    ASSERT_EQ(receiver.RecvWaiting(buffer, sizeof buffer, &ip, &port), 3);
    EXPECT_EQ(std::string(buffer, 3), "abc");
    EXPECT_EQ(ip, loopback(0).ip);
    // RecvWaiting writes the port in network byte order, hence ntohs before comparing it with
    // boundPort, which is in host order.
    EXPECT_EQ(ntohs(port), sender.boundPort());
    EXPECT_EQ(receiver.RecvWaiting(buffer, sizeof buffer, &ip, &port), 0) << "the empty datagram";
    // Only the receive on the drained queue is timed. The 50 ms bound leaves room for a busy
    // machine yet would expose a real wait.
    const std::int64_t start = platform::monotonicMs();
    EXPECT_EQ(receiver.RecvWaiting(buffer, sizeof buffer, &ip, &port), NetSocket::kNothingWaiting);
    EXPECT_LT(platform::monotonicMs() - start, 50);
    EXPECT_FALSE(receiver.nonBlocking());
    NetSocket closed;
    EXPECT_EQ(closed.RecvWaiting(buffer, sizeof buffer, &ip, &port), NetSocket::kNothingWaiting);
}

TEST(NetSocketTest, IdleTimedReceiveWaitsAndLeavesTheSocketBlocking) {
    NetSocket socket;
    ASSERT_EQ(socket.Open(0, 0), 1);
    char buffer[16];
    const std::int64_t start = platform::monotonicMs();
    EXPECT_EQ(socket.RecvFromTimeout(buffer, sizeof buffer, nullptr, 0, 100000), 0);
    const std::int64_t waited = platform::monotonicMs() - start;
    // The timeout of 100000 microseconds is 100 ms, the least that may pass; the upper bound of
    // one second is loose to tolerate scheduling delays.
    EXPECT_GE(waited, 100);
    EXPECT_LT(waited, 1000);
    EXPECT_FALSE(socket.nonBlocking());
    // Asks the kernel too, since nonBlocking() could report blocking while the descriptor still
    // carried the flag.
    EXPECT_EQ(::fcntl(socket.handle(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(NetSocketTest, SenderTextIsOverwrittenByVariantRule) {
    struct Case {
        Variant variant;
        const char* textAfter;
    };
    // MediaLibrary leaves the text alone when the address and port already match the sender;
    // Roomlink writes it again on receipt.
    const Case cases[] = {{Variant::MediaLibrary, "kept"}, {Variant::Roomlink, "127.0.0.1"}};
    for (const Case& c : cases) {
        NetSocket sender;
        NetSocket receiver(c.variant);
        ASSERT_EQ(sender.Open(0, 0), 1);
        ASSERT_EQ(receiver.Open(0, 0), 1);
        // Filled with the sender's real address and port beforehand, so the receive finds nothing
        // changed except the text.
        NetAddress from = loopback(sender.boundPort());
        std::strcpy(from.text, "kept");  // same address and port, other text
        // The second round starts from what the first receive left in from, so the rule must also
        // hold on repeated use of one address.
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(sender.SendTo("ab", 2, loopback(receiver.boundPort())), kSentWhole);
            char buffer[8];
            ASSERT_EQ(receiver.RecvFrom(buffer, sizeof buffer, &from), 2);
        }
        EXPECT_STREQ(from.text, c.textAfter);
        EXPECT_EQ(from.hostPort(), sender.boundPort());
    }
}

TEST(NetSocketTest, DatagramLongerThanTheBufferIsAnError) {
    NetSocket sender;
    NetSocket receiver;
    ASSERT_EQ(sender.Open(0, 0), 1);
    ASSERT_EQ(receiver.Open(0, 0), 1);
    ASSERT_EQ(sender.SendTo("0123456789", 10, loopback(receiver.boundPort())), kSentWhole);
    ASSERT_EQ(sender.SendTo("ok", 2, loopback(receiver.boundPort())), kSentWhole);
    char buffer[4] = {};
    // Ten bytes don't fit in four, which gives -1 instead of a cut payload. The long datagram is
    // consumed all the same, so the next receive gets "ok".
    EXPECT_EQ(receiver.RecvFromTimeout(buffer, sizeof buffer, nullptr, 2, 0), -1);
    EXPECT_EQ(receiver.RecvFromTimeout(buffer, sizeof buffer, nullptr, 2, 0), 2) << "the next one is whole";
}

TEST(NetSocketTest, ReopenKeepsRangeAndMode) {
    const auto base = freeRun(24000, 3);
    ASSERT_TRUE(base);
    NetSocket socket;
    ASSERT_EQ(socket.Open(*base, static_cast<std::uint16_t>(*base + 2)), 1);
    ASSERT_EQ(socket.SetNonBlocking(true), 1);
    // Reopen takes no arguments: the range comes from the earlier Open and the mode from
    // SetNonBlocking.
    ASSERT_EQ(socket.Reopen(), 1);
    EXPECT_GE(socket.boundPort(), *base);
    EXPECT_LE(socket.boundPort(), *base + 2);
    EXPECT_TRUE(socket.nonBlocking());
    // A new descriptor starts out blocking, so the mode must be applied to it again and not just
    // remembered in the object.
    EXPECT_NE(::fcntl(socket.handle(), F_GETFL) & O_NONBLOCK, 0);
    char buffer[4];
    EXPECT_EQ(socket.RecvFrom(buffer, sizeof buffer, nullptr), -1) << "nothing waits on a non-blocking socket";
}

TEST(NetSocketTest, ReopenOnBoundPortKeepsThePortWhenALowerOneIsFreed) {
    const auto base = freeRun(24100, 3);
    ASSERT_TRUE(base);
    auto holder = holdPort(*base);
    ASSERT_TRUE(holder);
    NetSocket socket;
    // With base held, the search moves up one port; for base 24100 the socket gets 24101.
    ASSERT_EQ(socket.Open(*base, 0), 1);
    ASSERT_EQ(socket.boundPort(), *base + 1);
    ASSERT_EQ(socket.SetNonBlocking(true), 1);
    // From here on the two ways of reopening differ: a search from the start of the range would
    // now find base free.
    holder.reset();

    ASSERT_EQ(socket.ReopenOnBoundPort(), 1) << socket.lastError();
    EXPECT_EQ(socket.boundPort(), *base + 1) << "the advertised port, not the freed lower one";
    EXPECT_TRUE(socket.nonBlocking());
    NetSocket sender;
    ASSERT_EQ(sender.Open(0, 0), 1);
    // Sending to the old port number shows that the reopened socket really receives there. The
    // timed receive still waits although the socket is non-blocking.
    ASSERT_EQ(sender.SendTo("abc", 3, loopback(static_cast<std::uint16_t>(*base + 1))), kSentWhole);
    char buffer[8];
    EXPECT_EQ(socket.RecvFromTimeout(buffer, sizeof buffer, nullptr, 2, 0), 3);

    // Once the range is reopened from its start, the freed lower port is taken again: the range kept.
    ASSERT_EQ(socket.Reopen(), 1);
    EXPECT_EQ(socket.boundPort(), *base);
}

TEST(NetSocketTest, ReopenOnBoundPortWithoutABoundPortFails) {
    const auto base = freeRun(24200, 1);
    ASSERT_TRUE(base);
    NetSocket never;
    // With no port to return to, the call must fail and not fall back to a search, and it reports
    // this as a bind error.
    EXPECT_EQ(never.ReopenOnBoundPort(), 0);
    EXPECT_FALSE(never.isOpen());
    EXPECT_EQ(std::string(never.lastError()).rfind("err(bind): ", 0), 0u) << never.lastError();

    NetSocket closed;
    ASSERT_EQ(closed.Open(*base, 0), 1);
    // Close gives 0 for an open socket and also forgets the bound port, which is why the reopen
    // below fails.
    ASSERT_EQ(closed.Close(), 0);
    EXPECT_EQ(closed.ReopenOnBoundPort(), 0) << "a closed socket has no port to keep";
    EXPECT_FALSE(closed.isOpen());
}

}  // namespace
}  // namespace media
