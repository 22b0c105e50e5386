#include <gtest/gtest.h>

#include "render/pictures/BitmapReaders.h"
#include "render/pictures/PeResources.h"
#include "PictureTestSupport.h"

using namespace picturetest;

namespace {

std::vector<std::uint16_t> pixelsOf(const pictures::Decoded& d) {
    const auto* p = d.pixels.get();
    return {p, p + static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height)};
}

int stepsApart(std::uint16_t a, std::uint16_t b) {
    return std::max({std::abs((a >> 11) - (b >> 11)), std::abs(((a >> 5) & 63) - ((b >> 5) & 63)), std::abs((a & 31) - (b & 31))});
}

constexpr std::uint16_t kRed = 0xF800, kYellow = 0xFFE0;

}  // namespace

// True-colour pixels match ImageMagick's reading reduced by top bits exactly (16-bit ones within one
// step). Palette entries are converted by x 31 / 255 per field with the lowest green bit 0, which
// rounds down: within 1 step of red and blue and 3 steps of the six-bit green.
TEST(BmpReader, MatchesImageMagickForEveryBitCount) {
    struct Case {
        const char* name;
        int tolerance;
    } cases[] = {{"bmp_1", 3}, {"bmp_4", 3}, {"bmp_8", 3}, {"bmp_16_555", 1}, {"bmp_24", 0}, {"bmp_32_v4", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = fixture(std::string(c.name) + ".bmp");
        const std::string rgb = fixture(std::string(c.name) + ".rgb");
        const auto picture = pictures::decodeBmp(bytes(file), file.size());
        ASSERT_TRUE(picture.ok()) << picture.error;
        ASSERT_EQ(picture.width, 33);
        ASSERT_EQ(picture.height, 17);
        ASSERT_EQ(rgb.size(), 33u * 17u * 3u);
        const auto mine = pixelsOf(picture);
        int worst = 0;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const auto* p = bytes(rgb) + 3 * i;
            worst = std::max(worst, stepsApart(mine[i], pictures::pack565(p[0], p[1], p[2])));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST(BmpReader, HeaderOffsetsAndStoredFormsAreHonoured) {
    // The colour-used count of 16 does not move the pixel rows: they are where the file header says.
    const std::string eight = fixture("bmp_8.bmp"), used16 = fixture("bmp_8_used16.bmp");
    EXPECT_EQ(pixelsOf(pictures::decodeBmp(bytes(used16), used16.size())), pixelsOf(pictures::decodeBmp(bytes(eight), eight.size())));
    // ImageMagick marks its 16-bit file as bit fields but stores no masks (and then misreads it
    // itself): the usual 5-5-5 masks give the source picture within the one step that ImageMagick's
    // rounding to five bits and ours differ by.
    const std::string fields = fixture("bmp_16.bmp"), plain555 = fixture("bmp_16_555.bmp");
    const auto fromFields = pictures::decodeBmp(bytes(fields), fields.size());
    ASSERT_TRUE(fromFields.ok()) << fromFields.error;
    const auto expected = pixelsOf(pictures::decodeBmp(bytes(plain555), plain555.size()));
    const auto got = pixelsOf(fromFields);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_LE(stepsApart(got[i], expected[i]), 2) << i;
    // 16 bits without bit fields are 5-5-5: pure red 0x7C00 is red, not a shifted green.
    std::string red555 = "BM";
    putU16(red555, 58), putU16(red555, 0), putU16(red555, 0), putU16(red555, 0), putU16(red555, 54), putU16(red555, 0);
    std::string info(40, '\0');
    info[0] = 40, info[4] = 1, info[8] = 1, info[12] = 1, info[14] = 16;
    red555 += info + std::string("\x00\x7C\x00\x00", 4);
    const auto picture = pictures::decodeBmp(bytes(red555), red555.size());
    ASSERT_TRUE(picture.ok()) << picture.error;
    EXPECT_EQ(pixelsOf(picture)[0], kRed);
}

TEST(BmpReader, RefusesWhatItCannotReadWhole) {
    const std::string good = fixture("bmp_24.bmp");
    std::string rle = fixture("bmp_8.bmp");
    rle[30] = 1;  // BI_RLE8
    std::string topDown = good;
    topDown[25] = '\xFF', topDown[24] = '\xFF', topDown[23] = '\xFF', topDown[22] = static_cast<char>(-17);
    std::string bits12 = good;
    bits12[28] = 12;
    std::string offsetPastEnd = good;
    offsetPastEnd[11] = '\x7F';
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"cut short", good.substr(0, good.size() - 10)},
        {"header only", good.substr(0, 30)},
        {"run-length compressed", rle},
        {"rows top-down", topDown},
        {"12 bits a pixel", bits12},
        {"pixel offset past the end", offsetPastEnd},
        {"not BM", "XX" + good.substr(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto picture = pictures::decodeBmp(bytes(c.file), c.file.size());
        EXPECT_FALSE(picture.ok());
        EXPECT_FALSE(picture.error.empty());
    }
}

TEST(IconReader, NamesPickTheirEntry) {
    const std::string file = fixture("icon_three.ico");
    struct Case {
        const char* spec;
        int width;
        std::uint16_t first;  // pixel (0, 0)
        std::uint16_t last;   // pixel (width - 1, height - 1)
    } cases[] = {
        {nullptr, 16, kRed, kRed},
        {"32x32x8", 32, 0x001F, 0x07C0},  // the 8-bit entry: blue left half, lime right half
        {"2", 32, kYellow, kYellow},
        {"64x64x32", 16, kRed, kRed},     // no such entry: entry 0
        {"16x16x4", 16, kRed, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spec ? c.spec : "(none)");
        const auto picture = pictures::decodeIconFile(bytes(file), file.size(), c.spec);
        ASSERT_TRUE(picture.ok()) << picture.error;
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.width) << "the stored height counts the mask too";
        EXPECT_EQ(pixelsOf(picture).front(), c.first);
        EXPECT_EQ(pixelsOf(picture).back(), c.last);
    }
    EXPECT_FALSE(pictures::decodeIconFile(bytes(file), file.size(), "3").ok());
    EXPECT_FALSE(pictures::decodeIconFile(bytes(file), file.size() / 2, "2").ok()) << "cut-short file";
}

TEST(ProgramIcons, GroupsByNameOrNumberWithoutRunningTheFile) {
    const std::string file = fixture("program_icons.exe");
    struct Case {
        const char* groupAndSpec;
        int width;  // 0: refused
        std::uint16_t first;
    } cases[] = {
        {nullptr, 32, kYellow},        // first group ("MAINICON": icons 3 and 1), entry 0
        {",1", 16, kRed},              // first group, entry 1
        {"", 32, kYellow},
        {"101", 16, kRed},             // group number 101: icons 1, 2, 3
        {"101,32x32x8", 32, 0x001F},
        {"mainicon,1", 16, kRed},      // names compare without regard to case
        {"101,3", 0, 0},
        {"999", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.groupAndSpec ? c.groupAndSpec : "(none)");
        const auto picture = pictures::decodeResourceIcon(bytes(file), file.size(), c.groupAndSpec);
        if (c.width == 0) {
            EXPECT_FALSE(picture.ok());
            continue;
        }
        ASSERT_TRUE(picture.ok()) << picture.error;
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(pixelsOf(picture).front(), c.first);
    }
    // Cut anywhere, the file gives the whole icon or none.
    const auto whole = pixelsOf(pictures::decodeResourceIcon(bytes(file), file.size(), "101,2"));
    for (std::size_t cut = 0; cut < file.size(); cut += 16) {
        const auto part = pictures::decodeResourceIcon(bytes(file), cut, "101,2");
        if (part.ok()) {
            EXPECT_EQ(pixelsOf(part), whole) << cut;
        }
    }
    EXPECT_FALSE(pictures::decodeResourceIcon(bytes(file), 0x300, "101,2").ok());
}

TEST(TgaReader, RowOrderRunsAndDepths) {
    const std::string a = std::string("\x10\x20\x30\x40", 4), b = std::string("\x50\x60\x70\x80", 4), c = std::string("\x90\xA0\xB0\xC0", 4);
    // 0xRRGGBBAA of the stored B, G, R, A bytes.
    const std::uint32_t A = 0x30201040, B = 0x70605080, C = 0xB0A090C0;
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::uint32_t> rows;  // top to bottom
    } cases[] = {
        {"descriptor 0x08: bottom row first", buildTga(2, 1, 2, 32, 0x08, a + b), {B, A}},
        {"descriptor 0x28: top row first", buildTga(2, 1, 2, 32, 0x28, a + b), {A, B}},
        {"descriptor 0x18: right-to-left ignored, bottom first", buildTga(2, 1, 2, 32, 0x18, a + b), {B, A}},
        {"run of 4 crossing into the second row", buildTga(10, 3, 2, 32, 0x28, "\x83" + a + "\x01" + b + c), {A, A, A, A, B, C}},
        {"ID field skipped", buildTga(2, 1, 1, 32, 0x28, a, 0, "id!"), {A}},
        {"24 bits: alpha 255", buildTga(2, 1, 1, 24, 0x28, "\x10\x20\x30"), {0x302010FF}},
        {"16 bits read as 16 bits", buildTga(2, 2, 1, 16, 0x28, std::string("\x00\x7C\xE0\x03", 4)), {0xFF0000FF, 0x00FF00FF}},
        {"short file ends in zero pixels", buildTga(2, 2, 1, 24, 0x28, "\x10\x20\x30"), {0x302010FF, 0x000000FF}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        const auto picture = pictures::decodeTga(bytes(t.file), t.file.size());
        ASSERT_TRUE(picture.ok()) << picture.error;
        EXPECT_EQ(picture.rgba, t.rows);
    }
    const std::string mapped = buildTga(1, 1, 1, 8, 0, "\x00", 1);
    const auto refused = pictures::decodeTga(bytes(mapped), mapped.size());
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(refused.refusedType, 1) << "the alert names the image type";
    const std::string empty = buildTga(2, 0, 5, 32, 0x28, "");
    EXPECT_FALSE(pictures::decodeTga(bytes(empty), empty.size()).ok());
    const std::string huge = buildTga(2, 16000, 16000, 32, 0x28, a);
    EXPECT_FALSE(pictures::decodeTga(bytes(huge), huge.size()).ok()) << "far too short for its size";
}
