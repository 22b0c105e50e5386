/*
 * Reads the wall clock, from the system or from the function given to setMediaClock, as seconds
 * and a binary fraction, and does millisecond arithmetic on such times. The clock pointer is the
 * only shared state.
 */
#include "rtp/MediaTime.h"

#include <sys/time.h>

#include <atomic>

namespace sipphone {

namespace {

std::int64_t systemMicroseconds() {
    timeval now{};
    ::gettimeofday(&now, nullptr);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

std::atomic<MediaClock> clockSource{nullptr};

// 2^32 / 1000 rounded down, so 1000 of these fall 296 units short of a second.
constexpr std::uint64_t kFractionPerMs = 4294967;

}  // namespace

void setMediaClock(MediaClock clock) { clockSource = clock; }

MediaTime MediaTime::now() {
    // Loaded once, so the pointer tested is the one called even if another thread changes it.
    const MediaClock clock = clockSource.load();
    const std::int64_t us = clock != nullptr ? clock() : systemMicroseconds();
    MediaTime time;
    time.seconds = static_cast<std::uint32_t>(us / 1000000);
    time.fraction = static_cast<std::uint32_t>(us % 1000000 * 4294);
    return time;
}

MediaTime MediaTime::plusMs(std::uint32_t ms) const {
    MediaTime time = *this;
    time.seconds += ms / 1000;
    // Summed in 64 bits to keep the carry: half a second (2147483648) plus 600 ms is 4724463848,
    // one second and 429496552.
    const std::uint64_t sum = time.fraction + (ms % 1000) * kFractionPerMs;
    time.seconds += static_cast<std::uint32_t>(sum >> 32);
    time.fraction = static_cast<std::uint32_t>(sum);
    return time;
}

MediaTime MediaTime::minusMs(std::uint32_t ms) const {
    // As one 64-bit number, the fraction borrows from the seconds by itself.
    const std::uint64_t whole = (static_cast<std::uint64_t>(seconds) << 32) | fraction;
    const std::uint64_t amount = (static_cast<std::uint64_t>(ms / 1000) << 32) + (ms % 1000) * kFractionPerMs;
    const std::uint64_t result = amount >= whole ? 0 : whole - amount;
    return MediaTime{static_cast<std::uint32_t>(result >> 32), static_cast<std::uint32_t>(result)};
}

std::int64_t MediaTime::differenceMs(const MediaTime& a, const MediaTime& b) {
    // Each fraction is cut to whole milliseconds before subtracting, so 4294966 and 4294967 count
    // as 1 ms apart.
    return (static_cast<std::int64_t>(a.seconds) - b.seconds) * 1000 +
           (static_cast<std::int64_t>(a.fraction / kFractionPerMs) - static_cast<std::int64_t>(b.fraction / kFractionPerMs));
}

bool MediaTime::laterThan(const MediaTime& other) const {
    return seconds != other.seconds ? seconds > other.seconds : fraction > other.fraction;
}

}  // namespace sipphone
