// Framed echo through the server kind on loopback against a raw epoll echo of the same bytes, and the
// scrambler against memcpy. Each round, every client sends one frame and update passes run back to
// back until every echo is back.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <time.h>
#include <cstring>
#include <random>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/system/System.h"
#include "net/connect/Frame.h"
#include "net/connect/tests/ScramblerReference.h"
#include "net/connect/IocpServer.h"
#include "net/connect/Io.h"
#include "platform/socket.h"

namespace pn = platform::net;

namespace {

constexpr std::uint32_t kLoopback = 0x0100007F;

class EchoIo : public Io {
public:
    void accept(char* data, int len, IPADDRESS* from) override { send(data, len, from); }
    Item* clone() override { return new EchoIo(); }
};

void setUpOnce() {
    static const bool done = [] {
        IoConnect::registerKinds();
        System::addClass("benchecho", new EchoIo());
        return true;
    }();
    (void)done;
}

int connectClient(std::uint16_t port) {
    const int fd = pn::tcpSocket();
    pn::connectStart(fd, kLoopback, pn::swapPort(port));
    while (!(pn::pollSocket(fd, false, true, 10) & pn::kReadyWrite)) {
    }
    return fd;
}

void sendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const int r = pn::sendBytes(fd, bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (r > 0) done += static_cast<std::size_t>(r);
    }
}

// Reads what is there; true once want bytes arrived in all.
bool readSome(int fd, std::size_t& got, std::size_t want) {
    char buffer[65536];
    while (got < want) {
        const int r = pn::recvBytes(fd, buffer, static_cast<int>(std::min(sizeof buffer, want - got)));
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

std::string unreliableFrame(int payload) {
    std::string body(static_cast<std::size_t>(payload), 'e');
    body[0] = '-';  // not order-checked: the same frame can go again and again
    std::string out(frame::kHeaderSize, '\0');
    const std::uint16_t check = frame::scramble(frame::kUnreliable, 0, 0, reinterpret_cast<unsigned char*>(body.data()), payload);
    frame::writeHeader(reinterpret_cast<unsigned char*>(out.data()), payload + 8, frame::kUnreliable, check, 0);
    return out + body;
}

// One round: every client sends its frame, passes run until every echo is back.
void oneRound(const std::vector<int>& clients, const std::string& bytes, const std::function<void()>& pass) {
    for (int fd : clients) sendAll(fd, bytes);
    std::vector<std::size_t> got(clients.size(), 0);
    std::size_t complete = 0;
    while (complete < clients.size()) {
        pass();
        complete = 0;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (readSome(clients[i], got[i], bytes.size())) ++complete;
        }
    }
}

void roundTrip(benchmark::State& state, const std::vector<int>& clients, const std::string& bytes,
               const std::function<void()>& pass) {
    for (auto _ : state) oneRound(clients, bytes, pass);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(clients.size()) *
                            static_cast<std::int64_t>(bytes.size()) * 2);
}

// The framed server kind with its clients, greeted.
struct FramedSide {
    Item root;
    Io* server = new Io();
    std::vector<int> clients;
    std::string bytes;

    FramedSide(int payload, int clientCount) {
        setUpOnce();
        root.append(server);
        server->open("tcps:://127.0.0.1:0;class=benchecho");
        auto* driver = dynamic_cast<IOCP_tcpS*>(server->__getConnectDriver());
        for (int i = 0; i < clientCount; ++i) clients.push_back(connectClient(driver->engine()->listenPort()));
        // Every client takes its greeting first.
        for (int fd : clients) {
            std::size_t got = 0;
            while (!readSome(fd, got, 8 + 17)) server->update();
        }
        bytes = unreliableFrame(payload);
    }
    ~FramedSide() {
        for (int fd : clients) pn::closeSocket(fd);
        root.delAllChild();
        root.__tidy();
    }
    void round() { oneRound(clients, bytes, [this] { server->update(); }); }
};

// A raw epoll echo of the same bytes, run by the calling thread.
struct RawSide {
    int listener = pn::listenTcp(kLoopback, 0, 32);
    pn::EventSet events;
    std::vector<int> clients;
    std::vector<int> accepted;
    std::vector<pn::EventSet::Ready> ready;
    std::vector<char> buffer = std::vector<char>(65536);
    std::string bytes;

