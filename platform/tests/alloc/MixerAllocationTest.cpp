// The output callback never allocates: this program counts every operator new while the mixer runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/sound.h"
#include "testsupport/PcmFormat.h"

namespace {
// Both are atomic because operator new may run on any thread. They are constant-initialised, so
// allocations made while other globals are being constructed already find them valid.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Replaces the global operator for the whole program, so library allocations made through it count
// too. malloc(0) may return null, which would look like a failure, hence the minimum of 1.
void* operator new(std::size_t size) {
    if (counting.load()) allocations.fetch_add(1);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single form, so an array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
// The memory comes from malloc, so every delete form must be replaced to match.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using testsupport::pcmFormat;

TEST(MixerAllocation, ThousandCallbacksAllocateNothing) {
    platform::useManualAudioOutput(true);
    auto mixer = platform::SoundMixer::create();
    ASSERT_NE(mixer, nullptr);
    std::vector<platform::SoundBuffer*> buffers;
    const platform::WAVEFORMATEX formats[] = {pcmFormat(2, 22050, 16), pcmFormat(1, 11025, 8), pcmFormat(2, 44100, 16),
                                              pcmFormat(1, 8000, 16)};
    // For i = 7: 3700 bytes, the fourth format, volume -2100, pan 3000. Odd buffers play once and
    // run out during the pulls, so ending a sound is covered as well as looping.
    for (int i = 0; i < 8; ++i) {
        platform::SoundBuffer* buffer = nullptr;
        ASSERT_EQ(mixer->CreateSoundBuffer(platform::DSBCAPS_CTRLVOLUME | platform::DSBCAPS_CTRLPAN, 3000 + i * 100,
                                           formats[i % 4], &buffer),
                  S_OK);
        buffer->SetVolume(-300 * i);
        buffer->SetPan(1000 * i - 4000);
        buffer->Play(0, 0, i % 2 == 0 ? platform::DSBPLAY_LOOPING : 0);
        buffers.push_back(buffer);
    }
    // Room for 512 stereo frames, allocated before counting begins.
    std::vector<std::int16_t> out(2 * 512);
    counting.store(true);
    for (int i = 0; i < 1000; ++i) platform::pullManualAudio(out.data(), 512);
    counting.store(false);
    EXPECT_EQ(allocations.load(), 0);
    for (platform::SoundBuffer* buffer : buffers) delete buffer;
    mixer.reset();
    platform::useManualAudioOutput(false);
}

}  // namespace
