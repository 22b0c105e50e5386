// The mixer against a plain saturating sum of the same sample blocks: voices of 16-bit stereo at the
// output's rate and unit gain (the common case), and voices that need resampling. Each run times both
// on the same blocks and reports their ratio.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/sound.h"

namespace {

// A frame is one left and one right sample, so the buffers for one mix hold kFrames * 2 = 2048
// values.
constexpr int kFrames = 1024;
constexpr int kVoiceFrames = 22050;

double nowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

struct Voices {
    std::unique_ptr<platform::SoundMixer> mixer = platform::SoundMixer::createUnattached(22050, 2);
    std::vector<platform::SoundBuffer*> buffers;
    std::vector<std::vector<std::int16_t>> blocks;

    Voices(int count, int rate) {
        platform::WAVEFORMATEX format;
        format.wFormatTag = platform::WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = static_cast<std::uint32_t>(rate);
        format.wBitsPerSample = 16;
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = format.nSamplesPerSec * 4;
        for (int v = 0; v < count; ++v) {
            std::vector<std::int16_t> block(kVoiceFrames * 2);
            for (std::size_t i = 0; i < block.size(); ++i) {
                // The remainder, 0 to 59999, less 30000 gives samples from -30000 to 29999, the
                // same on each run: i = 1, v = 0 gives -22081. Two voices this loud can already
                // pass 16 bits, so the clamp has work to do.
                block[i] = static_cast<std::int16_t>((i * 7919 + v * 104729) % 60000 - 30000);
            }
            platform::SoundBuffer* buffer = nullptr;
            mixer->CreateSoundBuffer(0, kVoiceFrames * 4, format, &buffer);
            void* data = nullptr;
            std::uint32_t bytes = 0;
            buffer->Lock(&data, &bytes);
            std::copy(block.begin(), block.end(), static_cast<std::int16_t*>(data));
            buffer->Unlock();
            // Looping, because one pass of 22050 frames lasts only about 21 mixes of 1024 at the
            // output's rate.
            buffer->Play(0, 0, platform::DSBPLAY_LOOPING);
            buffers.push_back(buffer);
            blocks.push_back(std::move(block));
        }
    }
    ~Voices() {
        // This runs before the members are destroyed, so the buffers go while their mixer still
        // exists.
        for (platform::SoundBuffer* buffer : buffers) delete buffer;
    }
};

// The plain loop: each voice's samples summed into 32 bits, then clamped to 16.
void plainSum(const std::vector<std::vector<std::int16_t>>& blocks, std::size_t offset, std::int32_t* sum,
              std::int16_t* out) {
    std::fill(sum, sum + kFrames * 2, 0);
    for (const auto& block : blocks) {
        const std::int16_t* s = block.data() + offset;
        // 32 voices of at most 30000 reach 960000, far inside 32 bits, so clamping can wait until
        // all are summed.
        for (int i = 0; i < kFrames * 2; ++i) sum[i] += s[i];
    }
    for (int i = 0; i < kFrames * 2; ++i) out[i] = static_cast<std::int16_t>(std::clamp(sum[i], -32768, 32767));
}

void mixerAgainstPlainSum(benchmark::State& state, int rate) {
    const int count = static_cast<int>(state.range(0));
    Voices voices(count, rate);
    std::vector<std::int16_t> out(kFrames * 2);
    std::vector<std::int32_t> sum(kFrames * 2);
    double mixerNs = 0;
    double plainNs = 0;
    std::size_t offset = 0;
    for (auto _ : state) {
        double start = nowNs();
        voices.mixer->mix(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
        mixerNs += nowNs() - start;
        start = nowNs();
        plainSum(voices.blocks, offset, sum.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        plainNs += nowNs() - start;
        // Moves on by 2048 samples and wraps at (22050 - 1024) * 2 = 42052, so offset + 2048 stays
        // inside a block's 44100 samples: 40960 + 2048 = 43008 becomes 956.
        offset = (offset + kFrames * 2) % ((kVoiceFrames - kFrames) * 2);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["mixer_ns"] = mixerNs / iterations;
    state.counters["plain_ns"] = plainNs / iterations;
    // Above 1 the mixer is the slower of the two.
    state.counters["ratio"] = mixerNs / plainNs;
}

void BM_SameRateVoices(benchmark::State& state) { mixerAgainstPlainSum(state, 22050); }
// At half the output's rate the mixer has to resample, while the plain loop still adds the stored
// samples one for one, so this ratio includes the cost of resampling.
void BM_ResampledVoices(benchmark::State& state) { mixerAgainstPlainSum(state, 11025); }

// The argument is the number of voices.
BENCHMARK(BM_SameRateVoices)->Arg(8)->Arg(32);
BENCHMARK(BM_ResampledVoices)->Arg(8)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
