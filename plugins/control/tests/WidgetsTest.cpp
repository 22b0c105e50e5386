// The control plug-in's widgets in a headless window: image buttons, grid lists, tab strips, image
// numbers and track bars, driven through their mouse handlers as the window delivers them.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Control.h"
#include "core/files/File.h"
#include "core/items/Child.h"
#include "core/system/System.h"
#include "render/graphics/Graphics.h"
#include "render/images/Images.h"
#include "render/pictures/PictureLoader.h"
#include "render/textelements/Text.h"
#include "platform/window.h"
#include "render/windows/Window.h"
#include "testsupport/ConsoleLines.h"
#include "testsupport/TemporaryFolder.h"

using testsupport::linesContain;
using testsupport::takeConsoleLines;
using namespace control;

namespace {

// A 24-bit BMP of width x height in one colour.
void writeBmp(const std::string& path, int width, int height, std::uint8_t shade) {
    // BMP rows are padded to a multiple of four bytes: 30 pixels take 90 bytes, and (90 + 3) & ~3
    // gives 92.
    const int rowBytes = (width * 3 + 3) & ~3;
    const std::uint32_t pixels = static_cast<std::uint32_t>(rowBytes * height);
    std::vector<std::uint8_t> out;
    // BMP numbers are little-endian, so the low byte goes first. u32 builds on this by writing the
    // low half before the high half.
    auto u16 = [&out](std::uint32_t v) {
        out.push_back(v & 0xFF);
        out.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    out.push_back('B');
    out.push_back('M');
    // The headers take 54 bytes, 14 for the file and 40 for the picture. That number is therefore
    // both part of the file size here and the offset of the pixels two fields on. The fields have
    // no names in the file, so their order and widths must stay exactly as written.
    u32(54 + pixels);
    u32(0);
    u32(54);
    u32(40);
    u32(static_cast<std::uint32_t>(width));
    u32(static_cast<std::uint32_t>(height));
    u16(1);
    u16(24);
    u32(0);
    u32(pixels);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    // One byte value fills all three channels and the row padding, which makes the picture a plain
    // grey.
    out.resize(out.size() + pixels, shade);
    // The stream is a temporary and closes at the end of this statement, so the file is complete
    // when the caller loads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// The live children of an element, oldest first.
std::vector<Item*> childrenOf(Item* parent) {
    // The result is a snapshot. An element without a child list gives an empty vector, and
    // children already marked destroyed are left out.
    std::vector<Item*> out;
    if (Child* list = parent->getChild()) {
        for (int i = 0; i < list->size(); ++i) {
            Item* child = list->elementAt(i);
            if (child && !child->isDestroyed()) out.push_back(child);
        }
    }
    return out;
}

template <class T = Item>
T* made(const char* className) {
    // The element comes from the class registry, as a page would make it, so the widgets must have
    // been registered by then. They are registered as ItemBase pointers, hence the step through
    // that type. The last cast gives null when the class is not a T.
    return dynamic_cast<T*>(static_cast<Item*>(static_cast<ItemBase*>(System::newClass(className))));
}

// A button that tells its click hook on the console, beside its script's "ClickToDo".
class RecordingButton : public CMyButton {
public:
    void OnClickHook() override {
        // The vector counts the clicks, and the console line lets a test compare the hook's place
        // with the output of the script.
        events.push_back("hook");
        System::Print("OnClickHook ran");
    }
    std::vector<std::string> events;
};

// Whether the console lines hold first and, later, second.
bool inOrder(const std::vector<std::string>& lines, const std::string& first, const std::string& second) {
    // The second search goes on from where the first one stopped, so a second text that appears
    // only earlier does not count. If the first text is missing, the index is already at the end
    // and the answer is false.
    std::size_t at = 0;
    while (at < lines.size() && lines[at].find(first) == std::string::npos) ++at;
    while (at < lines.size() && lines[at].find(second) == std::string::npos) ++at;
    return at < lines.size();
}

class lesson_tools_widgets : public ::testing::Test {
protected:
    // This runs again for the track bar suite, which derives from this one. The checks keep a
    // class that is already registered from being added twice.
    static void SetUpTestSuite() {
        if (System::getClassModl("item") == nullptr) System::addClass("item", new Item());
        if (System::getClassModl("img") == nullptr) System::addClass("img", new Images());
        if (System::getClassModl("images") == nullptr) System::addClass("images", new Images());
        registerTextClasses();
        pictures::installPictureReaders();
    }
    void SetUp() override {
        folder = temporary.path().string() + "/";
        window.setSize(800, 600);
        window.OnCreat();
        // Lines printed during the setup are dropped, so a test sees just its own output.
        takeConsoleLines();
    }
    void TearDown() override {
        // The elements go first, then the window, and the cached files and images last, after the
        // elements that used them.
        window.delAllChild();
        window.__tidy();
        File::releaseAllMemFile();
        Graphics::releaseAllImages();
    }
    template <class T = Item>
    T* add(const char* className, const char* name = "", Item* parent = nullptr) {
        // The name is set before the element is appended, and OnCreat runs once it has its parent.
        // The widgets' OnCreated comes later, with frame(), which is why tests can still set
        // properties on what this returns.
        T* child = made<T>(className);
        EXPECT_NE(child, nullptr) << className;
        static_cast<Item*>(child)->setName(name);
        (parent ? parent : static_cast<Item*>(&window))->append(child);
        child->OnCreat();
        return child;
    }
    void frame() { window.update(); }
    std::string picture(const char* name, int w, int h, std::uint8_t shade = 0x40) {
        const std::string path = folder + name;
        writeBmp(path, w, h, shade);
        return path;
    }
    // A missing picture counts as not shown. A test that needs the picture to exist has to check
    // the pointer as well.
    static bool shown(Images* image) { return image != nullptr && image->isVisible(); }

    testsupport::TemporaryFolder temporary;
    std::string folder;
    // Declared last, so it is destroyed first, while the temporary folder still exists.
    Window window;
};

// --- Image button ---

TEST_F(lesson_tools_widgets, AutoSetImgWithoutTheEnabledPictureSaysSoAndLoadsTheOthers) {
    // Three of the four files are written. The enabled one is left out on purpose.
    for (const char* part : {"_dis.bmp", "_over.bmp", "_click.bmp"}) picture((std::string("b") + part).c_str(), 30, 20);
    auto* button = add<CMyButton>("CMyButton");
    button->fun("AutoSetImg", (folder + "b,bmp").c_str(), nullptr);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "无法找到文件" + folder + "b_ena.bmp"));
    EXPECT_EQ(button->picture(CMyButton::kEnabled), nullptr);
    // The missing first picture must not stop the loading of the rest.
    for (auto state : {CMyButton::kDisabled, CMyButton::kOver, CMyButton::kPressed}) {
        ASSERT_NE(button->picture(state), nullptr) << state;
        EXPECT_EQ(button->picture(state)->getWidth(), 30);
    }
}

TEST_F(lesson_tools_widgets, ADisabledButtonIgnoresThePointerAndRunsNoClick) {
    const std::string base = folder + "b";
    for (const char* part : {"_ena.bmp", "_dis.bmp", "_over.bmp", "_click.bmp"}) picture((std::string("b") + part).c_str(), 30, 20);
    // This class is not registered, so the button is appended by hand and not made through add.
    auto* button = new RecordingButton();
    window.append(button);
    button->OnCreat();
    button->fun("AutoSetImg", (base + ",bmp").c_str(), nullptr);
    button->zml("void ClickToDo(){print(ClickToDo ran)}");
    // Upper case, to show that the text is compared without regard to case.
    button->fun("isEna", "FALSE", nullptr);
    frame();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_TRUE(shown(button->picture(CMyButton::kDisabled)));
    Item* area = button->effectArea();
    ASSERT_NE(area, nullptr);
    area->OnMouseOver();
    EXPECT_FALSE(button->isOver());
    // A disabled button still answers that it handled the down, but the picture must not change.
    EXPECT_TRUE(area->OnMouseDownL(nullptr, 1, 1));
    EXPECT_FALSE(shown(button->picture(CMyButton::kPressed)));
    // Cleared so that the check below covers the release alone.
    takeConsoleLines();
    EXPECT_TRUE(area->OnMouseUpL(nullptr, 1, 1));
    EXPECT_TRUE(button->events.empty());
    EXPECT_FALSE(linesContain(takeConsoleLines(), "ClickToDo ran"));
    // Any text but false enables: a click then runs the hook.
    button->fun("isEna", "no", nullptr);
    frame();
    EXPECT_TRUE(shown(button->picture(CMyButton::kEnabled)));
    EXPECT_FALSE(shown(button->picture(CMyButton::kDisabled)));
    // The pointer has to be over the button before the press, as a release counts as a click only
    // while it is there.
    area->OnMouseOver();
    EXPECT_TRUE(shown(button->picture(CMyButton::kOver)));
    area->OnMouseDownL(nullptr, 1, 1);
    EXPECT_TRUE(shown(button->picture(CMyButton::kPressed)));
    EXPECT_FALSE(shown(button->picture(CMyButton::kOver)));
    area->OnMouseUpL(nullptr, 1, 1);
    EXPECT_TRUE(shown(button->picture(CMyButton::kOver)));
    EXPECT_EQ(button->events, std::vector<std::string>{"hook"});
    // The hook for derived classes must come before the script procedure.
    EXPECT_TRUE(inOrder(takeConsoleLines(), "OnClickHook ran", "ClickToDo ran"));
    // Released away from the button: no click.
    area->OnMouseDownL(nullptr, 1, 1);
    // Leaving the area between press and release is what cancels the click.
    area->OnMouseOut();
    area->OnMouseUpL(nullptr, 1, 1);
    EXPECT_EQ(button->events.size(), 1u);
    EXPECT_TRUE(shown(button->picture(CMyButton::kEnabled)));
}

TEST_F(lesson_tools_widgets, AStripOfTwoSetsOnlyEnabledAndOverAndSizesTheArea) {
    const std::string strip = picture("strip.bmp", 40, 60);
    auto* button = add<CMyButton>("CMyButton");
    button->fun("AutoSetImg2", (strip + ",2").c_str(), nullptr);
    ASSERT_NE(button->picture(CMyButton::kEnabled), nullptr);
    ASSERT_NE(button->picture(CMyButton::kOver), nullptr);
    EXPECT_EQ(button->picture(CMyButton::kPressed), nullptr);
    EXPECT_EQ(button->picture(CMyButton::kDisabled), nullptr);
    // The strip is 60 high and holds two frames, so one frame is 30 high. Frame 0 is the enabled
    // picture and frame 1 the over picture.
    EXPECT_EQ(button->picture(CMyButton::kEnabled)->getHeight(), 30);
    EXPECT_EQ(button->picture(CMyButton::kOver)->getAniIndex(), 1);
    frame();
    // Without "EffectArea" the area is the first picture's size at 0, 0.
    ASSERT_NE(button->effectArea(), nullptr);
    EXPECT_EQ(button->effectArea()->getX(), 0);
    EXPECT_EQ(button->effectArea()->getY(), 0);
    EXPECT_EQ(button->effectArea()->getWidth(), 40);
    EXPECT_EQ(button->effectArea()->getHeight(), 30);
}

TEST_F(lesson_tools_widgets, StripsOfNoFramesAreRefused) {
    const std::string strip = picture("strip.bmp", 40, 60);
    auto* button = add<CMyButton>("CMyButton");
    for (const char* call : {"AutoSetImg2", "EnaImg2", "EnaAni"}) {
        SCOPED_TRACE(call);
        // The frame count stands in a different place in each call: last after the path in
        // "AutoSetImg2", last after the index in "EnaImg2", and before the speed in "EnaAni". The
        // zero goes to that place each time.
        const std::string args = std::string(call) == "EnaImg2" ? strip + ",0,0" : (std::string(call) == "EnaAni" ? strip + ",0,5" : strip + ",0");
        button->fun(call, args.c_str(), nullptr);
        EXPECT_TRUE(linesContain(takeConsoleLines(), "needs at least one frame"));
        EXPECT_EQ(button->picture(CMyButton::kEnabled), nullptr);
    }
    auto* number = add("CImageNum");
    number->fun("ImageSrc", (strip + ",0").c_str(), nullptr);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "needs at least one frame"));
}

