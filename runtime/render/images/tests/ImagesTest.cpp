// The picture element on a clock of its own: animation speeds, loops, GIF delays, sizes, the download
// hand-over and the background loader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/files/File.h"
#include "core/script/Zml.h"
#include "core/system/System.h"
#include "core/system/Thread.h"
#include "platform/msgbox.h"
#include "render/graphics/Graphics.h"
#include "render/images/Images.h"
#include "render/pictures/PictureLoader.h"
#include "../../pictures/tests/PictureTestSupport.h"
#include "testsupport/TemporaryFolder.h"

using namespace picturetest;

namespace {

// One log for virtual calls and script calls, so their order can be compared; SetUp empties it.
std::vector<std::string>& notes() {
    static std::vector<std::string> log;
    return log;
}

// An image element whose clock the test sets, and which notes its loop end and script calls.
class ClockedImages : public Images {
public:
    // Shared by all elements of this class. Images::now reads it through currentTimeMillis, so
    // animation time moves only when a test sets it.
    static std::int64_t clock;
    std::int64_t currentTimeMillis(bool) override { return clock; }
    // An inherited clone would return a plain Images, without the test's clock and notes.
    Item* clone() override { return new ClockedImages(); }
    void OnAniLoopsEnd() override { notes().push_back("virtual loops end"); }
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        // A script's note(text) arrives here as a hashed name; other codes go on to the picture
        // element's own methods.
        if (code == System::hascord("note")) {
            notes().push_back(args ? args : "");
            return 1;
        }
        return Images::fun(code, args, caller);
    }
    using Images::fun;
};
std::int64_t ClockedImages::clock = 0;

// A GIF of count 2 x 1 frames, frame k in colour k, each with the given delays (hundredths).
std::string framesGif(const std::vector<int>& delays) {
    std::vector<Rgb> table;
    std::vector<GifImage> images;
    for (std::size_t k = 0; k < delays.size(); ++k) {
        // The index times 40 in the red channel keeps the colours distinct and within a byte for
        // up to seven frames (6 * 40 = 240).
        table.push_back({static_cast<std::uint8_t>(40 * k), 0, 0});
        GifImage i;
        i.width = 2;
        i.indices = {static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k)};
        i.control = true;
        i.delay = delays[k];
        images.push_back(i);
    }
    return buildGif("89a", 2, 1, table, images);
}

class ImageElements : public ::testing::Test {
protected:
    void SetUp() override {
        // A function static, since SetUp runs before each test but the class is to be registered
        // once per process.
        static const bool registered = System::addClass("clockedimages", new ClockedImages());
        (void)registered;
        pictures::installPictureReaders();
        notes().clear();
        ClockedImages::clock = 100000;
        parent_ = new Item();
    }
    void TearDown() override {
        // First, because the loader's queue holds pointers to elements: stopping it unlocks those
        // still waiting before the children are deleted.
        Images::stopLoaderThread();
        parent_->delAllChild();
        parent_->__tidy();
        parent_->del();
        delete parent_;
        Graphics::releaseAllImages();
        File::releaseAllMemFile();
    }
    std::string place(const std::string& name, const std::string& content) {
        testsupport::writeFile(folder_.path() / name, content);
        return (folder_.path() / name).string();
    }
    // The element becomes a child of parent_, so TearDown disposes of it. The fixed name is how it
    // is found again; a null result means the script did not make one.
    ClockedImages* make(const std::string& body) {
        Zml::run(("new clockedimages{name=pic;" + body + "}").c_str(), nullptr, parent_);
        return dynamic_cast<ClockedImages*>(parent_->find("pic", true));
    }
    // The frame shown after an update at the given time.
    int frameAt(Images* element, std::int64_t time) {
        ClockedImages::clock = time;
        element->update();
        return element->getAniIndex();
    }

    testsupport::TemporaryFolder folder_;
    Item* parent_ = nullptr;
};

}  // namespace

