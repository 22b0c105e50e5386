// What host threads share: the peer number lent by QVSP_GetPeerPhoneNumber, and the engine's lock while
// another thread's start waits on a SOCKS5 proxy.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "engine/AudioChannel.h"
#include "engine/MediaPorts.h"
#include "engine/tests/EngineHarness.h"

namespace sipphone::testing {
namespace {

std::string ringingInvite(const std::string& number, const std::string& callId) {
    const std::string body = "v=0\r\no=peer 1 1 IN IP4 127.0.0.2\r\ns=-\r\nc=IN IP4 127.0.0.2\r\nt=0 0\r\n"
                             "m=audio 7078 RTP/AVP 18\r\n";
    return "INVITE sip:8001@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK" + callId +
           "\r\nFrom: <sip:" + number + "@127.0.0.1>;tag=t" + callId + "\r\nTo: <sip:8001@127.0.0.1>\r\nCall-ID: " +
           callId + "@127.0.0.1\r\nCSeq: 1 INVITE\r\nContent-Type: application/sdp\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The text lent is the number as it was when asked: the next call, taken on another thread, does not
// change it under the host, and each host thread keeps its own.
TEST(SharedEngine, PeerNumberIsACopyThatTheNextCallLeavesAlone) {
    Harness h;
    h.startRegistered();
    h.deliver(ringingInvite("8003", "a1"));
    const char* first = h.agent().peerNumber();
    ASSERT_STREQ(first, "8003");
    ASSERT_EQ(h.agent().forceToIdle(), 1);
    std::thread([&] { h.deliver(ringingInvite("912345678", "a2")); }).join();
    EXPECT_STREQ(first, "8003") << "the text the host holds did not change under it";
    std::string other;
    std::thread([&] { other = h.agent().peerNumber(); }).join();
    EXPECT_EQ(other, "912345678");
    EXPECT_STREQ(first, "8003") << "another thread's question leaves this thread's text";
    EXPECT_STREQ(h.agent().peerNumber(), "912345678");
}

// A proxy that takes the connection and never answers.
struct SilentProxy {
    SilentProxy() {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0 &&
             ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        port = ntohs(address.sin_port);
    }
    ~SilentProxy() {
        if (fd >= 0) ::close(fd);
    }
    // A connection waits to be taken.
    bool connected(int timeoutMs) {
        pollfd entry{fd, POLLIN, 0};
        return ::poll(&entry, 1, timeoutMs) == 1;
    }
    int fd = -1;
    bool ok = false;
    std::uint16_t port = 0;
};

TEST(SharedEngine, AStartWaitingOnItsProxyLeavesTheEngineToOtherThreads) {
    SilentProxy proxy;
    ASSERT_TRUE(proxy.ok);
    AudioChannel audio;
    audio.useDevices(false);
    MediaPorts ports(audio);
    Harness h(&ports);
    media::SocksServer_t socks;
    std::strcpy(socks.ip, "127.0.0.1");
    socks.port = proxy.port;
    socks.timeoutSeconds = 2;
    auto started = std::async(std::launch::async, [&] { return h.init(&socks); });
    ASSERT_TRUE(proxy.connected(5000)) << "the start is in its handshake";
    // Another host thread asks the engine meanwhile, and is answered at once.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(h.agent().isIdle(), 1u);
    EXPECT_EQ(h.agent().setAccount(2, "Tester", "8001"), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(500));
    EXPECT_FALSE(started.get()) << "the proxy never answered";
    EXPECT_FALSE(h.agent().running());
}

// A SOCKS5 proxy that grants every UDP ASSOCIATE, each connection only once the test lets it: a start
// whose handshakes it holds back ends running when let go.
struct HeldProxy : SilentProxy {
    ~HeldProxy() {
        letGo();
        if (thread.joinable()) thread.join();
        for (int client : clients) ::close(client);
    }
    void serve() {
        thread = std::thread([this] {
            for (int n = 0; n < 2 && connected(5000); ++n) {
                const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (client < 0) return;
                clients.push_back(client);
                ++accepted;
                released.wait();
                unsigned char head[2], methods[255], associate[10];
                if (!readExactly(client, head, 2) || !readExactly(client, methods, head[1])) return;
                const unsigned char method[] = {5, 0};
                ::send(client, method, sizeof method, MSG_NOSIGNAL);
                if (!readExactly(client, associate, sizeof associate)) return;
                // The relay: this proxy's own address, a port nobody sends from (nothing is relayed here).
                const unsigned char reply[] = {5, 0, 0, 1, 127, 0, 0, 1, 0x00, 0x09};
                ::send(client, reply, sizeof reply, MSG_NOSIGNAL);
            }
        });
    }
    void letGo() {
        if (!let) {
            let = true;
            release.set_value();
        }
    }
    static bool readExactly(int client, unsigned char* into, std::size_t length) {
        while (length > 0) {
            pollfd entry{client, POLLIN, 0};
            if (::poll(&entry, 1, 5000) != 1) return false;
            const ssize_t got = ::recv(client, into, length, 0);
            if (got <= 0) return false;
            into += got;
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool let = false;
    std::vector<int> clients;  // the proxy thread's until it ends
    std::atomic<int> accepted{0};
    std::thread thread;
};

// A stop asked for on another host thread while the start waits on its proxy: the engine ends stopped
// (no timer or media thread left running in a library the host may unload next).
TEST(SharedEngine, AStopDuringTheStartsHandshakeLeavesTheEngineStopped) {
    HeldProxy proxy;
    ASSERT_TRUE(proxy.ok);
    proxy.serve();
    AudioChannel audio;
    audio.useDevices(false);
    MediaPorts ports(audio);
    Harness h(&ports);
    media::SocksServer_t socks;
    std::strcpy(socks.ip, "127.0.0.1");
    socks.port = proxy.port;
    socks.timeoutSeconds = 5;
    auto started = std::async(std::launch::async, [&] { return h.init(&socks); });
    // The start is in its first handshake once the proxy has taken the connection.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         proxy.accepted == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    auto stopped = std::async(std::launch::async, [&] { h.agent().uninit(); });
    // The stop has had time to return were it not waiting on the start.
    const bool stopReturnedFirst = stopped.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
    proxy.letGo();
    EXPECT_TRUE(started.get()) << "the proxy granted both ports";
    stopped.get();
    EXPECT_FALSE(stopReturnedFirst) << "the stop returned while the start went on";
    EXPECT_FALSE(h.agent().running());
}

}  // namespace
}  // namespace sipphone::testing
