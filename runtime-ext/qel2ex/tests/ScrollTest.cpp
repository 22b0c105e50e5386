// The scroll-bar controller on a small tree: a 100 x 100 viewport holding 300 pixels of content, and
// a vertical bar whose track is 200 pixels, so one pixel of thumb is one pixel of view.
#include <gtest/gtest.h>

#include <memory>

#include "testsupport/ConsoleLines.h"
#include "core/items/Event.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "qel2ex/Scroll.h"

namespace {

Item* made(const char* className) { return static_cast<Item*>(static_cast<ItemBase*>(System::newClass(className))); }

// Appends a part the way a script's creation does: appended, then told it was made.
Item* part(Item& parent, const char* className, int x, int y, int width, int height) {
    Item* child = made(className);
    parent.append(child);
    child->OnCreat();
    child->setPos(x, y);
    child->setSize(width, height);
    return child;
}

class Scroll : public ::testing::Test {
protected:
    void SetUp() override {
        viewport.setSize(100, 100);
        content = new Item();
        viewport.append(content);
        content->setSize(100, 300);
        scroll = static_cast<CScroll*>(part(*content, "CScroll", 90, 0, 10, 240));
        up = part(*scroll, "CScrollArrowItemUp", 0, 0, 10, 10);
        down = part(*scroll, "CScrollArrowItemDown", 0, 230, 10, 10);
        thumb = part(*scroll, "CSrollDragItem", 0, 10, 10, 20);
        frame();  // the first pass binds the parts and the target
    }
    void frame() { viewport.update(); }
    int view() {
        int x = 0;
        int y = 0;
        content->getView(x, y);
        return y;
    }
    Item viewport;
    Item* content = nullptr;
    CScroll* scroll = nullptr;
    Item* up = nullptr;
    Item* down = nullptr;
    Item* thumb = nullptr;
};

TEST_F(Scroll, TakesTheElementItWasDeclaredInAndMovesBesideIt) {
    EXPECT_EQ(scroll->target(), content);
    EXPECT_TRUE(scroll->partsReady());
    EXPECT_EQ(scroll->getParent(), &viewport);
    EXPECT_EQ(scroll->getX(), 90);
    EXPECT_EQ(up->getName(), std::string("UPBAR"));
    EXPECT_EQ(down->getName(), std::string("DOWNBAR"));
    EXPECT_EQ(thumb->getName(), std::string("DRAGBAR"));
}

TEST_F(Scroll, PressBarStepsAndClamps) {
    struct Case {
        int step;
        int start;
        int pressed;
        int expected;
    };
    const Case cases[] = {
        {20, -100, 120, -80}, {20, -100, 0, -120}, {0, -100, -15, -115}, {0, -100, 15, -85},
        {0, -5, 15, 0},       {0, -195, -15, -200}, {20, -200, -1, -200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << " from " << c.start << " by " << c.pressed);
        scroll->SetScrollStep(c.step);
        content->moveViewTo(0, c.start);
        scroll->SetPressBar(c.pressed);
        EXPECT_EQ(view(), c.expected);
        // The thumb follows, one pixel of track per pixel of view (its place is truncated from a fraction).
        EXPECT_NEAR(thumb->getY(), 10 - c.expected, 1);
    }
}

TEST_F(Scroll, DraggedThumbSettlesOnTheNearerStep) {
    scroll->SetScrollStep(20);
    const std::pair<int, int> cases[] = {{57, -40}, {61, -60}, {209, -200}, {15, 0}};
    for (const auto& [thumbY, expected] : cases) {
        SCOPED_TRACE(thumbY);
        frame();  // the thumb catches up with the last view change first
        thumb->setPos(0, thumbY);
        frame();
        EXPECT_EQ(view(), expected);
        EXPECT_EQ(thumb->getY(), 10 - expected);  // snapped to the step's place
    }
    // Without a step the view follows the thumb pixel for pixel; past the track the thumb is put back.
    scroll->SetScrollStep(0);
    frame();
    thumb->setPos(0, 57);
    frame();
    EXPECT_EQ(view(), -47);
    frame();
    thumb->setPos(0, 400);
    frame();
    EXPECT_EQ(thumb->getY(), 210);
    EXPECT_EQ(view(), -200);
}

TEST_F(Scroll, ThumbDragStaysBetweenTheArrows) {
    frame();
    EXPECT_TRUE(thumb->OnDrag(50, 1000));
    EXPECT_EQ(thumb->getX(), 0);  // a vertical thumb keeps its x
    EXPECT_EQ(thumb->getY(), 210);
    EXPECT_TRUE(thumb->OnDrag(0, -1000));
    EXPECT_EQ(thumb->getY(), 10);
    // While dragging the thumb is not snapped to the step; when the drag ends it is again.
    scroll->SetScrollStep(20);
    frame();
    thumb->OnDrag(0, 47);
    frame();
    EXPECT_EQ(view(), -40);
    EXPECT_EQ(thumb->getY(), 57);
    thumb->OnDraged();
    frame();
    EXPECT_EQ(thumb->getY(), 50);  // back on the view's place
    thumb->OnDrag(0, 11);
    thumb->OnDraged();
    frame();
    EXPECT_EQ(view(), -60);
    EXPECT_EQ(thumb->getY(), 70);
}

TEST_F(Scroll, TrackClickCentresTheThumb) {
    scroll->OnMouseDownL(nullptr, 5, 120);
    EXPECT_EQ(thumb->getY(), 110);
    EXPECT_EQ(view(), -100);
    EXPECT_TRUE(content->isFocus());
    // Outside the track nothing moves.
    scroll->OnMouseDownL(nullptr, 5, 236);
    EXPECT_EQ(view(), -100);
}

TEST_F(Scroll, TrackTooShortToChooseFromDoesNothing) {
    thumb->setSize(10, 219);  // a track of one pixel
    scroll->OnMouseDownL(nullptr, 5, 120);
    thumb->setPos(0, 11);
    frame();
    EXPECT_EQ(view(), 0);
}

TEST_F(Scroll, ContentThatFitsHidesTheBar) {
    scroll->SetHideSelf(true);
    content->setSize(100, 80);
    frame();
    EXPECT_FALSE(scroll->isVisible());
    scroll->SetPressBar(-15);
    EXPECT_EQ(view(), 0);
    EXPECT_EQ(thumb->getY(), 10);
    content->setSize(100, 300);
    frame();
    EXPECT_TRUE(scroll->isVisible());
}

TEST_F(Scroll, PositionModeMovesTheTargetItself) {
    scroll->fun("scrollpos", "true", nullptr);
    content->setPos(0, 0);
    scroll->SetPressBar(-15);
    EXPECT_EQ(content->getY(), -15);
    EXPECT_EQ(view(), 0);
}

TEST_F(Scroll, HeldArrowRepeatsEvery100Ms) {
    platform::useManualClock(1000);
    content->moveViewTo(0, -100);
    frame();
    // The pointer rests on the up arrow (the viewport's coordinates).
    viewport.__setMousePos(95, 5);
    MouseEvent::setButtonsDown(true, false);
    const std::pair<int, int> steps[] = {{0, -85}, {50, -85}, {51, -70}, {100, -70}, {1, -55}};
    for (const auto& [advance, expected] : steps) {
        SCOPED_TRACE(advance);
        platform::advanceManualClock(advance);
        frame();
        EXPECT_EQ(view(), expected);
    }
    MouseEvent::setButtonsDown(false, false);
    platform::advanceManualClock(500);
    frame();
    EXPECT_EQ(view(), -55);
    platform::useRealClock();
}

TEST_F(Scroll, CtrlEndAndHomeOnlyForAFocusedTarget) {
    platform::setKeyDown(VK_CONTROL, true);
    platform::setKeyDown(VK_END, true);
    frame();
    EXPECT_EQ(view(), 0);
    content->setFocus(true);
    frame();
    EXPECT_EQ(view(), -200);
    platform::setKeyDown(VK_END, false);
    platform::setKeyDown(VK_HOME, true);
    frame();
    EXPECT_EQ(view(), 0);
    platform::setKeyDown(VK_HOME, false);
    platform::setKeyDown(VK_CONTROL, false);
}

TEST(ScrollParts, MissingPartsAreReported) {
    testsupport::takeConsoleLines();
    Item top;
    Item* holder = new Item();
    top.append(holder);
    Item* bar = made("CScroll");
    holder->append(bar);
    bar->OnCreat();
    top.update();
    const auto lines = testsupport::takeConsoleLines();
    EXPECT_TRUE(testsupport::linesContain(lines, "scroll err: no upbar!"));
    EXPECT_TRUE(testsupport::linesContain(lines, "scroll err: no dragbar!"));
}

}  // namespace