TEST_F(lesson_tools_widgets, ClickOffsetMovesTheDrawingWhilePressedAndSendDownLPassesTheDownOn) {
    picture("b_ena.bmp", 30, 20);
    auto* button = add<CMyButton>("CMyButton");
    button->fun("AutoSetImg", (folder + "b,bmp").c_str(), nullptr);
    button->fun("ClickOffset", "2,3", nullptr);
    // The area is smaller than the picture here, so the checks show that the given rectangle is
    // used and not the picture's size.
    button->fun("EffectArea", "5,6,10,8", nullptr);
    frame();
    Item* area = button->effectArea();
    EXPECT_EQ(area->getX(), 5);
    EXPECT_EQ(area->getWidth(), 10);
    area->OnMouseOver();
    area->OnMouseDownL(nullptr, 1, 1);
    // getX is the element's own place and getLeft the place it is drawn at. Their difference is
    // the click offset, and it must be gone again after the release.
    EXPECT_EQ(button->getLeft() - button->getX(), 2);
    EXPECT_EQ(button->getTop() - button->getY(), 3);
    area->OnMouseUpL(nullptr, 1, 1);
    EXPECT_EQ(button->getLeft(), button->getX());
    EXPECT_EQ(button->getTop(), button->getY());
    // Handled by the area itself, or the base answer once the down is passed on.
    EXPECT_TRUE(area->OnMouseDownL(nullptr, 1, 1));
    button->fun("SendDownL", "true", nullptr);
    // A plain Item supplies the expected answer, so the test does not fix what the base handling
    // returns.
    Item plain;
    EXPECT_EQ(area->OnMouseDownL(nullptr, 1, 1), plain.OnMouseDownL(nullptr, 1, 1));
}

