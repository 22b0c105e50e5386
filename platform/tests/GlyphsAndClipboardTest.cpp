// The glyph rasteriser and the clipboard, headless: what the text drawing and the edit fields rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clipboard.h"
#include "platform/glyphs.h"

namespace {

int coveredPixels(const std::vector<std::uint8_t>& cells) {
    int n = 0;
    for (auto c : cells) n += c == 255 ? 1 : 0;
    return n;
}

TEST(Glyphs, EveryFaceNameFallsBackToThePackagedFace) {
    const std::string packaged = platform::fontFileForFace("宋体");
    ASSERT_FALSE(packaged.empty());
    for (const char* name : {"SimSun", "arial", "新宋体", "No Such Face 123", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::fontFileForFace(name), packaged);
    }
}

TEST(Glyphs, DrawsLatinAndChineseInsideTheCell) {
    struct Case {
        const char* character;
        int minAdvance;
        int maxAdvance;
    };
    // A Latin letter advances about half the em, a Chinese character the whole em.
    const Case cases[] = {{"a", 5, 11}, {"中", 14, 18}, {"W", 8, 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.character);
        std::vector<std::uint8_t> cells(40 * 40, 0);
        const int advance = platform::drawGlyph({"宋体", 16, 0}, c.character, {cells.data(), 40, 40, 40}, 2, 2);
        EXPECT_GE(advance, c.minAdvance);
        EXPECT_LE(advance, c.maxAdvance);
        EXPECT_GT(coveredPixels(cells), 10);
        // Nothing lands below the cell of 16 + 4 rows or left of the pen.
        for (int y = 0; y < 40; ++y) {
            for (int x = 0; x < 40; ++x) {
                if (cells[y * 40 + x] == 0) continue;
                EXPECT_LT(y, 2 + 20) << x << "," << y;
                EXPECT_GE(x, 1) << x << "," << y;
            }
        }
    }
}

TEST(Glyphs, BoldCoversMoreAndBadSizesAreRefused) {
    std::vector<std::uint8_t> plain(32 * 32, 0);
    std::vector<std::uint8_t> bold(32 * 32, 0);
    ASSERT_GT(platform::drawGlyph({"宋体", 16, 8, -1}, "H", {plain.data(), 32, 32, 32}, 0, 0), 0);
    ASSERT_GT(platform::drawGlyph({"宋体", 16, 8, 700}, "H", {bold.data(), 32, 32, 32}, 0, 0), 0);
    EXPECT_GT(coveredPixels(bold), coveredPixels(plain));
    for (int height : {0, -5, 5000}) {
        SCOPED_TRACE(height);
        EXPECT_EQ(platform::drawGlyph({"宋体", height, 0}, "a", {plain.data(), 32, 32, 32}, 0, 0), -1);
    }
    // Clipped at every edge of a small target without writing outside it.
    std::vector<std::uint8_t> tiny(4 * 4 + 8, 7);
    EXPECT_GT(platform::drawGlyph({"宋体", 24, 0}, "中", {tiny.data(), 4, 4, 4}, -10, -3), 0);
    for (std::size_t i = 16; i < tiny.size(); ++i) EXPECT_EQ(tiny[i], 7);
}

TEST(Glyphs, AddedFontFilesMustBeFonts) {
    const std::string packaged = platform::fontFileForFace("宋体");
    EXPECT_TRUE(platform::addFontFile(packaged));
    EXPECT_FALSE(platform::addFontFile("/nonexistent/font.ttf"));
    EXPECT_FALSE(platform::addFontFile(__FILE__));  // a file, but no font
    // Lookups still answer after the configuration changed.
    EXPECT_EQ(platform::fontFileForFace("SimSun"), packaged);
}

TEST(Clipboard, RoundTripsGbkAndRefusesWhatDoesNotConvert) {
    ASSERT_TRUE(platform::setClipboardText("中文 text"));
    std::string back;
    EXPECT_EQ(platform::getClipboardText(back), platform::ClipboardRead::Text);
    EXPECT_EQ(back, "中文 text");
    // A lone lead byte has no Unicode form: refused, the clipboard keeps what it had.
    EXPECT_FALSE(platform::setClipboardText(std::string("a\x81", 2)));
    EXPECT_EQ(platform::getClipboardText(back), platform::ClipboardRead::Text);
    EXPECT_EQ(back, "中文 text");
}

TEST(Clipboard, ARegisteredFormatLastsAsLongAsTheTextPutWithIt) {
    const std::string markup = "appstr=\"\x18q\x18\";";
    ASSERT_TRUE(platform::setClipboardTextWithFormat("中文", "TypesetItem", markup));
    std::string data;
    ASSERT_TRUE(platform::getClipboardFormat("TypesetItem", data));
    EXPECT_EQ(data, markup) << "the bytes as they are";
    EXPECT_FALSE(platform::getClipboardFormat("Other", data));
    std::string text;
    EXPECT_EQ(platform::getClipboardText(text), platform::ClipboardRead::Text);
    EXPECT_EQ(text, "中文");
    // Refused text leaves both as they were.
    EXPECT_FALSE(platform::setClipboardTextWithFormat(std::string("a\x81", 2), "TypesetItem", "x"));
    ASSERT_TRUE(platform::getClipboardFormat("TypesetItem", data));
    EXPECT_EQ(data, markup);
    // A later plain text ends the format.
    ASSERT_TRUE(platform::setClipboardText("plain"));
    EXPECT_FALSE(platform::getClipboardFormat("TypesetItem", data));
    EXPECT_TRUE(data.empty());
}

}  // namespace
