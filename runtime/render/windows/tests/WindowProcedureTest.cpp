// The window procedure of a headless window: sizing limits, system keys, paint requests, hover and a
// release outside found by the update pass, drags, the pass-down flag and CSS classes.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/items/CssClass.h"
#include "core/items/Item.h"
#include "core/files/File.h"
#include "core/system/DebugConsole.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "render/graphics/Font.h"
#include "render/windows/Window.h"
#include "render/windows/WindowInput.h"
#include "testsupport/FileContents.h"
#include "testsupport/TemporaryFolder.h"
#include "render/windows/WindowState.h"

namespace {

// Every probe appends to this one function-local static, so the entries stand in the order in
// which the calls happened across all elements. It outlives each test: SetUp empties it, and tests
// empty it again to drop entries made while they prepare a situation.
std::vector<std::string>& procedureLog() {
    static std::vector<std::string> entries;
    return entries;
}

// Records its keys, hover changes and releases; with blockKeys it keeps key events from its children.
class ProcedureProbe : public Item {
public:
    explicit ProcedureProbe(const char* name, bool blockKeys = false) : blockKeys_(blockKeys) { setName(name); }
    Item* clone() override { return new ProcedureProbe(getName()); }
    bool OnKeyDown(int key) override {
        procedureLog().push_back(std::string(getName()) + " key " + std::to_string(key));
        return false;
    }
    bool OnKeyUp(int key) override {
        procedureLog().push_back(std::string(getName()) + " key-up " + std::to_string(key));
        return false;
    }
    bool OnEvent(int type, Event* event) override {
        // The flag is cleared before Item::OnEvent gets the event, so it is already down when the
        // base class handles it. Only WM_KEYDOWN is held back; other event types go on to the
        // children as usual.
        if (blockKeys_ && event && event->type == WM_KEYDOWN) event->passDown = 0;
        return Item::OnEvent(type, event);
    }
    void OnMouseOver() override { procedureLog().push_back(std::string(getName()) + " over"); }
    void OnMouseOut() override { procedureLog().push_back(std::string(getName()) + " out"); }
    // A null event is logged as "up outside", which lets a test tell a release found away from the
    // element from one that came with a real mouse event.
    bool OnMouseUpL(MouseEvent* event, int, int) override {
        procedureLog().push_back(std::string(getName()) + (event ? " up" : " up outside"));
        return false;
    }
    // The entry is written before the base class moves the element, and the base result is passed
    // on, so logging does not change how a drag behaves.
    bool OnDrag(int dx, int dy) override {
        procedureLog().push_back(std::string(getName()) + " drag " + std::to_string(dx) + "," + std::to_string(dy));
        return Item::OnDrag(dx, dy);
    }
    void OnDraged() override { procedureLog().push_back(std::string(getName()) + " dragged"); }

private:
    bool blockKeys_;
};

// An element that counts as an HTML document for CSS classes.
class Document : public Item {
public:
    // Only the "Html" code is answered here; the others go to Item, so the element still counts as
    // what its base class is.
    int ISTHISCLASS(int code) override { return code == System::hascord("Html") ? 1 : Item::ISTHISCLASS(code); }
    Item* clone() override { return new Document(); }
};

class WindowProcedures : public ::testing::Test {
protected:
    // Messages posted by an earlier test are dropped before the window is created. The handle
    // check is fatal, because everything below passes that handle to WndProc or to the platform
    // calls.
    void SetUp() override {
        platform::discardPostedMessages();
        window_.setSize(200, 150);
        window_.OnCreat();
        ASSERT_NE(hwnd(), nullptr);
        procedureLog().clear();
    }
    // The tests never delete the probes they append; delAllChild takes them down here, before the
    // window itself is tidied and closed. Whatever closing posts is then discarded, so the next
    // test starts with an empty queue.
    void TearDown() override {
        window_.delAllChild();
        window_.__tidy();
        window_.del();
        platform::discardPostedMessages();
    }
    HWND hwnd() { return window_.getHWnd(); }
    // Takes client coordinates and converts them, since the platform cursor is set in screen
    // coordinates. It only places the cursor; a test must still call WndProc or update() for the
    // window to notice.
    void cursorAt(int x, int y) {
        POINT point{x, y};
        platform::clientToScreen(hwnd(), &point);
        platform::setCursorPos(point.x, point.y);
    }
    // The position is relative to the parent: a probe at 5,5 in a parent at 10,10 starts at 15,15
    // in the window. The returned pointer is for looking only, as the parent's teardown disposes
    // of the probe.
    ProcedureProbe* add(Item* parent, const char* name, int x, int y, int w, int h, bool blockKeys = false) {
        auto* probe = new ProcedureProbe(name, blockKeys);
        parent->append(probe);
        probe->setSize(w, h);
        probe->setPos(x, y);
        return probe;
    }

