// Skin bitmaps: strips of frames read from bitmap files of every depth the skins use, magenta left out
// where asked, and the logo window that shows the first frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SkinBitmap.h"
#include "platform/window.h"
#include "testsupport/TemporaryFolder.h"

using namespace classroom;

namespace {

// Appends the low bytes of value, lowest first, as bitmap headers store their numbers: put(out,
// 54, 4) adds 36 00 00 00 in hex. A negative height cast to unsigned keeps its two's complement
// bits, so all 4 bytes must be written.
void put(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// A bitmap file of 24 or 32 bits (bottom-up unless topDown) from rows of 0x00RRGGBB given top down.
std::string bitmapFile(const std::vector<std::vector<std::uint32_t>>& rows, int bits = 24, bool topDown = false) {
    const int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
    // Each row is padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32
    // = 3 words, so 12 bytes for 9 bytes of colour.
    const int stride = ((width * bits + 31) / 32) * 4;
    std::string out = "BM";
    // The file header's 14 bytes and the info header's 40 come before the pixels, hence 54 here
    // and as the pixel offset.
    put(out, 54 + stride * height, 4);
    put(out, 0, 4);
    put(out, 54, 4);
    put(out, 40, 4);
    put(out, static_cast<std::uint32_t>(width), 4);
    // A negative height marks the rows as stored top down.
    put(out, static_cast<std::uint32_t>(topDown ? -height : height), 4);
    put(out, 1, 2);
    put(out, static_cast<std::uint32_t>(bits), 2);
    for (int i = 0; i < 6; ++i) put(out, 0, 4);
    for (int r = 0; r < height; ++r) {
        const auto& row = rows[topDown ? r : height - 1 - r];
        std::string line;
        // Lowest byte first turns 0x00RRGGBB into B, G, R, and at 32 bits a fourth byte of 0.
        for (std::uint32_t c : row) put(line, c, bits / 8);
        line.resize(static_cast<std::size_t>(stride), '\0');
        out += line;
    }
    return out;
}

// An 8-bit bitmap: two palette entries (0 black, 1 magenta), rows top down of indexes.
std::string paletteFile(const std::vector<std::vector<std::uint8_t>>& rows) {
    const int width = static_cast<int>(rows[0].size()), height = static_cast<int>(rows.size());
    const int stride = (width + 3) / 4 * 4;
    std::string out = "BM";
    put(out, 54 + 8 + stride * height, 4);
    put(out, 0, 4);
    put(out, 54 + 8, 4);
    put(out, 40, 4);
    put(out, static_cast<std::uint32_t>(width), 4);
    put(out, static_cast<std::uint32_t>(height), 4);
    put(out, 1, 2);
    put(out, 8, 2);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, 0, 4);
    put(out, 0, 4);
    // The number of palette entries; 0 here would mean a full 256 for 8 bits, more than the file
    // holds.
    put(out, 2, 4);
    put(out, 0, 4);
    put(out, 0, 4);           // black
    put(out, 0x00FF00FF, 4);  // magenta (B, G, R, 0)
    for (int r = height - 1; r >= 0; --r) {
        std::string line(rows[r].begin(), rows[r].end());
        line.resize(static_cast<std::size_t>(stride), '\0');
        out += line;
    }
    return out;
}

constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, M = kMagenta;

}  // namespace

TEST(SkinBitmap, DepthsRowOrderAndBadFiles) {
    testsupport::TemporaryFolder folder;
    // The first pixels of the two rows differ, so a picture read upside down fails, and the odd
    // width makes the 24-bit rows need padding.
    const std::vector<std::vector<std::uint32_t>> rows = {{R, G, B}, {M, R, G}};
    for (int bits : {24, 32}) {
        for (bool topDown : {false, true}) {
            SCOPED_TRACE(std::to_string(bits) + (topDown ? " top-down" : " bottom-up"));
            auto picture = loadBitmapFile(folder.write("p.bmp", bitmapFile(rows, bits, topDown)));
            ASSERT_TRUE(picture.has_value());
            ASSERT_EQ(picture->width, 3);
            ASSERT_EQ(picture->height, 2);
            EXPECT_EQ(picture->at(0, 0), R);
            EXPECT_EQ(picture->at(2, 0), B);
            EXPECT_EQ(picture->at(0, 1), M);
        }
    }
    auto indexed = loadBitmapFile(folder.write("i.bmp", paletteFile({{0, 1, 0}, {1, 1, 0}})));
    ASSERT_TRUE(indexed.has_value());
    EXPECT_EQ(indexed->at(1, 0), M);
    EXPECT_EQ(indexed->at(0, 1), M);
    EXPECT_EQ(indexed->at(2, 1), 0u);

    const std::string good = bitmapFile(rows);
    const std::string huge = [&] {
        std::string s = good;
        // The width is stored at bytes 18 to 21, lowest first. The top byte stays 0, so it reads
        // as the positive 0x7F7F7F, 8355711 pixels, against 24 bytes of pixel data.
        s[18] = s[19] = s[20] = '\x7F';  // an absurd width
        return s;
    }();
    // In turn: the last pixel byte gone, the header cut short, the signature alone, the absurd
    // width, and a wrong signature before otherwise good bytes.
    const std::vector<std::string> bad = {good.substr(0, good.size() - 1), good.substr(0, 30), "BM", huge,
                                          "PK" + good.substr(2)};
    for (const std::string& bytes : bad) EXPECT_FALSE(loadBitmapFile(folder.write("bad.bmp", bytes)).has_value());
    EXPECT_FALSE(loadBitmapFile(folder / "missing.bmp").has_value());
    std::filesystem::create_directory(folder.path() / "dir.bmp");
    EXPECT_FALSE(loadBitmapFile(folder / "dir.bmp").has_value());  // a folder is no bitmap
}

