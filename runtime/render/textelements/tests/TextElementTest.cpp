// The text and edit elements as scripts build them: zoom, focus and Tab order, the typing rules of the
// field, the caret element, the script vocabulary and writing the element back as script.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/items/Child.h"
#include "core/items/Event.h"
#include "core/script/Zml.h"
#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/textinput.h"
#include "platform/window.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"

namespace {

constexpr int VK_SHIFT_KEY = 0x10;
// The GBK lead byte 0xD6 sits in the low half and the trail byte 0xD0 in the high half, giving
// 0xD0D6, the byte order that KEY_CHAR expects for a two-byte character.
constexpr int kZhong = 0xD6 | (0xD0 << 8);

// Gives each test a fresh 300 by 200 root item. Tests build their elements from script below it
// and send input through the root, so the tree's own routing decides which edit gets a key.
class TextElements : public ::testing::Test {
protected:
    void SetUp() override {
        // The class registry outlasts a single test, so the base class is added only when it is
        // not there yet.
        if (System::getClassModl("item") == nullptr) System::addClass("item", new Item());
        registerTextClasses();
        root_ = new Item();
        root_->setSize(300, 200);
    }
    void TearDown() override {
        // Key state belongs to the platform layer and not to the tree; the Tab test ends with
        // Shift still down, which would turn a later Tab around.
        platform::setKeyDown(VK_SHIFT_KEY, false);
        root_->delAllChild();
        root_->__tidy();
        delete root_;
        // The target is a process-wide raw pointer that may still name an edit deleted with the
        // tree above, so it is cleared before the next test can send a character to it.
        Text::KEYCHARITEM = nullptr;
    }
    // Builds the elements and gives them their first update, in which they finish their creation.
    void run(const char* script) {
        Zml::run(script, nullptr, root_);
        root_->update();
    }
    // Gives null both when the name is not found and when the element is no Text; an Edit passes,
    // since it derives from Text.
    Text* text(const char* name) { return dynamic_cast<Text*>(root_->find(name, true)); }
    // A character as the window sends it into the tree.
    void typeChar(int code) {
        Event event(WM_CHAR, code, 0);
        root_->outEvent(&event, true, false);
    }
    // Editing keys such as Backspace (8) and End (35) take this path, apart from the characters
    // that typeChar sends.
    void keyDown(int key) {
        Event event(WM_KEYDOWN, key, 0);
        root_->outEvent(&event, true, false);
    }
    Item* root_ = nullptr;
};

const char* const kThreeEdits =
    "new edit{name=first;pos(10,10);size(100,20)}"
    "new edit{name=second;pos(10,40);size(100,20)}"
    "new edit{name=third;pos(10,70);size(100,20)}";

TEST_F(TextElements, ZoomKeepsHeightsAboveThree) {
    struct Case {
        int percent;
        int height;
    };
    // The font starts 16 high. 50 percent gives 8 and 200 percent gives 32, while 10 percent would
    // give 1 and -50 percent a negative height, so both of those leave 16 in place.
    const Case cases[] = {{10, 16}, {50, 8}, {200, 32}, {-50, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        run("new text{name=t;font(宋体,8,16)}");
        Text* t = text("t");
        ASSERT_NE(t, nullptr);
        t->setZoom(c.percent);
        EXPECT_EQ(t->getFontHeight(), c.height);
        // The next case uses the same name, so the old element has to go first; the new one starts
        // again at height 16.
        root_->delAllChild();
        root_->__tidy();
    }
}

TEST_F(TextElements, FontWithTwoArgumentsChangesNothing) {
    // The first call sets height 20. The second lacks the height argument and must be ignored as a
    // whole, so 20 stays; the 30 stands where the width goes.
    run("new text{name=t;font(宋体,8,20);font(宋体,30)}");
    EXPECT_EQ(text("t")->getFontHeight(), 20);
}

TEST_F(TextElements, TabMovesTheFocusRoundTheEditFields) {
    run(kThreeEdits);
    Text* first = text("first");
    Text* third = text("third");
    // Starting at the last field makes the first Tab wrap round to the first one; Tab with Shift
    // then wraps back from the first to the third.
    third->fun("hot", "true", nullptr);
    typeChar('\t');
    EXPECT_TRUE(first->isFocus());
    EXPECT_FALSE(third->isFocus());
    EXPECT_EQ(Text::KEYCHARITEM, first);
    platform::setKeyDown(VK_SHIFT_KEY, true);
    typeChar('\t');
    EXPECT_TRUE(third->isFocus());
    EXPECT_FALSE(first->isFocus());
}

TEST_F(TextElements, HotFocusesExactlyOneEditThatThenReceivesCharacters) {
    run(kThreeEdits);
    text("first")->fun("hot", "true", nullptr);
    // Taking the focus here must also take it from the first edit, which the loop below checks
    // along with the text of all three.
    text("second")->fun("hot", "true", nullptr);
    typeChar('a');
    typeChar(kZhong);
    const char* names[] = {"first", "second", "third"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const bool chosen = std::string(name) == "second";
        EXPECT_EQ(text(name)->isFocus(), chosen);
        EXPECT_EQ(std::string(text(name)->getSrc()), chosen ? "a中" : "");
    }
    // Backspace comes as a key, not as a character.
    typeChar(8);
    EXPECT_EQ(std::string(text("second")->getSrc()), "a中");
    // One Backspace removes both bytes of the last character: three bytes become the single "a",
    // with no stray lead byte left behind.
    keyDown(8);
    EXPECT_EQ(std::string(text("second")->getSrc()), "a");
}

TEST_F(TextElements, AnEditThatIsNotTheCharacterTargetIgnoresKeys) {
    run(kThreeEdits);
    Text* first = text("first");
    first->setFocus(true);
    // Set after the focus, because taking the focus can move the target as well. This leaves the
    // focus on one edit and the character target on another.
    Text::KEYCHARITEM = text("second");
    typeChar('x');
    EXPECT_EQ(std::string(first->getSrc()), "");
}

TEST_F(TextElements, FieldTypingRules) {
    struct Case {
        const char* script;
        std::vector<int> typed;
        const char* result;
    };
    // Each row types its codes in order and gives the text that remains. With maxsize=3, 'a' and
    // 'b' use two bytes, the two-byte character would make four and is refused whole, 'c' still
    // fits as the third, and 'd' is refused. A maxsize of -1 sets no limit. The password field
    // drops the two-byte character and '-' but takes '_', and onlynumber drops the letter and the
    // second point.
    const Case cases[] = {
        {"password=true", {'a', kZhong, '_', '-', '9'}, "a_9"},
        {"maxsize=-1", {'a', 'b', kZhong, 'c'}, "ab中c"},
        {"maxsize=3", {'a', 'b', kZhong, 'c', 'd'}, "abc"},
        {"onlynumber=true", {'-', '1', 'a', '.', '2', '.'}, "-1.2"},
        {"", {1, 7, 'z'}, "z"},  // control characters are not typed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        run((std::string("new edit{name=e;pos(0,0);size(200,20);") + c.script + "}").c_str());
        text("e")->fun("hot", "true", nullptr);
        for (int code : c.typed) typeChar(code);
        EXPECT_EQ(std::string(text("e")->getSrc()), c.result);
        root_->delAllChild();
        root_->__tidy();
    }
}

TEST_F(TextElements, EnterAndEscapeRunTheirHandlers) {
    // The variable starts as "none", so a handler that did not run shows up in the checks. OnEnter
    // stores its argument, which is expected to be the text of the field.
    run("new edit{name=e;size(100,20);var seen=none;"
        "void OnEnter(t){seen=t} void OnEsc(){seen=esc}}");
    Text* e = text("e");
    e->fun("hot", "true", nullptr);
    typeChar('a');
    typeChar(kZhong);
    typeChar(13);
    EXPECT_STREQ(e->getVarString("seen"), "a中");
    typeChar(27);
    EXPECT_STREQ(e->getVarString("seen"), "esc");
    // Neither 13 nor 27 may end up in the text, although both arrive as characters.
    EXPECT_EQ(std::string(e->getSrc()), "a中");
}

TEST_F(TextElements, CaretFollowsTheEngineAndBlinksOnlyWithAPeriod) {
    run("new edit{name=e;pos(20,30);size(100,20)}");
    Text* e = text("e");
    ASSERT_NE(e->caret(), nullptr);
    e->fun("hot", "true", nullptr);
    e->fun("selectall", "false", nullptr);
    typeChar('a');
    typeChar('b');
    Cursor* caret = e->caret();
    EXPECT_TRUE(caret->isShown());
    // The caret lives in the edit's parent, so its position includes that of the edit: x is 20
    // plus two characters of 8 pixels, and y is the edit's own 30.
    EXPECT_EQ(caret->getX(), 20 + 16);
    EXPECT_EQ(caret->getY(), 30);
    EXPECT_EQ(caret->getHeight(), 16);

    struct Case {
        int period;
        bool blinks;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}}) {
        SCOPED_TRACE(c.period);
        e->setCursordelay(c.period);
        // Each case starts from a shown caret, so a hidden one seen below comes from the blinking
        // and not from the case before.
        caret->setShowCursor(true);
        bool sawHidden = false;
        // Each sleep is longer than the 1 ms period, so a blinking caret soon shows its hidden
        // half and ends the loop early. With period 0 all 20 updates must pass with the caret
        // visible.
        for (int i = 0; i < 20 && !sawHidden; ++i) {
            platform::sleepMs(3);
            caret->OnUpdate(static_cast<std::uint32_t>(i));
            sawHidden = !caret->isVisible();
        }
        EXPECT_EQ(sawHidden, c.blinks);
    }
    // Losing the focus hides the caret.
    e->setFocus(false);
    EXPECT_FALSE(caret->isShown());
}

