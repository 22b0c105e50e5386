// Box styles, fonts and bevel borders, and the font and style properties an element takes by name.
#include <gtest/gtest.h>

#include <string>

#include "core/items/Item.h"
#include "core/system/System.h"
#include "render/graphics/Font.h"
#include "render/graphics/Graphics.h"

namespace {

// Reads one pixel back as RGB565. The value starts at 0, so a read that stores nothing looks the
// same as black.
int pixel(Graphics& graphics, int x, int y) {
    int value = 0;
    graphics.getPix_565(x, y, &value);
    return value;
}

}  // namespace

TEST(StyleBorder, BevelColoursPerChannel) {
    Style style;
    style.setBorder_Color(0xCCCCCC);
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(style.getBorder_Color(left, top, right, bottom));
    // 204 * 8 / 7 = 233 light, 204 * 7 / 8 = 178 dark.
    EXPECT_EQ(left, 0xE9E9E9);
    EXPECT_EQ(top, 0xE9E9E9);
    EXPECT_EQ(right, 0xB2B2B2);
    EXPECT_EQ(bottom, 0xB2B2B2);
    // A full channel is capped at 254 in the light colour; each channel is worked out on its own.
    style.setBorder_Color(0x0000FF);
    // Red is the low byte, so only the red channel is set here: 255 * 8 / 7 = 291 is cut to 254
    // (0xFE), and 255 * 7 / 8 = 223 (0xDF). Green and blue stay 0.
    style.getBorder_Color(left, top, right, bottom);
    EXPECT_EQ(left, 0x0000FE);
    EXPECT_EQ(right, 0x0000DF);
}

TEST(StyleBorder, SizeMakesAGreyBevelAndZeroRemovesIt) {
    Style style;
    // The -7 marks a value that was not written: a style without a border answers false and leaves
    // the output as it was.
    int left = -7, top = -7, right = -7, bottom = -7;
    EXPECT_FALSE(style.getBorder_Size(left, top, right, bottom));
    EXPECT_EQ(left, -7);
    // One argument sets all four sides. No colour is chosen here, yet the border gets the same
    // light and dark greys that 0xCCCCCC gives.
    style.setBorder_Size(2);
    ASSERT_TRUE(style.getBorder_Size(left, top, right, bottom));
    EXPECT_EQ(left, 2);
    EXPECT_EQ(top, 2);
    EXPECT_EQ(right, 2);
    EXPECT_EQ(bottom, 2);
    style.getBorder_Color(left, top, right, bottom);
    EXPECT_EQ(left, 0xE9E9E9);
    EXPECT_EQ(bottom, 0xB2B2B2);
    style.setBorder_Size(0, 0, 0, 0);
    EXPECT_EQ(style.getBorder(), nullptr);
}

TEST(StyleBorder, CopiesOwnTheirBorder) {
    // The original sits on the heap so that it can go away before the copies are read. Copies that
    // merely shared its border would then point at freed memory.
    auto original = std::make_unique<Font>();
    original->style.setBorder_Size(3);
    Font copy(*original);
    Font assigned;
    assigned = *original;
    original.reset();
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(copy.style.getBorder_Size(left, top, right, bottom));
    EXPECT_EQ(left, 3);
    ASSERT_TRUE(assigned.style.getBorder_Size(left, top, right, bottom));
    EXPECT_EQ(bottom, 3);
}

