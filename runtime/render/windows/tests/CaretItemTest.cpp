// The window's caret item: its caret hook runs after it paints and once per frame, a click in the
// window drops it, and only that element's hook runs.
#include <gtest/gtest.h>

#include <vector>

#include "core/items/Item.h"
#include "render/graphics/Graphics.h"
#include "render/windows/Window.h"

namespace {

class CaretCounter : public Item {
public:
    bool paintMyCursor(Item* item, Graphics* graphics) override {
        calls.push_back({item, graphics != nullptr});
        return true;
    }
    struct Call {
        Item* item;
        bool withGraphics;
    };
    std::vector<Call> calls;
};

TEST(CaretItem, HookRunsForTheCaretItemOnlyAfterPaintAndEachFrame) {
    auto* window = new Window();
    window->setSize(100, 80);
    window->OnCreat();
    ASSERT_NE(window->getHWnd(), nullptr);
    auto* caretOwner = new CaretCounter();
    auto* other = new CaretCounter();
    window->append(caretOwner);
    window->append(other);
    caretOwner->setSize(20, 20);
    other->setSize(20, 20);
    window->setConnectCursorItem(caretOwner);
    EXPECT_EQ(window->getConnectCursorItem(), caretOwner);

    Graphics graphics(0, 100, 80);
    graphics.clip(0, 0, 100, 80);
    window->paintTo(&graphics);
    ASSERT_EQ(caretOwner->calls.size(), 1u);
    EXPECT_EQ(caretOwner->calls[0].item, caretOwner);
    EXPECT_TRUE(caretOwner->calls[0].withGraphics);
    EXPECT_TRUE(other->calls.empty());

    // The frame's own call has no Graphics (the frame may also paint, which calls it with one).
    window->update();
    ASSERT_GE(caretOwner->calls.size(), 2u);
    EXPECT_FALSE(caretOwner->calls[1].withGraphics);
    EXPECT_TRUE(other->calls.empty());

    window->WndProc(window->getHWnd(), WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(window->getConnectCursorItem(), nullptr);

    window->delAllChild();
    window->__tidy();
    window->del();
    delete window;
}

}  // namespace
