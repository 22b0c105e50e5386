// The timer thread wakes every 10 ms on a monotonic clock (no wrap after 49.7 days) and scans its
// entries every scan step. Stop joins the thread before anything it uses is freed.
#include "timer/TimerService.h"

#include <algorithm>

#include "platform/clock.h"

namespace media {

namespace {
constexpr std::uint32_t kIdModulus = 2147483647;
}

TimerService::TimerService(Variant variant) : variant_(variant) {}

TimerService::~TimerService() { Stop(); }

int TimerService::Init(int rate) {
    if (rate < 1) {
        lastError_ = kErrorTimerDevice;
        return 0;
    }
    const int cap = variant_ == Variant::Roomlink ? 100 : 50;
    scanStepMs_ = 1000 / std::min(rate, cap);
    return 1;
}

int TimerService::StartDriven() {
    std::lock_guard<std::mutex> guard(lock_);
    if (started_) return 1;
    started_ = true;
    stop_ = false;
    startMs_ = platform::monotonicMs();
    scanned_ = false;
    return 1;
}

int TimerService::Start() {
    if (thread_.joinable() && thread_.get_id() == std::this_thread::get_id()) {
        // A callback that stopped its own service starts it again: the thread simply goes on, with the
        // entries it has.
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = false;
        stoppedFromCallback_ = false;
        return 1;
    }
    if (started_) return 1;
    // The thread of a service its own callback stopped has ended (or is ending): joined before the
    // next one starts.
    if (thread_.joinable()) thread_.join();
    StartDriven();
    try {
        thread_ = std::thread([this] { run(); });
    } catch (...) {
        std::lock_guard<std::mutex> guard(lock_);
        started_ = false;
        lastError_ = kErrorThread;
        return 0;
    }
    return 1;
}

void TimerService::run() {
    std::unique_lock<std::mutex> guard(lock_);
    while (!stop_) {
        stopSignal_.wait_for(guard, std::chrono::milliseconds(kWakeIntervalMs), [this] { return stop_; });
        if (stop_) break;
        guard.unlock();
        Wake(platform::monotonicMs() - startMs_);
        guard.lock();
    }
    if (stoppedFromCallback_) {
        stoppedFromCallback_ = false;
        started_ = false;
        freeAll();
    }
}

void TimerService::setIdCounter(std::uint32_t counter) {
    std::lock_guard<std::mutex> guard(lock_);
    idCounter_ = counter % kIdModulus;
}

TimerService::Entry* TimerService::takeEntry() {
    if (free_ == nullptr) {
        blocks_.push_back(std::make_unique<Entry[]>(kPoolBlock));
        Entry* block = blocks_.back().get();
        for (int i = 0; i < kPoolBlock; ++i) {
            block[i].next = free_;
            free_ = &block[i];
        }
    }
    Entry* entry = free_;
    free_ = entry->next;
    *entry = Entry{};
    return entry;
}

void TimerService::returnEntry(Entry* entry) {
    entry->previous = nullptr;
    entry->next = free_;
    free_ = entry;
}

int TimerService::Schedule(TimerSink* target, std::uint32_t intervalMs, bool repeat, int argOrId) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!started_ || stop_ || target == nullptr) return 0;  // an entry without a target could only crash
    if (variant_ == Variant::Roomlink) {
        // The caller's id; a pending entry of that id is changed here, an active one at activation.
        for (Entry* entry : pending_) {
            if (entry->id == argOrId) {
                entry->target = target;
                entry->intervalMs = intervalMs;
                entry->repeat = repeat;
                return argOrId;
            }
        }
    }
    Entry* entry = takeEntry();
    entry->target = target;
    entry->intervalMs = intervalMs;
    entry->repeat = repeat;
    if (variant_ == Variant::Roomlink) {
        entry->id = argOrId;
    } else {
        entry->id = static_cast<int>(idCounter_ % kIdModulus + 1);
        idCounter_ = (idCounter_ + 1) % kIdModulus;
        entry->arg = argOrId;
    }
    pending_.push_back(entry);
    return entry->id;
}

void TimerService::Cancel(int id) {
    std::lock_guard<std::mutex> guard(lock_);
    if (started_) cancels_.push_back(id);
}

void TimerService::unlinkActive(Entry* entry) {
    if (entry->previous != nullptr) entry->previous->next = entry->next;
    if (entry->next != nullptr) entry->next->previous = entry->previous;
    if (active_ == entry) active_ = entry->next;
}

void TimerService::Wake(std::int64_t elapsedMs) {
    if (!scanned_ || elapsedMs - lastScanMs_ >= scanStepMs_) {
        scanned_ = true;
        lastScanMs_ = elapsedMs;
        Entry* entry = active_;
        while (entry != nullptr) {
            Entry* next = entry->next;
            if (entry->dueMs <= elapsedMs) {
                entry->target->OnTimer(entry->id, variant_ == Variant::Roomlink ? 0 : entry->arg);
                if (entry->repeat) {
                    entry->dueMs = entry->intervalMs + elapsedMs;  // lateness is not made up
                } else {
                    unlinkActive(entry);
                    std::lock_guard<std::mutex> guard(lock_);
                    returnEntry(entry);
                }
            }
            entry = next;
        }
    }

    std::lock_guard<std::mutex> guard(lock_);
    for (Entry* entry : pending_) {
        if (variant_ == Variant::Roomlink) {
            Entry* same = active_;
            while (same != nullptr && same->id != entry->id) same = same->next;
            if (same != nullptr) {
                same->target = entry->target;
                same->intervalMs = entry->intervalMs;
                same->repeat = entry->repeat;
                returnEntry(entry);
                continue;
            }
        }
        entry->dueMs = entry->intervalMs + elapsedMs;
        entry->previous = nullptr;
        entry->next = active_;
        if (active_ != nullptr) active_->previous = entry;
        active_ = entry;
    }
    pending_.clear();
    for (int id : cancels_) {
        Entry* entry = active_;
        while (entry != nullptr && entry->id != id) entry = entry->next;
        if (entry != nullptr) {
            unlinkActive(entry);
            returnEntry(entry);
        }
    }
    cancels_.clear();
}

void TimerService::freeAll() {
    pending_.clear();
    cancels_.clear();
    active_ = nullptr;
    free_ = nullptr;
    blocks_.clear();
}

void TimerService::Stop() {
    const bool fromCallback = thread_.joinable() && thread_.get_id() == std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
        // A callback cannot join its own thread, and its scan still walks the entries: the thread
        // frees them when its loop ends.
        if (fromCallback) stoppedFromCallback_ = true;
    }
    stopSignal_.notify_all();
    if (fromCallback) return;
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> guard(lock_);
    started_ = false;
    freeAll();
}

}  // namespace media
