// The WAVE reader, sounds of several buffers, the memory stream and its media types, and decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "elements/sound/MemoryMedia.h"
#include "elements/sound/SoundDevice.h"
#include "elements/sound/WaveSource.h"

namespace {

using soundtest::wave;

// These tests take the layers under the sound manager one at a time, on images built in memory.
// WaveSource parses a WAVE and hands out its data, SoundDevice and SoundClip turn such a source
// into buffers on a mixer, and MemStream, the media types and decodeMedia() do the same work for
// media up to plain PCM. The mixer is not attached to an output, so sound moves on when a test
// calls mix(). Broken input is mostly a good image with one field changed at its known offset.
TEST(WaveSource, ReadsTheDataChunkOfAnImage) {
    const std::vector<std::uint8_t> samples = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<std::uint8_t> image = wave(2, 22050, 16, samples);
    WaveSource source;
    ASSERT_EQ(source.OpenMemory(image.data(), image.size()), S_OK);
    EXPECT_EQ(source.Size(), 8u);
    // 22050 frames of 4 bytes each make 88200 bytes per second.
    EXPECT_EQ(source.format()->nAvgBytesPerSec, 88200u);
    std::uint8_t out[16] = {};
    std::uint32_t got = 0;
    ASSERT_EQ(source.Read(out, 5, &got), S_OK);
    EXPECT_EQ(got, 5u);
    // Sixteen bytes are asked for with three left. The read still succeeds, and the count tells
    // how much was delivered.
    ASSERT_EQ(source.Read(out + 5, 16, &got), S_OK);
    EXPECT_EQ(got, 3u);  // stays inside the chunk
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8), samples);
    // Reset goes back to the first byte of the data chunk, not of the image.
    source.Reset();
    source.Read(out, 1, &got);
    EXPECT_EQ(out[0], 1);
}

