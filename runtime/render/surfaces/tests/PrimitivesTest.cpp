#include <gtest/gtest.h>

#include <set>

#include "render/surfaces/HeadlessScreen.h"
#include "render/surfaces/Rgb565.h"
#include "SurfaceTestHelpers.h"

namespace {

std::set<std::pair<int, int>> paintedPixels(const MemGraph& surface, std::uint16_t background) {
    std::set<std::pair<int, int>> painted;
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            if (pixelAt(surface, x, y) != background) painted.insert({x, y});
    return painted;
}

}  // namespace

TEST(Lines, HorizontalVerticalAndDiagonal) {
    struct Case { int x1, y1, x2, y2; std::set<std::pair<int, int>> expected; };
    std::set<std::pair<int, int>> horizontal, vertical;
    for (int x = 10; x <= 21; ++x) horizontal.insert({x, 5});
    for (int y = 5; y <= 14; ++y) vertical.insert({10, y});
    const Case cases[] = {
        {10, 5, 20, 5, horizontal},
        {20, 5, 10, 5, horizontal},
        {10, 5, 10, 15, vertical},
        {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {4, 0, 0, 2, {{4, 0}, {3, 0}, {2, 1}, {1, 1}, {0, 2}}},
        {7, 7, 7, 7, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        SurfacePtr surface(createMemGraph(30, 20));
        surface->setClip(0, 0, 30, 20);
        surface->line(c.x1, c.y1, c.x2, c.y2, RGB(255, 255, 255), 0);
        EXPECT_EQ(paintedPixels(*surface, 0), c.expected);
    }
}

TEST(Lines, NothingWithoutAClipAndNeverOutsideTheSurface) {
    SurfacePtr surface(createMemGraph(10, 10));
    surface->line(0, 0, 9, 9, RGB(255, 255, 255), 0);
    EXPECT_TRUE(paintedPixels(*surface, 0).empty());
    surface->setClip(0, 0, 10, 10);
    surface->line(-100, 3, 100, 3, RGB(255, 255, 255), 0);
    surface->line(3, -100, 3, 100, RGB(255, 255, 255), 0);
    surface->line(-50, -40, 60, 70, RGB(255, 255, 255), 0);
    surface->line(9, 9, 9, 9000, -1, 0);
    const auto painted = paintedPixels(*surface, 0);
    EXPECT_TRUE(painted.count({0, 3}) && painted.count({9, 3}) && painted.count({3, 0}));
    // A textured kind needs a texture: through the colour it draws nothing.
    SurfacePtr other(createMemGraph(10, 10));
    other->setClip(0, 0, 10, 10);
    other->line(0, 5, 9, 5, RGB(255, 255, 255), 2 << 16);
    EXPECT_TRUE(paintedPixels(*other, 0).empty());
}

TEST(Lines, BoxOutlinesElevenBySix) {
    SurfacePtr surface(createMemGraph(20, 20));
    surface->setClip(0, 0, 20, 20);
    surface->box(0, 0, 10, 5, RGB(0, 255, 0), 0);
    const auto painted = paintedPixels(*surface, 0);
    int maxX = 0, maxY = 0;
    for (const auto& [x, y] : painted) {
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    EXPECT_EQ(maxX, 10);
    EXPECT_EQ(maxY, 5);
    EXPECT_TRUE(painted.count({0, 0}) && painted.count({10, 5}) && painted.count({0, 5}) && painted.count({10, 0}));
    EXPECT_FALSE(painted.count({5, 2}));
}

TEST(Fills, SolidTranslucentBrightAndGrey) {
    struct Case { int alpha; COLORREF colour; std::uint16_t before; std::uint16_t expected; };
    const std::uint16_t someColour = (10 << 11) | (20 << 5) | 6;  // red 10, green 20 (upper 10), blue 6
    const Case cases[] = {
        {0, RGB(255, 0, 0), 0x0000, 0xF800},
        {50, RGB(255, 0, 0), 0x001F, rgb565::blend(0xF800, 0x001F, 32)},
        // Brightening by twice a colour of red 8, green 8, blue 8: capped per channel at 31.
        {100, RGB(64, 64, 64), someColour, static_cast<std::uint16_t>((26 << 11) | (26 << 6) | 22)},
        {100, RGB(255, 255, 255), someColour, 0xFFDF},
        {-50, RGB(64, 64, 64), someColour, static_cast<std::uint16_t>((14 << 11) | (14 << 6) | 10)},
        // Grey: (10 + 10 + 6) = 26 -> 13 - 3 = 10.
        {-100, RGB(255, 0, 0), someColour, static_cast<std::uint16_t>((10 << 11) | (20 << 5) | 10)},
        {-105, RGB(0, 0, 0), someColour, static_cast<std::uint16_t>((10 << 11) | (20 << 5) | 10)},
        {-200, RGB(255, 255, 255), someColour, someColour},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        SurfacePtr surface = makeFilled(7, 3, c.before);
        surface->fillRect(1, 1, 5, 1, static_cast<int>(c.colour), c.alpha);
        EXPECT_EQ(pixelAt(*surface, 1, 1), c.expected);
        EXPECT_EQ(pixelAt(*surface, 5, 1), c.expected);
        EXPECT_EQ(pixelAt(*surface, 0, 1), c.before);
        EXPECT_EQ(pixelAt(*surface, 1, 0), c.before);
    }
}

TEST(Fills, BlendTowardsGreyIsBetweenColourAndGrey) {
    const std::uint16_t colour = (31 << 11);  // pure red: grey level (31 >> 1) - (31 >> 3) = 12
    SurfacePtr surface = makeFilled(2, 1, colour);
    surface->fillRect(0, 0, -1, -1, 0, -150);  // half way towards the grey
    // Half way from each channel to the grey (12 in five bits, 24 in green's six), rounded down.
    const std::uint16_t pixel = pixelAt(*surface, 0, 0);
    EXPECT_EQ(pixel >> 11, 21) << "red: from 31 towards 12";
    EXPECT_EQ((pixel >> 5) & 0x3F, 12) << "green: from 0 towards 24";
    EXPECT_EQ(pixel & 0x1F, 6) << "blue: from 0 towards 12";
    EXPECT_EQ(pixelAt(*surface, 1, 0), pixel) << "the whole surface is filled";
}

TEST(Fills, ClipRectCases) {
    SurfacePtr surface(createMemGraph(100, 50));
    struct Case { int x, y, w, h; bool useClip; bool expected; int ex, ey, ew, eh; };
    const Case cases[] = {
        {-10, -5, 30, 20, false, true, 0, 0, 20, 15},
        {90, 40, 30, 30, false, true, 90, 40, 10, 10},
        {100, 0, 5, 5, false, false, 0, 0, 0, 0},
        {5, 5, -1, -1, false, true, 5, 5, 95, 45},
        {0, 0, 100, 100, true, true, 10, 10, 20, 20},
        {35, 0, 5, 5, true, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        if (c.useClip) surface->setClip(10, 10, 20, 20);
        else surface->setClip(0, 0, 0, 0);
        int x = c.x, y = c.y, w = c.w, h = c.h;
        EXPECT_EQ(surface->clipRect(&x, &y, &w, &h), c.expected);
        if (c.expected) {
            EXPECT_EQ(x, c.ex);
            EXPECT_EQ(y, c.ey);
            EXPECT_EQ(w, c.ew);
            EXPECT_EQ(h, c.eh);
        }
    }
}

TEST(Effects, RadialFadeFromTheCentre) {
    SurfacePtr surface = makeFilled(20, 20, 0x0001);
    surface->effect('X', 2, 2, 10, 10, 0xFF0000);  // red as 0x00RRGGBB
    EXPECT_EQ(pixelAt(*surface, 7, 7), 0xF800);     // the centre: full colour
    EXPECT_EQ(pixelAt(*surface, 2, 2), 0x0001);     // a corner beyond the radius stays
    EXPECT_EQ(pixelAt(*surface, 12, 7), 0x0001);    // outside the rectangle
    const std::uint16_t rim = pixelAt(*surface, 2, 7);  // d = 5 = radius: black
    EXPECT_EQ(rim, 0x0000);
    SurfacePtr narrow = makeFilled(20, 20, 0x0001);
    narrow->effect('X', 2, 2, 1, 10, 0xFF0000);     // a width below 2 does nothing
    narrow->effect('Y', 2, 2, 10, 10, 0xFF0000);
    EXPECT_EQ(pixelsOf(*narrow), pixelsOf(*makeFilled(20, 20, 0x0001)));
}

TEST(Effects, ChromaKeyOnce) {
    SurfacePtr blue = makeFilled(3, 2, 0x001F);
    blue->blueBorder('b');
    EXPECT_EQ(blue->keyColor(), 0x001F);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(blue->pixels()[i], 0x001F);
    // A half-blue pixel keeps its red and green and becomes transparent by its blue.
    SurfacePtr mixed = makeFilled(1, 1, static_cast<std::uint16_t>((2 << 11) | 16 | 0x20));
    mixed->blueBorder('b');
    EXPECT_EQ(pixelAt(*mixed, 0, 0), static_cast<std::uint16_t>(2 << 11));
    EXPECT_EQ(mixed->alphaMap()[0], 32);
    mixed->pixels()[0] = 0x001F;
    mixed->blueBorder('b');  // a second call changes nothing
    EXPECT_EQ(pixelAt(*mixed, 0, 0), 0x001F);
    // A pending channel is applied before the surface is read.
    SurfacePtr pending = makeFilled(1, 1, 0x07E0);
    pending->setPendingBorder('g');
    EXPECT_EQ(pending->getPixel(0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr), -1);
}

TEST(WindowShape, KeyRowsAreCutOut) {
    HeadlessScreen& screen = headlessScreen();
    setWindowPresenter(&screen);
    HWND window = reinterpret_cast<HWND>(0x5151);
    screen.addWindow(window, 6, 3);
    SurfacePtr opaque = makeFilled(6, 3, 0x1234);
    opaque->setKeyColor565(0xF81F);
    EXPECT_EQ(opaque->setRgnWindow(window, 0, 0, 0), 0);
    EXPECT_FALSE(screen.hasShape(window));
    SurfacePtr shaped = makeSurface(6, 3, [](int x, int y) {
        if (y == 1) return std::uint16_t{0x1234};       // starts opaque: not scanned
        return (x < 2 || x == 5) ? std::uint16_t{0xF81F} : std::uint16_t{0x1234};
    });
    shaped->setKeyColor565(0xF81F);
    EXPECT_EQ(shaped->setRgnWindow(window, 0, 0, 0), 1);
    const std::vector<RECT> removed = screen.shapeRemoved(window);
    ASSERT_EQ(removed.size(), 4u);
    EXPECT_EQ(removed[0].left, 0);
    EXPECT_EQ(removed[0].right, 2);
    EXPECT_EQ(removed[1].left, 5);
    EXPECT_EQ(removed[1].right, 6);  // the last column leaves the window too
    EXPECT_EQ(removed[2].top, 2);
    screen.removeWindow(window);
}

TEST(TexturedLines, BandRepeatsOneTextureRow) {
    SurfacePtr texture = makeSurface(4, 2, [](int x, int y) { return static_cast<std::uint16_t>(0x100 * (y + 1) + x); });
    SurfacePtr surface(createMemGraph(20, 10));
    surface->setClip(0, 0, 20, 10);
    // Row 3 of the target takes texture row 3 mod 2 = 1, from column (1 << 16 >> 16) mod 4 = 1.
    surface->texturedLine(2, 3, 9, 1 << 16, *texture, 1, 0);
    const std::uint16_t expected[] = {0x201, 0x202, 0x203, 0x200, 0x201, 0x202, 0x203, 0x200, 0x201};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(pixelAt(*surface, 2 + i, 3), expected[i]) << i;
    EXPECT_EQ(pixelAt(*surface, 11, 3), 0);
}

TEST(TexturedLines, RotatedLineFollowsItsDirection) {
    SurfacePtr texture = makeFilled(3, 2, 0xFFFF);
    for (auto [x2, y2] : {std::pair{15, 2}, std::pair{2, 15}}) {
        SCOPED_TRACE(x2);
        SurfacePtr surface(createMemGraph(20, 20));
        surface->setClip(0, 0, 20, 20);
        surface->texturedLine(2, 2, x2, y2, *texture, 2, 0);
        const auto painted = paintedPixels(*surface, 0);
        ASSERT_FALSE(painted.empty());
        for (const auto& [x, y] : painted) {
            // Every painted pixel lies within the texture's height of the segment.
            if (x2 > 2) EXPECT_LE(std::abs(y - 2), 2) << x << "," << y;
            else EXPECT_LE(std::abs(x - 2), 2) << x << "," << y;
        }
        EXPECT_TRUE(x2 > 2 ? painted.count({14, 2}) || painted.count({14, 3}) : painted.count({2, 14}) || painted.count({1, 14}));
    }
}

// line and box take the textured kinds from the style, with the texture carried by the colour; what
// they draw is what the textured drawing gives for the same ends.
TEST(TexturedLines, LineAndBoxReachTheTexturedKinds) {
    SurfacePtr texture = makeSurface(4, 2, [](int x, int y) { return static_cast<std::uint16_t>(0x100 * (y + 1) + x + 1); });
    const auto colour = reinterpret_cast<std::intptr_t>(static_cast<IGraph*>(texture.get()));
    struct Case {
        int kind, x1, y1, x2, y2;
    };
    const Case cases[] = {{1, 2, 3, 9, 1 << 16}, {2, 2, 2, 15, 9}, {2, 14, 3, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SurfacePtr byLine(createMemGraph(20, 20));
        SurfacePtr direct(createMemGraph(20, 20));
        for (MemGraph* s : {byLine.get(), direct.get()}) s->setClip(0, 0, 20, 20);
        byLine->line(c.x1, c.y1, c.x2, c.y2, colour, c.kind << 16);
        direct->texturedLine(c.x1, c.y1, c.x2, c.y2, *texture, c.kind, 0);
        const auto painted = paintedPixels(*byLine, 0);
        EXPECT_FALSE(painted.empty());
        EXPECT_EQ(painted, paintedPixels(*direct, 0));
        for (const auto& [x, y] : painted) EXPECT_EQ(pixelAt(*byLine, x, y), pixelAt(*direct, x, y));
    }
    // A box of kind 2 is four textured lines: its top edge runs from x to x + w - 1.
    SurfacePtr boxed(createMemGraph(20, 20));
    boxed->setClip(0, 0, 20, 20);
    boxed->box(2, 2, 10, 8, colour, 2 << 16);
    SurfacePtr top(createMemGraph(20, 20));
    top->setClip(0, 0, 20, 20);
    top->texturedLine(2, 2, 11, 2, *texture, 2, 0);
    for (const auto& [x, y] : paintedPixels(*top, 0)) EXPECT_NE(pixelAt(*boxed, x, y), 0) << x << "," << y;
    // A plain line's colour is never taken for a texture, and a textured kind without one draws nothing.
    SurfacePtr plain(createMemGraph(20, 20));
    plain->setClip(0, 0, 20, 20);
    plain->line(2, 2, 10, 2, 0x00FFFFFF, 0);
    EXPECT_EQ(pixelAt(*plain, 5, 2), 0xFFFF);
    // A value that is no live surface is never used as one: a colour, or a texture already released.
    SurfacePtr gone = makeSurface(4, 2, [](int, int) { return std::uint16_t{0xFFFF}; });
    const auto released = reinterpret_cast<std::intptr_t>(static_cast<IGraph*>(gone.get()));
    gone.reset();
    SurfacePtr none(createMemGraph(20, 20));
    none->setClip(0, 0, 20, 20);
    for (std::intptr_t notATexture : {std::intptr_t{0}, std::intptr_t{0x00FFFFFF}, released}) {
        none->line(2, 2, 10, 2, notATexture, 2 << 16);
        none->line(2, 4, 8, 0, notATexture, 1 << 16);
    }
    EXPECT_TRUE(paintedPixels(*none, 0).empty());
}
