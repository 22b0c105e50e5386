/*
 * Checks the timer service's scan step, ids, firing times, cancellation and stopping. The first
 * group of tests drives the service by hand: Init sets the scan step, StartDriven opens it for
 * entries, and each Wake gets a made-up time, so callbacks run on the test's own thread and their
 * times can be compared exactly. The thread tests call Start instead and run on real time, so they
 * wait for a callback with a time limit and then check that a count stays still or grows.
 */
#include "timer/TimerService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/clock.h"

namespace media {
namespace {

// Records every call with the wake-up time the test is at.
class RecordingSink : public TimerSink {
public:
    struct Call {
        int id;
        int arg;
        std::int64_t atMs;
    };
    std::int64_t nowMs = 0;
    std::vector<Call> calls;
    void OnTimer(int id, int arg) override { calls.push_back({id, arg, nowMs}); }
};

// Wakes a driven service every 10 ms from fromMs to toMs inclusive, as the thread does.
void wakeEvery10(TimerService& service, RecordingSink& sink, std::int64_t fromMs, std::int64_t toMs) {
    for (std::int64_t t = fromMs; t <= toMs; t += TimerService::kWakeIntervalMs) {
        // Set before Wake, because the callbacks run inside it and copy this value into their
        // records.
        sink.nowMs = t;
        service.Wake(t);
    }
}

TEST(TimerServiceTest, ScanStepFollowsTheRateAndItsCap) {
    struct Case {
        Variant variant;
        int rate;
        int result;
        int stepMs;
    };
    // The step is 1000 / min(rate, cap): rate 100 gives 1000 / 50 = 20 ms for the media library
    // but 1000 / 100 = 10 ms for Roomlink, whose cap also brings rate 1000 to 10 ms. Rate 5 is
    // below both caps and gives 200 ms.
    const Case cases[] = {
        {Variant::MediaLibrary, 100, 1, 20}, {Variant::MediaLibrary, 5, 1, 200}, {Variant::MediaLibrary, 50, 1, 20},
        {Variant::Roomlink, 100, 1, 10},     {Variant::Roomlink, 5, 1, 200},     {Variant::Roomlink, 1000, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TimerService service(c.variant);
        EXPECT_EQ(service.Init(c.rate), c.result);
        EXPECT_EQ(service.scanStepMs(), c.stepMs);
    }
    TimerService refused;
    EXPECT_EQ(refused.Init(0), 0);
    EXPECT_EQ(refused.lastError(), TimerService::kErrorTimerDevice);
}

TEST(TimerServiceTest, ScheduleBeforeStartIsRefused) {
    TimerService service;
    RecordingSink sink;
    ASSERT_EQ(service.Init(100), 1);
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 0);
    ASSERT_EQ(service.StartDriven(), 1);
    EXPECT_EQ(service.Schedule(nullptr, 10, false, 0), 0);
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 1) << "the refused entry took no id";
    service.Stop();
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 0);
}

TEST(TimerServiceTest, ZeroIntervalOneShotFiresAtTheFirstScanOnce) {
    TimerService service;
    RecordingSink sink;
    service.Init(100);  // scans every 20 ms
    service.StartDriven();
    // This first wake-up scans whatever its time is, which puts the later scans at 20, 40, 60 and
    // so on.
    wakeEvery10(service, sink, 0, 0);  // first scan at 0
    const int id = service.Schedule(&sink, 0, false, 77);
    wakeEvery10(service, sink, 10, 200);
    ASSERT_EQ(sink.calls.size(), 1u);
    EXPECT_EQ(sink.calls[0].id, id);
    EXPECT_EQ(sink.calls[0].arg, 77);
    EXPECT_EQ(sink.calls[0].atMs, 20) << "activated at 10, fired at the scan of 20";
}

