// Picture elements named by a web address: fetched through the web-file cache from a loopback server,
// installed on the element's own thread, and marked as missing when the transfer or the picture fails.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../../../render/pictures/tests/PictureTestSupport.h"
#include "core/files/File.h"
#include "core/items/ItemIo.h"
#include "core/system/Thread.h"
#include "net/web/WebFileLib.h"
#include "render/graphics/Graphics.h"
#include "render/images/Images.h"
#include "render/pictures/PictureLoader.h"
#include "testsupport/FileContents.h"
#include "testsupport/HttpFaultServer.h"
#include "testsupport/TemporaryFolder.h"

using webtest::Answer;
using webtest::FaultServer;

namespace {

// The download path as the screen installs it, and a cache folder of the test's own.
class WebPictures : public ::testing::Test {
protected:
    void SetUp() override {
        pictures::installPictureReaders();
        oldPath_ = File::getCurPath();
        File::setCurPath((folder_.path().string() + "/").c_str());
        ItemIo::loadWebFile = [](Item* receiver, const char* url, int checkSize, int compareLength,
                                 const char* tag) {
            return WebFileLib::load(0, receiver, url, checkSize, compareLength, nullptr, tag);
        };
    }
    void TearDown() override {
        WebFileLib::releaseAll();
        ItemIo::loadWebFile = nullptr;
        Images::stopLoaderThread();
        Graphics::releaseAllImages();
        File::releaseAllMemFile();
        File::setCurPath(oldPath_.c_str());
    }
    // Updates the element until it shows a picture or its load failed, then waits until the web file
    // has let it go (at most 10 s each).
    static void settle(Images& element) {
        for (int i = 0; i < 2000 && !element.getGraph() && !element.loadFailed(); ++i) {
            element.update();
            if (!element.getGraph()) Thread::sysSleep(5);
        }
        for (int i = 0; i < 2000 && element.islock(); ++i) Thread::sysSleep(5);
    }

    testsupport::TemporaryFolder folder_;
    std::string oldPath_;
    FaultServer server_;
};

std::string twoByOneGif() {
    picturetest::GifImage frame;
    frame.width = 2;
    frame.indices = {0, 1};
    return picturetest::buildGif("89a", 2, 1, {{0, 0, 0}, {255, 0, 0}}, {frame});
}

}  // namespace

TEST_F(WebPictures, AWebPictureIsFetchedAndInstalledAtTheNextUpdate) {
    const std::string gif = twoByOneGif();
    server_.route("/pics/two.gif", Answer{.status = 200, .body = gif, .gated = true});
    Images element;
    const std::string url = server_.base() + "/pics/two.gif";
    element.setSrc(url.c_str());
    EXPECT_EQ(element.getGraph(), nullptr) << "nothing is shown before the transfer";
    server_.openGate();
    settle(element);
    ASSERT_NE(element.getGraph(), nullptr);
    EXPECT_FALSE(element.loadFailed());
    EXPECT_EQ(element.getWidth(), 2) << "an element without a size takes the picture's";
    EXPECT_EQ(element.getHeight(), 1);
    // The source becomes the local copy, the address after a ';' naming the picture's kind.
    const std::string source = element.getSrc();
    const std::size_t semicolon = source.find(';');
    ASSERT_NE(semicolon, std::string::npos) << source;
    EXPECT_EQ(source.substr(semicolon + 1), url);
    EXPECT_EQ(testsupport::readFile(source.substr(0, semicolon)), gif);
    EXPECT_EQ(server_.requestCount("/pics/two.gif"), 1);

    // A second element of the same address takes the cached copy without a new request.
    Images again;
    again.setSrc(url.c_str());
    settle(again);
    ASSERT_NE(again.getGraph(), nullptr);
    EXPECT_EQ(server_.requestCount("/pics/two.gif"), 1);
}

TEST_F(WebPictures, FailedTransfersAndBrokenPicturesAreMarkedAsMissing) {
    struct Case {
        const char* path;
        Answer answer;
    } cases[] = {
        {"/missing.gif", Answer{.status = 404, .body = "not here"}},
        {"/broken.gif", Answer{.status = 200, .body = "GIF89a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        server_.route(c.path, c.answer);
        Images element;
        element.setSrc((server_.base() + c.path).c_str());
        settle(element);
        EXPECT_TRUE(element.loadFailed());
        EXPECT_EQ(element.getGraph(), nullptr);
        EXPECT_EQ(server_.requestCount(c.path), 1);
    }
}
