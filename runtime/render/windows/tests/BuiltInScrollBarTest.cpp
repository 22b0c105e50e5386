// The scroll bar and its buttons: docking beside the element they scroll, the thumb's length and
// place, hiding when there is nothing to scroll, buttons held down, track presses, thumb drags and the
// wheel. A small bar class of the test's own gives the bar its buttons and thumb.
#include <gtest/gtest.h>

#include <string>

#include "core/items/Event.h"
#include "core/items/Item.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "render/windows/ScrollBar.h"

namespace {

constexpr char kBarClasses[] =
    "class testbar scrollbar{"
    "new ScrollOneBar{name=SCROLLUP;pos(0,0);size(16,17)}"
    "new ScrollOneBar{name=SCROLLDOWN;size(16,17);valign(100,0)}"
    "new ScrollOneBar{name=SCROLLMID;size(16,27)}}"
    "class testbarx scrollbar{size(16,16);"
    "new ScrollOneBar{name=SCROLLLEFT;pos(0,0);size(17,16)}"
    "new ScrollOneBar{name=SCROLLLRIGHT;size(17,16);halign(100,0)}"
    "new ScrollOneBar{name=SCROLLMID;size(27,16)}}"
    "class nothumb scrollbar{}";

class ScrollBars : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = [] {
            registerScrollBarClasses();
            return System::addClass("item", new Item());
        }();
        ASSERT_TRUE(registered);
        platform::useManualClock(5'000'000);
        root_ = new Item();
        root_->setSize(640, 480);
        Zml::run(kBarClasses, nullptr, root_);
    }
    void TearDown() override {
        MouseEvent::setButtonsDown(false, false);
        root_->del();
        root_->__tidy();
        delete root_;
        platform::useRealClock();
    }

    // A box at (10, 20) of width x height with a content child of the given size, scrolled by bars.
    Item* box(int width, int height, int contentWidth, int contentHeight, const char* bars) {
        const std::string script = "new item{name=box;pos(10,20);size(" + std::to_string(width) + "," +
                                   std::to_string(height) + ");" + bars + ";new item{name=content;pos(0,0);size(" +
                                   std::to_string(contentWidth) + "," + std::to_string(contentHeight) + ")}}";
        Zml::run(script.c_str(), nullptr, root_);
        return root_->find("box", false);
    }
    void passes(int count) {
        for (int i = 0; i < count; ++i) {
            platform::advanceManualClock(20);
            root_->update();
        }
    }
    ScrollBar* bar(const char* name) { return dynamic_cast<ScrollBar*>(root_->find(name, false)); }
    static int viewY(Item* item) {
        int x = 0;
        int y = 0;
        item->getView(x, y);
        return y;
    }
    static int viewX(Item* item) {
        int x = 0;
        int y = 0;
        item->getView(x, y);
        return x;
    }

    Item* root_ = nullptr;
};

}  // namespace

TEST_F(ScrollBars, VerticalBarDocksAtTheRightEdgeAndSizesItsThumb) {
    Item* scrolled = box(200, 100, 50, 400, "vscroll(testbar)");
    passes(3);
    ScrollBar* vertical = bar("VSCROOLBAR");
    ASSERT_NE(vertical, nullptr);
    EXPECT_EQ(vertical->getParent(), root_);  // a sibling of what it scrolls
    EXPECT_EQ(vertical->getScrollObject(), scrolled);
    EXPECT_EQ(static_cast<Item*>(scrolled->getVar("~~VSCROOLBAR")), vertical);
    EXPECT_STREQ(vertical->getVarString("SCROLLTYPE"), "2");
    EXPECT_TRUE(vertical->isVisible());
    EXPECT_EQ(vertical->getX(), 10 + 200 - 16);
    EXPECT_EQ(vertical->getY(), 20);
    EXPECT_EQ(vertical->getHeight(), 100);
    // Track 17..83 (66 pixels) over a document of 400: 66 * 66 / 400 = 10, made 12.
    int length = 0;
    int track = 0;
    EXPECT_EQ(vertical->getMidBarSize(length, track), 54);
    EXPECT_EQ(track, 66);
    EXPECT_EQ(length, 12);
    Item* thumb = vertical->find("SCROLLMID", false);
    EXPECT_EQ(thumb->getHeight(), 12);
    EXPECT_EQ(thumb->getY(), 17);
    // Half way down the hidden 300 pixels: the thumb half way along its range.
    vertical->scrollTo(0, -150);
    passes(1);
    EXPECT_EQ(viewY(scrolled), -150);
    EXPECT_EQ(thumb->getY(), 17 + 27);
    // Never past either end.
    vertical->scrollTo(0, -1000);
    EXPECT_EQ(viewY(scrolled), -300);
    vertical->scrollTo(0, 50);
    EXPECT_EQ(viewY(scrolled), 0);
}

