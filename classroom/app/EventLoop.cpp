/*
 * Implements the loop with poll and two maps, one of watches and one of timers, whose ids come
 * from a shared counter. A pass of runOnce sleeps no longer than the nearest timer allows, then
 * runs the ready descriptors' callbacks, then those of the due timers. Callbacks may add or remove
 * entries, so each phase walks a list of ids taken beforehand and looks every id up again.
 */
#include "EventLoop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>  // the clock (<chrono> itself does not build with the GBK execution character set)
#include <map>
#include <vector>

namespace classroom {
namespace {

using Clock = std::chrono::steady_clock;

class PollLoop final : public EventLoop {
public:
    int watch(int descriptor, short events, std::function<void()> onReady) override {
        const int id = next_++;
        watches_[id] = Watch{descriptor, events, std::move(onReady)};
        return id;
    }
    int every(int intervalMs, std::function<void()> onTick) override {
        const int id = next_++;
        // At least 1 ms, because an interval of 0 would leave the timer always due and the loop
        // would never sleep.
        const auto interval = std::chrono::milliseconds(std::max(intervalMs, 1));
        timers_[id] = Timer{interval, Clock::now() + interval, std::move(onTick)};
        return id;
    }
    void remove(int id) override {
        watches_.erase(id);
        timers_.erase(id);
    }
    void runOnce(int timeoutMs) override {
        std::vector<pollfd> entries;
        std::vector<int> ids;
        for (const auto& [id, watch] : watches_) {
            entries.push_back(pollfd{watch.descriptor, watch.events, 0});
            ids.push_back(id);
        }
        int wait = timeoutMs;
        const auto now = Clock::now();
        for (const auto& [id, timer] : timers_) {
            // Rounded up: with 0.4 ms left, a wait of 0 would make the loop spin until the timer
            // is due.
            const auto due = std::chrono::ceil<std::chrono::milliseconds>(std::max(timer.due - now, Clock::duration::zero()));
            const int dueMs = static_cast<int>(std::min<long long>(due.count(), 1 << 30));
            // A negative wait means no bound, so the first timer replaces it instead of being
            // compared with it.
            wait = wait < 0 ? dueMs : std::min(wait, dueMs);
        }
        const int ready = ::poll(entries.data(), entries.size(), wait);
        if (ready > 0) {
            for (std::size_t i = 0; i < entries.size(); ++i) {
                // poll also reports errors and hang-ups that were not asked for, and these run the
                // callback too.
                if (entries[i].revents == 0) continue;
                // Looked up again: an earlier callback may have removed it.
                auto found = watches_.find(ids[i]);
                if (found == watches_.end()) continue;
                // Runs a copy, since a callback that removes its own id destroys the function
                // stored in the map.
                auto callback = found->second.onReady;
                callback();
            }
        }
        const auto after = Clock::now();
        std::vector<int> due;
        for (const auto& [id, timer] : timers_) {
            if (timer.due <= after) due.push_back(id);
        }
        for (int id : due) {
            auto found = timers_.find(id);
            if (found == timers_.end()) continue;
            // The next tick keeps the rhythm; a loop that fell behind skips the lost ticks.
            found->second.due += found->second.interval;
            // With an interval of 100 and a due time of 1000, a pass at 1030 sets 1100; a pass at
            // 1250 finds 1100 already past and sets 1350.
            if (found->second.due <= after) found->second.due = after + found->second.interval;
            auto callback = found->second.onTick;
            callback();
        }
    }

private:
    struct Watch {
        int descriptor;
        short events;
        std::function<void()> onReady;
    };
    struct Timer {
        Clock::duration interval;
        Clock::time_point due;
        std::function<void()> onTick;
    };
    int next_ = 1;
    std::map<int, Watch> watches_;
    std::map<int, Timer> timers_;
};

}  // namespace

std::unique_ptr<EventLoop> makePollLoop() { return std::make_unique<PollLoop>(); }

}  // namespace classroom
