// Element threads: slots, the release test that keeps an element while its thread may touch it, and
// shut-down with a bounded wait. Also run under ThreadSanitizer (preset tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <memory>
#include <thread>
#include <vector>

#include "ItemTestSupport.h"
#include "core/items/Child.h"
#include "core/items/Item.h"
#include "core/system/System.h"

namespace {

// A worker whose thread body waits until the test lets it finish (or the program exits).
class Worker : public Item {
public:
    explicit Worker(std::atomic<bool>* destroyed = nullptr) : destroyed_(destroyed) {}
    ~Worker() override {
        if (destroyed_) {
            destroyed_->store(true);
        }
    }
    void run() override {
        started.store(true);
        while (!mayFinish.load() && !(stopsOnExit && System::SYSTEMWILLEXIT.load() != 0)) {
            std::this_thread::yield();
        }
        // Written by the thread, read by the test after the slot reports the end.
        result = 42;
    }
    void run(int index) override {
        if (index == 0) {
            run();
            return;
        }
        otherIndex.store(index);
    }
    std::atomic<bool> started{false};
    std::atomic<bool> mayFinish{false};
    std::atomic<int> otherIndex{-1};
    bool stopsOnExit = true;
    int result = 0;

private:
    std::atomic<bool>* destroyed_;
};

// A thread body that uses a part of the derived class some time after it starts.
class LateReader : public Item {
public:
    LateReader(std::atomic<bool>* derivedGone, std::atomic<int>* seen) : derivedGone_(derivedGone), seen_(seen) {}
    ~LateReader() override { derivedGone_->store(true); }
    void run() override {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen_->store(derivedGone_->load() ? 1 : 2);
        values_[5] = 1;
    }

private:
    std::atomic<bool>* derivedGone_;
    std::atomic<int>* seen_;
    std::vector<int> values_ = std::vector<int>(16);
};

void waitUntil(const std::atomic<bool>& flag) {
    while (!flag.load()) {
        std::this_thread::yield();
    }
}

TEST(ItemThreadSlots, StartingIndexOneGrowsTheSlotsAndCallsRunWithTheIndex) {
    Worker worker;
    worker.startThread(1, "loader");
    ASSERT_EQ(worker.threadSlotCount(), 2);
    EXPECT_EQ(worker.threadSlot(0), nullptr);
    ASSERT_NE(worker.threadSlot(1), nullptr);
    ASSERT_TRUE(worker.threadSlot(1)->waitFinished(10000));
    EXPECT_EQ(worker.otherIndex.load(), 1);
    EXPECT_EQ(worker.threadSlot(1)->getOwner(), nullptr);
    EXPECT_TRUE(worker.canRelease());
    EXPECT_EQ(worker.threadSlot(1), nullptr) << "a finished slot is freed by the release test";
}

TEST(ItemThreadSlots, ThreadNamesAreCutTo27Characters) {
    Worker worker;
    worker.mayFinish.store(true);
    const std::string longName(40, 'n');
    worker.startThread(0, longName.c_str());
    ASSERT_NE(worker.threadSlot(0), nullptr);
    EXPECT_EQ(std::string(worker.threadSlot(0)->getName()), std::string(27, 'n'));
    worker.threadSlot(0)->waitFinished(10000);
}

TEST(ItemThreadSlots, StartingARunningIndexAgainLeavesItAlone) {
    Worker worker;
    worker.startThread(0, "first");
    waitUntil(worker.started);
    ItemOneThread* running = worker.threadSlot(0);
    itemtest::takePrintedLines();
    worker.startThread(0, "second");
    EXPECT_EQ(worker.threadSlot(0), running);
    EXPECT_STREQ(worker.threadSlot(0)->getName(), "first");
    EXPECT_TRUE(itemtest::printedLineContains(itemtest::takePrintedLines(),
                                              "startThread index=0 err this index thread is islock"));
    worker.mayFinish.store(true);
    ASSERT_TRUE(running->waitFinished(10000));
    // Once finished, the same index starts a new thread.
    worker.startThread(0, "third");
    EXPECT_STREQ(worker.threadSlot(0)->getName(), "third");
    worker.threadSlot(0)->waitFinished(10000);
}

TEST(ItemThreadSlots, RunningThreadKeepsItsElementThroughTidyUntilItEnds) {
    std::atomic<bool> destroyed{false};
    Item root;
    auto* worker = new Worker(&destroyed);
    worker->stopsOnExit = false;
    root.append(worker);
    worker->startThread(0, "download");
    waitUntil(worker->started);
    ASSERT_TRUE(worker->del());
    for (int pass = 0; pass < 3; ++pass) {
        root.__tidy();
        EXPECT_EQ(root[0], worker);
        EXPECT_FALSE(destroyed.load());
    }
    worker->mayFinish.store(true);
    ASSERT_TRUE(worker->threadSlot(0)->waitFinished(10000));
    EXPECT_EQ(worker->result, 42);
    root.__tidy();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(root.getChild()->size(), 0);
}

TEST(ItemThreadSlots, ShutDownWaitsBoundedAndNeverFreesARunningElement) {
    std::atomic<bool> stoppingDestroyed{false};
    std::atomic<bool> stubbornDestroyed{false};
    Item root;
    auto* stopping = new Worker(&stoppingDestroyed);
    auto* stubborn = new Worker(&stubbornDestroyed);
    stubborn->stopsOnExit = false;
    root.append(stopping);
    root.append(stubborn);
    stopping->startThread(0, "stops");
    stubborn->startThread(0, "ignores exit");
    waitUntil(stopping->started);
    waitUntil(stubborn->started);
    auto* locked = new Worker();
    root.append(locked);
    stopping->del();
    stubborn->del();
    locked->del();
    locked->lock();

    System::SYSTEMWILLEXIT.store(1);
    root.__tidy();
    System::SYSTEMWILLEXIT.store(0);  // tests only: the flag is never cleared in a run

    // The element whose thread heeded the exit flag is freed in the same tidy; the one whose thread
    // still runs and the locked one are kept.
    EXPECT_TRUE(stoppingDestroyed.load());
    EXPECT_FALSE(stubbornDestroyed.load());
    EXPECT_EQ(root[0], stubborn);
    EXPECT_EQ(root[1], locked);

    locked->unlock();
    stubborn->mayFinish.store(true);
    ASSERT_TRUE(stubborn->threadSlot(0)->waitFinished(10000));
    root.__tidy();
    EXPECT_TRUE(stubbornDestroyed.load());
}

TEST(ItemThreadSlots, DestroyingAnElementJoinsItsFinishedThreads) {
    std::atomic<bool> destroyed{false};
    const int objectsBefore = ItemSystem::OBJECTCOUNT;
    auto worker = std::make_unique<Worker>(&destroyed);
    worker->mayFinish.store(true);
    worker->startThread(0, "a");
    worker->startThread(2, "b");
    ASSERT_TRUE(worker->threadSlot(0)->waitFinished(10000));
    ASSERT_TRUE(worker->threadSlot(2)->waitFinished(10000));
    EXPECT_EQ(worker->result, 42);
    EXPECT_EQ(worker->otherIndex.load(), 2);
    // The slots still hold their joinable threads: the destructor joins them (an unjoined std::thread
    // would end the process).
    worker.reset();
    EXPECT_TRUE(destroyed.load());
    EXPECT_EQ(ItemSystem::OBJECTCOUNT, objectsBefore);
}

TEST(ItemThreadSlots, DeletingAnElementLetsItsThreadEndBeforeTheDerivedPartsGo) {
    std::atomic<bool> derivedGone{false};
    std::atomic<int> seen{0};
    auto* reader = new LateReader(&derivedGone, &seen);
    reader->startThread(0, "late");
    delete reader;
    EXPECT_EQ(seen.load(), 2) << "the thread ran on after the derived destructor";
    EXPECT_TRUE(derivedGone.load());
}

TEST(ItemThreadSlots, DeletingAnElementWhoseThreadDoesNotEndKeepsItAlive) {
    std::atomic<bool> destroyed{false};
    auto* worker = new Worker(&destroyed);
    worker->stopsOnExit = false;
    worker->startThread(0, "stubborn");
    waitUntil(worker->started);
    itemtest::takePrintedLines();
    delete worker;
    EXPECT_FALSE(destroyed.load());
    EXPECT_TRUE(itemtest::printedLineContains(itemtest::takePrintedLines(), "del item thread still runs name=[stubborn]"));
    // Once the thread has ended, the element can go.
    worker->mayFinish.store(true);
    ASSERT_TRUE(worker->threadSlot(0)->waitFinished(10000));
    EXPECT_EQ(worker->result, 42);
    delete worker;
    EXPECT_TRUE(destroyed.load());
}

}  // namespace
