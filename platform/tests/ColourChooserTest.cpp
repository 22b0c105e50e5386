// The colour chooser without a display: choosers stay open until an answer is queued, each answer goes
// to one chooser, and a closed chooser takes none.
#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "testsupport/ScopedSetting.h"

namespace {

class ColourChooserTest : public ::testing::Test {
protected:
    // As a member it is set before SetUp runs and lasts until after TearDown, so both clears run
    // under the setting too.
    testsupport::ScopedSetting headless{"QEL_HEADLESS", "1"};
    // Queued answers outlive a single test, and a leftover one would close the next test's chooser
    // at its first poll.
    void SetUp() override { platform::clearColourAnswers(); }
    void TearDown() override { platform::clearColourAnswers(); }
};

TEST_F(ColourChooserTest, AChooserStaysOpenUntilAnAnswerAndThenIsDone) {
    // Requests are counted from here because the list may already hold those of earlier tests.
    const auto before = platform::colourRequests().size();
    const int id = platform::openColourChooser(nullptr, RGB(255, 255, 255));
    ASSERT_EQ(platform::colourRequests().size(), before + 1);
    EXPECT_EQ(platform::colourRequests().back().initial, RGB(255, 255, 255));
    // 7 is a marker: a poll that reports Open must leave the caller's colour alone, and only
    // Chosen overwrites it.
    COLORREF colour = 7;
    EXPECT_EQ(platform::pollColourChooser(id, &colour), platform::ColourPoll::Open);
    EXPECT_EQ(platform::pollColourChooser(id, &colour), platform::ColourPoll::Open);
    EXPECT_EQ(colour, 7u);
    platform::queueColourAnswer(RGB(255, 0, 0));
    EXPECT_EQ(platform::pollColourChooser(id, &colour), platform::ColourPoll::Chosen);
    EXPECT_EQ(colour, RGB(255, 0, 0));
    // The result is handed out once. A caller has to use the colour when it sees Chosen, since the
    // same id reports Cancelled from then on.
    EXPECT_EQ(platform::pollColourChooser(id, &colour), platform::ColourPoll::Cancelled) << "answered once";
}

TEST_F(ColourChooserTest, ACancelAnswersCancelled) {
    const int id = platform::openColourChooser(nullptr, 0);
    // An empty optional is an answer in its own right, unlike an empty queue, which leaves the
    // chooser Open.
    platform::queueColourAnswer(std::nullopt);
    EXPECT_EQ(platform::pollColourChooser(id, nullptr), platform::ColourPoll::Cancelled);
}

TEST_F(ColourChooserTest, AClosedChooserTakesNoAnswerAndLeavesItForTheNext) {
    const int open = platform::openColourChooserCount();
    const int first = platform::openColourChooser(nullptr, 0);
    const int second = platform::openColourChooser(nullptr, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(platform::openColourChooserCount(), open + 2);
    platform::closeColourChooser(first);
    platform::closeColourChooser(first);  // twice is harmless
    EXPECT_EQ(platform::openColourChooserCount(), open + 1);
    // One answer for two ids: if polling the closed first used it up, second would still report
    // Open.
    platform::queueColourAnswer(RGB(1, 2, 3));
    COLORREF colour = 0;
    EXPECT_EQ(platform::pollColourChooser(first, &colour), platform::ColourPoll::Cancelled);
    EXPECT_EQ(platform::pollColourChooser(second, &colour), platform::ColourPoll::Chosen);
    EXPECT_EQ(colour, RGB(1, 2, 3));
    // The count went from open + 2 to open + 1 by the close, and back to open because the answer
    // finished second without a close call.
    EXPECT_EQ(platform::openColourChooserCount(), open);
}

}  // namespace
