// Script-built element trees painted headless into a surface and compared, pixel for pixel in RGB565,
// with reviewed pictures in tests/data/golden. A mismatch (or a missing picture) writes the actual
// picture beside the expected one as <name>.actual.png.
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

std::string goldenFolder() {
    // CTest names the data folder; a test program started by hand finds it beside this source.
    const char* data = std::getenv("QEL_TEST_DATA");
    const std::string folder = data ? data : (std::filesystem::path(__FILE__).parent_path() / "data").string();
    return folder + "/golden";
}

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
    Graphics graphics(0, scene.width, scene.height);
    graphics.clip(0, 0, scene.width, scene.height);
    graphics.fillRect(0, 0, scene.width, scene.height, 0, 0);
    root->paint(&graphics);
    root->delAllChild();
    root->__tidy();
    delete root;

    auto* surface = dynamic_cast<MemGraph*>(graphics.getGrapics());
    ASSERT_NE(surface, nullptr);
    pngfile::Picture actual;
    actual.width = scene.width;
    actual.height = scene.height;
    actual.pixels.assign(surface->pixels(), surface->pixels() + scene.width * scene.height);

    const std::string expectedPath = goldenFolder() + "/" + scene.name + ".png";
    const std::string actualPath = goldenFolder() + "/" + scene.name + ".actual.png";
    pngfile::Picture expected;
    const std::string error = pngfile::read(expectedPath, expected);
    const bool same = error.empty() && expected.width == actual.width && expected.height == actual.height &&
                      expected.pixels == actual.pixels;
    if (same) {
        std::filesystem::remove(actualPath);
        return;
    }
    pngfile::write(actualPath, actual);
    int differing = 0;
    if (error.empty() && expected.pixels.size() == actual.pixels.size()) {
        for (std::size_t i = 0; i < actual.pixels.size(); ++i) differing += expected.pixels[i] != actual.pixels[i];
    }
    ADD_FAILURE() << scene.name << ": " << (error.empty() ? std::to_string(differing) + " pixels differ" : error)
                  << "; the actual picture is in " << actualPath;
}

INSTANTIATE_TEST_SUITE_P(Scenes, ElementPaintGolden, ::testing::ValuesIn(kScenes),
                         [](const ::testing::TestParamInfo<Scene>& scene) { return std::string(scene.param.name); });
