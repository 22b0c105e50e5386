// The player element on a page: playback states on the manual clock, volume as the mixer plays it,
// the status texts, the key filter of its window, the lesson chooser, the single player window, and
// the caption display.
#include "PlayerFixture.h"

#include <fstream>

#include "net/connect/Io.h"

using namespace playertest;
using lessonplayer::playback;
using playertest::linesContain;
using playertest::takeConsoleLines;

namespace {

// About 0.026 s, the most by which the player's duration may differ from the recorded one.
constexpr double kFrameSeconds = 576.0 / 22050.0;  // one MPEG-2 layer III frame at the mixer's rate

// The length of the sound's whole stream, as the fixture script counted its frames.
double recordedLength() {
    // Only the first row is read: a name, the length of the source and the length of the stream.
    // If the file cannot be read the result stays 0 and the comparison with the duration fails.
    std::ifstream in(lessonFile("durations.txt"));
    std::string name;
    double source = 0.0;
    double stream = 0.0;
    in >> name >> source >> stream;
    return stream;
}

// Each class the plug-in registers: the copy the runtime makes of its prototype is of the same class,
// answers its own and its base's class test and no sibling's, and is written under its base's record.
TEST(lesson_player_classes, EachRegisteredClassClonesItselfUnderItsBasesRecord) {
    // The base's class test and record name are stated for each class, so a class that is moved
    // under another base needs its row changed too.
    struct Row {
        const char* name;
        const char* base;
        const char* record;
    };
    const Row rows[] = {
        {"ppp", "Item", Item::GetStaticRecordName()},
        {"Player", "Item", Item::GetStaticRecordName()},
        {"PlayerTimeBarItem", "Item", Item::GetStaticRecordName()},
        {"PlayerTimeCurrentPosSignItem", "Item", Item::GetStaticRecordName()},
        {"SendTextServe", "Io", Io::GetStaticRecordName()},
        {"ReceiveTextClient", "Io", Io::GetStaticRecordName()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Cast down through ItemBase in the same steps as made() in the fixture.
        auto* prototype = static_cast<Item*>(static_cast<ItemBase*>(System::getClassModl(row.name)));
        ASSERT_NE(prototype, nullptr);
        Item* copy = prototype->clone();
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, prototype);
        EXPECT_STREQ(copy->getClassName(), row.name);
        EXPECT_STREQ(copy->GetRecordName(), row.record);
        EXPECT_EQ(copy->ISTHISCLASS(System::hascord(row.name)), 1);
        EXPECT_EQ(copy->ISTHISCLASS(System::hascord(row.base)), 1);
        // A class that took over a sibling's test unchanged would still pass the two checks above;
        // it shows up here.
        for (const Row& other : rows) {
            if (&other != &row) {
                EXPECT_EQ(copy->ISTHISCLASS(System::hascord(other.name)), 0) << other.name;
            }
        }
        // The copy was not appended to a window, so nothing else will delete it.
        delete copy;
    }
}

// Position and state are read from the shared playback record and not from the player. The fixture
// resets that record before each test, so what one test leaves there does not reach the next.
class lesson_player : public PlayerPage {
protected:
    void loadLesson() {
        call("ReadPak", "lesson");
        // A failed ASSERT in a helper leaves only the helper; the test that called it goes on, so
        // later failures may stem from this one.
        ASSERT_GT(player->duration(), 0.0);
    }
    float position() const { return playback().position; }
    int state() const { return playback().state; }
};

// Loading alone sets path, duration and time scale but starts nothing. The marker can travel 200 -
// 20 = 180 pixels, so with a sound of 100 s a pixel stands for about 0.56 s.
TEST_F(lesson_player, ReadPakPlaysTheSoundOfThePackUnderRecvData) {
    loadLesson();
    EXPECT_EQ(player->soundPath(), "zpack<" + folderText + "RecvData/lesson.zpk>://1.mp3");
    EXPECT_NEAR(player->duration(), recordedLength(), kFrameSeconds);
    frame();
    // Nothing played yet: only the two times.
    EXPECT_EQ(text("PlayerTime"), "0:00:00/0:01:40");
    // 100 s over a 200 px bar with a 20 px marker.
    EXPECT_FLOAT_EQ(playback().secondsPerPixel, static_cast<float>(player->duration() / 180.0));
}

TEST_F(lesson_player, PlayPauseAndResumeOnTheManualClock) {
    loadLesson();
    call("Play");
    EXPECT_EQ(state(), lessonplayer::kPlaying);
    EXPECT_FALSE(playButton->isVisible());
    EXPECT_TRUE(pauseButton->isVisible());
    // Ten passes of 200 ms make 2 s. The position moves in the update passes by the clock, without
    // audio being pulled, and the tolerance of 0.25 s leaves room for about one pass.
    for (int i = 0; i < 10; ++i) frame(200);
    const float afterTwoSeconds = position();
    EXPECT_NEAR(afterTwoSeconds, 2.0, 0.25);
    // Play while playing changes nothing: the clock is not restarted, the position not reset.
    call("Play");
    frame(200);
    EXPECT_NEAR(position(), afterTwoSeconds + 0.2, 0.05);
    // rfind with start 0 is a test for the beginning, so whatever follows the two times is left
    // open. At about 2.2 s the text still shows 0:00:02.
    EXPECT_EQ(text("PlayerTime").rfind("正在播放0:00:02/0:01:40", 0), 0u) << text("PlayerTime");

    call("Pause");
    EXPECT_EQ(state(), lessonplayer::kPaused);
    const float held = position();
    // Five seconds pass on the clock while paused. Play must not count them afterwards: the second
    // of passes below brings the position to held + 1 and not to held + 6.
    for (int i = 0; i < 10; ++i) frame(500);
    EXPECT_FLOAT_EQ(position(), held);
    EXPECT_EQ(text("PlayerTime").rfind("暂停播放", 0), 0u);
    call("Play");
    for (int i = 0; i < 5; ++i) frame(200);
    EXPECT_NEAR(position(), held + 1.0, 0.25);
}

TEST_F(lesson_player, SpaceActsOnlyWhilePlayingOrPaused) {
    loadLesson();
    const struct {
        int before;
        int after;
    } cases[] = {{lessonplayer::kNotPlayed, lessonplayer::kNotPlayed},
                 {lessonplayer::kPlaying, lessonplayer::kPaused},
                 {lessonplayer::kStopped, lessonplayer::kStopped},
                 {lessonplayer::kPaused, lessonplayer::kPlaying}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // The state is set by hand, without Play or Pause, so each row tests the key alone. The
        // console line is expected in all four states, even where the key changes nothing.
        playback().state = c.before;
        takeConsoleLines();
        player->OnKeyDown(VK_SPACE);
        EXPECT_EQ(state(), c.after);
        EXPECT_TRUE(linesContain(takeConsoleLines(), "空格"));
    }
}

// The keys move by ten seconds. From 5 s the left key would reach -5 and stops at 0, while from 25
// s it gives 15.
TEST_F(lesson_player, PositionKeysAndTheEndOfTheSound) {
    loadLesson();
    playback().position = 5.0f;
    player->OnKeyDown(VK_LEFT);
    EXPECT_FLOAT_EQ(position(), 0.0f);
    playback().position = 25.0f;
    player->OnKeyDown(VK_LEFT);
    EXPECT_FLOAT_EQ(position(), 15.0f);

    call("Play");
    // Five seconds before the end plus ten lies beyond it. The key itself does not stop the sound;
    // the next update pass does, and it also puts position and marker back to the start.
    playback().position = static_cast<float>(player->duration() - 5.0);
    player->OnKeyDown(VK_RIGHT);
    frame();
    EXPECT_EQ(state(), lessonplayer::kStopped);
    EXPECT_FLOAT_EQ(position(), 0.0f);
    EXPECT_EQ(sign->getX(), 0);
}

// Before a sound has been loaded, Play must leave the state alone, otherwise the page would show a
// running player with nothing to hear.
TEST_F(lesson_player, NoSoundLoadedRefusesPlayAndStop) {
    call("Play");
    EXPECT_TRUE(linesContain(takeConsoleLines(), "未加载音乐"));
    EXPECT_EQ(state(), lessonplayer::kNotPlayed);
    call("Stop");
    EXPECT_TRUE(linesContain(takeConsoleLines(), "未加载音乐"));
}

TEST_F(lesson_player, VolumeScalesWhatTheMixerPlays) {
    const std::vector<std::int16_t> reference = referenceDecode(lessonFile("1.mp3"));
    ASSERT_GT(reference.size(), 22050u);
    loadLesson();
    // GetValue takes the track bar's scale, a hundred times the percentage, so 5000 is 50. The
    // graph gets 50 * 70 - 7000 = -3500; 100 gives 0, full volume, and 0 gives -7000.
    call("GetValue", "5000");
    EXPECT_EQ(player->volume(), 50);
    EXPECT_EQ(player->graph().volume(), -3500);
    call("Play");
    // The mixer's gain is a whole number out of 65536, so the expected factor is taken from the
    // same function and not worked out from the percentage.
    const double half = platform::soundGainOf(-3500) / 65536.0;
    EXPECT_TRUE(heard(pull(2048), reference, 0, half));

    // Empty text: mute (silence), then the stored volume again.
    call("Volume", "");
    EXPECT_TRUE(player->muted());
    // The start frames add up the pulls: 2048 first, then 1024 muted ones, so sound returns at
    // 3072. Muting silences the output but the sound runs on underneath.
    EXPECT_TRUE(heard(pull(1024), reference, 2048, 0.0));
    call("Volume", "");
    EXPECT_FALSE(player->muted());
    EXPECT_TRUE(heard(pull(1024), reference, 3072, half));

    takeConsoleLines();
    // Values outside 0 to 100 are reported and then clamped, not ignored: 150 becomes 100 and -3
    // becomes 0.
    call("Volume", "150");
    EXPECT_TRUE(linesContain(takeConsoleLines(), "错误的音量 - 数值过大"));
    EXPECT_EQ(player->volume(), 100);
    EXPECT_TRUE(heard(pull(1024), reference, 4096, 1.0));
    call("Volume", "-3");
    EXPECT_TRUE(linesContain(takeConsoleLines(), "错误的音量 - 数值过小"));
    EXPECT_EQ(player->graph().volume(), -7000);
}

// A key moves the volume by ten and stops at the ends: 95 + 10 becomes 100 and the bar receives
// "10000"; 5 - 10 becomes 0. From 50 the down key gives 40, which the graph gets as 40 * 70 - 7000
// = -4200.
TEST_F(lesson_player, VolumeKeysMoveTheTrackBar) {
    loadLesson();
    const struct {
        int volume;
        int key;
        const char* value;
        int after;
    } cases[] = {{50, VK_UP, "6000", 60}, {95, VK_UP, "10000", 100}, {5, VK_DOWN, "0", 0}, {50, VK_DOWN, "4000", 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.volume);
        call("Volume", std::to_string(c.volume).c_str());
        // Only what the key itself sends is to be counted, so values from setting the volume are
        // dropped first.
        soundValue->values.clear();
        player->OnKeyDown(c.key);
        ASSERT_EQ(soundValue->values.size(), 1u);
        EXPECT_EQ(soundValue->values[0], c.value);
        EXPECT_EQ(player->volume(), c.after);
        EXPECT_EQ(player->graph().volume(), c.after * 70 - 7000);
    }
}

TEST_F(lesson_player, RightSeeksTheMixerToTheNewPosition) {
    const std::vector<std::int16_t> reference = referenceDecode(lessonFile("1.mp3"));
    loadLesson();
    call("Play");
    frame();
    frame();
    player->OnKeyDown(VK_RIGHT);
    const float target = position();
    EXPECT_GT(target, 10.0f);
    frame();  // the caption synchronisation moves the graph
    // The position in seconds times the mixer's rate gives the frame expected first: at 10.4 s
    // that would be 229320. The key changes only the shared position; sound from there needs the
    // update pass above.
    const std::size_t first = static_cast<std::size_t>(std::llround(target * 22050.0));
    EXPECT_TRUE(heard(pull(4096), reference, first, 1.0));
}

// Bytes that are no sound, an empty file and one cut after three bytes must end alike: E_HANDLE,
// no graph and a duration of 0.
TEST_F(lesson_player, AnUnreadableSoundLeavesNoGraph) {
    testsupport::TemporaryFolder other;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {{"junk.mp3", std::string(5000, '\x5A')}, {"empty.mp3", ""},
                 {"cut.mp3", testsupport::readFile(lessonFile("1.mp3")).substr(0, 3)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(player->loadSound(other.write(c.name, c.bytes).c_str()), E_HANDLE);
        EXPECT_FALSE(player->graph().exists());
        EXPECT_EQ(player->duration(), 0.0);
        call("Play");  // state and buttons only
        call("Stop");
        frame();
    }
    // A pack that does not exist has to end in the same state as a sound that cannot be read.
    call("ReadPak", "missing");
    EXPECT_FALSE(player->graph().exists());
}

TEST_F(lesson_player, ReadPakTakesOnlyABareName) {
    // The name is put between "RecvData/" and ".zpk" inside a "zpack<...>://" path. Separators, a
    // drive colon, brackets and control bytes could point that path elsewhere, so such names, and
    // an empty one, are refused with a console line before a sound path is set.
    for (const char* name : {"", "../lesson", "a/b", "a\\b", "c:x", "<x>", "x\x01"}) {
        SCOPED_TRACE(name);
        takeConsoleLines();
        call("ReadPak", name);
        EXPECT_TRUE(player->soundPath().empty());
        EXPECT_TRUE(linesContain(takeConsoleLines(), "ReadPak"));
    }
}

TEST_F(lesson_player, ZpkPathLoadsTheChosenPackFromTheDownloadFolder) {
    makePack("lesson3", {"1.mp3"});
    // Only the file name of the answer is used. The folder /somewhere/else is dropped and the pack
    // of that name under RecvData is loaded.
    platform::queueDialogAnswer(std::string("/somewhere/else/lesson3.zpk"));
    call("ZpkPath");
    EXPECT_EQ(player->soundPath(), "zpack<" + folderText + "RecvData/lesson3.zpk>://1.mp3");
    EXPECT_TRUE(player->graph().exists());
    const auto requests = platform::dialogRequests();
    // ASSERT, since the first request is read by index right after it.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].owner, window.getHWnd());
    ASSERT_EQ(requests[0].filters.size(), 2u);
    EXPECT_EQ(requests[0].filters[0].name, "Model files (*.zpk)");
    EXPECT_EQ(requests[0].filters[0].pattern, "*.zpk");
    EXPECT_EQ(requests[0].filters[1].name, "All Files (*.*)");
    EXPECT_EQ(requests[0].filters[1].pattern, "*.*");
    EXPECT_EQ(requests[0].defaultExtension, "*.zpk");
    // A cancelled chooser changes nothing.
    call("ZpkPath");
    EXPECT_EQ(player->soundPath(), "zpack<" + folderText + "RecvData/lesson3.zpk>://1.mp3");
}

TEST_F(lesson_player, DebugKeysNeverReachThePlayerWindow) {
    HWND native = window.getHWnd();
    ASSERT_NE(native, nullptr);
    std::vector<WPARAM> seen;
    // The hook sees what still arrives at the window after the player's key filter, so a key
    // missing from seen was held back.
    window.addMessageHook([&seen](HWND, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_KEYDOWN || message == WM_KEYUP) seen.push_back(wParam);
        return 0;
    });
    for (WPARAM key : {VK_F2, VK_F5, VK_F8, VK_F3}) {
        platform::sendMessage(native, WM_KEYDOWN, key, 0);
        platform::sendMessage(native, WM_KEYUP, key, 0);
    }
    // F2, F5 and F8 are held back on press and on release; F3 gets through and is seen twice, once
    // for each message.
    EXPECT_EQ(seen, (std::vector<WPARAM>{VK_F3, VK_F3}));
    // Deleting the player puts the window's own procedure back.
    player->del();
    seen.clear();
    // F2 arriving now shows that the filter went with the player. Left in place, it would go on
    // handling messages for an element that no longer exists.
    platform::sendMessage(native, WM_KEYUP, VK_F2, 0);
    EXPECT_EQ(seen, (std::vector<WPARAM>{VK_F2}));
}

TEST_F(lesson_player, ASecondPlayerClosesItsOwnWindow) {
    // The prototype counts as a live player too, so one player on a page means 2, and code that
    // looks for a second player has to allow for that.
    EXPECT_EQ(lessonplayer::Player::liveCount(), 2);  // the prototype and this page's player
    Window second;
    second.OnCreat();
    auto* other = made<lessonplayer::Player>("Player");
    second.append(other);
    // The later player gives way: it closes the window it was put in, and the first window stays
    // active.
    other->OnCreat();
    EXPECT_FALSE(second.isActive());
    EXPECT_TRUE(window.isActive());
    // The children go while their window still exists, in the same order as the fixture's
    // TearDown.
    second.delAllChild();
    second.__tidy();
}

TEST_F(lesson_player, PlayStateIsSetDirectly) {
    // The argument goes into the state as it is, without the steps of Play or Pause.
    call("PlayState", "3");
    EXPECT_EQ(state(), 3);
    EXPECT_EQ(call("ServePath"), 1);
}

}  // namespace

