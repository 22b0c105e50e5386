// The built-in scroll-bar pictures: arrows that point the way their button scrolls, the two bars drawn
// alike, hover and pressed looks that differ from the normal one, and a thumb that stands out from its
// track.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "entry/BuiltInPictures.h"

namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned> pixels;  // 0xRRGGBB
    unsigned at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Picture decoded(const char* name) {
    for (const BuiltInPicture& entry : builtInPictures()) {
        if (std::strcmp(entry.name, name) != 0) continue;
        const std::vector<char> tga = makeBuiltInPicture(entry);
        const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(tga[i])); };
        Picture picture;
        picture.width = static_cast<int>(byte(12) | byte(13) << 8);
        picture.height = static_cast<int>(byte(14) | byte(15) << 8);
        EXPECT_EQ(picture.width, entry.width) << name;
        EXPECT_EQ(picture.height, entry.height) << name;
        EXPECT_EQ(byte(17), 0x20u) << name;  // rows from the top
        EXPECT_EQ(tga.size(), 18u + static_cast<std::size_t>(entry.width) * entry.height * 3) << name;
        for (std::size_t at = 18; at + 2 < tga.size(); at += 3) {
            picture.pixels.push_back(byte(at + 2) << 16 | byte(at + 1) << 8 | byte(at));
        }
        return picture;
    }
    ADD_FAILURE() << "no built-in picture " << name;
    return {};
}

int brightness(unsigned pixel) { return static_cast<int>((pixel >> 16) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)); }

// The rows of a picture that hold the darkest colour of its middle column: the arrow of a button.
std::vector<int> inkPerRow(const Picture& picture) {
    unsigned darkest = 0xFFFFFF;
    for (int y = 0; y < picture.height; ++y) {
        const unsigned pixel = picture.at(picture.width / 2, y);
        if (brightness(pixel) < brightness(darkest)) darkest = pixel;
    }
    std::vector<int> counts(picture.height, 0);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) counts[y] += picture.at(x, y) == darkest ? 1 : 0;
    }
    return counts;
}

Picture transposed(const Picture& picture) {
    Picture result{picture.height, picture.width, {}};
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) result.pixels.push_back(picture.at(y, x));
    }
    return result;
}

Picture flippedVertically(const Picture& picture) {
    Picture result{picture.width, picture.height, {}};
    for (int y = picture.height - 1; y >= 0; --y) {
        for (int x = 0; x < picture.width; ++x) result.pixels.push_back(picture.at(x, y));
    }
    return result;
}

TEST(ScrollBarPictures, TheUpArrowPointsUpAndTheOtherButtonsFollowIt) {
    for (const char* state : {"n", "o", "c"}) {
        SCOPED_TRACE(state);
        const auto name = [&](const char* part) { return std::string("RC:/") + part + "_" + state + ".tga"; };
        const Picture up = decoded(name("y/up").c_str());
        const std::vector<int> ink = inkPerRow(up);
        int first = -1, last = -1;
        for (int y = 0; y < up.height; ++y) {
            if (ink[y] == 0) continue;
            if (first < 0) first = y;
            last = y;
        }
        ASSERT_GE(first, 0);
        EXPECT_LT(ink[first], ink[last]);  // the point above the wide base
        EXPECT_GE(last - first, 2);
        // The arrow stands in the middle of the button.
        EXPECT_LE(std::abs((first + last) - (up.height - 1)), 2);

        const Picture down = decoded(name("y/down").c_str());
        EXPECT_EQ(down.pixels, flippedVertically(up).pixels);
        const Picture left = decoded(name("x/left").c_str());
        EXPECT_EQ(left.pixels, transposed(up).pixels);
        const Picture right = decoded(name("x/right").c_str());
        EXPECT_EQ(transposed(right).pixels, down.pixels);
    }
}

TEST(ScrollBarPictures, HorizontalPartsAreTheVerticalOnesTurned) {
    for (const char* part : {"bg_1", "bg_2", "bg_3", "mid1_n", "mid2_o", "mid3_c", "mid4_n"}) {
        SCOPED_TRACE(part);
        const Picture vertical = decoded((std::string("RC:/y/") + part + ".tga").c_str());
        const Picture horizontal = decoded((std::string("RC:/x/") + part + ".tga").c_str());
        EXPECT_EQ(horizontal.pixels, transposed(vertical).pixels);
    }
}

TEST(ScrollBarPictures, HoverIsLighterAndPressedDarkerThanNormal) {
    for (const char* part : {"y/up", "y/down", "x/left", "x/right", "y/mid1", "y/mid2", "y/mid3", "y/mid4"}) {
        SCOPED_TRACE(part);
        const auto face = [&](const char* state) {
            const Picture picture = decoded((std::string("RC:/") + part + "_" + state + ".tga").c_str());
            return brightness(picture.at(2, 2));
        };
        EXPECT_GT(face("o"), face("n"));
        EXPECT_LT(face("c"), face("n"));
    }
}

TEST(ScrollBarPictures, TheThumbStandsOutFromItsTrack) {
    const Picture track = decoded("RC:/y/bg_2.tga");
    const int trackFace = brightness(track.at(8, 8));
    for (const char* part : {"mid1", "mid2", "mid3", "mid4"}) {
        for (const char* state : {"n", "o", "c"}) {
            SCOPED_TRACE(std::string(part) + "_" + state);
            const Picture thumb = decoded((std::string("RC:/y/") + part + "_" + state + ".tga").c_str());
            // Every pixel of the thumb's side columns and body is clearly darker than the track.
            for (int y = 1; y < thumb.height - 1; ++y) {
                EXPECT_GT(trackFace - brightness(thumb.at(3, y)), 60) << "row " << y;
            }
        }
    }
    // The track's tiles join without a seam along the bar: their first and last rows are alike.
    for (int x = 0; x < track.width; ++x) EXPECT_EQ(track.at(x, 0), track.at(x, track.height - 1));
}

}  // namespace
