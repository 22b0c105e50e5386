// Timers, parameter timers and fly animations, driven by update passes under the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ItemTestSupport.h"
#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/system/System.h"

namespace {

using itemtest::ManualClock;
using itemtest::RecordingItem;
using itemtest::runsOf;

// Counts the live children of an element (timers and animations are children).
int liveChildren(Item& element) {
    int count = 0;
    if (Child* child = element.getChild()) {
        for (int i = 0; i < child->size(); ++i) {
            count += child->elementAt_Activee(i) ? 1 : 0;
        }
    }
    return count;
}

// Records every value text a parameter timer passes to the method "val".
class ValueRecorder : public Item {
public:
    using Item::fun;
    std::intptr_t fun(int code, const char* args, Item* caller) override {
        if (code == System::hascord("val")) {
            values.push_back(args ? args : "");
            return 1;
        }
        return Item::fun(code, args, caller);
    }
    std::vector<std::string> values;
};

struct TimerFixture : ::testing::Test {
    TimerFixture() : clock(50000) { itemtest::resetScriptLayer(); }
    void pass() {
        root.update();
        root.__tidy();
    }
    ManualClock clock;
    Item root;
};

using Timers = TimerFixture;

TEST_F(Timers, CountLimitedProcedureTimerRunsOnceAndDisappears) {
    auto* element = new RecordingItem();
    root.append(element);
    element->setTimer(500, "tick", nullptr, 1);
    pass();
    clock.advance(499);
    pass();
    EXPECT_TRUE(element->calls.empty());
    clock.advance(1);
    pass();
    EXPECT_EQ(element->calls, (std::vector<std::string>{"tick()"}));
    EXPECT_EQ(liveChildren(*element), 0);
    clock.advance(5000);
    pass();
    EXPECT_EQ(element->calls.size(), 1u);
}

TEST_F(Timers, CountZeroRunsUntilKilledAndTheIntervalCountsFromTheFiring) {
    auto* element = new RecordingItem();
    root.append(element);
    element->setTimer(500, "tick", "t", 0);
    pass();
    for (int i = 0; i < 4; ++i) {
        clock.advance(500);
        pass();
    }
    EXPECT_EQ(element->calls.size(), 4u);
    // A late pass fires once; the next interval starts at that pass.
    clock.advance(1700);
    pass();
    EXPECT_EQ(element->calls.size(), 5u);
    clock.advance(499);
    pass();
    EXPECT_EQ(element->calls.size(), 5u);
    element->fun("killtimer", "t", nullptr);
    clock.advance(5000);
    pass();
    EXPECT_EQ(element->calls.size(), 5u);
    EXPECT_EQ(liveChildren(*element), 0);
}

TEST_F(Timers, NamedScriptTextTimerRunsCountTimesAndIsReplacedByName) {
    auto* element = new Item();
    root.append(element);
    pass();
    itemtest::resetScriptLayer();
    element->fun("settimer", "100,\"a=1;\",t,3", nullptr);
    ASSERT_NE(element->find("$TIMER:t", false), nullptr);
    pass();
    for (int i = 0; i < 5; ++i) {
        clock.advance(100);
        pass();
    }
    EXPECT_EQ(runsOf(element), (std::vector<std::string>(3, "text:a=1;")));
    EXPECT_EQ(liveChildren(*element), 0);

    itemtest::resetScriptLayer();
    element->setTimer(100, "first();", "t", 0);
    Item* first = element->find("$TIMER:t", false);
    element->setTimer(100, "second();", "t", 0);
    Item* second = element->find("$TIMER:t", false);
    EXPECT_TRUE(first->isDestroyed());
    EXPECT_NE(second, first);
    pass();
    clock.advance(100);
    pass();
    EXPECT_EQ(runsOf(element), (std::vector<std::string>{"text:second();"}));
}

TEST_F(Timers, KilltimerAcceptsTheNameWithAndWithoutItsPrefix) {
    for (const char* name : {"t", "$TIMER:t"}) {
        SCOPED_TRACE(name);
        auto* element = new Item();
        root.append(element);
        element->setTimer(100, "tick", "t", 0);
        Item* timer = element->find("$TIMER:t", false);
        ASSERT_NE(timer, nullptr);
        element->killtimer(name);
        EXPECT_TRUE(timer->isDestroyed());
        element->killtimer(nullptr);
    }
}

TEST_F(Timers, TimersKeepWorkingAcrossLongRunTimes) {
    // Far beyond the 24.8 days after which 32-bit millisecond differences turn negative.
    auto* element = new RecordingItem();
    root.append(element);
    element->setTimer(1000, "tick", nullptr, 0);
    pass();
    clock.advance(3'000'000'000LL);
    pass();
    EXPECT_EQ(element->calls.size(), 1u);
    clock.advance(1000);
    pass();
    EXPECT_EQ(element->calls.size(), 2u);
}

using ParamTimers = TimerFixture;

TEST_F(ParamTimers, SetposStepsFromStartToEndInOneSecond) {
    auto* element = new Item();
    root.append(element);
    element->setParamTimer("setpos", "0,0", "100,50", 1000, 0, "OnMoved", "m", 1);
    pass();
    EXPECT_EQ(element->getX(), 0);
    EXPECT_EQ(element->getY(), 0);
    clock.advance(500);
    pass();
    EXPECT_EQ(element->getX(), 50);
    EXPECT_EQ(element->getY(), 25);
    clock.advance(250);
    pass();
    EXPECT_EQ(element->getX(), 75);
    EXPECT_EQ(element->getY(), 37);
    clock.advance(250);
    pass();
    EXPECT_EQ(element->getX(), 100);
    EXPECT_EQ(element->getY(), 50);
    EXPECT_EQ(runsOf(element), (std::vector<std::string>{"procedure:OnCreated", "procedure:OnMoved"}));
    EXPECT_EQ(liveChildren(*element), 0);
}

TEST_F(ParamTimers, DelayCyclesFloatsAndLargeRanges) {
    auto* recorder = new ValueRecorder();
    root.append(recorder);
    recorder->setParamTimer("val", "0.5", "1.5", 100, 200, nullptr, nullptr, 2);
    pass();
    clock.advance(199);
    pass();
    EXPECT_TRUE(recorder->values.empty()) << "still inside the delay";
    clock.advance(51);  // 50 ms into the first cycle
    pass();
    clock.advance(50);  // the first cycle ends: a new one starts from the start values
    pass();
    clock.advance(100);  // the second and last cycle ends
    pass();
    EXPECT_EQ(recorder->values, (std::vector<std::string>{"1.000000", "0.500000", "1.500000"}));
    EXPECT_EQ(liveChildren(*recorder), 0);

    recorder->values.clear();
    recorder->setParamTimer("val", "0,-5", "2000000000,5", 1000, 0, nullptr, nullptr, 1);
    pass();
    clock.advance(999);
    pass();
    ASSERT_EQ(recorder->values.size(), 2u);
    EXPECT_EQ(recorder->values[0], "0,-5");
    EXPECT_EQ(recorder->values[1], "1998000000,4");
}

TEST_F(ParamTimers, UnusableValueListsPrintAndStartNothing) {
    auto* element = new ValueRecorder();
    root.append(element);
    itemtest::takePrintedLines();
    element->setParamTimer("val", "1.5,2", "3", 100, 0, nullptr, "bad", 1);
    element->setParamTimer("val", "", "3", 100, 0, nullptr, nullptr, 1);
    const auto lines = itemtest::takePrintedLines();
    EXPECT_TRUE(itemtest::printedLineContains(lines, "setParamTimer,val,初始参数和修改后的参数个数不一致[2 1]"));
    EXPECT_TRUE(itemtest::printedLineContains(lines, "setParamTimer,val,未指定变化的参数[0 1]"));
    pass();
    clock.advance(200);
    pass();
    EXPECT_TRUE(element->values.empty());
    EXPECT_EQ(liveChildren(*element), 0);
}

using Flies = TimerFixture;

TEST_F(Flies, ZeroDurationJumpsAndRunsTheEndHandler) {
    auto* element = new Item();
    root.append(element);
    element->setPos(10, 20);
    element->fly(0, 100, 0, 0, -300);
    EXPECT_EQ(element->getX(), 110);
    EXPECT_EQ(element->getY(), 20);
    EXPECT_EQ(runsOf(element), (std::vector<std::string>{"procedure:OnFlyend"}));
    pass();
    EXPECT_EQ(liveChildren(*element), 0);
}

TEST_F(Flies, DelayedFlyWaitsAtTheStartThenMovesAndFades) {
    auto* element = new Item();
    root.append(element);
    element->setAlpha(0);
    element->fly2(300, 0, 0, 100, -40, 1000, 80);
    pass();
    clock.advance(299);
    pass();
    EXPECT_EQ(element->getX(), 0);
    EXPECT_EQ(element->getY(), 0);
    EXPECT_EQ(element->getAlpha(), 0);
    clock.advance(501);  // 500 ms into the flight
    pass();
    EXPECT_EQ(element->getX(), 50);
    EXPECT_EQ(element->getY(), -20);
    EXPECT_EQ(element->getAlpha(), 40);
    EXPECT_TRUE(runsOf(element).empty() || runsOf(element).back() != "procedure:OnFlyend");
    clock.advance(600);
    pass();
    EXPECT_EQ(element->getX(), 100);
    EXPECT_EQ(element->getY(), -40);
    EXPECT_EQ(element->getAlpha(), 80);
    EXPECT_EQ(runsOf(element).back(), "procedure:OnFlyend");
    EXPECT_EQ(liveChildren(*element), 0);
}

TEST_F(Flies, FlytoTargetsAPositionAndANewFlyReplacesTheRunningOne) {
    auto* element = new Item();
    root.append(element);
    element->setPos(30, 30);
    element->fun("flyto", "0,130,80,1000,-300", nullptr);
    Item* first = element->find("$$FLY2$$:", false);
    ASSERT_NE(first, nullptr);
    clock.advance(1000);
    pass();
    EXPECT_EQ(element->getX(), 130);
    EXPECT_EQ(element->getY(), 80);

    element->fly(0, 10, 0, 1000, -300);
    Item* second = element->find("$$FLY2$$:", false);
    element->fly(0, -10, 0, 1000, -300);
    Item* third = element->find("$$FLY2$$:", false);
    EXPECT_TRUE(second->isDestroyed());
    EXPECT_NE(third, second);
    clock.advance(1000);
    pass();
    EXPECT_EQ(element->getX(), 120);
}

}  // namespace
