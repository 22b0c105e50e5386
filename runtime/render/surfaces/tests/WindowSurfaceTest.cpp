/*
 * Drives window surfaces through paint, dirty boxes and flips, then checks the flip's answer, the
 * number of presents and the pixels that arrived. The WindowSurface fixture ties a made-up window
 * on the headless screen to a real WndGraph, while one test goes through platform windows instead.
 * The presenter is shared by the whole process, so a test picks its own before it creates a
 * surface. Expected regions are worked out with RectangleSet, which has a test of its own here.
 */
#include <gtest/gtest.h>

#include "platform/msgbox.h"
#include "platform/window.h"
#include "render/surfaces/HeadlessScreen.h"
#include "render/surfaces/RectangleSet.h"
#include "render/surfaces/WndGraph.h"
#include "SurfaceTestHelpers.h"

namespace {

struct WindowSurface {
    explicit WindowSurface(int width, int height) {
        // Set again for each fixture, because the platform window test leaves the presenter at
        // null and tests may run in any order.
        setWindowPresenter(&headlessScreen());
        // Handles are plain numbers counted up from 0x7001, so no fixture sees the image or
        // present count of an earlier one.
        static std::uintptr_t next = 0x7000;
        window = reinterpret_cast<HWND>(++next);
        // The window has to be known before the surface is made, since the constructor takes its
        // size from it; an unknown handle ends up with a 32 x 1 surface.
        headlessScreen().addWindow(window, width, height);
        surface = new WndGraph(window);
    }
    ~WindowSurface() {
        // The surface goes first, while its window is still registered, and through release()
        // rather than delete.
        surface->release();
        headlessScreen().removeWindow(window);
    }
    // Gives neighbouring pixels different values, so a shifted or skewed copy shows up: with salt
    // 1, pixel (2, 3) is 62 + 21 + 1 = 84. Another salt moves all pixels by the same amount,
    // modulo 65536.
    void paint(std::uint16_t salt) {
        for (int y = 0; y < surface->height(); ++y)
            for (int x = 0; x < surface->width(); ++x)
                surface->pixels()[y * surface->width() + x] = static_cast<std::uint16_t>(x * 31 + y * 7 + salt);
    }
    HWND window;
    WndGraph* surface;
};

}  // namespace

TEST(WindowSurfaces, WidthRuleAndResize) {
    // The expected widths are the next multiple of 16 strictly above the client width, so 640,
    // itself a multiple, still grows to 656.
    EXPECT_EQ(WndGraph::surfaceWidthFor(640), 656);
    EXPECT_EQ(WndGraph::surfaceWidthFor(100), 112);
    WindowSurface window(640, 480);
    EXPECT_EQ(window.surface->width(), 656);
    EXPECT_EQ(window.surface->height(), 480);
    EXPECT_EQ(window.surface->isWindow(0, 0, 0, 0, 0), 1);
    EXPECT_EQ(window.surface->flipToScreen(), 0);
    EXPECT_EQ(headlessScreen().presentCount(window.window), 1);
    headlessScreen().setClientSize(window.window, 700, 480);
    // The flip that notices a new client size answers 3 and adopts it, 700 becoming 704; it takes
    // another flip to show a frame.
    EXPECT_EQ(window.surface->flipToScreen(), 3);
    EXPECT_EQ(window.surface->width(), 704);
    EXPECT_EQ(headlessScreen().presentCount(window.window), 1);  // the resize presented nothing
    EXPECT_EQ(window.surface->flipToScreen(), 0);
}

TEST(WindowSurfaces, HiddenAndMinimisedWindowsCopyNothing) {
    WindowSurface window(64, 32);
    window.paint(1);
    headlessScreen().setMinimised(window.window, true);
    EXPECT_EQ(window.surface->flipToScreen(), 1);
    // Restored before hiding, so that the answer 2 below comes from visibility alone.
    headlessScreen().setMinimised(window.window, false);
    headlessScreen().setVisible(window.window, false);
    EXPECT_EQ(window.surface->flipToScreen(), 2);
    EXPECT_EQ(headlessScreen().presentCount(window.window), 0);
    headlessScreen().setVisible(window.window, true);
    headlessScreen().setClientSize(window.window, 64, 1);
    // The answer 0 is also that of a presented frame, so the present count has to be checked as
    // well.
    EXPECT_EQ(window.surface->flipToScreen(), 0);  // a client area below 2 x 2: nothing happens
    EXPECT_EQ(headlessScreen().presentCount(window.window), 0);
}

