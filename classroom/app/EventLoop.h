#pragma once
// The classroom's loop: it sleeps until a watched descriptor is ready (the platform's message queue,
// the stop request, the system mixer) or a timer is due, and runs what is ready on its own thread.
// With a display GLib's loop is it (the front-end module); headless, poll.
#include <functional>
#include <memory>

namespace classroom {

class EventLoop {
public:
    virtual ~EventLoop() = default;
    // onReady runs each pass in which the descriptor is ready for the poll events given (POLLIN, ...),
    // until removed. The descriptor stays the caller's.
    virtual int watch(int descriptor, short events, std::function<void()> onReady) = 0;
    // onTick runs every intervalMs, the first time intervalMs from now.
    virtual int every(int intervalMs, std::function<void()> onTick) = 0;
    // Ends a watch or a timer (an unknown id does nothing); safe inside a callback.
    virtual void remove(int id) = 0;
    // Sleeps until something watched is ready or a timer is due, at most timeoutMs (-1: no bound; 0:
    // only what is ready now), and runs the callbacks of what is ready.
    virtual void runOnce(int timeoutMs) = 0;
};

// The loop without a display.
std::unique_ptr<EventLoop> makePollLoop();

}  // namespace classroom
