#pragma once
// The base class for objects that own one thread and run a virtual body on it. Plug-ins derive from
// it, so the order of the virtual operations stays as it is.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "core/Qel2Export.h"

class QEL2_API Thread {
public:
    Thread();
    // Copies the run object and the spare word; a copy owns no thread.
    Thread(const Thread& other);
    Thread& operator=(const Thread& other);

    virtual void sleep(std::int32_t ms);
    // Calls the run object's runByThread when one is set.
    virtual void run();
    // Starts the thread: 1, or 0 while a thread runs or when it cannot be created.
    virtual int start();
    virtual void destory();
    // Does not stop or wait for a running thread: owners let run finish first.
    virtual ~Thread();
    virtual void runByThread();
    // Called on the thread after run returned and the object was marked idle.
    virtual void on_end_thread();

    void runThisObject(Thread* object);
    // 1 from start until run has returned.
    int IsRuning();
    void stop();
    static void sysSleep(std::int32_t ms);
    // The thread body: run, mark idle, on_end_thread.
    static std::uint32_t threaddo(Thread* parameter);

private:
    Thread* runObject_ = nullptr;
    std::mutex workerMutex_;  // guards worker_
    std::thread worker_;
    std::atomic<bool> running_{false};
    int spare_ = 0;
};
