// The sound and media manager driven by script words on elements, heard through the manual output
// (the frames pulled are the audio clock) with the manual clock for timers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScriptTestSupport.h"
#include "SoundFixtures.h"
#include "elements/sound/SoundElements.h"
#include "elements/sound/SoundMgr.h"
#include "platform/clock.h"
#include "platform/sound.h"
#include "testsupport/TemporaryFolder.h"

namespace {

using scripttest::calls;
using scripttest::joined;

// These tests drive one SoundAndMediaManager per test, by script words sent to elements or by
// direct calls, and compare what comes out of the manual audio output with the sample bytes
// written to a temporary folder. Two clocks run apart: pulling frames moves the audio on, while
// advance() moves the time that timers see. A sound goes from writeWave() through the manager's
// mixer to pull(), and heard() then looks up the same name in the samples map, so the name must
// have been written first. Script handlers leave their notes in calls(). Media is opened on a play
// thread, so those tests wait for that thread before they look at its state.
std::string bytesOf(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

class SoundManagerTest : public scripttest::RecordingTest {
protected:
    // The manual output and clock are switched on before the manager is built, so whatever it
    // opens or reads while starting up is already under the test's control. The clock starts at
    // 1000 ms.
    void SetUp() override {
        RecordingTest::SetUp();
        // A function-local static is initialised once per process, so the classes are registered a
        // single time however many tests run this set-up.
        static const bool registered = [] {
            registerSoundClasses();
            return true;
        }();
        (void)registered;
        platform::useManualAudioOutput(true);
        platform::useManualClock(1000);
        manager = std::make_unique<SoundAndMediaManager>();
        g_SoundMgr = manager.get();
    }
    // The order matters. The manager is shut down and g_SoundMgr cleared before the base class
    // tears down, so code run there finds a null global and not a dangling one, and the object
    // itself is destroyed after that. shutdown() must also bear a second call, since one test has
    // already made it by this point.
    void TearDown() override {
        manager->shutdown();
        g_SoundMgr = nullptr;
        RecordingTest::TearDown();
        manager.reset();
        platform::useRealClock();
        platform::useManualAudioOutput(false);
    }
    // A stereo 16-bit 22050 Hz WAVE of the given frames.
    std::string writeWave(const std::string& name, int frames, int seed) {
        // The samples are kept under the short name, while the returned path is what the manager
        // is given. Writing the same name again replaces the expected samples too.
        samples[name] = soundtest::samples16(frames, seed);
        return folder.write(name, bytesOf(soundtest::wave(2, 22050, 16, samples[name])));
    }
    // Output is interleaved stereo, so the vector holds two values per frame. Pulling also uses up
    // the frames: a call whose result is dropped skips that stretch of sound.
    std::vector<std::int16_t> pull(int frames) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
        EXPECT_EQ(platform::pullManualAudio(out.data(), frames), frames);
        return out;
    }
    // The index counts 16-bit values, not frames or bytes. The low byte comes first, and the cast
    // through an unsigned value keeps the sign: bytes 0x58 0x9E make 0x9E58, which is -25000.
    static std::int16_t sampleAt(const std::vector<std::uint8_t>& bytes, std::size_t i) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[i * 2] | (bytes[i * 2 + 1] << 8)));
    }
    // Whether out is the fixture's samples (from its sample first) times factor, within one.
    ::testing::AssertionResult heard(const std::vector<std::int16_t>& out, const std::string& name, double factor,
                                     std::size_t first = 0) {
        // first counts single samples, so after 100 stereo frames it is 200. The tolerance of one
        // leaves room for the rounding of a scaled sample.
        const std::vector<std::uint8_t>& bytes = samples[name];
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double expected = sampleAt(bytes, first + i) * factor;
            if (std::fabs(out[i] - expected) > 1.0) {
                return ::testing::AssertionFailure() << "sample " << i << " is " << out[i] << ", not " << expected;
            }
        }
        return ::testing::AssertionSuccess();
    }
    // An empty vector counts as silent as well, so the caller has to pull at least one frame for
    // the answer to mean something.
    static bool silent(const std::vector<std::int16_t>& out) {
        return std::all_of(out.begin(), out.end(), [](std::int16_t s) { return s == 0; });
    }
    // The clock moves first, so that the update already sees the new time and timers that have
    // come due can run in it.
    void advance(std::int64_t ms) {
        platform::advanceManualClock(ms);
        root->update();
    }

    testsupport::TemporaryFolder folder;
    std::map<std::string, std::vector<std::uint8_t>> samples;
    std::unique_ptr<SoundAndMediaManager> manager;
};

