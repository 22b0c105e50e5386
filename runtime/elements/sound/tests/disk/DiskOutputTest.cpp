// End to end through SDL's disk audio driver: "snd" on an element leaves the fixture's samples in the
// driver's file as one exact block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "../SoundFixtures.h"
#include "core/files/File.h"
#include "core/items/Item.h"
#include "elements/sound/SoundMgr.h"
#include "platform/sound.h"
#include "testsupport/TemporaryFolder.h"

namespace {

TEST(DiskOutput, SoundReachesTheDriverUnchanged) {
    testsupport::TemporaryFolder folder;
    const std::string capture = folder / "out.raw";
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    const std::vector<std::uint8_t> samples = soundtest::samples16(3000, 11);
    const std::vector<std::uint8_t> image = soundtest::wave(2, 22050, 16, samples);
    const std::string file = folder.write("d.wav", std::string(image.begin(), image.end()));
    {
        SoundAndMediaManager manager;
        g_SoundMgr = &manager;
        Item element;
        element.fun("snd", file.c_str(), nullptr);
        ASSERT_EQ(platform::audioOutputKind(), platform::AudioOutputKind::Sdl);
        // 3000 frames are 136 ms; the driver writes in real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        manager.shutdown();
        g_SoundMgr = nullptr;
    }
    File::releaseAllMemFile();
    std::ifstream in(capture, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string wanted(samples.begin(), samples.end());
    ASSERT_GT(written.size(), wanted.size());
    EXPECT_NE(written.find(wanted), std::string::npos);
}

}  // namespace
