// The line layout of rich text, with the default font (8 x 16 cells for one byte, 16 x 16 for two).
#include <gtest/gtest.h>

#include "render/graphics/Graphics.h"
#include "render/textelements/Text.h"
#include "RichTextFixture.h"

using namespace richtext_test;
using Lines = std::vector<std::string>;

// Checks where the layout puts children: wrapping, alignment, line heights, hidden children,
// automatic height, single-line text and extreme sizes. The tests set up an element, append text
// or items, call adjustChildsPos and then read positions and totals; after a change of content or
// settings they call it again before reading. Expected numbers are worked out from the default
// cell of 8 by 16 pixels, so a different default font would change many of them.
TEST(TypesetLayout, WrapsLinesAtTheClientWidth) {
    struct Case {
        const char* name;
        int width;
        int xspace;
        const char* text;
        Lines lines;
    } cases[] = {
        {"ten cells fill 80 exactly", 80, 0, "aaaaaaaaaa", {"aaaaaaaaaa"}},
        {"7 x (8 + 3) + 3 = 80 still fits", 80, 3, "aaaaaaaa", {"aaaaaaa", "a"}},
        {"7 x (8 + 3) + 3 = 80 exceeds 79", 79, 3, "aaaaaaaa", {"aaaaaa", "aa"}},
        {"a wrapped line carries on", 79, 3, "aaaaaaaaa", {"aaaaaa", "aaa"}},
        {"a last character that does not fit has its own line", 80, 0, "aaaaaaaaaaa", {"aaaaaaaaaa", "a"}},
        {"double-byte characters are one cell pair", 40, 0, "\xC4\xE3\xBA\xC3\xC4\xE3", {"\xC4\xE3\xBA\xC3", "\xC4\xE3"}},
        {"breaks end lines and an empty line stays", 80, 0, "a\r\n\r\nb", {"a|", "|", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Typeset* t = makeTypeset(c.width, 200);
        t->setXspace(c.xspace);
        append(t, c.text);
        t->adjustChildsPos();
        EXPECT_EQ(lines(t), c.lines);
        EXPECT_EQ(t->getTotalLine(), static_cast<int>(c.lines.size()));
        // With one font and no line spacing the total is 16 for each line, empty ones included.
        EXPECT_EQ(t->getTotalHeight(), 16 * static_cast<int>(c.lines.size()));
        destroy(t);
    }
}

TEST(TypesetLayout, AWideChildStandsAloneAndTheNextOneWraps) {
    Typeset* t = makeTypeset(80, 200);
    append(t, "ab");
    // A plain Item stands in for a picture and shows as [pic]. At 100 pixels it is wider than the
    // 80 of the element, so no line can hold it.
    auto* wide = new Item();
    wide->setSize(100, 20);
    t->append(wide, nullptr, 1);
    append(t, "cd");
    t->adjustChildsPos();
    EXPECT_EQ(lines(t), (Lines{"ab", "[pic]", "cd"}));
    EXPECT_EQ(wide->getY(), 16) << "the wide child's line starts below the first";
    // The middle line takes the height of the wide child, not of the text: 16 + 20 + 16 = 52.
    EXPECT_EQ(t->getTotalHeight(), 16 + 20 + 16);
    destroy(t);
}

TEST(TypesetLayout, CentringPlacesTheLastLineOnItsFullWidth) {
    Typeset* t = makeTypeset(80, 200);
    t->setXcenter(true);
    append(t, "aaaaaaaaaaaa");  // 10 on the first line, 2 on the second
    t->adjustChildsPos();
    auto kids = children(t);
    // The first line fills all 80 pixels, so centring has nothing to share out.
    EXPECT_EQ(kids[0]->getX(), 0);
    // Two cells make 16 pixels, and (80 - 16) / 2 puts them at 32 and 40. Leaving the last
    // character out of the line's width would give 36.
    EXPECT_EQ(kids[10]->getX(), (80 - 16) / 2);
    EXPECT_EQ(kids[11]->getX(), (80 - 16) / 2 + 8);
    t->setXright(true);
    t->adjustChildsPos();
    EXPECT_EQ(kids[10]->getX(), 80 - 16);
    destroy(t);
}

TEST(TypesetLayout, EmptyLineTakesTheReferenceFontHeight) {
    Typeset* t = makeTypeset(200, 200);
    t->setFont("Arial", -1, 24, false, false);
    append(t, "a\r\n\r\nb");
    t->adjustChildsPos();
    auto kids = children(t);
    // The children are a, two breaks and b, so index 2 is the break that has a line to itself.
    ASSERT_EQ(kids.size(), 4u);
    // No character on this line gives it a height, so the break takes that of the current font.
    EXPECT_EQ(kids[2]->getHeight(), 24) << "the break of the empty line";
    EXPECT_EQ(kids[2]->getY() + kids[2]->getHeight(), 48);
    EXPECT_EQ(kids[3]->getY(), 48);
    EXPECT_EQ(t->getTotalHeight(), 72);
    destroy(t);
}

TEST(TypesetLayout, HiddenChildrenTakeNoRoomAndTheCaretMovesNothing) {
    Typeset* t = makeTypeset(200, 200, 2);
    append(t, "abc");
    auto kids = children(t);
    // The hidden child stays in the list, so kids[2] is still "c".
    kids[1]->setVisible(false);
    auto* caret = new Cursor();
    caret->setSize(30, 40);
    // The caret goes between b and c, where a child that took part in the line would push "c" to
    // the right.
    t->append(caret, kids[2], 1);
    caret->setPos(77, 77);
    t->adjustChildsPos();
    EXPECT_EQ(kids[0]->getX(), 2);
    // The inset of 2 plus one cell of 8.
    EXPECT_EQ(kids[2]->getX(), 10) << "c follows a directly";
    EXPECT_EQ(kids[2]->getY(), 2);
    EXPECT_EQ(caret->getX(), 77);
    EXPECT_EQ(caret->getY(), 77);
    // The total includes the top inset: 2 + 16.
    EXPECT_EQ(t->getTotalHeight(), 18) << "the caret's 40 pixels are not a line's height";
    destroy(t);
}

// The insets of 2 leave 96 of the 100 pixels. One line of 16 then ends at 18 at the top, at 2 + 40
// + 16 = 58 in the middle and at 98 at the bottom.
TEST(TypesetLayout, VerticalAlignmentMovesTheTextToTheInsets) {
    struct Case {
        int yalign;
        int bottom;
    } cases[] = {{0, 2 + 16}, {1, 2 + (96 - 16) / 2 + 16}, {2, 100 - 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yalign);
        Typeset* t = makeTypeset(200, 100, 2);
        if (c.yalign == 1) t->setYcenter(true);
        if (c.yalign == 2) t->setYbottom(true);
        append(t, "ab");
        t->adjustChildsPos();
        auto kids = children(t);
        EXPECT_EQ(kids[0]->getY() + kids[0]->getHeight(), c.bottom);
        EXPECT_EQ(kids[1]->getY() + kids[1]->getHeight(), c.bottom);
        destroy(t);
    }
}

TEST(TypesetLayout, AutoHeightKeepsTheFirstHeightAsMinimumUntilReset) {
    Typeset* t = makeTypeset(80, 50, 2);
    t->setAutoHeight(true);
    append(t, "ab");
    t->adjustChildsPos();
    // The text needs just 18 pixels, so the height of 50 given at the start acts as the minimum.
    EXPECT_EQ(t->getHeight(), 50) << "a short text keeps the first height";
    append(t, "\r\n\r\n\r\n\r\nx");
    t->adjustChildsPos();
    // Four breaks after "ab" make five lines, and 2 + 80 = 82 is more than the minimum.
    EXPECT_EQ(t->getHeight(), 2 + 5 * 16);
    // The minimum has to be lifted first, or the shorter text below would leave the element at 50
    // again.
    t->SetMinHeight(0);
    t->ClearAll();
    t->__tidy();
    append(t, "a");
    t->adjustChildsPos();
    EXPECT_EQ(t->getHeight(), 18) << "with no minimum the element shrinks to its text";
    destroy(t);
}

TEST(TypesetLayout, LayoutStopsWithoutRoomAndKeepsTotals) {
    Typeset* t = makeTypeset(80, 200);
    append(t, "abc");
    t->adjustChildsPos();
    const int height = t->getTotalHeight();
    auto kids = children(t);
    // A position the layout would not choose shows whether the child was moved.
    kids[1]->setPos(500, 500);
    // The start inset equals the element's width. The layout then leaves both the positions and
    // the earlier total height alone.
    t->setDrawstartx(80);  // no width left
    t->adjustChildsPos();
    EXPECT_EQ(kids[1]->getX(), 500);
    EXPECT_EQ(t->getTotalHeight(), height);
    destroy(t);
}

// Ten cells need 80 pixels in an element of 40. Centring would give a negative start, so the line
// begins at the inset instead.
TEST(TypesetLayout, SingleLineTextIsPlacedFromTheLeftInset) {
    struct Case {
        int drawstartx;
        bool centre;
        int firstX;
    } cases[] = {{0, false, 0}, {5, false, 5}, {0, true, 0}};  // centred text wider than the line starts at the inset
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawstartx);
        Typeset* t = makeTypeset(40, 40);
        t->setIsMultlines(false);
        t->setDrawstartx(c.drawstartx);
        t->setXcenter(c.centre);
        append(t, "abcdefghij");  // 80 pixels
        // Moves the children away first; otherwise an expected 0 could be a position that was
        // never set.
        for (Item* child : children(t)) child->setPos(300, 300);
        t->adjustChildsPos();
        auto kids = children(t);
        EXPECT_EQ(kids[0]->getX(), c.firstX);
        // Nine cells of 8 lie before the last character, and it stays on the same line although it
        // is past the edge.
        EXPECT_EQ(kids[9]->getX(), c.firstX + 72);
        EXPECT_EQ(kids[9]->getY(), 0);
        destroy(t);
    }
}