TEST_F(SoundManagerTest, VolumeAndPanConversions) {
    struct Case {
        float factor;
        std::int32_t volume;
    };
    // The cases lie on the line (factor - 1) * 10000, in hundredths of a decibel: 0.25 gives
    // -7500. A factor of 0.5 is therefore 50 dB down, not half the amplitude, and the volume tests
    // below reckon with that.
    for (const Case& c : {Case{1.0f, 0}, Case{0.0f, -10000}, Case{0.5f, -5000}, Case{0.25f, -7500}}) {
        EXPECT_EQ(SoundAndMediaManager::volumeOf(c.factor), c.volume) << c.factor;
    }
    // Pan is the factor times 10000, with negative values to the left and positive ones to the
    // right.
    EXPECT_EQ(SoundAndMediaManager::panOf(-0.25f), -2500);
    EXPECT_EQ(SoundAndMediaManager::panOf(1.0f), 10000);
}

TEST_F(SoundManagerTest, ThreeOverlappedPlaysAndAFourthRefused) {
    const std::string file = writeWave("a.wav", 400, 1);
    std::vector<std::int64_t> handles;
    // Nothing is pulled between the plays, so the first three are all still at their first frame
    // when the fourth is asked for. A refused play returns handle 0.
    for (int i = 0; i < 4; ++i) handles.push_back(manager->playSound(file.c_str(), nullptr));
    EXPECT_NE(handles[0], 0);
    EXPECT_EQ(handles[1], handles[0] + 1);
    EXPECT_EQ(handles[2], handles[0] + 2);
    EXPECT_EQ(handles[3], 0);
    const std::vector<std::int16_t> out = pull(400);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // Three equal sounds add up to three times each sample, which can pass the 16-bit range,
        // and the mixer must clip there and not wrap. The first sample with seed 1 is -20271;
        // tripled it is -60813 and comes out as -32768.
        ASSERT_EQ(out[i], std::clamp(3 * sampleAt(samples["a.wav"], i), -32768, 32767)) << i;
    }
    // Once they have ended, a buffer is free again; a stale handle of an evicted sound stops nothing.
    EXPECT_NE(manager->playSound(file.c_str(), nullptr), 0);
    // The first handle still finds its sound, as the sound stays cached after it has ended. The
    // length is cut to whole milliseconds: 400 * 1000 / 22050 is 18.
    EXPECT_EQ(manager->getLength(handles[0], root), 400u * 1000 / 22050);
}

