// The single-instance channel: a listening thread per process, one byte per request.
#include "render/windows/SingleInstance.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/localsocket.h"
#include "platform/window.h"
#include "render/windows/MsWindow.h"

namespace single_instance {
namespace {

namespace local = platform::local;

constexpr int kAnswerTimeoutMs = 2000;
constexpr std::uint8_t kAskPresence = 'P';
constexpr std::uint8_t kAskClose = 'C';
constexpr std::uint8_t kAnswer = 'A';
constexpr UINT kEndMessage = 4358;

local::TrustedUsers trusted;

// The socket's address: a file in the user's runtime folder, else an abstract name with the user id
// in it. The title is hashed (FNV-1a), so any title makes a short, safe name.
local::Address socketAddress(const std::string& title) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : std::string(kWindowClassName) + '\n' + title) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[80];
    std::snprintf(name, sizeof name, "qel2-%s-%u-%016llx", kWindowClassName, static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(hash));
    return local::Address::perUser(name);
}

bool readByte(int fd, std::uint8_t& byte) { return local::readAll(fd, &byte, 1, kAnswerTimeoutMs); }

bool writeByte(int fd, std::uint8_t byte) { return local::writeAll(fd, &byte, 1); }

void serve(int peer, HWND window) {
    std::uint8_t request = 0;
    // Someone else's process is not answered at all.
    if (trusted.trustsPeer(peer) && readByte(peer, request) && (request == kAskPresence || request == kAskClose)) {
        if (request == kAskClose) platform::postMessage(window, kEndMessage, 0, 0);
        writeByte(peer, kAnswer);
    }
}

local::Listener& listener() {
    static auto* instance = new local::Listener();  // kept to the end of the process: its thread may still run
    return *instance;
}

}  // namespace

bool askEarlier(const std::string& title, bool close) {
    const int fd = local::connectStream(socketAddress(title));
    if (fd < 0) return false;
    // A socket that another user made under our name is not an instance of ours.
    std::uint8_t answer = 0;
    const bool answered = trusted.trustsPeer(fd) && writeByte(fd, close ? kAskClose : kAskPresence) &&
                          readByte(fd, answer) && answer == kAnswer;
    ::close(fd);
    return answered;
}

bool listen(const std::string& title, HWND window) {
    return listener().start(socketAddress(title), [window](int peer) { serve(peer, window); });
}

void stop() { listener().stop(); }

void setPeerCheck(PeerCheck check) { trusted.set(check); }

}  // namespace single_instance
