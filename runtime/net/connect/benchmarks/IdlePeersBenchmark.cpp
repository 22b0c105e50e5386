// The update pass of a server with 500 idle accepted peers next to the same pass over 500 plain
// elements: what the network elements add to every frame when nobody talks. Each pass is opened and
// closed as the screen does around its tree, on both sides.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/items/Child.h"
#include "core/system/System.h"
#include "net/connect/IocpServer.h"
#include "net/connect/Io.h"
#include "platform/socket.h"

namespace pn = platform::net;

namespace {

constexpr int kPeers = 500;
constexpr std::uint32_t kLoopback = 0x0100007F;

int liveChildren(Item& element) {
    int count = 0;
    Child* child = element.getChild();
    for (int i = 0; child && i < child->size(); ++i) {
        Item* item = child->elementAt(i);
        if (item && !item->isDestroyed()) ++count;
    }
    return count;
}

void BM_ServerWithIdlePeers(benchmark::State& state) {
    static const bool kinds = [] {
        IoConnect::registerKinds();
        System::addClass("io", new Io());
        return true;
    }();
    (void)kinds;
    Item root;
    auto* server = new Io();
    root.append(server);
    server->open("tcps:://127.0.0.1:0;class=io");
    const std::uint16_t port = dynamic_cast<IOCP_tcpS*>(server->__getConnectDriver())->engine()->listenPort();
    // Small batches, each accepted before the next connects: the listening queue stays short.
    std::vector<int> clients;
    while (static_cast<int>(clients.size()) < kPeers) {
        for (int i = 0; i < 8 && static_cast<int>(clients.size()) < kPeers; ++i) {
            const int fd = pn::tcpSocket();
            pn::connectStart(fd, kLoopback, pn::swapPort(port));
            clients.push_back(fd);
        }
        for (int pass = 0; pass < 100000 && liveChildren(*server) < static_cast<int>(clients.size()); ++pass) {
            server->update();
        }
    }
    for (auto _ : state) {
        System::beginUpdatePass(System::currentTimeMillis());
        server->update();
        System::endUpdatePass();
    }
    state.counters["peers"] = liveChildren(*server);
    for (int fd : clients) pn::closeSocket(fd);
    root.delAllChild();
    root.__tidy();
}

void BM_PlainChildren(benchmark::State& state) {
    Item root;
    auto* group = new Item();
    root.append(group);
    for (int i = 0; i < kPeers; ++i) group->append(new Item());
    for (auto _ : state) {
        System::beginUpdatePass(System::currentTimeMillis());
        group->update();
        System::endUpdatePass();
    }
    root.delAllChild();
    root.__tidy();
}

}  // namespace

BENCHMARK(BM_ServerWithIdlePeers)->UseRealTime();
BENCHMARK(BM_PlainChildren)->UseRealTime();

BENCHMARK_MAIN();
