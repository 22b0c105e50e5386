// The text layout engine: lines and wrapping, maximum size, typing rules, deleting, caret movement over
// two-byte characters and line breaks, the clipboard, and painting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "render/graphics/Graphics.h"
#include "render/surfaces/MemGraph.h"
#include "render/text/GlyphCache.h"
#include "render/surfaces/Rgb565.h"
#include "render/text/TextLayout.h"

namespace {

// The element side as the engine sees it: a client area that the engine may resize.
class Host : public TextHost {
public:
    int hostClientWidth() override { return width; }
    int hostClientHeight() override { return height; }
    void hostResize(int w, int h) override {
        width = w;
        height = h;
        ++resizes;
    }
    void hostPlaceCaret(int x, int y, int w, int h) override { caret = {x, y, w, h}; }
    bool hostIsEdit() override { return true; }
    int hostAlpha() override { return 0; }
    int hostColour() override { return 0xFFFFFF; }
    int width = 20;
    int height = 100;
    int resizes = 0;
    std::vector<int> caret;
};

struct LineShape {
    int first;
    int count;
};

std::vector<LineShape> shapes(const TextLayout& layout) {
    std::vector<LineShape> out;
    for (const TextLine& l : layout.lines) out.push_back({l.first, l.count});
    return out;
}

bool operator==(const LineShape& a, const LineShape& b) { return a.first == b.first && a.count == b.count; }

// An editable engine with 8 x 16 characters and the focus.
struct Engine {
    Host host;
    TextLayout layout{&host};
    Engine() {
        layout.font.width = 8;
        layout.font.height = 16;
        layout.focused = true;
    }
};

TEST(TextLayout, LinesOfTable) {
    struct Case {
        const char* name;
        std::string text;
        int clientWidth;
        bool wrap;
        std::vector<LineShape> lines;
        int widest;
    };
    const Case cases[] = {
        {"empty text has one line", "", 20, true, {{0, 0}}, 0},
        {"three letters wrap after the second", "abc", 20, true, {{0, 2}, {2, 1}}, 16},
        {"a two-byte character moves whole", "a中", 20, true, {{0, 1}, {1, 2}}, 16},
        {"a width below one character keeps one per line", "abc", 4, true, {{0, 1}, {1, 1}, {2, 1}}, 8},
        {"a line break ends the line after it", "ab\r\ncd", 100, true, {{0, 4}, {4, 2}}, 16},
        {"a final line break opens an empty line", "ab\r\n", 100, false, {{0, 4}, {4, 0}}, 16},
        {"without wrapping only breaks end lines", "abcdef\ng", 20, false, {{0, 7}, {7, 1}}, 48},
        {"a final lone lead byte is one character", "a\x81", 100, false, {{0, 2}}, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.host.width = c.clientWidth;
        e.layout.fixedSize = true;
        e.layout.autoenter = c.wrap;
        e.layout.setText(c.text.c_str());
        e.layout.layout();  // the same text again gives the same lines
        EXPECT_EQ(shapes(e.layout), c.lines);
        EXPECT_EQ(e.layout.maxLineWidth, c.widest);
        EXPECT_EQ(e.layout.lineCount, static_cast<int>(c.lines.size()));
    }
}

TEST(TextLayout, EmptyTextPutsTheCaretAtTheAlignedStart) {
    Engine e;
    e.host.width = 100;
    e.layout.fixedSize = true;
    e.layout.halign = 1;
    e.layout.drawstartx = 3;
    e.layout.setText("x");
    e.layout.setText("");
    EXPECT_EQ(e.layout.caretX, 3 + (100 - 3) / 2);
    EXPECT_EQ(e.host.caret[0], e.layout.caretX);
}

TEST(TextLayout, MaxsizeCutsAtCharacterBoundaries) {
    struct Case {
        std::string text;
        bool delfirst;
        std::string kept;
    };
    const Case cases[] = {
        {"abcd中", false, "abcd"},  // byte 5 is a lead byte: 4 bytes stay
        {"abc中", false, "abc中"},
        {"中文abc", true, "文abc"},
        {"中文ab", true, "文ab"},  // the last 5 bytes would begin with a trail byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Engine e;
        e.layout.maxsize = 5;
        e.layout.delfirst = c.delfirst;
        e.layout.setText(c.text.c_str());
        EXPECT_EQ(e.layout.text, c.kept);
    }
    // A maximum of one byte leaves nothing of a two-byte character: an empty text with its one line.
    Engine e;
    e.layout.maxsize = 1;
    e.layout.setText("中");
    EXPECT_EQ(e.layout.text, "");
    EXPECT_EQ(e.layout.lines.size(), 1u);
}

TEST(TextLayout, TypingRules) {
    struct Case {
        const char* name;
        std::string start;
        int maxsize;
        bool onlynumber;
        std::vector<int> typed;
        std::string result;
    };
    const int zhong = 0xD6 | (0xD0 << 8);
    const Case cases[] = {
        {"maxsize 3 refuses a fourth byte", "abc", 3, false, {'d'}, "abc"},
        {"a two-byte character needs two free bytes", "ab", 3, false, {zhong}, "ab"},
        {"a two-byte character fits two free bytes", "a", 3, false, {zhong}, "a中"},
        {"no maximum never refuses for length", "", -1, false, {'a', zhong, 'b'}, "a中b"},
        {"a number takes one minus, digits and one point", "", -1, true, {'-', '1', '.', '5', '.', '-', 'x'}, "-1.5"},
        {"enter is ignored unless allowed", "a", -1, false, {13}, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.layout.maxsize = c.maxsize;
        e.layout.onlynumber = c.onlynumber;
        e.layout.setText(c.start.c_str());
        e.layout.caretIndex = static_cast<int>(c.start.size());
        for (int code : c.typed) e.layout.typeChar(code);
        EXPECT_EQ(e.layout.text, c.result);
        EXPECT_EQ(e.layout.caretIndex, static_cast<int>(c.result.size()));
    }
}

TEST(TextLayout, DeletingTakesWholeCharactersAndLineBreaks) {
    struct Case {
        const char* name;
        std::string text;
        int caret;
        bool backward;
        std::string result;
    };
    const Case cases[] = {
        {"backspace after a line break removes both bytes", "ab\r\n", 4, true, "ab"},
        {"backspace after a two-byte character", "a中", 3, true, "a"},
        {"backspace after a trail byte below 0x80", "a\x81\x40", 3, true, "a"},
        {"delete before a line break removes both bytes", "a\r\nb", 1, false, "ab"},
        {"delete before a two-byte character", "中a", 0, false, "a"},
        {"backspace at the start does nothing", "ab", 0, true, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.layout.setText(c.text.c_str());
        e.layout.caretIndex = c.caret;
        e.layout.selAnchor = e.layout.selMoving = c.caret;
        if (c.backward) e.layout.deleteBackward();
        else e.layout.deleteForward();
        EXPECT_EQ(e.layout.text, c.result);
    }
    Engine readonly;
    readonly.layout.setText("ab");
    readonly.layout.readonly = true;
    readonly.layout.caretIndex = 2;
    readonly.layout.deleteBackward();
    readonly.layout.typeChar('c');
    EXPECT_EQ(readonly.layout.text, "ab");
}

TEST(TextLayout, CaretMovesOverCharactersLinesAndWords) {
    Engine e;
    e.host.width = 200;
    e.layout.fixedSize = true;
    e.layout.setText("中a\r\nhello, world");
    e.layout.caretIndex = 0;
    e.layout.right(false, false);
    EXPECT_EQ(e.layout.caretIndex, 2);
    EXPECT_EQ(e.layout.caretX, 16);
    e.layout.right(false, false);
    e.layout.right(false, false);  // over "\r\n" in one step
    EXPECT_EQ(e.layout.caretIndex, 5);
    EXPECT_EQ(e.layout.caretLine, 1);
    e.layout.left(false, false);
    EXPECT_EQ(e.layout.caretIndex, 3);
    e.layout.end(true, false);
    EXPECT_EQ(e.layout.caretIndex, 17);
    e.layout.left(true, false);  // to the start of "world"
    EXPECT_EQ(e.layout.caretIndex, 12);
    e.layout.up(false, false);  // x 56 on the first line: its end
    EXPECT_EQ(e.layout.caretIndex, 3);
    e.layout.down(false, true);  // with shift: the selection runs back to 3
    EXPECT_EQ(e.layout.selectionStart(), 3);
    EXPECT_EQ(e.layout.selectionEnd(), 12);
    e.layout.home(false, false);
    EXPECT_EQ(e.layout.caretIndex, 5);
    EXPECT_EQ(e.layout.selectionStart(), e.layout.selectionEnd());
}

TEST(TextLayout, CaretFollowsTheMouseAndScrollsIntoView) {
    Engine e;
    e.host.width = 40;
    e.layout.fixedSize = true;
    e.layout.setText("abcdefghij");
    e.layout.caretToPoint(21, 5, true);  // nearest boundary to 21 is after 'c' (24)
    EXPECT_EQ(e.layout.caretIndex, 3);
    e.layout.end(true, false);
    // The caret at 80 is scrolled into the 40-pixel view.
    EXPECT_EQ(e.layout.viewX, 40 - 80 - 2);
    EXPECT_EQ(e.host.caret[0], 38);
    e.layout.selectWordAt(0, 0);
    EXPECT_EQ(e.layout.selectionStart(), 0);
    EXPECT_EQ(e.layout.selectionEnd(), 10);
}

TEST(TextLayout, ClipboardCopiesPasswordsAsAsterisks) {
    Engine e;
    e.layout.setText("abc");
    e.layout.selectAll();
    e.layout.copy();
    std::string clip;
    ASSERT_EQ(platform::getClipboardText(clip), platform::ClipboardRead::Text);
    EXPECT_EQ(clip, "abc");
    e.layout.password = true;
    e.layout.copy();
    platform::getClipboardText(clip);
    EXPECT_EQ(clip, "***");
    // Pasting replaces the selection; cutting removes it.
    ASSERT_TRUE(platform::setClipboardText("中文 text"));
    e.layout.password = false;
    e.layout.selAnchor = 1;
    e.layout.selMoving = 2;
    e.layout.paste();
    EXPECT_EQ(e.layout.text, "a中文 textc");
    e.layout.selAnchor = 0;
    e.layout.selMoving = 1;
    e.layout.cut();
    EXPECT_EQ(e.layout.text, "中文 textc");
    platform::getClipboardText(clip);
    EXPECT_EQ(clip, "a");
}

TEST(TextLayout, SizesAnElementNotSizedFromOutside) {
    Engine e;
    e.layout.drawstartx = 2;
    e.layout.drawendx = 3;
    e.layout.setText("ab\r\n中文字");
    EXPECT_EQ(e.host.width, 2 + 48 + 1 + 3);
    EXPECT_EQ(e.host.height, 1 + 32);
    EXPECT_FALSE(e.layout.sizing);
}

TEST(TextLayout, PaintsSelectionAndText) {
    installTextDrawing();
    Engine e;
    e.host.width = 64;
    e.host.height = 20;
    e.layout.fixedSize = true;
    e.layout.setText("ab");
    e.layout.selAnchor = 1;
    e.layout.selMoving = 2;
    Graphics graphics(0, 64, 20);
    e.layout.paint(&graphics);
    auto* surface = dynamic_cast<MemGraph*>(graphics.getGrapics());
    ASSERT_NE(surface, nullptr);
    // The selection background covers the second character's cell only.
    const std::uint16_t selection = rgb565::fromColorRef(0x6B2408);
    EXPECT_NE(surface->pixels()[15 * 64 + 3], selection);
    EXPECT_EQ(surface->pixels()[15 * 64 + 9], selection);
    EXPECT_NE(surface->pixels()[15 * 64 + 17], selection);
    int ink = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) ink += surface->pixels()[y * 64 + x] != 0;
    EXPECT_GT(ink, 5);
}

TEST(TextLayout, SelectedTextTakesTheSelectionBorder) {
    installTextDrawing();
    Engine e;
    e.host.width = 64;
    e.host.height = 20;
    e.layout.fixedSize = true;
    e.layout.selBkColour = 0xFFFFFF;
    e.layout.selBorder = 0x0000FF;  // red
    e.layout.setText("HH");
    e.layout.selAnchor = 1;
    e.layout.selMoving = 2;
    Graphics graphics(0, 64, 20);
    e.layout.paint(&graphics);
    auto* surface = dynamic_cast<MemGraph*>(graphics.getGrapics());
    ASSERT_NE(surface, nullptr);
    auto redIn = [surface](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = x0; x < x1; ++x) n += surface->pixels()[y * 64 + x] == 0xF800;
        return n;
    };
    EXPECT_EQ(redIn(0, 8), 0);
    EXPECT_GT(redIn(8, 17), 5);
}

TEST(TextLayout, BadTextIsLaidOutAndPainted) {
    installTextDrawing();
    struct Case {
        const char* name;
        std::string text;
        bool wrap;
        int fontHeight;
    };
    const Case cases[] = {
        {"lone lead bytes", std::string(9, '\x81'), true, 16},
        {"a megabyte line", std::string(1 << 20, 'a'), false, 16},
        {"a megabyte line wrapped", std::string(1 << 20, 'b'), true, 16},
        {"a font of height zero", "abc", true, 0},
        {"a font of negative height", "abc", false, -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e;
        e.host.width = 64;
        e.host.height = 32;
        e.layout.fixedSize = true;
        e.layout.autoenter = c.wrap;
        e.layout.font.height = c.fontHeight;
        e.layout.setText(c.text.c_str());
        e.layout.end(true, false);
        e.layout.typeChar('x');
        Graphics graphics(0, 64, 32);
        e.layout.paint(&graphics);
        EXPECT_EQ(e.layout.text.size(), c.text.size() + 1);
        EXPECT_GE(e.layout.lineCount, 1);
    }
}

}  // namespace