TEST_F(TextElements, CaretAndEditMayGoInEitherOrder) {
    run("new edit{name=e;size(100,20)}");
    Text* e = text("e");
    ASSERT_NE(e->caret(), nullptr);
    Item* caret = e->caret();
    // Taking the caret out of the root first keeps the root from reaching a deleted child at
    // teardown. Deleting it must then clear the edit's pointer, or the edit's own deletion would
    // follow a dangling one.
    root_->remove(caret);
    delete caret;
    EXPECT_EQ(e->caret(), nullptr);
    root_->remove(e);
    delete e;  // no caret left to reach
}

TEST_F(TextElements, CopyAndPasteThroughTheClipboard) {
    run("new edit{name=e;size(200,20)}");
    Text* e = text("e");
    e->setSrc("中文 text");
    e->fun("hot", "true", nullptr);  // taking the focus selects everything
    // Ctrl with C or V arrives as the control character 3 or 22. Ctrl (0x11) is held only around
    // that character, so the End key between the two is sent without it.
    const auto ctrl = [this](int code) {
        platform::setKeyDown(0x11, true);
        typeChar(code);
        platform::setKeyDown(0x11, false);
    };
    ctrl(3);
    std::string clip;
    ASSERT_EQ(platform::getClipboardText(clip), platform::ClipboardRead::Text);
    EXPECT_EQ(clip, "中文 text");
    keyDown(35);  // End
    ctrl(22);
    EXPECT_EQ(std::string(e->getSrc()), "中文 text中文 text");
}