TEST(TimerServiceTest, RepeatingEntryFiresOnScansWithoutMakingUpLateness) {
    struct Case {
        int rate;
        std::uint32_t intervalMs;
        std::vector<std::int64_t> firedAt;
    };
    const Case cases[] = {
        {5, 400, {400, 800, 1200, 1600, 2000}},
        // 250 ms on 200 ms scans: due at 250, seen at 400, next due at 650, seen at 800 ...
        {5, 250, {400, 800, 1200, 1600, 2000}},
        {100, 100, {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500, 1600,
                    1700, 1800, 1900, 2000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " / " + std::to_string(c.intervalMs));
        TimerService service;
        RecordingSink sink;
        service.Init(c.rate);
        service.StartDriven();
        // Scheduled before the first wake-up, the entry becomes active at 0, after that wake-up's
        // scan, so its first due time equals the interval.
        service.Schedule(&sink, c.intervalMs, true, 0);
        wakeEvery10(service, sink, 0, 2000);
        std::vector<std::int64_t> firedAt;
        for (const auto& call : sink.calls) firedAt.push_back(call.atMs);
        EXPECT_EQ(firedAt, c.firedAt);
    }
}

TEST(TimerServiceTest, CancellingTwiceOrAfterFiringChangesNothing) {
    TimerService service;
    RecordingSink sink;
    service.Init(50);
    service.StartDriven();
    const int once = service.Schedule(&sink, 0, false, 1);
    const int keeps = service.Schedule(&sink, 100, true, 2);
    const int cancelledWhilePending = service.Schedule(&sink, 0, false, 3);
    // A wake-up activates pending entries first and applies cancellations after, so this entry is
    // activated and removed within the wake-up at 0, before a scan can see it.
    service.Cancel(cancelledWhilePending);
    wakeEvery10(service, sink, 0, 40);  // the 0 ms entry fires at the scan of 20
    service.Cancel(once);               // already fired
    service.Cancel(once);
    service.Cancel(999);  // never given
    wakeEvery10(service, sink, 50, 300);
    std::vector<std::pair<int, std::int64_t>> calls;
    for (const auto& call : sink.calls) calls.emplace_back(call.id, call.atMs);
    const std::vector<std::pair<int, std::int64_t>> expected{{once, 20}, {keeps, 100}, {keeps, 200}, {keeps, 300}};
    EXPECT_EQ(calls, expected);

    service.Cancel(keeps);
    service.Cancel(keeps);
    // The first cancel removes the entry at 310 and the second finds nothing. Had the entry
    // stayed, it would have fired at 400, 500 and 600.
    wakeEvery10(service, sink, 310, 600);
    EXPECT_EQ(sink.calls.size(), expected.size());
}

TEST(TimerServiceTest, IdsCountUpAndWrapToOne) {
    TimerService service;
    RecordingSink sink;
    service.Init(50);
    service.StartDriven();
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 1);
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 2);
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 3);
    // With the counter at 2147483645 the next id is 2147483645 + 1 = 2147483646. After 2147483647
    // the counter is back at 0 and the next id is 1, so the count does not give 0, the value
    // Schedule returns on refusal.
    service.setIdCounter(2147483645);
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 2147483646);
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 2147483647);
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 1);
    EXPECT_EQ(service.Schedule(&sink, 10, false, 0), 2);
}

TEST(TimerServiceTest, RoomlinkReschedulesTheSameIdInPlace) {
    TimerService service(Variant::Roomlink);
    RecordingSink first;
    RecordingSink second;
    service.Init(5);
    service.StartDriven();
    EXPECT_EQ(service.Schedule(&first, 1000, true, 1), 1);
    EXPECT_EQ(service.Schedule(&first, 50, true, 1), 1) << "still pending: changed in place";
    wakeEvery10(service, first, 0, 0);
    // The pending queue is empty by now, so this call queues a second entry of id 1. The wake-up
    // at 10 copies its target, interval and repeat flag onto the active entry and returns it to
    // the pool, leaving the due time at 50.
    EXPECT_EQ(service.Schedule(&second, 400, false, 1), 1) << "active: changed at activation";
    for (std::int64_t t = 10; t <= 2000; t += 10) {
        first.nowMs = second.nowMs = t;
        service.Wake(t);
    }
    ASSERT_TRUE(first.calls.empty()) << "the entry was handed to the second target before it was due";
    ASSERT_EQ(second.calls.size(), 1u) << "one entry, now a one-shot";
    EXPECT_EQ(second.calls[0].id, 1);
    EXPECT_EQ(second.calls[0].arg, 0);
    EXPECT_EQ(second.calls[0].atMs, 200) << "due time kept from the first activation (50 ms)";
}