TEST_F(SoundManagerTest, AFullCacheOfPlayingSoundsRefusesAndTheFirstIdleByNameIsEvicted) {
    std::vector<std::int64_t> handles;
    // Thirty-two looping sounds fill the cache, and none of them goes idle by itself. The
    // two-digit names make the order by name the same as the order of loading. The loop count has
    // to be set in each round because a play resets it.
    for (int i = 0; i < 32; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "s%02d.wav", i);
        manager->getSoundParam()->loop = -1;  // loops until stopped, without a timer
        handles.push_back(manager->playSound(writeWave(name, 50, i).c_str(), nullptr));
        ASSERT_NE(handles.back(), 0) << name;
    }
    const std::string extra = writeWave("t.wav", 50, 99);
    // With no idle entry to evict, the new sound is refused and must not be left in the cache.
    EXPECT_EQ(manager->playSound(extra.c_str(), nullptr), 0);
    EXPECT_FALSE(manager->isCached(extra));
    // Sound 7 is stopped before sound 3, so the eviction of s03 shows that the name decides and
    // not which one has been idle longest.
    manager->stopSound(handles[7], nullptr);
    manager->stopSound(handles[3], nullptr);
    EXPECT_NE(manager->playSound(extra.c_str(), nullptr), 0);
    EXPECT_FALSE(manager->isCached(folder / "s03.wav"));
    EXPECT_TRUE(manager->isCached(folder / "s07.wav"));
    EXPECT_EQ(manager->cachedSounds(), 32u);
    // The handle of the evicted sound names nothing any more, even after its name is loaded again.
    manager->getSoundParam()->loop = -1;
    manager->playSound((folder / "s07.wav").c_str(), nullptr);
    const std::int64_t reloaded = manager->playSound((folder / "s03.wav").c_str(), nullptr);
    EXPECT_NE(reloaded, handles[3]);
    // A handle without a sound has length 0. A cached one of this size would give 50 * 1000 /
    // 22050, which is 2 ms, so the two answers can be told apart.
    EXPECT_EQ(manager->getLength(handles[3], root), 0u);
}

TEST_F(SoundManagerTest, LoopedSoundsStopByTimerAndCallTheirHandler) {
    struct Case {
        int frames;
        const char* loops;
        std::int64_t stopMs;
    };
    // 1000 ms loops for 2 x 900 ms; a 49 ms sound loops for its own length.
    for (const Case& c : {Case{22050, "2", 1800}, Case{1100, "3", 147}}) {
        SCOPED_TRACE(c.frames);
        // Notes of the first case would otherwise still be in the list when the second one expects
        // it to be empty.
        calls().clear();
        Zml::run("void OnSoundLoopEnd(){note(end)}", nullptr, root);
        const std::string file = writeWave("loop" + std::to_string(c.frames) + ".wav", c.frames, 3);
        root->fun("snd_loop", c.loops, nullptr);
        root->fun("snd", file.c_str(), nullptr);
        EXPECT_EQ(manager->getSoundParam()->loop, 0);  // reset after the play
        root->update();
        // One millisecond before the due time the sound must still be running. Only a few frames
        // have been pulled by then, so it is the timer, and not the end of the samples, that stops
        // the loop.
        advance(c.stopMs - 1);
        EXPECT_TRUE(calls().empty());
        EXPECT_FALSE(silent(pull(64)));
        advance(1);
        // advance() has already updated once at the due time; the handler's note is looked for
        // after this second update.
        root->update();
        EXPECT_EQ(joined(calls()), "root:note(end) ");
        EXPECT_TRUE(silent(pull(64)));
    }
}

TEST_F(SoundManagerTest, SoundVolumeIsForTheNextSoundAndTheMaximumForLaterOnes) {
    const std::string a = writeWave("a.wav", 300, 1);
    const std::string b = writeWave("b.wav", 300, 2);
    root->fun("snd_volume", "0.5", nullptr);
    root->fun("snd", a.c_str(), nullptr);
    // Factor 0.5 is -5000 hundredths of a decibel, so the gain is 10 to the power of -5000 / 2000,
    // about 0.00316. A peak of 25000 comes out near 79, well clear of the tolerance.
    EXPECT_TRUE(heard(pull(100), "a.wav", std::pow(10.0, -2.5)));
    // Together with the 100 frames above this uses up the 300 of the file, so the next play is
    // heard alone.
    pull(200);
    root->fun("snd", a.c_str(), nullptr);
    // Nobody has set the volume back, so full gain here shows that snd_volume was used up by one
    // play.
    EXPECT_TRUE(heard(pull(100), "a.wav", 1.0));
    pull(200);
    root->fun("snd", b.c_str(), nullptr);
    root->fun("snd_max_volume", "0.25", nullptr);
    EXPECT_TRUE(heard(pull(100), "b.wav", 1.0));  // the playing sound keeps its volume
    pull(200);
    root->fun("snd", b.c_str(), nullptr);
    // At -7500 the gain is about 0.00018 and a peak of 25000 becomes about 4, which is still more
    // than the tolerance away from silence.
    EXPECT_TRUE(heard(pull(100), "b.wav", std::pow(10.0, -7500 / 2000.0)));
}

