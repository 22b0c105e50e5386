// Edit mode through the developer menu's commands, its keys, and the markup and script views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HtmlTestSupport.h"
#include "elements/html/HtmlElements.h"
#include "platform/window.h"
#include "render/windows/Window.h"
#include "core/system/String.h"

namespace {

// Drives the edit mode of a TypeSet2 element: command messages of the developer menu switch it on
// and off, key codes change the children around a caret, and developerView writes the page as
// markup or as script. A command is taken only by the element whose menu was opened, so openMenu
// has to come before OnAcceptWndMsg. The caret is an item registered with the window, and the
// tests follow an edit by comparing the source texts of the children.
constexpr UINT kWmCommand = 0x111;
constexpr int kEditVkControl = 0x11;

class Edit : public htmltest::PageTest {
protected:
    // Gives null when the page did not load or when "ts" is missing or of another class, so
    // callers assert the result before using it.
    TypeSet2* document(const char* markup) {
        Item* page = load(markup);
        return page ? dynamic_cast<TypeSet2*>(page->find("ts", true)) : nullptr;
    }
    // Opens the developer menu of element with Ctrl held (as a Ctrl+right click does).
    static bool openMenu(TypeSet2* element, bool ctrl = true) {
        // The key state belongs to the platform layer, not to the element. It is released again
        // before returning, so that later calls do not see Ctrl as held.
        platform::setKeyDown(kEditVkControl, ctrl);
        const bool opened = element->OnMouseUpR(nullptr, 0, 0);
        platform::setKeyDown(kEditVkControl, false);
        return opened;
    }
    // Lists the children's source texts in order. A parent without a child list gives an empty
    // result, an empty slot is skipped, and an element without source text counts as "?".
    static std::vector<std::string> texts(Item* parent) {
        std::vector<std::string> out;
        Child* child = parent->getChild();
        for (int i = 0; child && i < child->size(); ++i) {
            Item* element = child->elementAt_Activee(i);
            if (element) out.push_back(element->getSrc() ? element->getSrc() : "?");
        }
        return out;
    }
};

TEST_F(Edit, MenuCommandTogglesEditModeOnlyForItsTarget) {
    TypeSet2* ts = document("<html><typeset name=ts width=200 height=80>ab</typeset><typeset name=other></typeset></html>");
    ASSERT_NE(ts, nullptr);
    auto* other = dynamic_cast<TypeSet2*>(pages_.back()->find("other", true));
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(openMenu(ts, false)) << "without Ctrl a right click is not the menu";
    ASSERT_TRUE(openMenu(ts));
    EXPECT_FALSE(other->OnAcceptWndMsg(kWmCommand, 32792, 0)) << "another document's menu";
    EXPECT_TRUE(ts->OnAcceptWndMsg(kWmCommand, 32792, 0));
    EXPECT_NE(ts->getEdit(), nullptr);
    // Being the menu's target is not enough: a command number the element does not handle is still
    // refused.
    EXPECT_FALSE(ts->OnAcceptWndMsg(kWmCommand, 32780, 0));
    // The menu is not opened again, so the target outlasts a command. The same number now switches
    // edit mode off.
    EXPECT_TRUE(ts->OnAcceptWndMsg(kWmCommand, 32792, 0));
    EXPECT_EQ(ts->getEdit(), nullptr);
}

TEST_F(Edit, AMenuTargetThatWasDestroyedDoesNotPassToTheNextDocumentAtItsAddress) {
    // The same storage holds one document after the other, as the heap may give it again.
    void* storage = ::operator new(sizeof(TypeSet2));
    // Placement new puts the object into storage the test owns, so the destructor is called by
    // hand and the storage is released separately at the end.
    auto* first = new (storage) TypeSet2();
    ASSERT_TRUE(openMenu(first));
    // Destruction has to clear the remembered menu target. Otherwise the second document, at the
    // same address, would be taken for the first and would accept its command.
    first->~TypeSet2();
    auto* second = new (storage) TypeSet2();
    EXPECT_FALSE(second->OnAcceptWndMsg(kWmCommand, 32792, 0)) << "the command belonged to the document that went";
    EXPECT_EQ(second->getEdit(), nullptr);
    second->~TypeSet2();
    ::operator delete(storage);
}

TEST_F(Edit, KeysEditAroundTheCaret) {
    TypeSet2* ts = document("<html><typeset name=ts width=200 height=80>abc</typeset></html>");
    ASSERT_NE(ts, nullptr);
    ts->enableEdit(true);
    ts->setFocus(true);
    // The text has been split into one child per character, which is why a caret can stand between
    // two letters.
    ASSERT_EQ(texts(ts), (std::vector<std::string>{"a", "b", "c"}));
    Window* window = ts->getWindow();
    ASSERT_NE(window, nullptr);
    // The caret item is the one behind the insertion point: typed text goes in before "b", and
    // Backspace removes the item in front of it.
    window->setConnectCursorItem(ts->getChild()->elementAt(1));  // before "b"
    // The steps share one document, so each starts from the texts and caret the previous one left;
    // reordering them changes what must be expected.
    struct Step {
        const char* name;
        // Code 8 occurs both as a key and as a character. Only the key deletes, so a Backspace
        // press that delivers both removes one element.
        bool isChar;
        // A two-byte character carries its first byte in the low half: 0xD0D6 becomes the bytes D6
        // D0.
        int code;
        std::vector<std::string> texts;
        const char* caret;  // the caret element's text afterwards
    } steps[] = {
        {"a GBK character is one two-byte run", true, 0xD0D6, {"a", "\xD6\xD0", "b", "c"}, "b"},
        {"'}' is one byte", true, '}', {"a", "\xD6\xD0", "}", "b", "c"}, "b"},
        {"Left moves the caret back", false, 37, {"a", "\xD6\xD0", "}", "b", "c"}, "}"},
        {"Right moves it on", false, 39, {"a", "\xD6\xD0", "}", "b", "c"}, "b"},
        {"Backspace removes the element before the caret", false, 8, {"a", "\xD6\xD0", "b", "c"}, "b"},
        {"Delete removes the caret's element", false, 46, {"a", "\xD6\xD0", "c"}, "c"},
        {"a Backspace character changes nothing", true, 8, {"a", "\xD6\xD0", "c"}, "c"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.isChar) {
            ts->OnKeyChar(step.code);
        } else {
            ts->OnKeyDown(step.code);
        }
        ts->__tidy();
        EXPECT_EQ(texts(ts), step.texts);
        Item* caret = window->getConnectCursorItem();
        ASSERT_NE(caret, nullptr);
        EXPECT_STREQ(caret->getSrc(), step.caret);
    }
    // The window must not go on pointing at an item of this page once the test is over.
    window->setConnectCursorItem(nullptr);
}

TEST_F(Edit, MarkupAndScriptViewsOfThePage) {
    TypeSet2* ts = document("<html><typeset name=ts width=200 height=80><img name=pic></typeset></html>");
    ASSERT_NE(ts, nullptr);
    ASSERT_TRUE(openMenu(ts));
    String markup;
    // Command 32791 gives the page as markup and 32793 as script. Each opens with a generated
    // notice naming the source file, in the comment form of its own language.
    ts->developerView(32791, markup);
    // rfind with position 0 can match only at the very start, so this is a test for a prefix.
    EXPECT_EQ(markup.getString().rfind("<!--以下代码为程序自动生成源文件:page.htm-->\r\n", 0), 0u) << markup.c_str();
    EXPECT_NE(markup.getString().find("pic"), std::string::npos) << markup.c_str();
    String script;
    ts->developerView(32793, script);
    EXPECT_EQ(script.getString().rfind("/*以下代码为程序自动生成源文件:page.htm*/\r\n", 0), 0u) << script.c_str();
    EXPECT_NE(script.getString().find("new "), std::string::npos) << script.c_str();
}

}  // namespace