    Window window_;
};

using Log = std::vector<std::string>;

}  // namespace

TEST_F(WindowProcedures, SizingKeepsTheLimitsAndMovesOnlyTheDraggedEdge) {
    RECT outer{}, client{};
    platform::getWindowRect(hwnd(), &outer);
    platform::getClientRect(hwnd(), &client);
    // A client rectangle starts at 0, so client.right is its width and the difference is what the
    // borders add. The limits apply to the client area while WM_SIZING carries the outer
    // rectangle, hence the frame in every sum below.
    const int frame = (outer.right - outer.left) - client.right;
    window_.setMaxArea(500, 1000);
    window_.setMinArea(100, 10);
    RECT wide = outer;
    wide.right = wide.left + 800 + frame;
    // The handler answers by rewriting the rectangle behind lParam. A client width of 800 is cut
    // to 500 by moving the right edge, and the left edge must stay where it was.
    window_.WndProc(hwnd(), platform::WM_SIZING, 2 /* right edge */, reinterpret_cast<LPARAM>(&wide));
    EXPECT_EQ(wide.right - wide.left - frame, 500);
    EXPECT_EQ(wide.left, outer.left);
    RECT narrow = outer;
    // The mirror case: a client width of 50 is raised to 100, and because the left edge is the one
    // dragged, the right edge must not move.
    narrow.left = narrow.right - 50 - frame;
    window_.WndProc(hwnd(), platform::WM_SIZING, 1 /* left edge */, reinterpret_cast<LPARAM>(&narrow));
    EXPECT_EQ(narrow.right - narrow.left - frame, 100);
    EXPECT_EQ(narrow.right, outer.right);
}

TEST_F(WindowProcedures, AMinimumAboveTheMaximumWinsForSetAndDraggedSizes) {
    // Limits as a script may give them, the minimum larger than the maximum.
    window_.fun("minarea", "300,200", nullptr);
    window_.fun("maxarea", "120,90", nullptr);
    int maxWidth = 0, maxHeight = 0;
    // Reading the maximum back shows that it is stored as given and not raised to the minimum, so
    // the sizes below result from how the two limits are applied.
    window_.getMaxArea(maxWidth, maxHeight);
    ASSERT_EQ(maxWidth, 120);
    ASSERT_EQ(maxHeight, 90);
    struct Case {
        int width, height;
    } requests[] = {{150, 100}, {50, 40}, {400, 300}};  // between, below and above both limits
    for (const Case& request : requests) {
        SCOPED_TRACE(testing::Message() << request.width << "x" << request.height);
        // The minimum has to be applied last: 400x300 is first cut to 120x90 and then raised to
        // 300x200. In the opposite order the result would be 120x90.
        window_.setSize(request.width, request.height);
        EXPECT_EQ(window_.getWidth(), 300);
        EXPECT_EQ(window_.getHeight(), 200);
    }
    RECT outer{}, client{};
    platform::getWindowRect(hwnd(), &outer);
    platform::getClientRect(hwnd(), &client);
    const int frameWidth = (outer.right - outer.left) - client.right;
    const int frameHeight = (outer.bottom - outer.top) - client.bottom;
    for (const Case& request : requests) {
        SCOPED_TRACE(testing::Message() << "dragged to " << request.width << "x" << request.height);
        // Each request starts from a fresh copy, because the handler overwrites the rectangle it
        // is given.
        RECT dragged = outer;
        dragged.right = dragged.left + request.width + frameWidth;
        dragged.bottom = dragged.top + request.height + frameHeight;
        window_.WndProc(hwnd(), platform::WM_SIZING, 8 /* bottom-right corner */, reinterpret_cast<LPARAM>(&dragged));
        EXPECT_EQ(dragged.right - dragged.left - frameWidth, 300);
        EXPECT_EQ(dragged.bottom - dragged.top - frameHeight, 200);
    }
}

