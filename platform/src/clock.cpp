/*
 * Gives the time in milliseconds from the steady clock, or from a counter set by hand while the
 * manual clock is active. In manual mode sleepMs() does not block: it records the request and
 * moves the counter, so the time seen afterwards has advanced.
 */
#include "platform/clock.h"

#include <atomic>
#include <thread>  // brings std::chrono; <chrono> itself has a literal GBK cannot hold
#include <mutex>

namespace platform {

namespace {

std::atomic<bool> manualActive{false};
std::atomic<std::int64_t> manualNow{0};

std::mutex sleepsMutex;
std::vector<std::int64_t>& recordedSleeps() {
    static std::vector<std::int64_t> sleeps;
    return sleeps;
}

}  // namespace

std::int64_t monotonicMs() {
    if (manualActive.load(std::memory_order_acquire)) {
        return manualNow.load(std::memory_order_acquire);
    }
    const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
}

void sleepMs(std::int64_t ms) {
    if (manualActive.load(std::memory_order_acquire)) {
        {
            std::lock_guard lock(sleepsMutex);
            recordedSleeps().push_back(ms);
        }
        // Zero and negative requests are recorded too but do not move the clock: from 1000,
        // sleeping 50 gives 1050 and sleeping -5 leaves it there.
        if (ms > 0) {
            manualNow.fetch_add(ms, std::memory_order_acq_rel);
        }
        return;
    }
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void useManualClock(std::int64_t startMs) {
    // Stored before the flag, so a thread that sees the manual clock active also sees its start
    // value.
    manualNow.store(startMs, std::memory_order_release);
    manualActive.store(true, std::memory_order_release);
}

void advanceManualClock(std::int64_t ms) { manualNow.fetch_add(ms, std::memory_order_acq_rel); }

void useRealClock() { manualActive.store(false, std::memory_order_release); }

bool manualClockActive() { return manualActive.load(std::memory_order_acquire); }

std::vector<std::int64_t> takeRecordedSleeps() {
    std::lock_guard lock(sleepsMutex);
    std::vector<std::int64_t> taken;
    taken.swap(recordedSleeps());
    return taken;
}

}  // namespace platform
