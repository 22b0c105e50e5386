#include "core/items/ItemThreads.h"

// <chrono> itself cannot be compiled with the GBK execution character set (a micro sign in its
// duration output); <thread> brings the clocks and sleep_for.
#include <cstring>
#include <system_error>

#include "core/items/Item.h"
#include "core/system/System.h"

ItemOneThread::ItemOneThread(Item* owner, int index, const char* name) : owner_(owner), index_(index) {
    std::memset(name_, 0, sizeof name_);
    if (name) {
        std::strncpy(name_, name, sizeof name_ - 1);
    }
}

ItemOneThread::~ItemOneThread() { join(); }

bool ItemOneThread::start() {
    if (thread_.joinable()) {
        System::Print("ItemOneThread ThreadHandle no null %d", index_);
        return false;
    }
    if (index_ < 0 || lockCount_.load() > 2) {
        System::Print("thread start index err=%d\n", index_);
        return false;
    }
    try {
        thread_ = std::thread(&ItemOneThread::body, this);
    } catch (const std::system_error&) {
        System::Print("create thread err\n");
        // No body will run to release the slot: release it here so the element can still be freed.
        lockCount_.store(1, std::memory_order_release);
        return false;
    }
    return true;
}

void ItemOneThread::body() {
    running_.store(1, std::memory_order_release);
    Item* owner = owner_.load(std::memory_order_acquire);
    if (index_ >= 0 && lockCount_.load(std::memory_order_acquire) < 3 && owner) {
        if (index_ == 0) {
            owner->run();
        } else {
            owner->run(index_);
        }
    } else {
        System::Print("Thread index err=%d\n", index_);
    }
    owner_.store(nullptr, std::memory_order_release);
    running_.store(0, std::memory_order_release);
    // The last touch of the slot: from here on the user-interface thread may join and free it.
    lockCount_.fetch_sub(1, std::memory_order_acq_rel);
}

bool ItemOneThread::waitFinished(int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (isLocked()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void ItemOneThread::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

ItemThreads::ItemThreads(const ItemThreads& other) : ItemEvent(other), threadEndWaitMs_(other.threadEndWaitMs_) {}

ItemThreads& ItemThreads::operator=(const ItemThreads& other) {
    ItemEvent::operator=(other);
    threadEndWaitMs_ = other.threadEndWaitMs_;
    return *this;
}

ItemThreads::~ItemThreads() {
    for (ItemOneThread*& slot : slots_) {
        if (!slot) {
            continue;
        }
        const bool stillRunning = slot->isLocked();
        if (slot->waitFinished(EXIT_WAIT_MS)) {
            if (stillRunning && System::SYSTEMWILLEXIT.load() != 0) {
                System::Print("exit close thread name=[%s]\n", slot->getName());
            }
            delete slot;
        } else {
            // The thread still runs and may touch its slot: the slot is left alive rather than freed
            // under it. Release tests keep this from happening to elements freed by the tidy pass.
            System::Print("exit close thread err name=[%s]\n", slot->getName());
        }
        slot = nullptr;
    }
}

void ItemThreads::run() {}

void ItemThreads::run(int index) {
    if (index == 0) {
        run();
    }
}

void ItemThreads::startThread(int index, const char* name) {
    if (index < 0) {
        System::Print("thread start index err=%d\n", index);
        return;
    }
    if (slots_.size() < static_cast<std::size_t>(index) + 1) {
        slots_.resize(static_cast<std::size_t>(index) + 1, nullptr);
    }
    ItemOneThread*& slot = slots_[static_cast<std::size_t>(index)];
    if (slot) {
        if (slot->isLocked()) {
            System::Print("startThread index=%d err this index thread is islock\n", index);
            return;
        }
        delete slot;
        slot = nullptr;
    }
    slot = new ItemOneThread(self(), index, name);
    if (!slot->start()) {
        System::Print("ItemThreads::startThread err index=%d", index);
    }
}

bool ItemThreads::finishThreads() {
    bool finished = true;
    for (ItemOneThread* slot : slots_) {
        if (!slot || !slot->isLocked() || slot->isCurrentThread()) {
            continue;
        }
        if (!slot->waitFinished(threadEndWaitMs_)) {
            System::Print("del item thread still runs name=[%s]\n", slot->getName());
            finished = false;
        }
    }
    return finished;
}

bool ItemThreads::hasRunningThread() const {
    for (const ItemOneThread* slot : slots_) {
        if (slot && slot->isLocked()) return true;
    }
    return false;
}

bool ItemThreads::canRelease() {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        ItemOneThread*& slot = slots_[i];
        if (!slot) {
            continue;
        }
        if (System::SYSTEMWILLEXIT.load() != 0 && slot->isLocked()) {
            // Shutting down: the exit flag asks the thread to stop; it gets a bounded time and is
            // never killed.
            if (slot->waitFinished(EXIT_WAIT_MS)) {
                System::Print("exit close thread name=[%s]\n", slot->getName());
            } else {
                System::Print("exit close thread err name=[%s]\n", slot->getName());
            }
        }
        if (slot->isLocked()) {
            if (++refusedReleases_ % 100 == 0) {
                System::Print("del item thread is lock,index=%d", static_cast<int>(i));
            }
            return false;
        }
        if (slot->isRunning()) {
            if (++refusedReleases_ % 100 == 0) {
                System::Print("item no stop thread %d\n", refusedReleases_);
            }
            return false;
        }
        delete slot;
        slot = nullptr;
    }
    return true;
}

ItemOneThread* ItemThreads::threadSlot(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < slots_.size() ? slots_[static_cast<std::size_t>(index)]
                                                                          : nullptr;
}
