#pragma once
// The monotonic millisecond clock every part of the system reads, and a manual clock that tests set and
// advance. While the manual clock is on, sleepMs does not sleep: it advances the manual clock and
// records the request, so tests can check pacing without waiting.
#include <cstdint>
#include <vector>

#include "platform/export.h"

namespace platform {

PLATFORM_API std::int64_t monotonicMs();
PLATFORM_API void sleepMs(std::int64_t ms);

PLATFORM_API void useManualClock(std::int64_t startMs);
PLATFORM_API void advanceManualClock(std::int64_t ms);
PLATFORM_API void useRealClock();
PLATFORM_API bool manualClockActive();
// The sleep requests made while the manual clock was on, oldest first; the record is emptied.
PLATFORM_API std::vector<std::int64_t> takeRecordedSleeps();

}  // namespace platform