TEST_F(WindowProcedures, SystemKeysAndMenus) {
    add(&window_, "box", 0, 0, 10, 10);
    platform::setKeyDown(VK_MENU, true);
    window_.WndProc(hwnd(), WM_SYSKEYDOWN, VK_F4, 0);
    window_.WndProc(hwnd(), WM_SYSKEYDOWN, 'A', 0);
    platform::setKeyDown(VK_MENU, false);
    MSG message{};
    // F4 does not close the window directly but posts WM_CLOSE, so the queue is drained and
    // counted. Other messages add 0, and exactly one close shows that Alt+A posted none.
    int closes = 0;
    while (platform::peekMessage(&message, hwnd(), platform::PM_REMOVE)) closes += message.message == WM_CLOSE;
    EXPECT_EQ(closes, 1);
    // Other keys with Alt reach the elements as key-down events; F4 does not.
    EXPECT_EQ(procedureLog(), (Log{"box key 65"}));
    EXPECT_TRUE(window_.WndProc(hwnd(), WM_SYSCOMMAND, 0xF100, 0));
    EXPECT_TRUE(window_.WndProc(hwnd(), WM_SYSCOMMAND, 0xF090, 0));
    EXPECT_FALSE(window_.WndProc(hwnd(), WM_SYSCOMMAND, 0xF010, 0));
}

TEST_F(WindowProcedures, ControlF2ListsTheCachedFilesOnlyWithTheDebugKeysOn) {
    add(&window_, "box", 0, 0, 10, 10);
    // The list goes through a text file in the current folder that lives for two seconds.
    testsupport::TemporaryFolder folder;
    // The current folder belongs to the whole process, so it is kept here and put back at the end,
    // before the temporary folder is removed on leaving the test.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    File* cached = new File(300000);
    cached->createFileByPointBuf("c:/lessons/one.gml", "say(hello)", 10);
    platform::setKeyDown(VK_CONTROL, true);
    for (const bool debugKeys : {false, true}) {
        SCOPED_TRACE(debugKeys ? "debug keys on" : "debug keys off");
        window_input::setDebugKeys(debugKeys);
        procedureLog().clear();
        std::string listing;
        // Written by the test thread and read by the reader, hence atomic. The listing needs no
        // lock: only the reader touches it until join() returns.
        std::atomic<bool> handled{false};
        // Reads the file while the key is being handled (the handler waits while the file is shown).
        std::thread reader([&] {
            const std::int64_t deadline = platform::monotonicMs() + 10000;
            // A half-written file is read again until the text ends as a finished line does. With
            // the debug keys off no file appears, so the loop ends through handled; the deadline
            // keeps a failure from hanging the test.
            while (!listing.ends_with("  \r\n") && !handled && platform::monotonicMs() < deadline) {
                listing = testsupport::readFile(folder.path() / "QELTMP2.TXT");
                platform::sleepMs(20);
            }
        });
        window_.WndProc(hwnd(), WM_KEYUP, VK_F2, 0);
        handled = true;
        reader.join();
        if (debugKeys) {
            // rfind with start position 0 can match only at the very beginning, so this checks
            // that the listing opens with the heading.
            EXPECT_EQ(listing.rfind("SAVE MEM.........................\r\n", 0), 0u) << listing;
            // A copy made from bytes is held by the cache for the whole run.
            EXPECT_NE(listing.find("c:/lessons/one.gml   10 islock=true   LOADTM=0  \r\n"), std::string::npos) << listing;
        } else {
            EXPECT_EQ(listing, "");
        }
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "QELTMP2.TXT")) << "removed once shown";
        // The key-up still reaches the elements.
        EXPECT_EQ(procedureLog(), (Log{"box key-up 113"}));
    }
    platform::setKeyDown(VK_CONTROL, false);
    window_input::setDebugKeys(false);
    delete cached;
    std::filesystem::current_path(previous);
}

