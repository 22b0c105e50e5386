// Thread objects: one thread per object running its virtual body. The running state is set before the
// thread exists and cleared by the thread itself; a finished thread is joined, never terminated.
#include "core/system/Thread.h"

#include <system_error>

#include "platform/clock.h"

Thread::Thread() = default;

Thread::Thread(const Thread& other) : runObject_(other.runObject_), spare_(other.spare_) {}

Thread& Thread::operator=(const Thread& other) {
    runObject_ = other.runObject_;
    spare_ = other.spare_;
    return *this;
}

Thread::~Thread() {
    std::lock_guard lock(workerMutex_);
    if (!worker_.joinable()) {
        return;
    }
    // A thread that still runs (or the thread destroying its own object) is left to end on its own;
    // one that has finished its body is joined.
    if (running_.load() || worker_.get_id() == std::this_thread::get_id()) {
        worker_.detach();
    } else {
        worker_.join();
    }
}

void Thread::sleep(std::int32_t ms) { sysSleep(ms); }

void Thread::run() {
    if (runObject_ != nullptr) {
        runObject_->runByThread();
    }
}

int Thread::start() {
    // Only the caller that turns the state to running goes on, so a start from on_end_thread and one
    // from the owner never both wait here for each other.
    if (running_.exchange(true)) {
        return 0;
    }
    // The handle is stored before the new thread can reach start() again.
    std::lock_guard lock(workerMutex_);
    // The previous thread has left its body; wait for it to leave on_end_thread too, unless this call
    // comes from there.
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
    try {
        worker_ = std::thread(threaddo, this);
    } catch (const std::system_error&) {
        running_.store(false);
        return 0;
    }
    return 1;
}

void Thread::destory() {}

void Thread::runByThread() {}

void Thread::on_end_thread() {}

void Thread::runThisObject(Thread* object) { runObject_ = object; }

int Thread::IsRuning() { return running_.load() ? 1 : 0; }

void Thread::stop() {}

void Thread::sysSleep(std::int32_t ms) { platform::sleepMs(ms); }

std::uint32_t Thread::threaddo(Thread* parameter) {
    parameter->run();
    parameter->running_.store(false);
    parameter->on_end_thread();
    return 0;
}
