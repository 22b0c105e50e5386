// The fill picture: tiles from the parent's content origin over its whole document, clipped to the
// parent's box, moved with the parent's view, and nothing (and no endless loop) for a size below one.
#include <gtest/gtest.h>

#include <limits>
#include <thread>  // the clocks: <chrono> itself does not compile with the GBK execution character set
#include <string>
#include <vector>

#include "core/files/File.h"
#include "core/items/Child.h"
#include "core/system/System.h"
#include "render/graphics/Graphics.h"
#include "render/images/FillImgs.h"
#include "render/pictures/PictureLoader.h"
#include "../../pictures/tests/PictureTestSupport.h"
#include "testsupport/TemporaryFolder.h"

using namespace picturetest;

namespace {

constexpr int kMarker = 0xF800;  // the tile's top-left pixel, red in RGB565

// A 16 x 16 picture, green but for its red top-left pixel: each drawn tile leaves one red marker.
std::string markedTile() {
    GifImage image;
    image.width = 16;
    image.height = 16;
    image.indices.assign(16 * 16, 0);
    image.indices[0] = 1;
    return buildGif("89a", 16, 16, {{0, 255, 0}, {255, 0, 0}}, {image});
}

struct Marker {
    int x, y;
    bool operator==(const Marker&) const = default;
};

class FillPictures : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = System::addClass("FillImgs", new FillImgs());
        (void)registered;
        pictures::installPictureReaders();
        parent_ = new Item();
        parent_->setSize(100, 40);
        const std::string path = (folder_.path() / "tile.gif").string();
        testsupport::writeFile(folder_.path() / "tile.gif", markedTile());
        parent_->setFillImg(path.c_str());
        fill_ = dynamic_cast<FillImgs*>(parent_->find("~$FillImgs", true));
    }
    void TearDown() override {
        parent_->delAllChild();
        parent_->__tidy();
        parent_->del();
        delete parent_;
        Graphics::releaseAllImages();
        File::releaseAllMemFile();
    }
    // Paints the fill on a surface larger than the parent and lists the markers it left.
    std::vector<Marker> paintedMarkers() {
        Graphics target(0, 140, 80);
        fill_->paint(&target);
        std::vector<Marker> found;
        for (int y = 0; y < target.getHeight(); ++y) {
            for (int x = 0; x < target.getWidth(); ++x) {
                int pixel = 0;
                target.getPix_565(x, y, &pixel);
                if (pixel == kMarker) found.push_back({x, y});
            }
        }
        return found;
    }
    static std::vector<Marker> grid(int right, int bottom) {
        std::vector<Marker> markers;
        for (int y = 0; y <= bottom; y += 16) {
            for (int x = 0; x <= right; x += 16) markers.push_back({x, y});
        }
        return markers;
    }

    testsupport::TemporaryFolder folder_;
    Item* parent_ = nullptr;
    FillImgs* fill_ = nullptr;
};

}  // namespace

TEST_F(FillPictures, TheFillPropertyMakesOneElementThatStaysOutOfScriptText) {
    ASSERT_NE(fill_, nullptr);
    EXPECT_NE(fill_->getGraph(), nullptr);
    EXPECT_EQ(fill_->getWidth(), 16);
    EXPECT_FALSE(fill_->isGetZml());
    EXPECT_TRUE(Images().isGetZml()) << "a picture element of its own is written back";
    EXPECT_STREQ(fill_->getClassName(), "FillImgs");
    EXPECT_EQ(fill_->ISTHISCLASS(System::hascord("FillImgs")), 1);
    EXPECT_EQ(fill_->ISTHISCLASS(System::hascord("Images")), 1);
    parent_->setFillImg((folder_.path() / "tile.gif").string().c_str());
    EXPECT_EQ(parent_->getChild()->size(), 1u) << "found again by its name, not made twice";
}

TEST_F(FillPictures, SixteenPixelTilesCoverAHundredByFortyDocumentWithTwentyOneTiles) {
    ASSERT_NE(fill_, nullptr);
    const std::vector<Marker> markers = paintedMarkers();
    EXPECT_EQ(markers.size(), 21u);
    EXPECT_EQ(markers, grid(96, 32));
    // The parent's box clips the tiles that reach past it.
    Graphics target(0, 140, 80);
    fill_->paint(&target);
    int outside = 0;
    target.getPix_565(101, 20, &outside);
    EXPECT_NE(outside, 0x07E0);
    int inside = 0;
    target.getPix_565(99, 39, &inside);
    EXPECT_EQ(inside, 0x07E0);
}

TEST_F(FillPictures, TheTilesMoveWithTheParentsView) {
    ASSERT_NE(fill_, nullptr);
    parent_->moveViewTo(5, 3);
    // The box now shows document x from -5 to 94 and y from -3 to 36: the column at 96 drops out.
    EXPECT_EQ(paintedMarkers(), grid(80, 32));
}

TEST_F(FillPictures, ASizeBelowOnePixelDrawsNothing) {
    ASSERT_NE(fill_, nullptr);
    for (const auto& size : {std::pair{0, 16}, std::pair{16, 0}, std::pair{-3, -3}}) {
        fill_->setSize(size.first, size.second);
        EXPECT_TRUE(paintedMarkers().empty()) << size.first << "x" << size.second;
    }
}

namespace {

// A parent whose document is as large as an int allows.
class HugeDocument : public Item {
public:
    void getDocumentSize(int& width, int& height) override {
        width = std::numeric_limits<int>::max() - 3;
        height = std::numeric_limits<int>::max() - 3;
    }
};

}  // namespace

TEST_F(FillPictures, AHugeDocumentWithOnePixelStepsPaintsOnlyWhatTheBoxShows) {
    ASSERT_NE(fill_, nullptr);
    auto* huge = new HugeDocument();
    huge->setSize(40, 20);
    huge->setFillImg((folder_.path() / "tile.gif").string().c_str());
    auto* fill = dynamic_cast<FillImgs*>(huge->find("~$FillImgs", true));
    ASSERT_NE(fill, nullptr);
    fill->setSize(1, 1);
    huge->moveViewTo(-1000, -1000);  // far into the document
    Graphics target(0, 140, 80);
    // The painter places the parent's content origin where the view puts it.
    target.translate(-1000, -1000);
    const auto began = std::chrono::steady_clock::now();
    fill->paint(&target);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    // With a step of one pixel the last tile over a pixel is the one whose top-left it is: the whole box
    // shows markers, and nothing lies outside it.
    int inside = 0;
    target.getPix_565(20, 10, &inside);
    EXPECT_EQ(inside, kMarker);
    for (const auto& [x, y] : {std::pair{41, 10}, std::pair{20, 21}}) {
        int outside = 0;
        target.getPix_565(x, y, &outside);
        EXPECT_NE(outside, kMarker) << "drawn outside the parent's box at " << x << "," << y;
        EXPECT_NE(outside, 0x07E0) << "drawn outside the parent's box at " << x << "," << y;
    }
    huge->delAllChild();
    huge->__tidy();
    huge->del();
    delete huge;
}
