// Files made by sox and lame (tests/data/make_fixtures.sh): their durations against what the tools
// recorded, and MPEG audio from the memory stream against libmpg123 reading the file itself.
#include <gtest/gtest.h>

#include <mpg123.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "elements/sound/MemoryMedia.h"
#include "elements/sound/WaveSource.h"

namespace {

std::string realDataFile(const std::string& name) {
    const char* folder = std::getenv("QEL_TEST_DATA");
    return std::string(folder != nullptr ? folder : ".") + "/files/" + name;
}

std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each file's durations in seconds, as the fixture script recorded them.
std::map<std::string, std::vector<double>> recordedDurations() {
    std::map<std::string, std::vector<double>> durations;
    std::ifstream in(realDataFile("durations.txt"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        double seconds = 0;
        while (fields >> seconds) durations[name].push_back(seconds);
    }
    return durations;
}

TEST(RealFiles, WaveDurationsMatchTheTools) {
    const std::map<std::string, std::vector<double>> durations = recordedDurations();
    struct Case {
        const char* name;
        int channels;
        int bits;
    };
    const Case cases[] = {{"tone8m.wav", 1, 8}, {"tone8s.wav", 2, 8}, {"tone16m.wav", 1, 16},
                          {"tone16s.wav", 2, 16}, {"ima.wav", 1, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(durations.count(c.name), 1u);
        const std::vector<std::uint8_t> bytes = readAll(realDataFile(c.name));
        WaveSource source;
        ASSERT_EQ(source.OpenMemory(bytes.data(), bytes.size()), S_OK);
        EXPECT_EQ(source.format()->nChannels, c.channels);
        EXPECT_EQ(source.format()->wBitsPerSample, c.bits);
        const double seconds = static_cast<double>(source.Size()) / source.format()->nAvgBytesPerSec;
        // A compressed file ends on a whole block.
        const double block = static_cast<double>(source.format()->nBlockAlign) / source.format()->nAvgBytesPerSec;
        EXPECT_NEAR(seconds, durations.at(c.name).at(0), std::max(0.001, block));
        if (c.bits == 4) {
            EXPECT_EQ(source.format()->extra.size(), 2u);  // IMA-ADPCM's samples per block
        }
    }
}

// libmpg123 on the file by name, set up as the media decoder sets it up.
std::vector<std::uint8_t> referenceDecode(const std::string& path, long* rate, int* channels) {
    mpg123_init();
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    std::vector<std::uint8_t> pcm;
    int encoding = 0;
    if (mpg123_open(handle, path.c_str()) == MPG123_OK && mpg123_getformat(handle, rate, channels, &encoding) == MPG123_OK) {
        std::uint8_t block[8192];
        size_t done = 0;
        int result = MPG123_OK;
        while ((result = mpg123_read(handle, block, sizeof block, &done)) == MPG123_OK || done > 0) {
            pcm.insert(pcm.end(), block, block + done);
            if (result != MPG123_OK) break;
        }
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return pcm;
}

TEST(RealFiles, MpegAudioFromMemoryMatchesTheLibraryOnTheFile) {
    const std::map<std::string, std::vector<double>> durations = recordedDurations();
    for (const char* name : {"tone22.mp3", "tone44.mp3"}) {
        SCOPED_TRACE(name);
        const std::vector<std::uint8_t> bytes = readAll(realDataFile(name));
        ASSERT_FALSE(bytes.empty());
        MemStream stream;
        stream.LoadFromBytes(bytes.data(), bytes.size());
        DecodedAudio audio;
        ASSERT_TRUE(decodeMedia(stream, mediatype::Mpeg1Audio, &audio));
        long rate = 0;
        int channels = 0;
        const std::vector<std::uint8_t> reference = referenceDecode(realDataFile(name), &rate, &channels);
        EXPECT_EQ(audio.format.nSamplesPerSec, static_cast<std::uint32_t>(rate));
        EXPECT_EQ(audio.format.nChannels, channels);
        EXPECT_EQ(audio.pcm.size(), reference.size());
        EXPECT_TRUE(audio.pcm == reference);
        const double seconds = static_cast<double>(audio.pcm.size() / audio.format.nBlockAlign) / rate;
        // Between the encoded source and the whole stream, within one frame (the encoder's delay and
        // padding are trimmed where the stream's header says how much).
        const double frame = (rate >= 32000 ? 1152.0 : 576.0) / rate;
        EXPECT_GE(seconds, durations.at(name).at(0) - frame);
        EXPECT_LE(seconds, durations.at(name).at(1) + frame);
    }
}

}  // namespace
