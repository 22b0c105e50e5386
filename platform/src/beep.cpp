/*
 * Sounds beeps as square waves on the default SDL audio output and logs them for later reading. A
 * beep is logged first, then played unless the process is headless or has no device. One mutex
 * covers the log and the device state.
 */
#include "platform/beep.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <mutex>

#include "platform/headless.h"

namespace platform {

namespace {

constexpr int kRate = 22050;
// Once the log is full, further beeps still sound but are not logged.
constexpr std::size_t kRecordLimit = 4096;

std::mutex beepMutex;
std::vector<BeepRecord> recorded;
SDL_AudioDeviceID device = 0;
// Set before the attempt, so a failure is remembered and not retried. beep() holds beepMutex
// around this state.
bool deviceTried = false;

// Opens the default output once; 0 when there is none.
SDL_AudioDeviceID openDevice() {
    if (deviceTried) {
        return device;
    }
    deviceTried = true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return 0;
    }
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (device != 0) {
        // SDL opens devices paused.
        SDL_PauseAudioDevice(device, 0);
    }
    return device;
}

}  // namespace

void beep(int frequency, int ms) {
    if (frequency <= 0 || ms <= 0) {
        return;
    }
    std::lock_guard lock(beepMutex);
    if (recorded.size() < kRecordLimit) {
        recorded.push_back({frequency, ms});
    }
    if (isHeadless()) {
        return;
    }
    const SDL_AudioDeviceID out = openDevice();
    if (out == 0) {
        return;
    }
    const int count = kRate * ms / 1000;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(count));
    // Samples per half wave: 440 Hz gives 22050 / 880 = 25. Above 11025 Hz the quotient is 0, and
    // 1 avoids dividing by zero below.
    const int half = kRate / (2 * frequency) > 0 ? kRate / (2 * frequency) : 1;
    for (int i = 0; i < count; ++i) {
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i / half) % 2 ? 6000 : -6000);
    }
    SDL_QueueAudio(out, samples.data(), static_cast<Uint32>(samples.size() * sizeof(std::int16_t)));
}

std::vector<BeepRecord> takeRecordedBeeps() {
    std::lock_guard lock(beepMutex);
    std::vector<BeepRecord> out;
    out.swap(recorded);
    return out;
}

}  // namespace platform
