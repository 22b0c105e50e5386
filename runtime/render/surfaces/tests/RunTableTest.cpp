#include <gtest/gtest.h>

#include <random>

#include "render/surfaces/Rgb565.h"
#include "SurfaceTestHelpers.h"

namespace {

constexpr std::uint16_t kRunKey = 0xF81F;

// A sparse picture: stripes of key colour, opaque and (optionally) transparent pixels.
SurfacePtr sparsePicture(int width, int height, bool withMap, unsigned seed) {
    std::mt19937 random(seed);
    SurfacePtr surface = makeSurface(width, height, [&](int x, int y) {
        if ((x / 3 + y) % 3 == 0) return kRunKey;
        return static_cast<std::uint16_t>(random() | 1);
    });
    surface->setKeyColor565(kRunKey);
    if (withMap) {
        EXPECT_TRUE(surface->ensureAlphaMap());
        for (int i = 0; i < width * height; ++i)
            surface->alphaMap()[i] = (i / 5) % 2 == 0 ? 0 : static_cast<std::uint8_t>(1 + random() % 63);
    }
    return surface;
}

}  // namespace

// Blits through the run table must equal the blits of the same picture without one.
TEST(RunTables, RunBlitsEqualPlainBlits) {
    const int alphas[] = {0, 25, 50, 98, -40, -100, -150};
    for (int runMode : {0, 1}) {
        for (bool withMap : {false, true}) {
            for (int alpha : alphas) {
                for (int offset : {-3, 0, 5}) {
                    SCOPED_TRACE(testing::Message() << "runMode " << runMode << " map " << withMap << " alpha "
                                                    << alpha << " offset " << offset);
                    SurfacePtr plain = sparsePicture(13, 7, withMap, 11);
                    SurfacePtr runs = sparsePicture(13, 7, withMap, 11);
                    runs->buildRuns(runMode);
                    ASSERT_TRUE(runs->hasRuns());
                    EXPECT_EQ(runs->isPacked(), runMode == 1);
                    SurfacePtr expected = makeSurface(20, 12, [](int x, int y) { return static_cast<std::uint16_t>(x * 2000 + y * 77); });
                    SurfacePtr actual = makeSurface(20, 12, [](int x, int y) { return static_cast<std::uint16_t>(x * 2000 + y * 77); });
                    int rect[4] = {1, 1, 12, 7};
                    plain->drawTo2(offset, offset + 2, expected.get(), rect, 0, alpha, nullptr);
                    runs->drawTo2(offset, offset + 2, actual.get(), rect, 0, alpha, nullptr);
                    if (alpha >= -100) {
                        ASSERT_EQ(pixelsOf(*actual), pixelsOf(*expected));
                    } else {
                        // Runs draw nothing for the multiply range.
                        ASSERT_EQ(pixelsOf(*actual), pixelsOf(*makeSurface(20, 12, [](int x, int y) { return static_cast<std::uint16_t>(x * 2000 + y * 77); })));
                    }
                }
            }
        }
    }
}

TEST(RunTables, PackedPicturesStillReadAndScale) {
    SurfacePtr plain = sparsePicture(11, 5, true, 3);
    SurfacePtr packed = sparsePicture(11, 5, true, 3);
    packed->buildRuns(1);
    ASSERT_TRUE(packed->isPacked());
    EXPECT_EQ(packed->alphaMap(), nullptr);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 11; ++x) {
            int alphaPlain = -9, alphaPacked = -9;
            ASSERT_EQ(packed->getPixel(0, x, y, nullptr, nullptr, nullptr, 0, &alphaPacked),
                      plain->getPixel(0, x, y, nullptr, nullptr, nullptr, 0, &alphaPlain));
        }
    }
    SurfacePtr copy(packed->scaledCopy(100));
    ASSERT_TRUE(copy);
    EXPECT_EQ(pixelsOf(*copy), pixelsOf(*plain));
    SurfacePtr sub(packed->getSubGraph(4, 3, 2, 1));
    ASSERT_TRUE(sub);
    EXPECT_EQ(pixelAt(*sub, 1, 1), pixelAt(*plain, 3, 2));
}

