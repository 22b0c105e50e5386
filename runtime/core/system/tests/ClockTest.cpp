#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/system/ConsoleModel.h"
#include "core/system/PrintChannel.h"
#include "core/system/System.h"
#include "platform/clock.h"

namespace {

class RuntimeClock : public ::testing::Test {
protected:
    void SetUp() override { platform::useManualClock(1'000'000); }
    void TearDown() override {
        System::setTimeSpeed(1.0f);
        platform::useRealClock();
    }
};

TEST_F(RuntimeClock, FollowsThePlatformClockAtNormalSpeed) {
    EXPECT_EQ(System::currentTimeMillis(), 1'000'000);
    platform::advanceManualClock(250);
    EXPECT_EQ(System::currentTimeMillis(), 1'000'250);
}

TEST_F(RuntimeClock, DoubleSpeedRunsTwiceAsFastAndNormalSpeedJumpsBackToRealTime) {
    System::setTimeSpeed(2.0f);
    const std::int64_t first = System::currentTimeMillis();
    platform::advanceManualClock(1000);
    const std::int64_t second = System::currentTimeMillis();
    EXPECT_EQ(second - first, 2000);
    System::setTimeSpeed(1.0f);
    EXPECT_EQ(System::currentTimeMillis(), platform::monotonicMs());
    EXPECT_EQ(System::currentTimeMillis(), first + 1000);
}

TEST_F(RuntimeClock, HalfSpeedRestartsFromRealTimeAndTruncates) {
    platform::advanceManualClock(10);
    System::setTimeSpeed(0.5f);
    const std::int64_t base = System::currentTimeMillis();
    EXPECT_EQ(base, 1'000'010);
    platform::advanceManualClock(3);
    EXPECT_EQ(System::currentTimeMillis(), base + 1);  // 1.5 ms truncated
}

TEST_F(RuntimeClock, SpeedChangeIsPrinted) {
    if (processConsole().isVisible()) {
        processConsole().hide();
    }
    processPrintChannel().setSwitch(true);
    System::Print("priming line\n");
    System::setTimeSpeed(0.5f);
    const std::string line = processPrintChannel().queuedLines().back();
    EXPECT_EQ(line.substr(8), "TIMESPEED=50\n");
}

TEST_F(RuntimeClock, ScriptFactorsOutsideTheUsableRangeAreBounded) {
    struct Case {
        float factor;
        std::int64_t afterOneSecond;  // clock advance over one real second
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 1000},
        {std::numeric_limits<float>::infinity(), 10'000'000},
        {1e30f, 10'000'000},
        {-2.0f, 0},
        {-std::numeric_limits<float>::infinity(), 0},
        {3.0f, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.factor);
        System::setTimeSpeed(c.factor);
        const std::int64_t first = System::currentTimeMillis();
        platform::advanceManualClock(1000);
        EXPECT_EQ(System::currentTimeMillis() - first, c.afterOneSecond);
        System::setTimeSpeed(1.0f);
    }
}

TEST_F(RuntimeClock, APassSharesItsStartTimeAndOutsideAPassTheClockAnswers) {
    EXPECT_EQ(System::passTimeMillis(), 1'000'000);
    System::beginUpdatePass(System::currentTimeMillis());
    platform::advanceManualClock(30);
    EXPECT_EQ(System::passTimeMillis(), 1'000'000);
    EXPECT_EQ(System::currentTimeMillis(), 1'000'030);
    System::endUpdatePass();
    EXPECT_EQ(System::passTimeMillis(), 1'000'030);
}

TEST(ExitFlag, SetOnceAndRead) {
    EXPECT_EQ(System::ISEXIT(), 0);
    System::WILLEXIT();
    EXPECT_EQ(System::ISEXIT(), 1);
    EXPECT_EQ(System::SYSTEMWILLEXIT.load(), 1);
    System::SYSTEMWILLEXIT = 0;  // process-wide: later tests in this process must still print
}

}  // namespace
