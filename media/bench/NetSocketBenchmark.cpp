// UDP send and receive of one voice datagram on loopback per iteration: NetSocket against a bare
// sendto/recvfrom loop on the same kind of sockets. Argument: the datagram's size (38: a 20 ms iLBC
// frame; 172: a 20 ms mu-law RTP packet).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "net/NetSocket.h"

namespace {

void netSocketRoundTrip(benchmark::State& state) {
    media::NetSocket sender;
    media::NetSocket receiver;
    if (sender.Open(0, 0) != 1 || receiver.Open(0, 0) != 1) {
        state.SkipWithError("no socket");
        return;
    }
    const auto destination = media::NetAddress::fromText("127.0.0.1", receiver.boundPort());
    std::vector<char> payload(static_cast<std::size_t>(state.range(0)), 'v');
    char buffer[2048];
    media::NetAddress from;
    for (auto _ : state) {
        sender.SendTo(payload.data(), static_cast<int>(payload.size()), destination);
        benchmark::DoNotOptimize(receiver.RecvFrom(buffer, sizeof buffer, &from));
    }
    state.SetItemsProcessed(state.iterations());
}

void bareRoundTrip(benchmark::State& state) {
    const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int receiver = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);
    std::vector<char> payload(static_cast<std::size_t>(state.range(0)), 'v');
    char buffer[2048];
    for (auto _ : state) {
        ::sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        benchmark::DoNotOptimize(
            ::recvfrom(receiver, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength));
    }
    state.SetItemsProcessed(state.iterations());
    ::close(sender);
    ::close(receiver);
}

BENCHMARK(netSocketRoundTrip)->Arg(38)->Arg(172);
BENCHMARK(bareRoundTrip)->Arg(38)->Arg(172);

}  // namespace

BENCHMARK_MAIN();
