// The time bar and its marker on the player page: a click jumps, a drag seeks and then plays on or
// holds, and the marker stays on the bar with the passed strip up to it.
#include "PlayerFixture.h"
#include "TimeBar.h"

#include <algorithm>

using namespace playertest;
using lessonplayer::playback;

namespace {

class lesson_player_timebar : public PlayerPage {
protected:
    void SetUp() override {
        PlayerPage::SetUp();
        call("ReadPak", "lesson");
        // Exactly the 100-second scale: 100 s over 200 - 20 pixels.
        playback().secondsPerPixel = 100.0f / 180.0f;
    }
};

TEST_F(lesson_player_timebar, AClickCentresTheMarkerAndSeeks) {
    const struct {
        int x;
        int marker;
        float seconds;
    } cases[] = {{100, 90, 50.0f}, {5, 0, 0.0f}, {10, 0, 0.0f}, {190, 180, 100.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        timeBar->OnMouseDownL(nullptr, c.x, 5);
        EXPECT_EQ(sign->getX(), c.marker);
        EXPECT_NEAR(playback().position, c.seconds, 1e-3);
    }
}

TEST_F(lesson_player_timebar, TheMarkerStaysOnTheBarAndThePassedStripFollowsIt) {
    sign->setPos(500, sign->getY());
    sign->update();
    EXPECT_EQ(sign->getX(), 180);
    EXPECT_EQ(passSign->getWidth(), 180);
    sign->setPos(-30, sign->getY());
    sign->update();
    EXPECT_EQ(sign->getX(), 0);
    EXPECT_EQ(passSign->getWidth(), 0);
}

TEST_F(lesson_player_timebar, ADragWhilePausedEndsPaused) {
    call("Play");
    call("Pause");
    sign->setPos(90, sign->getY());
    sign->OnDrag(18, 7);
    EXPECT_EQ(playback().state, lessonplayer::kDraggedWhileHeld);
    EXPECT_EQ(sign->getX(), 108);
    EXPECT_EQ(sign->getY(), 650);  // only along the bar
    frame(1000);                    // the player leaves the marker alone while it is dragged
    EXPECT_EQ(sign->getX(), 108);
    sign->OnDraged();
    EXPECT_EQ(playback().state, lessonplayer::kPaused);
    EXPECT_NEAR(playback().position, 50.0f, 1e-3);
}

TEST_F(lesson_player_timebar, ADragWhilePlayingPlaysOnFromTheDroppedPosition) {
    const std::vector<std::int16_t> reference = referenceDecode(lessonFile("1.mp3"));
    call("Play");
    frame();
    sign->setPos(36, sign->getY());
    sign->OnDrag(0, 0);
    EXPECT_EQ(playback().state, lessonplayer::kDraggedWhilePlaying);
    sign->OnDraged();
    EXPECT_EQ(playback().state, lessonplayer::kPlaying);
    EXPECT_NEAR(playback().position, 20.0f, 1e-3);
    // Play seeks the mixer to the dropped position.
    EXPECT_TRUE(heard(pull(2048), reference, 20 * 22050, 1.0));
}

TEST_F(lesson_player_timebar, ADragLeftOfTheBarStartDoesNothing) {
    playback().state = lessonplayer::kPaused;
    sign->setPos(-4, sign->getY());
    EXPECT_TRUE(sign->OnDrag(-10, 0));
    EXPECT_EQ(sign->getX(), -4);
    EXPECT_EQ(playback().state, lessonplayer::kPaused);
    sign->OnDraged();  // no drag happened: nothing to end
    EXPECT_EQ(playback().state, lessonplayer::kPaused);
}

TEST(lesson_player_timebar_parts, MissingPartnersAreReportedOnce) {
    const struct {
        std::vector<const char*> present;
        const char* printed;
    } cases[] = {
        {{}, "PlayerTimeCurrentPosSignItem: Can't find item - playerTimeBar"},
        {{"playerTimeBar"}, "PlayerTimeCurrentPosSignItem: Can't find item - playerPassSign"},
        {{"playerTimeBar", "playerPassSign"}, "PlayerTimeCurrentPosSignItem: Can't find item - nPlayer"},
    };
    registerRuntimeClasses();
    takeConsoleLines();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printed);
        Window page;
        page.OnCreat();
        for (const char* name : c.present) {
            Item* part = made("item");
            part->setName(name);
            page.append(part);
        }
        Item* marker = made("PlayerTimeCurrentPosSignItem");
        page.append(marker);
        marker->OnCreat();
        page.update();
        const auto lines = takeConsoleLines();
        EXPECT_TRUE(linesContain(lines, c.printed));
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) { return line.find("Can't find item") != std::string::npos; }),
                  1);
        page.delAllChild();
        page.__tidy();
    }
    Window page;
    page.OnCreat();
    Item* bar = made("PlayerTimeBarItem");
    page.append(bar);
    bar->OnCreat();
    page.update();
    EXPECT_TRUE(linesContain(takeConsoleLines(), "PlayerTimeBarItem: Can't find item - playerSign"));
    // A click without a marker leaves the position.
    playback().position = 7.0f;
    bar->OnMouseDownL(nullptr, 100, 0);
    EXPECT_FLOAT_EQ(playback().position, 7.0f);
    page.delAllChild();
    page.__tidy();
}

}  // namespace