TEST_F(SoundManagerTest, ThreeDimensionalPlaysMapDistanceToGainAndOffsetToPan) {
    const std::string file = writeWave("p.wav", 300, 6);
    // The block comes back as an untyped pointer to the manager's own parameters. The test edits
    // it in place, and the next play with threeD set uses what it finds there.
    auto* block = static_cast<platform::DS3DBUFFER*>(manager->get3DBufferParam());
    EXPECT_EQ(block->dwSize, 64u);
    EXPECT_EQ(block->flMaxDistance, 1000000000.0f);
    block->vPosition = platform::D3DVECTOR{2.0f, 0.0f, 0.0f};  // two units to the listener's right
    manager->getSoundParam()->threeD = 1;
    ASSERT_NE(manager->playSound(file.c_str(), nullptr), 0);
    EXPECT_EQ(manager->getSoundParam()->threeD, 0u);  // reset after the play
    const std::vector<std::int16_t> out = pull(100);
    // Even indexes are the left channel. A source straight to the right is panned fully, so the
    // left is zero, and two units of distance halve the gain of the right.
    for (std::size_t i = 0; i < out.size(); i += 2) {
        ASSERT_EQ(out[i], 0) << i;
        ASSERT_NEAR(out[i + 1], sampleAt(samples["p.wav"], i + 1) * 0.5, 1.0) << i;
    }
    // More than the 200 frames that are left, so the first play has ended before the second
    // begins.
    pull(300);
    // The listener moves onto the sound: full gain, no pan.
    auto* listener = static_cast<platform::DS3DLISTENER*>(manager->getListenerParam());
    ASSERT_NE(listener, nullptr);
    // Changing the block is followed by applyListenerParam() to put it into effect. The sound's
    // own position is still two units to the right, because a play resets threeD but not the
    // position; otherwise the gain below would not be full.
    listener->vPosition = platform::D3DVECTOR{2.0f, 0.0f, 0.0f};
    EXPECT_TRUE(manager->applyListenerParam());
    manager->getSoundParam()->threeD = 1;
    ASSERT_NE(manager->playSound(file.c_str(), nullptr), 0);
    EXPECT_TRUE(heard(pull(100), "p.wav", 1.0));
}

TEST_F(SoundManagerTest, SoundElementPlaysItsSourceAndStopsWhenDeleted) {
    const std::string file = writeWave("e.wav", 2000, 5);
    Zml::run(("new sound{name=s;src='" + file + "'}").c_str(), nullptr, root);
    auto* sound = dynamic_cast<Sound*>(root->find("s", true));
    ASSERT_NE(sound, nullptr);
    // Setting src while the element is being created is enough to start the sound; no separate
    // play call is made.
    EXPECT_NE(sound->handle(), 0);
    EXPECT_TRUE(heard(pull(100), "e.wav", 1.0));
    EXPECT_TRUE(sound->del());
    EXPECT_EQ(sound->handle(), 0);
    // About 1900 frames of the file are left at this point, so the silence comes from the deletion
    // and not from the end of the sound.
    EXPECT_TRUE(silent(pull(100)));
}