TEST(StyleBorder, DrawBoxDrawsOneRingPerPixelOfWidth) {
    // The surface is larger than the 10 x 6 box, so that pixels just outside the box can be read
    // too.
    Graphics graphics(0, 12, 8);
    graphics.clip(0, 0, 12, 8);
    // Black everywhere first: a pixel that still reads 0 at the end was not drawn on.
    graphics.fillRect(0, 0, 12, 8, 0, 0);
    Style style;
    style.setBorder_Size(2);
    // The order is left, top, right, bottom, which makes the sides red, green, blue and white.
    style.setBorder_Color(0x0000FF, 0x00FF00, 0xFF0000, 0xFFFFFF);
    style.drawBox(&graphics, 0, 0, 10, 6);
    const int red = Item2D::toColor565(0x0000FF), green = Item2D::toColor565(0x00FF00),
              blue = Item2D::toColor565(0xFF0000), white = 0xFFFF;
    // Outer ring at rows 0 and 5, columns 0 and 9; inner ring at rows 1 and 4, columns 1 and 8.
    EXPECT_EQ(pixel(graphics, 4, 0), green);
    EXPECT_EQ(pixel(graphics, 4, 1), green);
    EXPECT_EQ(pixel(graphics, 0, 3), red);
    EXPECT_EQ(pixel(graphics, 1, 3), red);
    EXPECT_EQ(pixel(graphics, 9, 3), blue);
    EXPECT_EQ(pixel(graphics, 8, 3), blue);
    EXPECT_EQ(pixel(graphics, 4, 5), white);
    EXPECT_EQ(pixel(graphics, 4, 4), white);
    // Inside the rings and outside the box nothing is drawn.
    EXPECT_EQ(pixel(graphics, 4, 2), 0);
    EXPECT_EQ(pixel(graphics, 10, 3), 0);
    EXPECT_EQ(pixel(graphics, 4, 6), 0);
}

TEST(StyleAlign, PlacesByTheAlignmentBits) {
    // The content is 5 x 3 in an area of 10 x 10. Value 4 puts it at the far edge: 10 - 5 = 5 and
    // 10 - 3 = 7. Value 2 centres it, and the halves 2.5 and 3.5 come out as 3 and 4. The other
    // values in the rows leave the coordinate at its starting -1, even 3, which contains the bit
    // of 2.
    struct Case {
        int align, valign, x, y;
    } cases[] = {{2, 2, 3, 4}, {4, 4, 5, 7}, {3, 1, -1, -1}, {0, 3, -1, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align * 10 + c.valign);
        Style style;
        style.setAlign(c.align);
        style.setValign(c.valign);
        int x = -1, y = -1;
        Style::getPosByAlign(&style, x, y, 5, 3, 10, 10);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // Without a style the position stays as it was.
    int x = 9, y = 7;
    Style::getPosByAlign(static_cast<const Style*>(nullptr), x, y, 5, 3, 10, 10);
    EXPECT_EQ(x, 9);
    EXPECT_EQ(y, 7);
}

TEST(FontSizes, SetFontDerivesWidthAndLimitsHeight) {
    Font font;
    EXPECT_EQ(font.charHeight, 16);
    EXPECT_EQ(font.charWidth, 8);
    EXPECT_EQ(font.face, "宋体");
    // Negative sizes end at height 2, and the width is half the height, 1, just as the default 16
    // goes with 8.
    font.setFont(nullptr, -1, -5);
    EXPECT_EQ(font.charHeight, 2);
    EXPECT_EQ(font.charWidth, 1);
    // The name ends at the first comma, but a comma in first place leaves the text whole.
    font.setFace("Arial,Helvetica");
    EXPECT_EQ(font.face, "Arial");
    font.setFace(",Arial");
    EXPECT_EQ(font.face, ",Arial");
}

TEST(FontProperties, TableOfValues) {
    // The width follows as half the height. An accepted value need not change anything: "+1" and
    // "12px Arial" return 1 and leave the defaults, while "12px/14px Arial" takes the 14 after the
    // slash. "font-family" cuts the list at the comma, "face" keeps it whole.
    struct Case {
        const char* property;
        const char* value;
        std::intptr_t result;
        int height, width, weight;
        const char* face;
    } cases[] = {
        {"font-size", "12pt", 1, 16, 8, 0, "宋体"},
        {"size", "3", 1, 18, 9, 0, "宋体"},
        {"font-size", "14px", 1, 14, 7, 0, "宋体"},
        {"font-size", "+1", 1, 16, 8, 0, "宋体"},
        {"font-size", "1,2", FUN_NOT_HANDLED, 16, 8, 0, "宋体"},
        {"font", "Arial,10,20", 1, 20, 10, 0, "Arial"},
        {"font", "12px/14px Arial", 1, 14, 7, 0, "Arial"},
        {"font", "12px Arial", 1, 16, 8, 0, "宋体"},
        {"font-weight", "BOLD", 1, 16, 8, 700, "宋体"},
        {"font-family", "Tahoma, sans", 1, 16, 8, 0, "Tahoma"},
        {"face", "Tahoma, sans", 1, 16, 8, 0, "Tahoma, sans"},
        {"no-such-property", "1", FUN_NOT_HANDLED, 16, 8, 0, "宋体"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.property) + ": " + c.value);
        // A new item for each row, so that no font set by an earlier row shows through.
        Item item;
        EXPECT_EQ(Font::fun(&item, System::hascord(c.property), c.value), c.result);
        // This returns the font that the property call has changed; where the call changed
        // nothing, the values are the defaults.
        Font* font = item.createFont();
        EXPECT_EQ(font->charHeight, c.height);
        EXPECT_EQ(font->charWidth, c.width);
        EXPECT_EQ(font->weight, c.weight);
        EXPECT_EQ(font->face, c.face);
    }
}

