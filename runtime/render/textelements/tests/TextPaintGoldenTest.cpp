// A text scene painted headless with the packaged face at fixed sizes and compared, pixel for pixel in
// RGB565, with a reviewed picture: a label, a wrapped block with a colour tag and a selection, and an
// edit field with its caret. A mismatch (or a missing picture) writes <name>.actual.png beside it.
#include <gtest/gtest.h>

#include "core/items/Item.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "render/textelements/Text.h"
#include "testsupport/GoldenPicture.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 112;

const char* const kScene =
    "bgcolor(#ffffff);"
    "new text{name=label;pos(4,2);color(#203050);font(宋体,8,16)}"
    "new text{name=block;pos(4,22);size(100,56);color(#000000);autoenter=true;yspace=2}"
    "new edit{name=field;pos(4,84);size(120,22);bgcolor(#eef2f7);border(#808080);drawstartx=3;drawstarty=3;"
    "  cursorcolor(#ff0000)}";

TEST(TextPaintGolden, LabelWrappedBlockAndEditField) {
    if (System::getClassModl("item") == nullptr) System::addClass("item", new Item());
    registerTextClasses();
    auto* root = new Item();
    root->setSize(kWidth, kHeight);
    Zml::run(kScene, nullptr, root);
    root->update();
    auto* label = dynamic_cast<Text*>(root->find("label", true));
    auto* block = dynamic_cast<Text*>(root->find("block", true));
    auto* field = dynamic_cast<Text*>(root->find("field", true));
    ASSERT_TRUE(label && block && field);
    label->setSrc("课堂 Lesson 1");
    block->setSrc("Words wrap at the edge; 中文字 move whole.");
    block->layout()->selAnchor = 6;
    block->layout()->selMoving = 10;
    field->setSrc("中a");
    field->fun("hot", "true", nullptr);
    field->fun("keyend", "true", nullptr);
    root->update();

    testsupport::expectPaintMatchesGolden(*root, kWidth, kHeight, testsupport::goldenFolder(__FILE__), "text_scene");
    root->delAllChild();
    root->__tidy();
    delete root;
}

}  // namespace
