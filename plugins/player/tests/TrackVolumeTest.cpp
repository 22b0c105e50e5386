// The control plug-in's track bar as the player page's volume slider: its reports reach the player
// through "CallItem" and "GetValue".
#include "Control.h"
#include "PlayerFixture.h"

using namespace playertest;

namespace {

// A reference into control.zll keeps the linker from dropping it, so it loads and registers its classes.
[[maybe_unused]] bool (*const keepControl)(const char*) = &control::truthText;

class lesson_player_volume_slider : public PlayerPage {};

TEST_F(lesson_player_volume_slider, DraggingToTheEndsSetsTheVolume) {
    auto* bar = made<control::TrackBar>("TrackBar");
    ASSERT_NE(bar, nullptr) << "control.zll did not register its classes";
    bar->setName("volumeBar");
    window.append(bar);
    bar->OnCreat();
    bar->setSize(240, 20);
    auto* knob = made<control::TrackBarBtn>("TrackBarBtn");
    knob->setName("knob");
    bar->append(knob);
    knob->OnCreat();
    knob->setSize(20, 10);
    bar->fun("DragBarBtn", "knob", nullptr);
    bar->fun("DragBarPos", "0,5,200", nullptr);
    bar->fun("CallItem", "nPlayer", nullptr);
    frame();
    call("ReadPak", "lesson");
    knob->setPos(100, 5);
    knob->OnDrag(500, 0);
    frame();
    knob->OnDraged();
    EXPECT_EQ(player->volume(), 100);
    knob->OnDrag(-1000, 0);
    frame();
    knob->OnDraged();
    EXPECT_EQ(player->volume(), 0);
    bar->OnMouseDownL(nullptr, 100, 5);
    EXPECT_EQ(player->volume(), 50);
}

}  // namespace
