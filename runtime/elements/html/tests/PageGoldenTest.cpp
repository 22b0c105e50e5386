// Whole pages read from files, laid out and painted headless with the packaged face ("宋体", the
// default of every font) and compared, pixel for pixel in RGB565, with reviewed pictures in
// tests/data/golden: a flowing text page, a table and a form. A mismatch (or a missing picture) writes
// <name>.actual.png beside it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "HtmlTestSupport.h"
#include "testsupport/GoldenPicture.h"

namespace {

struct GoldenPage {
    const char* name;  // pages/<name>.htm, golden/<name>.png
    int width;
    int height;
};

class PageGolden : public htmltest::PageTest, public ::testing::WithParamInterface<GoldenPage> {};

std::string dataFolder() {
    const char* data = std::getenv("QEL_TEST_DATA");
    return data ? data : std::string();
}

TEST_P(PageGolden, MatchesTheReviewedPicture) {
    const GoldenPage& page = GetParam();
    ASSERT_FALSE(dataFolder().empty());
    Item* host = load("<div name=host></div>", 0);
    ASSERT_NE(host, nullptr);
    host->setSize(page.width, page.height);
    const std::string file = dataFolder() + "/pages/" + page.name + ".htm";
    Zml::load(file.c_str(), host, nullptr);
    passes(3);
    ASSERT_NE(host->getChild(), nullptr) << "the page made elements";
    testsupport::expectPaintMatchesGolden(*host, page.width, page.height, testsupport::goldenFolder(__FILE__),
                                          page.name);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageGolden,
                         ::testing::Values(GoldenPage{"flow", 640, 310}, GoldenPage{"table", 420, 150},
                                           GoldenPage{"form", 640, 120}),
                         [](const ::testing::TestParamInfo<GoldenPage>& param) { return std::string(param.param.name); });

}  // namespace
