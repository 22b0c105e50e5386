// The mixer: exact samples at unit gain, saturated sums, DirectSound's volume and pan law, linear
// resampling, refused formats, looping and the manual output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/sound.h"
#include "testsupport/PcmFormat.h"

namespace {

using platform::SoundBuffer;
using platform::SoundMixer;
using platform::WAVEFORMATEX;
using testsupport::pcmFormat;

// A buffer on the mixer holding the bytes given.
SoundBuffer* bufferOf(SoundMixer& mixer, const WAVEFORMATEX& format, const std::vector<std::uint8_t>& bytes,
                      std::uint32_t flags = platform::DSBCAPS_CTRLVOLUME | platform::DSBCAPS_CTRLPAN) {
    SoundBuffer* buffer = nullptr;
    // The function returns a pointer, which rules out ASSERT here. The caller owns the buffer, and
    // the tests delete it while the mixer still exists.
    EXPECT_EQ(mixer.CreateSoundBuffer(flags, static_cast<std::uint32_t>(bytes.size()), format, &buffer), S_OK);
    void* data = nullptr;
    std::uint32_t size = 0;
    buffer->Lock(&data, &size);
    // The size that Lock reports decides how much is copied, so the copy stays inside the locked
    // area.
    std::copy(bytes.begin(), bytes.begin() + size, static_cast<std::uint8_t*>(data));
    buffer->Unlock();
    return buffer;
}

// Writes each sample low byte first, as 16-bit PCM expects: -2 (0xFFFE) becomes FE FF. Samples
// alternate left and right, and two of them make a frame of 4 bytes.
std::vector<std::uint8_t> stereo16(const std::vector<std::int16_t>& samples) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t s : samples) {
        bytes.push_back(static_cast<std::uint8_t>(s & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((s >> 8) & 0xFF));
    }
    return bytes;
}

// Gives repeatable, uneven samples from -30000 to 29999, two per frame. With seed 1 they start
// 14729, 22648, -29433: the third is 120567 % 60000 - 30000. Different seeds shift the sequence,
// so two voices do not carry the same data.
std::vector<std::int16_t> ramp(int frames, int seed) {
    std::vector<std::int16_t> samples;
    for (int i = 0; i < frames * 2; ++i) samples.push_back(static_cast<std::int16_t>((i * 7919 + seed * 104729) % 60000 - 30000));
    return samples;
}

TEST(SoundMixer, FullVolumeSameRateIsExactThenSilence) {
    auto mixer = SoundMixer::createUnattached(22050, 2);
    const std::vector<std::int16_t> samples = ramp(3000, 1);
    SoundBuffer* buffer = bufferOf(*mixer, pcmFormat(2, 22050, 16), stereo16(samples));
    buffer->Play(0, 0, 0);
    // The output is longer than the sound and starts filled with 1, so the zeros expected after
    // sample 6000 must have been written by the mixer.
    std::vector<std::int16_t> out(2 * 3500, 1);
    mixer->mix(out.data(), 3500);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + 6000, out.end(), [](std::int16_t s) { return s == 0; }));
    // A start value other than 0 shows that GetStatus really writes the result.
    std::uint32_t status = 1;
    buffer->GetStatus(&status);
    // A sound that does not loop stops being reported as playing once it has run out, without a
    // call to Stop.
    EXPECT_EQ(status & platform::DSBSTATUS_PLAYING, 0u);
    delete buffer;
}

