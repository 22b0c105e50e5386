// The transition overlay: where it goes, how big it is, and when it goes away.
#include <gtest/gtest.h>

#include "testsupport/ConsoleLines.h"
#include "platform/clock.h"
#include "qel2ex/Effect.h"

namespace {

// Places an effect inside one box and checks that setSrc moves it into the box of the given name,
// with a picture and a time to go. The clock is set by hand so that the half second can be stepped
// exactly, and TearDown gives the real one back to later tests.
class Effects : public ::testing::Test {
protected:
    void SetUp() override {
        platform::useManualClock(50000);
        root.setSize(400, 300);
        source = new Item();
        root.append(source);
        source->setPos(30, 40);
        source->setSize(200, 100);
        target = new Item();
        root.append(target);
        target->setName("stage");
        target->setSize(150, 120);
        // Elements are handed out as ItemBase, so the cast goes through that type before going
        // down to Effect.
        effect = static_cast<Effect*>(static_cast<ItemBase*>(System::newClass("effect")));
        source->append(effect);
    }
    void TearDown() override { platform::useRealClock(); }
    Item root;
    Item* source = nullptr;
    Item* target = nullptr;
    Effect* effect = nullptr;
};

TEST_F(Effects, MovesIntoTheTargetWithThePicture) {
    effect->setSrc("stage");
    EXPECT_EQ(effect->getParent(), target);
    EXPECT_EQ(effect->source(), source);
    // The smaller of each side.
    EXPECT_EQ(effect->getWidth(), 150);
    EXPECT_EQ(effect->getHeight(), 100);
    EXPECT_EQ(effect->getX(), 30);
    EXPECT_EQ(effect->getY(), 40);
    EXPECT_NE(effect->getGraph(), nullptr);
    // The source is back where it was.
    EXPECT_EQ(source->getX(), 30);
    EXPECT_EQ(source->getY(), 40);
}

TEST_F(Effects, GoesHalfASecondLater) {
    effect->setSrc("stage");
    EXPECT_EQ(effect->deletionTime(), System::currentTimeMillis() + 500);
    root.update();
    platform::advanceManualClock(499);
    root.update();
    EXPECT_FALSE(effect->isDestroyed());
    // 499 ms was one short of the 500; 2 more make 501, past the time however the limit itself is
    // treated.
    platform::advanceManualClock(2);
    root.update();
    EXPECT_TRUE(effect->isDestroyed());
}

TEST_F(Effects, AnUnknownNameLeavesItWhereItIs) {
    testsupport::takeConsoleLines();
    effect->setSrc("nowhere");
    EXPECT_TRUE(testsupport::linesContain(testsupport::takeConsoleLines(), "effect no setSrc dec object==null"));
    EXPECT_EQ(effect->getParent(), source);
    // A negative time means no removal is due.
    EXPECT_LT(effect->getDelTime(), 0);
}

}  // namespace