TEST_F(SoundManagerTest, MidiElementKeepsTheSecondSourceSilentAndAlive) {
    Zml::run("new midi{name=m;src=first.mid;src=second.mid}", nullptr, root);
    root->update();
    auto* midi = dynamic_cast<MidiSound*>(root->find("m", true));
    ASSERT_NE(midi, nullptr);
    // The second src replaces the first. The element stays active although it plays nothing.
    EXPECT_EQ(midi->source(), "second.mid");
    EXPECT_FALSE(midi->isPlaying());
    EXPECT_TRUE(midi->isActive());
    // Its thread ends at once; the tree is freed after it has.
    ASSERT_NE(midi->threadSlot(0), nullptr);
    EXPECT_TRUE(midi->threadSlot(0)->waitFinished(5000));
}

TEST_F(SoundManagerTest, BrokenSoundsPlayNothingAndLeaveNoCacheEntry) {
    std::vector<std::uint8_t> truncated = soundtest::wave(2, 22050, 16, soundtest::samples16(10, 1));
    // Cut at 30 bytes, the image ends inside the "fmt " fields, which run from 20 to 36.
    truncated.resize(30);
    std::vector<std::uint8_t> hugeData = soundtest::wave(2, 22050, 16, soundtest::samples16(10, 1));
    // Offset 40 holds the size of the data chunk, which now claims 0xFFFFFFFF bytes. This image is
    // kept out of the table below because it is playable.
    std::memset(&hugeData[40], 0xFF, 4);
    std::vector<std::uint8_t> shortFmt = soundtest::wave(2, 22050, 16, soundtest::samples16(10, 1));
    // Offset 16 is the low byte of the "fmt " size; 12 is less than the 16 bytes a format needs.
    shortFmt[16] = 12;
    // Built by hand so that the channel count alone is wrong: wave() with no channels would also
    // write a zero block align and a zero byte rate, and the image could be refused for those.
    const std::vector<std::uint8_t> zeroChannels = soundtest::riff(
        {soundtest::chunk("fmt ", {1, 0, 0, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0}),
         soundtest::chunk("data", {1, 2, 3, 4})});
    // The header is consistent, with six bytes per frame and ten frames, so the sample depth is
    // what gets it refused.
    const std::vector<std::uint8_t> bits24 = soundtest::wave(2, 22050, 24, std::vector<std::uint8_t>(60, 1));
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
    } cases[] = {{"truncated.wav", truncated}, {"zerochannels.wav", zeroChannels}, {"shortfmt.wav", shortFmt},
                 {"bits24.wav", bits24}, {"empty.wav", {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder.write(c.name, bytesOf(c.bytes));
        // Each file is tried by script word and by direct call, and the cache is checked after
        // both.
        root->fun("snd", file.c_str(), nullptr);
        EXPECT_EQ(manager->playSound(file.c_str(), root), 0);
        EXPECT_FALSE(manager->isCached(file));
    }
    EXPECT_EQ(manager->playSound((folder / "missing.wav").c_str(), root), 0);
    // The data size past the bytes present plays what is there.
    const std::string huge = folder.write("huge.wav", bytesOf(hugeData));
    EXPECT_NE(manager->playSound(huge.c_str(), nullptr), 0);
    // The one entry is huge.wav, so none of the broken files has left anything behind.
    EXPECT_EQ(manager->cachedSounds(), 1u);
    EXPECT_TRUE(calls().empty());
}

// Media: a 0.1 s WAVE played three times, then "OnMediaLoopEnd" once.
TEST_F(SoundManagerTest, MediaLoopsThenCallsItsElementOnce) {
    const std::string file = writeWave("m.wav", 2205, 7);
    Zml::run("void OnMediaLoopEnd(){note(loopend)}", nullptr, root);
    root->fun("snd_loop", "3", nullptr);
    root->fun("media", file.c_str(), nullptr);
    // The play thread opens the file, so loops, element and length can be read reliably once it
    // has finished.
    manager->waitForPlayThread();
    EXPECT_EQ(manager->mediaLoopsLeft(), 3);
    EXPECT_EQ(manager->mediaElement(), root);
    // The element is locked for as long as media plays on its behalf, and the lock goes when the
    // last loop is over.
    EXPECT_TRUE(root->islock());
    // Handle 0 asks for the length of the media and not of a cached sound: 2205 frames are 100 ms.
    EXPECT_EQ(manager->getLength(0, nullptr), 100u);
    // Each pass pulls exactly the length of the file. The end is handled in manager->update(),
    // which starts the next loop, so the handler can run no earlier than the third update.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_TRUE(heard(pull(2205), "m.wav", 1.0));
        EXPECT_TRUE(calls().empty());
        manager->update();
    }
    EXPECT_EQ(joined(calls()), "root:note(loopend) ");
    EXPECT_FALSE(root->islock());
    // A further update finds no loops left and must not call the handler again.
    manager->update();
    EXPECT_TRUE(silent(pull(100)));
    EXPECT_EQ(joined(calls()), "root:note(loopend) ");
}