// The window's own mouse messages, as the display would send them: a press and release inside the click
// area is a click, one that ends outside is none.
TEST_F(lesson_tools_widgets, InjectedMouseMessagesClickTheButton) {
    picture("b_ena.bmp", 30, 20);
    picture("b_over.bmp", 30, 20, 0x50);
    auto* button = new RecordingButton();
    window.append(button);
    button->OnCreat();
    button->setPos(20, 20);
    button->setSize(30, 20);  // the page's size for it: the window finds elements inside their parents only
    button->fun("AutoSetImg", (folder + "b,bmp").c_str(), nullptr);
    // The click area has to exist before the first message, and this frame makes it.
    frame();
    HWND native = window.getHWnd();
    ASSERT_NE(native, nullptr);
    // The message carries no position, as both of its parameters are 0. The point is given through
    // the cursor, in screen coordinates, and it must be set before the message. The frame
    // afterwards lets the window take up the change before the next step.
    auto send = [&](UINT message, int x, int y) {
        POINT point{x, y};
        platform::clientToScreen(native, &point);
        platform::setCursorPos(point.x, point.y);
        window.WndProc(native, message, 0, 0);
        frame();
    };
    send(WM_MOUSEMOVE, 25, 25);
    send(WM_LBUTTONDOWN, 25, 25);
    send(WM_LBUTTONUP, 25, 25);
    EXPECT_EQ(button->events, std::vector<std::string>{"hook"});
    // The button covers 20 to 50 across and 20 to 40 down, so the press lands inside and the
    // release at 200, 200 outside.
    send(WM_LBUTTONDOWN, 25, 25);
    send(WM_MOUSEMOVE, 200, 200);
    send(WM_LBUTTONUP, 200, 200);
    EXPECT_EQ(button->events.size(), 1u);
}

