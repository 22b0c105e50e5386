#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "render/graphics/Graphics.h"
#include "render/surfaces/HeadlessScreen.h"
#include "render/surfaces/MemGraph.h"
#include "render/surfaces/RectangleSet.h"
#include "render/surfaces/WndGraph.h"

namespace {

MemGraph& surfaceOf(Graphics& graphics) { return *dynamic_cast<MemGraph*>(graphics.getGrapics()); }

std::uint16_t pixel(Graphics& graphics, int x, int y) {
    MemGraph& surface = surfaceOf(graphics);
    return surface.pixels()[y * surface.width() + x];
}

struct OwnedGraphics {
    explicit OwnedGraphics(Graphics* g) : graphics(g) {}
    ~OwnedGraphics() { graphics->release(); }
    Graphics* operator->() { return graphics; }
    Graphics& operator*() { return *graphics; }
    Graphics* graphics;
};

}  // namespace

TEST(GraphicsClip, AddClipNarrowsAndMarksEmpty) {
    OwnedGraphics g(new Graphics(0, 100, 100));
    g->translate(3, 4);
    g->reset();
    g->addClip(10, 10, 50, 20);
    int clip[4];
    g->getClip(clip);
    EXPECT_EQ(std::vector<int>(clip, clip + 4), (std::vector<int>{10, 10, 50, 20}));
    g->addClip(70, 10, 5, 5);
    g->getClip(clip);
    EXPECT_EQ(std::vector<int>(clip, clip + 4), (std::vector<int>{70, 10, 1, 0}));
    // The empty marker keeps fills out entirely.
    g->fillRect(0, 0, 100, 100, RGB(255, 255, 255), 0);
    for (int y = 0; y < 100; y += 3)
        for (int x = 0; x < 100; x += 3) ASSERT_EQ(pixel(*g, x, y), 0);
}

TEST(GraphicsClip, OriginMovesDrawingAndClip) {
    OwnedGraphics g(new Graphics(0, 40, 30));
    g->translate(5, 5);
    g->clip(0, 0, 10, 10);
    g->fillRect(-20, -20, 100, 100, RGB(255, 0, 0), 0);
    EXPECT_EQ(pixel(*g, 5, 5), 0xF800);
    EXPECT_EQ(pixel(*g, 14, 14), 0xF800);
    EXPECT_EQ(pixel(*g, 15, 14), 0);
    EXPECT_EQ(pixel(*g, 4, 5), 0);
    int saved[4];
    g->getClip(saved);
    g->restorClip(0, 0, 40, 30);
    g->setColor(0, 255, 0);
    g->drawRect(0, 0, 4, 4);  // translated by the origin: columns 5..9
    EXPECT_EQ(pixel(*g, 5, 5), 0x07E0);
    EXPECT_EQ(pixel(*g, 9, 9), 0x07E0);
    g->restroyClip(saved);
    g->getClip(saved);
    EXPECT_EQ(saved[2], 10);
}