namespace {

class lesson_player_display : public PlayerPage {};

TEST_F(lesson_player_display, CaptionsAroundThePositionAndImageCues) {
    call("ReadPak", "lesson");
    // The pack supplies sound and picture, this text replaces the captions. Playback is not
    // started, so the position stays where the test puts it and each step below needs one pass to
    // show it.
    player->setCaptionText("[NAME:Lesson one]\n[OWNER:ann]\n[00:00.00]one\n[00:10.00]two\n[IMG:00:30.00]pic1.jpg\n"
                           "[00:40.00]last");
    frame();
    EXPECT_EQ(text("courseName"), "LESSON ONE");
    EXPECT_EQ(text("courseOwner"), "ANN");
    EXPECT_EQ(text("courseTime"), "0:01:40");
    // The three text items by index: 0 holds the lines before, 1 the current line and 2 the lines
    // after.
    Item* previous = player->captionText(0);
    Item* current = player->captionText(1);
    Item* next = player->captionText(2);
    ASSERT_TRUE(previous && current && next);

    // The first entry: the player in text mode, the current line centred, the next ones below it.
    EXPECT_EQ(player->shownEntry(), 0);
    EXPECT_EQ(player->getHeight(), lessonplayer::kTextModeHeight);
    // In text mode the player shrinks and is centred in the 600 pixels it had, so the places of
    // its children count from its new top.
    EXPECT_EQ(player->getY(), (600 - lessonplayer::kTextModeHeight) / 2);
    EXPECT_STREQ(current->getSrc(), "one");
    EXPECT_STREQ(previous->getSrc(), "");
    EXPECT_STREQ(next->getSrc(), "\ntwo\n\n..........\n\nlast\n");
    EXPECT_EQ(current->getY(), (player->getHeight() - current->getHeight()) / 2);
    EXPECT_EQ(next->getY(), current->getY() + current->getHeight());
    EXPECT_TRUE(current->isVisible());
    EXPECT_FALSE(backImg->isVisible());

    // A middle entry: the previous lines end where the current line starts.
    playback().position = 12.0f;
    frame();
    EXPECT_EQ(player->shownEntry(), 1);
    EXPECT_STREQ(current->getSrc(), "two");
    EXPECT_STREQ(previous->getSrc(), "one\n");
    // The block of previous lines is placed by its lower edge, so it grows upwards and the current
    // line stays in the middle.
    EXPECT_EQ(previous->getY() + previous->getHeight(), current->getY());

    // The image cue: the pack's picture fitted into the whole player, the texts hidden.
    playback().position = 31.0f;
    frame();
    EXPECT_EQ(player->shownEntry(), 2);
    // A picture gets the full 600 pixels back. At twice as wide as high it fills the width with a
    // height of 300, which leaves (600 - 300) / 2 = 150 above it.
    EXPECT_EQ(player->getHeight(), 600);
    EXPECT_STREQ(backImg->getSrc(), ("zpack<" + folderText + "RecvData/lesson.zpk>://pic1.jpg").c_str());
    EXPECT_TRUE(backImg->isVisible());
    EXPECT_EQ(backImg->getX(), 0);
    EXPECT_EQ(backImg->getY(), 150);
    EXPECT_EQ(backImg->getWidth(), 600);
    EXPECT_EQ(backImg->getHeight(), 300);
    EXPECT_FALSE(current->isVisible());

    // The last entry shows the image cue among the previous lines.
    playback().position = 45.0f;
    // Back from the picture to a text entry: the texts must be filled again, and the cue before it
    // appears as the row of dots.
    frame();
    EXPECT_EQ(player->shownEntry(), 3);
    EXPECT_STREQ(current->getSrc(), "last");
    EXPECT_STREQ(previous->getSrc(), "one\n\ntwo\n\n..........\n");
    EXPECT_STREQ(next->getSrc(), "");
}

// The first pass has already parsed a text, so the second one shows only if setting it makes the
// next pass parse again. The old entry must go as well, or two would be left at 0 s.
TEST_F(lesson_player_display, ANewCaptionTextIsParsedAgain) {
    call("ReadPak", "lesson");
    player->setCaptionText("[NAME:first]\n[00:00.00]a");
    frame();
    EXPECT_EQ(text("courseName"), "FIRST");
    player->setCaptionText("[NAME:second]\n[00:00.00]b");
    frame();
    EXPECT_EQ(text("courseName"), "SECOND");
    ASSERT_EQ(player->entries().size(), 1u);
    EXPECT_EQ(player->entries()[0].text(), "b");
}

TEST_F(lesson_player_display, ImageCuesThatCannotBeShownHideThePicture) {
    call("ReadPak", "lesson");
    // A name that would change the pack path, and a picture the pack does not hold (size 0).
    for (const char* cue : {"[IMG:00:00.00]a>://x.jpg", "[IMG:00:00.00]missing.jpg"}) {
        SCOPED_TRACE(cue);
        player->setCaptionText(cue);
        frame();
        // The cue still counts as the entry on show, so the display does not fall back to another
        // entry; only the picture is hidden.
        EXPECT_EQ(player->shownEntry(), 0);
        EXPECT_FALSE(backImg->isVisible());
    }
}

}  // namespace