// --- Grid list and tabs ---

TEST_F(lesson_tools_widgets, AGridPlacesItsCellsAndKeepsOnePressed) {
    const std::string ena = picture("cell_ena.bmp", 100, 30, 0x10);
    const std::string over = picture("cell_over.bmp", 100, 30, 0x20);
    const std::string click = picture("cell_click.bmp", 100, 30, 0x30);
    auto makeList = [&] {
        auto* list = add<CMyList>("CMyList");
        for (auto [method, value] : std::vector<std::pair<const char*, std::string>>{
                 {"RowNum", "2"}, {"ColumnNum", "3"}, {"ListWidth", "100"}, {"ListHeight", "30"},
                 {"RowDistance", "5"}, {"ColumnDistance", "10"}, {"EnaImg", ena}, {"OverImg", over}, {"ClickImg", click}}) {
            list->fun(method, value.c_str(), nullptr);
        }
        return list;
    };
    // Two equal lists, to show that a press in one leaves the pressed cell of the other alone.
    auto* first = makeList();
    auto* second = makeList();
    frame();
    ASSERT_EQ(first->cells().size(), 6u);
    // Index 5 is row 1, column 2, as cells are stored row by row: 1 * 3 + 2. Its place is 2 * (100
    // + 10) = 220 and 1 * (30 + 5) = 35.
    CMyListUnit* cell12 = first->cells()[5];
    EXPECT_EQ(cell12->getX(), 220);
    EXPECT_EQ(cell12->getY(), 35);
    EXPECT_EQ(cell12->picturePath(), ena);
    first->cells()[0]->OnMouseDownL(nullptr, 1, 1);
    second->cells()[1]->OnMouseDownL(nullptr, 1, 1);
    // The second press in the first list must release cell 0, which then shows its enabled picture
    // again.
    cell12->OnMouseDownL(nullptr, 1, 1);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(first->cells()[i]->isPressed(), i == 5) << i;
        EXPECT_EQ(second->cells()[i]->isPressed(), i == 1) << i;  // the other list keeps its own
    }
    EXPECT_EQ(first->cells()[0]->picturePath(), ena);
    // The pointer over a pressed cell must not replace the pressed picture.
    cell12->OnMouseOver();
    EXPECT_EQ(cell12->picturePath(), click);
    first->cells()[3]->OnMouseOver();
    EXPECT_EQ(first->cells()[3]->picturePath(), over);
    first->cells()[3]->OnMouseOut();
    EXPECT_EQ(first->cells()[3]->picturePath(), ena);
}