TEST_F(ScrollBars, NothingToScrollHidesTheBarAndKeepsTheViewAtZero) {
    struct Case {
        const char* name;
        int height;
        int content;
        int barHeightSeen;  // the track follows the bar, which follows the element
    } cases[] = {
        {"document exactly as high", 100, 100, 100},
        {"track below 10 pixels", 40, 400, 40},  // 40 - 2 x 17 = 6
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item* scrolled = box(200, c.height, 50, c.content, "vscroll(testbar)");
        scrolled->moveViewTo(0, -5);
        passes(3);
        ScrollBar* vertical = bar("VSCROOLBAR");
        ASSERT_NE(vertical, nullptr);
        EXPECT_FALSE(vertical->isVisible());
        EXPECT_EQ(vertical->getMidCanMovSizee(), 0);
        EXPECT_EQ(viewY(scrolled), 0);
        EXPECT_EQ(vertical->getHeight(), c.barHeightSeen);
        scrolled->del();
        vertical->del();
        root_->__tidy();
    }
}

TEST_F(ScrollBars, TypesAndRepeatPeriods) {
    ScrollBar bar;
    const struct {
        const char* text;
        int type;
        const char* name;
    } types[] = {{"5", 2, "VSCROOLBAR"}, {"0", 1, "HSCROOLBAR"}, {"2", 2, "VSCROOLBAR"}, {"1", 1, "HSCROOLBAR"}};
    for (const auto& t : types) {
        bar.fun("setscrollbartype", t.text, nullptr);
        EXPECT_EQ(bar.getType(), t.type) << t.text;
        EXPECT_STREQ(bar.getName(), t.name);
    }
    ScrollOneBar button;
    EXPECT_EQ(button.repeatPeriod(), 10);
    button.setCheckMouseDownSpeed(20);
    EXPECT_EQ(button.repeatPeriod(), 50);
    button.setCheckMouseDownSpeed(0);
    EXPECT_EQ(button.repeatPeriod(), 50);
    button.setCheckMouseDownSpeed(3);
    EXPECT_EQ(button.repeatPeriod(), 333);
}

TEST_F(ScrollBars, HeldButtonScrollsTenPixelsEachPassWhileThePointerStaysOverIt) {
    Item* scrolled = box(200, 100, 50, 400, "vscroll(testbar)");
    passes(3);
    ScrollBar* vertical = bar("VSCROOLBAR");
    auto* down = dynamic_cast<ScrollOneBar*>(vertical->find("SCROLLDOWN", false));
    ASSERT_NE(down, nullptr);
    MouseEvent::setButtonsDown(true, false);
    // The pointer over the down button (bar at 194, 20; the button 17 high at the bar's bottom).
    root_->__setMousePos(194 + 3, 20 + 100 - 17 + 3);
    passes(1);
    ASSERT_TRUE(down->mouseIsOver());
    EXPECT_TRUE(down->OnMouseDownL(nullptr, 3, 3));
    EXPECT_EQ(viewY(scrolled), -10);
    passes(3);  // 20 ms each: every pass repeats
    EXPECT_EQ(viewY(scrolled), -40);
    // The pointer leaves: no more repeats, and the press is forgotten.
    root_->__setMousePos(5, 5);
    passes(2);
    EXPECT_EQ(viewY(scrolled), -40);
    EXPECT_EQ(down->pressTime(), 0);
    // The up button goes the other way; the thumb scrolls nothing by itself.
    auto* up = dynamic_cast<ScrollOneBar*>(vertical->find("SCROLLUP", false));
    auto* thumb = dynamic_cast<ScrollOneBar*>(vertical->find("SCROLLMID", false));
    EXPECT_TRUE(up->OnMouseDownL(nullptr, 3, 3));
    EXPECT_EQ(viewY(scrolled), -30);
    EXPECT_FALSE(thumb->OnMouseDownL(nullptr, 3, 3));
    EXPECT_TRUE(up->OnMouseUpL(nullptr, 3, 3));
    EXPECT_EQ(up->pressTime(), 0);
}

