#include "platform/signals.h"

#include <signal.h>

#include <atomic>

namespace platform {
namespace {

// Written by the handler, so it must be lock-free.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onStopSignal(int signalNumber) {
    int none = 0;
    if (requested.compare_exchange_strong(none, signalNumber)) {
        return;
    }
    // The second request: the default action (the signal stays blocked until the handler returns).
    struct sigaction action{};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    ::raise(signalNumber);
}

}  // namespace

void watchStopSignals() {
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kStopSignals) sigaddset(&action.sa_mask, signalNumber);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kStopSignals) {
        // A program started under nohup keeps ignoring the hang-up.
        struct sigaction inherited{};
        if (signalNumber == SIGHUP && ::sigaction(SIGHUP, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN) {
            continue;
        }
        ::sigaction(signalNumber, &action, nullptr);
    }
}

int stopSignal() { return requested.load(); }

}  // namespace platform
