#pragma once
// The wall clock that the RTP, RTCP and SDP code share: 32-bit seconds since 1970 and a 32-bit fraction
// of a second. Tests set the clock it reads.
#include <cstdint>

namespace sipphone {

// Microseconds since 1 January 1970 (UTC).
using MediaClock = std::int64_t (*)();
// Null goes back to the system's clock.
void setMediaClock(MediaClock clock);

struct MediaTime {
    std::uint32_t seconds = 0;
    std::uint32_t fraction = 0;  // 1/4294967296 s

    static MediaTime now();
    MediaTime plusMs(std::uint32_t ms) const;
    // Never below zero.
    MediaTime minusMs(std::uint32_t ms) const;
    // a - b in milliseconds.
    static std::int64_t differenceMs(const MediaTime& a, const MediaTime& b);
    bool operator==(const MediaTime& other) const = default;
    bool laterThan(const MediaTime& other) const;
};

}  // namespace sipphone