TEST_F(SoundManagerTest, MediaVolumeChangesAtOnceAndStopCallsTheStarterOnce) {
    const std::string file = writeWave("long.wav", 22050, 8);
    Zml::run("new rec{name=starter;void OnStopMedia(){note(stopped)}}new rec{name=other}", nullptr, root);
    Item* starter = root->find("starter", true);
    Item* other = root->find("other", true);
    starter->fun("media", file.c_str(), nullptr);
    manager->waitForPlayThread();
    EXPECT_TRUE(heard(pull(100), "long.wav", 1.0));
    // Unlike snd_max_volume, this reaches media that is already playing. The comparison goes on
    // from sample 200, since 100 stereo frames have been heard.
    other->fun("media_max_volume", "0.5", nullptr);
    EXPECT_TRUE(heard(pull(100), "long.wav", std::pow(10.0, -2.5), 200));
    // Another element gives the stop, yet the handler runs on the element that started the media.
    // The second stop below finds nothing to end and adds no note.
    other->fun("media_stop", "0", nullptr);
    EXPECT_EQ(joined(calls()), "starter:note(stopped) ");
    EXPECT_TRUE(silent(pull(100)));
    EXPECT_FALSE(starter->islock());
    other->fun("media_stop", "0", nullptr);
    EXPECT_EQ(joined(calls()), "starter:note(stopped) ");
    // "media_resume" rewinds without playing.
    other->fun("media_resume", file.c_str(), nullptr);
    // The position is back at 0, and the state is not 2, the value of a running engine.
    EXPECT_EQ(manager->engine()->sendForValue(MediaEngine::Position), 0.0);
    EXPECT_NE(manager->engine()->send(MediaEngine::State), 2);
    EXPECT_TRUE(silent(pull(100)));
}

// A plug-in plays media through an engine of its own on the manager's mixer (the lesson player does),
// and its element is deleted only after the main window has ended the sound output. The shut-down
// ends such engines first; what the element then asks of its engine is answered with nothing.
TEST_F(SoundManagerTest, EnginesOfPlugInsEndBeforeTheSoundOutput) {
    const std::string file = writeWave("lesson.wav", 22050, 9);
    // Both engines live on the test's stack, so they outlast the manager's shutdown as an
    // element's engine would.
    MediaEngine playing(manager->mixer());
    MediaEngine paused(manager->mixer());
    for (MediaEngine* engine : {&playing, &paused}) {
        ASSERT_EQ(engine->open(file.c_str()), 1);
        ASSERT_EQ(engine->send(MediaEngine::HasControl), 1);
        ASSERT_EQ(engine->send(MediaEngine::Run), 1);
    }
    // One engine is paused and one runs, so the shutdown has to find engines in either state.
    ASSERT_EQ(paused.send(MediaEngine::Pause), 1);
    EXPECT_FALSE(silent(pull(100)));
    manager->shutdown();
    for (MediaEngine* engine : {&playing, &paused}) {
        EXPECT_EQ(engine->send(MediaEngine::Stop), 0);
        EXPECT_EQ(engine->send(MediaEngine::State), 0);
        // Nothing opens again on the mixer that is gone.
        EXPECT_EQ(engine->open(file.c_str()), 0);
    }
}