TEST(RunTables, FewRunsKeepTheKeyColour) {
    // A picture with hardly any runs gets no table, yet its key pixels must still stay invisible.
    SurfacePtr picture = makeSurface(4, 1, [](int x, int) { return x < 2 ? kRunKey : std::uint16_t{0x1234}; });
    picture->setKeyColor565(kRunKey);
    picture->buildRuns(0);
    EXPECT_FALSE(picture->hasRuns());
    EXPECT_EQ(picture->keyColor(), kRunKey);
    SurfacePtr target = makeFilled(4, 1, 0x0001);
    picture->drawTo2(0, 0, target.get(), nullptr, 0, 0, nullptr);
    EXPECT_EQ(pixelAt(*target, 0, 0), 0x0001);
    EXPECT_EQ(pixelAt(*target, 3, 0), 0x1234);
}

TEST(RunTables, RunsWithTransparencyFillTheTargetMap) {
    SurfacePtr picture = sparsePicture(9, 4, true, 5);
    picture->buildRuns(1);
    SurfacePtr target(createMemGraph(9, 4));
    ASSERT_TRUE(target->ensureAlphaMap());
    ASSERT_EQ(picture->drawTo2(0, 0, target.get(), nullptr, 0, 0, nullptr), 0);
    SurfacePtr reference = sparsePicture(9, 4, true, 5);
    for (int i = 0; i < 36; ++i) {
        if (reference->pixels()[i] == kRunKey) continue;
        ASSERT_EQ(target->pixels()[i], reference->pixels()[i]) << i;
        ASSERT_EQ(target->alphaMap()[i], reference->alphaMap()[i]) << i;
    }
}

TEST(Import32, AlphaBytesBecomeMapKeyOrOpaque) {
    // Byte order 1: blue, green, red, alpha.
    const std::uint8_t pixels[] = {
        0x00, 0x00, 0xFF, 255,  // opaque red
        0xFF, 0x00, 0x00, 5,    // invisible: key
        0x00, 0xFF, 0x00, 128,  // half: (256 - 128) >> 2 = 32
        0x00, 0x00, 0x00, 0,    // padding column of the row length
    };
    SurfacePtr surface(new MemGraph());
    ASSERT_TRUE(surface->setPixels32(pixels, 3, 1, 4, -1, true, -1, 1));
    EXPECT_EQ(pixelAt(*surface, 0, 0), 0xF800);
    EXPECT_EQ(surface->alphaMap()[0], 0);
    EXPECT_EQ(pixelAt(*surface, 1, 0), 0xF81F);
    EXPECT_EQ(surface->keyColor(), 0xF81F);  // invisible pixels never show as magenta
    EXPECT_EQ(pixelAt(*surface, 2, 0), 0x07E0);
    EXPECT_EQ(surface->alphaMap()[2], 32);
    // Byte order 0: alpha, blue, green, red; without alpha no map and no key.
    const std::uint8_t argb[] = {0, 0x00, 0x00, 0xFF};
    ASSERT_TRUE(surface->setPixels32(argb, 1, 1, 1, -1, false, -1, 0));
    EXPECT_EQ(pixelAt(*surface, 0, 0), 0xF800);
    EXPECT_EQ(surface->alphaMap(), nullptr);
    EXPECT_FALSE(surface->setPixels32(argb, 2, 1, 1, -1, false, -1, 0));  // row shorter than the width
}

TEST(MaskFrom, WhiteOpaqueBlackTransparentAndOnlyOwnRows) {
    SurfacePtr picture = makeFilled(3, 2, 0x1234);
    SurfacePtr mask = makeSurface(2, 5, [](int x, int y) {
        if (y == 0) return x == 0 ? std::uint16_t{0xFFFF} : std::uint16_t{0x0000};
        return std::uint16_t{0x8410};  // 16, 16 (upper green), 16
    });
    ASSERT_EQ(picture->setMaskFrom(mask.get()), 0);
    EXPECT_EQ(picture->keyColor(), 0xF81F);
    EXPECT_EQ(picture->alphaMap()[0], 0);              // white: opaque
    EXPECT_EQ(pixelAt(*picture, 1, 0), 0xF81F);        // black: the key
    EXPECT_EQ(picture->alphaMap()[3], 64 - ((48 * 64 / 31) / 3));
    EXPECT_EQ(pixelAt(*picture, 2, 1), 0x1234);        // beyond the mask's width: unchanged
    EXPECT_EQ(picture->alphaMap()[5], 0);
    SurfacePtr empty(new MemGraph());
    EXPECT_EQ(empty->setMaskFrom(mask.get()), -1);
}
