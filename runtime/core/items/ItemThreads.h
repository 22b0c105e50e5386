#pragma once
// The thread layer: numbered worker-thread slots whose threads call the element's run, and the release
// test that keeps an element in memory while one of its threads may still touch it.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/items/ItemEvent.h"

// One thread slot. The user-interface thread owns it and joins its thread before freeing it; the
// worker's last touch of the slot is the release of its lock count.
class QEL2_API ItemOneThread {
public:
    ItemOneThread(Item* owner, int index, const char* name);
    ItemOneThread(const ItemOneThread&) = delete;
    ItemOneThread& operator=(const ItemOneThread&) = delete;
    // Joins a thread that has finished; the owner makes sure it has (see ItemThreads::canRelease).
    virtual ~ItemOneThread();

    bool start();
    // Locked while the thread has not finished its body (lock count above 1).
    bool isLocked() const { return lockCount_.load(std::memory_order_acquire) > 1; }
    bool isRunning() const { return running_.load(std::memory_order_acquire) != 0; }
    // Waits up to timeoutMs (real time) for the body to finish; true when it has.
    bool waitFinished(int timeoutMs) const;
    // Joins the finished thread.
    void join();
    // Whether the caller is this slot's own thread (which cannot wait for itself).
    bool isCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }
    int getIndex() const { return index_; }
    const char* getName() const { return name_; }
    Item* getOwner() const { return owner_.load(std::memory_order_acquire); }

private:
    void body();

    std::atomic<Item*> owner_;
    int index_;
    std::thread thread_;
    std::atomic<int> running_{0};
    // 2 after creation; the body takes it down to 1 as its very last action.
    std::atomic<int> lockCount_{2};
    char name_[28];
};

class QEL2_API ItemThreads : public ItemEvent {
public:
    ItemThreads() = default;
    // A copy owns no threads.
    ItemThreads(const ItemThreads& other);
    ItemThreads& operator=(const ItemThreads& other);
    // Waits for the slots' threads (bounded while the program exits); see the source.
    ~ItemThreads() override;

    // --- Virtual operations, in table order ---
    virtual void run();
    virtual void run(int index);

    // Starts the thread of slot index (0 or more) under a name.
    void startThread(int index, const char* name);
    // True when no slot's thread is locked or running; finished slots are freed here.
    bool canRelease();

    // Waits (at most the element's thread-end wait each) for every slot's thread to finish, except the
    // caller's own; true when none runs any more, so that the element may be destroyed.
    bool finishThreads();
    // Whether a slot's thread has not finished its body.
    bool hasRunningThread() const;
    // How long deleting the element waits for each of its threads (EXIT_WAIT_MS unless a class that
    // finishes work at its end, such as writing what is queued, asks for longer).
    void setThreadEndWait(int ms) { threadEndWaitMs_ = ms; }
    int threadEndWait() const { return threadEndWaitMs_; }
    int threadSlotCount() const { return static_cast<int>(slots_.size()); }
    ItemOneThread* threadSlot(int index) const;

    // How long a release test during shut-down waits for a thread to finish.
    static constexpr int EXIT_WAIT_MS = 500;

private:
    std::vector<ItemOneThread*> slots_;
    int threadEndWaitMs_ = EXIT_WAIT_MS;
    std::uint8_t refusedReleases_ = 0;
};
