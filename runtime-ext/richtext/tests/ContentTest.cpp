// How text becomes children, and how fonts and colours reach them.
#include <gtest/gtest.h>

#include "core/system/String.h"
#include "RichTextFixture.h"

using namespace richtext_test;

namespace {

// Checks how appended, inserted and replaced text becomes child items, and how colour, weight and
// font settings reach the current font and the characters already present. Each test builds its
// elements with makeTypeset, changes them and compares the children, then destroys them. In the
// short form given by describe, a bar stands for a line break.
std::vector<std::string> classNames(Item* element) {
    std::vector<std::string> out;
    for (Item* child : children(element)) out.emplace_back(child->getClassName());
    return out;
}

// The index counts breaks as well as characters. A bad index throws from at(), while a child that
// is not a Character gives null.
Character* charAt(Typeset* t, int index) { return dynamic_cast<Character*>(children(t).at(static_cast<std::size_t>(index))); }

}  // namespace

// CR LF is one break, but LF CR is two. Classes and content are both compared, since a wrongly
// split pair could still show the same bytes.
TEST(TypesetContent, TextBecomesCharactersAndBreaks) {
    struct Case {
        const char* text;
        std::vector<std::string> classes;
        const char* described;
    } cases[] = {
        {"a\r\nb", {"Character", "Br", "Character"}, "a|b"},
        {"a\n\rb", {"Character", "Br", "Br", "Character"}, "a||b"},
        {"\xC4\xE3!", {"Character", "Character"}, "\xC4\xE3!"},
        // A lead byte at the very end is a character of its own and the walk stops at the NUL.
        {"a\xB0", {"Character", "Character"}, "a\xB0"},
        // 0x80 and 0xFF are no lead bytes.
        {"\x80" "a\xFF", {"Character", "Character", "Character"}, "\x80" "a\xFF"},
        {"q\x18" "d\x1A", {"Character", "Character", "Character", "Character"}, "q\"d$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.described);
        Typeset* t = makeTypeset(200, 100);
        append(t, c.text);
        EXPECT_EQ(classNames(t), c.classes);
        EXPECT_EQ(describe(t), c.described);
        destroy(t);
    }
}

TEST(TypesetContent, InsertStringSkipsTheFirstCharactersAndCountsWhatItInserts) {
    Typeset* t = makeTypeset(200, 100);
    append(t, "012345678");
    std::string text = "abc";
    // With 2 as the last argument insertion begins at the second character: "a" is left out, b and
    // c land at 5 and 6, and the result is the position after them, 5 + 2 = 7.
    EXPECT_EQ(t->InsertString(text.data(), 5, 2), 7);
    EXPECT_EQ(describe(t), "01234bc5678");
    std::string pair = "\xC4\xE3\r\nz";
    EXPECT_EQ(t->InsertString(pair.data(), 0, 2), 2) << "the pair is skipped whole, CR LF is one break";
    EXPECT_EQ(describe(t), "|z01234bc5678");
    // Null text inserts nothing and gives the position back.
    EXPECT_EQ(t->InsertString(nullptr, 3, 0), 3);
    std::string tail = "!";
    // The result counts from the position passed in, not from the real place: 999 + 1 = 1000,
    // although the element is far shorter.
    EXPECT_EQ(t->InsertString(tail.data(), 999, 0), 1000) << "past the end appends";
    EXPECT_EQ(describe(t), "|z01234bc5678!");
    destroy(t);
}

// Decimal text is stored as it is, while #rrggbb is packed into 5, 6 and 5 bits: full red is 31
// shifted left by 11, 0xF800, and full green is 63 shifted left by 5, 0x07E0.
TEST(TypesetContent, ColourTextsAreStoredAsNumbersOrRgb565) {
    struct Case {
        const char* text;
        int stored;
    } cases[] = {{"255", 255}, {"#ff0000", 0xF800}, {"#00ff00", 0x07E0}, {"#0000ff", 0x001F}, {"red", 0xF800}, {"", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Typeset* t = makeTypeset(200, 100);
        append(t, "ab");
        const int before = charAt(t, 0)->getColor();
        // The second argument is true here so that the existing characters take the colour as
        // well.
        t->setColor(c.text, true, false);
        EXPECT_EQ(t->getCurrFont()->color, c.stored);
        // An empty colour puts -1 in the current font, but the characters keep both their own
        // colour and their white font record.
        if (c.stored == -1) {
            EXPECT_EQ(charAt(t, 0)->getColor(), before) << "an empty colour leaves the characters";
            EXPECT_EQ(charAt(t, 0)->getFont()->color, 0xFFFFFF);
        } else {
            EXPECT_EQ(charAt(t, 0)->getColor(), c.stored);
            EXPECT_EQ(charAt(t, 1)->getFont()->color, c.stored);
        }
        destroy(t);
    }
}

TEST(TypesetContent, BoldWithAllRefontsEveryCharacterAndAloneOnlyLaterText) {
    Typeset* t = makeTypeset(200, 100);
    append(t, "ab");
    // Without ",true" the word changes the current font alone, so "a" and "b" stay at -1 and the
    // later "c" gets 700.
    t->fun("bold", "1", nullptr);
    EXPECT_EQ(charAt(t, 0)->getFont()->weight, -1) << "existing text keeps its weight";
    append(t, "c");
    EXPECT_EQ(charAt(t, 2)->getFont()->weight, 700);
    t->fun("bold", "0,true", nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(charAt(t, i)->getFont()->weight, -1);
    t->fun("bold", "1,true", nullptr);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(charAt(t, i)->getFont()->weight, 700);
    // Pointers are compared: "a" and "c" came from different records and must now meet in one.
    EXPECT_EQ(charAt(t, 0)->getFont(), charAt(t, 2)->getFont()) << "one shared font";
    destroy(t);
}

// A width of -1 gives half the height, 24 to 12. A height of 0 is kept and gives empty cells,
// while -5 falls back to the default 16 and 8.
TEST(TypesetContent, FontWordsChangeSizeAndBadSizesAreSafe) {
    struct Case {
        const char* args;
        int height;
        int width;
    } cases[] = {{"Arial,-1,24", 24, 12}, {"Arial,10,24", 24, 10}, {"Arial,-1,0", 0, 0}, {"Arial,-1,-5", 16, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Typeset* t = makeTypeset(200, 100);
        t->fun("font", c.args, nullptr);
        // Besides the sizes, this runs the layout over two lines with a zero-sized font.
        append(t, "ab\r\nc");
        t->adjustChildsPos();
        EXPECT_EQ(charAt(t, 0)->getHeight(), c.height);
        EXPECT_EQ(charAt(t, 0)->getWidth(), c.width);
        EXPECT_EQ(charAt(t, 0)->getFont()->face, "Arial");
        destroy(t);
    }
    Typeset* t = makeTypeset(200, 100);
    append(t, "ab");
    t->setFont(nullptr, -1, 20, true, false);
    EXPECT_EQ(charAt(t, 1)->getFont()->face, defaultRichTextFace()) << "a null face keeps the face";
    EXPECT_EQ(charAt(t, 1)->getHeight(), 20);
    destroy(t);
}

TEST(TypesetFonts, FontsAreSharedByRecordEvenWhenTheirKeysClash) {
    Typeset* t = makeTypeset(200, 100);
    append(t, "ab");
    t->setItalic(1, false, false);
    append(t, "c");
    t->setItalic(0, false, false);
    append(t, "d");
    // Three appends leave two records, because "d" is back to the settings of "a" and "b".
    EXPECT_EQ(t->fontTableSize(), 2);
    EXPECT_EQ(charAt(t, 0)->getFont(), charAt(t, 3)->getFont());
    EXPECT_NE(charAt(t, 0)->getFont(), charAt(t, 2)->getFont());

    // The key's text runs the numbers together: outline 1 and colour 23 read as outline 12 and colour 3.
    MyFont a;
    a.border = 1;
    a.color = 23;
    MyFont b;
    b.border = 12;
    b.color = 3;
    // The checks below mean something only while the two keys are equal, so the test stops here if
    // they are not.
    ASSERT_EQ(Typeset::getFontHashKey(&a), Typeset::getFontHashKey(&b));
    MyFont* sharedA = t->sharedFont(&a);
    MyFont* sharedB = t->sharedFont(&b);
    EXPECT_NE(sharedA, sharedB);
    EXPECT_EQ(sharedA->color, a.color);
    EXPECT_EQ(sharedB->color, b.color);
    // Asking again after the clash must still find the first record, not the one added later under
    // the same key.
    EXPECT_EQ(t->sharedFont(&a), sharedA);
    EXPECT_EQ(Typeset::getFontHashKey(nullptr), 0);
    destroy(t);
}

TEST(TypesetContent, SetSrcReplacesTheText) {
    Typeset* t = makeTypeset(200, 100);
    append(t, "old");
    t->setSrc("new\r\n");
    t->__tidy();
    EXPECT_EQ(describe(t), "new|");
    // An empty source clears the element and leaves no empty child behind.
    t->setSrc("");
    t->__tidy();
    EXPECT_EQ(describe(t), "");
    destroy(t);
}
