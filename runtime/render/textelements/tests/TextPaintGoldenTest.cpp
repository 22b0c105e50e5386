// A text scene painted headless with the packaged face at fixed sizes and compared, pixel for pixel in
// RGB565, with a reviewed picture: a label, a wrapped block with a colour tag and a selection, and an
// edit field with its caret. A mismatch (or a missing picture) writes <name>.actual.png beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PngFile.h"
#include "core/items/Item.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/MemGraph.h"
#include "render/textelements/Text.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 112;

const char* const kScene =
    "bgcolor(#ffffff);"
    "new text{name=label;pos(4,2);color(#203050);font(宋体,8,16)}"
    "new text{name=block;pos(4,22);size(100,56);color(#000000);autoenter=true;yspace=2}"
    "new edit{name=field;pos(4,84);size(120,22);bgcolor(#eef2f7);border(#808080);drawstartx=3;drawstarty=3;"
    "  cursorcolor(#ff0000)}";

std::string goldenFolder() {
    const char* data = std::getenv("QEL_TEST_DATA");
    const std::string folder = data ? data : (std::filesystem::path(__FILE__).parent_path() / "data").string();
    return folder + "/golden";
}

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

    Graphics graphics(0, kWidth, kHeight);
    graphics.clip(0, 0, kWidth, kHeight);
    graphics.fillRect(0, 0, kWidth, kHeight, 0, 0);
    root->paint(&graphics);
    root->delAllChild();
    root->__tidy();
    delete root;

    auto* surface = dynamic_cast<MemGraph*>(graphics.getGrapics());
    ASSERT_NE(surface, nullptr);
    pngfile::Picture actual;
    actual.width = kWidth;
    actual.height = kHeight;
    actual.pixels.assign(surface->pixels(), surface->pixels() + kWidth * kHeight);
    const std::string expectedPath = goldenFolder() + "/text_scene.png";
    const std::string actualPath = goldenFolder() + "/text_scene.actual.png";
    pngfile::Picture expected;
    const std::string error = pngfile::read(expectedPath, expected);
    if (error.empty() && expected.width == actual.width && expected.height == actual.height &&
        expected.pixels == actual.pixels) {
        std::filesystem::remove(actualPath);
        return;
    }
    pngfile::write(actualPath, actual);
    int differing = 0;
    if (error.empty() && expected.pixels.size() == actual.pixels.size()) {
        for (std::size_t i = 0; i < actual.pixels.size(); ++i) differing += expected.pixels[i] != actual.pixels[i];
    }
    ADD_FAILURE() << (error.empty() ? std::to_string(differing) + " pixels differ" : error)
                  << "; the actual picture is in " << actualPath;
}

}  // namespace