    RawSide(int payload, int clientCount) {
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        pn::localAddress(listener, &ip, &port);
        for (int i = 0; i < clientCount; ++i) {
            clients.push_back(connectClient(pn::swapPort(port)));
            int fd = -1;
            std::uint32_t peerIp = 0;
            std::uint16_t peerPort = 0;
            while ((fd = pn::acceptPeer(listener, &peerIp, &peerPort)) < 0) {
            }
            accepted.push_back(fd);
            events.add(fd, static_cast<std::uint64_t>(fd), false);
        }
        bytes = std::string(static_cast<std::size_t>(payload + 8), 'r');
    }
    ~RawSide() {
        for (int fd : clients) pn::closeSocket(fd);
        for (int fd : accepted) pn::closeSocket(fd);
        pn::closeSocket(listener);
    }
    void pass() {
        events.wait(ready, 64, 0);
        for (const auto& r : ready) {
            const int fd = static_cast<int>(r.token);
            const int n = pn::recvBytes(fd, buffer.data(), static_cast<int>(buffer.size()));
            if (n > 0) sendAll(fd, std::string(buffer.data(), static_cast<std::size_t>(n)));
        }
    }
    void round() { oneRound(clients, bytes, [this] { pass(); }); }
};

void BM_FramedEcho(benchmark::State& state) {
    FramedSide side(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    roundTrip(state, side.clients, side.bytes, [&] { side.server->update(); });
}

void BM_RawEpollEcho(benchmark::State& state) {
    RawSide side(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    roundTrip(state, side.clients, side.bytes, [&] { side.pass(); });
}

double median(std::vector<double> values);

// Both echoes in one run, a round of each in turn so both see the same machine load; wall-clock time,
// since the framed side's worker thread does part of the work. x_raw: the framed echo's throughput over
// the raw echo's (median round times).
void BM_EchoBesideRawEpoll(benchmark::State& state) {
    FramedSide framed(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    RawSide raw(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto seconds = [](auto&& operation) {
        timespec start{}, end{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        operation();
        clock_gettime(CLOCK_MONOTONIC, &end);
        return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
    };
    std::vector<double> ours, anchor;
    for (auto _ : state) {
        const double took = seconds([&] { framed.round(); });
        state.SetIterationTime(took);
        ours.push_back(took);
        anchor.push_back(seconds([&] { raw.round(); }));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(framed.clients.size()) *
                            static_cast<std::int64_t>(framed.bytes.size()) * 2);
    state.counters["x_raw"] = median(anchor) / median(ours);
}

void echoArguments(benchmark::internal::Benchmark* b) {
    for (int clients : {1, 16}) {
        for (int payload : {64, 1024, 6136}) b->Args({payload, clients});
    }
}

BENCHMARK(BM_FramedEcho)->Apply(echoArguments)->UseRealTime();
BENCHMARK(BM_RawEpollEcho)->Apply(echoArguments)->UseRealTime();
BENCHMARK(BM_EchoBesideRawEpoll)->Apply(echoArguments)->UseManualTime();

// The scrambler beside memcpy of the same bytes, and beside the three-pass form it replaced, timed in
// alternating batches so both see the same machine load; the counters give the ratios of the median
// batch times, which a batch preempted on a busy machine does not move
// (x_memcpy: our time over memcpy's, x_three_pass: over the three-pass form's).
double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

template <typename Operation>
double batchSeconds(Operation&& operation) {
    constexpr int kBatch = 32;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i < kBatch; ++i) operation();
    clock_gettime(CLOCK_MONOTONIC, &end);
    return static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

void BM_Scramble(benchmark::State& state) {
    const auto length = static_cast<std::size_t>(state.range(0));
    std::vector<unsigned char> data(length);
    std::mt19937 random(1);
    for (auto& b : data) b = static_cast<unsigned char>(random());
    std::vector<unsigned char> plain(data), copy(length), reference(data);
    std::uint32_t index = 0;
    std::vector<double> ours, copies, threePass;
    for (auto _ : state) {
        const double seconds = batchSeconds([&] {
            benchmark::DoNotOptimize(frame::scramble(frame::kOrdered, index++, 0x12345679u, data.data(), static_cast<int>(length)));
            benchmark::ClobberMemory();
        });
        state.SetIterationTime(seconds);
        ours.push_back(seconds);
        copies.push_back(batchSeconds([&] {
            std::memcpy(copy.data(), plain.data(), length);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }));
        threePass.push_back(batchSeconds([&] {
            benchmark::DoNotOptimize(scramblerreference::scramble(frame::kOrdered, index++, 0x12345679u, reference.data(),
                                                                  static_cast<int>(length)));
            benchmark::ClobberMemory();
        }));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 32 * state.range(0));
    state.counters["x_memcpy"] = median(ours) / median(copies);
    state.counters["x_three_pass"] = median(ours) / median(threePass);
    state.counters["memcpy_GBps"] = 32 * static_cast<double>(length) / median(copies) / 1e9;
}

void BM_Memcpy(benchmark::State& state) {
    std::vector<unsigned char> from(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::vector<unsigned char> to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_Scramble)->Arg(64)->Arg(1024)->Arg(6136)->UseManualTime();
BENCHMARK(BM_Memcpy)->Arg(6136);

}  // namespace

BENCHMARK_MAIN();
