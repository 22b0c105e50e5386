// Element geometry and style properties: colour texts, sizes, z order, repaint requests and hit tests.
#include <gtest/gtest.h>

#include <string>

#include "core/items/Item.h"
#include "core/system/System.h"
#include "render/graphics/Font.h"
#include "render/graphics/Graphics.h"

namespace {

// Frees a tree made in a test: children are deleted and tidied, then the root.
void destroyTree(Item* root) {
    root->delAllChild();
    root->__tidy();
    delete root;
}

}  // namespace

TEST(ColourText, TableOfTexts) {
    struct Case {
        const char* text;
        int colour;
    } cases[] = {
        {"#ff0000", 0x0000FF}, {"#00FF00", 0x00FF00}, {"#0000ff", 0xFF0000}, {"#", -1},
        {"#f", 0x0F0000},      {"#fff", 0xFF0F00},     {"#zz0000", 0x0000AA},
        {"#1234567", -1},      {"-1", -1},             {"-5", -5},
        {"WHITE", 0xFFFFFF},   {"black", 0},           {"Red", 0xFF},
        {"green", 0xFF00},     {"blue", 0xFF0000},     {"gray", 0xCED3D6},
        {"purple", 0xFFFFFF},  {"4660", 4660},         {"plum", 0},
    };
    Item item;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(item.toRgb(c.text), c.colour);
    }
    EXPECT_EQ(item.toRgb(nullptr), -1);
}

TEST(ColourText, ParentBackgroundClimbsOneLevelAndIsNoneWithoutParent) {
    Item orphan;
    EXPECT_EQ(orphan.toRgb("parentbk"), -1);
    auto* root = new Item();
    auto* middle = new Item();
    auto* leaf = new Item();
    root->append(middle);
    middle->append(leaf);
    root->setBgcolor(0x123456);
    EXPECT_EQ(leaf->toRgb("parentbk"), 0x123456);
    middle->setBgcolor(0x00FF00);
    EXPECT_EQ(leaf->toRgb("ParentBK"), 0x00FF00);
    destroyTree(root);
}

TEST(ColourText, ToColor565Formula) {
    struct Case {
        int colour, expected;
    } cases[] = {{0x0000FF, 0xF800}, {0x00FF00, 0x07E0}, {0xFF0000, 0x001F}, {0xFFFFFF, 0xFFFF}, {0x102030, 0x3102}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.colour);
        EXPECT_EQ(Item2D::toColor565(c.colour), c.expected);
    }
}

TEST(ElementProperties, BackgroundVisibilityAndSizeTexts) {
    Item item;
    item.fun("bgcolor", "#ff0000", nullptr);
    EXPECT_EQ(item.getBgColor(), 0x0000FF);
    item.fun("bgcolor", "NO", nullptr);
    EXPECT_EQ(item.getBgColor(), -1);
    item.fun("visible", "xor", nullptr);
    EXPECT_FALSE(item.isVisible());
    item.fun("visible", "xor", nullptr);
    EXPECT_TRUE(item.isVisible());
    // Only "true", "TRUR" and "1" are true.
    item.fun("visible", "True", nullptr);
    EXPECT_FALSE(item.isVisible());
    item.fun("show", "TRUR", nullptr);
    EXPECT_TRUE(item.isVisible());
    EXPECT_EQ(item.fun("size", "12pt", nullptr), 1);
    EXPECT_EQ(item.getFont()->charHeight, 16);
    EXPECT_EQ(item.getFont()->charWidth, 8);
    item.fun("size", "+1", nullptr);
    EXPECT_EQ(item.getFont()->charHeight, 16);
    EXPECT_EQ(item.fun(System::hascord("size"), "1,2,3", nullptr), -1000);
    item.fun("size", "30,20", nullptr);
    EXPECT_EQ(item.getWidth(), 30);
    EXPECT_EQ(item.getHeight(), 20);
    EXPECT_EQ(item.fun(System::hascord("bksize"), "5", nullptr), -1);
    EXPECT_EQ(item.fun(System::hascord("nosuchproperty"), "5", nullptr), FUN_NOT_HANDLED);
}

TEST(ElementProperties, BordersFromTexts) {
    Item item;
    item.fun("border", "#808080", nullptr);
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(item.getFont()->style.getBorder_Size(left, top, right, bottom));
    EXPECT_EQ(left, 1);
    item.getFont()->style.getBorder_Color(left, top, right, bottom);
    EXPECT_EQ(left, 0x929292);  // 128 * 8 / 7 = 146
    EXPECT_EQ(right, 0x707070);  // 128 * 7 / 8 = 112
    Item other;
    other.fun("border", "3", nullptr);
    other.getFont()->style.getBorder_Size(left, top, right, bottom);
    EXPECT_EQ(left, 3);
    other.getFont()->style.getBorder_Color(left, top, right, bottom);
    EXPECT_EQ(left, 0xE9E9E9);
}

TEST(ElementProperties, ZoomScalesTheOwnSurface) {
    Item item;
    item.setSize(200, 100);
    item.fun("creategraph", "", nullptr);
    ASSERT_NE(item.getGraph(), nullptr);
    item.fun("zoom", "50", nullptr);
    EXPECT_EQ(item.getWidth(), 100);
    EXPECT_EQ(item.getHeight(), 50);
}