TEST_F(lesson_tools_widgets, AGridTemplateShowsInEveryCellAndHugeGridsAreRefused) {
    // The label has to be in the window before "AddItem" is called, because the name is looked up
    // at that moment.
    auto* label = add("text", "label");
    label->setSrc("lesson");
    label->setSize(40, 12);
    auto* list = add<CMyList>("CMyList");
    list->fun("RowNum", "2", nullptr);
    list->fun("ColumnNum", "3", nullptr);
    list->fun("AddItem", "label", nullptr);
    auto* huge = add<CMyList>("CMyList");
    huge->fun("RowNum", "2147483647", nullptr);
    // This text is beyond int and is read as 2147483647. The product of both counts overflows int
    // as well, so the limit is tested with numbers that would break 32-bit arithmetic.
    huge->fun("ColumnNum", "99999999999", nullptr);
    frame();
    ASSERT_EQ(list->cells().size(), 6u);
    for (CMyListUnit* cell : list->cells()) {
        bool found = false;
        // A cell also holds its picture, so the copy is picked out by the template's text and
        // width.
        for (Item* child : childrenOf(cell)) {
            if (child->getSrc() && std::string(child->getSrc()) == "lesson" && child->getWidth() == 40) found = true;
        }
        EXPECT_TRUE(found);
    }
    EXPECT_TRUE(huge->cells().empty());
    EXPECT_TRUE(linesContain(takeConsoleLines(), "more than 10000"));
}

TEST_F(lesson_tools_widgets, TabsSwapTheirPages) {
    auto* strip = add<CTabControl>("CTabControl");
    auto* pageA = add("item", "pageA");
    auto* pageB = add("item", "pageB");
    const std::string ena = picture("tab_ena.bmp", 50, 20), click = picture("tab_click.bmp", 50, 20, 0x70);
    // The order matters: the tab created first in a strip is the one that stays selected.
    auto* tabA = add<CTabControlButton>("CTabControlButton", "", strip);
    auto* tabB = add<CTabControlButton>("CTabControlButton", "", strip);
    for (auto* tab : {tabA, tabB}) {
        tab->fun("EnaImg", ena.c_str(), nullptr);
        tab->fun("ClickImg", click.c_str(), nullptr);
    }
    tabA->fun("AddItem", "pageA", nullptr);
    tabB->fun("AddItem", "pageB", nullptr);
    // Both pictures are hidden beforehand. If creating the first tab changed its pictures, one of
    // them would be visible after the frame.
    tabA->picture(CMyButton::kEnabled)->setVisible(false);
    tabA->picture(CMyButton::kPressed)->setVisible(false);
    frame();
    // The first stays selected without a picture change; its page keeps its own visibility.
    EXPECT_TRUE(tabA->isSelected());
    EXPECT_FALSE(shown(tabA->picture(CMyButton::kEnabled)));
    EXPECT_FALSE(shown(tabA->picture(CMyButton::kPressed)));
    EXPECT_TRUE(pageA->isVisible());
    EXPECT_FALSE(tabB->isSelected());
    EXPECT_FALSE(pageB->isVisible());
    EXPECT_TRUE(shown(tabB->picture(CMyButton::kEnabled)));
    tabA->OnMouseDownL(nullptr, 1, 1);  // the selected tab: nothing changes
    EXPECT_FALSE(shown(tabA->picture(CMyButton::kPressed)));
    // One press has to do both halves: select this tab with its page, and put the other one back
    // to its enabled picture with its page hidden.
    tabB->OnMouseDownL(nullptr, 1, 1);
    EXPECT_TRUE(tabB->isSelected());
    EXPECT_TRUE(shown(tabB->picture(CMyButton::kPressed)));
    EXPECT_TRUE(pageB->isVisible());
    EXPECT_FALSE(tabA->isSelected());
    EXPECT_TRUE(shown(tabA->picture(CMyButton::kEnabled)));
    EXPECT_FALSE(pageA->isVisible());
}

