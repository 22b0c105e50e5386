// The main window's deletion shuts the manager down while sound and media play; afterwards every sound
// word does nothing. In a process of its own: the first native window made there is the main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "SoundFixtures.h"
#include "elements/sound/SoundMgr.h"
#include "platform/sound.h"
#include "render/windows/Window.h"
#include "testsupport/TemporaryFolder.h"

namespace {

int wordsAfterTheMainWindow() {
    testsupport::TemporaryFolder folder;
    const std::vector<std::uint8_t> image = soundtest::wave(2, 22050, 16, soundtest::samples16(22050, 3));
    const std::string file = folder.write("w.wav", std::string(image.begin(), image.end()));
    platform::useManualAudioOutput(true);
    SoundAndMediaManager manager;
    g_SoundMgr = &manager;
    Window main;
    main.OnCreat();
    if (Window::getMainWidow() != &main) return 1;
    scripttest::registerClasses();
    Item* root = new scripttest::Recorder();
    Zml::run("void OnStopMedia(){note(stop)}void OnMediaLoopEnd(){note(end)}void OnSoundLoopEnd(){note(snd)}",
             nullptr, root);
    root->fun("snd_loop", "5", nullptr);
    root->fun("snd", file.c_str(), nullptr);
    root->fun("media", file.c_str(), nullptr);
    manager.waitForPlayThread();
    if (manager.cachedSounds() != 1 || manager.mediaElement() != root || !root->islock()) return 2;
    main.del();
    if (g_SoundMgr != nullptr) return 3;
    // Everything ended: no sounds, no media, the element released, the output closed.
    if (manager.cachedSounds() != 0 || manager.mediaElement() != nullptr || root->islock()) return 4;
    std::int16_t out[64];
    if (platform::pullManualAudio(out, 32) != 0) return 5;
    for (const char* word : {"snd", "media", "media_file", "media_play", "media_resume"}) {
        root->fun(word, file.c_str(), nullptr);
    }
    root->fun("snd_stop", "4294967296", nullptr);
    root->fun("media_stop", "0", nullptr);
    root->fun("media_max_volume", "0.5", nullptr);
    if (manager.cachedSounds() != 0 || manager.engine() != nullptr) return 6;
    if (!scripttest::calls().empty()) return 7;
    scripttest::destroyTree(root);
    File::releaseAllMemFile();
    return 0;
}

}  // namespace

TEST(MainWindow, ItsDeletionEndsSoundAndMediaAndTheWordsThenDoNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(wordsAfterTheMainWindow()), ::testing::ExitedWithCode(0), "");
}