// Widths follow the font's cell of 6: a tab is 4 x 6 = 24 and a double-byte character 12. Breaks
// are 4 by 2 whatever the font.
TEST(TypesetCharacter, LineFeedAndTabHaveNoTextFontAndTabIsFourCells) {
    MyFont font;
    font.setFont(nullptr, 6, 14);
    struct Case {
        const char* bytes;
        int count;
        bool textFont;
        int type;
        int width;
        int height;
    } cases[] = {
        {"\n", 1, false, richtext::kLineBreak, 4, 2},
        {"\r", 1, true, richtext::kLineBreak, 4, 2},
        {"\t", 1, false, richtext::kCharacter, 24, 14},
        {"a", 1, true, richtext::kCharacter, 6, 14},
        {"\xC4\xE3", 2, true, richtext::kCharacter, 12, 14},
    };
    for (const Case& c : cases) {
        // Traced as a number, because the control bytes would not be readable in a message.
        SCOPED_TRACE(static_cast<int>(static_cast<unsigned char>(c.bytes[0])));
        Character ch;
        ch.setChar(c.bytes, c.count, &font);
        EXPECT_EQ(ch.getTextFont() != nullptr, c.textFont);
        EXPECT_EQ(ch.getObjectType(), c.type);
        EXPECT_EQ(ch.getWidth(), c.width);
        EXPECT_EQ(ch.getHeight(), c.height);
    }
}

