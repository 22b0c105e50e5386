#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <future>
#include <thread>

#include "core/system/Thread.h"

namespace {

using namespace std::chrono_literals;

bool waitUntil(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// A body that runs until released, counting its runs and ends.
class Gate : public Thread {
public:
    void run() override {
        ++runs;
        std::unique_lock lock(mutex);
        released.wait(lock, [this] { return open; });
        open = false;
    }
    void on_end_thread() override { ++ends; }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        released.notify_all();
    }
    std::atomic<int> runs{0};
    std::atomic<int> ends{0};

private:
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
};

TEST(Thread, StartTwiceIsRefusedWhileRunningAndAllowedAfterTheEnd) {
    Gate gate;
    EXPECT_EQ(gate.start(), 1);
    EXPECT_EQ(gate.IsRuning(), 1) << "running from the moment start returns";
    EXPECT_EQ(gate.start(), 0);
    ASSERT_TRUE(waitUntil([&] { return gate.runs == 1; }));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.ends == 1; }));
    EXPECT_EQ(gate.IsRuning(), 0);

    EXPECT_EQ(gate.start(), 1);
    ASSERT_TRUE(waitUntil([&] { return gate.runs == 2; }));
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.ends == 2; }));
}

class EndRecorder : public Thread {
public:
    void on_end_thread() override {
        runningAtEnd = IsRuning();
        ended.set_value();
    }
    int runningAtEnd = -1;
    std::promise<void> ended;
};

TEST(Thread, WithoutBodyEndsAtOnceAndCallsTheEndHook) {
    EndRecorder thread;
    auto ended = thread.ended.get_future();
    ASSERT_EQ(thread.start(), 1);
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(thread.runningAtEnd, 0) << "idle before on_end_thread is called";
}

class Worker : public Thread {
public:
    void runByThread() override { ranOn = std::this_thread::get_id(); }
    std::thread::id ranOn;
};

class Runner : public EndRecorder {};

TEST(Thread, DefaultRunCallsTheRunObject) {
    Worker worker;
    Runner runner;
    runner.runThisObject(&worker);
    auto ended = runner.ended.get_future();
    ASSERT_EQ(runner.start(), 1);
    ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);
    EXPECT_NE(worker.ranOn, std::thread::id());
    EXPECT_NE(worker.ranOn, std::this_thread::get_id());
}

// Restarting from the end hook: the finished thread cannot join itself.
class Restarter : public Thread {
public:
    void on_end_thread() override {
        if (++ends < 3) {
            EXPECT_EQ(start(), 1);
        }
    }
    std::atomic<int> ends{0};
};

TEST(Thread, RestartFromTheEndHook) {
    Restarter thread;
    ASSERT_EQ(thread.start(), 1);
    EXPECT_TRUE(waitUntil([&] { return thread.ends == 3 && thread.IsRuning() == 0; }));
    std::this_thread::sleep_for(20ms);  // let the last thread leave on_end_thread
}

TEST(Thread, CopyKeepsTheRunObjectButNoThread) {
    Worker worker;
    Runner original;
    original.runThisObject(&worker);
    Thread copy(original);
    EXPECT_EQ(copy.IsRuning(), 0);
    ASSERT_EQ(copy.start(), 1);
    EXPECT_TRUE(waitUntil([&] { return copy.IsRuning() == 0; }));
    EXPECT_NE(worker.ranOn, std::thread::id());
}

}  // namespace