TEST(GraphicsValues, ColourAndTransformWords) {
    OwnedGraphics g(new Graphics(0, 4, 4));
    g->setColor(0x12, 0x34, 0x56);
    EXPECT_EQ(g->getColor(), 0x563412);
    struct Case { int scaleX, scaleY, angle; bool flipX, flipY; std::uint32_t expected; };
    const Case cases[] = {
        {100, 100, 0, false, false, 0},
        {50, 200, 90, false, false, 0x80000000u | (90u << 16) | (50u << 8) | 200u},
        {100, 100, 0, true, true, 0x80000000u | (363u << 16) | (100u << 8) | 100u},
        {100, 100, 0, true, false, 0x80000000u | (361u << 16) | (100u << 8) | 100u},
        {0, -5, 400, false, false, 0x80000000u | (40u << 16) | (1u << 8) | 1u},
        {100, 100, -30, false, true, 0x80000000u | (362u << 16) | (100u << 8) | 100u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        EXPECT_EQ(static_cast<std::uint32_t>(Graphics::getTransform(0, 0, c.scaleX, c.scaleY, c.angle, c.flipX, c.flipY)),
                  c.expected);
    }
    EXPECT_EQ(Graphics::getTransform(0, 0, 100, 100, 0), 0);
}

TEST(GraphicsFrames, AnimatorFramesAndBounds) {
    OwnedGraphics picture(new Graphics(0, 4, 2));
    MemGraph& pixels = surfaceOf(*picture);
    for (int i = 0; i < 8; ++i) pixels.pixels()[i] = static_cast<std::uint16_t>(0x100 + i);
    picture->makeAnimator(2, 1, 2, 4);  // frames (0,0) (2,0) (0,1) (2,1), each 2 x 1
    EXPECT_EQ(picture->getFramesCount(), 4);
    int w = 0, h = 0;
    picture->getSize(3, w, h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    picture->getSize(9, w, h);  // beyond the frames: the picture's size
    EXPECT_EQ(w, 4);
    OwnedGraphics target(new Graphics(0, 6, 3));
    target->drawGraphics(picture.graphics, 1, 1, 3, 0, 0, -1, -1, 0, 0, nullptr);
    EXPECT_EQ(pixel(*target, 1, 1), 0x106);
    EXPECT_EQ(pixel(*target, 2, 1), 0x107);
    EXPECT_EQ(pixel(*target, 3, 1), 0);
    // An index beyond the frames (as a script may give) draws nothing.
    target->drawGraphics(picture.graphics, 0, 0, 4, 0, 0, -1, -1, 0, 0, nullptr);
    target->drawGraphics(picture.graphics, 0, 0, 1000000, 0, 0, -1, -1, 0, 0, nullptr);
    EXPECT_EQ(pixel(*target, 0, 0), 0);
    // Frames added one by one grow the array and the frame size.
    OwnedGraphics added(new Graphics(0, 8, 8));
    added->addframe(5, 1, 1, 3, 2);
    added->addframe(1, 0, 0, 2, 4);
    EXPECT_EQ(added->getFramesCount(), 6);
    added->getSize(5, w, h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    // Script numbers far beyond any picture: refused, never a table of gigabytes or an overflow.
    added->addframe(1 << 30, 0, 0, 1, 1);
    EXPECT_EQ(added->getFramesCount(), 6);
    OwnedGraphics huge(new Graphics(0, 4, 4));
    const int before = huge->getFramesCount();
    huge->makeAnimator(1, 1, 1, 1 << 30);
    EXPECT_EQ(huge->getFramesCount(), before) << "no frames were made";
    huge->makeAnimator(INT_MAX / 2, INT_MAX / 2, 1, 4);  // frame 3 would start at 3 x INT_MAX / 2
    EXPECT_EQ(huge->getFramesCount(), 4);
    huge->getSize(3, w, h);
    EXPECT_EQ(w, INT_MAX / 2);
    // Frames that lie outside the picture draw nothing.
    OwnedGraphics target2(new Graphics(0, 4, 4));
    target2->drawGraphics(huge.graphics, 0, 0, 3, 0, 0, -1, -1, 0, 0, nullptr);
    EXPECT_EQ(pixel(*target2, 0, 0), 0);
}

class PictureCacheTest : public testing::Test {
protected:
    void SetUp() override {
        loads = 0;
        Graphics::setPictureLoader([this](const char* name) -> IGraph* {
            ++loads;
            if (std::string(name).find("missing") != std::string::npos) return nullptr;
            MemGraph* surface = createMemGraph(3, 2);
            surface->pixels()[0] = static_cast<std::uint16_t>(std::string(name).size());
            return surface;
        });
    }
    void TearDown() override {
        Graphics::releaseAllImages();
        Graphics::setPictureLoader(nullptr);
    }
    std::atomic<int> loads{0};
};

TEST_F(PictureCacheTest, SameNameSameObjectCaseSensitive) {
    Graphics* first = Graphics::createImage("skin/button.gif");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isImages());
    EXPECT_EQ(first->getWidth(), 3);
    EXPECT_EQ(Graphics::createImage("skin/button.gif"), first);
    EXPECT_EQ(loads.load(), 1);
    Graphics* other = Graphics::createImage("skin/BUTTON.gif");
    EXPECT_NE(other, first);
    EXPECT_EQ(loads.load(), 2);
    EXPECT_EQ(Graphics::getImagesInMem("skin/button.gif"), first);
    EXPECT_EQ(Graphics::createImage("skin/missing.gif"), nullptr);
    EXPECT_EQ(Graphics::getImagesInMem("skin/missing.gif"), nullptr);
}

TEST_F(PictureCacheTest, ReleasingACachedPictureKeepsIt) {
    Graphics* picture = Graphics::createImage("a.bmp");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->addRef(), 2);
    picture->release();
    picture->release();
    EXPECT_EQ(picture->referenceCount(), 0);
    EXPECT_EQ(Graphics::getImagesInMem("a.bmp"), picture);
    EXPECT_EQ(pixel(*picture, 0, 0), 5);  // still usable
    Graphics::releaseAllImages();
    EXPECT_EQ(Graphics::getImagesInMem("a.bmp"), nullptr);
}

TEST_F(PictureCacheTest, LoaderThreadAndInterfaceThreadShareOnePicturePerName) {
    std::vector<Graphics*> seen[2];
    auto work = [&](int which) {
        for (int round = 0; round < 200; ++round) seen[which].push_back(Graphics::createImage(("p" + std::to_string(round % 20)).c_str()));
    };
    std::thread loader(work, 0);
    work(1);
    loader.join();
    EXPECT_EQ(loads.load(), 20);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[0][i], seen[1][i]);
}