TEST(WindowSurfaces, WholeFrameReachesTheScreen) {
    WindowSurface window(50, 20);
    window.paint(3);
    ASSERT_EQ(window.surface->flipToScreen(), 0);
    // The image is as wide as the client area, 50, but the surface is 64 wide: the two sides of
    // the comparison use different strides.
    const std::vector<std::uint16_t> image = headlessScreen().image(window.window);
    ASSERT_EQ(image.size(), 50u * 20u);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 50; ++x) ASSERT_EQ(image[y * 50 + x], pixelAt(*window.surface, x, y));
}

TEST(WindowSurfaces, OnlyGrownDirtyBoxesMinusExclusionsArePresented) {
    WindowSurface window(100, 60);
    window.paint(0);
    // A full flip first puts the old pixels on the screen, the background against which the
    // partial flip is judged.
    ASSERT_EQ(window.surface->flipToScreen(), 0);
    window.paint(0x4000);  // every pixel changes
    // Each box is x, y, width, height, and the count passed with them is that of the numbers, 8,
    // not of the boxes.
    const int boxes[] = {10, 10, 20, 10, 60, 30, 10, 10};
    window.surface->setFlipRegion(boxes, 8);
    // Unlike the boxes, this is left, top, right, bottom: a 4 x 4 hole inside the second box.
    const RECT excluded[] = {{62, 32, 66, 36}};
    window.surface->setExclusions(excluded);
    ASSERT_EQ(window.surface->flipToScreen(), 0);

    RectangleSet expected;
    // One pixel is added at the left and top and two at the right and bottom: 10 - 1 = 9 and 10 +
    // 20 + 2 = 32. The boxes cover 23 * 13 + 13 * 13 = 468 pixels, and the hole leaves 452.
    expected.add({9, 9, 32, 22});
    expected.add({59, 29, 72, 42});
    expected.subtract(excluded[0]);
    RectangleSet presented;
    // Collected into a set, so the presenter may cut the region into other rectangles as long as
    // they cover the same pixels.
    for (const RECT& r : headlessScreen().lastPresented(window.window)) presented.add(r);
    EXPECT_EQ(presented.area(), expected.area());
    const std::vector<std::uint16_t> image = headlessScreen().image(window.window);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(presented.contains(x, y), expected.contains(x, y)) << x << "," << y;
            const std::uint16_t now = pixelAt(*window.surface, x, y);
            // Undoes the second paint's salt; the cast makes it wrap modulo 65536 just as paint()
            // did.
            const std::uint16_t old = static_cast<std::uint16_t>(now - 0x4000);
            ASSERT_EQ(image[y * 100 + x], expected.contains(x, y) ? now : old) << x << "," << y;
        }
    }
    // An empty list presents nothing; a refreshed context presents everything again.
    window.surface->setFlipRegion(nullptr, 0);
    window.surface->flipToScreen();
    EXPECT_TRUE(headlessScreen().lastPresented(window.window).empty());
    window.surface->GetDC(1);
    // Emptied so that the hole at (62, 32), still showing old pixels, can be presented too; the
    // comparison below covers it.
    window.surface->setExclusions({});
    window.surface->flipToScreen();
    const std::vector<std::uint16_t> whole = headlessScreen().image(window.window);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(whole[y * 100 + x], pixelAt(*window.surface, x, y));
}

TEST(WindowSurfaces, RepaintBoxOverlayMarksEachBox) {
    WindowSurface window(80, 40);
    window.surface->setShowRepaintBoxes(true);
    const int boxes[] = {0, 0, 20, 10, 40, 20, 20, 10};
    // The marks are drawn into the surface by this call itself, so they can be read without a
    // flip.
    window.surface->setFlipRegion(boxes, 8);
    // The outline starts at (x + 1, y + 1); the two boxes get different colours.
    const std::uint16_t first = pixelAt(*window.surface, 1, 1);
    const std::uint16_t second = pixelAt(*window.surface, 41, 21);
    EXPECT_NE(first, 0);
    EXPECT_NE(second, 0);
    EXPECT_NE(first, second);
    // This pixel lies between the boxes, in a surface that was not painted, so it must still be 0.
    EXPECT_EQ(pixelAt(*window.surface, 30, 5), 0);
}

TEST(WindowSurfaces, UnknownWindowStillGetsAUsableSurface) {
    setWindowPresenter(&headlessScreen());
    WndGraph* surface = new WndGraph(reinterpret_cast<HWND>(0x9999));
    EXPECT_EQ(surface->width(), 32);  // 16 raised by the width rule
    EXPECT_EQ(surface->height(), 1);
    // The same answer as for a hidden window.
    EXPECT_EQ(surface->flipToScreen(), 2);
    surface->release();
}

