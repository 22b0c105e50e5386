// Whole pages read from files, laid out and painted headless with the packaged face ("宋体", the
// default of every font) and compared, pixel for pixel in RGB565, with reviewed pictures in
// tests/data/golden: a flowing text page, a table and a form. A mismatch (or a missing picture) writes
// <name>.actual.png beside it.
#include <gtest/gtest.h>

#include <string>

#include "HtmlTestSupport.h"
#include "testsupport/GoldenPicture.h"

namespace {

struct GoldenPage {
    const char* name;  // page_corpus/golden_<name>.htm, golden/<name>.png
    int width;         // of the painted picture; the page lays out across the 640-pixel screen
    int height;
};

class PageGolden : public htmltest::PageTest, public ::testing::WithParamInterface<GoldenPage> {};

TEST_P(PageGolden, MatchesTheReviewedPicture) {
    const GoldenPage& page = GetParam();
    Item* host = load("<div name=host></div>", 0);
    ASSERT_NE(host, nullptr);
    // A div is as wide as its clip; the height is the picture's.
    host->setSize(page.width, page.height);
    // The pages live in the page fuzz corpus, which they seed, beside the picture they show.
    const std::string folder = testsupport::goldenFolder(__FILE__);
    const std::string file = folder + "/../page_corpus/golden_" + page.name + ".htm";
    Zml::load(file.c_str(), host, nullptr);
    passes(3);
    ASSERT_NE(host->getChild(), nullptr) << "the page made elements";
    testsupport::expectPaintMatchesGolden(*host, page.width, page.height, folder, page.name);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageGolden,
                         ::testing::Values(GoldenPage{"flow", 640, 310}, GoldenPage{"table", 420, 150},
                                           GoldenPage{"form", 640, 120}),
                         [](const ::testing::TestParamInfo<GoldenPage>& param) { return std::string(param.param.name); });

}  // namespace