TEST_F(ImageElements, AnispeedShowsEachFrameForItsShare) {
    const std::string gif = place("five.gif", framesGif({0, 0, 0, 0, 0}));
    ClockedImages* pic = make("void OnLoaded(){note(loaded)}");
    ASSERT_NE(pic, nullptr);
    pic->setSrc(gif.c_str());
    ASSERT_NE(pic->getGraph(), nullptr);
    EXPECT_EQ(notes(), (std::vector<std::string>{"loaded"}));
    EXPECT_EQ(pic->getWidth(), 2) << "an element without a size takes the picture's";
    pic->fun(System::hascord("anispeed"), "4", nullptr);
    EXPECT_EQ(pic->getFrameDelay(), 250);
    const std::int64_t start = ClockedImages::clock;
    struct Step {
        int after;
        // At 250 ms a frame, 249 / 250 = 0 and 250 / 250 = 1 test the edge of a share, and 1250 /
        // 250 = 5 wraps to frame 0. The times count from the anispeed call, which set the start
        // time on the same clock.
        int frame;
    } steps[] = {{0, 0}, {249, 0}, {250, 1}, {999, 3}, {1000, 4}, {1249, 4}, {1250, 0}, {1500, 1}};
    for (const Step& s : steps) EXPECT_EQ(frameAt(pic, start + s.after), s.frame) << s.after;
}

TEST_F(ImageElements, LoopLimitFiresOnceAndFreezes) {
    const std::string gif = place("five.gif", framesGif({0, 0, 0, 0, 0}));
    ClockedImages* pic = make("void OnAniLoopsEnd(){note(script loops end)}");
    pic->setSrc(gif.c_str());
    pic->fun(System::hascord("anispeed"), "4", nullptr);
    EXPECT_EQ(pic->fun(System::hascord("aniloops"), "2", nullptr), 1);
    const std::int64_t start = ClockedImages::clock;
    // Steps of one frame time let update see each frame, so the next wrap is noticed as a fall
    // from 4 to 0.
    for (int t = 0; t <= 1000; t += 250) frameAt(pic, start + t);      // first pass, frames 0..4
    EXPECT_EQ(frameAt(pic, start + 1250), 0) << "first wrap: loop 1 of 2";
    EXPECT_TRUE(notes().empty());
    for (int t = 1500; t <= 2250; t += 250) frameAt(pic, start + t);   // frames 1..4
    // 2500 / 250 = 10 and 10 % 5 = 0, but the second loop reaches the limit and update returns
    // before it changes the frame.
    EXPECT_EQ(frameAt(pic, start + 2500), 4) << "second wrap: the frame stays";
    EXPECT_EQ(notes(), (std::vector<std::string>{"virtual loops end", "script loops end"}));
    EXPECT_EQ(frameAt(pic, start + 5000), 4);
    EXPECT_EQ(notes().size(), 2u) << "fired once";
}

TEST_F(ImageElements, GifDelaysGiveTheMeanFrameTime) {
    const std::string gif = place("three.gif", framesGif({10, 10, 40}));
    ClockedImages* pic = make("");
    // Has to come before setSrc: the flag is read only when the picture is installed.
    pic->setPlayByGifDefine();
    pic->setSrc(gif.c_str());
    EXPECT_EQ(pic->getFrameDelay(), 200) << "100, 100 and 400 ms";
    // Needed because no speed was set, which leaves the start time at 0. Counted from there,
    // 100199 / 200 = 500 and 500 % 3 = 2, not the frame 0 expected below.
    EXPECT_EQ(pic->fun(System::hascord("startani"), nullptr, nullptr), 1);
    const std::int64_t start = ClockedImages::clock;
    EXPECT_EQ(frameAt(pic, start + 199), 0);
    EXPECT_EQ(frameAt(pic, start + 400), 2);
}

TEST_F(ImageElements, FrameChangesAndLoadsDecideTheSize) {
    const std::string gif = place("two.gif", framesGif({0, 0}));
    ClockedImages* pic = make("size(30,20)");
    pic->setSrc(gif.c_str());
    EXPECT_EQ(pic->getWidth(), 30) << "an element with a size keeps it";
    pic->setAniIndex(1);
    EXPECT_EQ(pic->getWidth(), 30) << "frames of one size leave the element alone";
    pic->fun(System::hascord("resetsize"), "true", nullptr);
    // The resetsize flag acts only when a picture is installed, so the source is loaded again.
    pic->setSrc(gif.c_str());
    EXPECT_EQ(pic->getWidth(), 2) << "resetsize takes the picture's size on every load";

    // Frames of different sizes: an element sized to frame 0 grows to frame 1.
    Graphics* picture = pic->getGraph();
    picture->addframe(0, 0, 0, 1, 1);
    picture->addframe(1, 0, 0, 2, 1);
    pic->setAniIndex(0);
    // Sets the 1 x 1 of frame 0 explicitly, since setAniIndex resizes only an element that matches
    // the frame shown.
    pic->Item2D::setSize(1, 1);
    pic->setAniIndex(1);
    EXPECT_EQ(pic->getWidth(), 2);
}

