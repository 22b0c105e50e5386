// Native messages injected into a headless window travel down a script-built three-level tree: mouse
// handlers deepest first, capture, a release elsewhere, key names, focus between siblings and two-byte
// characters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/items/Item.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "platform/window.h"
#include "render/windows/Window.h"
#include "render/windows/WindowInput.h"

namespace {

std::vector<std::string>& notes() {
    static std::vector<std::string> log;
    return log;
}

// Records "note(text)" calls of scripts and the character codes that reach it.
class NoteItem : public Item {
public:
    Item* clone() override { return new NoteItem(); }
    const char* getClassName() override { return "NoteItem"; }
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        if (code == System::hascord("note")) {
            notes().push_back(args ? args : "");
            return 1;
        }
        return Item::fun(code, args, caller);
    }
    using Item::fun;
    bool OnKeyChar(int key) override {
        char text[32];
        std::snprintf(text, sizeof text, "%s char %X", getName() ? getName() : "-", static_cast<unsigned>(key));
        notes().push_back(text);
        return false;
    }
};

const char* const kTree =
    "new noteitem{name=outer;pos(10,10);size(150,100);"
    "  void OnMouseDownL(){note(outer down)} void OnMouseUpL(){note(outer up)} void OnClick(){note(outer click)}"
    "  new noteitem{name=middle;pos(10,10);size(100,60);"
    "    void OnMouseDownL(){note(middle down)} void OnMouseUpL(){note(middle up)}"
    "    new noteitem{name=inner;pos(5,5);size(30,20);"
    "      void OnMouseDownL(){note(inner down)} void OnMouseUpL(){note(inner up)} void OnClick(){note(inner click)}"
    "      void OnKeyDown_F8(){note(inner F8)} void OnFocus(){note(inner focus)}"
    "      void OnLostFocus(){note(inner lost focus)}}}}"
    "new noteitem{name=sibling;pos(170,10);size(20,20);"
    "  void OnFocus(){note(sibling focus)} void OnMouseUpL_Lost(){note(sibling lost up)}}";

class ElementEvents : public ::testing::Test {
protected:
    void SetUp() override {
        static const bool registered = System::addClass("noteitem", new NoteItem());
        (void)registered;
        window_ = new Window();
        window_->setSize(200, 150);
        window_->OnCreat();
        ASSERT_NE(window_->getHWnd(), nullptr);
        Zml::run(kTree, nullptr, window_);
        notes().clear();
        window_input::resetCharacter();
    }
    void TearDown() override {
        window_->delAllChild();
        window_->__tidy();
        window_->del();
        delete window_;
    }
    // Puts the cursor at a client point of the window and sends the button message.
    void button(UINT message, int x, int y) {
        POINT point{x, y};
        platform::clientToScreen(window_->getHWnd(), &point);
        platform::setCursorPos(point.x, point.y);
        window_->WndProc(window_->getHWnd(), message, 0, 0);
    }
    void send(UINT message, WPARAM wParam) { window_->WndProc(window_->getHWnd(), message, wParam, 0); }
    Item* element(const char* name) { return window_->find(name, true); }

    Window* window_ = nullptr;
};

using Notes = std::vector<std::string>;

}  // namespace

TEST_F(ElementEvents, ButtonHandlersRunDeepestFirst) {
    ASSERT_NE(element("inner"), nullptr);
    // Client (30, 30) lies in inner (25..55, 25..45), middle and outer.
    button(WM_LBUTTONDOWN, 30, 30);
    EXPECT_EQ(notes(), (Notes{"inner focus", "inner down", "middle down", "outer down"}));
    notes().clear();
    button(WM_LBUTTONUP, 30, 30);
    EXPECT_EQ(notes(), (Notes{"inner up", "inner click", "middle up", "outer up", "outer click"}));
    // Outside inner but inside middle: inner sees nothing.
    notes().clear();
    button(WM_LBUTTONDOWN, 100, 60);
    EXPECT_EQ(notes(), (Notes{"middle down", "outer down"}));
}

