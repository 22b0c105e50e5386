// The window's per-frame mouse work (movement into the tree, drags of every mode, logical
// coordinates), its paint steps (a dragged window's paint rate, the key-colour shape, alpha to
// opacity, exclusion rectangles), its registrations and switches, and its lifetime duties. Headless,
// on the manual clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/items/SoundManager.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/windows/Window.h"
#include "testsupport/FillItem.h"
#include "render/windows/WindowInput.h"
#include "render/windows/WindowState.h"

using namespace platform;
using testsupport::Fill;

namespace {

// One list shared by all probes and tests of the process. It outlives a test, so the fixture
// empties it, and a test clears it again just before the step it wants to measure.
std::vector<std::string>& log() {
    static std::vector<std::string> entries;
    return entries;
}
using Log = std::vector<std::string>;

// Records the mouse movement it sees and the drags that reach it.
class Probe : public Item {
public:
    // The name is the prefix of the entries, which tells the probes apart in the shared log.
    explicit Probe(const char* name) { setName(name); }
    Item* clone() override { return new Probe(getName()); }
    bool OnMouseMove(MouseEvent*, int x, int y) override {
        log().push_back(std::string(getName()) + " move " + std::to_string(x) + "," + std::to_string(y));
        return false;
    }
    // The step is logged first and then passed on to Item, so that a probe still behaves like an
    // ordinary element when dragged.
    bool OnDrag(int dx, int dy) override {
        log().push_back(std::string(getName()) + " drag " + std::to_string(dx) + "," + std::to_string(dy));
        return Item::OnDrag(dx, dy);
    }
    void OnDraged() override { log().push_back(std::string(getName()) + " dragged"); }
};

// Counts the frames it is asked to paint in the window's place.
class Painter : public Item {
public:
    Item* clone() override { return new Painter(); }
    // Draws nothing; the count alone shows that the window handed the frame over.
    void paint(Graphics*) override { ++calls; }
    int calls = 0;
};

class WindowFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // Time stands still unless a test moves it, so results do not depend on how fast the
        // machine runs.
        useManualClock(1'000'000);
        // Messages and the button state belong to the process, not to the window: what an earlier
        // test left behind must go before this window exists.
        discardPostedMessages();
        setKeyDown(VK_LBUTTON, false);
        window_.setSize(200, 150);
        window_.OnCreat();
        ASSERT_NE(hwnd(), nullptr);
        // The first updates show the window and make it the foreground window.
        for (int i = 0; i < 4; ++i) window_.update();
        ASSERT_EQ(getForegroundWindow(), hwnd());
        log().clear();
    }
    void TearDown() override {
        setKeyDown(VK_LBUTTON, false);
        // The dragged item is a static pointer that may point into the tree, so it is cleared
        // before the children are deleted.
        ItemEvent::__setDragItem(nullptr);
        window_.delAllChild();
        window_.__tidy();
        window_.del();
        discardPostedMessages();
        useRealClock();
    }
    HWND hwnd() { return window_.getHWnd(); }
    // Places the cursor at a point of the window's client area and runs one update.
    void moveTo(int x, int y) {
        // The cursor is set in screen coordinates. Converting on each call keeps the point right
        // even after a drag has moved the window itself.
        POINT point{x, y};
        clientToScreen(hwnd(), &point);
        setCursorPos(point.x, point.y);
        window_.update();
    }
    // Both halves are needed: the message starts the drag, while the update looks at the key state
    // to see whether the button is still down.
    void press() {
        setKeyDown(VK_LBUTTON, true);
        window_.WndProc(hwnd(), WM_LBUTTONDOWN, 0, 0);
    }
    // This alone does not end a drag; the next update does, once it finds the key up.
    void release() {
        setKeyDown(VK_LBUTTON, false);
        window_.WndProc(hwnd(), WM_LBUTTONUP, 0, 0);
    }
    // Hands the item back with its own type, so that a test can build the tree and keep the
    // pointer in one line. The position is relative to the parent.
    template <class T>
    T* add(Item* parent, T* item, int x, int y, int w, int h) {
        parent->append(item);
        item->setSize(w, h);
        item->setPos(x, y);
        return item;
    }

    Window window_;
};

