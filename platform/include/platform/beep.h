#pragma once
// A short tone from the speaker, as the monitors use for their alarm: played through the sound device
// when there is one, and recorded for tests either way.
#include <vector>

#include "platform/export.h"

namespace platform {

struct BeepRecord {
    int frequency;
    int ms;
};

// Queues a square tone of frequency Hz for ms milliseconds and returns at once.
PLATFORM_API void beep(int frequency, int ms);
// The tones asked for since the last call, oldest first; the record is emptied.
PLATFORM_API std::vector<BeepRecord> takeRecordedBeeps();

}  // namespace platform
