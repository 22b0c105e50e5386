// Floods against a server: connections held past the descriptor limit, greeting requests from many
// forged UDP addresses, and the bound on the peers one server holds. The flooded server runs in a
// child process whose descriptor limit is lowered, so that the limit is reached in moments.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "NetTestSupport.h"
#include "net/connect/IocpServer.h"
#include "testsupport/ScopedSetting.h"

using namespace nettest;

namespace {

void registerFloodClass() {
    static const bool done = [] {
        System::addClass("floodio", new Io());
        return true;
    }();
    (void)done;
}

// A server in a child process: open is given the element to open and answers the port to report.
// The child runs update passes until the parent closes its end of the control pipe (at most 20 s).
class ServerChild {
public:
    ServerChild(int descriptorLimit, const std::function<std::uint16_t(Io&)>& open) {
        int portPipe[2];
        int controlPipe[2];
        if (::pipe(portPipe) != 0 || ::pipe(controlPipe) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(portPipe[0]);
            ::close(controlPipe[1]);
            rlimit limit{static_cast<rlim_t>(descriptorLimit), static_cast<rlim_t>(descriptorLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
            Item root;
            auto* server = new Io();
            root.append(server);
            const std::uint16_t port = open(*server);
            (void)!::write(portPipe[1], &port, sizeof port);
            pollfd control{controlPipe[0], POLLIN, 0};
            const long long end = realMs() + 20000;
            while (realMs() < end && ::poll(&control, 1, 5) == 0) server->update();
            ::_exit(0);
        }
        ::close(portPipe[1]);
        ::close(controlPipe[0]);
        control_ = controlPipe[1];
        pollfd ready{portPipe[0], POLLIN, 0};
        if (::poll(&ready, 1, 10000) == 1) (void)!::read(portPipe[0], &port_, sizeof port_);
        ::close(portPipe[0]);
    }
    ~ServerChild() { stop(); }
    std::uint16_t port() const { return port_; }
    // User and system time of the whole child so far, in seconds.
    double cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos) return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        long long utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stoll(field);
            if (i == 15) stime = std::stoll(field);
        }
        return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }
    void stop() {
        if (control_ >= 0) ::close(control_);
        control_ = -1;
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int control_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace

// Connections held past the descriptor limit: at the limit accept fails while the listening socket
// stays readable. The server takes each waiting connection through a reserved descriptor and closes it,
// so its threads rest while the attacker holds the connections.
TEST(net_flood, HeldConnectionsPastTheDescriptorLimitLeaveTheServerIdle) {
    registerKindsOnce();
    registerFloodClass();
    ServerChild child(48, [](Io& server) {
        server.open("tcps:://127.0.0.1:0;class=floodio");
        auto* driver = dynamic_cast<IOCP_tcpS*>(server.__getConnectDriver());
        return driver ? driver->engine()->listenPort() : std::uint16_t{0};
    });
    ASSERT_NE(child.port(), 0);
    std::vector<int> held;
    for (int i = 0; i < 120; ++i) {
        const int fd = pn::tcpSocket();
        pn::connectStart(fd, kLoopback, pn::swapPort(child.port()));
        held.push_back(fd);
    }
    nettest::pause(500);
    const double before = child.cpuSeconds();
    const long long start = realMs();
    for (int i = 0; i < 15; ++i) nettest::pause(100);
    const double used = child.cpuSeconds() - before;
    const double window = static_cast<double>(realMs() - start) / 1000.0;
    for (int fd : held) pn::closeSocket(fd);
    child.stop();
    EXPECT_LT(used, 0.4 * window) << "the server spun while the connections were held";
}

// Greeting requests from hundreds of forged addresses: each would hold an element and a socket until
// it timed out. Only a bounded number of unheard peers is kept, so a genuine client sending its
// request in the middle of the flood is greeted.
TEST(net_flood, AGenuineClientIsGreetedDuringAForgedGreetingFlood) {
    registerKindsOnce();
    registerFloodClass();
    ServerChild child(96, [](Io& server) {
        server.open("udps:://127.0.0.1:0;class=floodio");
        auto* driver = dynamic_cast<UdpsConnect*>(server.__getConnectDriver());
        return driver ? static_cast<std::uint16_t>(driver->socket().localPort()) : std::uint16_t{0};
    });
    ASSERT_NE(child.port(), 0);
    const char hi[3] = {'h', 'i', 0};
    auto forge = [&](int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = pn::udpSocket();
            pn::bindSocket(fd, kLoopback, 0);
            pn::sendToAddress(fd, hi, 3, kLoopback, child.port());
            pn::closeSocket(fd);
            if (i % 50 == 49) nettest::pause(5);  // the server's socket buffer would drop the rest
        }
    };
    forge(350);
    nettest::pause(200);
    const int genuine = pn::udpSocket();
    pn::bindSocket(genuine, kLoopback, 0);
    pn::sendToAddress(genuine, hi, 3, kLoopback, child.port());
    forge(350);
    std::string greeting;
    waitFor(
        [&] {
            char buffer[2048];
            std::uint32_t ip = 0;
            std::uint16_t port = 0;
            const int r = pn::recvFromAddress(genuine, buffer, sizeof buffer, &ip, &port);
            if (r > 0) greeting.assign(buffer, static_cast<std::size_t>(r));
            return !greeting.empty();
        },
        3000);
    pn::closeSocket(genuine);
    child.stop();
    const std::string call = openFrame(greeting, 0);
    ASSERT_GE(call.size(), 5u) << "no greeting came";
    std::uint32_t code = 0;
    std::memcpy(&code, call.data() + 1, 4);
    EXPECT_EQ(call[0], 'R');
    EXPECT_EQ(code, static_cast<std::uint32_t>(System::hascord("HI")));
}

// The peers one server holds are bounded by QEL_SERVER_MAX_PEERS: a connection past it is closed at
// once, and a place freed is taken again.
TEST(net_flood, TheServerHoldsNoMorePeersThanItsBound) {
    registerKindsOnce();
    registerFloodClass();
    testsupport::ScopedSetting bound("QEL_SERVER_MAX_PEERS", "3");
    Item root;
    auto* server = new Io();
    root.append(server);
    server->open("tcps:://127.0.0.1:0;class=floodio");
    auto* driver = dynamic_cast<IOCP_tcpS*>(server->__getConnectDriver());
    ASSERT_NE(driver, nullptr);
    const std::uint16_t port = driver->engine()->listenPort();
    Peer peers[5];
    for (Peer& peer : peers) ASSERT_TRUE(peer.connectTo(port));
    int closed = 0;
    for (Peer& peer : peers) closed += peer.sawClose(500) ? 1 : 0;
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(driver->engine()->acceptedCount(), 3);
    freeChildren(root);
}
