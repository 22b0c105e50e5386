// The foreign painter's rectangle: a shown box keeps the window's painting out of its rectangle on every
// pass, wherever it sits in the tree; a hidden one keeps nothing; "media" goes to the installed handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "render/dllbox/DllBox.h"
#include "render/graphics/Graphics.h"
#include "render/windows/Window.h"
#include "testsupport/FillItem.h"

using namespace platform;
using testsupport::Fill;

namespace {

class DllBoxWindow : public ::testing::Test {
protected:
    void SetUp() override {
        useManualClock(1'000'000);
        discardPostedMessages();
        window_.setSize(200, 150);
        window_.OnCreat();
        ASSERT_NE(window_.getHWnd(), nullptr);
        for (int i = 0; i < 4; ++i) window_.update();
        fill_ = place(&window_, new Fill(), 0, 0, 200, 150);
        // The box sits inside a group, so its window position is the sum of both offsets: (30, 35).
        Item* group = place(&window_, new Item(), 20, 30, 120, 80);
        box_ = place(group, new DllBox(), 10, 5, 40, 20);
        // Hidden for the first paint, so that its rectangle holds red too.
        box_->setVisible(false);
        window_.update();
        ASSERT_EQ(shown(35, 40), 0xF800);
        box_->setVisible(true);
    }
    void TearDown() override {
        DllBox::setMediaHandler(nullptr);
        window_.delAllChild();
        window_.__tidy();
        window_.del();
        discardPostedMessages();
        useRealClock();
    }
    template <class T>
    T* place(Item* parent, T* item, int x, int y, int w, int h) {
        parent->append(item);
        item->setSize(w, h);
        item->setPos(x, y);
        return item;
    }
    std::uint16_t shown(int x, int y) {
        const PresentedFrame frame = presentedFrame(window_.getHWnd());
        return frame.pixels[static_cast<std::size_t>(y * frame.width + x)];
    }
    // Repaints everything in blue and runs one pass.
    void repaintBlue() {
        fill_->colour = RGB(0, 0, 255);
        fill_->repaint();
        window_.update();
    }

    Window window_;
    Fill* fill_ = nullptr;
    DllBox* box_ = nullptr;
};

struct Point {
    int x, y;
    bool insideBox;
};
// Corners of the box at (30, 35)-(70, 55) and the pixels just outside them.
const Point kPoints[] = {{30, 35, true},  {69, 54, true},  {29, 35, false}, {30, 34, false},
                         {70, 54, false}, {69, 55, false}, {100, 100, false}};

TEST_F(DllBoxWindow, AShownBoxKeepsTheWindowsPaintingOutOfItsRectangle) {
    repaintBlue();
    for (const Point& p : kPoints) {
        EXPECT_EQ(shown(p.x, p.y), p.insideBox ? 0xF800 : 0x001F) << p.x << "," << p.y;
    }
    // Every pass excludes it again, not only the first.
    fill_->colour = RGB(0, 255, 0);
    fill_->repaint();
    window_.update();
    EXPECT_EQ(shown(50, 45), 0xF800);
    EXPECT_EQ(shown(100, 100), 0x07E0);
}

TEST_F(DllBoxWindow, AHiddenBoxExcludesNothing) {
    box_->setVisible(false);
    window_.update();
    repaintBlue();
    for (const Point& p : kPoints) EXPECT_EQ(shown(p.x, p.y), 0x001F) << p.x << "," << p.y;
}

std::vector<std::string>& mediaCalls() {
    static std::vector<std::string> calls;
    return calls;
}

TEST_F(DllBoxWindow, MediaAnswersOneAndReachesTheHandlerWhenThereIsOne) {
    EXPECT_EQ(box_->fun(System::hascord("media"), "a.avi", nullptr), 1);
    mediaCalls().clear();
    DllBox::setMediaHandler([](const char* args, Item* element) {
        mediaCalls().push_back(std::string(args) + (dynamic_cast<DllBox*>(element) ? " on a box" : " elsewhere"));
    });
    EXPECT_EQ(box_->fun(System::hascord("media"), "lesson.mpg", nullptr), 1);
    EXPECT_EQ(mediaCalls(), std::vector<std::string>{"lesson.mpg on a box"});
}

TEST(DllBoxClass, NamesAndCopies) {
    DllBox box;
    EXPECT_STREQ(box.GetRecordName(), "dllbox");
    EXPECT_STREQ(DllBox::GetStaticRecordName(), "dllbox");
    EXPECT_STREQ(box.getClassName(), "DllBox");
    EXPECT_EQ(box.ISTHISCLASS(System::hascord("DllBox")), 1);
    EXPECT_EQ(box.ISTHISCLASS(System::hascord("item")), box.Item::ISTHISCLASS(System::hascord("item")));
    Item* copy = box.clone();
    EXPECT_NE(dynamic_cast<DllBox*>(copy), nullptr);
    delete copy;
}

}  // namespace