TEST_F(ImageElements, OnlyCompleteImageDownloadsInstallAPicture) {
    const std::string gif = place("one.gif", framesGif({0}));
    ClockedImages* pic = make("void OnLoaded(){note(loaded)}");
    // Half a transfer, and then a complete one with another tag: both are passed to the base class
    // without touching the picture.
    pic->OnDownload(nullptr, gif.c_str(), gif.c_str(), 0, 50, "images");
    pic->OnDownload(nullptr, gif.c_str(), gif.c_str(), 0, 100, "sounds");
    EXPECT_EQ(pic->getGraph(), nullptr);
    EXPECT_TRUE(notes().empty());
    EXPECT_EQ(pic->fun(System::hascord("alt"), "any text", nullptr), 1);
    EXPECT_EQ(pic->getGraph(), nullptr);
    // A bare signature has no picture data, so decoding fails and OnDownload returns before it
    // runs "OnLoaded".
    pic->setSrc(place("bad.gif", "GIF89a").c_str());
    EXPECT_TRUE(pic->loadFailed());
    EXPECT_TRUE(notes().empty()) << "no event for a picture that did not load";
}

TEST_F(ImageElements, LoaderThreadDecodesAndTheElementInstallsOnItsOwnThread) {
    const std::string gif = place("bythread.gif", framesGif({0, 0}));
    ClockedImages* pic = make("size(2,1);void OnLoaded(){note(loaded)}");
    pic->setSrcByThread(gif.c_str());
    Graphics target(0, 50, 50);
    pic->paint(&target);
    // Holds even if the loader is already done: only __startload clears the flag, and that waits
    // for the element's update.
    EXPECT_TRUE(pic->isQueued());
    // Bounded wait for the loader; the picture appears only when the element updates.
    for (int i = 0; i < 400 && !Graphics::getImagesInMem(gif.c_str()); ++i) Thread::sysSleep(5);
    ASSERT_NE(Graphics::getImagesInMem(gif.c_str()), nullptr);
    // The loader raises decoded_ before it unlocks the element, so once the lock is gone the
    // update below is certain to find the picture ready.
    for (int i = 0; i < 400 && pic->islock(); ++i) Thread::sysSleep(5);
    EXPECT_EQ(pic->getGraph(), nullptr);
    EXPECT_TRUE(notes().empty());
    pic->update();
    EXPECT_NE(pic->getGraph(), nullptr);
    EXPECT_EQ(notes(), (std::vector<std::string>{"loaded"}));
    EXPECT_FALSE(pic->islock());
}

TEST_F(ImageElements, ABrokenPictureOfTheLoaderThreadRaisesItsBoxOnTheElementsThread) {
    // A TGA of a colour-mapped type, which is refused with a box.
    std::string tga(18, '\0');
    tga[2] = 1;
    const std::string name = place("mapped.tga", tga);
    ClockedImages* pic = make("size(2,1)");
    // The record is not tied to this element, so boxes from earlier work would spoil the counts
    // below.
    platform::clearRecordedMessageBoxes();
    pic->setSrcByThread(name.c_str());
    Graphics target(0, 50, 50);
    pic->paint(&target);
    ASSERT_TRUE(pic->isQueued());
    // A failed picture never enters the cache, so the lock is the only sign that the loader has
    // finished.
    for (int i = 0; i < 400 && pic->islock(); ++i) Thread::sysSleep(5);
    ASSERT_FALSE(pic->islock()) << "the loader has handled it";
    EXPECT_TRUE(platform::recordedMessageBoxes().empty()) << "a box on the loader thread";
    // No failure is cached, so the update decodes the file a second time, now on this thread and
    // outside the loader's QuietAlerts.
    pic->update();
    const auto boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("err 格式不对 1"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(pic->loadFailed());
}

TEST_F(ImageElements, AnElementDeletedWhileQueuedIsDroppedSafely) {
    const std::string gif = place("dropped.gif", framesGif({0, 0}));
    ClockedImages* pic = make("size(2,1)");
    pic->setSrcByThread(gif.c_str());
    Graphics target(0, 50, 50);
    // Deleted before it is queued, so the loader is sure to find it destroyed however soon it
    // takes the request.
    pic->del();
    pic->paint(&target);  // a deleted element may still be painted once before the tidy pass
    EXPECT_TRUE(pic->isQueued());
    for (int i = 0; i < 400 && pic->islock(); ++i) Thread::sysSleep(5);
    EXPECT_FALSE(pic->islock()) << "unlocked by the loader";
    // The loader skips createImage for a destroyed element and only releases the lock that add
    // took.
    EXPECT_EQ(Graphics::getImagesInMem(gif.c_str()), nullptr) << "nothing decoded for it";
}