TEST(GraphicsWithoutSurface, StaysUsable) {
    OwnedGraphics none(new Graphics(static_cast<HWND>(nullptr)));
    EXPECT_EQ(none->getGrapics(), nullptr);
    EXPECT_EQ(none->flipToScreen(0), -1);
    EXPECT_EQ(none->getGifAniDelay(nullptr), -1);
    EXPECT_EQ(none->SaveJPEG("x.jpg"), 0);
    EXPECT_EQ(none->setRgnWindow(nullptr, 0, 0, 0), 0);
    EXPECT_EQ(none->getParam(nullptr), nullptr);
    none->fillRect(0, 0, 10, 10, 0, 0);
    OwnedGraphics noFile(new Graphics(static_cast<const char*>(nullptr)));
    EXPECT_EQ(noFile->getGrapics(), nullptr);
}

TEST(GraphicsTracking, DrawsOnlyInsideDirtyBoxes) {
    OwnedGraphics g(new Graphics(0, 640, 480));
    g->enableRePaint(true);
    // No dirty box yet: nothing is drawn and drawWord answers -1.
    EXPECT_EQ(g->drawWord("A", 0, 0, 0xFFFF, 0), -1);
    g->fillRect(0, 0, 640, 480, RGB(255, 255, 255), 0);
    EXPECT_EQ(pixel(*g, 100, 100), 0);
    g->repaint(0, 0, 1, 1, 0);  // the first request sets the grid up: everything dirty
    g->repaint(100, 100, 30, 20, 1);
    g->fillRect(0, 0, 640, 480, RGB(255, 255, 255), 0);
    // Cells touched by (100,100)-(130,120) and the pixel left of and above it: columns 3..4, row 4.
    EXPECT_EQ(pixel(*g, 96, 96), 0xFFFF);
    EXPECT_EQ(pixel(*g, 159, 119), 0xFFFF);
    EXPECT_EQ(pixel(*g, 160, 100), 0);
    EXPECT_EQ(pixel(*g, 100, 120), 0);
    EXPECT_EQ(pixel(*g, 95, 100), 0);
    // The clip still limits the boxes.
    g->clip(0, 0, 100, 100);
    g->fillRect(0, 0, 640, 480, RGB(255, 0, 0), 0);
    EXPECT_EQ(pixel(*g, 99, 99), 0xF800);
    EXPECT_EQ(pixel(*g, 100, 100), 0xFFFF);
}

TEST(GraphicsTracking, FlipPresentsOnlyTheGrownDirtyBoxes) {
    setWindowPresenter(&headlessScreen());
    HWND window = reinterpret_cast<HWND>(0x6161);
    headlessScreen().addWindow(window, 640, 480);
    {
        OwnedGraphics g(new Graphics(window));
        ASSERT_NE(g->getGrapics(), nullptr);
        EXPECT_EQ(g->getWidth(), 656);
        g->fillRect(0, 0, -1, -1, RGB(0, 0, 255), 0);
        ASSERT_EQ(g->flipToScreen(0), 0);
        g->enableRePaint(true);
        g->repaint(0, 0, 1, 1, 0);
        g->repaint(200, 150, 40, 30, 1);
        g->repaint(500, 400, 10, 10, 1);
        g->fillRect(0, 0, 656, 480, RGB(255, 255, 0), 0);
        const std::vector<int> boxes = *g->getRepaintBox(0);
        ASSERT_EQ(g->flipToScreen(0), 0);

        RectangleSet expected;
        for (std::size_t i = 0; i < boxes.size(); i += 4)
            expected.add({boxes[i] - 1, boxes[i + 1] - 1, boxes[i] + boxes[i + 2] + 2, boxes[i + 1] + boxes[i + 3] + 2});
        expected.intersect({0, 0, 640, 480});
        RectangleSet presented;
        for (const RECT& r : headlessScreen().lastPresented(window)) presented.add(r);
        EXPECT_EQ(presented.area(), expected.area());
        for (int y = 0; y < 480; y += 2)
            for (int x = 0; x < 640; x += 2) ASSERT_EQ(presented.contains(x, y), expected.contains(x, y)) << x << "," << y;
        // What the screen shows equals the surface: outside the boxes the surface did not change.
        const std::vector<std::uint16_t> image = headlessScreen().image(window);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) ASSERT_EQ(image[y * 640 + x], pixel(*g, x, y)) << x << "," << y;
        EXPECT_EQ(pixel(*g, 0, 0), 0x001F);
        EXPECT_EQ(pixel(*g, 210, 160), 0xFFE0);
    }
    headlessScreen().removeWindow(window);
}

