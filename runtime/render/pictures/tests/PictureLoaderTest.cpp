#include <gtest/gtest.h>

#include <thread>

#include "core/files/File.h"
#include "core/system/DebugConsole.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"
#include "render/graphics/Graphics.h"
#include "render/pictures/AniGraph.h"
#include "render/pictures/PictureLoader.h"
#include "render/surfaces/HeadlessScreen.h"
#include "render/surfaces/WndGraph.h"
#include "PictureTestSupport.h"
#include "testsupport/TemporaryFolder.h"
#include "testsupport/PrintedLines.h"

using namespace picturetest;
using pictures::PictureType;

namespace {

using testsupport::printedCount;

struct AniGraphRelease {
    void operator()(AniGraph* g) const { g->release(); }
};
using AniGraphPtr = std::unique_ptr<AniGraph, AniGraphRelease>;

class PictureLoading : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        processPrintChannel().setSwitch(true);
        System::Print("first line\n");  // the first line that passes the switch is never shown
    }
    // TGA pictures go through the memory file cache, which keeps them a while.
    void TearDown() override { File::releaseAllMemFile(); }
    std::string place(const std::string& name, const std::string& content) {
        testsupport::writeFile(folder.path() / name, content);
        return (folder.path() / name).string();
    }
    testsupport::TemporaryFolder folder;
};

}  // namespace

TEST(PictureTypes, TheTypeNameChoosesTheReaderBySubstring) {
    struct Case {
        const char* typeName;
        PictureType type;
    } cases[] = {
        {"a.jpg", PictureType::Jpeg}, {"a.JPG", PictureType::Jpeg}, {"a.Jpg", PictureType::None},
        {"a.png", PictureType::None}, {"a.gif.jpg", PictureType::Jpeg}, {"a.gif", PictureType::Gif},
        {"a.bmp", PictureType::Bmp},  {"a.ico,2", PictureType::Icon}, {"c:/x.exe::ico,101", PictureType::Icon},
        {"a.tga", PictureType::Tga},  {"a.GIF", PictureType::None},   {"", PictureType::None},
    };
    for (const Case& c : cases) EXPECT_EQ(pictures::pictureTypeOf(c.typeName), c.type) << c.typeName;
    EXPECT_EQ(pictures::pictureTypeOf(nullptr), PictureType::None);
}

