// The editor driven by keys, mouse and code, headless, with the in-process clipboard.
#include <gtest/gtest.h>

#include <functional>

#include "core/system/String.h"
#include "core/system/System.h"
#include "platform/clipboard.h"
#include "platform/window.h"
#include "render/graphics/Graphics.h"
#include "render/textelements/Text.h"
#include "richtext/Registration.h"
#include "richtext/RichEdit.h"
#include "RichTextFixture.h"

using namespace richtext_test;

namespace {

// Drives a RichEdit inside a 400 by 300 parent through its key, mouse and script entry points,
// then reads the result from its children, its state and the clipboard. The fixture builds a new
// parent and editor for a test, and text() turns the children into a string that can be compared.
// The helpers send input to edit_ directly, so a test that makes further editors must call those
// itself. Shift and Control live in the platform layer and are shared by all editors, so a test
// that presses one by hand has to release it after the event.
class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        // A Shift left down by an earlier test would turn a plain arrow key into a selection, so
        // both modifiers are released before and after the test.
        platform::setKeyDown(VK_SHIFT, false);
        platform::setKeyDown(VK_CONTROL, false);
        parent_ = new Item();
        parent_->setSize(400, 300);
        edit_ = makeEditor();
    }
    void TearDown() override {
        platform::setKeyDown(VK_SHIFT, false);
        platform::setKeyDown(VK_CONTROL, false);
        destroy(parent_);
    }
    // The editor joins the parent before OnCreated and OnFocus run, so both find it in the tree.
    // Calling this again puts another editor beside edit_, and the parent owns them all.
    RichEdit* makeEditor() {
        auto* e = new RichEdit();
        e->setSize(200, 100);
        parent_->append(e, nullptr, 1);
        e->OnCreated();
        e->OnFocus();
        return e;
    }
    // The editor's text without the end marker.
    std::string text(RichEdit* e = nullptr) {
        // describe() leaves out the caret but shows the end marker as one last byte, and that byte
        // is cut here.
        std::string all = describe(e ? e : edit_);
        return all.substr(0, all.size() - 1);
    }
    void type(const char* bytes) {
        // The cast keeps bytes above 0x7F from becoming negative codes. A double-byte character
        // that should arrive as a single code cannot be sent this way.
        for (const char* p = bytes; *p; ++p) edit_->OnKeyChar(static_cast<unsigned char>(*p));
    }
    // Shift is held only around this one event, and Control stays as the test set it. The codes
    // are Windows virtual keys: 8 Backspace, 33 and 34 Page Up and Down, 35 End, 36 Home, 37 to 40
    // Left, Up, Right, Down.
    void key(int code, bool shift = false) {
        platform::setKeyDown(VK_SHIFT, shift);
        edit_->OnKeyDown(code);
        platform::setKeyDown(VK_SHIFT, false);
    }
    void appendText(const char* t) {
        // appentString is given a writable buffer, so the literal is copied first.
        std::string copy(t);
        edit_->appentString(copy.data());
    }
    int selLo() { return edit_->getSelectStartIndex(); }
    int selHi() { return edit_->getSelectEndIndex(); }
    // The index counts the elements before the caret, with a line break as one: in "ab", break,
    // "cd" the place before c is 3.
    int caretIndex() { return edit_->editState()->caretIndex; }

    Item* parent_ = nullptr;
    // Not owned: it goes when destroy() frees the parent.
    RichEdit* edit_ = nullptr;
};

}  // namespace

TEST_F(Editor, CreationAddsTheEndMarkerAndTheCaret) {
    auto kids = children(edit_);
    ASSERT_EQ(kids.size(), 2u);
    EXPECT_EQ(kids[0], static_cast<Item*>(edit_->editState()->endMarker));
    EXPECT_EQ(kids[1], static_cast<Item*>(edit_->caret()));
    // The count takes in the end marker and the caret, so a text of n characters gives n + 2.
    EXPECT_EQ(edit_->getCount(), 2);
    EXPECT_EQ(edit_->getObjectType(), richtext::kKeyboardInput);
    // makeEditor ends with OnFocus, which leaves this editor as the shared target for characters.
    EXPECT_EQ(Text::KEYCHARITEM, static_cast<Item*>(edit_));
    EXPECT_EQ(edit_->getAllSubZmlString(), nullptr) << "nothing but the end marker";
}

