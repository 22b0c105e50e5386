// The runtime clock with its speed factor, and the exit flag.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstdint>
#include <mutex>

#include "core/system/System.h"
#include "platform/clock.h"

std::atomic<int> System::SYSTEMWILLEXIT{0};

namespace {

// The speed and its base change together: readers see one consistent pair.
struct ClockSpeed {
    std::int64_t base;
    int percent;
};
std::mutex clockSpeedMutex;
ClockSpeed clockSpeed{0, 100};
// Mirrors clockSpeed.percent: every element reads the clock on every pass, and at the usual speed the
// pair is not needed, so those reads skip the lock. A reader that sees 100 while the speed changes
// simply reads just before the change.
std::atomic<int> clockPercent{100};
std::once_flag clockStarted;
// The open pass's time, or kNoPass between passes.
constexpr std::int64_t kNoPass = INT64_MIN;
std::atomic<std::int64_t> passTime{kNoPass};

void changeSpeed(ClockSpeed speed) {
    std::lock_guard lock(clockSpeedMutex);
    clockSpeed = speed;
    clockPercent.store(speed.percent, std::memory_order_release);
}

// factor x 100, truncated. A script's number is outside input: a factor that is not a number keeps the
// normal speed, and the percent stays between 0 (a stopped clock; never one running backwards) and
// 1,000,000, where the conversion is defined and the scaled clock cannot overflow.
int speedPercent(float factor) {
    constexpr double kMaxPercent = 1'000'000;
    const double percent = static_cast<double>(factor) * 100;
    if (std::isnan(percent)) {
        return 100;
    }
    return static_cast<int>(std::clamp(percent, 0.0, kMaxPercent));
}

}  // namespace

std::int64_t System::currentTimeMillis() {
    // The platform clock is always monotonic and high-resolution, so the start always succeeds.
    std::call_once(clockStarted, [] { Print("启动精确计时成功\r\n"); });
    const std::int64_t now = platform::monotonicMs();
    if (clockPercent.load(std::memory_order_acquire) == 100) {
        return now;
    }
    ClockSpeed speed;
    {
        std::lock_guard lock(clockSpeedMutex);
        speed = clockSpeed;
    }
    if (speed.percent == 100) {
        return now;
    }
    return (now - speed.base) * speed.percent / 100 + speed.base;
}

std::int64_t System::passTimeMillis() {
    const std::int64_t pass = passTime.load(std::memory_order_acquire);
    return pass != kNoPass ? pass : currentTimeMillis();
}

void System::beginUpdatePass(std::int64_t now) { passTime.store(now, std::memory_order_release); }

void System::endUpdatePass() { passTime.store(kNoPass, std::memory_order_release); }

void System::setTimeSpeed(float factor) {
    changeSpeed(ClockSpeed{0, 100});
    const std::int64_t base = currentTimeMillis();
    const int percent = speedPercent(factor);
    changeSpeed(ClockSpeed{base, percent});
    Print("TIMESPEED=%d\n", percent);
}

void System::WILLEXIT() { SYSTEMWILLEXIT.store(1); }

int System::ISEXIT() { return SYSTEMWILLEXIT.load(); }