TEST_F(SoundManagerTest, UnplayableMediaReleasesItsElementWithoutEvents) {
    std::vector<std::uint8_t> junk(3000);
    for (std::size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<std::uint8_t>(i * 31 + 7);
    // Three ways to fail: bytes that are no MP3, a file that does not exist, and a MIDI name with
    // no more than the start of a header.
    const std::string names[] = {folder.write("junk.mp3", bytesOf(junk)), folder / "missing.mp3",
                                 folder.write("tune.mid", "MThd\0\0\0\6")};
    // Handlers for both events are defined, so a stray call of either would show up as a note.
    Zml::run("void OnMediaLoopEnd(){note(loopend)}void OnStopMedia(){note(stop)}", nullptr, root);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        root->fun("media", name.c_str(), nullptr);
        manager->waitForPlayThread();
        // A failed start must undo what the word set up: loops back to 0, no element remembered
        // and its lock released. The update after it must not take this for the end of a loop.
        EXPECT_EQ(manager->mediaLoopsLeft(), 0);
        EXPECT_EQ(manager->mediaElement(), nullptr);
        EXPECT_FALSE(root->islock());
        manager->update();
        EXPECT_TRUE(silent(pull(100)));
    }
    EXPECT_TRUE(calls().empty());
}

TEST_F(SoundManagerTest, RealFilesPlayForTheirLength) {
    // QEL_TEST_DATA has to be set to the folder that holds "files", as its value goes straight
    // into a string.
    const std::string files = std::string(std::getenv("QEL_TEST_DATA")) + "/files/";
    struct Case {
        const char* name;
        std::uint32_t ms;
    };
    for (const Case& c : {Case{"tone8m.wav", 400}, Case{"tone8s.wav", 300}, Case{"tone16m.wav", 249},
                          Case{"tone16s.wav", 500}}) {
        SCOPED_TRACE(c.name);
        const std::int64_t handle = manager->playSound((files + c.name).c_str(), root);
        ASSERT_NE(handle, 0);
        EXPECT_EQ(manager->getLength(handle, root), c.ms);
        // The output runs at 22050 Hz whatever the file's own rate, so frames follow from the
        // length: 249 ms are 5490. Stopping 10 short keeps the whole pull inside the sound.
        EXPECT_FALSE(silent(pull(static_cast<int>(c.ms * 22050 / 1000) - 10)));
        // One cut millisecond is at most about 22 frames, so with the 10 held back above, 40 are
        // enough to get past the end.
        pull(40);  // the last frames, whose milliseconds were cut
        EXPECT_TRUE(silent(pull(100)));
    }
    // The compressed WAVE is not mixed: it plays nothing and leaves no entry.
    EXPECT_EQ(manager->playSound((files + "ima.wav").c_str(), root), 0);
    EXPECT_FALSE(manager->isCached(files + "ima.wav"));

    root->fun("media", (files + "tone44.mp3").c_str(), nullptr);
    manager->waitForPlayThread();
    EXPECT_EQ(manager->getLength(0, nullptr), 500u);
    EXPECT_FALSE(silent(pull(22050 / 2 - 10)));
    // Now exactly 11025 frames have been pulled, the full 500 ms. No manager->update() has run
    // since, so the engine is still in its running state at the end.
    pull(10);
    EXPECT_TRUE(silent(pull(100)));
    EXPECT_EQ(manager->engine()->send(MediaEngine::State), 2);  // running, at its end
    EXPECT_EQ(manager->engine()->sendForValue(MediaEngine::Position), 0.5);

    // New media takes the place of the old without a stop in between.
    root->fun("media", (files + "beat.mid").c_str(), nullptr);
    manager->waitForPlayThread();
    EXPECT_EQ(manager->getLength(0, nullptr), 1000u);
    EXPECT_FALSE(silent(pull(22050 / 2)));
}

}  // namespace