// --- Image number ---

TEST_F(lesson_tools_widgets, ANumberShowsItsDigitsFramesSideBySideOrCentred) {
    const std::string digits = picture("digits.bmp", 8, 120);  // ten frames of 8 x 12
    // For "305" in an element of 100 x 40 the centred row starts at 50 - 12 = 38, and its top is
    // at 20 - 6 = 14.
    struct Case {
        const char* centre;
        int firstX;
        int y;
    } cases[] = {{"false", 0, 0}, {"true", 100 / 2 - 3 * 8 / 2, 40 / 2 - 12 / 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        // A new element for each case, since the digits are built in OnCreated from the settings
        // made before it.
        auto* number = add("CImageNum");
        number->setSize(100, 40);
        number->fun("ImageSrc", (digits + ",10").c_str(), nullptr);
        number->fun("Num", "305", nullptr);
        number->fun("center", c.centre, nullptr);
        frame();
        std::vector<Images*> shownDigits;
        for (Item* child : childrenOf(number)) {
            if (auto* image = dynamic_cast<Images*>(child)) shownDigits.push_back(image);
        }
        ASSERT_EQ(shownDigits.size(), 3u);
        // The digit is the frame index, so "305" shows frames 3, 0 and 5. The 0 in the middle must
        // be drawn too.
        const int frames[3] = {3, 0, 5};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(shownDigits[i]->getAniIndex(), frames[i]);
            EXPECT_EQ(shownDigits[i]->getX(), c.firstX + i * 8);
            EXPECT_EQ(shownDigits[i]->getY(), c.y);
            EXPECT_EQ(shownDigits[i]->getHeight(), 12);
        }
    }
    auto* wrong = add("CImageNum");
    wrong->fun("ImageSrc", (digits + ",10").c_str(), nullptr);
    // The text starts with good digits, but it is refused as a whole and no digit picture may be
    // left behind.
    wrong->fun("Num", "12a", nullptr);
    frame();
    EXPECT_TRUE(linesContain(takeConsoleLines(), "请传数字"));
    EXPECT_TRUE(childrenOf(wrong).empty());
}

// --- Track bar ---

class ValueItem : public Item {
public:
    // Stands in for the element named by "CallItem". It records the values in the order they
    // arrive and leaves other calls to the base class.
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        if (code == System::hascord("GetValue")) {
            values.push_back(args ? args : "");
            return 1;
        }
        return Item::fun(code, args, caller);
    }
    using Item::fun;
    std::vector<std::string> values;
};

class lesson_tools_trackbar : public lesson_tools_widgets {
protected:
    void SetUp() override {
        lesson_tools_widgets::SetUp();
        receiver = new ValueItem();
        receiver->setName("nPlayer");
        window.append(receiver);
        bar = add<TrackBar>("TrackBar");
        // The bar is 240 wide but its track is 200 long, so a click can land on the bar and still
        // be past the track's end. With a button 20 wide the span is 180, the number behind the
        // places in the tests below.
        bar->setSize(240, 20);
        button = add<TrackBarBtn>("TrackBarBtn", "knob", bar);
        button->setSize(20, 10);
        // The button must have its width and be known to the bar before "DragBarPos" arrives,
        // because that call places it using its width.
        bar->fun("DragBarBtn", "knob", nullptr);
        bar->fun("DragBarPos", "0,5,200", nullptr);
        bar->fun("CallItem", "nPlayer", nullptr);
        frame();
        // Creating the bar already reports a value. It is dropped so that the tests see just the
        // reports they cause.
        receiver->values.clear();
        takeConsoleLines();
    }
    ValueItem* receiver = nullptr;
    TrackBar* bar = nullptr;
    TrackBarBtn* button = nullptr;
};