TEST(SoundMixer, OverlappedPlaysGiveTheSaturatedSum) {
    auto mixer = SoundMixer::createUnattached(22050, 2);
    const std::vector<std::int16_t> a = ramp(2000, 2);
    // For these seeds b is a + 14187, or a - 45813 where that would pass 29999. A sample a of
    // 10000 meets b at 24187, and the sum 34187 is clamped to 32767. Low values of a reach the
    // other limit in the same way.
    const std::vector<std::int16_t> b = ramp(2000, 5);
    SoundBuffer* first = bufferOf(*mixer, pcmFormat(2, 22050, 16), stereo16(a));
    SoundBuffer* second = bufferOf(*mixer, pcmFormat(2, 22050, 16), stereo16(b));
    first->Play(0, 0, 0);
    second->Play(0, 0, 0);
    std::vector<std::int16_t> out(4000);
    mixer->mix(out.data(), 2000);
    int saturated = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // The addition is done in int, so the sum does not wrap before it is clamped.
        const int sum = a[i] + b[i];
        const int expected = std::clamp(sum, -32768, 32767);
        if (expected != sum) ++saturated;
        ASSERT_EQ(out[i], expected) << i;
    }
    EXPECT_GT(saturated, 100);  // the fixture does reach the limits
    delete first;
    delete second;
}

TEST(SoundMixer, VolumeAndPanFollowDirectSoundsLaw) {
    struct Case {
        std::int32_t volume;
        std::int32_t pan;
        double left;
        double right;
    };
    // Volume and pan count hundredths of a decibel, so the gain is 10^(value / 2000). A positive
    // pan weakens only the left side: volume -600 with pan 2000 gives -2600 on the left, 10^-1.3,
    // and leaves -600 on the right, 10^-0.3. Pan at either end silences the opposite side, and
    // volume -10000 silences both.
    const Case cases[] = {
        {-5000, 0, std::pow(10.0, -2.5), std::pow(10.0, -2.5)},
        {0, 10000, 0.0, 1.0},
        {0, -10000, 1.0, 0.0},
        {-600, 2000, std::pow(10.0, -1.3), std::pow(10.0, -0.3)},
        {-10000, 0, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        SCOPED_TRACE(c.pan);
        auto mixer = SoundMixer::createUnattached(22050, 2);
        const std::vector<std::int16_t> samples = ramp(500, 3);
        SoundBuffer* buffer = bufferOf(*mixer, pcmFormat(2, 22050, 16), stereo16(samples));
        ASSERT_EQ(buffer->SetVolume(c.volume), S_OK);
        ASSERT_EQ(buffer->SetPan(c.pan), S_OK);
        buffer->Play(0, 0, 0);
        std::vector<std::int16_t> out(1000);
        mixer->mix(out.data(), 500);
        for (int i = 0; i < 500; ++i) {
            // A difference of one step is allowed because scaled samples are rounded to whole
            // numbers.
            ASSERT_NEAR(out[i * 2], samples[i * 2] * c.left, 1.0) << i;
            ASSERT_NEAR(out[i * 2 + 1], samples[i * 2 + 1] * c.right, 1.0) << i;
        }
        delete buffer;
    }
}

TEST(SoundMixer, EightBitMonoAtHalfTheRateIsInterpolatedLinearly) {
    auto mixer = SoundMixer::createUnattached(22050, 2);
    std::vector<std::uint8_t> bytes;
    // 37 shares no factor with 256, so the first 256 bytes run through every possible 8-bit value.
    for (int i = 0; i < 400; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 37) % 256));
    SoundBuffer* buffer = bufferOf(*mixer, pcmFormat(1, 11025, 8), bytes);
    buffer->Play(0, 0, 0);
    // 400 source frames at half the rate last for 800 output frames. The other 20 must be silent,
    // and the fill value 7 shows whether they were written.
    std::vector<std::int16_t> out(2 * 820, 7);
    mixer->mix(out.data(), 820);
    // Output frame k sits at source frame k / 2: even frames are source frames, odd ones the midpoint
    // of a frame and the next (the last frame holds at the end).
    for (int k = 0; k < 800; ++k) {
        const int i = k / 2;
        // 8-bit PCM is unsigned with silence at 128, so 0 maps to -32768 and 255 to 32512. The
        // first two bytes, 0 and 37, give -32768 and -23296, and output frame 1 lies between them
        // at -28032.
        const double s0 = (bytes[i] - 128) * 256.0;
        const double s1 = i + 1 < 400 ? (bytes[i + 1] - 128) * 256.0 : s0;
        const double expected = k % 2 == 0 ? s0 : (s0 + s1) / 2;
        ASSERT_NEAR(out[k * 2], expected, 1.0) << k;
        // A mono source goes to both sides with the same value.
        ASSERT_EQ(out[k * 2], out[k * 2 + 1]) << k;
    }
    EXPECT_TRUE(std::all_of(out.begin() + 1600, out.end(), [](std::int16_t s) { return s == 0; }));
    delete buffer;
}