TEST_F(ElementEvents, CaptureStopsTheEventAtTheCapturingElement) {
    element("middle")->setCaptureMouse(true);
    button(WM_LBUTTONDOWN, 30, 30);
    EXPECT_EQ(notes(), (Notes{"inner focus", "inner down", "middle down"}));
}

TEST_F(ElementEvents, AReleaseOnAnElementNotPressedIsLost) {
    button(WM_LBUTTONDOWN, 30, 30);
    notes().clear();
    // The release lands on the sibling (client 180, 20), which was never pressed.
    button(WM_LBUTTONUP, 180, 20);
    EXPECT_EQ(notes(), (Notes{"sibling lost up"}));
    EXPECT_NE(element("inner")->getMouseDown(), 0u);
}

TEST_F(ElementEvents, KeyNamesShiftFromF7On) {
    send(WM_KEYDOWN, VK_F7);
    EXPECT_EQ(notes(), (Notes{"inner F8"}));
    notes().clear();
    send(WM_KEYDOWN, VK_F8);
    send(WM_KEYDOWN, VK_F12);
    EXPECT_TRUE(notes().empty());
    struct Case {
        int key;
        const char* name;
    } cases[] = {{13, "ENTER"}, {27, "ESC"}, {32, "SPACE"}, {112, "F1"}, {117, "F6"},
                 {118, "F8"},   {121, "F11"}, {122, ""},      {123, ""},   {65, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_STREQ(ItemEvent::keyName(c.key), c.name);
    }
}

TEST_F(ElementEvents, FocusMovesBetweenSiblings) {
    button(WM_LBUTTONDOWN, 30, 30);
    button(WM_LBUTTONUP, 30, 30);
    EXPECT_TRUE(element("inner")->isFocus());
    EXPECT_TRUE(element("outer")->isFocus());
    notes().clear();
    button(WM_LBUTTONDOWN, 180, 20);
    EXPECT_EQ(notes(), (Notes{"inner lost focus", "sibling focus"}));
    EXPECT_FALSE(element("inner")->isFocus());
    EXPECT_FALSE(element("outer")->isFocus());
    EXPECT_TRUE(element("sibling")->isFocus());
}

TEST_F(ElementEvents, TwoByteCharactersArriveAsOneCodeWithTheLeadByteLow) {
    send(WM_CHAR, 0xB0);
    EXPECT_TRUE(notes().empty());
    // A key between the two halves leaves the lead byte waiting.
    send(WM_KEYDOWN, 'A');
    send(WM_CHAR, 0xA1);
    send(WM_CHAR, 'x');
    EXPECT_EQ(notes(), (Notes{"outer char A1B0", "middle char A1B0", "inner char A1B0", "sibling char A1B0",
                              "outer char 78", "middle char 78", "inner char 78", "sibling char 78"}));
}

TEST(CharacterAssembly, OnlyBytesFrom81ToFEWaitForASecondHalf) {
    struct Case {
        unsigned first;
        int expected;  // what the first byte gives alone, or with 0x41 after it when it waited
    } cases[] = {
        {0x80, 0x80}, {0x81, 0x4181}, {0xA1, 0x41A1}, {0xFE, 0x41FE}, {0xFF, 0xFF}, {0x7F, 0x7F}, {0x141, 0x41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.first);
        window_input::resetCharacter();
        int code = window_input::assembleCharacter(c.first);
        if (code == -1) code = window_input::assembleCharacter(0x41);
        EXPECT_EQ(code, c.expected);
        // Nothing stays waiting after a whole character.
        EXPECT_EQ(window_input::assembleCharacter('z'), 'z');
    }
    window_input::resetCharacter();
}

TEST_F(ElementEvents, HiddenElementsAndOtherWindowsGetNoButtons) {
    element("inner")->setVisible(false);
    button(WM_LBUTTONDOWN, 30, 30);
    EXPECT_EQ(notes(), (Notes{"middle down", "outer down"}));
    notes().clear();
    Window other;
    other.setVisible(true);
    window_input::setAlwaysActiveWindow(&other);
    button(WM_LBUTTONDOWN, 100, 60);
    window_input::setAlwaysActiveWindow(nullptr);
    EXPECT_TRUE(notes().empty());
}