// A sink that, on the thread, schedules a one-shot from inside its first callback and cancels its
// own repeating entry once that one-shot has fired.
class ChainingSink : public TimerSink {
public:
    explicit ChainingSink(TimerService& service) : service_(service) {}
    void OnTimer(int id, int arg) override {
        // The service calls sinks without holding its own lock, so Schedule and Cancel can take
        // that lock from in here.
        std::lock_guard<std::mutex> guard(lock_);
        // Argument 1 marks the repeating entry and 2 the one-shot; the count rises only for 1, and
        // only its first call schedules the one-shot.
        if (arg == 1 && ++repeats_ == 1) service_.Schedule(this, 0, false, 2);
        if (arg == 2) {
            service_.Cancel(repeatingId);
            oneShotFired_ = true;
            changed_.notify_all();
        }
    }
    bool waitForOneShot(int timeoutMs) {
        std::unique_lock<std::mutex> guard(lock_);
        // The predicate covers a one-shot that fired before the wait began, as well as spurious
        // wake-ups; false means the time ran out.
        return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return oneShotFired_; });
    }
    int repeats() {
        std::lock_guard<std::mutex> guard(lock_);
        return repeats_;
    }
    // Written by the test thread once Schedule returns and read on the timer thread.
    std::atomic<int> repeatingId{0};

private:
    TimerService& service_;
    std::mutex lock_;
    std::condition_variable changed_;
    int repeats_ = 0;
    bool oneShotFired_ = false;
};

TEST(TimerServiceThreadTest, CallbacksMayScheduleAndCancelAndStopJoins) {
    TimerService service;
    ASSERT_EQ(service.Init(50), 1);
    ChainingSink sink(service);
    ASSERT_EQ(service.Start(), 1);
    sink.repeatingId = service.Schedule(&sink, 20, true, 1);
    ASSERT_NE(sink.repeatingId.load(), 0);
    ASSERT_TRUE(sink.waitForOneShot(5000));
    // The cancel takes effect at the next wake-up: at most one more repeat may slip in before it.
    platform::sleepMs(100);
    const int repeatsAfterCancel = sink.repeats();
    platform::sleepMs(100);
    EXPECT_EQ(sink.repeats(), repeatsAfterCancel);
    const std::int64_t before = platform::monotonicMs();
    service.Stop();
    EXPECT_LT(platform::monotonicMs() - before, 1000);
    EXPECT_FALSE(service.started());
}

TEST(TimerServiceThreadTest, NoCallbackAfterStop) {
    struct CountingSink : TimerSink {
        std::atomic<int> count{0};
        void OnTimer(int, int) override { ++count; }
    } sink;
    auto service = std::make_unique<TimerService>(Variant::Roomlink);
    service->Init(100);
    ASSERT_EQ(service->Start(), 1);
    // A repeating entry of interval 0 is due again at the next scan, here every 10 ms, so
    // callbacks are still coming when Stop is called.
    service->Schedule(&sink, 0, true, 7);
    for (int i = 0; i < 200 && sink.count == 0; ++i) platform::sleepMs(10);
    ASSERT_GT(sink.count.load(), 0);
    service->Stop();
    const int atStop = sink.count;
    platform::sleepMs(60);
    EXPECT_EQ(sink.count.load(), atStop);
    service.reset();  // destroyed after Stop: Stop again is harmless
}

TEST(TimerServiceThreadTest, AServiceItsOwnCallbackStoppedStartsAgain) {
    struct StoppingSink : TimerSink {
        explicit StoppingSink(TimerService& service) : service(service) {}
        void OnTimer(int, int) override {
            ++count;
            // The exchange lets just the first callback stop the service; after the restart the
            // callbacks only count.
            if (stopNow.exchange(false)) service.Stop();
        }
        TimerService& service;
        std::atomic<int> count{0};
        std::atomic<bool> stopNow{true};
    };
    TimerService service(Variant::Roomlink);
    ASSERT_EQ(service.Init(100), 1);
    StoppingSink sink(service);
    ASSERT_EQ(service.Start(), 1);
    service.Schedule(&sink, 0, true, 3);
    // Stop from a callback returns without joining. The started flag falls only when the thread
    // leaves its loop, so the test polls for it, for about 5 s at most.
    for (int i = 0; i < 500 && service.started(); ++i) platform::sleepMs(10);
    EXPECT_FALSE(service.started()) << "the callback's Stop ends the service";
    const int atStop = sink.count;
    platform::sleepMs(60);
    EXPECT_EQ(sink.count.load(), atStop);

    // The owner starts it again: a new entry fires on the new thread.
    ASSERT_EQ(service.Start(), 1);
    EXPECT_TRUE(service.started());
    // Stopping freed the entry with id 3, so the calls from here on come from this one; Roomlink
    // returns the caller's own id.
    EXPECT_EQ(service.Schedule(&sink, 0, true, 4), 4);
    for (int i = 0; i < 500 && sink.count == atStop; ++i) platform::sleepMs(10);
    EXPECT_GT(sink.count.load(), atStop);
    service.Stop();
    EXPECT_FALSE(service.started());
}

}  // namespace
}  // namespace media