TEST(SoundMixer, ResampledVoicesPlayForExactlyTheirLength) {
    struct Case {
        int rate;
        int frames;
        // Number of output frames that carry sound before silence starts.
        int heard;
    };
    // Output frame k plays source position k * rate / 22050; it sounds while that lies inside.
    const Case cases[] = {{44100, 100, 50}, {44100, 101, 51}, {11025, 10, 20}, {22050 * 3, 7, 3}, {16000, 16, 23}};
    // At 16000 with 16 frames, output frame 22 reads position 15.96, still inside, and frame 23
    // reads 16.69, outside, so 23 frames sound. At 44100 with 101 frames, output frame 50 reads
    // position 100, the last one, which makes 51.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        auto mixer = SoundMixer::createUnattached(22050, 2);
        // With all samples equal, interpolation cannot change the value, so only the length of the
        // sound is tested.
        const std::vector<std::int16_t> constant(static_cast<std::size_t>(c.frames) * 2, 1000);
        SoundBuffer* buffer = bufferOf(*mixer, pcmFormat(2, c.rate, 16), stereo16(constant));
        buffer->Play(0, 0, 0);
        std::vector<std::int16_t> out(2 * 200);
        mixer->mix(out.data(), 200);
        for (int k = 0; k < 200; ++k) ASSERT_EQ(out[k * 2], k < c.heard ? 1000 : 0) << k;
        std::uint32_t position = 0;
        buffer->GetCurrentPosition(&position, nullptr);
        // The position rests exactly at the end of the data even when the last step passes it. At
        // three times the output rate, three steps reach frame 9 of 7, yet 7 * 4 = 28 is reported.
        EXPECT_EQ(position, static_cast<std::uint32_t>(c.frames) * 4);
        delete buffer;
    }
}

TEST(SoundMixer, LoopingWrapsUntilStopped) {
    auto mixer = SoundMixer::createUnattached(22050, 2);
    const std::vector<std::int16_t> samples = ramp(100, 4);
    SoundBuffer* buffer = bufferOf(*mixer, pcmFormat(2, 22050, 16), stereo16(samples));
    buffer->Play(0, 0, platform::DSBPLAY_LOOPING);
    // 350 frames from a sound of 100 make three full passes and half of a fourth.
    std::vector<std::int16_t> out(2 * 350);
    mixer->mix(out.data(), 350);
    // The wrap must lose and repeat nothing: output sample 200 is sample 0 again.
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], samples[i % samples.size()]) << i;
    std::uint32_t status = 0;
    buffer->GetStatus(&status);
    EXPECT_EQ(status, platform::DSBSTATUS_PLAYING | platform::DSBSTATUS_LOOPING);
    std::uint32_t position = 0;
    buffer->GetCurrentPosition(&position, nullptr);
    // 350 % 100 leaves frame 50, and the position is counted in bytes, 4 to a frame.
    EXPECT_EQ(position, 50u * 4);
    buffer->Stop();
    // out still holds samples from the loop, so the silence checked next has to be written by this
    // call.
    mixer->mix(out.data(), 10);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 20, [](std::int16_t s) { return s == 0; }));
    delete buffer;
}