TEST(SkinBitmap, FramesAndMagenta) {
    // Three frames of 2 x 1: (R M) (G G) (M B).
    Picture strip{6, 1, {R, M, G, G, M, B}};
    EXPECT_EQ(frameWidth(strip, 3), 2);
    // No frames gives width 0, not a division by zero.
    EXPECT_EQ(frameWidth(strip, 0), 0);
    Picture target{4, 1, {0, 0, 0, 0}};
    // Frame 0 is (R M) drawn from x = 1: R lands at 1, and M would land at 2, which keeps its 0.
    drawFrame(strip, 3, 0, target, 1, 0, true);
    EXPECT_EQ(target.pixels, (std::vector<std::uint32_t>{0, R, 0, 0}));  // magenta left out
    // Frame 2 is (M B): M lands at 3 and is copied this time, while B would fall at 4, past the
    // last column.
    drawFrame(strip, 3, 2, target, 3, 0, false);                          // clipped at the edge
    EXPECT_EQ(target.pixels, (std::vector<std::uint32_t>{0, R, 0, M}));
    drawFrame(strip, 3, 3, target, 0, 0, false);  // no such frame
    EXPECT_EQ(target.pixels, (std::vector<std::uint32_t>{0, R, 0, M}));
}

TEST(SkinBitmap, LogoStaticSizesToOneFrameAndCentresIt) {
    testsupport::TemporaryFolder folder;
    platform::registerWindowClass("LogoTest", platform::defWindowProc, nullptr);
    HWND window = platform::createWindow(0, "LogoTest", "", 0, 0, 0, 50, 50, nullptr);
    CLogoStatic logo;
    logo.Attach(window);
    logo.SetBitmap(folder / "missing.bmp", 1);
    EXPECT_FALSE(logo.hasBitmap());
    EXPECT_EQ(logo.width(), 0);
    // The fill of 7 is no colour of the logo, so every pixel that Paint leaves alone can be told
    // apart.
    Picture client{6, 2, std::vector<std::uint32_t>(12, 7)};
    EXPECT_FALSE(logo.Paint(client));  // the default painting
    const std::string file = folder.write("logo.bmp", bitmapFile({{R, M, G, B}, {R, R, G, G}}));
    logo.SetBitmap(file, 0);  // fewer than one frame: nothing
    EXPECT_FALSE(logo.hasBitmap());
    // Two frames in a strip 4 wide make each 2 x 2, and the window shrinks from 50 x 50 to that
    // size.
    logo.SetBitmap(file, 2);
    ASSERT_TRUE(logo.hasBitmap());
    RECT r{};
    platform::getWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 2);
    EXPECT_EQ(r.bottom - r.top, 2);
    ASSERT_TRUE(logo.Paint(client));
    // The first frame centred at the top: x = (6 - 2) / 2.
    EXPECT_EQ(client.pixels, (std::vector<std::uint32_t>{7, 7, R, 7, 7, 7, 7, 7, R, R, 7, 7}));

    Picture wide{80, 20, std::vector<std::uint32_t>(1600, 0)};
    // A COLORREF has red in its low byte, the reverse of the picture's 0x00RRGGBB, so the text is
    // looked for as R.
    logo.SetText("Class", 12, 0x0000FF);  // COLORREF red
    ASSERT_TRUE(logo.Paint(wide));
    int red = 0, leftmost = 80, rightmost = -1;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 80; ++x) {
            // The logo's own red pixels are in rows 0 and 1, so only rows from 2 down count as
            // text.
            if (wide.at(x, y) == R && y >= 2) {
                ++red;
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
        }
    }
    // This must hold for the next check to mean anything: with no red at all the bounds stay 80
    // and -1, whose middle, 39, would pass as centred.
    EXPECT_GT(red, 10);
    EXPECT_LT(std::abs((leftmost + rightmost) / 2 - 40), 6);  // centred
    platform::destroyWindow(window);
}
