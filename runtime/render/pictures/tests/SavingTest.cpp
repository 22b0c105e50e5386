#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "render/pictures/BitmapReaders.h"
#include "render/surfaces/MemGraph.h"
#include "PictureTestSupport.h"
#include "testsupport/TemporaryFolder.h"

using namespace picturetest;
namespace fs = std::filesystem;

namespace {

// A surface whose pixel (x, y) is a distinct colour, with the first `keyed` pixels in the key colour.
SurfacePtr pattern(int width, int height, int keyed) {
    SurfacePtr surface(createMemGraph(width, height));
    surface->setKeyColor565(0xF81F);
    for (int i = 0; i < width * height; ++i) {
        surface->pixels()[i] = i < keyed ? 0xF81F : static_cast<std::uint16_t>((i * 2654435761u) >> 16) & 0xF7DE;
    }
    return surface;
}

}  // namespace

TEST(SavingBmp, EdgeCasesOfTheAnswerAndTheFile) {
    testsupport::TemporaryFolder folder;
    struct Case {
        const char* what;
        int width, height, keyed, areaWidth;
        const char* name;
        int answer;
        int fileWidth;  // 0: no file
    } cases[] = {
        {"name without .bmp", 32, 2, 0, -1, "a.png", 0, 0},
        {"width 20 written as 16", 20, 2, 0, -1, "b.bmp", 32, 16},
        {"every pixel keyed", 16, 2, 32, -1, "c.bmp", 0, 0},
        {"9 visible among keyed ones", 16, 2, 23, -1, "d.bmp", -9, 16},
        {"8 visible: nothing written, nothing reported", 16, 2, 24, -1, "e.bmp", 0, 0},
        {"area cut to the surface", 32, 3, 0, 100, "f.bmp", 96, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SurfacePtr surface = pattern(c.width, c.height, c.keyed);
        const fs::path path = folder.path() / c.name;
        EXPECT_EQ(surface->saveBmp(path.c_str(), 0, 0, c.areaWidth, -1), c.answer);
        EXPECT_EQ(fs::exists(path), c.fileWidth != 0);
        if (!c.fileWidth) continue;
        const std::string file = testsupport::readFile(path);
        const auto back = pictures::decodeBmp(bytes(file), file.size());
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_EQ(back.width, c.fileWidth);
        EXPECT_EQ(file.size(), 54u + static_cast<std::size_t>(c.fileWidth) * static_cast<std::size_t>(c.height) * 3u);
    }
    EXPECT_TRUE(fs::is_empty(folder.path()) || !fs::exists(folder.path() / "b.bmp.part")) << "no temporary file stays";
}

TEST(SavingBmp, PixelsAreTheFiveBitFieldsWithTransparencyApplied) {
    testsupport::TemporaryFolder folder;
    SurfacePtr surface = pattern(16, 2, 0);
    ASSERT_TRUE(surface->ensureAlphaMap());
    surface->pixels()[0] = 0xFFFF;
    surface->alphaMap()[0] = 8;  // 8 of 64 transparent: every field keeps 56 / 64 of itself
    surface->pixels()[1] = 0x1234;
    surface->alphaMap()[1] = 11;  // above 10: written as magenta
    const fs::path path = folder.path() / "alpha.bmp";
    ASSERT_EQ(surface->writeBmp(path.c_str(), 0, 0, 16, 2), 32);
    const std::string file = testsupport::readFile(path);
    // Bottom-up: the top row is the second stored row.
    const auto* top = bytes(file) + 54 + 16 * 3;
    EXPECT_EQ(std::vector<int>(top, top + 6), (std::vector<int>{217, 217, 217, 248, 0, 248}));
}

TEST(SavingBmp, ReadsBackIdenticallyWithImageMagick) {
    if (std::system("convert -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
    testsupport::TemporaryFolder folder;
    SurfacePtr surface = pattern(32, 5, 0);
    const fs::path path = folder.path() / "magick.bmp", rgb = folder.path() / "magick.rgb";
    ASSERT_EQ(surface->saveBmp(path.c_str(), 0, 0, -1, -1), 160);
    const std::string command = "convert '" + path.string() + "' -depth 8 'rgb:" + rgb.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string read = testsupport::readFile(rgb);
    ASSERT_EQ(read.size(), 32u * 5u * 3u);
    for (int i = 0; i < 32 * 5; ++i) {
        const std::uint16_t p = surface->pixels()[i];
        const int expected[3] = {static_cast<int>(p >> 11) << 3, static_cast<int>((p >> 6) & 31) << 3, static_cast<int>(p & 31) << 3};
        for (int k = 0; k < 3; ++k) ASSERT_EQ(static_cast<std::uint8_t>(read[static_cast<std::size_t>(3 * i + k)]), expected[k]) << i;
    }
}

TEST(SavingBmp, AFileThatCannotBeWrittenAnswersZeroAndLeavesNothing) {
    testsupport::TemporaryFolder folder;
    SurfacePtr surface = pattern(16, 2, 0);
    const fs::path missing = folder.path() / "no-such-folder" / "x.bmp";
    EXPECT_EQ(surface->saveBmp(missing.c_str(), 0, 0, -1, -1), 0);
    // A target that is a folder: the rename fails and the temporary file goes.
    const fs::path taken = folder.path() / "taken.bmp";
    fs::create_directories(taken / "inside");
    EXPECT_EQ(surface->saveBmp(taken.c_str(), 0, 0, -1, -1), 0);
    EXPECT_FALSE(fs::exists(folder.path() / "taken.bmp.part"));
}

TEST(SavingJpeg, WithoutTheFullLibraryNothingIsWritten) {
    testsupport::TemporaryFolder folder;
    SurfacePtr surface = pattern(16, 2, 0);
    const fs::path path = folder.path() / "x.jpg";
    EXPECT_EQ(surface->SaveJPEG(path.c_str()), 0);
    EXPECT_FALSE(fs::exists(path));
}

#ifdef FULL_JPEG_LIBRARY
#include "platform/dynlib.h"
#include "render/pictures/FullJpegLibrary.h"
#include "render/pictures/JpegDecoder.h"

// The full library writes a surface's pixels as a JPEG that reads back close to them, and reads every
// layout our own decoder refuses.
TEST(FullJpegLibrary, SavesAndLoadsPictures) {
    void* library = platform::loadLibrary(FULL_JPEG_LIBRARY);
    ASSERT_NE(library, nullptr);
    auto load = reinterpret_cast<LoadJpegFunction>(platform::findSymbol(library, "LoadJpeg"));
    auto save = reinterpret_cast<SaveJpegFunction>(platform::findSymbol(library, "SaveJpeg"));
    ASSERT_TRUE(load && save);
    testsupport::TemporaryFolder folder;
    std::vector<std::uint16_t> flat(32 * 16, 0x07E0);  // one green: JPEG keeps a flat colour exactly enough
    const fs::path path = folder.path() / "green.jpg";
    ASSERT_EQ(save(path.c_str(), reinterpret_cast<const char*>(flat.data()), 32, 16), 1);
    const std::string written = testsupport::readFile(path);
    const auto ours = pictures::decodeJpeg(bytes(written), written.size());
    ASSERT_TRUE(ours.ok()) << ours.error;
    EXPECT_EQ(ours.width, 32);
    const std::uint16_t p = ours.pixels.get()[100];
    EXPECT_LE(std::abs(((p >> 5) & 63) - 63), 2);
    EXPECT_LE(p >> 11, 1u);

    JpegAllocator allocator;
    for (const char* name : {"jpeg_progressive.jpg", "jpeg_422.jpg", "jpeg_420.jpg"}) {
        SCOPED_TRACE(name);
        const std::string file = fixture(name);
        int width = 0, height = 0;
        char* pixels = load(file.data(), static_cast<unsigned>(file.size()), &width, &height, &allocator);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(width, 33);
        EXPECT_EQ(height, 17);
        allocator.free(pixels);
    }
    int width = 0, height = 0;
    EXPECT_EQ(load("\xFF\xD8\xFF", 3, &width, &height, &allocator), nullptr) << "a broken file is refused, not fatal";
    EXPECT_EQ(save((folder.path() / "none" / "x.jpg").c_str(), reinterpret_cast<const char*>(flat.data()), 32, 16), 0);
}
#endif
