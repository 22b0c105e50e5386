// Script-built element trees painted headless into a surface and compared, pixel for pixel in RGB565,
// with reviewed pictures in tests/data/golden. A mismatch (or a missing picture) writes the actual
// picture beside the expected one as <name>.actual.png.
#include <gtest/gtest.h>

#include <string>

#include "core/items/Item.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "testsupport/GoldenPicture.h"

namespace {

struct Scene {
    const char* name;
    int width;
    int height;
    const char* script;
};

const Scene kScenes[] = {
    // Boxes with a plain border, a bevel border, margins, and children clipped by their parent.
    {"boxes_borders", 64, 48,
     "bgcolor(#ffffff);"
     "new item{pos(4,4);size(24,16);bgcolor(#ff0000);border(2)}"
     "new item{pos(32,4);size(28,16);bgcolor(#0000ff);border(#808080)}"
     "new item{pos(4,24);size(56,20);bgcolor(#00ff00);topmargin(3);leftmargin(3);"
     "  new item{pos(0,0);size(10,10);bgcolor(#000000)}"
     "  new item{pos(46,8);size(20,20);bgcolor(#ff00ff)}}"},
    // A percentage size with alignment, z order against list order, and a half-transparent box.
    {"layout_z_alpha", 64, 48,
     "bgcolor(#202020);"
     "new item{size(50%,25%);halign(50,0);valign(100,-2);bgcolor(#ffff00)}"
     "new item{pos(4,4);size(20,20);bgcolor(#ff0000);zindex(5)}"
     "new item{pos(14,10);size(20,20);bgcolor(#0000ff);zindex(2)}"
     "new item{pos(30,4);size(30,20);bgcolor(#ffffff);alpha(50)}"},
    // An own surface with a child, a hidden box, a view offset and a box without clipping.
    {"surface_view_clip", 64, 48,
     "bgcolor(#000080);"
     "new item{pos(2,2);size(28,20);bgcolor(#c0c0c0);creategraph(true);"
     "  new item{pos(20,12);size(16,16);bgcolor(#800000)}}"
     "new item{pos(34,2);size(28,20);bgcolor(#008000);visible(false)}"
     "new item{pos(34,2);size(28,20);bgcolor(#404040);moveviewto(-6,-4);"
     "  new item{pos(0,0);size(8,8);bgcolor(#ffff00)}}"
     "new item{pos(4,28);size(10,10);bgcolor(#00ffff);enableclip(false);"
     "  new item{pos(6,6);size(12,12);bgcolor(#ff8000)}}"},
};

class ElementPaintGolden : public ::testing::TestWithParam<Scene> {
protected:
    static void SetUpTestSuite() {
        if (System::getClassModl("item") == nullptr) System::addClass("item", new Item());
    }
};

}  // namespace

TEST_P(ElementPaintGolden, MatchesTheReviewedPicture) {
    const Scene& scene = GetParam();
    auto* root = new Item();
    root->setSize(scene.width, scene.height);
    Zml::run(scene.script, nullptr, root);
    // Two update passes: percentage rules take effect and siblings with a z ask to be sorted.
    root->update();
    root->update();
    testsupport::expectPaintMatchesGolden(*root, scene.width, scene.height, testsupport::goldenFolder(__FILE__),
                                          scene.name);
    root->delAllChild();
    root->__tidy();
    delete root;
}

INSTANTIATE_TEST_SUITE_P(Scenes, ElementPaintGolden, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& scene) { return std::string(scene.param.name); });