TEST_F(PictureLoading, NamesLoadByTheirExtensionAndOthersFailQuietly) {
    const std::string jpeg = fixture("jpeg_420.jpg");
    struct Case {
        const char* name;
        bool loads;
    } cases[] = {{"photo.jpg", true}, {"photo.JPG", true}, {"photo.Jpg", false}, {"photo.png", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = place(c.name, jpeg);
        const int printedBefore = printedCount(c.name);
        AniGraphPtr picture(new AniGraph());
        EXPECT_EQ(picture->load(path.c_str(), nullptr), c.loads ? 1 : 0);
        EXPECT_EQ(picture->width(), c.loads ? 33 : 0);
        EXPECT_EQ(picture->height(), c.loads ? 17 : 0);
        EXPECT_EQ(printedCount(c.name), printedBefore) << "no message for a name no reader takes";
    }
}

TEST_F(PictureLoading, ExtraTextAfterASemicolonIsNotPartOfTheFileName) {
    const std::string path = place("x.gif", fixture("gif_still.gif"));
    const std::string name = path + ";abc";
    AniGraphPtr picture(new AniGraph());
    ASSERT_EQ(picture->load(name.c_str(), nullptr), 1);
    EXPECT_STREQ(picture->name(), path.c_str());
    EXPECT_EQ(name, path + ";abc");
    EXPECT_EQ(picture->getFramesCount(), 1);
    EXPECT_EQ(picture->getFrame(0), nullptr) << "a single picture has no frame surfaces";
}

TEST_F(PictureLoading, GifsBecomeAKeyedPictureOrFrames) {
    // One transparent image: the surface takes its key and delay.
    GifImage only;
    only.width = 2;
    only.indices = {0, 1};
    only.control = true;
    only.transparent = true;
    only.transparentIndex = 1;
    only.delay = 7;
    const std::string single = place("single.gif", buildGif("89a", 2, 1, {{255, 0, 0}, {0, 0, 0}}, {only}));
    AniGraphPtr picture(new AniGraph());
    ASSERT_EQ(picture->load(single.c_str(), nullptr), 1);
    EXPECT_EQ(picture->keyColor(), 0x0001);
    EXPECT_EQ(picture->getDelay(nullptr), 70);
    EXPECT_EQ(picture->getPixelValue(0, 1, 0), -1) << "the transparent pixel reads as the key";
    EXPECT_EQ(picture->getPixelValue(0, 0, 0), 0xF800);

    const std::string animation = place("three.gif", fixture("gif_animation.gif"));
    AniGraphPtr frames(new AniGraph());
    ASSERT_EQ(frames->load(animation.c_str(), nullptr), 1);
    EXPECT_EQ(frames->getFramesCount(), 3);
    EXPECT_EQ(frames->pixels(), nullptr) << "the frames hold the pixels";
    EXPECT_EQ(frames->width(), 24);
    int delays[3] = {};
    EXPECT_EQ(frames->getDelay(delays), 3);
    EXPECT_EQ(std::vector<int>(delays, delays + 3), (std::vector<int>{100, 100, 400}));
    EXPECT_NE(frames->getFrame(2), nullptr);
    EXPECT_EQ(frames->getFrame(3), nullptr);
    EXPECT_EQ(frames->getFrame(-1), nullptr);
}

TEST_F(PictureLoading, BrokenFilesGiveNoPictureAndAPrintedReason) {
    std::string gif = fixture("gif_still.gif");
    gif[4] = '0';  // GIF80a is older than any version, so it passes; break the block walk instead
    gif[gif.find('\x2C')] = '\x55';
    struct Case {
        const char* name;
        std::string content;
        const char* printed;
    } cases[] = {
        {"broken.gif", gif, "broken.gif] refused"},
        {"broken.jpg", fixture("jpeg_progressive.jpg"), "load jpg err["},
        {"missing.jpg", "", nullptr},
        {"broken.bmp", "BMxx", "broken.bmp] refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.content.empty() ? (folder.path() / c.name).string() : place(c.name, c.content);
        const int before = printedCount(c.printed ? c.printed : "无法打开此JPG文件");
        AniGraphPtr picture(new AniGraph());
        EXPECT_EQ(picture->load(path.c_str(), nullptr), 0);
        EXPECT_EQ(picture->width(), 0);
        EXPECT_EQ(picture->pixels(), nullptr);
        if (c.printed) {
            EXPECT_EQ(printedCount(c.printed), before + 1);
        }
    }
}

TEST_F(PictureLoading, TgaPicturesImportTheirAlpha) {
    // Two pixels: opaque red, and one with alpha 0, which becomes the key.
    const std::string path = place("two.tga", buildTga(2, 2, 1, 32, 0x28, std::string("\x00\x00\xFF\xFF\x00\xFF\x00\x00", 8)));
    AniGraphPtr picture(new AniGraph());
    ASSERT_EQ(picture->load(path.c_str(), nullptr), 1);
    EXPECT_EQ(picture->getPixelValue(0, 0, 0), 0xF800);
    EXPECT_EQ(picture->getPixelValue(0, 1, 0), -1);
}

TEST_F(PictureLoading, IconsFromFilesAndProgramsByName) {
    const std::string ico = place("three.ico", fixture("icon_three.ico"));
    const std::string exe = place("prog.exe", fixture("program_icons.exe"));
    struct Case {
        std::string name;
        int width;
    } cases[] = {{ico, 16}, {ico + ",2", 32}, {exe + "::ico,101", 16}, {exe + "::ico,,1", 16}, {exe + "::ico", 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AniGraphPtr picture(new AniGraph());
        ASSERT_EQ(picture->load(c.name.c_str(), nullptr), 1);
        EXPECT_EQ(picture->width(), c.width);
    }
}

TEST_F(PictureLoading, FullJpegSwitchWithoutTheLibraryKeepsTheOwnDecoder) {
    const std::string path = place("switch.jpg", fixture("jpeg_444.jpg"));
    System::LoadFullJpegCode();
    EXPECT_FALSE(pictures::bindFullJpegLibrary());
    AniGraphPtr picture(new AniGraph());
    EXPECT_EQ(picture->load(path.c_str(), nullptr), 1);
    EXPECT_FALSE(pictures::bindFullJpegLibrary());
}

TEST_F(PictureLoading, ThreadsLoadingJpegsAtOnceAllGetTheSamePicture) {
    const std::string path = place("shared.jpg", fixture("jpeg_420.jpg"));
    AniGraphPtr reference(new AniGraph());
    ASSERT_EQ(reference->load(path.c_str(), nullptr), 1);
    const std::vector<std::uint16_t> expected(reference->pixels(), reference->pixels() + 33 * 17);
    std::vector<int> same(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                AniGraphPtr picture(new AniGraph());
                if (picture->load(path.c_str(), nullptr) == 1 &&
                    std::vector<std::uint16_t>(picture->pixels(), picture->pixels() + 33 * 17) == expected) {
                    ++same[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(same, (std::vector<int>(4, 5)));
}

TEST(AniGraphFrames, SplittingASheetIntoCells) {
    struct Case {
        int columns, rows, count;
        int result;
        int firstPixelOfLast;  // -2: no frames
    } cases[] = {
        {-1, 0, -1, 6, 5},   // 3 x 2 cells, every one
        {2, 1, -1, 2, 1},    // the first two of the first row
        {3, 2, 4, 4, 3},     // row by row: the fourth is the first of the second row
        {3, 2, 1, 1, -2},    // one frame: the picture stays as it is
        {0, 2, -1, 0, -2},   // no column: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        AniGraphPtr sheet(new AniGraph());
        ASSERT_TRUE(sheet->create(6, 4));
        // Cell k (row by row) is filled with the value k.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x) sheet->pixels()[y * 6 + x] = static_cast<std::uint16_t>((y / 2) * 3 + x / 2);
        EXPECT_EQ(sheet->splitFrames(2, 2, c.columns, c.rows, c.count), c.result);
        if (c.firstPixelOfLast == -2) {
            EXPECT_EQ(sheet->getFrame(0), nullptr);
            continue;
        }
        EXPECT_EQ(sheet->getFramesCount(), c.result);
        EXPECT_EQ(sheet->width(), 2);
        EXPECT_EQ(sheet->getPixelValue(c.result - 1, 1, 1), c.firstPixelOfLast);
    }
}

TEST(AniGraphFrames, MaskFramesAndManyDelays) {
    AniGraphPtr picture(new AniGraph());
    const int count = 300;
    ASSERT_TRUE(picture->initFrames(2, 1, count));
    for (int i = 0; i < count; ++i) {
        auto* pixels = static_cast<std::uint16_t*>(std::calloc(2 + 4, 2));
        pixels[0] = pixels[1] = static_cast<std::uint16_t>(i < count / 2 ? 0xF800 : (i == count / 2 ? 0xFFFF : 0x0000));
        ASSERT_TRUE(picture->setFramePixels(i, 2, 1, -1, pixels));
        static_cast<MemGraph*>(picture->getFrame(i))->setDelay(static_cast<std::uint16_t>(i));
    }
    std::vector<int> delays(count, -1);
    EXPECT_EQ(picture->getDelay(delays.data()), count);
    EXPECT_EQ(delays[299], 299);
    EXPECT_EQ(picture->applyMaskFrames(), 0);
    EXPECT_EQ(picture->getFramesCount(), count / 2);
    int alpha = -1;
    EXPECT_EQ(picture->getPixel(0, 0, 0, nullptr, nullptr, nullptr, 0, &alpha), 0xF800) << "white mask: opaque";
    EXPECT_EQ(alpha, 0);
    EXPECT_EQ(picture->getPixelValue(1, 0, 0), -1) << "black mask: invisible";
}

TEST_F(PictureLoading, GraphicsCacheLoadsThroughTheReadersAndAveragesGifDelays) {
    pictures::installPictureReaders();
    const std::string path = place("cached.gif", fixture("gif_animation.gif"));
    Graphics* picture = Graphics::createImage(path.c_str());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->getFramesCount(), 3);
    EXPECT_EQ(picture->getWidth(), 24);
    EXPECT_EQ(picture->getGifAniDelay(nullptr), 200) << "(100 + 100 + 400) / 3";
    EXPECT_EQ(Graphics::createImage((folder.path() / "none.gif").string().c_str()), nullptr);

    // An animation longer than any fixed table of delays.
    Graphics::setPictureLoader([](const char*) -> IGraph* {
        auto* many = new AniGraph();
        many->initFrames(1, 1, 300);
        for (int i = 0; i < 300; ++i) {
            many->setFramePixels(i, 1, 1, -1, static_cast<std::uint16_t*>(std::calloc(1 + 4, 2)));
            static_cast<MemGraph*>(many->getFrame(i))->setDelay(10);
        }
        return many;
    });
    Graphics* longOne = Graphics::createImage("long.gif");
    ASSERT_NE(longOne, nullptr);
    EXPECT_EQ(longOne->getGifAniDelay(nullptr), 10);
    Graphics::releaseAllImages();
    Graphics::setPictureLoader(nullptr);
}

TEST_F(PictureLoading, JpegsThatDecodeToNoPixelsAreToldApartFromRefusedOnes) {
    std::string noWidth = fixture("jpeg_420.jpg");
    const std::size_t frame = noWidth.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    noWidth[frame + 7] = 0;  // the frame header's width
    noWidth[frame + 8] = 0;
    const struct Case {
        const char* name;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"nowidth.jpg", noWidth, "!!!!!!!无法解开此JPG文件["},
        {"notjpeg.jpg", "not a JPEG at all", "!!!!!!!!!load jpg err["},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = place(c.name, c.bytes);
        const int before = printedCount(std::string(c.message) + path + "]");
        AniGraphPtr picture(new AniGraph());
        EXPECT_EQ(picture->load(path.c_str(), nullptr), 0);
        EXPECT_EQ(printedCount(std::string(c.message) + path + "]"), before + 1);
    }
}

TEST(AnimatedSurface, CapturesTheWindowsPixelsThroughItsDeviceContext) {
    setWindowPresenter(&headlessScreen());
    HWND window = reinterpret_cast<HWND>(0x6363);
    headlessScreen().addWindow(window, 64, 32);
    std::unique_ptr<Graphics> shown(new Graphics(window));
    auto& surface = *dynamic_cast<MemGraph*>(shown->getGrapics());
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            surface.pixels()[y * surface.pitch() / 2 + x] = static_cast<std::uint16_t>(1 + x + 100 * y);
    HDC dc = surface.GetDC(0);
    AniGraphPtr copy(new AniGraph());
    ASSERT_EQ(copy->captureDC(dc, 10, 5, 30, 15), 1);
    ASSERT_EQ(copy->width(), 20);
    ASSERT_EQ(copy->height(), 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(copy->pixels()[y * copy->pitch() / 2 + x], 1 + (10 + x) + 100 * (5 + y)) << x << "," << y;
    // An empty rectangle or a handle that is no window surface gives an empty surface.
    EXPECT_EQ(copy->captureDC(dc, 5, 5, 5, 9), 0);
    EXPECT_EQ(copy->width(), 0);
    EXPECT_EQ(copy->captureDC(reinterpret_cast<HDC>(&surface + 1), 0, 0, 4, 4), 0);
    EXPECT_EQ(copy->width(), 0);
    shown.reset();
    headlessScreen().removeWindow(window);
}

namespace {
// A frame that counts how often it is given back.
class CountedFrame : public MemGraph {
public:
    explicit CountedFrame(int* released) : released_(released) {}
    void release() override {
        ++*released_;
        MemGraph::release();
    }

private:
    int* released_;
};
}  // namespace

TEST(AnimatedSurface, ASetFrameGivesBackTheFrameItReplaces) {
    int firstReleased = 0, secondReleased = 0;
    auto* first = new CountedFrame(&firstReleased);
    auto* second = new CountedFrame(&secondReleased);
    {
        AniGraphPtr frames(new AniGraph());
        ASSERT_TRUE(frames->initFrames(2, 2, 2));
        EXPECT_EQ(frames->setFrame(0, first), 1);
        EXPECT_EQ(frames->setFrame(0, first), 1);
        EXPECT_EQ(firstReleased, 0) << "a frame put back in its own place stays";
        EXPECT_EQ(frames->setFrame(0, second), 1);
        EXPECT_EQ(firstReleased, 1);
        EXPECT_EQ(frames->setFrame(2, first), 0) << "outside the list";
        EXPECT_EQ(secondReleased, 0);
    }
    EXPECT_EQ(secondReleased, 1) << "the list's frames go with it";
}