TEST(RectangleSets, UnionAndDifferenceStayDisjoint) {
    RectangleSet set;
    set.add({0, 0, 10, 10});
    // The squares share 5..10 in both directions, 25 pixels that must count once.
    set.add({5, 5, 15, 15});
    EXPECT_EQ(set.area(), 100 + 100 - 25);
    // All 36 pixels of this square lie in the first one, so the full 36 go, even where the second
    // square covered them too.
    set.subtract({2, 2, 8, 8});
    EXPECT_EQ(set.area(), 175 - 36);
    set.intersect({0, 0, 12, 12});
    EXPECT_FALSE(set.contains(3, 3));
    // Right and bottom edges are exclusive: after the cut at 12, pixel 11 is in and 12 is out.
    EXPECT_TRUE(set.contains(11, 11));
    EXPECT_FALSE(set.contains(12, 12));
    long long sum = 0;
    for (const RECT& r : set.rectangles()) sum += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(sum, set.area());
}

TEST(WindowSurfaces, PlatformWindowsShowThePresentedRectangles) {
    // Null selects the platform's own presenter.
    setWindowPresenter(nullptr);
    ASSERT_EQ(&windowPresenter(), &platformWindowPresenter());
    platform::registerWindowClass("surface test window", platform::defWindowProc, nullptr);
    HWND window = platform::createWindow(0, "surface test window", "t", platform::WS_VISIBLE, 0, 0, 120, 40, nullptr);
    ASSERT_NE(window, nullptr);
    RECT client{};
    ASSERT_TRUE(platform::getClientRect(window, &client));
    WndGraph* surface = new WndGraph(window);
    // Only the height can be compared directly, because the width rule makes the surface wider
    // than the client area.
    EXPECT_EQ(surface->height(), client.bottom);
    // No pixel gets 0xFFFF here, since that would take i = 21845, far beyond a surface this small.
    // The second paint can therefore be told apart by that value.
    for (int i = 0; i < surface->width() * surface->height(); ++i) surface->pixels()[i] = static_cast<std::uint16_t>(i * 3);
    ASSERT_EQ(surface->flipToScreen(), 0);
    platform::PresentedFrame shown = platform::presentedFrame(window);
    ASSERT_EQ(shown.width, client.right);
    for (int y = 0; y < shown.height; ++y)
        for (int x = 0; x < shown.width; ++x) ASSERT_EQ(shown.pixels[y * shown.width + x], pixelAt(*surface, x, y));
    // Only a dirty box reaches the window afterwards.
    for (int i = 0; i < surface->width() * surface->height(); ++i) surface->pixels()[i] = 0xFFFF;
    // Grown, the box covers 9 to 16 in both directions; 10 + 5 + 2 = 17 is the first pixel
    // outside.
    const int box[] = {10, 10, 5, 5};
    surface->setFlipRegion(box, 4);
    ASSERT_EQ(surface->flipToScreen(), 0);
    shown = platform::presentedFrame(window);
    EXPECT_EQ(shown.pixels[12 * shown.width + 12], 0xFFFF);
    EXPECT_EQ(shown.pixels[9 * shown.width + 9], 0xFFFF);    // grown by one to the left and top
    EXPECT_EQ(shown.pixels[16 * shown.width + 16], 0xFFFF);  // and two to the right and bottom
    EXPECT_NE(shown.pixels[17 * shown.width + 17], 0xFFFF);
    EXPECT_NE(shown.pixels[30 * shown.width + 60], 0xFFFF);
    surface->release();
    platform::destroyWindow(window);
}

TEST(WindowSurfaces, FailedAllocationIsReportedAndLeavesNoPixels) {
    setWindowPresenter(&headlessScreen());
    HWND window = reinterpret_cast<HWND>(0x8181);
    headlessScreen().addWindow(window, 60, 10);
    WndGraph* surface = new WndGraph(window);
    // Drops boxes recorded by earlier tests, as exactly one is expected below.
    platform::clearRecordedMessageBoxes();
    // This asks for 40 billion pixels, more than a 32-bit int can count. Failure is answered with
    // 0.
    EXPECT_EQ(surface->create(200000, 200000), 0);
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "alloc memory for image failed!");
    EXPECT_EQ(boxes[0].caption, "system error");
    // The 60 x 10 pixels from the constructor are gone as well, so nothing stale can be drawn on.
    EXPECT_EQ(surface->pixels(), nullptr);
    surface->fillRect(0, 0, 10, 10, 0, 0);  // drawing on it does nothing
    SurfacePtr picture = makeFilled(4, 4, 0xFFFF);
    EXPECT_LT(picture->drawTo2(0, 0, surface, nullptr, 0, 0, nullptr), 0);
    surface->release();
    headlessScreen().removeWindow(window);
}
