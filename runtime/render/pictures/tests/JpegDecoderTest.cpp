#include <gtest/gtest.h>

#include <cstdlib>

#include "render/pictures/JpegDecoder.h"
#include "PictureTestSupport.h"
#include "ReferenceDecoders.h"

using namespace picturetest;
using pictures::decodeJpeg;

namespace {

std::vector<std::uint16_t> jpegPixelsOf(const pictures::Decoded& d) {
    const auto* p = d.pixels.get();
    return {p, p + static_cast<std::size_t>(d.width) * static_cast<std::size_t>(d.height)};
}

pictures::Decoded decodeFixture(const std::string& name) {
    const std::string file = fixture(name);
    EXPECT_FALSE(file.empty()) << name;
    return decodeJpeg(bytes(file), file.size());
}

// The largest difference of one field in 565 steps (red and blue of 32, green of 64).
int jpegStepsApart(std::uint16_t a, std::uint16_t b) {
    const int red = std::abs((a >> 11) - (b >> 11));
    const int green = std::abs(((a >> 5) & 63) - ((b >> 5) & 63));
    const int blue = std::abs((a & 31) - (b & 31));
    return std::max({red, green, blue});
}

}  // namespace

// Our decoder works on 7-bit colour sums and a floating-point transform; libjpeg-turbo's ISLOW with
// the same (replicating) upsampling stays within this many 565 steps of it on every pixel.
constexpr int kToleranceSteps = 2;

TEST(JpegDecoder, MatchesLibjpegTurboOnEveryLayoutItAccepts) {
    for (const char* name : {"jpeg_420.jpg", "jpeg_444.jpg", "jpeg_grey.jpg", "jpeg_420_restart4.jpg",
                             "jpeg_dqt16.jpg", "jpeg_app1_com.jpg"}) {
        SCOPED_TRACE(name);
        const std::string file = fixture(name);
        const auto ours = decodeJpeg(bytes(file), file.size());
        ASSERT_TRUE(ours.ok()) << ours.error;
        reference::Picture theirs;
        ASSERT_TRUE(reference::decodeJpeg(file, theirs));
        ASSERT_EQ(ours.width, theirs.width);
        ASSERT_EQ(ours.height, theirs.height);
        const auto mine = jpegPixelsOf(ours);
        int worst = 0;
        long total = 0;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const int d = jpegStepsApart(mine[i], theirs.pixels[i]);
            worst = std::max(worst, d);
            total += d;
        }
        EXPECT_LE(worst, kToleranceSteps);
        EXPECT_LT(static_cast<double>(total) / static_cast<double>(mine.size()), 0.5) << "mean steps apart";
    }
}

TEST(JpegDecoder, OddSizedPictureKeepsItsSize) {
    const auto picture = decodeFixture("jpeg_420.jpg");
    ASSERT_TRUE(picture.ok()) << picture.error;
    EXPECT_EQ(picture.width, 33);
    EXPECT_EQ(picture.height, 17);
}

TEST(JpegDecoder, GreyscaleHasRedAndBlueOfHalfTheGreen) {
    const auto picture = decodeFixture("jpeg_grey.jpg");
    ASSERT_TRUE(picture.ok()) << picture.error;
    bool sawNonBlack = false;
    for (std::uint16_t p : jpegPixelsOf(picture)) {
        const unsigned green = (p >> 5) & 63;
        ASSERT_EQ(p >> 11, green >> 1);
        ASSERT_EQ(p & 31u, green >> 1);
        sawNonBlack |= green > 8;
    }
    EXPECT_TRUE(sawNonBlack);
}

TEST(JpegDecoder, RestartsAndSegmentFormsDecodeAsThePlainFile) {
    const auto plain = decodeFixture("jpeg_420.jpg");
    ASSERT_TRUE(plain.ok());
    for (const char* name : {"jpeg_420_restart4.jpg", "jpeg_dqt16.jpg", "jpeg_app1_com.jpg"}) {
        SCOPED_TRACE(name);
        const auto other = decodeFixture(name);
        ASSERT_TRUE(other.ok()) << other.error;
        EXPECT_EQ(jpegPixelsOf(other), jpegPixelsOf(plain));
    }
    // A file without restarts after one with them, and the same file twice, decode the same.
    EXPECT_EQ(jpegPixelsOf(decodeFixture("jpeg_420.jpg")), jpegPixelsOf(plain));
}

TEST(JpegDecoder, RefusedFilesSayWhy) {
    std::string noSoi = fixture("jpeg_420.jpg");
    noSoi[1] = '\x00';
    std::string truncatedHeader = fixture("jpeg_420.jpg").substr(0, 300);
    // The first scan's data cut to a few bytes: far too short for 33 x 17 pixels of 4:2:0 is fine,
    // but the picture cannot come out whole.
    std::string cutScan = fixture("jpeg_420.jpg");
    cutScan.resize(cutScan.find("\xFF\xDA") + 20);
    std::string fourComponents = fixture("jpeg_420.jpg");
    const std::size_t sof = fourComponents.find("\xFF\xC0");
    fourComponents[sof + 9] = 4;
    std::string undefinedTable = fixture("jpeg_420.jpg");
    const std::size_t sos = undefinedTable.find("\xFF\xDA");
    undefinedTable[sos + 6] = 0x33;  // DC and AC table 3 for the luminance
    struct Case {
        const char* what;
        std::string file;
    } cases[] = {
        {"4:2:2", fixture("jpeg_422.jpg")},
        {"progressive", fixture("jpeg_progressive.jpg")},
        {"missing SOI", noSoi},
        {"ends before the scan", truncatedHeader},
        {"scan data cut short", cutScan},
        {"four components", fourComponents},
        {"Huffman table never defined", undefinedTable},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto picture = decodeJpeg(bytes(c.file), c.file.size());
        EXPECT_FALSE(picture.ok());
        EXPECT_FALSE(picture.error.empty());
    }
}

TEST(JpegDecoder, HugeClaimedSizeOnSmallDataIsRefusedBeforeAllocating) {
    std::string file = fixture("jpeg_420.jpg");
    const std::size_t sof = file.find("\xFF\xC0");
    file[sof + 5] = '\x3F';  // height 0x3F11
    file[sof + 7] = '\x3F';  // width 0x3F21
    const auto picture = decodeJpeg(bytes(file), file.size());
    EXPECT_FALSE(picture.ok());
}