TEST_F(WindowProcedures, TheConsolesSaveAndTreeCommandsHaveKeys) {
    testsupport::TemporaryFolder folder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    // The clock, the tree source, the debug-key switch and the current folder are all shared by
    // the process; the end of the test puts each one back for the tests that follow.
    platform::useManualClock(0);  // the text viewer's wait passes at once
    DebugConsole::setTreeTextSource([] { return std::string("<tree of the screen>"); });
    DebugConsole::addLine("a line of the console", true);
    // The two refused Ctrl+S rows each change a single condition of the first row. The tree row
    // runs with the console hidden, so Shift+F8 does not depend on it being visible.
    const struct Case {
        const char* what;
        bool debugKeys;
        bool consoleShown;
        UINT held;
        UINT key;
        bool shows;
    } cases[] = {
        {"Ctrl+S saves the lines", true, true, VK_CONTROL, 'S', true},
        {"not while the console is hidden", true, false, VK_CONTROL, 'S', false},
        {"not without the debug keys", false, true, VK_CONTROL, 'S', false},
        {"Shift+F8 shows the tree", true, false, VK_SHIFT, VK_F8, true},
        {"not without the debug keys", false, true, VK_SHIFT, VK_F8, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window_input::setDebugKeys(c.debugKeys);
        // The call flips the state, so it is made only when the console is not yet as the case
        // wants it.
        if (DebugConsole::isVisible() != c.consoleShown) toggleDebugConsole(nullptr);
        ASSERT_EQ(DebugConsole::isVisible(), c.consoleShown);
        std::string lines;
        for (const std::string& line : DebugConsole::lines()) lines += line + "\r\n";
        // The expected size for Ctrl+S is computed from the console's current lines, each with two
        // bytes for its line end, because the console may hold more than the one line added above.
        const std::size_t bytes = c.key == 'S' ? lines.size() : std::string("<tree of the screen>").size();
        platform::setKeyDown(c.held, true);
        ::testing::internal::CaptureStderr();
        window_.WndProc(hwnd(), WM_KEYUP, c.key, 0);
        const std::string shown = ::testing::internal::GetCapturedStderr();
        // Released before the checks, so that Ctrl is not still held when the Shift cases run.
        platform::setKeyDown(c.held, false);
        if (c.shows) {
            EXPECT_NE(shown.find("QELTMP2.TXT: " + std::to_string(bytes) + " bytes"), std::string::npos) << shown;
        } else {
            EXPECT_EQ(shown.find("QELTMP2.TXT"), std::string::npos) << shown;
        }
    }
    window_input::setDebugKeys(false);
    DebugConsole::setTreeTextSource(nullptr);
    platform::useRealClock();
    std::filesystem::current_path(previous);
}

namespace {
// Notes where the wheel events that reach it stand.
class WheelNoting : public Item {
public:
    bool OnEvent(int type, Event* event) override {
        // The position is noted before the base class sees the event, so it is the one with which
        // the event arrived.
        if (event && event->type == WM_MOUSEWHEEL) seen.push_back({event->x, event->y});
        return Item::OnEvent(type, event);
    }
    std::vector<std::pair<int, int>> seen;
};
}  // namespace

TEST_F(WindowProcedures, TheWheelStandsInLogicalUnitsInAScaledWindow) {
    auto* noting = new WheelNoting();
    window_.append(noting);
    // The window is 200x150. With a logical size of 400x300 each pixel is two units, so the cursor
    // at 61,41 is expected at 122,82.
    const struct Case {
        int logicalW, logicalH;  // 0: no scale
        POINT cursor;
        std::pair<int, int> at;
    } cases[] = {
        {0, 0, {60, 40}, {60, 40}},
        {100, 75, {60, 40}, {30, 20}},     // half the window's size: two pixels are one unit
        {400, 300, {61, 41}, {122, 82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.logicalW) + "x" + std::to_string(c.logicalH));
        window_.setScaleSize(c.logicalW, c.logicalH);
        cursorAt(c.cursor.x, c.cursor.y);
        noting->seen.clear();
        // The wheel distance travels in the high word of wParam, hence the shift. lParam is 0, so
        // the position can only come from the cursor placed above.
        window_.WndProc(hwnd(), WM_MOUSEWHEEL, static_cast<WPARAM>(120) << 16, 0);
        // Fatal on purpose, since front() on an empty vector is undefined.
        ASSERT_FALSE(noting->seen.empty());
        EXPECT_EQ(noting->seen.front(), c.at);
    }
    window_.setScaleSize(0, 0);
}

TEST_F(WindowProcedures, ButtonPressesStoreTheMousePosition) {
    struct Case {
        UINT message;
        int x, y;
    };
    const Case cases[] = {{WM_LBUTTONDOWN, 30, 40}, {WM_RBUTTONDOWN, 120, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        cursorAt(c.x, c.y);
        window_.WndProc(hwnd(), c.message, 0, 0);
        // The stored position is the client position plus the window's own. The message carries no
        // coordinates, so it too is taken from the cursor.
        EXPECT_EQ(window_.state().mouseX, c.x + window_.getX());
        EXPECT_EQ(window_.state().mouseY, c.y + window_.getY());
    }
}

TEST_F(WindowProcedures, PaintMarksTheWindowForALaterFrame) {
    // The frame number is static and shared by all items, so the test sets it itself to decide
    // which frame it is. WM_PAINT neither advances it nor makes the repaint due at once: at 100
    // the answer is still no, at 102 it is yes.
    Item2D::setFrameNumber(100);
    EXPECT_FALSE(window_.willRepaint());
    window_.WndProc(hwnd(), WM_PAINT, 0, 0);
    EXPECT_EQ(Item2D::frameNumber(), 100u);
    EXPECT_FALSE(window_.willRepaint());
    Item2D::setFrameNumber(102);
    EXPECT_TRUE(window_.willRepaint());
}

TEST_F(WindowProcedures, PassDownFlagKeepsAnEventFromChildrenOnly) {
    ProcedureProbe* blocker = add(&window_, "blocker", 0, 0, 50, 50, true);
    add(blocker, "hidden from", 0, 0, 10, 10);
    add(&window_, "later sibling", 60, 0, 10, 10);
    window_.WndProc(hwnd(), WM_KEYDOWN, 'K', 0);
    // 75 is the code of 'K'. The blocker still handles the key itself and its sibling gets it too;
    // only the child's entry is absent.
    EXPECT_EQ(procedureLog(), (Log{"blocker key 75", "later sibling key 75"}));
}

TEST_F(WindowProcedures, HoverAndAReleaseOutsideComeFromTheUpdatePass) {
    ProcedureProbe* box = add(&window_, "box", 20, 20, 40, 30);
    cursorAt(30, 30);
    window_.update();
    // The second pass with an unmoved cursor must add nothing: entering is reported once, not on
    // every update.
    window_.update();
    EXPECT_EQ(procedureLog(), (Log{"box over"}));
    window_.WndProc(hwnd(), WM_LBUTTONDOWN, 0, 0);
    EXPECT_NE(box->getMouseDown(), 0u);
    procedureLog().clear();
    // The button comes up far away: the update pass finishes the press.
    cursorAt(150, 120);
    window_.update();
    EXPECT_EQ(procedureLog(), (Log{"box out", "box up outside"}));
    EXPECT_EQ(box->getMouseDown(), 0u);
}

TEST_F(WindowProcedures, DragsMoveTheTargetOfTheDragMode) {
    ProcedureProbe* parent = add(&window_, "parent", 10, 10, 100, 100);
    ProcedureProbe* handle = add(parent, "handle", 5, 5, 20, 20);
    handle->setDrag("parent");
    cursorAt(20, 20);
    window_.WndProc(hwnd(), WM_LBUTTONDOWN, 0, 0);
    ASSERT_EQ(ItemEvent::__getDragItem(), handle);
    // The drag is applied directly, without moving the cursor. The handle's mode names its parent
    // as the target, so the parent goes from 10,10 to 14,7, and the log shows the parent alone
    // being dragged.
    EXPECT_TRUE(handle->drag(4, -3));
    EXPECT_EQ(parent->getX(), 14);
    EXPECT_EQ(parent->getY(), 7);
    ItemEvent::__popDragItem();
    EXPECT_EQ(ItemEvent::__getDragItem(), nullptr);
    EXPECT_EQ(procedureLog(), (Log{"parent drag 4,-3", "parent dragged"}));
    // An edit drag ends after one drag.
    handle->setDrag("edit");
    // Made the drag item by hand, without a press, so that only the ending is tested: popping it
    // resets the mode to 0, and a further drag is refused.
    ItemEvent::__setDragItem(handle);
    ItemEvent::__popDragItem();
    EXPECT_EQ(handle->getDragMode(), 0);
    EXPECT_FALSE(handle->drag(1, 1));
}

// A drag target that places itself by the pointer (a scroll bar's thumb does) reads it in its own
// coordinates during the update pass that moved it: where the pointer is now, not where it was.
TEST_F(WindowProcedures, ADragTargetReadsThePointerOfThisPass) {
    struct PointerProbe : Item {
        Item* clone() override { return new PointerProbe(); }
        // Item::OnDrag is deliberately not called, so the parent stays at 10,10 and the logged
        // numbers depend on the pointer alone.
        bool OnDrag(int, int) override {
            procedureLog().push_back("drag at " + std::to_string(getMouseX()) + "," + std::to_string(getMouseY()));
            return true;
        }
    };
    auto* parent = new PointerProbe();
    window_.append(parent);
    parent->setSize(100, 100);
    parent->setPos(10, 10);
    ProcedureProbe* handle = add(parent, "handle", 5, 5, 20, 20);
    handle->setDrag("parent");
    platform::setForegroundWindow(hwnd());
    cursorAt(20, 20);
    window_.update();
    window_.WndProc(hwnd(), WM_LBUTTONDOWN, 0, 0);
    ASSERT_EQ(ItemEvent::__getDragItem(), handle);
    // The press above came only as a message, so the left button is marked as held here to keep
    // the drag alive over the passes. Once it is cleared, the next update ends the drag.
    MouseEvent::setButtonsDown(true, false);
    procedureLog().clear();
    for (const int y : {26, 33}) {
        cursorAt(20, y);
        window_.update();
    }
    MouseEvent::setButtonsDown(false, false);
    window_.update();
    // The parent starts at 10,10, so pointer heights 26 and 33 read as 16 and 23. A position left
    // from the pass before would give 10 and 16.
    EXPECT_EQ(procedureLog(), (Log{"drag at 10,16", "drag at 10,23"}));
    EXPECT_EQ(ItemEvent::__getDragItem(), nullptr);
}

TEST(CssClasses, ApplyTheDocumentsPropertiesInOrder) {
    auto* document = new Document();
    auto* element = new Item();
    document->append(element);
    auto* css = new CSSCLASS();
    // Names and values alternate. The last name has no value and must be skipped without reading
    // past the end of the list.
    css->list = {"bgcolor", "#ff0000", "font-size", "12pt", "left", "7", "zindex", "3", "dangling"};
    // The class is stored under an upper-case key with the STYLE_. prefix, while the element asks
    // for "title"; the lookup has to bridge both.
    document->setVarPt("STYLE_.TITLE", css, true);
    element->__addCssClass("title");
    // The colour is held with red in the lowest byte, so #ff0000 becomes 0x0000FF. The font height
    // is in pixels: 12pt at 96 per inch is 12 * 96 / 72 = 16.
    EXPECT_EQ(element->getBgColor(), 0x0000FF);
    ASSERT_NE(element->getFont(), nullptr);
    EXPECT_EQ(element->getFont()->charHeight, 16);
    EXPECT_EQ(element->getX(), 7);
    EXPECT_EQ(element->getZ(), 3);
    // Unknown classes and elements outside a document are left alone.
    Item outside;
    outside.__addCssClass("title");
    EXPECT_EQ(outside.getBgColor(), -1);
    element->__addCssClass("other");
    EXPECT_EQ(element->getBgColor(), 0x0000FF);
    document->delAllChild();
    document->__tidy();
    delete document;
}