TEST(FontProperties, AlignIsCaseSensitiveForMiddleOnlyHorizontally) {
    Item item;
    Font::fun(&item, System::hascord("align"), "Middle");
    Font::fun(&item, System::hascord("valign"), "Middle");
    EXPECT_EQ(item.getFont()->style.getAlign(), 0);
    EXPECT_EQ(item.getFont()->style.getValign(), Style::VALIGN_MIDDLE);
    // The same word in lower case is accepted, so only the capital letter kept the horizontal
    // alignment at 0 above.
    Font::fun(&item, System::hascord("align"), "middle");
    EXPECT_EQ(item.getFont()->style.getAlign(), Style::ALIGN_CENTRE);
    EXPECT_EQ(Font::fun(&item, System::hascord("valign"), "top,1"), FUN_NOT_HANDLED);
}

TEST(FontProperties, StyleDeclarationsReachTheElementByName) {
    Item item;
    // The text mixes upper case, blanks, a line break and a last part without a colon; that part
    // must not disturb the declarations before it.
    Font::fun(&item, System::hascord("style"), " COLOR:#00ff00;\n left:10; bgcolor: red; dangling");
    // Names are lower-cased and go to the element's own vocabulary: "color" is its text colour.
    EXPECT_EQ(item.getColor(), 0x00FF00);
    EXPECT_EQ(item.getX(), 10);
    EXPECT_EQ(item.getBgColor(), 0xFF);
}

TEST(FontProperties, NewFontsInheritTheNearestAncestorsFont) {
    Item root;
    auto* middle = new Item();
    auto* leaf = new Item();
    root.append(middle);
    middle->append(leaf);
    Font::fun(&root, System::hascord("font"), "Arial,10,20");
    Font::fun(&root, System::hascord("color"), "#112233");
    Font::fun(&root, System::hascord("font-style"), "italic");
    Item* owner = nullptr;
    // The search climbs from the leaf past the middle element, which has no font, and returns the
    // root's own object, not a copy.
    EXPECT_EQ(leaf->getFontTop(&owner), root.getFont());
    EXPECT_EQ(owner, nullptr);  // only an element's own font names its owner
    EXPECT_EQ(root.getFontTop(&owner), root.getFont());
    EXPECT_EQ(owner, &root);
    // Creating a font on the leaf makes a separate object that starts with the face, height and
    // colour found above it.
    Font* own = leaf->createFont();
    ASSERT_NE(own, root.getFont());
    EXPECT_EQ(own->face, "Arial");
    EXPECT_EQ(own->charHeight, 20);
    EXPECT_EQ(own->colour, 0x332211);
    // The font style is not inherited.
    EXPECT_EQ(own->fontStyle, 0);
    EXPECT_EQ(root.getFont()->fontStyle, 1);
}