TEST_F(ScrollBars, TrackPressesThumbDragsAndTheWheel) {
    Item* scrolled = box(200, 100, 50, 400, "vscroll(testbar)");
    passes(3);
    ScrollBar* vertical = bar("VSCROOLBAR");
    // Below the thumb (at 17..29): one bar height down; above it: one back up.
    EXPECT_TRUE(vertical->OnMouseDownL(nullptr, 8, 60));
    EXPECT_EQ(viewY(scrolled), -100);
    passes(1);
    EXPECT_TRUE(vertical->OnMouseDownL(nullptr, 8, 18));
    EXPECT_EQ(viewY(scrolled), 0);
    passes(1);
    // Press on the thumb, move the pointer 27 pixels down (half the range of 54): the view follows by
    // 27 x (400 - 100) / 54 = 150.
    Item* thumb = vertical->find("SCROLLMID", false);
    EXPECT_TRUE(vertical->OnMouseDownL(nullptr, 8, thumb->getY() + 2));
    EXPECT_EQ(viewY(scrolled), 0);
    vertical->__setMousePos(8, thumb->getY() + 2 + 27);
    EXPECT_TRUE(vertical->OnDrag(0, 27));
    EXPECT_EQ(viewY(scrolled), -150);
    // One notch of 120 toward the user scrolls 60 pixels down; with a step of 20, 120 x 20 / 10 / 2.
    MouseEvent wheel(WM_MOUSEWHEEL, 0, 0);
    wheel.wParam = static_cast<std::intptr_t>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(-120)) << 16);
    EXPECT_TRUE(vertical->OnMouseWhell(&wheel, 0, 0));
    EXPECT_EQ(viewY(scrolled), -210);
    vertical->setWheelStep(20);
    wheel.wParam = static_cast<std::intptr_t>(120 << 16);
    EXPECT_TRUE(vertical->OnMouseWhell(&wheel, 0, 0));
    EXPECT_EQ(viewY(scrolled), -90);
    // The script method: a missing second number is 0.
    vertical->fun("scroll", "0,30", nullptr);
    EXPECT_EQ(viewY(scrolled), -120);
    vertical->fun("scroll", "5", nullptr);
    EXPECT_EQ(viewY(scrolled), -120);
}

TEST_F(ScrollBars, HorizontalBarLeavesRoomForTheVerticalOne) {
    Item* scrolled = box(200, 100, 800, 400, "scroll(testbarx;testbar)");
    passes(4);
    ScrollBar* vertical = bar("VSCROOLBAR");
    ScrollBar* horizontal = bar("HSCROOLBAR");
    ASSERT_NE(vertical, nullptr);
    ASSERT_NE(horizontal, nullptr);
    EXPECT_TRUE(horizontal->isVisible());
    EXPECT_EQ(horizontal->getX(), 10);
    EXPECT_EQ(horizontal->getY(), 20 + 100 - 16);
    EXPECT_EQ(horizontal->getWidth(), 200 - 16);
    EXPECT_EQ(vertical->getHeight(), 100 - 16);
    horizontal->scroll(10, 0);
    EXPECT_EQ(viewX(scrolled), -10);
    // Presses left and right of the thumb move by the bar's width.
    Item* thumb = horizontal->find("SCROLLMID", false);
    passes(1);
    horizontal->OnMouseDownL(nullptr, thumb->getX() + thumb->getWidth() + 5, 4);
    EXPECT_EQ(viewX(scrolled), -10 - horizontal->getWidth());
    // The bars never count in the size of the document around them.
    int width = 0;
    int height = 0;
    root_->getDocumentSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(ScrollBars, BarFollowsItsElementAndLetsGoWhenDeleted) {
    Item* scrolled = box(200, 100, 50, 400, "vscroll(testbar)");
    passes(2);
    ScrollBar* vertical = bar("VSCROOLBAR");
    ASSERT_TRUE(vertical->isVisible());
    scrolled->setVisible(false);
    passes(1);
    EXPECT_FALSE(vertical->isVisible());
    scrolled->setVisible(true);
    scrolled->setPos(30, 40);
    passes(2);
    EXPECT_TRUE(vertical->isVisible());
    EXPECT_EQ(vertical->getX(), 30 + 200 - 16);
    EXPECT_EQ(vertical->getY(), 40);
    // Deleting the bar detaches it from its element.
    vertical->del();
    EXPECT_EQ(scrolled->getVar("~~VSCROOLBAR"), nullptr);
    EXPECT_EQ(scrolled->getScrollBar(2), nullptr);
    root_->__tidy();
    // A bar without a thumb drags nothing and says so.
    Zml::run("new item{name=plain;size(100,50);vscroll(nothumb);new item{size(10,500)}}", nullptr, root_);
    ScrollBar* bare = bar("VSCROOLBAR");
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(bare->OnDrag(0, 5));
    EXPECT_EQ(bare->getMidCanMovSizee(), 0);
    // An element deleted takes its bar with it at the next pass.
    Item* plain = root_->find("plain", false);
    plain->del();
    passes(1);
    EXPECT_TRUE(bare->isDestroyed());
}