TEST(TypesetCharacter, TabDrawsNothingWhereALetterDraws) {
    // Must come before the painting below: the surface draws text through what is registered here.
    registerTextClasses();  // the surfaces' text drawing
    Graphics surface(0, 64, 32);
    surface.fillRect(0, 0, 64, 32, 0, 0);
    Typeset* t = makeTypeset(64, 32);
    // White on a surface filled with 0, so a pixel other than 0 was drawn by the text.
    t->setColor("#ffffff", false, false);
    append(t, "\tW");
    t->adjustChildsPos();
    for (Item* child : children(t)) child->paint(&surface);
    // Counts the pixels that are not 0 in columns x0 up to, but not including, x1, over the full
    // height.
    auto lit = [&](int x0, int x1) {
        int count = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = x0; x < x1; ++x) {
                int pixel = 0;
                surface.getPix_565(x, y, &pixel);
                if (pixel != 0) ++count;
            }
        }
        return count;
    };
    EXPECT_EQ(lit(0, 32), 0) << "the TAB's four cells stay empty";
    // The tab covers columns 0 to 31, so the letter has the cell from 32 to 39.
    EXPECT_GT(lit(32, 40), 0) << "the letter after it is drawn";
    destroy(t);
}

TEST(TypesetLayout, HugeSizesAndSpacesSaturateInsteadOfWrappingRound) {
    // Markup and script can give pictures and spaces near the range of int; the sums of a line and of
    // the lines' heights must not wrap round (the sanitized build stops on signed overflow).
    for (bool multiLines : {true, false}) {
        SCOPED_TRACE(multiLines ? "lines" : "one line");
        Typeset* t = makeTypeset(80, 200);
        t->setIsMultlines(multiLines);
        t->setXspace(2'000'000'000);
        t->setYspace(2'000'000'000);
        for (int i = 0; i < 3; ++i) {
            auto* huge = new Item();
            // One such width plus the space is 4,100,000,000, well over the int limit of
            // 2,147,483,647; wrapped round it would be -194,967,296, which the checks for 0 or
            // more would catch.
            huge->setSize(2'100'000'000, 2'100'000'000);
            t->append(huge, nullptr, 1);
        }
        append(t, "ab");
        t->adjustChildsPos();
        for (Item* child : children(t)) {
            EXPECT_GE(child->getX(), 0);
        }
        EXPECT_GE(t->getTotalHeight(), 0);
        destroy(t);
    }
}

TEST(TypesetLayout, FontSizesAreCutAsTheRuntimeCutsThem) {
    // A character is up to two cells wide and a tab four: with a cell near the range of int, its width
    // overflowed. Font sizes stop at the runtime's limit of 1000 pixels.
    Typeset* t = makeTypeset(80, 200);
    t->setFont("Arial", 1'838'366'037, 2'000'000'000, false, false);
    append(t, "\ta\xC4\xE3");
    t->adjustChildsPos();
    const auto kids = children(t);
    // Without children the loop below would check nothing and pass.
    ASSERT_FALSE(kids.empty());
    for (Item* child : kids) {
        // The tab is the widest child, four cells of at most 1000, so this one limit covers the
        // letter and the pair too.
        EXPECT_LE(child->getWidth(), 4 * 1000);
        EXPECT_LE(child->getHeight(), 1000);
    }
    destroy(t);
}