TEST(WaveSource, RefusesBrokenImages) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        HRESULT result;
    };
    std::vector<std::uint8_t> notWave = wave(1, 8000, 8, {1, 2});
    // Offset 8 holds the form name, after "RIFF" and the size.
    std::memcpy(&notWave[8], "AVI ", 4);
    std::vector<std::uint8_t> shortFmt = wave(1, 8000, 8, {1, 2});
    shortFmt[16] = 14;  // "fmt " under 16 bytes
    std::vector<std::uint8_t> zeroAverage = wave(1, 8000, 8, {1, 2});
    // Offset 28 is the average byte rate and offset 32, in the next case, the block align. A zero
    // in either is refused although the rest of the format is good.
    std::memset(&zeroAverage[28], 0, 4);
    std::vector<std::uint8_t> zeroAlign = wave(1, 8000, 8, {1, 2});
    std::memset(&zeroAlign[32], 0, 2);
    std::vector<std::uint8_t> noData = wave(1, 8000, 8, {1, 2});
    // With its id changed, the data chunk is passed over as an unknown one and the search reaches
    // the end of the image.
    std::memcpy(&noData[36], "junk", 4);
    const std::vector<std::uint8_t> full = wave(1, 8000, 8, {1, 2, 3, 4});
    // Three bytes are too few to look at and count as a bad argument, while the longer images are
    // examined and fail with E_FAIL. The last case ends at 30, inside the "fmt " fields.
    const Case cases[] = {
        {"three bytes", {'R', 'I', 'F'}, E_INVALIDARG},
        {"not RIFF", {'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, E_FAIL},
        {"form is not WAVE", notWave, E_FAIL},
        {"fmt under 16 bytes", shortFmt, E_FAIL},
        {"zero average bytes", zeroAverage, E_FAIL},
        {"zero block align", zeroAlign, E_FAIL},
        {"no data chunk", noData, E_FAIL},
        {"cut inside fmt", std::vector<std::uint8_t>(full.begin(), full.begin() + 30), E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WaveSource source;
        EXPECT_EQ(source.OpenMemory(c.image.data(), c.image.size()), c.result);
        // After a refusal the source must report no data.
        EXPECT_EQ(source.Size(), 0u);
    }
}

TEST(WaveSource, DataSizeIsBoundedByTheBytesPresent) {
    std::vector<std::uint8_t> image = wave(1, 8000, 8, {9, 8, 7, 6});
    std::memset(&image[40], 0xFF, 4);  // data size 0xFFFFFFFF
    WaveSource source;
    ASSERT_EQ(source.OpenMemory(image.data(), image.size()), S_OK);
    EXPECT_EQ(source.Size(), 4u);
    // The size field still claims 0xFFFFFFFF, so the result follows the bytes really there: two of
    // the four. Opening again on the same source replaces the earlier image.
    image.pop_back();  // truncated data
    image.pop_back();
    ASSERT_EQ(source.OpenMemory(image.data(), image.size()), S_OK);
    EXPECT_EQ(source.Size(), 2u);
}

TEST(WaveSource, NonPcmFormatsKeepTheirExtraBytes) {
    // IMA-ADPCM: 20-byte "fmt " with two extra bytes (samples per block); then a fact chunk, odd-sized
    // junk (padded) and the data.
    std::vector<std::uint8_t> image = soundtest::riff({
        soundtest::chunk("fmt ", {0x11, 0, 1, 0, 0x22, 0x56, 0, 0, 0x2F, 0x2B, 0, 0, 0, 1, 4, 0, 2, 0, 0xF9, 0x01}),
        soundtest::chunk("fact", {0, 0, 0, 0}),
        soundtest::chunk("junk", {1, 2, 3}),
        soundtest::chunk("data", std::vector<std::uint8_t>(256, 0x11)),
    });
    WaveSource source;
    // To reach the data the reader has to step over the three junk bytes and the padding byte
    // after them. Without the padding it would look for the next id one byte too early.
    ASSERT_EQ(source.OpenMemory(image.data(), image.size()), S_OK);
    EXPECT_EQ(source.format()->wFormatTag, 0x11);
    EXPECT_EQ(source.format()->cbSize, 2);
    // The two extra bytes are kept as they stand in the file; low byte first they read 0x01F9, or
    // 505.
    EXPECT_EQ(source.format()->extra, (std::vector<std::uint8_t>{0xF9, 0x01}));
    EXPECT_EQ(source.Size(), 256u);

    // A 16-byte "fmt " of a non-PCM format has no extra count to read.
    image = soundtest::riff({soundtest::chunk("fmt ", {0x11, 0, 1, 0, 0x22, 0x56, 0, 0, 0x2F, 0x2B, 0, 0, 0, 1, 4, 0}),
                             soundtest::chunk("data", {1, 2})});
    // The same source is used again, so the extra bytes of the previous format must be gone as
    // well.
    ASSERT_EQ(source.OpenMemory(image.data(), image.size()), S_OK);
    EXPECT_EQ(source.format()->cbSize, 0);
    EXPECT_TRUE(source.format()->extra.empty());
    // An extra count past the chunk is refused.
    image = soundtest::riff({soundtest::chunk("fmt ", {0x11, 0, 1, 0, 0x22, 0x56, 0, 0, 0x2F, 0x2B, 0, 0, 0, 1, 4, 0, 9, 0}),
                             soundtest::chunk("data", {1, 2})});
    // The count says 9, but the 18-byte chunk ends right after it.
    EXPECT_EQ(source.OpenMemory(image.data(), image.size()), E_FAIL);
}

class Clips : public ::testing::Test {
protected:
    // The mixer has the rate and channels of the stereo images used below, so at full volume their
    // samples come through unchanged and can be compared byte for byte.
    void SetUp() override { device.adoptMixer(platform::SoundMixer::createUnattached(22050, 2)); }
    SoundDevice device;
};

TEST_F(Clips, EffectsMakeEveryBufferAndAllOfThemHoldTheSound) {
    const std::vector<std::uint8_t> samples = soundtest::samples16(50, 3);
    const std::vector<std::uint8_t> image = wave(2, 22050, 16, samples);
    // The same flags without and with effects. Plain buffers are duplicates sharing one block of
    // samples; buffers with effects cannot be duplicated, so each has its own memory and must be
    // filled separately.
    for (std::uint32_t flags : {0xC0u, 0xC0u | platform::DSBCAPS_CTRLFX}) {
        SCOPED_TRACE(flags);
        SoundClip clip;
        ASSERT_EQ(device.CreateSound(&clip, image.data(), static_cast<std::uint32_t>(image.size()), flags, 3), S_OK);
        ASSERT_EQ(clip.bufferCount(), 3);
        const bool shared = clip.GetBuffer(1)->sharesDataWith(*clip.GetBuffer(0));
        EXPECT_EQ(shared, (flags & platform::DSBCAPS_CTRLFX) == 0);
        // The last buffer plays the sound whether it was duplicated or made anew.
        clip.Play(2, 0, 0, 0, -1, 0);
        // 100 values are 50 stereo frames or 200 bytes, the whole of the sound.
        std::vector<std::int16_t> out(100);
        device.mixer()->mix(out.data(), 50);
        EXPECT_EQ(std::memcmp(out.data(), samples.data(), samples.size()), 0);
    }
}

TEST_F(Clips, WithAllBuffersPlayingNoneIsFree) {
    const std::vector<std::uint8_t> image = wave(2, 22050, 16, soundtest::samples16(50, 1));
    SoundClip clip;
    ASSERT_EQ(device.CreateSound(&clip, image.data(), static_cast<std::uint32_t>(image.size()), 0xC0, 3), S_OK);
    // GetFreeBuffer() gives the lowest index that is not playing and does not reserve it. It is
    // the Play() call that makes the next answer one higher.
    for (int expected = 0; expected < 3; ++expected) {
        ASSERT_EQ(clip.GetFreeBuffer(), expected);
        clip.Play(expected, 0, 0, 0, -1, 0);
    }
    EXPECT_EQ(clip.GetFreeBuffer(), -1);
    EXPECT_TRUE(clip.IsPlaying());
    // The -1 of a full clip can be passed on to Play(), which refuses it with a negative result.
    // Index 3 is likewise one past the last of three buffers.
    EXPECT_LT(clip.Play(-1, 0, 0, 0, -1, 0), 0);
    EXPECT_EQ(clip.Stop(3), E_INVALIDARG);
}

TEST_F(Clips, AShortSourceLeavesSilenceOfItsSampleKind) {
    struct Case {
        int bits;
        std::uint8_t silence;
    };
    // Silence is 0 for signed 16-bit samples but 128, the middle of the range, for unsigned 8-bit
    // ones. Filling with zeros would leave the 8-bit buffer at its lowest level.
    for (const Case& c : {Case{16, 0}, Case{8, 128}}) {
        SCOPED_TRACE(c.bits);
        const std::vector<std::uint8_t> image = wave(1, 22050, c.bits, {5, 6, 7, 8});
        // The source and the buffer are handed to the clip by Init(), and the test does not free
        // them itself.
        auto* source = new WaveSource();
        ASSERT_EQ(source->OpenMemory(image.data(), image.size()), S_OK);
        platform::SoundBuffer* buffer = nullptr;
        // The buffer has 64 bytes and the source 4, so the other 60 must be filled with silence.
        ASSERT_EQ(device.mixer()->CreateSoundBuffer(0, 64, *source->format(), &buffer), S_OK);
        SoundClip clip;
        ASSERT_EQ(clip.Init(&buffer, 64, 1, source, 0), S_OK);
        void* data = nullptr;
        std::uint32_t bytes = 0;
        buffer->Lock(&data, &bytes);
        const auto* p = static_cast<const std::uint8_t*>(data);
        EXPECT_EQ(std::vector<std::uint8_t>(p, p + 4), (std::vector<std::uint8_t>{5, 6, 7, 8}));
        EXPECT_TRUE(std::all_of(p + 4, p + 64, [&](std::uint8_t b) { return b == c.silence; }));
        buffer->Unlock();
    }
}

TEST_F(Clips, LostBuffersAreRestoredAndRefilledWithinTheBound) {
    const std::vector<std::uint8_t> image = wave(2, 22050, 16, soundtest::samples16(20, 2));
    SoundClip clip;
    ASSERT_EQ(device.CreateSound(&clip, image.data(), static_cast<std::uint32_t>(image.size()), 0xC0, 1), S_OK);
    // Three losses are within kRestoreTries, so Play() gets the buffer back, fills it again and
    // starts it.
    clip.GetBuffer(0)->loseForTest(3);
    EXPECT_EQ(clip.Play(0, 0, 0, 0, -1, 0), S_OK);
    EXPECT_TRUE(clip.IsPlaying());
    // Stopped first, so that the later check of IsPlaying() is not answered by the earlier play.
    clip.Stop(0);
    // Past the bound Play() gives up with an error and does not go on trying.
    clip.GetBuffer(0)->loseForTest(SoundClip::kRestoreTries + 5);
    EXPECT_EQ(clip.Play(0, 0, 0, 0, -1, 0), E_FAIL);
    EXPECT_FALSE(clip.IsPlaying());
}

TEST(MediaTypes, SubtypeByExtension) {
    struct Case {
        const char* name;
        HRESULT result;
        const MediaGuid* subtype;
    };
    // Case does not matter and the last dot counts, as in "x.y.wav". An unknown extension still
    // succeeds, with the Null subtype, while a name without an extension is a bad argument.
    const Case cases[] = {
        {"A.MP3", S_OK, &mediatype::Mpeg1Audio},   {"track.cda", S_OK, &mediatype::Mpeg1Audio},
        {"x.y.wav", S_OK, &mediatype::Wave},       {"song.MID", S_OK, &mediatype::Midi},
        {"clip.aifc", S_OK, &mediatype::Aiff},     {"a.asx", S_OK, &mediatype::Mpeg1System},
        {"a.asf", S_OK, &mediatype::Mpeg1SystemStream}, {"a.ogg", S_OK, &mediatype::Null},
        {"noextension", E_INVALIDARG, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects Avi, so a subtype that was never written shows up as a mismatch.
        MediaGuid subtype = mediatype::Avi;
        EXPECT_EQ(mediaSubtypeOf(c.name, &subtype), c.result);
        if (c.subtype != nullptr) {
            EXPECT_TRUE(subtype == *c.subtype);
        }
    }
    EXPECT_EQ(mediatype::Mpeg1Audio.data1, 0xE436EB87u);
    EXPECT_EQ(mediatype::Midi.data1, 0x7364696Du);
}

TEST(MemStream, SizesReadsAndPositions) {
    struct SizeCase {
        std::size_t length;
        std::int64_t available;
    };
    // The total is the true length, but the available part is capped at 4096: 10000 bytes report
    // 4096, and 100 report 100.
    for (const SizeCase& c : {SizeCase{10000, 4096}, SizeCase{100, 100}}) {
        MemStream stream;
        stream.LoadFromBytes(std::vector<std::uint8_t>(c.length, 1).data(), c.length);
        std::int64_t available = 0;
        EXPECT_EQ(stream.Size(&available), static_cast<std::int64_t>(c.length));
        EXPECT_EQ(available, c.available);
    }
    std::vector<std::uint8_t> bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    MemStream stream;
    stream.LoadFromBytes(bytes.data(), bytes.size());
    ASSERT_EQ(stream.SetPointer(9000), S_OK);
    std::vector<std::uint8_t> out(4096);
    std::uint32_t got = 0;
    // From 9000 there are 1000 bytes left of the 4096 asked for. The short read succeeds and
    // leaves the position at the end.
    EXPECT_EQ(stream.Read(out.data(), 4096, false, &got), S_OK);
    EXPECT_EQ(got, 1000u);
    EXPECT_EQ(stream.position(), 10000u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 1000, bytes.begin() + 9000));
    // The position just after the last byte is allowed, so a stream can stand at its end. One
    // further, or a negative one, is refused.
    EXPECT_EQ(stream.SetPointer(10000), S_OK);
    EXPECT_EQ(stream.SetPointer(10001), E_FAIL);
    EXPECT_EQ(stream.SetPointer(-1), E_FAIL);
    EXPECT_EQ(stream.LoadFromFile("no/such/file.mp3"), E_FAIL);
    EXPECT_EQ(stream.Size(nullptr), 10000);  // the stream stays as it was
}

TEST(MediaDecoding, WaveByNameOrByItsBytesAndJunkIsRefused) {
    const std::vector<std::uint8_t> samples = soundtest::samples16(30, 4);
    const std::vector<std::uint8_t> image = wave(2, 11025, 16, samples);
    // With the Null subtype the decoder has to know the WAVE by its bytes. The samples stay at
    // 11025 Hz, since decoding does not change the rate.
    for (const MediaGuid* subtype : {&mediatype::Wave, &mediatype::Null}) {
        MemStream stream;
        stream.LoadFromBytes(image.data(), image.size());
        DecodedAudio audio;
        ASSERT_TRUE(decodeMedia(stream, *subtype, &audio));
        EXPECT_EQ(audio.format.nSamplesPerSec, 11025u);
        EXPECT_EQ(audio.pcm, samples);
    }
    std::vector<std::uint8_t> junk(5000);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // A subtype is a claim that the bytes must bear out: the junk is refused under a named kind
    // and also when the kind is left open.
    for (const MediaGuid* subtype : {&mediatype::Mpeg1Audio, &mediatype::Null, &mediatype::Midi, &mediatype::Avi}) {
        MemStream stream;
        stream.LoadFromBytes(junk.data(), junk.size());
        DecodedAudio audio;
        EXPECT_FALSE(decodeMedia(stream, *subtype, &audio));
    }
}

TEST(MediaGraph, PlayPositionOfNothingIsAHundred) {
    MediaGraph player(nullptr);
    // With nothing open the position is 100, not 0, and the failed Open() below must leave it so.
    // A null mixer is enough here, as no sound is made.
    EXPECT_EQ(player.getPlayPos(), 100);
    EXPECT_EQ(player.Open("missing.mid"), E_FAIL);
    EXPECT_EQ(player.getPlayPos(), 100);
}

}  // namespace
