// The flow layout on boxes of known sizes: wrapping, blocks, line breaks, spaced blocks, line heights,
// alignment and the elements that stay out of the flow.
#include <gtest/gtest.h>

#include <vector>

#include "core/items/Item.h"
#include "elements/html/HtmlElements.h"
#include "render/graphics/Style.h"

namespace {

// Lays out boxes of known size in a TypeSet2 container 100 pixels wide and compares their
// positions and the content size with worked-out values. TYPESET places the visible children that
// are in the flow, line by line, and writes the content size to its out parameters. The
// container's width flag decides whether lines wrap, and the display kind in a box's own font
// makes it a block, a line break or a spaced block. Values such as -1 and -7 are set beforehand to
// show what the layout left alone.
constexpr int kNoKind = -2;

struct Box {
    int width;
    int height;
    // Zero is a real kind, the block, so "none" needs a value of its own.
    int kind = kNoKind;     // display kind of its own font, or none
    // With 40 set, the line counts as 40 high even around a 50 pixel box. That box still stands on
    // the line's bottom, so its y is 40 - 50 = -10.
    int lineHeight = -2;    // line height of its own font, or none
    bool visible = true;
};

struct Place {
    int x;
    int y;
};

struct FlowCase {
    const char* name;
    std::vector<Box> boxes;
    // Matched to the boxes by index; {-1, -1} stands for a box the layout must not move.
    std::vector<Place> places;
    int height;  // the content height, and the container's height after the layout
    int align = 0;
};

class Flow : public ::testing::Test {
protected:
    void SetUp() override {
        root = new TypeSet2();
        // This flag makes the 100 pixels a limit for the lines. Without it the container grows
        // sideways and nothing wraps.
        root->setFlag2D(Item2D::FLAG_WIDTH_SET, true);
        root->setSize(100, 200);
    }
    void TearDown() override {
        // Appended boxes belong to the tree, so tests never delete them; they are removed here
        // before the container goes.
        root->delAllChild();
        root->__tidy();
        delete root;
    }
    Item* add(Item* parent, const Box& b) {
        auto* box = new Item();
        // A font is created only when the case asks for one, so that a plain box has no style of
        // its own.
        if (b.kind != kNoKind || b.lineHeight != -2) {
            Font* font = box->createFont();
            if (b.kind != kNoKind) font->style.setEnterHeight(b.kind);
            if (b.lineHeight != -2) font->lineHeight = static_cast<std::int16_t>(b.lineHeight);
        }
        box->setSize(b.width, b.height);
        if (!b.visible) box->setVisible(false);
        parent->append(box);
        return box;
    }
    TypeSet2* root = nullptr;
};

// In the first case three boxes fill 90 of 100 pixels and the fourth wraps. The line is 20 high,
// so its 10 pixel boxes sit at y 10, the next line starts at 20 and the content is 30 high.
TEST_F(Flow, LinesOfBoxes) {
    // The font size is 16 here. The line break raises its line to 16, putting the 10 pixel box at
    // 6 and the 4 pixel one at 12. A spaced block after a 10 pixel line starts at 10 + 16 = 26,
    // and the next line at 26 + 10 + 16 = 52.
    const std::vector<FlowCase> cases = {
        {"wrap when the next box does not fit; boxes sit on the line's bottom",
         {{30, 10}, {30, 20}, {30, 10}, {30, 10}}, {{0, 10}, {30, 0}, {60, 10}, {0, 20}}, 30},
        {"a box wider than the line is alone on its line", {{150, 10}, {30, 10}}, {{0, 0}, {0, 10}}, 20},
        {"after a first box under 2 pixels a wide box stays, and the line takes its height",
         {{1, 5}, {150, 30}, {30, 10}}, {{0, 25}, {1, 0}, {0, 30}}, 40},
        {"a block starts and ends its own line", {{30, 10}, {50, 10, 0}, {30, 10}}, {{0, 0}, {0, 10}, {0, 20}}, 30},
        {"a line break stays on its line, which is at least its font size tall",
         {{30, 10}, {1, 4, 10001}, {30, 10}}, {{0, 6}, {30, 12}, {0, 16}}, 26},
        {"a spaced block has its font size above and below", {{30, 10}, {50, 10, 10002}, {30, 10}},
         {{0, 0}, {0, 26}, {0, 52}}, 62},
        {"no space above the first line", {{50, 10, 10002}, {30, 10}}, {{0, 0}, {0, 26}}, 36},
        {"no space below the last line", {{30, 10}, {50, 10, 10002}}, {{0, 0}, {0, 26}}, 36},
        {"a leaf's line height wins over taller boxes", {{30, 10, kNoKind, 40}, {30, 50, kNoKind, 40}},
         {{0, 30}, {30, -10}}, 40},
        {"centred lines", {{30, 10}, {30, 10}, {30, 10}}, {{5, 0}, {35, 0}, {65, 0}}, 10, Style::ALIGN_CENTRE},
        {"right-aligned lines", {{30, 10}, {20, 10}}, {{50, 0}, {80, 0}}, 10, Style::ALIGN_RIGHT},
        {"hidden boxes are left out", {{30, 10}, {30, 10, kNoKind, -2, false}, {30, 10}},
         {{0, 0}, {-1, -1}, {30, 0}}, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        root->delAllChild();
        root->__tidy();
        // The previous case shrank the container to its content, so the size is set again.
        root->setSize(100, 200);
        // Set for every case, so that a default of 0 also undoes the alignment of the case before.
        // Centred, 90 pixels of boxes leave 10 over and start at 5; right-aligned, 50 pixels start
        // at 50.
        root->createFont()->style.setAlign(c.align);
        std::vector<Item*> boxes;
        for (const Box& b : c.boxes) {
            boxes.push_back(add(root, b));
            // Done after the box is appended, as a mark that only the layout replaces.
            boxes.back()->setPos(-1, -1);
        }
        int w = -7;
        int h = -7;
        TypeSet2::TYPESET(root, true, true, &w, &h, -1);
        // Guards the index below: a case with fewer places than boxes would read past the end.
        ASSERT_EQ(boxes.size(), c.places.size());
        for (size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(boxes[i]->getX(), c.places[i].x);
            EXPECT_EQ(boxes[i]->getY(), c.places[i].y);
        }
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(root->getHeight(), c.height) << "the container is sized to its content";
        EXPECT_EQ(root->getWidth(), 100) << "a wrapping container keeps its width";
    }
}

// The boxes inside the span share a line with the one after it. The line is 20 high because of b,
// so the last box, 10 high, sits at y 10.
TEST_F(Flow, InlineSpansFlattenIntoTheEnclosingLine) {
    auto* span = new WebFont();
    root->append(span);
    Item* a = add(span, {30, 10});
    Item* b = add(span, {30, 20});
    Item* after = add(root, {30, 10});
    // Null is accepted for both sizes when the caller does not need them.
    TypeSet2::TYPESET(root, true, true, nullptr, nullptr, -1);
    EXPECT_EQ(a->getX(), 0);
    EXPECT_EQ(b->getX(), 30);
    EXPECT_EQ(after->getX(), 60);
    EXPECT_EQ(after->getY(), 10);
    EXPECT_EQ(span->getWidth(), 0) << "the span itself takes no box in the flow";
}

TEST_F(Flow, AllHiddenOrAbsoluteChildrenLeaveTheContainerUntouched) {
    add(root, {30, 10, kNoKind, -2, false});
    Item* placed = add(root, {30, 10});
    // Position type 2 takes the box out of the flow, so it keeps the place given on the next line.
    placed->setPossitionType(2);
    placed->setPos(7, 9);
    int w = -7;
    int h = -7;
    TypeSet2::TYPESET(root, true, true, &w, &h, -1);
    // With nothing to place, the layout leaves the out parameters unwritten and does not shrink
    // the container to zero height.
    EXPECT_EQ(w, -7);
    EXPECT_EQ(h, -7);
    EXPECT_EQ(root->getHeight(), 200);
    EXPECT_EQ(placed->getX(), 7);
    EXPECT_EQ(placed->getY(), 9);
}

TEST_F(Flow, WithoutExplicitWidthLinesNeverWrap) {
    root->setFlag2D(Item2D::FLAG_WIDTH_SET, false);
    Item* a = add(root, {80, 10});
    Item* b = add(root, {80, 10});
    int w = 0;
    int h = 0;
    TypeSet2::TYPESET(root, true, true, &w, &h, -1);
    EXPECT_EQ(b->getX(), 80);
    EXPECT_EQ(b->getY(), a->getY());
    // Both boxes stay on one line: 80 + 80 = 160, past the container's own 100 pixels.
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 10);
}

}  // namespace