TEST(SoundMixer, RefusesFormatsItCannotMix) {
    auto mixer = SoundMixer::createUnattached(22050, 2);
    // Starts as a PCM description and is then given another format tag and block size. The
    // remaining refused formats keep the PCM tag but have an unsupported sample size, channel
    // count or rate.
    WAVEFORMATEX adpcm = pcmFormat(1, 22050, 4);
    adpcm.wFormatTag = 0x11;
    adpcm.nBlockAlign = 256;
    const WAVEFORMATEX refused[] = {pcmFormat(2, 22050, 24), pcmFormat(0, 22050, 16), pcmFormat(3, 22050, 16), adpcm,
                                    pcmFormat(2, 0, 16)};
    for (const WAVEFORMATEX& format : refused) {
        // This pointer is only a marker and is never followed. It shows that a refusal sets the
        // result to null instead of leaving it untouched.
        SoundBuffer* buffer = reinterpret_cast<SoundBuffer*>(1);
        EXPECT_EQ(mixer->CreateSoundBuffer(0, 4096, format, &buffer), E_INVALIDARG);
        EXPECT_EQ(buffer, nullptr);
    }
}

TEST(SoundMixer, DuplicatesShareBytesAndEffectBuffersCannotBeDuplicated) {
    auto mixer = SoundMixer::createUnattached(22050, 2);
    SoundBuffer* original = bufferOf(*mixer, pcmFormat(2, 22050, 16), stereo16(ramp(10, 1)));
    SoundBuffer* duplicate = nullptr;
    ASSERT_EQ(mixer->DuplicateSoundBuffer(original, &duplicate), S_OK);
    EXPECT_TRUE(duplicate->sharesDataWith(*original));
    // The flags passed here replace the default volume and pan flags, and they are what makes the
    // duplication below fail.
    SoundBuffer* effects = bufferOf(*mixer, pcmFormat(2, 22050, 16), stereo16(ramp(10, 1)), platform::DSBCAPS_CTRLFX);
    SoundBuffer* refused = nullptr;
    EXPECT_EQ(mixer->DuplicateSoundBuffer(effects, &refused), E_INVALIDARG);
    delete duplicate;
    delete original;
    delete effects;
}

TEST(SoundMixer, ManualOutputPlaysOnlyWhatIsPulled) {
    // Chosen before the mixer is created, so that create connects to the manual output.
    platform::useManualAudioOutput(true);
    {
        auto mixer = SoundMixer::create();
        ASSERT_NE(mixer, nullptr);
        EXPECT_EQ(platform::audioOutputKind(), platform::AudioOutputKind::Manual);
        const std::vector<std::int16_t> samples = ramp(64, 9);
        SoundBuffer* buffer = bufferOf(*mixer, pcmFormat(2, 22050, 16), stereo16(samples));
        buffer->Play(0, 0, 0);
        std::vector<std::int16_t> out(64);
        // 32 frames fill the 64 samples of out and use up half of the sound.
        EXPECT_EQ(platform::pullManualAudio(out.data(), 32), 32);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), samples.begin()));
        std::uint32_t position = 0;
        buffer->GetCurrentPosition(&position, nullptr);
        // The position has moved by exactly the frames pulled, 32 * 4 = 128 bytes: nothing plays
        // between pulls.
        EXPECT_EQ(position, 32u * 4);
        delete buffer;
    }
    // The mixer went with the inner scope and took its output along. A pull now delivers 0 frames,
    // so the null pointer below is never written to.
    EXPECT_EQ(platform::audioOutputKind(), platform::AudioOutputKind::None);
    EXPECT_EQ(platform::pullManualAudio(nullptr, 10), 0);
    // The choice of output outlives this test unless it is taken back here.
    platform::useManualAudioOutput(false);
}

TEST(SoundMixer, GainOfVolume) {
    // Gains are whole numbers in which 65536 stands for 1, so full volume leaves samples exact.
    EXPECT_EQ(platform::soundGainOf(0), 65536);
    // The formula would give 65536 * 10^-5, about 0.66, which rounds to 1. The lowest volume is
    // therefore true silence, and values below it stay silent as well.
    EXPECT_EQ(platform::soundGainOf(-10000), 0);
    // 65536 / 10 is 6553.6, rounded to the nearest whole number.
    EXPECT_EQ(platform::soundGainOf(-2000), 6554);  // a tenth
    EXPECT_EQ(platform::soundGainOf(-12000), 0);
}

}  // namespace