TEST(ZOrder, AutomaticTopAndNumbers) {
    Item item;
    item.setSize(5, 20);
    item.setPos(-3, 10);
    item.setZindex("auto");
    EXPECT_EQ(item.getZ(), 20 + 0 + (-1) + 10 + 1000);
    item.setPos(-4, 10);
    EXPECT_EQ(item.getZ(), 1030);
    item.setZindex("15");
    EXPECT_EQ(item.getZ(), 15);
    item.setPos(2, 2);
    EXPECT_EQ(item.getZ(), 15);  // a number ends automatic z
    Item first, second;
    first.setZindex("top");
    second.setZindex("T");
    EXPECT_EQ(second.getZ(), first.getZ() + 1);
    Item above;
    above.setZindex("x");
    EXPECT_EQ(above.getZ(), second.getZ() + 1 + 10000);
    Item next;
    next.setZindex("t");
    EXPECT_EQ(next.getZ(), second.getZ() + 1);
}

TEST(RepaintRequests, ClimbToTheRootMarkingEveryElement) {
    auto* root = new Item();
    auto* middle = new Item();
    auto* leaf = new Item();
    root->setSize(100, 100);
    middle->setSize(50, 50);
    leaf->setSize(10, 10);
    root->append(middle);
    middle->append(leaf);
    middle->setPos(20, 30);
    leaf->setPos(5, 6);
    Item2D::setFrameNumber(Item2D::frameNumber() + 5);
    EXPECT_FALSE(root->willRepaint());
    leaf->repaint(-5, -5, 20, 20);
    EXPECT_TRUE(leaf->willRepaint());
    EXPECT_TRUE(middle->willRepaint());
    EXPECT_TRUE(root->willRepaint());
    // Outside the box: dropped without a mark.
    Item2D::setFrameNumber(Item2D::frameNumber() + 1);
    leaf->repaint(11, 0, 5, 5);
    EXPECT_FALSE(leaf->willRepaint());
    EXPECT_FALSE(root->willRepaint());
    // A hidden element asks for nothing.
    middle->setVisible(false);
    Item2D::setFrameNumber(Item2D::frameNumber() + 1);
    middle->repaint();
    EXPECT_FALSE(root->willRepaint());
    destroyTree(root);
}

TEST(HitTests, RectanglesIncludeTheRightEdgeOnlyInTheQuery) {
    Item empty;
    empty.enableClip(false);
    EXPECT_TRUE(empty.pointInView(500, -500));
    Item box;
    box.setSize(10, 10);
    EXPECT_TRUE(box.pointInView(0, 0));
    EXPECT_TRUE(box.pointInView(9, 9));
    EXPECT_FALSE(box.pointInView(10, 5));
    EXPECT_FALSE(box.pointInView(-1, 5));
    // The point query of non-rectangle parents: x = width hits, y = height misses.
    auto* parent = new Item();
    parent->__setIsRect(false);
    auto* child = new Item();
    parent->append(child);
    child->setSize(10, 10);
    child->setPos(20, 20);
    EXPECT_TRUE(parent->pointInView(30, 25));
    EXPECT_FALSE(parent->pointInView(25, 30));
    EXPECT_TRUE(parent->pointInView(20, 29));
    EXPECT_FALSE(parent->pointInView(19, 25));
    destroyTree(parent);
}

TEST(PercentageSizes, TakeEffectAtTheNextUpdatePass) {
    auto* root = new Item();
    root->setSize(200, 80);
    auto* child = new Item();
    root->append(child);
    child->setSize(10, 10);
    child->fun("width", "50%", nullptr);
    EXPECT_EQ(child->getWidth(), 10);
    child->__update2D();
    EXPECT_EQ(child->getWidth(), 100);
    EXPECT_EQ(child->getHeight(), 10);
    // Alignment: centred horizontally, 4 pixels above the bottom.
    child->fun("halign", "50,0", nullptr);
    child->fun("valign", "100,-4", nullptr);
    child->__update2D();
    EXPECT_EQ(child->getX(), 50);
    EXPECT_EQ(child->getY(), 66);
    // Percentage positions need a parent; without one they count as 0.
    Item orphan;
    orphan.setPos(const_cast<char*>("50%"), const_cast<char*>("7"), nullptr, nullptr);
    EXPECT_EQ(orphan.getX(), 0);
    EXPECT_EQ(orphan.getY(), 7);
    child->fun("pos", "25%,50%", nullptr);
    EXPECT_EQ(child->getX(), 50);
    EXPECT_EQ(child->getY(), 40);
    EXPECT_EQ(child->getPossitionType(), 2);
    destroyTree(root);
}

TEST(Painting, EveryPathHandsTheGraphicsBackWithItsFont) {
    Graphics graphics(0, 40, 30);
    graphics.clip(0, 0, 40, 30);
    Font outer;
    struct Case {
        const char* name;
        int width, height;
        bool clip, ownSurface;
    } cases[] = {{"clipped", 10, 10, true, false},
                 {"unclipped", 10, 10, false, false},
                 {"own surface", 10, 10, true, true},
                 {"own surface drawn at no size", 0, 0, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item item;
        item.setSize(c.width, c.height);
        item.enableClip(c.clip);
        if (c.ownSurface) item.creategraph(false);
        item.fun("border", "2", nullptr);
        ASSERT_NE(item.getFont(), nullptr);
        graphics.setFontObj(&outer);
        item.paint(&graphics);
        EXPECT_EQ(graphics.getFontObj(), &outer);
    }
}
