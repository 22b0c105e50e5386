#include <gtest/gtest.h>

#include "render/pictures/GifDecoder.h"
#include "PictureTestSupport.h"
#include "ReferenceDecoders.h"

using namespace picturetest;
using pictures::decodeGif;

namespace {

const std::vector<Rgb> kFourColours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
constexpr std::uint16_t kGifRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF;

GifImage image(int width, int height, std::vector<std::uint8_t> indices) {
    GifImage i;
    i.width = width;
    i.height = height;
    i.indices = std::move(indices);
    return i;
}

std::vector<std::uint16_t> framePixels(const pictures::DecodedGif& gif, std::size_t frame) {
    const auto* p = gif.frames.at(frame).pixels.get();
    return {p, p + static_cast<std::size_t>(gif.width) * static_cast<std::size_t>(gif.height)};
}

}  // namespace

TEST(GifDecoder, VersionsAndBlocksDecideAcceptance) {
    const std::string comment = std::string("\x21\xFE\x05hello\x00", 9);
    const std::string looping = std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    const std::string plainText = std::string("\x21\x01\x03" "abc\x00", 7);
    const std::string unknownLabel = std::string("\x21\x02\x03" "abc\x00", 7);
    struct Case {
        const char* what;
        std::string file;
        bool accepted;
    } cases[] = {
        {"87a", buildGif("87a", 2, 1, kFourColours, {image(2, 1, {0, 1})}), true},
        {"89a", buildGif("89a", 2, 1, kFourColours, {image(2, 1, {0, 1})}), true},
        {"90a is newer than any this reader knows", buildGif("90a", 2, 1, kFourColours, {image(2, 1, {0, 1})}), false},
        {"comment and looping extensions", buildGif("89a", 2, 1, kFourColours, {image(2, 1, {0, 1})}, comment + looping), true},
        {"plain text extension", buildGif("89a", 2, 1, kFourColours, {image(2, 1, {0, 1})}, plainText), true},
        {"extension label 0x02", buildGif("89a", 2, 1, kFourColours, {image(2, 1, {0, 1})}, unknownLabel), false},
        {"unknown block byte", buildGif("89a", 2, 1, kFourColours, {image(2, 1, {0, 1})}, "\x55"), false},
        {"no image", buildGif("89a", 2, 1, kFourColours, {}), false},
        {"zero screen", buildGif("89a", 0, 1, kFourColours, {image(2, 1, {0, 1})}), false},
        {"JPEG file", fixture("jpeg_420.jpg"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto gif = decodeGif(bytes(c.file), c.file.size());
        EXPECT_EQ(gif.ok(), c.accepted) << gif.error;
        if (!c.accepted) {
            EXPECT_FALSE(gif.error.empty());
        }
    }
    const std::string good = buildGif("89a", 2, 1, kFourColours, {image(2, 1, {0, 1})}, comment + looping);
    const auto gif = decodeGif(bytes(good), good.size());
    ASSERT_TRUE(gif.ok());
    EXPECT_EQ(framePixels(gif, 0), (std::vector<std::uint16_t>{kGifRed, kGreen}));
}

TEST(GifDecoder, KeyIsTheSmallestValueThePaletteDoesNotUse) {
    struct Case {
        std::vector<Rgb> table;
        int key;
    } cases[] = {
        // 0x0000 and 0x0001 taken: the key becomes 0x0002.
        {{{0, 0, 0}, {0, 0, 8}, {0, 0, 0}, {9, 9, 9}}, 0x0002},
        // 0x0001 free.
        {{{0, 0, 0}, {255, 0, 0}, {0, 0, 0}, {0, 0, 16}}, 0x0001},
    };
    for (const Case& c : cases) {
        GifImage i = image(3, 1, {0, 1, 2});
        i.control = true;
        i.transparent = true;
        i.transparentIndex = 2;
        const std::string file = buildGif("89a", 3, 1, c.table, {i});
        const auto gif = decodeGif(bytes(file), file.size());
        ASSERT_TRUE(gif.ok()) << gif.error;
        EXPECT_EQ(gif.frames[0].key, c.key);
        EXPECT_EQ(framePixels(gif, 0)[2], c.key) << "the transparent index shows the key";
    }
}

TEST(GifDecoder, InterlacedRowsFillInPassOrder) {
    // Stored row k holds colour index k; 1 x 10 gives image rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    std::vector<Rgb> table;
    for (int k = 0; k < 10; ++k) table.push_back({static_cast<std::uint8_t>(k * 8), 0, 0});
    GifImage i = image(1, 10, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    i.interlaced = true;
    const std::string file = buildGif("89a", 1, 10, table, {i});
    const auto gif = decodeGif(bytes(file), file.size());
    ASSERT_TRUE(gif.ok()) << gif.error;
    const int storedRowOfImageRow[10] = {0, 5, 3, 6, 2, 7, 4, 8, 1, 9};
    for (int row = 0; row < 10; ++row) {
        EXPECT_EQ(framePixels(gif, 0)[static_cast<std::size_t>(row)], pictures::pack565(storedRowOfImageRow[row] * 8, 0, 0)) << "row " << row;
    }
}

TEST(GifDecoder, DisposalDecidesWhatShowsThroughTransparency) {
    // Frame 1 paints the whole screen; frame 2 is transparent except its first pixel.
    for (int disposal : {0, 1}) {
        SCOPED_TRACE(disposal);
        GifImage first = image(3, 1, {0, 1, 2});
        first.control = true;
        first.disposal = disposal;
        first.delay = 10;
        GifImage second = image(3, 1, {3, 2, 2});
        second.control = true;
        second.disposal = disposal;
        second.transparent = true;
        second.transparentIndex = 2;
        second.delay = 40;
        GifImage third = second;
        const std::string file = buildGif("89a", 3, 1, kFourColours, {first, second, third});
        const auto gif = decodeGif(bytes(file), file.size());
        ASSERT_TRUE(gif.ok()) << gif.error;
        ASSERT_EQ(gif.frames.size(), 3u);
        EXPECT_EQ(gif.frames[0].delayMs, 100) << "delay 10 hundredths";
        EXPECT_EQ(gif.frames[1].delayMs, 400);
        const int key = gif.frames[1].key;
        ASSERT_GT(key, 0);
        const auto second565 = framePixels(gif, 1);
        EXPECT_EQ(second565[0], kWhite);
        if (disposal == 1) {
            EXPECT_EQ(second565[1], kGreen) << "frame 1's pixel kept under the transparency";
        } else {
            EXPECT_EQ(second565[1], key) << "disposal 0 starts from the key";
            EXPECT_EQ(second565[2], key);
        }
    }
}

TEST(GifDecoder, LzwTableLimitAndMalformedStreams) {
    const int clear = 16;
    // Root code 0 repeated: every code after the first adds an entry; the table has room for
    // 4096 - 18 of them after the clear and end codes.
    auto zeros = [&](int count, bool endWithClear) {
        std::vector<int> codes{clear};
        codes.insert(codes.end(), static_cast<std::size_t>(count), 0);
        if (endWithClear) {
            codes.push_back(clear);
            codes.push_back(1);
        }
        codes.push_back(clear + 1);
        return codes;
    };
    struct Case {
        const char* what;
        std::vector<int> codes;
        int width;
        bool accepted;
    } cases[] = {
        {"table filled exactly", zeros(4096 - 18 + 1, false), 4096 - 18 + 1, true},
        {"table filled, then a clear", zeros(4096 - 18 + 1, true), 4096 - 18 + 2, true},
        {"4097th entry needed without a clear", zeros(4096 - 18 + 2, false), 4096 - 18 + 2, false},
        {"first code is the end code", {clear, clear + 1}, 1, false},
        {"first code is not yet defined", {clear, clear + 2, clear + 1}, 2, false},
        {"more output than the image holds", {clear, 1, 1, 1, clear + 1}, 2, false},
        {"data ends early: the rest stays as it was", {clear, 3}, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GifImage i;
        i.width = c.width;
        i.height = 1;
        i.codes = c.codes;
        const std::string file = buildGif("89a", c.width, 1, kFourColours, {i});
        const auto gif = decodeGif(bytes(file), file.size());
        EXPECT_EQ(gif.ok(), c.accepted) << gif.error;
    }
}

TEST(GifDecoder, CodesNotYetInTheTableRepeatThePreviousString) {
    // clear, 1, 18 (not yet defined: "1" + "1"), 19 ("1 1" + "1"... defined by the previous step).
    GifImage i;
    i.width = 6;
    i.height = 1;
    i.codes = {16, 1, 18, 19, 17};
    const std::string file = buildGif("89a", 6, 1, kFourColours, {i});
    const auto gif = decodeGif(bytes(file), file.size());
    ASSERT_TRUE(gif.ok()) << gif.error;
    EXPECT_EQ(framePixels(gif, 0), (std::vector<std::uint16_t>(6, kGreen)));
}

TEST(GifDecoder, ImagesOutsideTheScreenAndIndexesPastTheTable) {
    GifImage i = image(4, 2, {0, 1, 2, 3, 7, 7, 7, 7});
    i.left = 2;
    i.top = 1;
    const std::vector<Rgb> twoColours = {{255, 0, 0}, {0, 255, 0}};
    const std::string file = buildGif("89a", 3, 2, twoColours, {i});
    const auto gif = decodeGif(bytes(file), file.size());
    ASSERT_TRUE(gif.ok()) << gif.error;
    // Only (2, 1) of the image lies on the screen; the rest of a single image's screen is white.
    EXPECT_EQ(framePixels(gif, 0), (std::vector<std::uint16_t>{kWhite, kWhite, kWhite, kWhite, kWhite, kGifRed}));
    GifImage past = image(2, 1, {0, 12});
    const std::string second = buildGif("89a", 2, 1, twoColours, {past});
    const auto decoded = decodeGif(bytes(second), second.size());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(framePixels(decoded, 0)[1], 0x0000) << "an index past the table draws black";
}

TEST(GifDecoder, HugeSizesAreRefusedBeforeAllocating) {
    GifImage i = image(60000, 60000, {0});
    const std::string file = buildGif("89a", 60000, 60000, kFourColours, {i});
    const auto gif = decodeGif(bytes(file), file.size());
    EXPECT_FALSE(gif.ok());
    EXPECT_NE(gif.error.find("size"), std::string::npos) << gif.error;
}

// Every opaque pixel of every image lands where giflib puts it, in the colour of the 565 reduction
// of giflib's colour table; transparent pixels show what the disposal rules leave there.
TEST(GifDecoder, MatchesGiflibOnFilesFromOrdinaryTools) {
    for (const char* name : {"gif_still.gif", "gif_interlaced.gif", "gif_animation.gif", "gif_animation_optimized.gif"}) {
        SCOPED_TRACE(name);
        const std::string file = fixture(name);
        std::vector<reference::GifImage> images;
        int width = 0, height = 0;
        ASSERT_TRUE(reference::decodeGif(file, images, width, height));
        const auto gif = decodeGif(bytes(file), file.size());
        ASSERT_TRUE(gif.ok()) << gif.error;
        ASSERT_EQ(gif.width, width);
        ASSERT_EQ(gif.height, height);
        ASSERT_EQ(gif.frames.size(), images.size());
        for (std::size_t f = 0; f < images.size(); ++f) {
            const auto& image = images[f];
            const auto ours = framePixels(gif, f);
            int compared = 0;
            for (int y = 0; y < image.height; ++y) {
                for (int x = 0; x < image.width; ++x) {
                    const int expected = image.pixels[static_cast<std::size_t>(y * image.width + x)];
                    if (expected < 0) continue;
                    ASSERT_EQ(ours[static_cast<std::size_t>((image.top + y) * width + image.left + x)], expected)
                        << "frame " << f << " at " << x << "," << y;
                    ++compared;
                }
            }
            EXPECT_GT(compared, 0);
        }
    }
    // The optimised animation stores frames 2 and 3 as changes over frame 1: composed, they equal the
    // frames of the plain one.
    const std::string plain = fixture("gif_animation.gif"), optimised = fixture("gif_animation_optimized.gif");
    const auto a = decodeGif(bytes(plain), plain.size()), b = decodeGif(bytes(optimised), optimised.size());
    ASSERT_EQ(a.frames.size(), 3u);
    ASSERT_EQ(b.frames.size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) EXPECT_EQ(framePixels(a, f), framePixels(b, f)) << f;
}