// A copy of what a window shows, through the device context its surface hands out.
TEST(GraphicsFromDeviceContext, CopiesTheRectangleAndBlackOutside) {
    setWindowPresenter(&headlessScreen());
    HWND window = reinterpret_cast<HWND>(0x6262);
    headlessScreen().addWindow(window, 64, 32);
    OwnedGraphics shown(new Graphics(window));
    MemGraph& surface = surfaceOf(*shown);
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            surface.pixels()[y * surface.width() + x] = static_cast<std::uint16_t>(1 + x + 100 * y);
    HDC dc = surface.GetDC(0);
    ASSERT_NE(dc, nullptr);

    struct Case {
        RECT rect;
        int width, height;
    };
    const Case cases[] = {
        {{10, 5, 30, 15}, 20, 10},     // inside
        {{-4, -3, 6, 4}, 10, 7},       // over the top-left corner
        {{60, 28, 90, 40}, 30, 12},    // over the bottom-right corner (the surface is 80 wide)
        {{100, 100, 110, 105}, 10, 5}, // wholly outside
        {{5, 5, 5, 9}, 0, 0},          // empty
        {{9, 9, 3, 12}, 0, 0},         // right before left
        {{INT_MIN, 0, INT_MAX, 1}, 0, 0},  // wider than any surface can be
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top << "," << c.rect.right << "," << c.rect.bottom);
        OwnedGraphics copy(new Graphics(dc, c.rect));
        ASSERT_NE(copy->getGrapics(), nullptr);
        EXPECT_EQ(copy->getWidth(), c.width);
        EXPECT_EQ(copy->getHeight(), c.height);
        if (c.width == 0) {
            EXPECT_EQ(copy->getParam(nullptr), nullptr) << "an empty copy is a picture that did not load";
            continue;
        }
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const int sx = c.rect.left + x, sy = c.rect.top + y;
                const bool inside = sx >= 0 && sy >= 0 && sx < surface.width() && sy < surface.height();
                ASSERT_EQ(pixel(*copy, x, y), inside ? 1 + sx + 100 * sy : 0) << x << "," << y;
            }
        }
    }
    // A handle that names no window surface copies nothing.
    OwnedGraphics bogus(new Graphics(reinterpret_cast<HDC>(&surface + 1), RECT{0, 0, 4, 4}));
    EXPECT_EQ(bogus->getWidth(), 0);
    OwnedGraphics none(new Graphics(static_cast<HDC>(nullptr), RECT{0, 0, 4, 4}));
    EXPECT_EQ(none->getWidth(), 0);
    headlessScreen().removeWindow(window);
}

// Through a translated Graphics, a texture band moves by the origin but keeps its length (x2) and its
// texture column (y2 >> 16); a textured line moves both ends.
TEST(GraphicsTexturedLines, OriginMovesThePointsOnly) {
    OwnedGraphics texture(new Graphics(0, 4, 2));
    for (int x = 0; x < 4; ++x) surfaceOf(*texture).pixels()[x] = surfaceOf(*texture).pixels()[4 + x] =
        static_cast<std::uint16_t>(0x100 + x + 1);
    const auto colour = reinterpret_cast<std::intptr_t>(texture->getGrapics());
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        OwnedGraphics translated(new Graphics(0, 40, 30));
        OwnedGraphics plain(new Graphics(0, 40, 30));
        translated->reset();
        plain->reset();
        translated->translate(5, 3);
        translated->clip(-5, -3, 40, 30);
        plain->clip(0, 0, 40, 30);
        if (kind == 1) {
            translated->line(2, 4, 9, 2 << 16, colour, 1 << 16);
            plain->line(7, 7, 9, 2 << 16, colour, 1 << 16);
        } else {
            translated->line(2, 4, 12, 10, colour, 2 << 16);
            plain->line(7, 7, 17, 13, colour, 2 << 16);
        }
        int drawn = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                ASSERT_EQ(pixel(*translated, x, y), pixel(*plain, x, y)) << x << "," << y;
                drawn += pixel(*plain, x, y) != 0;
            }
        EXPECT_GE(drawn, 9);  // both are drawn along their length
    }
}
