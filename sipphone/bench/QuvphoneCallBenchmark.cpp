// Calls set up and ended per second on loopback: the Quvphone test host placing one call after another
// against SIPp's built-in UAS, beside SIPp's built-in UAC (one call at a time) against the same UAS. One
// run of each; the ratio is the result (the goal is at least 0.5). SIPp's call rate is raised out of the
// way so that only one call at a time limits it.
//   QuvphoneCallBenchmark [calls]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "peer/QuvphoneHostProcess.h"
#include "peer/SippRunner.h"

using namespace sipphone::peer;

namespace {

// The built-in UAS on a port of its own, ending after calls calls.
std::unique_ptr<Sipp> startUas(const std::filesystem::path& folder, std::uint16_t port, std::uint16_t mediaPort,
                               int calls) {
    auto sipp = std::make_unique<Sipp>(folder, std::vector<std::string>{
        "-sn", "uas", "-i", "127.0.0.1", "-p", std::to_string(port), "-mi", "127.0.0.1", "-mp",
        std::to_string(mediaPort), "-m", std::to_string(calls), "-nostdin", "-timeout", "60"});
    return sipp->waitListening(port, mediaPort) ? std::move(sipp) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    ::setenv("QEL_QUVPHONE_HOST", QEL_QUVPHONE_HOST_PATH, 0);
    ::setenv("QEL_PROGRAM_DIR", QEL_PROGRAM_DIR_PATH, 0);
    ::setenv("QEL_SIP_LOCAL_ADDRESS", "127.0.0.1", 0);
    char pattern[] = "/tmp/quvphone-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const std::filesystem::path folder(pattern);
    struct Cleanup {
        std::filesystem::path path;
        ~Cleanup() { std::filesystem::remove_all(path); }
    } cleanup{folder};

    // Ours: the host against the UAS.
    const std::uint16_t port = unusedUdpPort(), mediaPort = unusedUdpPort();
    auto uas = startUas(folder, port, mediaPort, calls);
    if (!uas) {
        std::fprintf(stderr, "SIPp did not start\n");
        return 1;
    }
    Host host(port);
    if (host.port() == 0 || host.command("init 2") != 1 || host.command("account 2 Bench bench") != 1) {
        std::fprintf(stderr, "the test host did not start\n");
        return 1;
    }
    // The host prints its "bench <answered> <ms>" line before the command's "ok" line.
    host.command("bench " + std::to_string(calls), 120000);
    long answered = 0, ms = 0;
    const std::string transcript = host.transcript();
    std::size_t at = transcript.rfind("\nbench ");
    if (at != std::string::npos) ++at;
    if (at == std::string::npos || std::sscanf(transcript.c_str() + at, "bench %ld %ld", &answered, &ms) != 2 || ms <= 0) {
        std::fprintf(stderr, "no bench result:\n%s\n", transcript.c_str());
        return 1;
    }
    uas.reset();

    // SIPp against itself, one call at a time.
    const std::uint16_t port2 = unusedUdpPort(), mediaPort2 = unusedUdpPort();
    auto uas2 = startUas(folder, port2, mediaPort2, calls);
    if (!uas2) return 1;
    const long long start = nowMs();
    Sipp uac(folder, {"-sn", "uac", "127.0.0.1:" + std::to_string(port2), "-i", "127.0.0.1", "-p",
                             std::to_string(unusedUdpPort()), "-l", "1", "-r", "1000", "-m", std::to_string(calls), "-nostdin",
                             "-timeout", "60"});
    if (!uac.exited(120000) || uac.status() != 0) {
        std::fprintf(stderr, "SIPp's UAC failed (%d)\n", uac.status());
        return 1;
    }
    const long long sippMs = nowMs() - start;

    const double ours = 1000.0 * static_cast<double>(answered) / static_cast<double>(ms);
    const double theirs = 1000.0 * calls / static_cast<double>(sippMs > 0 ? sippMs : 1);
    std::printf("Quvphone host: %ld calls in %ld ms, %.1f calls/s\n", answered, ms, ours);
    std::printf("SIPp UAC:      %d calls in %lld ms, %.1f calls/s\n", calls, sippMs, theirs);
    std::printf("ratio %.2f (goal >= 0.5)\n", ours / theirs);
    return answered == calls ? 0 : 1;
}
