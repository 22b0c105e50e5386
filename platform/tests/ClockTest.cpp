#include <gtest/gtest.h>

#include <thread>  // brings std::chrono; <chrono> itself has a literal GBK cannot hold

#include "platform/clock.h"

namespace {

// Every test leaves the real clock on, whatever it asserted.
class ClockTest : public ::testing::Test {
protected:
    void TearDown() override {
        platform::useRealClock();
        platform::takeRecordedSleeps();
    }
};

}  // namespace

TEST_F(ClockTest, ManualClockIsSetAdvancedAndRecordsSleeps) {
    platform::useManualClock(1000);
    EXPECT_TRUE(platform::manualClockActive());
    EXPECT_EQ(platform::monotonicMs(), 1000);
    platform::advanceManualClock(250);
    EXPECT_EQ(platform::monotonicMs(), 1250);

    const auto before = std::chrono::steady_clock::now();
    platform::sleepMs(40);
    platform::sleepMs(0);
    platform::sleepMs(5000);  // would take five seconds on the real clock
    const auto elapsed = std::chrono::steady_clock::now() - before;
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));
    EXPECT_EQ(platform::monotonicMs(), 1250 + 40 + 5000);
    EXPECT_EQ(platform::takeRecordedSleeps(), (std::vector<std::int64_t>{40, 0, 5000}));
    EXPECT_TRUE(platform::takeRecordedSleeps().empty());

    platform::useManualClock(7);  // setting it again starts over
    EXPECT_EQ(platform::monotonicMs(), 7);
}

TEST_F(ClockTest, RealClockAdvancesAndSleeps) {
    platform::useManualClock(5);
    platform::useRealClock();
    EXPECT_FALSE(platform::manualClockActive());
    const std::int64_t start = platform::monotonicMs();
    platform::sleepMs(30);
    const std::int64_t end = platform::monotonicMs();
    EXPECT_GE(end - start, 30);
    EXPECT_LT(end - start, 2000);
    // Sleeps on the real clock are not recorded.
    EXPECT_TRUE(platform::takeRecordedSleeps().empty());
}
