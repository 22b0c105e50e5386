// imserver: the test server of the Wobbin IM library (PROTOCOL.md). One thread, one epoll set: the
// client port speaks the frame protocol, the control port takes text lines that steer the world.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include "Server.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: imserver --world FILE [--port N] [--control-port N] [--log FILE] [--exit-with-parent]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string worldFile, logFile;
    int port = 0, controlPort = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exit-with-parent") {
            // A test program that crashes must not leave its server behind holding the test runner's
            // output open: end with the process that started us (checked once more, in case it ended
            // before the request took).
            const pid_t parent = getppid();
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) return 1;
            continue;
        }
        if (i + 1 >= argc) return usage();
        if (arg == "--world") worldFile = argv[++i];
        else if (arg == "--port") port = std::atoi(argv[++i]);
        else if (arg == "--control-port") controlPort = std::atoi(argv[++i]);
        else if (arg == "--log") logFile = argv[++i];
        else return usage();
    }
    if (worldFile.empty() || port < 0 || port > 65535 || controlPort < 0 || controlPort > 65535) return usage();
    std::ifstream file(worldFile, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "imserver: cannot read %s\n", worldFile.c_str());
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::string error;
    auto world = imserver::parseWorld(text.str(), error);
    if (!world) {
        std::fprintf(stderr, "imserver: %s: %s\n", worldFile.c_str(), error.c_str());
        return 1;
    }
    // The request log: standard error unless a file is named (appended to, so runs follow each other).
    std::FILE* log = stderr;
    if (!logFile.empty() && (log = std::fopen(logFile.c_str(), "a")) == nullptr) {
        std::fprintf(stderr, "imserver: cannot write %s\n", logFile.c_str());
        return 1;
    }
    imserver::Server server(worldFile, std::move(*world), log);
    if (!server.listen(port, controlPort)) {
        std::fprintf(stderr, "imserver: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("port %d\ncontrol-port %d\n", server.clientPort(), server.controlPort());
    std::fflush(stdout);
    server.run();
}