TEST_F(lesson_tools_trackbar, ValuesAndPlacesAgree) {
    // Values outside 0 to 10000 end at the nearer end of the track and print a message. The last
    // two rows are the int limits.
    struct Case {
        const char* value;
        int x;
        int reported;
        const char* message;
    } cases[] = {{"10000", 180, 10000, nullptr},
                 {"0", 0, 0, nullptr},
                 {"5000", 90, 5000, nullptr},
                 {"-5", 0, 0, "设定拖动条位置出错 - 数值过小"},
                 {"10001", 180, 10000, "设定拖动条位置出错 - 数值过大"},
                 {"2147483647", 180, 10000, "设定拖动条位置出错 - 数值过大"},
                 {"-2147483648", 0, 0, "设定拖动条位置出错 - 数值过小"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        bar->fun("Value", c.value, nullptr);
        // The button's update also corrects its place, so the check after a frame shows that
        // setValue chose one that needs no correction.
        frame();
        EXPECT_EQ(button->getX(), c.x);
        EXPECT_EQ(bar->reportValue(), c.reported);
        const auto lines = takeConsoleLines();
        if (c.message) {
            EXPECT_TRUE(linesContain(lines, c.message));
        }
    }
}

TEST_F(lesson_tools_trackbar, AClickCentresTheButtonWithinTheTrack) {
    // 250 is cut to the track's 200, half the button is taken off to give 190, and the span limits
    // it to 180.
    bar->OnMouseDownL(nullptr, 250, 5);
    EXPECT_TRUE(linesContain(takeConsoleLines(), "拖动条的限制长度为200"));
    EXPECT_EQ(button->getX(), 180);
    EXPECT_EQ(receiver->values.back(), "10000");
    bar->OnMouseDownL(nullptr, 100, 5);
    EXPECT_EQ(button->getX(), 90);
    EXPECT_EQ(receiver->values.back(), "5000");
    // A click before the start goes to 0 without a message, unlike one past the end.
    bar->OnMouseDownL(nullptr, -7, 5);
    EXPECT_EQ(button->getX(), 0);
    EXPECT_EQ(receiver->values.back(), "0");
}

TEST_F(lesson_tools_trackbar, ADragEndReportsToTheCalledItem) {
    button->setPos(150, 5);
    // The drag carries the button to 550. The next frame's update brings it back to 180, and the
    // report has to wait for neither a click nor a value call.
    button->OnDrag(400, 9);  // past the end, along the track only
    EXPECT_EQ(button->getY(), 5);
    frame();
    EXPECT_EQ(button->getX(), 180);
    button->OnDraged();
    EXPECT_EQ(receiver->values.back(), "10000");  // the player's volume 100
    button->OnDrag(-1000, 0);
    frame();
    EXPECT_EQ(button->getX(), 0);
    button->OnDraged();
    EXPECT_EQ(receiver->values.back(), "0");
}

TEST_F(lesson_tools_trackbar, ATrackNoLongerThanItsButtonReportsZero) {
    // Track and button are both 20 long, so the span is 0. Value 10000 has nowhere to go, and
    // reading it back must not divide by zero.
    bar->fun("DragBarPos", "0,5,20", nullptr);
    bar->fun("Value", "10000", nullptr);
    frame();
    EXPECT_EQ(button->getX(), 0);
    EXPECT_EQ(bar->reportValue(), 0);
    // Start plus length no longer fits an int, and neither does the click's distance from the
    // start. The final check asks just for a value that is not negative, without fixing which one.
    bar->fun("DragBarPos", "2147483647,5,2147483647", nullptr);
    bar->fun("Value", "10000", nullptr);
    bar->OnMouseDownL(nullptr, INT_MIN, 0);
    frame();
    EXPECT_GE(bar->reportValue(), 0);
}

}  // namespace
