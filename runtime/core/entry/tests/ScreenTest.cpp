// The screen element built directly: one per process, and the frame bookkeeping of its update.
#include <gtest/gtest.h>

#include "core/entry/Screen.h"
#include "core/files/File.h"
#include "core/items/ItemSystem.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/window.h"

TEST(Screen, OnlyOneScreenAndFrameBookkeeping) {
    platform::useManualClock(5000);
    platform::clearRecordedMessageBoxes();
    auto* screen = new Screen(nullptr, 320, 240, 1);
    ASSERT_EQ(Screen::screen, screen);
    EXPECT_STREQ(screen->getName(), "SCREEN");
    EXPECT_NE(screen->getHWnd(), nullptr);

    // A second screen is refused: it stays an unregistered window without a native window.
    auto* second = new Screen(nullptr, 100, 100, 1);
    EXPECT_EQ(Screen::screen, screen);
    EXPECT_EQ(second->getHWnd(), nullptr);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "只能打开一个screen实例");
    delete second;
    EXPECT_EQ(Screen::screen, screen);

    // Two children: a frame counts the screen's pass and theirs.
    screen->append(new Item());
    screen->append(new Item());
    const std::uint32_t framesBefore = Screen::frameNumber();
    screen->update();
    EXPECT_EQ(Screen::MAXACTIVEOBJECTCOUNT, 3u);
    EXPECT_EQ(Screen::frameNumber(), framesBefore + 1);
    EXPECT_EQ(Screen::CURUPDATETIME, 5000);
    platform::advanceManualClock(40);
    screen->update();
    EXPECT_EQ(Screen::CURUPDATETIME, 5040);
    EXPECT_TRUE(platform::isWindowVisible(screen->getHWnd()));

    delete screen;
    EXPECT_EQ(Screen::screen, nullptr);
    // What shut-down releases after the screen.
    System::releaseSystemMem();
    File::releaseAllMemFile();
    platform::useRealClock();
}
