// Standard MIDI files: the reader's checks and tempo map, and the synthesizer's rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "elements/sound/MemoryMedia.h"
#include "elements/sound/MidiFile.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes be(std::uint32_t value, int count) {
    Bytes out;
    for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes header(int format, int tracks, int division) {
    return Bytes{'M', 'T', 'h', 'd'} + be(6, 4) + be(format, 2) + be(tracks, 2) + be(division, 2);
}

Bytes track(const Bytes& events) { return Bytes{'M', 'T', 'r', 'k'} + be(static_cast<std::uint32_t>(events.size()), 4) + events; }

const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};
const Bytes kTempo250 = {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90};  // 250000 us a quarter

std::string dataFile(const std::string& name) {
    return std::string(std::getenv("QEL_TEST_DATA")) + "/files/" + name;
}

TEST(MidiReader, TheFixtureLastsOneSecondByItsTempoMap) {
    std::ifstream in(dataFile("beat.mid"), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MidiSong song;
    ASSERT_TRUE(readMidiFile(bytes.data(), bytes.size(), &song));
    EXPECT_EQ(song.durationUs, 1000000);
    ASSERT_EQ(song.events.size(), 5u);
    EXPECT_EQ(song.events[0].status, 0xC0);
    EXPECT_EQ(song.events[1].timeUs, 0);
    EXPECT_EQ(song.events[2].timeUs, 500000);
    EXPECT_EQ(song.events[4].timeUs, 1000000);
}

TEST(MidiReader, DurationsFollowTempoChangesAcrossTracks) {
    struct Case {
        const char* name;
        Bytes file;
        std::int64_t durationUs;
    };
    const Case cases[] = {
        {"default tempo, running status",
         header(0, 1, 480) + track(Bytes{0x00, 0x90, 60, 100, 0x83, 0x60, 60, 0} + kEnd), 500000},
        {"tempo halves after one beat",
         header(0, 1, 480) + track(Bytes{0x83, 0x60} + kTempo250 + Bytes{0x83, 0x60, 0x90, 60, 100} + kEnd), 750000},
        {"tempo in the first track rules the second",
         header(1, 2, 96) + track(Bytes{0x00} + kTempo250 + kEnd) + track(Bytes{0x81, 0x40, 0x90, 60, 100} + kEnd),
         500000},
        {"SMPTE: 25 frames of 40 ticks", header(0, 1, 0xE728) + track(Bytes{0x87, 0x68, 0x90, 60, 100} + kEnd), 1000000},
        {"other chunks are skipped",
         header(0, 1, 480) + Bytes{'X', 'x', 'x', 'x'} + be(3, 4) + Bytes{1, 2, 3} + track(Bytes{0x83, 0x60, 0xC0, 5} + kEnd),
         500000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MidiSong song;
        ASSERT_TRUE(readMidiFile(c.file.data(), c.file.size(), &song));
        EXPECT_EQ(song.durationUs, c.durationUs);
    }
}

TEST(MidiReader, RefusesBrokenFiles) {
    const Bytes good = header(0, 1, 480) + track(Bytes{0x00, 0x90, 60, 100} + kEnd);
    Bytes shortTrack = good;
    shortTrack.resize(shortTrack.size() - 3);
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"short track", shortTrack},
        {"meta length past the end", header(0, 1, 480) + track(Bytes{0x00, 0xFF, 0x01, 0x40, 'a', 'b'})},
        {"sysex length past the end", header(0, 1, 480) + track(Bytes{0x00, 0xF0, 0x10, 1, 2})},
        {"no MThd", Bytes{'M', 'T', 'r', 'k'} + be(6, 4) + Bytes(6, 0) + track(kEnd)},
        {"running status with nothing before", header(0, 1, 480) + track(Bytes{0x00, 60, 100} + kEnd)},
        {"number of five bytes", header(0, 1, 480) + track(Bytes{0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 1} + kEnd)},
        {"division 0", header(0, 1, 0) + track(kEnd)},
        {"missing track", header(1, 2, 480) + track(kEnd)},
        {"note cut short", header(0, 1, 480) + track(Bytes{0x00, 0x90, 60})},
        {"header length past the end", Bytes{'M', 'T', 'h', 'd'} + be(0xFFFFFFF0u, 4) + Bytes(6, 0)},
    };
    MidiSong song;
    ASSERT_TRUE(readMidiFile(good.data(), good.size(), &song));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(readMidiFile(c.file.data(), c.file.size(), &song));
    }
}

double rms(const std::vector<std::int16_t>& samples, double from, double to, int rate) {
    const auto first = static_cast<std::size_t>(from * rate) * 2;
    const auto last = static_cast<std::size_t>(to * rate) * 2;
    double sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += double(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(last - first));
}

TEST(MidiRendering, TheFixtureSoundsDuringItsNotes) {
    std::ifstream in(dataFile("beat.mid"), std::ios::binary);
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    MemStream stream;
    stream.LoadFromBytes(bytes.data(), bytes.size());
    DecodedAudio audio;
    ASSERT_TRUE(decodeMedia(stream, mediatype::Midi, &audio));
    EXPECT_EQ(audio.format.nSamplesPerSec, 22050u);
    ASSERT_EQ(audio.pcm.size(), 22050u * 4);  // one second
    std::vector<std::int16_t> samples(audio.pcm.size() / 2);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(audio.pcm[i * 2] | audio.pcm[i * 2 + 1] << 8));
    }
    EXPECT_GT(rms(samples, 0.05, 0.45, 22050), 100.0);
    EXPECT_GT(rms(samples, 0.55, 0.95, 22050), 100.0);

    // A file with no notes renders silence for its length.
    const Bytes rest = header(0, 1, 480) + track(Bytes{0x83, 0x60, 0xFF, 0x2F, 0x00});
    MidiSong song;
    ASSERT_TRUE(readMidiFile(rest.data(), rest.size(), &song));
    std::vector<std::int16_t> quiet;
    ASSERT_TRUE(renderMidi(song, 22050, 1 << 20, &quiet));
    EXPECT_EQ(quiet.size(), 22050u);  // half a second, stereo
    EXPECT_LT(rms(quiet, 0.0, 0.5, 22050), 2.0);  // no tail of the file before
}

}  // namespace