// Compared as a whole, so one check covers both coordinates.
struct Position {
    int x, y;
    bool operator==(const Position&) const = default;
};
Position at(Item* item) { return {item->getX(), item->getY()}; }

}  // namespace

TEST_F(WindowFrame, MovementReachesTheElementUnderTheCursor) {
    // The box starts at 20,20, so the cursor at 30,25 reaches it as 10,5 and 45,35 as 25,15. The
    // window keeps the client coordinates.
    Probe* box = add(&window_, new Probe("box"), 20, 20, 60, 40);
    moveTo(30, 25);
    moveTo(45, 35);
    moveTo(45, 35);  // no movement, no event
    EXPECT_EQ(log(), (Log{"box move 10,5", "box move 25,15"}));
    EXPECT_EQ(box->getMouseX(), 25);
    EXPECT_EQ(window_.getMouseX(), 45);
    EXPECT_EQ(window_.getMouseY(), 35);
}

TEST_F(WindowFrame, MovementNeedsTheForegroundAndMouseInput) {
    // The box covers the whole client area, so a movement that got through would have to show up
    // in the log.
    add(&window_, new Probe("box"), 0, 0, 200, 150);
    moveTo(10, 10);
    log().clear();
    window_.setEnableMouse(false);
    EXPECT_FALSE(window_.getEnableMouse());
    moveTo(20, 20);
    window_.setEnableMouse(true);
    HWND other = createWindow(0, "tovvena2.0", "", 0, 0, 0, 50, 50, nullptr);
    ASSERT_NE(other, nullptr);
    setForegroundWindow(other);
    moveTo(30, 30);
    EXPECT_TRUE(log().empty());
    EXPECT_EQ(window_.getKeyState(VK_SHIFT), 0);
    setForegroundWindow(hwnd());
    destroyWindow(other);
    // The movement since the last stored position arrives as one step.
    moveTo(40, 40);
    EXPECT_EQ(log(), (Log{"box move 40,40"}));
    // The key state is the Ctrl key's, whatever key is asked, for the foreground window only.
    setKeyDown(VK_CONTROL, true);
    EXPECT_LT(window_.getKeyState(VK_SHIFT), 0);
    setKeyDown(VK_CONTROL, false);
    EXPECT_EQ(window_.getKeyState(VK_CONTROL), 0);
}