TEST_F(TextElements, WritesOnlyWhatDiffersAndNeverAPassword) {
    run("new text{name=plain;pos(3,4);src=hello}"
        "new edit{name=secret;pos(5,6);password=true;maxsize=8;xcenter=true;src=abc}");
    String plain;
    text("plain")->getZmlstring("", &plain);
    // The exact match also shows that the name is not written and that the tag is left open after
    // the last property.
    EXPECT_EQ(std::string(plain.c_str()), "<text pos=\"3,4\";src=\"hello\";");
    String secret;
    text("secret")->getZmlstring("", &secret);
    const std::string written = secret.c_str();
    // The password text must not appear anywhere in the output; the properties are looked up one
    // by one, so their order is not fixed here.
    EXPECT_EQ(written.find("abc"), std::string::npos) << written;
    EXPECT_NE(written.find("password=true;"), std::string::npos) << written;
    EXPECT_NE(written.find("maxsize=8;"), std::string::npos) << written;
    EXPECT_NE(written.find("xcenter=true;"), std::string::npos) << written;
}

// The setters a plug-in calls in code leave a text as its script word does: the same written form.
TEST_F(TextElements, SettersActAsTheirScriptWords) {
    struct Case {
        const char* word;
        // The lambdas below capture nothing, so they convert to plain function pointers.
        void (*set)(Text*);
    };
    const Case cases[] = {
        {"maxsize=8", [](Text* t) { t->setMaxsize(8); }},
        {"xcenter=true", [](Text* t) { t->setXcenter(1); }},
        {"ycenter=true", [](Text* t) { t->setYcenter(1); }},
        {"drawstartx=6", [](Text* t) { t->setDrawstartx(6); }},
        {"choicebkcolor=#102030", [](Text* t) { t->setChoicebkcolor("#102030"); }},
        {"autoenter=true", [](Text* t) { t->setAutoenter(1); }},
        {"autoheight=true", [](Text* t) { t->setAutoheight(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Three texts with the same src: one set by script word, one to be set in code, one left
        // alone. Their names differ, but names are not written, so the written forms can be
        // compared directly.
        run((std::string("new text{name=byword;src=abc;") + c.word + "}new text{name=bycode;src=abc}" +
             "new text{name=plain;src=abc}")
                .c_str());
        c.set(text("bycode"));
        root_->update();
        String byWord, byCode, plain;
        text("byword")->getZmlstring("", &byWord);
        text("bycode")->getZmlstring("", &byCode);
        text("plain")->getZmlstring("", &plain);
        EXPECT_EQ(std::string(byCode.c_str()), byWord.c_str());
        // Without this check, a property that is never written would let the comparison above
        // pass.
        EXPECT_NE(std::string(byCode.c_str()), plain.c_str()) << "the setter changed nothing";
        root_->delAllChild();
        root_->__tidy();
    }
}

TEST_F(TextElements, SizesItselfToItsTextUnlessSized) {
    run("new text{name=free;src=abcd}new text{name=fixed;size(50,30);src=abcdefghijkl}");
    // Four characters of 8 pixels plus one make 33 wide, and the 16 pixel line plus one makes 17
    // high. The sized text keeps its 50 although its content measures 96.
    EXPECT_EQ(text("free")->getWidth(), 4 * 8 + 1);
    EXPECT_EQ(text("free")->getHeight(), 16 + 1);
    EXPECT_EQ(text("fixed")->getWidth(), 50);
    EXPECT_EQ(text("fixed")->getTextAllWidth(), 12 * 8);
}

TEST(EditCursorElement, KeepsItsStateAndDoesNothingInTheUpdate) {
    auto* caret = new EditCursor();
    EXPECT_EQ(caret->getWidth(), 2);
    EXPECT_EQ(caret->getHeight(), 12);
    EXPECT_FALSE(caret->isVisible());
    EXPECT_EQ(caret->getCursordelay(), 500);
    caret->setCursorcolor("#ff0000");
    // The script colour is written red first, while the stored value has red in the lowest byte.
    EXPECT_EQ(caret->getCursorcolor(), 0x0000FF);
    caret->setShowCursor(true);
    caret->setCursordelay(1);
    // Every pass sleeps longer than the 1 ms delay, so a caret that blinked by itself would be
    // caught hidden.
    for (std::uint32_t pass = 1; pass < 5; ++pass) {
        platform::sleepMs(2);
        caret->OnUpdate(pass);
        EXPECT_TRUE(caret->isVisible());
    }
    caret->setShowCursor(false);
    EXPECT_FALSE(caret->isVisible());
    delete caret;
}

TEST(TextInputMethod, FollowsTheFocusedEditAndItsCaret) {
    registerTextClasses();
    auto* window = new Window();
    window->setSize(200, 100);
    // The window handle exists only after this call, and the input method state is read by that
    // handle.
    window->OnCreat();
    HWND hwnd = window->getHWnd();
    ASSERT_NE(hwnd, nullptr);
    Zml::run("new edit{name=plain;pos(10,10);size(100,20)}new edit{name=secret;pos(10,40);size(100,20);password=true}",
             nullptr, window);
    window->update();
    auto* plain = dynamic_cast<Text*>(window->find("plain", true));
    auto* secret = dynamic_cast<Text*>(window->find("secret", true));
    ASSERT_TRUE(plain && secret);
    plain->fun("hot", "true", nullptr);
    EXPECT_TRUE(platform::textInputState(hwnd).enabled);
    // The input-language change sets the composition font of the focused edit.
    Event change(0x51, 0, 0);
    plain->OnEvent(0x51, &change);
    // These are the 8 by 16 size and normal weight of an edit whose script sets no font.
    EXPECT_EQ(platform::textInputState(hwnd).fontHeight, 16);
    EXPECT_EQ(platform::textInputState(hwnd).fontWidth, 8);
    EXPECT_EQ(platform::textInputState(hwnd).fontWeight, 400);
    // The composition window goes where the caret is.
    plain->caret()->OnUpdate(1);
    int x = 0;
    int y = 0;
    plain->caret()->getPosOfWindow(x, y);
    EXPECT_EQ(platform::textInputState(hwnd).x, x);
    EXPECT_EQ(platform::textInputState(hwnd).y, y);
    // A password field takes no composed characters.
    secret->fun("hot", "true", nullptr);
    // The state belongs to the window, so moving the focus between two edits in it must switch
    // composition off again.
    EXPECT_FALSE(platform::textInputState(hwnd).enabled);
    window->delAllChild();
    window->__tidy();
    window->del();
    delete window;
}

}  // namespace
