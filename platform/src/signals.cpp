#include "platform/signals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace platform {
namespace {

// Written by the handler, so it must be lock-free.
std::atomic<int> requested{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Made before the handler is installed and never closed, so the handler may write to it.
std::atomic<int> wakeDescriptor{-1};

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onStopSignal(int signalNumber) {
    int none = 0;
    if (requested.compare_exchange_strong(none, signalNumber)) {
        const int wake = wakeDescriptor.load();
        if (wake >= 0) {
            const std::uint64_t one = 1;
            (void)!::write(wake, &one, sizeof one);  // async-signal-safe
        }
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
    if (wakeDescriptor.load() < 0) wakeDescriptor.store(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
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

int stopSignalDescriptor() { return wakeDescriptor.load(); }

}  // namespace platform