TEST_F(WindowFrame, DragModesMoveTheirTargetWhileTheButtonIsDown) {
    struct Case {
        const char* mode;
        int movedItem;  // 0 handle, 1 parent, 2 group, 3 window
    };
    // The number is an index into the items array below and names the one element whose position
    // may change. "edit" moves the handle as "self" does, but only once.
    const Case cases[] = {{"self", 0}, {"parent", 1}, {"group", 2}, {"window", 3}, {"edit", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto* group = add(&window_, new Probe("group"), 10, 10, 180, 130);
        // The group flag marks this ancestor as the one that the "group" mode moves, two levels
        // above the handle.
        group->setGroup(true);
        auto* parent = add(group, new Probe("parent"), 10, 10, 150, 100);
        auto* handle = add(parent, new Probe("handle"), 10, 10, 40, 30);
        handle->setDrag(c.mode);
        Item* items[] = {handle, parent, group, &window_};
        std::vector<Position> before;
        for (Item* item : items) before.push_back(at(item));
        // The handle's client position is 30,30 .. 70,60.
        moveTo(40, 40);
        press();
        ASSERT_EQ(ItemEvent::__getDragItem(), handle);
        // Drops the movement entry that placing the cursor on the handle has made, so the count
        // below covers the drag step alone.
        log().clear();
        // From 40,40 to 47,36 is a step of +7,-4, the amount the target must move.
        moveTo(47, 36);
        for (int i = 0; i < 4; ++i) {
            // Positions are relative to the parent, so children carried along by a moved ancestor
            // keep their numbers.
            const Position expected = i == c.movedItem ? Position{before[i].x + 7, before[i].y - 4} : before[i];
            EXPECT_EQ(at(items[i]), expected) << i;
        }
        // The window is not a Probe, so a drag that moves it leaves no entry in the log.
        EXPECT_EQ(log().size(), c.movedItem == 3 ? 0u : 1u);  // the drag took the step: no movement event
        release();
        moveTo(47, 36);  // the update after the release ends the drag
        EXPECT_EQ(ItemEvent::__getDragItem(), nullptr);
        // Taken after the update that ends the drag; from here on the cursor may move without
        // taking the element with it.
        const Position afterRelease = at(items[c.movedItem]);
        log().clear();
        moveTo(60, 50);
        EXPECT_EQ(at(items[c.movedItem]), afterRelease);
        for (const std::string& entry : log()) EXPECT_EQ(entry.find("drag"), std::string::npos) << entry;
        // An edit drag ends after one drag.
        EXPECT_EQ(handle->getDragMode() == 0, std::string(c.mode) == "edit");
        // The tree is rebuilt for each mode. The window goes back to its old place too, since the
        // "window" mode has moved it.
        window_.delAllChild();
        window_.__tidy();
        window_.setPos(before[3].x, before[3].y);
        window_.update();
    }
}

TEST_F(WindowFrame, MovementIsCountedInLogicalUnits) {
    // A logical size of half the window: two pixels are one logical unit.
    window_.setScaleSize(100, 75);
    auto* handle = add(&window_, new Probe("handle"), 10, 10, 40, 30);
    handle->setDrag("self");
    moveTo(30, 30);  // logical 15,15
    press();
    // The cursor goes 14 pixels right and 8 up, which is 7 and 4 logical units: the handle moves
    // from 10,10 to 17,6.
    moveTo(44, 22);  // logical 22,11
    EXPECT_EQ(at(handle), (Position{17, 6}));
    EXPECT_EQ(window_.getMouseX(), 22);
    EXPECT_EQ(window_.getMouseY(), 11);
    release();
}

TEST(WindowScale, LogicalAndPhysicalConversions) {
    // No native window is created here: the scale comes from the two sizes alone, 640 / 320 = 2
    // and 480 / 160 = 3.
    Window window;
    window.setSize(640, 480);
    float x = 0, y = 0;
    window.getScale(x, y);
    EXPECT_EQ(x, 1.0f);
    window.setScaleSize(320, 160);
    window.getScale(x, y);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(y, 3.0f);
    // Scale 2 x 3: logical to physical multiplies, physical to logical divides; integers truncate.
    const struct {
        const char* conversion;
        float x, y, expectedX, expectedY;
    } cases[] = {{"LtoPI", 10, 7, 20, 21}, {"PtoLI", 21, 23, 10, 7},     {"LtoPL", 5, 5, 10, 15},
                 {"PtoLL", 5, 5, 2, 1},    {"LtoPF", 1.5f, 1, 3, 3},     {"PtoLF", 3, 3, 1.5f, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conversion);
        const std::string name = c.conversion;
        float gotX = 0, gotY = 0;
        if (name.back() == 'I') {
            // The conversions change their arguments in place, so each type needs variables of its
            // own before the results can be compared as floats.
            int ix = static_cast<int>(c.x), iy = static_cast<int>(c.y);
            name[0] == 'L' ? window.LtoPI(ix, iy) : window.PtoLI(ix, iy);
            gotX = static_cast<float>(ix);
            gotY = static_cast<float>(iy);
        } else if (name.back() == 'L') {
            long lx = static_cast<long>(c.x), ly = static_cast<long>(c.y);
            name[0] == 'L' ? window.LtoPL(lx, ly) : window.PtoLL(lx, ly);
            gotX = static_cast<float>(lx);
            gotY = static_cast<float>(ly);
        } else {
            gotX = c.x;
            gotY = c.y;
            name[0] == 'L' ? window.LtoPF(gotX, gotY) : window.PtoLF(gotX, gotY);
        }
        EXPECT_FLOAT_EQ(gotX, c.expectedX);
        EXPECT_FLOAT_EQ(gotY, c.expectedY);
    }
    // A new size keeps the logical size: the scale follows.
    window.setSize(960, 320);
    window.getScale(x, y);
    EXPECT_EQ(x, 3.0f);
    EXPECT_EQ(y, 2.0f);
    // No logical size, or an empty window: no scaling, so nothing divides by 0.
    window.setScaleSize(0, 100);
    window.getScale(x, y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    // The minimum area goes to 0 first, so that the window can really become empty.
    window.setMinArea(0, 0);
    window.setSize(0, 0);
    window.setScaleSize(100, 100);
    window.getScale(x, y);
    EXPECT_EQ(x, 1.0f);
    int px = 7, py = 9;
    window.PtoLI(px, py);
    EXPECT_EQ(px, 7);
    EXPECT_EQ(py, 9);
}

TEST_F(WindowFrame, ADraggedWindowPaintsEveryFourthUpdate) {
    auto* fill = add(&window_, new Fill(), 0, 0, 50, 50);
    // Counts the frames presented during the given number of updates. The fill asks for a repaint
    // each time, so an update that presents nothing was held back and not merely idle.
    auto presentsOver = [&](int updates) {
        const std::uint64_t before = presentedFrame(hwnd()).count;
        for (int i = 0; i < updates; ++i) {
            fill->repaint();
            window_.update();
        }
        return presentedFrame(hwnd()).count - before;
    };
    EXPECT_EQ(presentsOver(8), 8u);
    // The button has to be down as well, because an update that finds it up would end the drag at
    // once.
    setKeyDown(VK_LBUTTON, true);
    ItemEvent::__setDragItem(&window_);
    while (window_.getUpdateCount() % 4 != 0) window_.update();
    // With one paint in every four updates, 8 updates present 8 / 4 = 2 frames.
    EXPECT_EQ(presentsOver(8), 2u);
    setKeyDown(VK_LBUTTON, false);
    window_.update();  // the release ends the drag
    EXPECT_EQ(ItemEvent::__getDragItem(), nullptr);
    EXPECT_EQ(presentsOver(4), 4u);
}

TEST_F(WindowFrame, ExclusionRectanglesLeaveTheirPixelsAlone) {
    auto* fill = add(&window_, new Fill(), 0, 0, 200, 150);
    // This first frame is red all over (0xF800). The excluded areas must still show it after the
    // fill turns blue.
    window_.update();
    // Reads the frame that was presented last; its pixels lie row after row, so the index is y *
    // width + x.
    auto shown = [&](int x, int y) {
        const PresentedFrame frame = presentedFrame(hwnd());
        return frame.pixels[static_cast<std::size_t>(y * frame.width + x)];
    };
    ASSERT_EQ(shown(20, 20), 0xF800);
    fill->colour = RGB(0, 0, 255);
    fill->repaint();
    // The arguments are left, top, right, bottom, and the right and bottom edges lie outside:
    // 39,29 stays red while 40,29 turns blue.
    window_.__excludeClipRect(10, 10, 40, 30);
    // Only the left edge is cut; the right one stays at 30, so 29,119 is still excluded and 30,110
    // is painted.
    window_.__excludeClipRect(-20, 100, 30, 120);  // a negative left becomes 0
    window_.__excludeClipRect(50, 50, 0, 60);      // nothing to exclude
    window_.update();
    const struct {
        int x, y;
        std::uint16_t expected;
    } points[] = {{10, 10, 0xF800}, {39, 29, 0xF800}, {40, 29, 0x001F}, {0, 110, 0xF800},
                  {29, 119, 0xF800}, {30, 110, 0x001F}, {55, 55, 0x001F}, {150, 140, 0x001F}};
    for (const auto& p : points) EXPECT_EQ(shown(p.x, p.y), p.expected) << p.x << "," << p.y;
}

TEST_F(WindowFrame, AlphaBecomesTheWindowsOpacity) {
    struct Case {
        int alpha;
        bool layered;
        int opacity;
    };
    // Alpha counts transparency in percent, so the opacity is 255 * (100 - alpha) / 100, cut to an
    // integer: 50 gives 127, 5 gives 242, 30 gives 178. At 4 the window is not layered at all.
    // That row follows layered ones on purpose of order: the style has to be taken off again, and
    // the next row puts it back.
    const Case cases[] = {{50, true, 127}, {5, true, 242}, {100, true, 0}, {4, false, -1}, {30, true, 178}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        window_.setAlpha(c.alpha);
        window_.repaint();
        window_.update();
        const auto style = static_cast<DWORD>(getWindowLongPtr(hwnd(), GWL_EXSTYLE));
        EXPECT_EQ((style & WS_EX_LAYERED) != 0, c.layered);
        if (c.layered) {
            BYTE opacity = 0;
            DWORD flags = 0;
            ASSERT_TRUE(getLayeredWindowAttributes(hwnd(), nullptr, &opacity, &flags));
            EXPECT_EQ(opacity, c.opacity);
            EXPECT_EQ(flags, LWA_ALPHA);
        }
    }
}

TEST_F(WindowFrame, KeyColourRepaintsWhileTheShapeIsCut) {
    window_.setKeyColor(RGB(255, 0, 255));
    window_.willRgnWindow();
    // Three paints cut the shape again from the key colour; each of those frames paints.
    for (int paint = 3; paint > 0; --paint) {
        EXPECT_EQ(window_.state().regionPaints, paint);
        // No repaint was asked for here; the pending cuts alone make the window want to paint.
        EXPECT_TRUE(window_.willRepaint());
        const std::uint64_t before = presentedFrame(hwnd()).count;
        window_.update();
        EXPECT_EQ(presentedFrame(hwnd()).count, before + 1);
    }
    EXPECT_EQ(window_.state().regionPaints, 0);
}

TEST_F(WindowFrame, RegisteredElementsAreForgottenOnceDeleted) {
    auto* taker = add(&window_, new Probe("taker"), 0, 0, 10, 10);
    auto* painter = add(&window_, new Painter(), 0, 0, 10, 10);
    window_.__willAcceptWndMsg(taker);
    window_.regD3D(painter);
    EXPECT_EQ(window_.__getAcceptWndMsgObject(), taker);
    EXPECT_EQ(window_.getD3D(), painter);
    // While a painter is registered it paints the frame instead of the tree.
    const std::uint64_t before = presentedFrame(hwnd()).count;
    window_.repaint();
    window_.update();
    EXPECT_EQ(presentedFrame(hwnd()).count, before);
    // The count is read before the painter is deleted below, since the pointer must not be used
    // afterwards.
    EXPECT_EQ(painter->calls, 1);
    taker->del();
    painter->del();
    // The registrations are plain pointers to elements, so this update has to drop them along with
    // the deleted elements.
    window_.update();
    EXPECT_EQ(window_.__getAcceptWndMsgObject(), nullptr);
    EXPECT_EQ(window_.getD3D(), nullptr);
    // With the painter gone the tree is painted again, and frames are presented once more.
    window_.repaint();
    window_.update();
    EXPECT_GT(presentedFrame(hwnd()).count, before);
}

TEST(WindowValues, FileReleaseDelayFromTheScript) {
    Window window;
    // The default. The value is static and outlives the window, so the last row of the table sets
    // 30 again for whatever runs next.
    EXPECT_EQ(Window::fileReleaseDelay(), 30);
    const struct {
        const char* text;
        int stored;
    } cases[] = {{"3", 10}, {"-4", -4}, {"45", 45}, {"10", 10}, {"30", 30}};
    for (const auto& c : cases) {
        // Values from 0 to 9 are not covered in full: 3 is raised to 10, while the negative -4 is
        // stored as it is.
        window.fun(System::hascord("FREEFILEDELAY"), c.text, nullptr);
        EXPECT_EQ(Window::fileReleaseDelay(), c.stored) << c.text;
    }
}

TEST(WindowAlerts, BoxesStandOverTheWindowMadeLast) {
    // The record belongs to the process and keeps growing, so it is emptied before boxes are
    // counted.
    clearRecordedMessageBoxes();
    Window first;
    first.OnCreat();
    Window second;
    second.OnCreat();
    // The text before "@@" becomes the caption of the box.
    System::Alert("Title@@Body");
    auto boxes = recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Title");
    EXPECT_EQ(boxes[0].owner, second.getHWnd());
    // A window that is gone owns no box.
    destroyWindow(second.getHWnd());
    System::Alert("again");
    boxes = recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    // The first window still exists, but the ownership does not fall back to it.
    EXPECT_EQ(boxes[1].owner, nullptr);
}

namespace {

// A silent sound manager: it counts shutdowns and updates and gives fixed, empty answers to
// everything else.
class CountingSoundManager : public C3DSoundMgr {
public:
    SOUNDPARAM* getSoundParam() override { return &param_; }
    void* get3DBufferParam() override { return nullptr; }
    void* getListenerParam() override { return nullptr; }
    bool applyListenerParam() override { return false; }
    std::int64_t playSound(const char*, Item*) override { return 0; }
    int mediaCommand(const char*, Item*, int, int) override { return -1; }
    void stopSound(std::int64_t, Item*) override {}
    void stopMedia(std::int64_t, Item*) override {}
    void shutdown() override { ++shutdowns; }
    void update() override { ++updates; }
    void setMaxVolume(float, int) override {}
    std::uint32_t getLength(std::int64_t, Item*) override { return 0; }
    int shutdowns = 0;
    int updates = 0;

private:
    SOUNDPARAM param_;
};

// What the deletion of windows does, in a process of its own: the first native window made there is
// the main window.
int mainWindowDeletion() {
    CountingSoundManager sound;
    // The global points to a local object, which has to stay alive until the main window has been
    // deleted and the pointer reset.
    g_SoundMgr = &sound;
    Window main;
    main.OnCreat();
    Window other;
    other.OnCreat();
    // Each check returns a number of its own, so the exit code tells which step failed.
    if (Window::getMainWidow() != &main) return 1;
    main.update();
    if (sound.updates != 1) return 2;
    // Deleting the window must also clear this pointer, or it would go on naming a window that is
    // gone.
    window_input::setAlwaysActiveWindow(&other);
    other.del();
    if (window_input::alwaysActiveWindow() != nullptr) return 3;
    // Deleting a window that is not the main one leaves the sound manager running.
    if (sound.shutdowns != 0 || g_SoundMgr != &sound) return 4;
    main.del();
    if (sound.shutdowns != 1 || g_SoundMgr != nullptr) return 5;
    return 0;
}

}  // namespace

TEST(WindowLifetime, DeletingTheMainWindowShutsTheSoundManagerDown) {
    // This style runs the program anew for the child, so no window of an earlier test exists there
    // and the first one made becomes the main window. A plain fork would inherit the earlier
    // state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const int failed = mainWindowDeletion();
            if (failed != 0) std::fprintf(stderr, "step %d failed\n", failed);
            std::_Exit(failed);
        },
        testing::ExitedWithCode(0), "");
}
