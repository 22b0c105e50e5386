#pragma once
// A player page for the tests: a window holding the items the player looks up by name, a lesson pack
// under "RecvData/" built with the pack store from the committed lesson files, the manual clock and
// the manual audio output.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "Player.h"
#include "PlayState.h"
#include "core/files/File.h"
#include "elements/sound/MemoryMedia.h"
#include "net/connect/IoConnect.h"
#include "net/connect/UdpsConnect.h"
#include "core/system/System.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/sound.h"
#include "render/graphics/Graphics.h"
#include "render/images/Images.h"
#include "render/pictures/PictureLoader.h"
#include "render/textelements/Text.h"
#include "render/windows/Window.h"
#include "testsupport/FileContents.h"
#include "testsupport/ConsoleLines.h"
#include "testsupport/TemporaryFolder.h"

namespace playertest {

using testsupport::linesContain;
using testsupport::takeConsoleLines;

inline std::string lessonFile(const std::string& name) {
    return std::string(std::getenv("QEL_TEST_DATA")) + "/lesson/" + name;
}

// A track bar's value as the player sets it (the control plug-in's track bar takes the same call).
class ValueItem : public Item {
public:
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        static const int value = System::hascord("value");
        if (code == value) {
            values.push_back(args ? args : "");
            return 1;
        }
        return Item::fun(code, args, caller);
    }
    using Item::fun;
    std::vector<std::string> values;
};

template <class T = Item>
T* made(const char* className) {
    return static_cast<T*>(static_cast<Item*>(static_cast<ItemBase*>(System::newClass(className))));
}

// libmpg123 on the file itself: the samples the mixer should play, one channel.
inline std::vector<std::int16_t> referenceDecode(const std::string& path) {
    mpg123_init();
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    mpg123_format(handle, 22050, MPG123_MONO, MPG123_ENC_SIGNED_16);
    std::vector<std::int16_t> samples;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_open(handle, path.c_str()) == MPG123_OK &&
        mpg123_getformat(handle, &rate, &channels, &encoding) == MPG123_OK) {
        std::int16_t block[4096];
        size_t done = 0;
        int result = MPG123_OK;
        while ((result = mpg123_read(handle, reinterpret_cast<unsigned char*>(block), sizeof block, &done)) ==
                   MPG123_OK ||
               done > 0) {
            samples.insert(samples.end(), block, block + done / 2);
            if (result != MPG123_OK) break;
        }
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return samples;
}

// The classes and services start-up provides, for tests that make elements by class name.
inline void registerRuntimeClasses() {
    static const bool kinds = [] {
        IoConnect::registerKinds();  // the connection kinds come before the element classes
        return true;
    }();
    (void)kinds;
    if (System::getClassModl("item") == nullptr) System::addClass("item", new Item());
    if (System::getClassModl("window") == nullptr) System::addClass("window", new Window());
    if (System::getClassModl("images") == nullptr) System::addClass("images", new Images());
    registerTextClasses();
    pictures::installPictureReaders();
}

// What lives until shut-down in the runtime (connection kinds, cached files and pictures) ends with the test program.
class RuntimeRelease : public ::testing::Environment {
public:
    void TearDown() override {
        IoConnect::releaseRegistry();
        UdpsConnect::releaseRegistry();
        File::releaseAllMemFile();
        Graphics::releaseAllImages();
    }
};
inline ::testing::Environment* const runtimeRelease = ::testing::AddGlobalTestEnvironment(new RuntimeRelease);

class PlayerPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        platform::useManualAudioOutput(true);
        registerRuntimeClasses();
    }

    void SetUp() override {
        platform::useManualClock(100000);
        platform::clearDialogAnswers();
        platform::clearDialogRequests();
        lessonplayer::playback() = lessonplayer::SharedPlayback();
        folderText = folder.path().string() + "/";
        makePack("lesson", {"1.mp3", "pic1.jpg"});
        window.setSize(800, 700);
        window.OnCreat();
        item("text", "PathName")->setSrc(folderText.c_str());
        backImg = item("images", "BackImg");
        timeBar = item("PlayerTimeBarItem", "playerTimeBar", 0, 650, 200, 10);
        sign = item("PlayerTimeCurrentPosSignItem", "playerSign", 0, 650, 20, 10);
        passSign = item("item", "playerPassSign", 0, 650, 0, 10);
        for (const char* name : {"courseName", "courseOwner", "courseAuthor", "courseTime", "PlayerTime"}) {
            item("text", name, 0, 0, 200, 20);
        }
        soundValue = new ValueItem();
        soundValue->setName("SoundValue");
        window.append(soundValue);
        playButton = item("item", "PlayBtn");
        pauseButton = item("item", "PauseBtn");
        player = made<lessonplayer::Player>("Player");
        ASSERT_NE(player, nullptr);
        player->setName("nPlayer");
        window.append(player);
        player->OnCreat();
        player->setPos(0, 0);
        player->setSize(600, 600);
        frame();  // the first pass builds the player's children and finds the page items
        takeConsoleLines();
    }

    void TearDown() override {
        window.delAllChild();
        window.__tidy();
        platform::useRealClock();
    }

    Item* item(const char* className, const char* name, int x = 0, int y = 0, int width = 10, int height = 10) {
        Item* child = made(className);
        child->setName(name);
        window.append(child);
        child->OnCreat();
        child->setPos(x, y);
        child->setSize(width, height);
        return child;
    }

    void makePack(const std::string& name, const std::vector<std::string>& files) {
        std::filesystem::create_directories(folder.path() / "RecvData");
        void* pack = File::CreatePackFile((folder.path() / "RecvData" / (name + ".zpk")).c_str());
        ASSERT_NE(pack, nullptr);
        for (const std::string& file : files) {
            ASSERT_EQ(File::AddFileToPackFile(pack, lessonFile(file).c_str(), file.c_str()), 1) << file;
        }
    }

    // One update pass of the page after ms of the manual clock.
    void frame(int ms = 200) {
        platform::advanceManualClock(ms);
        window.update();
    }

    std::intptr_t call(const char* method, const char* args = "") { return player->fun(method, args, nullptr); }

    std::vector<std::int16_t> pull(int frames) {
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
        EXPECT_EQ(platform::pullManualAudio(out.data(), frames), frames);
        return out;
    }

    // Whether the pulled stereo frames are the reference from frame first times factor, within one.
    static ::testing::AssertionResult heard(const std::vector<std::int16_t>& out, const std::vector<std::int16_t>& reference,
                                            std::size_t first, double factor) {
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::size_t at = first + i / 2;
            const double expected = at < reference.size() ? reference[at] * factor : 0.0;
            if (std::fabs(out[i] - expected) > 1.0) {
                return ::testing::AssertionFailure() << "sample " << i << " is " << out[i] << ", not " << expected;
            }
        }
        return ::testing::AssertionSuccess();
    }

    std::string text(const char* name) {
        Item* found = window.find(name, true);
        const char* source = found ? found->getSrc() : nullptr;
        return source ? source : "";
    }

    testsupport::TemporaryFolder folder;
    std::string folderText;
    Window window;
    lessonplayer::Player* player = nullptr;
    Item* backImg = nullptr;
    Item* timeBar = nullptr;
    Item* sign = nullptr;
    Item* passSign = nullptr;
    ValueItem* soundValue = nullptr;
    Item* playButton = nullptr;
    Item* pauseButton = nullptr;
};

}  // namespace playertest