TEST_F(Editor, TypingAtTheMaximumDropsTheOldestOnlyWithDelfirst) {
    edit_->setMaxsize(3);
    EXPECT_EQ(edit_->getMaxSize(), 3);
    type("abc");
    EXPECT_EQ(text(), "abc");
    type("d");
    EXPECT_EQ(text(), "abc") << "refused without delfirst";
    edit_->setDelfirst(true);
    // Two characters go in one after the other, and each pushes one out at the front: abc, bcd,
    // cde.
    type("de");
    EXPECT_EQ(text(), "cde");
    // The pair counts as one character against the maximum of three, so only c has to go.
    edit_->OnKeyChar(0xC4 | (0xE3 << 8));
    EXPECT_EQ(text(), "de\xC4\xE3") << "a double-byte character arrives as one code, lead byte low";
}

TEST_F(Editor, AppendedTextIsCutToTheMaximum) {
    // Without delfirst the new text is cut at its end to the room left: after xy that is 5 - 2 = 3
    // characters. With delfirst the last five of old and new together stay: xy and abcd make six,
    // so x goes. In the last row CR LF counts as one, which makes eight new characters, and
    // neither xy nor the break survives.
    struct Case {
        bool delFirst;
        const char* before;
        const char* appended;
        const char* result;
    } cases[] = {
        {false, "", "abcdefgh", "abcde"},
        {false, "xy", "abcdefgh", "xyabc"},
        {false, "vwxyz", "abc", "vwxyz"},
        {true, "", "abcdefgh", "defgh"},
        {true, "xy", "abcd", "yabcd"},
        {true, "xy", "ab\r\ncdefg", "cdefg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + "+" + c.appended);
        // A new editor for each row, since the limit and the text of the row before would change
        // the result.
        RichEdit* e = makeEditor();
        e->setMaxsize(5);
        e->setDelfirst(c.delFirst);
        std::string before(c.before);
        e->appentString(before.data());
        std::string appended(c.appended);
        e->appentString(appended.data());
        EXPECT_EQ(text(e), c.result);
        e->del();
    }
}

TEST_F(Editor, AMegabyteOfTextKeepsTheFirstMaximumCharacters) {
    edit_->setMaxsize(500);
    std::string big(1 << 20, 'x');
    // The last byte is a lead byte with only the terminating zero behind it, so counting must not
    // step over the end in search of a trail byte.
    for (std::size_t i = 0; i < big.size(); i += 3) big[i] = '\xB0';  // pairs and lone lead bytes
    big.back() = '\xB0';
    edit_->appentString(big.data());
    // 500 characters plus the end marker and the caret.
    EXPECT_EQ(edit_->getCount(), 502);
    EXPECT_EQ(RichEdit::getStrCount("ab\r\n\xC4\xE3\xB0"), 5) << "a, b, CR LF, one pair, the lone lead byte";
}

TEST_F(Editor, CopyPutsTheSelectionAsTextAndMarkup) {
    appendText("hello");
    // The index is written straight into the state, so ReFindSingleCursor has to bring the caret
    // in line with it before a key is sent.
    edit_->editState()->caretIndex = 1;
    edit_->ReFindSingleCursor();
    key(39, true);
    key(39, true);
    // The caret went from 1 to 3 while the other end stayed at 1. The end index is exclusive, so
    // elements 1 and 2, e and l, are selected.
    EXPECT_EQ(selLo(), 1);
    EXPECT_EQ(selHi(), 3);
    edit_->Copy();
    std::string clip;
    ASSERT_EQ(platform::getClipboardText(clip), platform::ClipboardRead::Text);
    EXPECT_EQ(clip, "el");
    std::string markup;
    ASSERT_TRUE(platform::getClipboardFormat("TypesetItem", markup));
    EXPECT_EQ(markup, "appstr=\"el\";");
    // The caret stood at 3, the right end of the selection, and the key still moves it one
    // further, to 4.
    key(39);
    EXPECT_EQ(selLo(), selHi()) << "Right without Shift collapses the selection";
    EXPECT_EQ(caretIndex(), 4);
}

TEST_F(Editor, CopyOfBreaksWritesCrLfAndNeverTheEndMarker) {
    // A lone LF comes in as a break and leaves as CR LF. SelectAll must stop before the end
    // marker, or something would follow b in the copied text.
    appendText("a\nb");
    edit_->SelectAll();
    edit_->Copy();
    std::string clip;
    ASSERT_EQ(platform::getClipboardText(clip), platform::ClipboardRead::Text);
    EXPECT_EQ(clip, "a\r\nb");
}

TEST_F(Editor, PastePrefersMarkupAndWithoutCopyColorTakesTheCurrentFont) {
    std::string header = std::string("font=\"") + defaultRichTextFace() + ",-1,24\";appstr=\"x\";";
    // Both formats are on the clipboard with different texts, so the pasted text tells which one
    // Paste chose.
    ASSERT_TRUE(platform::setClipboardTextWithFormat("plain", "TypesetItem", header));
    edit_->Paste();
    EXPECT_EQ(text(), "x");
    // The height of 24 comes from the font words in the markup, which shows that they are applied
    // and not just skipped.
    EXPECT_EQ(children(edit_)[0]->getHeight(), 24);

    // Setting plain text replaces the whole clipboard content, so the markup from the step before
    // can no longer win.
    ASSERT_TRUE(platform::setClipboardText("tx"));
    edit_->Paste();
    EXPECT_EQ(text(), "xtx") << "plain text once the markup is gone from the clipboard";

    RichEdit* e = makeEditor();
    e->IsCopyColor(false);
    e->setFont("Arial", -1, 20, false, false);
    std::string ab = "ab";
    e->appentString(ab.data());
    e->SelectAll();
    e->Copy();
    std::string markup;
    ASSERT_TRUE(platform::getClipboardFormat("TypesetItem", markup));
    EXPECT_EQ(markup, "appstr=\"ab\";") << "no font words without copycolor";
    e->CtrlEnd();
    // SelectAll left everything selected. Both ends are set to the caret so that Paste inserts at
    // the end and does not replace the old text.
    e->editState()->selA = e->editState()->selB = e->editState()->caretIndex;
    // The font is changed between copy and paste: Courier at 14 on the pasted text can then only
    // come from the editor's current font.
    e->setFont("Courier", -1, 14, false, false);
    e->Paste();
    EXPECT_EQ(text(e), "abab");
    // The elements are now a, b, a, b, so index 3 is the last pasted character.
    auto* pasted = dynamic_cast<Character*>(children(e)[3]);
    ASSERT_NE(pasted, nullptr);
    EXPECT_EQ(pasted->getFont()->face, "Courier");
    EXPECT_EQ(pasted->getHeight(), 14);
    e->del();
}

TEST_F(Editor, LeftFromTheStartOfALineStandsBeforeTheBreak) {
    appendText("ab\r\ncd");
    edit_->editState()->caretIndex = 3;  // before c
    edit_->ReFindSingleCursor();
    // The elements are a 0, b 1, break 2, c 3. Going from 3 to 2 puts the caret at the end of the
    // first line, and X therefore lands between b and the break.
    key(37);
    EXPECT_EQ(caretIndex(), 2);
    type("X");
    EXPECT_EQ(text(), "abX|cd");
}

TEST_F(Editor, KeysMoveTheCaretByLineAndText) {
    // The indexes used below are a 0, b 1, c 2, break 3, d 4, e 5, end marker 6. Down from column
    // 3 finds only two characters in the second line and stops at 6.
    appendText("abc\r\nde");
    edit_->CtrlHome();
    key(35);  // End of the first line: after c
    EXPECT_EQ(caretIndex(), 3);
    key(40);  // Down keeps the column as far as the line goes
    EXPECT_EQ(caretIndex(), 6);
    key(36);
    EXPECT_EQ(caretIndex(), 4);
    key(38);
    EXPECT_EQ(caretIndex(), 0);
    key(35, true);
    EXPECT_EQ(selLo(), 0);
    EXPECT_EQ(selHi(), 3);
    // With a selection, Delete removes just that range: abc goes and the break stays. The break is
    // then 0, d 1, e 2 and the end marker 3.
    edit_->Key_Del();
    EXPECT_EQ(text(), "|de");
    // key() handles Shift only, so Control is pressed and released by hand.
    platform::setKeyDown(VK_CONTROL, true);
    edit_->OnKeyDown(35);
    platform::setKeyDown(VK_CONTROL, false);
    EXPECT_EQ(caretIndex(), 3) << "Ctrl+End: before the end marker";
    key(39);
    EXPECT_EQ(caretIndex(), 3) << "never past the end marker";
    key(8);
    EXPECT_EQ(text(), "|d");
}

TEST_F(Editor, ReadOnlyRefusesTypingButTakesTextFromCode) {
    // Read-only closes the user's ways in, here typing, Backspace and Cut, while appentString and
    // AppendZmlSrc still change the text.
    edit_->setReadonly(true);
    type("ab");
    edit_->Key_Backspace();
    EXPECT_EQ(text(), "");
    appendText("cd");
    edit_->AppendZmlSrc("appstr=\"ef\";");
    EXPECT_EQ(text(), "cdef");
    edit_->SelectAll();
    edit_->Cut();
    EXPECT_EQ(text(), "cdef");
}

TEST_F(Editor, DoubleClickSelectsTheWordAroundThePoint) {
    appendText("hello, world");
    auto kids = children(edit_);
    Item* r = kids[9];  // the r of world
    // One pixel into the r is nearer to its left edge, so the caret lands before it, at 9.
    edit_->OnMouseDownL(nullptr, r->getX() + 1, r->getY() + 4);
    EXPECT_EQ(caretIndex(), 9);
    // The word runs from w at 7 to d at 11, which gives 7 and the exclusive end 12. The space at 6
    // bounds it on the left.
    edit_->OnLBDClick(nullptr, r->getX() + 1, r->getY() + 4);
    EXPECT_EQ(selLo(), 7);
    EXPECT_EQ(selHi(), 12);
    edit_->Copy();
    std::string clip;
    platform::getClipboardText(clip);
    EXPECT_EQ(clip, "world");
}

TEST_F(Editor, DraggingExtendsTheSelection) {
    appendText("abcdef");
    auto kids = children(edit_);
    edit_->OnMouseDownL(nullptr, kids[1]->getX(), kids[1]->getY() + 4);
    // OnDrag takes a movement, not a position: three characters of 8 pixels carry the end from 1
    // to 4.
    edit_->OnDrag(3 * 8, 0);
    EXPECT_EQ(selLo(), 1);
    EXPECT_EQ(selHi(), 4);
}

TEST_F(Editor, SettingsWrittenAsMarkupReadBackTheSame) {
    edit_->setMaxsize(100);
    edit_->setDelfirst(true);
    edit_->setChoicecolor("#3366cc");
    edit_->setCantab(true);
    String para;
    edit_->getZmlPara(&para);
    const std::string written = para.c_str();
    EXPECT_NE(written.find("maxsize=100;"), std::string::npos) << written;
    EXPECT_NE(written.find("delfirst=true;"), std::string::npos);
    EXPECT_NE(written.find("cantab=true;"), std::string::npos);
    RichEdit* fresh = makeEditor();
    std::size_t at = 0;
    // Cuts the markup at semicolons and feeds each name and value to fun(), as a script would.
    // This holds as long as no value has a semicolon in it; text after the last one is ignored.
    while (at < written.size()) {
        const std::size_t end = written.find(';', at);
        if (end == std::string::npos) break;
        std::string statement = written.substr(at, end - at);
        at = end + 1;
        while (!statement.empty() && (statement[0] == '\n')) statement.erase(0, 1);
        // The split is at the first equals sign, so a later one would stay in the value.
        const std::size_t eq = statement.find('=');
        ASSERT_NE(eq, std::string::npos) << statement;
        fresh->fun(statement.substr(0, eq).c_str(), statement.substr(eq + 1).c_str(), nullptr);
    }
    EXPECT_EQ(fresh->getMaxSize(), 100);
    EXPECT_TRUE(fresh->editState()->delFirst);
    EXPECT_TRUE(fresh->editState()->canTab);
    EXPECT_EQ(fresh->editState()->choiceColor, edit_->editState()->choiceColor);
    // The fixed value is checked as well, since both editors could otherwise agree on a wrong
    // colour. The script form has red first, the number has red in the lowest byte: #3366cc is
    // 0xCC6633.
    EXPECT_EQ(fresh->editState()->choiceColor, Item2D::toColor565(0xCC6633));
    fresh->del();
}

TEST_F(Editor, EnterInsertsABreakOnlyWhenAllowed) {
    type("a\r");
    EXPECT_EQ(text(), "a|");
    edit_->setCanenter(false);
    type("\r");
    EXPECT_EQ(text(), "a|");
    platform::setKeyDown(VK_CONTROL, true);
    // canenter is still off here, so the second break shows that Ctrl+Enter has its own switch.
    edit_->setCanctrlenter(true);
    // Enter with Control held arrives as code 10, not 13.
    edit_->OnKeyChar(10);
    edit_->OnKeyChar(5);  // other Ctrl codes are swallowed
    platform::setKeyDown(VK_CONTROL, false);
    EXPECT_EQ(text(), "a||");
}

TEST_F(Editor, TypedMarkupCarriersAndLoneLeadBytesStayCharacters) {
    edit_->OnKeyChar(0xB0);  // a lead byte without its trail byte
    // A quote cannot be the trail byte of a pair, so the lead byte before it has to stay a
    // character of its own.
    type("\"$");
    EXPECT_EQ(text(), "\xB0\"$");
    EXPECT_EQ(edit_->getCount(), 5);
    // One Backspace for each of the three characters, the lone lead byte included, empties the
    // text.
    edit_->Key_Backspace();
    edit_->Key_Backspace();
    edit_->Key_Backspace();
    type("a\"$b");
    const std::string markup = edit_->getAllSubZmlString();
    // A bare quote would end the appstr value, so markup carries the quote as 0x18 and the dollar
    // as 0x1A, and reading turns them back. The literal is in two pieces because a b right after
    // \x1A would be taken as another hex digit.
    EXPECT_EQ(markup, "appstr=\"a\x18\x1A" "b\";");
    RichEdit* e = makeEditor();
    e->AppendZmlSrc(markup.c_str());
    EXPECT_EQ(text(e), "a\"$b");
    e->del();
}

TEST_F(Editor, ClearAllKeepsTheCaretAndTheEndMarker) {
    appendText("abc\r\nd");
    edit_->ClearAll();
    EXPECT_EQ(text(), "");
    EXPECT_EQ(edit_->getCount(), 2);
    // Typing after the clearing shows that the caret index was reset too: one left from the old
    // text would lie beyond the end marker.
    type("z");
    EXPECT_EQ(text(), "z");
}

TEST_F(Editor, TabMovesTheFocusAroundTheEditableSiblings) {
    RichEdit* second = makeEditor();
    auto* plain = new Item();
    parent_->append(plain, nullptr, 1);
    RichEdit* third = makeEditor();
    third->SetShowCursor(false);  // not editable: out of the ring
    // makeEditor gave the later editors the focus in turn, so it is put back on the first one. The
    // ring holds only edit_ and second: a plain Item and an editor without a cursor are passed
    // over.
    edit_->setFocus(true);
    edit_->KEY_TAB();
    EXPECT_TRUE(second->isFocus());
    EXPECT_FALSE(edit_->isFocus());
    second->KEY_TAB();
    EXPECT_TRUE(edit_->isFocus()) << "the ring wraps around";
    platform::setKeyDown(VK_SHIFT, true);
    edit_->KEY_TAB();
    platform::setKeyDown(VK_SHIFT, false);
    EXPECT_TRUE(second->isFocus()) << "Shift goes the other way";
    edit_->OnFocus();
    edit_->setCantab(true);
    type("\t");
    EXPECT_EQ(text(), "\t") << "with cantab the TAB is a character";
}

TEST_F(Editor, ScriptWordsSetTheEditor) {
    // Some rows pin down special readings: TRUR counts as true, and maxsize 7 is stored as 9, with
    // room for the end marker and the caret, while getMaxSize still gives 7. Colours are compared
    // with red in the lowest byte, so #102030 becomes 0x302010.
    struct Case {
        const char* word;
        const char* value;
        std::function<bool(RichEdit*)> check;
    } cases[] = {
        {"readonly", "true", [](RichEdit* e) { return e->editState()->readOnly; }},
        {"delfirst", "TRUR", [](RichEdit* e) { return e->editState()->delFirst; }},
        {"maxsize", "7", [](RichEdit* e) { return e->getMaxSize() == 7 && e->editState()->maxSize == 9; }},
        {"maxsize", "0", [](RichEdit* e) { return e->getMaxSize() == 0; }},
        {"bgcolor", "#102030", [](RichEdit* e) { return e->getBgColor() == 0x302010; }},
        {"choicebkcolor", "", [](RichEdit* e) { return e->editState()->choiceBkColor == 0x6B2408; }},
        {"cursorcolor", "#0000ff", [](RichEdit* e) { return static_cast<Item*>(e->caret())->getBgColor() == 0xFF0000; }},
        {"showcursor", "false", [](RichEdit* e) { return !e->editState()->editable && e->getObjectType() == 0; }},
        {"copycolor", "0", [](RichEdit* e) { return !e->editState()->copyColor; }},
        {"selectall", "true", [](RichEdit* e) { return e->editState()->selectAllAtStart; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.word) + "=" + c.value);
        RichEdit* e = makeEditor();
        // The return value shows that the word was known, and the check after it that the value
        // took effect.
        EXPECT_EQ(e->fun(c.word, c.value, nullptr), 1);
        EXPECT_TRUE(c.check(e));
        e->del();
    }
}

TEST(RichTextClasses, RegistrationMakesTheThreeScriptClasses) {
    // System::newClass finds these classes by name, so they have to be registered first.
    registerRichTextClasses();
    struct Case {
        const char* name;
        const char* className;
        const char* record;
    } cases[] = {{"myBR", "Br", "myBR"}, {"mytypeset", "Typeset", "mytypeset"}, {"myrichedit", "RichEdit", "myrichedit"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Item* made = static_cast<Item*>(static_cast<ItemBase*>(System::newClass(c.name)));
        ASSERT_NE(made, nullptr);
        EXPECT_STREQ(made->getClassName(), c.className);
        EXPECT_STREQ(made->GetRecordName(), c.record);
        // The class test goes by the hash of the class name, such as Br, not by the script name
        // myBR that created the object.
        EXPECT_EQ(made->ISTHISCLASS(System::hascord(c.className)), 1);
        destroy(made);
    }
    Item* edit = static_cast<Item*>(static_cast<ItemBase*>(System::newClass("myrichedit")));
    EXPECT_EQ(edit->ISTHISCLASS(System::hascord("Typeset")), 1) << "an editor is rich text";
    destroy(edit);
}

TEST_F(Editor, PaintingColoursTheSelectionAndGivesColoursBackAfterwards) {
    Graphics surface(0, 200, 100);
    appendText("abc");
    edit_->setChoicecolor("#00ff00");
    // The end is exclusive: 0 to 2 covers a and b and leaves c as the control.
    edit_->editState()->selA = 0;
    edit_->editState()->selB = 2;
    edit_->paintTo(&surface);
    auto kids = children(edit_);
    EXPECT_EQ(kids[0]->getColor(), 0x07E0);
    EXPECT_EQ(kids[1]->getColor(), 0x07E0);
    EXPECT_EQ(kids[2]->getColor(), 0xFFFFFF) << "outside the selection: the font's colour";
    int pixel = 0;
    surface.getPix_565(kids[0]->getX() + 1, kids[0]->getY() + 1, &pixel);
    EXPECT_NE(pixel, 0) << "the selection background is drawn under the text";
    // Equal ends mean no selection. The colours are set on the characters while painting, so they
    // return only with the next paint.
    edit_->editState()->selB = 0;
    edit_->paintTo(&surface);
    EXPECT_EQ(kids[0]->getColor(), 0xFFFFFF);
    EXPECT_EQ(kids[1]->getColor(), 0xFFFFFF);
}

TEST_F(Editor, TheViewFollowsTheCaretAndPagesWithinTheText) {
    appendText("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10");
    Item* caret = edit_->caret();
    int vx = 0;
    int vy = 0;
    edit_->getView(vx, vy);
    EXPECT_LT(vy, 0);
    // The view offset is added to an element's position, so it is zero at the top and negative
    // further down. After appending, the view has followed the caret to the last line.
    EXPECT_EQ(caret->getY() + caret->getHeight() + vy, 100 - 2) << "the caret's bottom on the lower inset";
    const int end = vy;
    key(33);
    edit_->getView(vx, vy);
    // A page is the height less 18, so 82 pixels of the 100, and the offset stops at 0.
    EXPECT_EQ(vy, std::min(end + 100 - 18, 0));
    key(33);
    edit_->getView(vx, vy);
    EXPECT_EQ(vy, 0) << "never above the text";
    // More pages than the text has, so the last one must be held at the lower limit.
    key(34);
    key(34);
    key(34);
    edit_->getView(vx, vy);
    EXPECT_EQ(vy, 100 - edit_->getTotalHeight() + 2) << "never below the text";
    edit_->CtrlHome();
    edit_->getView(vx, vy);
    EXPECT_EQ(caret->getY() + vy, 2) << "back at the top inset";
}
