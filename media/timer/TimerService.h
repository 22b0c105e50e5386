#pragma once
// One thread that calls due entries back through TimerSink. Owners schedule one-shot or repeating
// entries by interval in milliseconds and cancel them by id from any thread; new entries and
// cancellations reach the thread through queues under one lock, so a callback may schedule or cancel.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Variant.h"

namespace media {

class TimerSink {
public:
    virtual ~TimerSink() = default;
    // On the timer thread. Roomlink's entries carry no argument: arg is 0 there.
    virtual void OnTimer(int id, int arg) = 0;
};

class TimerService {
public:
    // Failures, as the phone engine's last-error word tells them.
    static constexpr int kErrorTimerDevice = 4098;
    static constexpr int kErrorEvent = 4099;
    static constexpr int kErrorThread = 4100;
    static constexpr int kWakeIntervalMs = 10;
    static constexpr int kPoolBlock = 20;

    explicit TimerService(Variant variant = Variant::MediaLibrary);
    ~TimerService();
    TimerService(const TimerService&) = delete;
    TimerService& operator=(const TimerService&) = delete;

    // Scan step = 1000 / rate ms, the rate capped at 50 (Roomlink: 100). 0 for a rate below 1.
    int Init(int rate);
    // Starts the timer thread: 1, or 0 with the last error set.
    int Start();
    // Started without a thread of its own: the owner calls Wake with the elapsed time instead.
    int StartDriven();
    // The media library: a new entry whose id the service gives; arg is handed back to the sink.
    // Roomlink: the fourth argument is the entry's id, chosen by the caller; an entry of that id that is
    // pending or active gets the new target, interval and repeat instead. 0 before Start or without a
    // target.
    int Schedule(TimerSink* target, std::uint32_t intervalMs, bool repeat, int argOrId);
    // The first active entry of that id is removed at the next wake-up; an id that is not there
    // changes nothing.
    void Cancel(int id);
    // Ends the thread (joined, so no callback runs after) and frees every entry.
    void Stop();

    // One wake-up at elapsedMs since the start: a scan when a step has passed since the last one,
    // then the pending entries become active and the cancellations are applied.
    void Wake(std::int64_t elapsedMs);

    int scanStepMs() const { return scanStepMs_; }
    int lastError() const { return lastError_; }
    bool started() const { return started_; }
    // Continues the id count from a given value (ids are counter % 2147483647 + 1).
    void setIdCounter(std::uint32_t counter);

private:
    struct Entry {
        TimerSink* target = nullptr;
        std::uint32_t intervalMs = 0;
        std::int64_t dueMs = 0;
        int id = 0;
        int arg = 0;
        bool repeat = false;
        Entry* previous = nullptr;
        Entry* next = nullptr;
    };

    Entry* takeEntry();        // under lock_
    void returnEntry(Entry*);  // under lock_
    void unlinkActive(Entry* entry);
    void run();
    void freeAll();

    Variant variant_;
    int scanStepMs_ = 0;
    int lastError_ = 0;
    std::mutex lock_;
    std::condition_variable stopSignal_;
    std::vector<std::unique_ptr<Entry[]>> blocks_;
    Entry* free_ = nullptr;
    std::vector<Entry*> pending_;
    std::vector<int> cancels_;
    Entry* active_ = nullptr;  // newest first; the timer thread's alone
    std::int64_t startMs_ = 0;
    std::int64_t lastScanMs_ = 0;
    bool scanned_ = false;
    std::uint32_t idCounter_ = 0;
    std::atomic<bool> started_{false};  // read by started() without the lock
    bool stop_ = false;
    // Stop was called from a callback on the timer thread: the thread frees the entries itself once its
    // scan is over (it cannot join itself), and a later Start joins the ended thread first.
    bool stoppedFromCallback_ = false;
    std::thread thread_;
};

}  // namespace media
